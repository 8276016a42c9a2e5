// The fax log window's text from the bytes of a fax report, against golden lines.
#include "faxdesk/FaxLogText.h"

#include "core/StoredData.h"

#include <gtest/gtest.h>

#include <random>

using namespace vl;

namespace {

struct Rec {
    std::string sender, number, recipient, file, cover, header;
    int32_t pages;
    double at;
    uint32_t result;
};

std::string Report(const std::vector<Rec>& recs) {
    std::string out;
    for (const Rec& r : recs) {
        for (const std::string* t : {&r.sender, &r.number, &r.recipient, &r.file, &r.cover, &r.header})
            AppendStoredText(out, *t);
        AppendInt32(out, r.pages);
        AppendStoredDateTime(out, r.at);
        AppendInt32(out, static_cast<int32_t>(r.result));
    }
    return out;
}

TFaxLogTextSource Source() {
    TFaxLogTextSource s;
    s.Identity = {"ACME", "Jo Doe", "1 Main St", "75001", "Paris", "France", "", "", ""};
    s.Captions = {"Sender : ",     "Fax number : ",      "Recipient's name : ",
                  "Fax file : ",   "Fax cover : ",       "Fax header : ",
                  "Fax result : ", "Number of pages : ", "Date and time : "};
    s.ResultText = [](int16_t code) { return "[" + std::to_string(code) + "]"; };
    s.DateTimeText = [](TDateTime at) { return "<" + std::to_string(static_cast<int>(at)) + ">"; };
    return s;
}

const std::string kSep(49, '_');

TEST(FaxLogText, TwoRecordsGiveTheHeadingThenTwoBlocks) {
    const std::string report = Report({{"Clients", "0101", "Ann Lee", "/b/F_1.fxi", "", "ACME fax", 2, 46370, 0},
                                       {"Press", "0202", "Bo Ng", "/b/F_2.fxi", "/c/c.txt", "H", 1, 46371, 57486}});
    const std::vector<std::string> want = {
        "ACME", "Jo Doe", "1 Main St", "75001", "Paris  France", "",
        kSep, "Fax N: 1", "Sender : Clients", "Fax number : 0101", "Recipient's name : Ann Lee",
        "Fax file : /b/F_1.fxi", "Fax cover : ", "Fax header : ACME fax", "Number of pages : 2",
        "Date and time : <46370>", "Fax result : [0]", kSep, "",
        kSep, "Fax N: 2", "Sender : Press", "Fax number : 0202", "Recipient's name : Bo Ng",
        "Fax file : /b/F_2.fxi", "Fax cover : /c/c.txt", "Fax header : H", "Number of pages : 1",
        "Date and time : <46371>", "Fax result : [-8050]", kSep, ""};
    EXPECT_EQ(BuildFaxLogLines(report, Source()), want);
}

TEST(FaxLogText, NoReportLeavesTheHeadingAndDamageEndsTheText) {
    const auto heading = std::vector<std::string>{"ACME", "Jo Doe", "1 Main St", "75001", "Paris  France", ""};
    EXPECT_EQ(BuildFaxLogLines("", Source()), heading);

    const std::string whole = Report({{"Clients", "0101", "Ann Lee", "/b/F.fxi", "", "H", 3, 46370, 0}});
    // Cut inside the header text: the fields read before it are shown.
    const size_t headerStart = whole.size() - 4 - 8 - 4 - (4 + 1);
    auto cut = BuildFaxLogLines(std::string_view(whole).substr(0, headerStart + 2), Source());
    ASSERT_EQ(cut.size(), heading.size() + 7);  // separator, "Fax N: 1" and five fields
    EXPECT_EQ(cut.back(), "Fax cover : ");
    // Cut after the pages: the date is missing, so are the result and the closing separator.
    cut = BuildFaxLogLines(std::string_view(whole).substr(0, whole.size() - 10), Source());
    EXPECT_EQ(cut.back(), "Number of pages : 3");
    // A text count larger than the file (or negative) ends the read without a line.
    std::string hostile;
    AppendInt32(hostile, -5);
    hostile += "abc";
    EXPECT_EQ(BuildFaxLogLines(hostile, Source()), heading);
    hostile.clear();
    AppendInt32(hostile, 0x7FFFFFFF);
    EXPECT_EQ(BuildFaxLogLines(hostile, Source()), heading);
}

TEST(FaxLogText, DamagedReportsNeverReadPastTheirEnd) {
    const std::string whole = Report({{"Clients", "0101", "Ann Lee", "/b/F_1.fxi", "", "H", 2, 46370, 0},
                                      {"Press", "0202", "Bo Ng", "/b/F_2.fxi", "/c/c.txt", "H", 1, 46371, 57486}});
    std::mt19937 random(2412);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = whole.substr(0, random() % (whole.size() + 1));
        for (int flips = static_cast<int>(random() % 4); flips > 0 && !damaged.empty(); --flips)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        const auto lines = BuildFaxLogLines(damaged, Source());
        // Each line comes from at least one byte of the report, besides the heading.
        ASSERT_LE(lines.size(), 6 + 3 * damaged.size() + 3) << round;
    }
}

} // namespace
