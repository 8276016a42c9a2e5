// The sent-fax history file: checked both ways against a peer that lays the
// records out with Python's struct module, and the writing side (append,
// delete) of the faxing tab and the fax submission.
#include "faxdesk/FaxHistory.h"
#include "core/DateTime.h"

#include "core/ContactCommands.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/TempDir.h"

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

#include "QStringPrinter.h"

using namespace vl;
using namespace std::string_literals;

namespace {

const QString kPeer = QStringLiteral(VL_TEST_DATA_DIR "/fax_history.py");

// Runs the struct peer; its standard output.
QString Peer(const QString& mode, const std::string& path) {
    QProcess peer;
    peer.start("python3", {kPeer, mode, QString::fromStdString(path)});
    EXPECT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
    return QString::fromUtf8(peer.readAllStandardOutput());
}

TSendFaxes Fax(std::string date, std::string time, std::vector<int32_t> recipients, std::string file) {
    TSendFaxes f;
    f.Date = std::move(date);
    f.Time = std::move(time);
    f.Recipients = std::move(recipients);
    f.FaxFile = std::move(file);
    return f;
}

TPhoneBook BookWithContacts(int count, const std::string& fileName) {
    TPhoneBook book;
    book.Contacts.resize(static_cast<size_t>(count));
    book.PhoneBookFileName = fileName;
    return book;
}

class FaxHistoryTest : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string bookFile = dir.File("Friends.kxd");
    std::string historyFile = dir.File("Friends.fax");
};

} // namespace

TEST_F(FaxHistoryTest, OneRecordHasTheseBytes) {
    const std::string expected =
        "\x08\0\0\0" "12 13 26"
        "\x05\0\0\0" "14 05"
        "\x02\0\0\0" "\x07\0\0\0" "\xff\xff\xff\x7f"
        "\x06\0\0\0" "/a.fxi"s;
    ASSERT_EQ(expected.size(), 43u);
    EXPECT_EQ(EncodeFaxHistory({Fax("12 13 26", "14 05", {7, 0x7fffffff}, "/a.fxi")}), expected);
    EXPECT_EQ(EncodeFaxHistory({}), "");
    {
        // The row's words from the language file (English here), the date and
        // the time texts exactly as the record keeps them, whatever the
        // program's formats now: a record made with another date format (day
        // first) is not read as month first.
        const std::string dateFormat = ShortDateFormat(), timeFormat = LongTimeFormat();
        const struct {
            const char *DateFormat, *Date, *Time, *Caption;
        } cases[] = {{"dd/mm/yyyy", "12 13 26", "14 05", "Fax of 12 13 26 at 14 05"},
                     {"dd/mm/yyyy", "05 12 26", "09 05", "Fax of 05 12 26 at 09 05"},
                     {"yyyy-mm-dd", "05 12 26", "14 05", "Fax of 05 12 26 at 14 05"},
                     {"mm/dd/yyyy", "13.12.2026", "14h05", "Fax of 13.12.2026 at 14h05"},
                     {"mm/dd/yyyy", "13 31 26", "25 05", "Fax of 13 31 26 at 25 05"}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.DateFormat) + " " + c.Date);
            SetShortDateFormat(c.DateFormat);
            SetLongTimeFormat("hh:nn:ss");
            EXPECT_EQ(FaxHistoryCaption(Fax(c.Date, c.Time, {}, "")), c.Caption);
        }
        SetShortDateFormat(dateFormat);
        SetLongTimeFormat(timeFormat);
    }
    EXPECT_EQ(FaxHistoryFileName(bookFile), historyFile);
    EXPECT_EQ(FaxHistoryFileName(""), "");
}

TEST_F(FaxHistoryTest, PeerWrittenFileReadsAndIsWrittenBackByteForByte) {
    Peer("write", historyFile);
    const std::string peerBytes = ReadWholeFile(historyFile);
    TPhoneBook book = BookWithContacts(4, bookFile);
    EXPECT_EQ(LoadFaxHistory(bookFile, book), 0);
    const std::vector<TSendFaxes> expected = {Fax("12 13 26", "14 05", {0, 2, 0}, "/books/F_12_13_26 14_05.fxi"),
                                              Fax("01 02 27", "09 30", {}, "/books/d\xe9" "but.fxi"),
                                              Fax("01 02 27", "23 59", {3}, "")};
    EXPECT_EQ(book.SentFaxes, expected);
    EXPECT_EQ(EncodeFaxHistory(book.SentFaxes), peerBytes);

    // Our file, read by the peer.
    const std::string other = dir.File("Other.kxd");
    WriteFaxHistory(other, book.SentFaxes);
    EXPECT_EQ(Peer("read", dir.File("Other.fax")),
              QString::fromUtf8("12 13 26|14 05|0,2,0|/books/F_12_13_26 14_05.fxi\n"
                                "01 02 27|09 30||/books/d\u00e9but.fxi\n"
                                "01 02 27|23 59|3|\n"));
}

TEST_F(FaxHistoryTest, RowsOfAContactFollowEveryOccurrence) {
    TPhoneBook book = BookWithContacts(4, bookFile);
    book.SentFaxes = {Fax("a", "b", {0, 2, 0}, ""), Fax("c", "d", {1}, ""), Fax("e", "f", {2, 0}, "")};
    EXPECT_EQ(FaxHistoryRowsOf(book, 0), (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(FaxHistoryRowsOf(book, 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(FaxHistoryRowsOf(book, 3), (std::vector<int>{}));
    // An index beyond the book (a stale recipient) is never listed.
    book.SentFaxes[1].Recipients = {9};
    EXPECT_TRUE(FaxHistoryRowsOf(book, 9).empty());
    EXPECT_TRUE(FaxHistoryRowsOf(book, -1).empty());
}

TEST_F(FaxHistoryTest, AppendGoesAfterTheWholeRecordsOnDisk) {
    Peer("write", historyFile);
    std::string bytes = ReadWholeFile(historyFile);
    // A torn last record: its fax file text is cut.
    bytes.resize(bytes.size() - 2);
    WriteFileAtomically(historyFile, bytes);
    TPhoneBook book = BookWithContacts(4, bookFile);
    LoadFaxHistory(bookFile, book);
    ASSERT_EQ(book.SentFaxCount(), 2);

    AppendFaxHistory(book, Fax("02 03 27", "10 00", {1, 3}, "/books/F.fxi"));
    EXPECT_EQ(book.SentFaxCount(), 3);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(Peer("read", historyFile),
              QString::fromUtf8("12 13 26|14 05|0,2,0|/books/F_12_13_26 14_05.fxi\n"
                                "01 02 27|09 30||/books/d\u00e9but.fxi\n"
                                "02 03 27|10 00|1,3|/books/F.fxi\n"));

    // An unsaved book keeps the record until its first save.
    TPhoneBook unsaved = BookWithContacts(2, "");
    AppendFaxHistory(unsaved, Fax("x", "y", {0}, ""));
    EXPECT_EQ(unsaved.SentFaxCount(), 1);
    EXPECT_TRUE(unsaved.BookModified);
}

TEST_F(FaxHistoryTest, DeletingRemovesExactlyTheChosenRecordsFromMemoryAndFile) {
    TPhoneBook book = BookWithContacts(4, bookFile);
    book.SentFaxes = {Fax("d0", "t", {0}, "f0"), Fax("d1", "t", {1}, "f1"), Fax("d2", "t", {0, 1}, "f2"),
                      Fax("d3", "t", {2}, "f3")};
    WriteFaxHistory(bookFile, book.SentFaxes);

    // Any order, duplicates and unknown positions ignored.
    EXPECT_EQ(DeleteFaxHistoryEntries(book, {2, 0, 2, 7, -1}), 2);
    const std::vector<TSendFaxes> kept = {Fax("d1", "t", {1}, "f1"), Fax("d3", "t", {2}, "f3")};
    EXPECT_EQ(book.SentFaxes, kept);
    EXPECT_EQ(ReadWholeFile(historyFile), EncodeFaxHistory(kept));
    EXPECT_EQ(DeleteFaxHistoryEntries(book, {}), 0);

    EXPECT_EQ(DeleteFaxHistoryEntries(book, {0, 1}), 2);
    EXPECT_TRUE(book.SentFaxes.empty());
    ASSERT_TRUE(FileExists(historyFile));
    EXPECT_EQ(ReadWholeFile(historyFile), "");
}

TEST_F(FaxHistoryTest, DeletingKeepsTheDiskIndexesOfContactsDeletedSinceTheLastSave) {
    TPhoneBook book = BookWithContacts(4, bookFile);
    book.SentFaxes = {Fax("d0", "t", {3}, "f0"), Fax("d1", "t", {1, 3}, "f1")};
    WriteFaxHistory(bookFile, book.SentFaxes);
    // Contact 1 goes; memory is renumbered at once, the book on disk is not yet.
    DeleteContacts(book, {1});
    ASSERT_EQ(book.SentFaxes[1].Recipients, (std::vector<int32_t>{2}));

    EXPECT_EQ(DeleteFaxHistoryEntries(book, {0}), 1);
    EXPECT_EQ(book.SentFaxes, (std::vector<TSendFaxes>{Fax("d1", "t", {2}, "f1")}));
    // The file still matches the book file on disk.
    EXPECT_EQ(ReadWholeFile(historyFile), EncodeFaxHistory({Fax("d1", "t", {1, 3}, "f1")}));
}

TEST_F(FaxHistoryTest, AFailedRewriteLeavesTheHistoryInMemory) {
    TPhoneBook book = BookWithContacts(2, bookFile);
    book.SentFaxes = {Fax("d0", "t", {0}, "f0"), Fax("d1", "t", {1}, "f1")};
    // The history's name is taken by a folder: the rewrite cannot replace it.
    std::filesystem::create_directory(historyFile);
    EXPECT_THROW(DeleteFaxHistoryEntries(book, {0}), EInOutError);
    EXPECT_EQ(book.SentFaxCount(), 2);
    EXPECT_THROW(AppendFaxHistory(book, Fax("d2", "t", {1}, "f2")), std::exception);
    EXPECT_EQ(book.SentFaxCount(), 2);
}
