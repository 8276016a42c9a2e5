/*
 * Checks what happens to a book's files when it is saved under another name or backed up. The file
 * tests build real files in a temporary folder, run one operation and then look at which files
 * exist and what they hold. CarryBookFiles takes the old and the new book path, and an empty
 * result is the expected outcome throughout. Which files it carries depends on whether the two
 * paths share a folder.
 */
#include "core/BookFileCommands.h"
#include "core/FileIO.h"
#include "TempDir.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace vl;
namespace fs = std::filesystem;

TEST(SaveAs, NameGetsTheBookExtensionOnlyWhenItHasNone) {
    EXPECT_EQ(WithBookExtension("/a/friends"), "/a/friends.kxd");
    EXPECT_EQ(WithBookExtension("/a/friends.abc"), "/a/friends.abc");
    // The dot in the folder name a.b must not count as an extension, so the name still gets .kxd.
    EXPECT_EQ(WithBookExtension("/a.b/friends"), "/a.b/friends.kxd");
}

TEST(SaveAs, CarriesCompanionsAndFaxImages) {
    test::TempDir dir;
    fs::create_directories(dir.Path() / "old");
    fs::create_directories(dir.Path() / "new");
    // Each file holds its own name, so a renamed copy still shows its source. The name bookfax.log
    // only starts like the book's and is no companion.
    for (const char* name : {"book.kxd", "book.cat", "book.til", "book.sdm", "book.log", "book.bak",
                             "bookfax.log", "other.kxd", "page1.fxi", "other.fxi"})
        WriteFileAtomically((dir.Path() / "old" / name).string(), name);
    const std::string oldBook = (dir.Path() / "old" / "book.kxd").string();

    // Same folder: companions only.
    EXPECT_TRUE(CarryBookFiles(oldBook, (dir.Path() / "old" / "copy.kxd").string()).empty());
    EXPECT_EQ(ReadWholeFile((dir.Path() / "old" / "copy.cat").string()), "book.cat");
    EXPECT_FALSE(fs::exists(dir.Path() / "old" / "copyfax.log"));

    // Another folder: companions under the new name, and every fax image.
    EXPECT_TRUE(CarryBookFiles(oldBook, (dir.Path() / "new" / "moved.kxd").string()).empty());
    std::vector<std::string> got;
    for (const auto& e : fs::directory_iterator(dir.Path() / "new")) got.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"moved.bak", "moved.cat", "moved.kxd", "moved.log", "moved.sdm",
                                             "moved.til", "other.fxi", "page1.fxi"}));
    EXPECT_TRUE(fs::exists(dir.Path() / "old" / "book.kxd"));  // copies, not moves
    EXPECT_TRUE(CarryBookFiles(oldBook, oldBook).empty());
}

TEST(SaveAs, BackupReplacesAnOlderBak) {
    test::TempDir dir;
    const std::string book = dir.File("b.kxd");
    WriteFileAtomically(book, "current");
    WriteFileAtomically(dir.File("b.bak"), "older");
    BackupBookFile(book, false);
    EXPECT_EQ(ReadWholeFile(dir.File("b.bak")), "older");
    BackupBookFile(book, true);
    EXPECT_EQ(ReadWholeFile(dir.File("b.bak")), "current");
    EXPECT_EQ(ReadWholeFile(book), "current");
    BackupBookFile(dir.File("none.kxd"), true);  // nothing to back up
    EXPECT_FALSE(fs::exists(dir.File("none.bak")));
}
