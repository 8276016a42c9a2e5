// A phone book saved by the program's Windows version, opened and saved through the
// real main window.
#include "ShellWindow.h"

#include "core/FileIO.h"

#include <QIcon>

namespace vl::test {
namespace {

class ShellWindowsBook : public ShellWindowTest {};

// Its ".til" is that toolkit's own stream; its ".cat" has CR LF lines; no list files.
TEST_F(ShellWindowsBook, OpensWithTheDefaultIconsAndSavesInOurFormat) {
    std::string kxd(1, '\0');
    AppendStoredText(kxd, "Vellichorum 1.0 by somebody else");
    for (const auto& [first, category] : {std::pair{"Ann", 9}, std::pair{"Bob", 2}}) {
        TEnreg c = Person(first, "Sm\xeeth");
        for (int n : kStorageOrder) AppendStoredText(kxd, c.Text(n));
        kxd.push_back('\x01');
        kxd.push_back(static_cast<char>(category));
    }
    const std::string path = BookPath("win.kxd");
    WriteFileAtomically(path, kxd);
    std::string cat = "[NumberofCategories]\r\nNumber=10\r\n";
    for (int k = 0; k < 10; ++k)
        cat += "[Category " + std::to_string(k) + "]\r\nName=C" + std::to_string(k) + "\r\nIconIndex=" +
               std::to_string(k) + "\r\n";
    WriteFileAtomically(BookPath("win.cat"), cat);
    WriteFileAtomically(BookPath("win.til"), std::string("TPF0\x0aTImageList\x0cILCategories\x00", 30));

    Start();
    Open(path);
    // The user is told that the icons are the default ones.
    ASSERT_EQ(messages.size(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(messages[0].contains("default icons")) << messages[0].toStdString();
    EXPECT_EQ(Book().PhoneBookFileName, path);
    EXPECT_EQ(ShownNameSet(), (std::set<std::string>{"Ann", "Bob"}));
    ASSERT_EQ(window->ICBChoise()->count(), 10);
    EXPECT_EQ(window->ICBChoise()->itemText(9), "C9");
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(window->ICBChoise()->itemIcon(k).isNull()) << k;
    EXPECT_EQ(Book().Contacts[0].Category, 9);

    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    const TImageList saved = ReadImageListFile(BookPath("win.til"));
    EXPECT_EQ(saved.Images.size(), 10u);
    EXPECT_EQ(LoadPhoneBook(path, TBookLoadOptions{}).Book.Contacts, Book().Contacts);
}

} // namespace
} // namespace vl::test
