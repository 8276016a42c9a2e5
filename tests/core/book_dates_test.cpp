// Dates of the book: short date format, date texts, stored date-times.
#include "core/DateTime.h"
#include "core/Errors.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(BookDatesTest, DayNumbers) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
    EXPECT_EQ(EncodeDate(2026, 12, 13), 46369.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593.0);
    EXPECT_EQ(DecodeDate(46369.75), (TDate{2026, 12, 13}));
    EXPECT_EQ(DecodeDate(-1.25), (TDate{1899, 12, 29}));  // the fraction still counts forward
    int h, m, s, ms;
    DecodeTime(-1.25, h, m, s, ms);
    EXPECT_EQ(h, 6);
    DecodeTime(EncodeTime(14, 5, 9, 500), h, m, s, ms);
    EXPECT_EQ((std::vector<int>{h, m, s, ms}), (std::vector<int>{14, 5, 9, 500}));
    EXPECT_TRUE(IsValidDate(2000, 2, 29));
    EXPECT_FALSE(IsValidDate(1900, 2, 29));
    EXPECT_THROW(EncodeDate(2026, 13, 1), EConvertError);
}

TEST(BookDatesTest, StoredDateTimeBytes) {
    // 1.5 as a little-endian IEEE double.
    std::string out;
    AppendStoredDateTime(out, 1.5);
    EXPECT_EQ(out, std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8));
    EXPECT_EQ(ReadStoredDateTime(out.data()), 1.5);
    out.clear();
    AppendStoredDateTime(out, 46369.58969907407);
    EXPECT_EQ(ReadStoredDateTime(out.data()), 46369.58969907407);
}

TEST(BookDatesTest, Formatting) {
    const TDate d{2026, 2, 3};
    EXPECT_EQ(FormatDate("dd/mm/yyyy", d), "03/02/2026");
    EXPECT_EQ(FormatDate("d/M/yy", d), "3/2/26");
    EXPECT_EQ(FormatDate("yyyy.MM.dd", d), "2026.02.03");
    const TDateTime t = EncodeTime(14, 5, 9);
    EXPECT_EQ(FormatTime("hh:nn:ss", t), "14:05:09");
    EXPECT_EQ(FormatTime("hh:mm", t), "14:05");  // minutes right after the hour
    EXPECT_EQ(FormatTime("h_n", EncodeTime(7, 3, 0)), "7_3");
    SetShortDateFormat("dd/mm/yyyy");
    EXPECT_EQ(DateToStr(EncodeDate(2026, 12, 13) + t), "13/12/2026");
    EXPECT_EQ(TimeToStr(EncodeDate(2026, 12, 13) + t), "14:05:09");
}

TEST(BookDatesTest, ParsingByFormat) {
    const int year = DecodeDate(Now()).Year;
    struct Case {
        std::string format;
        std::string text;
        std::optional<TDate> date;
    };
    const std::vector<Case> cases = {
        {"dd/mm/yyyy", "13/12/1990", TDate{1990, 12, 13}},
        {"dd/mm/yyyy", " 1/2/1990 ", TDate{1990, 2, 1}},
        {"dd/mm/yyyy", "29/02/2000", TDate{2000, 2, 29}},
        {"dd/mm/yyyy", "13/12", TDate{year, 12, 13}},
        {"m/d/yyyy", "12/13/1990", TDate{1990, 12, 13}},
        {"yyyy.mm.dd", "1990.12.13", TDate{1990, 12, 13}},
        {"dd/mm/yyyy", "31/02/1990", std::nullopt},
        {"dd/mm/yyyy", "13/13/1990", std::nullopt},
        {"dd/mm/yyyy", "13-12-1990", std::nullopt},
        {"dd/mm/yyyy", "13/12/1990/1", std::nullopt},
        {"dd/mm/yyyy", "13/x/1990", std::nullopt},
        {"dd/mm/yyyy", "013/12/1990", std::nullopt},
        {"dd/mm/yyyy", "", std::nullopt},
        {"dd/mm/yyyy", "13", std::nullopt},
        {"dd/mm/yyyy", "1/1/0000", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TryParseDate(c.text, c.format), c.date) << c.format << " " << c.text;

    // Two-digit years fall within fifty years of now.
    const auto past = TryParseDate("1/1/" + std::to_string((year - 50) % 100), "d/m/yy");
    ASSERT_TRUE(past);
    EXPECT_EQ(past->Year, year - 50);
    const auto soon = TryParseDate("1/1/" + std::to_string((year + 49) % 100), "d/m/yy");
    ASSERT_TRUE(soon);
    EXPECT_EQ(soon->Year, year + 49);
}

// A text of digits and separators is read in one pass; one with a blank in front goes
// the long way (which drops the blank). Both ways must read every text alike: texts
// made of digits, separators and blanks, for separators that are a slash, a dot and a
// blank, and for each order of day, month and year.
TEST(BookDatesTest, PlainDatesReadAsTheLongWayReadsThem) {
    const struct {
        const char* format;
        char separator;
    } formats[] = {{"dd/mm/yyyy", '/'}, {"m/d/yy", '/'}, {"yyyy.mm.dd", '.'}, {"dd mm yyyy", ' '}, {"d/m", '/'}};
    const std::string alphabet = "0123456789012345/ .";
    uint32_t seed = 12345;
    int plainDates = 0;
    for (const auto& [format, separator] : formats) {
        for (int k = 0; k < 6000; ++k) {
            std::string text;
            seed = seed * 1664525u + 1013904223u;
            const size_t length = (seed >> 24) % 13;
            for (size_t i = 0; i < length; ++i) {
                seed = seed * 1664525u + 1013904223u;
                text += alphabet[(seed >> 16) % alphabet.size()];
            }
            // Real dates too, with parts of every width, so that the accepted ones count.
            if (k % 3 == 0) {
                text = std::to_string(seed % 40) + separator + std::to_string((seed >> 8) % 14) + separator +
                       std::to_string((seed >> 12) % 3000);
                if (k % 2) text = std::to_string(seed % 100000);
            }
            const auto quick = TryParseDate(text, format);
            EXPECT_EQ(quick, TryParseDate("\t" + text, format)) << format << " [" << text << "]";
            plainDates += quick.has_value();
        }
    }
    EXPECT_GT(plainDates, 1000);
}

TEST(BookDatesTest, StrToDateUsesTheShortFormat) {
    SetShortDateFormat("mm/dd/yyyy");
    EXPECT_EQ(StrToDate("12/13/1990"), EncodeDate(1990, 12, 13));
    try {
        StrToDate("13/12/1990");
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'13/12/1990' is not a valid date");
    }
    SetShortDateFormat("dd/mm/yyyy");
    EXPECT_EQ(StrToDate("13/12/1990"), EncodeDate(1990, 12, 13));
}

TEST(BookDatesTest, LocaleFormatsGetFourDigitYears) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"M/d/yy", "m/d/yyyy"}, {"dd.MM.yy", "dd.mm.yyyy"}, {"dd/MM/yyyy", "dd/mm/yyyy"},
        {"yyyy/MM/dd", "yyyy/mm/dd"}, {"d MMM yyyy", "dd/mm/yyyy"}, {"dd/MM/yy'r.'", "dd/mm/yyyyr."},
    };
    for (const auto& [qt, ours] : cases) EXPECT_EQ(ShortDateFormatFromQt(qt), ours) << qt;
}

} // namespace
} // namespace vl
