// The sent-mail history writer: record bytes, body line breaks, appending and
// deleting through atomic rewrites of the file, and the unsaved book.
#include "mail/MailHistory.h"

#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vl;

namespace {

// Checks the sent-mail history at two levels: the encoder and decoder on plain strings, and
// appending and deleting on a TPhoneBook with its companion .sdm file in a temporary folder. Bytes
// spells out expected binary data, and Entry builds records that differ only in date, recipients
// and body. The file and the book's SentMails may disagree while the book has unsaved changes, so
// the tests compare both sides after an operation.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// Time and subject are fixed, so a test can tell its entries apart by date alone.
TSendMessages Entry(std::string date, std::vector<int32_t> recipients, std::string body = "<p>x</p>") {
    TSendMessages e;
    e.Date = std::move(date);
    e.Time = "14:05:09";
    e.Subject = "News";
    e.Recipients = std::move(recipients);
    e.Body = std::move(body);
    return e;
}

} // namespace

TEST(SentMailHistory, RecordBytesFollowTheFileLayout) {
    TSendMessages e;
    e.Date = "13/12/2026";
    e.Time = "14:05";
    e.Subject = "Caf\xe9";  // stored bytes pass unchanged
    e.Attachments = {"a.txt", "b"};
    // The order and the repeated 3 must survive. 258 is stored as 2, 1, 0, 0, which shows that
    // numbers are four bytes, low byte first.
    e.Recipients = {3, 0, 3, 258};
    e.Body = "<p>\r\nx";
    const std::string expected =
        Bytes({10, 0, 0, 0}) + "13/12/2026" +
        Bytes({5, 0, 0, 0}) + "14:05" +
        Bytes({4, 0, 0, 0}) + "Caf\xe9" +
        Bytes({2, 0, 0, 0}) + Bytes({5, 0, 0, 0}) + "a.txt" + Bytes({1, 0, 0, 0}) + "b" +
        Bytes({4, 0, 0, 0}) + Bytes({3, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 2, 1, 0, 0}) +
        Bytes({6, 0, 0, 0}) + "<p>\r\nx";
    EXPECT_EQ(EncodeMailRecord(e), expected);
}

TEST(SentMailHistory, EmptyRecordIsFiveZeroCountsAndEmptyTexts) {
    // The 24 bytes are four each for the lengths of date, time and subject, the attachment count,
    // the recipient count and the body length.
    EXPECT_EQ(EncodeMailRecord(TSendMessages{}), std::string(24, '\0'));
    EXPECT_EQ(EncodeMailHistory({}), "");
}

// LF, CRLF and a lone CR each end a line, and only one final break is dropped: "a\n\nb\n\n" keeps
// the CRLF that closes the b line.
TEST(SentMailHistory, BodyLinesAreJoinedByCrLfWithoutTheLastOne) {
    const struct { const char* html; const char* stored; } cases[] = {
        {"", ""},
        {"<p>", "<p>"},
        {"<p>\n", "<p>"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb\r\n", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\nb\n\n", "a\r\n\r\nb\r\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(MailHistoryBody(c.html), c.stored) << c.html;
}

TEST(SentMailHistory, FileNameIsTheBookCompanionAndNoneForAnUnsavedBook) {
    EXPECT_EQ(MailHistoryFileName("/x/book.kxd"), "/x/book.sdm");
    EXPECT_EQ(MailHistoryFileName(""), "");
}

TEST(SentMailHistory, AppendAddsOneRecordAfterTheRecordsOnDisk) {
    test::TempDir dir;
    TPhoneBook book;
    book.PhoneBookFileName = dir.File("b.kxd");
    // On disk the first mailing went to contact 3; since then contact 1 was
    // deleted and the unsaved book renumbered it to 2 in memory.
    const TSendMessages onDisk = Entry("01/01/2026", {3});
    WriteFileAtomically(dir.File("b.sdm"), EncodeMailRecord(onDisk));
    book.SentMails = {Entry("01/01/2026", {2})};
    AppendMailHistory(book, Entry("02/01/2026", {0, 2}));
    ASSERT_EQ(book.SentMailCount(), 2);
    EXPECT_EQ(book.SentMails[0].Recipients, (std::vector<int32_t>{2}));
    EXPECT_EQ(book.SentMails[1].Recipients, (std::vector<int32_t>{0, 2}));
    // The old record must still name contact 3 on disk. Writing the file from SentMails would
    // store the renumbered 2, which does not match the saved book.
    EXPECT_EQ(ReadWholeFile(dir.File("b.sdm")), EncodeMailHistory({onDisk, Entry("02/01/2026", {0, 2})}));
    // The mailing is already on disk, so it alone gives the user nothing to save.
    EXPECT_FALSE(book.BookModified);

    // A file cut inside a record keeps its whole records; the new one follows
    // them, where the reader finds it.
    const std::string cut = EncodeMailRecord(onDisk) + EncodeMailRecord(Entry("x", {1})).substr(0, 9);
    WriteFileAtomically(dir.File("b.sdm"), cut);
    AppendMailHistory(book, Entry("03/01/2026", {1}));
    EXPECT_EQ(DecodeMailHistory(ReadWholeFile(dir.File("b.sdm"))),
              (std::vector<TSendMessages>{onDisk, Entry("03/01/2026", {1})}));

    // No file yet: it gets the one record.
    std::filesystem::remove(dir.File("b.sdm"));
    AppendMailHistory(book, Entry("04/01/2026", {0}));
    EXPECT_EQ(ReadWholeFile(dir.File("b.sdm")), EncodeMailRecord(Entry("04/01/2026", {0})));
    // Memory holds the starting entry and three appended ones, although the recreated file has
    // only the last.
    EXPECT_EQ(book.SentMailCount(), 4);
}

TEST(SentMailHistory, UnsavedBookKeepsTheEntryInMemoryAndWritesNothing) {
    test::TempDir dir;
    const auto cwd = std::filesystem::current_path();
    // With no book name, a stray file would have a relative path and land in the current folder,
    // so that is pointed at the empty temporary one.
    std::filesystem::current_path(dir.Path());
    TPhoneBook book;
    AppendMailHistory(book, Entry("02/01/2026", {0}));
    std::filesystem::current_path(cwd);
    EXPECT_EQ(book.SentMailCount(), 1);
    // Here the entry exists in memory only, so the book must count as modified.
    EXPECT_TRUE(book.BookModified);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(SentMailHistory, FailedWriteLeavesTheHistoryInMemoryAsItWas) {
    test::TempDir dir;
    TPhoneBook book;
    book.PhoneBookFileName = dir.File("b.kxd");
    book.SentMails = {Entry("01/01/2026", {1}), Entry("02/01/2026", {2})};
    // A folder in the file's place makes every rewrite fail, even for root.
    std::filesystem::create_directories(dir.Path() / "b.sdm" / "x");
    // The write has to succeed before SentMails changes; otherwise memory would show a mailing the
    // file lacks.
    EXPECT_ANY_THROW(AppendMailHistory(book, Entry("03/01/2026", {0})));
    EXPECT_EQ(book.SentMailCount(), 2);
    EXPECT_ANY_THROW(DeleteMailHistoryEntries(book, {0}));
    EXPECT_EQ(book.SentMailCount(), 2);
    EXPECT_EQ(book.SentMails[0].Date, "01/01/2026");
}

TEST(SentMailHistory, DeletingEntriesKeepsTheOthersInOrder) {
    test::TempDir dir;
    TPhoneBook book;
    book.PhoneBookFileName = dir.File("b.kxd");
    for (int i = 0; i < 5; ++i) book.SentMails.push_back(Entry("0" + std::to_string(i), {i}));
    // Positions may come unsorted: the repeated 3 counts once, and 9 and -1 are ignored, so
    // entries 1 and 3 go and the result is 2.
    EXPECT_EQ(DeleteMailHistoryEntries(book, {3, 1, 3, 9, -1}), 2);
    ASSERT_EQ(book.SentMailCount(), 3);
    EXPECT_EQ(book.SentMails[0].Date, "00");
    EXPECT_EQ(book.SentMails[1].Date, "02");
    EXPECT_EQ(book.SentMails[2].Date, "04");
    EXPECT_EQ(ReadWholeFile(dir.File("b.sdm")), EncodeMailHistory(book.SentMails));

    // Positions refer to the three entries left. Deleting them all leaves an empty file rather
    // than removing it.
    EXPECT_EQ(DeleteMailHistoryEntries(book, {0, 1, 2}), 3);
    EXPECT_EQ(book.SentMailCount(), 0);
    EXPECT_TRUE(FileExists(dir.File("b.sdm")));
    EXPECT_EQ(ReadWholeFile(dir.File("b.sdm")), "");
}

TEST(SentMailHistory, ReaderGetsBackWhatTheWriterWroteAndStopsAtDamage) {
    TSendMessages a = Entry("01/01/2026", {0, 2});
    a.Attachments = {"x.txt"};
    const TSendMessages b = Entry("02/01/2026", {1}, "");
    const std::string bytes = EncodeMailHistory({a, b});
    EXPECT_EQ(DecodeMailHistory(bytes), (std::vector<TSendMessages>{a, b}));
    // Cut anywhere inside the second record: the first record survives.
    const size_t first = EncodeMailRecord(a).size();
    // The cuts fall inside the date's length, right after it, inside the date's text, and inside
    // the final body length, since b has no body.
    for (size_t cut : {first + 1, first + 4, first + 9, bytes.size() - 1})
        EXPECT_EQ(DecodeMailHistory(std::string_view(bytes).substr(0, cut)), (std::vector<TSendMessages>{a})) << cut;
    // An empty body written as length -2 reads as an empty body.
    std::string minusTwo = EncodeMailRecord(b);
    // With an empty body the record's last four bytes are the body length, here replaced by -2,
    // low byte first.
    minusTwo.replace(minusTwo.size() - 4, 4, std::string("\xfe\xff\xff\xff", 4));
    EXPECT_EQ(DecodeMailHistory(minusTwo), (std::vector<TSendMessages>{b}));
}
