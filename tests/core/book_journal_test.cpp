// Saving a phone book's files as one change: a save interrupted at any point leaves
// the whole old or the whole new book once it is loaded again, and no temporary file.
#include "core/BookJournal.h"
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vl {
namespace {

const std::string kDefaultIcons = std::string(VL_SOURCE_DIR) + "/" + kDefaultImageListRelative;

TBookLoadOptions Options() {
    TBookLoadOptions options;
    options.DefaultIconsFile = kDefaultIcons;
    return options;
}

// Two versions of one book that differ in every file of the family.
TPhoneBook Version(int v, int contacts) {
    TPhoneBook book;
    SetDefaultCategories(book);
    book.ILCategories = ReadImageListFile(kDefaultIcons);
    const std::string tag = "v" + std::to_string(v);
    if (v == 2) {
        book.CategoryCount = 10;
        for (int k = 8; k < 10; ++k) {
            book.CategoryNames.push_back("New category " + std::to_string(k));
            book.CategoryIcons.push_back(k % 8);
            book.ILCategories.Images.push_back(book.ILCategories.Images[static_cast<size_t>(k % 8)]);
        }
        book.CategoryNames[1] = "Renamed";
    }
    for (int i = 0; i < contacts; ++i) {
        TEnreg c;
        c.FirstName = tag + "-first-" + std::to_string(i);
        c.Surname = tag + "-surname";
        c.Comment = std::string(200, static_cast<char>('a' + v));
        c.Category = i % book.CategoryCount;
        book.Contacts.push_back(std::move(c));
    }
    book.MailingLists = {{tag + " list", "", {0, 1, 2}, "me@example.org", "", "text/plain"}};
    book.FaxingLists = {{tag + " faxes", "", {1}, "head", ""}};
    book.SentMails = {{{0}, "01/02/2020", "10:00", tag + " subject", "body", {}}};
    book.SentFaxes = {{{1}, "01/02/2020", "11:00", tag + ".fxi"}};
    if (v == 2) book.SentFaxes.push_back({{2}, "02/02/2020", "12:00", "second.fxi"});
    return book;
}

// Which version the files on disk hold: 1, 2, or 0 for a mix.
int VersionOnDisk(const std::string& path, const TPhoneBook& version1, const TPhoneBook& version2) {
    const TPhoneBook got = LoadPhoneBook(path, Options()).Book;
    for (int v : {1, 2}) {
        const TPhoneBook& want = v == 1 ? version1 : version2;
        if (got.Contacts == want.Contacts && got.CategoryCount == want.CategoryCount &&
            got.CategoryNames == want.CategoryNames && got.ILCategories == want.ILCategories &&
            got.MailingLists == want.MailingLists && got.FaxingLists == want.FaxingLists &&
            got.SentMails == want.SentMails && got.SentFaxes == want.SentFaxes)
            return v;
    }
    return 0;
}

std::set<std::string> FolderNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

class BookJournalTest : public ::testing::Test {
protected:
    void SetUp() override { SetShortDateFormat("dd/mm/yyyy"); }
    std::string Book(const std::string& ending = ".kxd") const { return dir.File("book" + ending); }
    // The names a saved book has, and nothing else.
    std::set<std::string> FamilyNames() const {
        return {"book.kxd", "book.cat", "book.til", "book.mlt", "book.flf", "book.sdm", "book.fax"};
    }
    // Runs a save of book in a child process; stopAtStep, when set, ends the child as
    // the save reaches that step; killAfter, when set, kills it after that time.
    // Returns whether the child finished the save.
    bool SaveInChild(TPhoneBook& book, int stopAtStep, std::chrono::microseconds killAfter) {
        static int stopAt = -1;
        stopAt = stopAtStep;
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (stopAt >= 0)
                OnBookSaveStep = [](int step) {
                    if (step == stopAt) ::_exit(3);
                };
            try {
                SaveBookFamily(Book(), book);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(0);
        }
        EXPECT_GT(pid, 0);
        if (killAfter.count() >= 0) {
            std::this_thread::sleep_for(killAfter);
            ::kill(pid, SIGKILL);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    test::TempDir dir;
};

// Every step of a save, interrupted: before the journal is in place the old book
// stands, from then on the new one.
TEST_F(BookJournalTest, EveryStepOfAnInterruptedSaveGivesTheOldOrTheNewBook) {
    TPhoneBook old = Version(1, 30), fresh = Version(2, 40);
    const TPhoneBook version1 = old, version2 = fresh;
    SaveBookFamily(Book(), old);
    ASSERT_EQ(FolderNames(dir.Path()), FamilyNames());
    constexpr int kFiles = 7;  // book, .mlt, .flf, .til, .cat, .sdm, .fax
    for (int step = 0; step <= 2 * kFiles + 1; ++step) {
        SCOPED_TRACE("interrupted at step " + std::to_string(step));
        SaveBookFamily(Book(), old);
        EXPECT_FALSE(SaveInChild(fresh, step, std::chrono::microseconds(-1)));
        EXPECT_EQ(VersionOnDisk(Book(), version1, version2), step <= kFiles ? 1 : 2);
        EXPECT_EQ(FolderNames(dir.Path()), FamilyNames());
    }
}

// The child is killed at random moments of saves of a big book, alternately the old
// and the new version over the other one.
TEST_F(BookJournalTest, KilledAtRandomPointsOfTheSaveLeavesTheWholeOldOrNewBook) {
    TPhoneBook versions[2] = {Version(1, 3000), Version(2, 4000)};
    const TPhoneBook version1 = versions[0], version2 = versions[1];
    SaveBookFamily(Book(), versions[0]);
    // How long one save takes here sets the range of the kill times: the shortest of
    // three, so that a save slowed by other work on the machine does not spread the
    // kills beyond the end of most saves.
    auto took = std::chrono::microseconds::max();
    for (int v : {2, 1, 2}) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(SaveInChild(versions[v - 1], -1, std::chrono::microseconds(-1)));
        took = std::min(took, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start));
    }
    ASSERT_EQ(VersionOnDisk(Book(), version1, version2), 2);

    std::mt19937 random(20261214);
    // A save that ends before its kill (the machine got faster meanwhile) narrows
    // the range, so that the kills keep falling within saves whatever the load.
    int64_t range = took.count();
    int onDisk = 2, kills = 0, finished = 0, oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 1000 && kills < 60; ++round) {
        const int next = onDisk == 1 ? 2 : 1;
        const auto killAt = std::chrono::microseconds(std::uniform_int_distribution<int64_t>(0, range)(random));
        const bool done = SaveInChild(versions[next - 1], -1, killAt);
        done ? ++finished : ++kills;
        if (done) range = std::max<int64_t>(range * 3 / 4, 1);
        const int now = VersionOnDisk(Book(), version1, version2);
        ASSERT_NE(now, 0) << "a mix of old and new files after round " << round;
        if (done) {
            EXPECT_EQ(now, next) << round;
        }
        (now == next ? newSeen : oldSeen) += done ? 0 : 1;
        EXPECT_EQ(FolderNames(dir.Path()), FamilyNames()) << "round " << round;
        onDisk = now;
    }
    EXPECT_GE(kills, 50) << finished << " saves ended before their kill";
    std::printf("%d kills, %d saves finished first; one save took %lld us\n", kills, finished,
                static_cast<long long>(took.count()));
    // Where the kills fall depends on the machine's load; both sides of the commit are
    // covered step by step by the test above, so this only reports the spread.
    std::printf("kills before the commit: %d, after it: %d\n", oldSeen, newSeen);
}

TEST_F(BookJournalTest, ADamagedJournalIsNoCommitAndLeftoversGo) {
    TPhoneBook book = Version(1, 5);
    SaveBookFamily(Book(), book);
    // A journal cut short, pending files and a temporary file of the former writer.
    WriteFileAtomically(Book(".kxd.journal"), "VLJOURNAL 1\n12\tbook.kxd\n");
    WriteFileAtomically(Book(".kxd.new"), "new bytes");
    WriteFileAtomically(Book(".cat.new"), "[NumberOfCategories]\nNumber=3\n");
    WriteFileAtomically(Book(".kxd.a1B2c3"), std::string(1000, 'x'));
    WriteFileAtomically(dir.File("other.kxd.new"), "another book's");
    EXPECT_FALSE(RecoverBookFiles(Book()));
    EXPECT_EQ(VersionOnDisk(Book(), Version(1, 5), TPhoneBook{}), 1);
    std::set<std::string> expected = FamilyNames();
    expected.insert("other.kxd.new");
    EXPECT_EQ(FolderNames(dir.Path()), expected);
}

TEST_F(BookJournalTest, AWholeJournalIsRolledForwardByTheLoad) {
    TPhoneBook old = Version(1, 5);
    SaveBookFamily(Book(), old);
    const std::string newCat = "[NumberOfCategories]\r\nNumber=8\r\n[Category 1]\r\nName=Rolled\r\n";
    WriteFileAtomically(Book(".cat.new"), newCat);
    WriteFileAtomically(Book(".kxd.journal"),
                        "VLJOURNAL 1\n" + std::to_string(newCat.size()) + "\tbook.cat\n0\tbook.kxd\nEND 2\n");
    const TPhoneBook book = LoadPhoneBook(Book(), Options()).Book;
    EXPECT_EQ(book.CategoryNames[1], "Rolled");
    (void)old;
    EXPECT_EQ(book.ContactCount(), 5);  // book.kxd.new was renamed before the interruption
    EXPECT_EQ(FolderNames(dir.Path()), FamilyNames());
}

TEST_F(BookJournalTest, TheCategoryFileIsWrittenWholeKeepingForeignKeys) {
    WriteFileAtomically(Book(".cat"), "; mine\r\n[Category 12]\r\nName=Old twelve\r\n[Extra]\r\nKey=kept\r\n");
    TPhoneBook book = Version(2, 3);
    SaveBookFamily(Book(), book);
    const std::string cat = ReadWholeFile(Book(".cat"));
    EXPECT_NE(cat.find("Key=kept"), std::string::npos) << cat;
    EXPECT_NE(cat.find("Name=Old twelve"), std::string::npos) << cat;
    EXPECT_NE(cat.find("[Category 9]\r\nName=New category 9\r\nIconIndex=1\r\n"), std::string::npos) << cat;
    EXPECT_EQ(VersionOnDisk(Book(), TPhoneBook{}, Version(2, 3)), 2);
}

// The book file is written as it is made, through a buffer of a megabyte: a book of
// several megabytes, with a text longer than the buffer and texts across its ends, is
// written byte for byte as the whole encoding, and the size the journal gives it is its
// size (a save stopped after the commit is finished by the next load). A write that
// fails halfway leaves the old book and no pending file.
TEST_F(BookJournalTest, ABookBiggerThanTheWritersBufferIsWrittenWholeOrNotAtAll) {
    TPhoneBook old = Version(1, 30), big = Version(2, 20000);
    big.Contacts[7].Comment = std::string(size_t{5} << 19, 'x') + "end";
    big.Contacts[9].Street = std::string((size_t{1} << 20) - 3, 'y');
    const TPhoneBook version1 = old, version2 = big;
    constexpr int kFiles = 7;
    SaveBookFamily(Book(), old);
    EXPECT_FALSE(SaveInChild(big, kFiles + 1, std::chrono::microseconds(-1)));  // committed, not renamed
    EXPECT_EQ(VersionOnDisk(Book(), version1, version2), 2);
    EXPECT_EQ(ReadWholeFile(Book()), EncodePhoneBook(version2));
    EXPECT_EQ(FolderNames(dir.Path()), FamilyNames());

    SaveBookFamily(Book(), old);
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 3 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(SaveBookFamily(Book(), big), EInOutError);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(VersionOnDisk(Book(), version1, version2), 1);
    EXPECT_EQ(FolderNames(dir.Path()), FamilyNames());
}

} // namespace
} // namespace vl
