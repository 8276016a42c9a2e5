// Damaged books and failed loads through the real main window: nothing that was
// stored is lost by a later Save, and the user is told.
#include "ShellWindow.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/SplashScreen.h"

#include <QLabel>

namespace vl::test {
namespace {

const std::string kPng("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);

class ShellDamagedBook : public ShellWindowTest {
protected:
    std::string Ini(const std::string& section, const std::string& key) const {
        return IniFile(SettingsFileName()).ReadString(section, key, "");
    }
    // The book on disk, every file of its family.
    std::map<std::string, std::string> Family(const std::string& name) const {
        std::map<std::string, std::string> files;
        for (const char* e : {".kxd", ".cat", ".til", ".mlt", ".flf", ".sdm", ".fax"})
            if (FileExists(BookPath(name + e))) files[e] = ReadWholeFile(BookPath(name + e));
        return files;
    }
    // Starts the window with the given command line.
    TMainFrame& StartWith(const QStringList& args) {
        window = std::make_unique<TMainFrame>(args);
        commands = &PlugMainWindow(*window);
        window->PrinterNames = [] { return QStringList{}; };
        window->ChooseBookFile = [this](bool save) {
            fileDialogs.push_back(save);
            return QString::fromStdString(nextFile);
        };
        window->SavePrompt = [this](QWidget*) {
            ++savePrompts;
            return saveAnswer;
        };
        window->ExitPrompt = [](QWidget*) { return 7; };
        window->show();
        QApplication::processEvents();
        return *window;
    }
};

// A book that fails to load at start-up (named on the command line, or by the
// settings) leaves no book open: Save asks for a name and the files stay as they were.
TEST_F(ShellDamagedBook, AFailedLoadAtStartUpLeavesNoBookForSaveToOverwrite) {
    for (const bool fromCommandLine : {true, false}) {
        SCOPED_TRACE(fromCommandLine ? "command line" : "AutoLoad");
        const std::string path = BookPath("broken.kxd");
        WriteFileAtomically(path, kPng);
        // Companions of an earlier, sound save of that name.
        WriteFileAtomically(BookPath("broken.mlt"), EncodeMailingLists({{"Friends", "", {0}, "", "", ""}}));
        const auto before = Family("broken");
        if (!fromCommandLine) {
            IniFile(SettingsFileName()).WriteBool("Preferences", "AutoLoad", true);
            IniFile(SettingsFileName()).WriteString("Preferences", "LoadFile", path);
        }
        messages.clear();
        fileDialogs.clear();
        StartWith(fromCommandLine ? QStringList{QString::fromStdString(path)} : QStringList{});
        QApplication::processEvents();
        ASSERT_EQ(window->SetupErrors().size(), 1) << window->SetupErrors().join("\n").toStdString();
        EXPECT_TRUE(window->SetupErrors()[0].contains("is not a phone book")) << window->SetupErrors()[0].toStdString();
        EXPECT_EQ(Book().PhoneBookFileName, "");
        EXPECT_EQ(Book().ContactCount(), 0);
        EXPECT_EQ(Book().CategoryCount, 8);
        // The setting still names the book; the user may mend it and start again.
        if (!fromCommandLine) { EXPECT_EQ(Ini("Preferences", "LoadFile"), path); }

        nextFile.clear();  // the save dialog is cancelled
        ASSERT_TRUE(window->RunCommand("TBSaveClick"));
        EXPECT_EQ(fileDialogs, std::vector<bool>{true});
        EXPECT_EQ(Family("broken"), before);
        window.reset();
        std::filesystem::remove(SettingsFileName());
    }
}

// A book file cut in half, or holding a text count of two thousand million, opens
// with what precedes the damage and says so; Save then asks before it writes over
// the damaged files, and offers Save As.
TEST_F(ShellDamagedBook, ABookReadInPartSaysSoAndSaveAsksFirst) {
    std::vector<TEnreg> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(Person("P" + std::to_string(i), "Row"));
    const std::string whole = ReadWholeFile(WriteBook("sound.kxd", NewBook(nine)));
    const size_t headSize = 1 + 4 + kBookHeaderText.size();
    const size_t record = (whole.size() - headSize) / 9;
    std::string hugeText = whole;
    // The first name of the sixth contact claims 2,000,000,000 bytes.
    const size_t at = headSize + 5 * record;
    AppendInt32(hugeText, 0);  // a little more data after it, still far too short
    hugeText.replace(at, 4, std::string("\x00\x94\x35\x77", 4));
    struct Case {
        const char* name;
        std::string bytes;
        int32_t contacts;
    };
    const std::vector<Case> cases = {
        {"cut in half", whole.substr(0, whole.size() / 2), 4},
        {"text of 2,000,000,000 bytes", hugeText, 5},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteBook("damaged.kxd", NewBook(nine));
        WriteFileAtomically(path, c.bytes);
        const auto before = Family("damaged");
        messages.clear();
        Open(path);
        EXPECT_EQ(Book().ContactCount(), c.contacts);
        EXPECT_EQ(Book().PhoneBookFileName, path);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("damaged") && messages[0].contains(QString::fromStdString(path)))
            << messages[0].toStdString();

        // Cancel: nothing written. Save As: the dialog, the damaged files untouched.
        QStringList questions;
        int choice = 2;
        window->DamagedBookPrompt = [&](QWidget*, const QString& text) {
            questions << text;
            return choice;
        };
        ASSERT_TRUE(window->RunCommand("TBSaveClick"));
        EXPECT_EQ(questions.size(), 1);
        EXPECT_EQ(Family("damaged"), before);

        choice = 1;
        fileDialogs.clear();
        nextFile = BookPath("rescued.kxd");
        ASSERT_TRUE(window->RunCommand("TBSaveClick"));
        EXPECT_EQ(fileDialogs, std::vector<bool>{true});
        EXPECT_EQ(ReadWholeFile(path), c.bytes);
        EXPECT_EQ(Book().PhoneBookFileName, nextFile);
        EXPECT_EQ(LoadPhoneBook(nextFile, TBookLoadOptions{}).Book.ContactCount(), c.contacts);
        // The rescued copy loaded whole: its Save asks nothing.
        questions.clear();
        ASSERT_TRUE(window->RunCommand("TBSaveClick"));
        EXPECT_TRUE(questions.isEmpty());

        // Opened again and saved over on purpose: the files become the part that was read.
        Open(path);
        choice = 0;
        ASSERT_TRUE(window->RunCommand("TBSaveClick"));
        EXPECT_EQ(questions.size(), 1);
        const TBookLoadResult again = LoadPhoneBook(path, TBookLoadOptions{});
        EXPECT_TRUE(again.DamagedFiles.empty());
        EXPECT_EQ(again.Book.ContactCount(), c.contacts);
    }
}

// Random bytes or a picture renamed ".kxd" are refused; the open book stays.
TEST_F(ShellDamagedBook, AFileThatIsNoPhoneBookIsRefused) {
    const std::string kept = WriteBook("kept.kxd", NewBook({Person("Ann", "Smith")}));
    std::string random;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        random.push_back(static_cast<char>(x >> 24));
    }
    random[0] = '\x5a';
    Start();
    Open(kept);
    for (const std::string& bytes : {random, kPng}) {
        const std::string path = BookPath("other.kxd");
        WriteFileAtomically(path, bytes);
        messages.clear();
        nextFile = path;
        EXPECT_FALSE(window->RunCommand("TBOpenClick"));
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], QString::fromStdString("Read beyond end of file\n" + path + " is not a phone book."));
        EXPECT_EQ(Book().PhoneBookFileName, kept);
        EXPECT_EQ(Book().ContactCount(), 1);
        EXPECT_EQ(ReadWholeFile(path), bytes);
    }
}

// A ".cat" without its ".til" opens with the default icons and a word about them.
TEST_F(ShellDamagedBook, ACategoryFileWithoutItsIconsOpensWithTheDefaultIcons) {
    TPhoneBook book = NewBook({Person("Ann", "Smith", 9)});
    book.CategoryCount = 10;
    book.CategoryNames.push_back("Nine-a");
    book.CategoryNames.push_back("Nine");
    book.CategoryIcons.push_back(8);
    book.CategoryIcons.push_back(9);
    book.ILCategories.Images.push_back(book.ILCategories.Images[0]);
    book.ILCategories.Images.push_back(book.ILCategories.Images[1]);
    const std::string path = WriteBook("icons.kxd", book);
    std::filesystem::remove(BookPath("icons.til"));
    Start();
    Open(path);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("default icons") && messages[0].contains("icons.til"))
        << messages[0].toStdString();
    ASSERT_EQ(window->ICBChoise()->count(), 10);
    EXPECT_EQ(window->ICBChoise()->itemText(9), "Nine");
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(window->ICBChoise()->itemIcon(k).isNull()) << k;
    // Save writes the icons the book shows.
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    EXPECT_EQ(ReadImageListFile(BookPath("icons.til")).Images.size(), 10u);
}

// What the set-up has to say (here: the language file is missing) opens once the
// splash has gone, never behind it.
TEST_F(ShellDamagedBook, StartUpMessagesWaitForTheSplashToGo) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "Klingon");
    bool splashShownAtAMessage = false;
    SetMessageBoxHandler([&](QWidget*, const QString& text) {
        messages << text;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TFSplashScreen*>(w) && w->isVisible()) splashShownAtAMessage = true;
    });
    InstallLanguageMessageBoxes();
    window = std::make_unique<TMainFrame>();
    commands = &PlugMainWindow(*window);
    window->PrinterNames = [] { return QStringList{}; };
    auto* splash = new TFSplashScreen;
    splash->show();
    window->SetSplash(splash);
    window->show();
    EXPECT_TRUE(messages.isEmpty());  // held while the set-up runs
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(messages.isEmpty());
    EXPECT_FALSE(splashShownAtAMessage);
}

} // namespace
} // namespace vl::test
