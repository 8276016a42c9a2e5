// The sent-fax (".fax") and sent-mail (".sdm") histories.
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/PhoneBookFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

const std::string kFixtures = std::string(VL_TEST_DATA_DIR) + "/book_fixtures/";
std::string Fixture(const std::string& name) { return ReadWholeFile(kFixtures + name); }

// These four records mirror the two fixture files field by field. Changing a value here means
// changing the fixture bytes as well.
const TSendFaxes kFax0{{0, 1}, "13/12/2026", "14:05:09", "/home/u/F_12_13_26 14_05.fxi"};
const TSendFaxes kFax1{{1}, "14/12/2026", "09:00:00", "/home/u/b.fxi"};
// Contact 0 is listed twice on purpose: the loader test expects both entries to survive the index
// check. The subject holds raw Windows-1252 bytes.
const TSendMessages kMail0{{0, 1, 0}, "13/12/2026", "14:05:09", "Hello \xe9t\xe9",
                           "<p>line 1</p>\r\n<p>line 2</p>", {"x.txt", "y.doc"}};
const TSendMessages kMail1{{1}, "14/12/2026", "10:00:00", "Empty", "", {}};

TPhoneBook BookOf(int32_t contacts) {
    TPhoneBook book;
    book.Contacts.resize(static_cast<size_t>(contacts));
    return book;
}

TEST(HistoryFilesTest, FixturesDecodeRecordByRecord) {
    EXPECT_EQ(DecodeFaxHistory(Fixture("sample.fax")), (std::vector<TSendFaxes>{kFax0, kFax1}));
    // The second mail's body is stored with length -2 (an empty document).
    EXPECT_EQ(DecodeMailHistory(Fixture("sample.sdm")), (std::vector<TSendMessages>{kMail0, kMail1}));
    EXPECT_TRUE(DecodeFaxHistory("").empty());
    EXPECT_TRUE(DecodeMailHistory("").empty());
}

TEST(HistoryFilesTest, EncodersWriteTheFixtureBytes) {
    EXPECT_EQ(EncodeFaxRecord(kFax0) + EncodeFaxRecord(kFax1), Fixture("sample.fax"));
    const std::string sdm = Fixture("sample.sdm");
    const std::string first = EncodeMailRecord(kMail0);
    // The comparison stops after the first record, so it says nothing about how the encoder stores
    // the empty body of the second mail.
    EXPECT_EQ(sdm.substr(0, first.size()), first);
}

TEST(HistoryFilesTest, EveryCutKeepsTheWholeRecordsBeforeIt) {
    for (const std::string name : {"sample.fax", "sample.sdm"}) {
        const std::string data = Fixture(name);
        const size_t firstEnd = name == "sample.fax" ? EncodeFaxRecord(kFax0).size() : EncodeMailRecord(kMail0).size();
        for (size_t cut = 0; cut <= data.size(); ++cut) {
            // A cut exactly at firstEnd already counts the first record as whole. Anything shorter
            // gives 0, anything from there up to one byte before the end gives 1, and the full
            // data gives 2.
            const size_t expected = cut == data.size() ? 2 : cut >= firstEnd ? 1 : 0;
            const size_t got = name == "sample.fax" ? DecodeFaxHistory(data.substr(0, cut)).size()
                                                    : DecodeMailHistory(data.substr(0, cut)).size();
            ASSERT_EQ(got, expected) << name << " cut at " << cut;
        }
    }
}

TEST(HistoryFilesTest, DamagedCounts) {
    const std::string fax0 = EncodeFaxRecord(kFax0);
    const std::string mail0 = EncodeMailRecord(kMail0);
    // Offsets of the counts in the second record.
    const size_t faxCount = fax0.size() + 4 + 10 + 4 + 8;
    // Each text is a four-byte length and its characters: the date takes 4 + 10, the time 4 + 8
    // and the subject "Empty" 4 + 5, so the count lies 35 bytes into the second record.
    const size_t mailAttachments = mail0.size() + 4 + 10 + 4 + 8 + 4 + 5;
    // The second mail has no attachments, so its recipient count follows directly after the four
    // bytes of the attachment count.
    const size_t mailRecipients = mailAttachments + 4;

    std::string fax = Fixture("sample.fax");
    fax.replace(faxCount, 4, "\xff\xff\xff\x7f");  // 2^31 recipients: the history ends
    EXPECT_EQ(DecodeFaxHistory(fax), (std::vector<TSendFaxes>{kFax0}));
    fax.replace(faxCount, 4, "\xff\xff\xff\xff");  // negative: the run-time's error
    EXPECT_THROW(DecodeFaxHistory(fax), ERangeError);

    struct Case {
        size_t at;
        std::string value;
    };
    // Unlike the fax decoder, the mail decoder does not throw on a negative count. Huge and
    // negative counts alike end the history and keep the first mail.
    for (const auto& c : std::vector<Case>{{mailAttachments, "\xff\xff\xff\x7f"}, {mailAttachments, "\xff\xff\xff\xff"},
                                            {mailRecipients, "\xff\xff\xff\x7f"}, {mailRecipients, "\xfe\xff\xff\xff"}}) {
        std::string sdm = Fixture("sample.sdm");
        sdm.replace(c.at, 4, c.value);
        EXPECT_EQ(DecodeMailHistory(sdm), (std::vector<TSendMessages>{kMail0})) << c.at;
    }
}

TEST(HistoryFilesTest, LoadersUseTheCompanionNameAndCheckIndexes) {
    test::TempDir dir;
    WriteFileAtomically(dir.File("b.fax"), Fixture("sample.fax"));
    WriteFileAtomically(dir.File("b.sdm"), Fixture("sample.sdm"));
    // With one contact, index 0 is the sole valid one. The loaders drop index 1 from the
    // recipients but keep the record itself.
    TPhoneBook book = BookOf(1);  // contact 1 does not exist
    // Any name of the book's family will do.
    EXPECT_EQ(LoadFaxHistory(dir.File("b.sdm"), book), 2);
    // The recipients {0, 1} shrink to {0}, and the second fax, sent to {1}, is left with none. The
    // return value is still 2 because it counts records, not recipients.
    EXPECT_EQ(book.SentFaxes[0].Recipients, (std::vector<int32_t>{0}));
    EXPECT_TRUE(book.SentFaxes[1].Recipients.empty());
    EXPECT_EQ(LoadMailHistory(dir.File("b.kxd"), book), 2);
    // {0, 1, 0} becomes {0, 0}: the order and the duplicate stay.
    EXPECT_EQ(book.SentMails[0].Recipients, (std::vector<int32_t>{0, 0}));

    // Missing files: the fax history stays, the mail history empties.
    TPhoneBook other = BookOf(2);
    other.SentFaxes = {kFax1};
    other.SentMails = {kMail1};
    EXPECT_EQ(LoadFaxHistory(dir.File("none.kxd"), other), 0);
    EXPECT_EQ(LoadMailHistory(dir.File("none.kxd"), other), 0);
    EXPECT_EQ(other.SentFaxes, (std::vector<TSendFaxes>{kFax1}));
    EXPECT_TRUE(other.SentMails.empty());

    // A failed read leaves the history in memory as it was.
    std::string bad = Fixture("sample.fax");
    // 26 is 4 + 10 + 4 + 8, the date and time of the second record, so the four bytes replaced are
    // its recipient count, now -1. The first record is still readable, yet none of the file may
    // reach the book.
    bad.replace(EncodeFaxRecord(kFax0).size() + 26, 4, "\xff\xff\xff\xff");
    WriteFileAtomically(dir.File("b.fax"), bad);
    EXPECT_THROW(LoadFaxHistory(dir.File("b.kxd"), other), ERangeError);
    EXPECT_EQ(other.SentFaxes, (std::vector<TSendFaxes>{kFax1}));
}

} // namespace
} // namespace vl
