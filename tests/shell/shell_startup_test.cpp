// The main window's start-up set-up and the layout it writes back at close,
// offscreen, in a program folder of its own.
#include "QtTestApp.h"
#include "comm/TelComPort.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/BirthdayWindow.h"
#include "core/DateTime.h"
#include "core/Birthday.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/gui/ErrorGuard.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/ScreenFit.h"
#include "core/gui/Startup.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFxiImage.h"
#include "fax/TelFaxServerManager.h"

#include "core/TempDir.h"
#include "SmallFileSystem.h"

#include <gtest/gtest.h>

#include <QImageReader>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

namespace vl {
namespace {

QApplication& App() { return vl::test::App(); }

class ShellStartup : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        SetProgramFolder(home.Path().string());
        // The registry stand-in lives in the user's configuration folder.
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // What the program writes goes to the user's data folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        // The program's own data, as the build puts it beside the program.
        for (const char* folder : {"files", "languages"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        SetProgramFolder("");
        ::unsetenv("XDG_DATA_HOME");
    }
    std::string SettingsFile() const { return SettingsFileName(); }

    // A window as the program makes it, without printers.
    std::unique_ptr<TFVellichorum> Start(QStringList args = {}) {
        auto w = std::make_unique<TFVellichorum>(args);
        PlugMainWindow(*w);
        w->PrinterNames = [] { return QStringList{"Office Laser", "FXI Fax Printer"}; };
        w->OpenUrl = [](const QUrl&) { return true; };
        w->show();
        QApplication::processEvents();
        return w;
    }

    test::TempDir home;
    QStringList messages;
};

TEST_F(ShellStartup, FirstStartWithoutSettingsFileUsesDefaultsAndWritesLayoutAtClose) {
    ASSERT_FALSE(std::filesystem::exists(SettingsFile()));
    auto w = Start();
    EXPECT_TRUE(w->SetupDone());
    EXPECT_TRUE(w->SetupErrors().isEmpty()) << w->SetupErrors().join("\n").toStdString();

    // Serial port: none (no modem recorded; no device is guessed, no dialog opens by itself).
    EXPECT_FALSE(w->ModemFound);
    EXPECT_EQ(w->TelComPort->ComNumber(), 0);
    EXPECT_FALSE(w->TelComPort->PromptForPort());
    EXPECT_EQ(w->TelComPort->TapiMode(), tmOff);
    EXPECT_EQ(w->TelComPort->InSize(), 8192);
    EXPECT_EQ(w->TelComPort->HWFlowOptions(), hwfUseRTS | hwfRequireCTS);
    // Fax server defaults; no book: received faxes go to the user's data folder.
    EXPECT_EQ(w->TelFaxServer->StationID(), "");
    EXPECT_EQ(w->TelFaxServer->DialPrefix(), "");
    EXPECT_EQ(w->TelFaxServer->DialAttempts(), 3);
    EXPECT_EQ(w->TelFaxServer->DialRetryWait(), 60);
    EXPECT_FALSE(w->TelFaxServer->MonitorIncoming());
    EXPECT_FALSE(w->TelFaxServer->PrintOnReceive());
    EXPECT_FALSE(w->TelFaxServer->EnhTextEnabled());
    EXPECT_EQ(w->TelFaxServer->EnhFont().Name, "MS Sans Serif");
    EXPECT_EQ(w->TelFaxServer->EnhFont().Size, 8);
    EXPECT_EQ(w->TelFaxServer->DestinationDir(), (home.Path() / "data" / "Vellichorum").string() + "/");
    EXPECT_EQ(w->TelFaxServerManager->MonitorDir(), (home.Path() / "data" / "Vellichorum").string() + "/");
    EXPECT_EQ(w->TelFaxDriverInterface->FileName(), (home.Path() / "data" / "Vellichorum" / "Default.fxi").string());
    EXPECT_EQ(w->FaxPrinterName, "FXI Fax Printer");
    // The unpacker that turns received faxes into one picture; fax images
    // open as pictures everywhere in the program.
    ASSERT_EQ(w->findChild<vl::TTelFaxUnpacker*>("TelFaxUnpacker"), w->TelFaxUnpacker);
    EXPECT_EQ(w->TelFaxUnpacker->AutoScaleMode(), vl::asDoubleHeight);
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("fxi"));
    // Eight default categories; no book named.
    EXPECT_EQ(w->Book().CategoryCount, 8);
    EXPECT_EQ(w->ICBChoise()->currentIndex(), 0);
    EXPECT_TRUE(w->Book().PhoneBookFileName.empty());
    // Window size: 800 by 640, each side lowered to what the screen holds with the window's frame.
    const QSize room = RoomOnScreen(w.get());
    EXPECT_EQ(w->width(), std::min(800, room.width()));
    EXPECT_EQ(w->height(), std::min(640, room.height()));
    EXPECT_TRUE(AvailableScreenArea(w.get()).contains(w->frameGeometry()));
    EXPECT_EQ(w->PanelText(2), "Contact0/0");
    // No help file in this program folder: message 11, once, after the set-up.
    QApplication::processEvents();
    EXPECT_EQ(messages.size(), 1);

    // The user takes the window in hand (a key typed in it) and sizes it.
    QTest::keyClick(w.get(), Qt::Key_Shift);
    w->resize(900, 700);
    EXPECT_TRUE(w->close());
    IniFile ini(SettingsFile());
    EXPECT_FALSE(ini.ReadBool("Size", "Max", true));
    EXPECT_EQ(ini.ReadInteger("Size", "FormX", 0), 900);
    EXPECT_EQ(ini.ReadInteger("Size", "FormY", 0), 700);
    EXPECT_TRUE(ini.ValueExists("Size", "PanelX"));
    EXPECT_TRUE(ini.ValueExists("Size", "ListX"));
    EXPECT_TRUE(ini.ValueExists("Size", "Col1"));
    EXPECT_TRUE(ini.ValueExists("Size", "Col2"));
    EXPECT_FALSE(ini.ValueExists("Size", "Col3"));  // the index column is off
    EXPECT_FALSE(ini.ReadBool("Preferences", "CategoriesModified", true));
    EXPECT_TRUE(ini.SectionExists("PositionTBToolbar"));
    // The fax server is gone after the close.
    EXPECT_EQ(w->TelFaxServer, nullptr);
}

TEST_F(ShellStartup, SettingsAndRegistryReachTheComponentsAndAFailingStepDoesNotStopTheRest) {
    IniFile ini(SettingsFile());
    ini.WriteString("MailFax", "StationId", "+33 1 23 45 67 89 0123456");  // 25 characters
    ini.WriteString("MailFax", "DialPrefix", "0,");
    ini.WriteInteger("MailFax", "DialAttempts", 5);
    ini.WriteInteger("MailFax", "RetryWait", 100000);  // more than the server's 16 bits hold
    ini.WriteBool("MailFax", "Monitor", true);  // the port cannot open in this build
    ini.WriteBool("MailFax", "CoverFontBold", true);
    ini.WriteBool("MailFax", "CoverFontItalic", true);
    ini.WriteInteger("Size", "FormX", 1000);
    ini.WriteInteger("Size", "FormY", 20000);  // taller than any screen
    ini.WriteInteger("Size", "PanelX", 300);
    ini.WriteInteger("Size", "ListX", 350);
    ini.WriteString("Display", "Skin", "NoSuchTheme");
    ini.WriteBool("Icones", "Pref", false);
    ini.WriteBool("Icones", "Properties", true);
    Registry().WriteString(kModemClassKey, "AttachedTo", "COM12");

    const QString styleBefore = QApplication::style()->name();
    auto w = Start();
    EXPECT_EQ(QApplication::style()->name(), styleBefore);  // an unknown theme changes nothing
    EXPECT_TRUE(w->ModemFound);
    EXPECT_EQ(w->ModemPort, 11);
    EXPECT_EQ(w->TelComPort->ComNumber(), 12);
    EXPECT_EQ(w->TelFaxServer->StationID(), "+33 1 23 45 67 89 01");
    EXPECT_EQ(w->TelFaxServer->DialPrefix(), "0,");
    EXPECT_EQ(w->TelFaxServer->DialAttempts(), 5);
    EXPECT_EQ(w->TelFaxServer->DialRetryWait(), 32767);  // limited, not wrapped
    EXPECT_TRUE(w->TelFaxServer->EnhFont().Bold);
    EXPECT_TRUE(w->TelFaxServer->EnhFont().Italic);
    EXPECT_FALSE(w->TelFaxServer->EnhHeaderFont().Bold);
    // The modem's port does not open: answering waits for it, the program
    // starts normally and the fax status panel says why; the later steps still ran.
    EXPECT_TRUE(w->TelFaxServer->MonitorIncoming());
    EXPECT_FALSE(w->TelComPort->Open());
    EXPECT_TRUE(w->SetupErrors().isEmpty()) << w->SetupErrors().join("; ").toStdString();
    EXPECT_TRUE(w->PanelText(3).endsWith(" " + UiQText(kTxtAnsweringWaitsForPort))) << w->PanelText(3).toStdString();
    // Each side is lowered, when larger, to what the screen's free area holds with the
    // window's frame, so the title bar stays on the screen.
    const QSize room = RoomOnScreen(w.get());
    ASSERT_LT(room.height(), 20000);
    EXPECT_EQ(w->width(), std::min(1000, room.width()));
    EXPECT_EQ(w->height(), room.height());
    EXPECT_TRUE(AvailableScreenArea(w.get()).contains(w->frameGeometry()));
    // The list is ListX wide, wider than PanelX asks for.
    EXPECT_NEAR(w->List()->width(), 350, 2);  // the splitter may round by a pixel
    EXPECT_FALSE(w->Item("TBPref")->isVisible());
    EXPECT_TRUE(w->Item("TBProperties")->isVisible());
    EXPECT_TRUE(w->Item("TBNew")->isVisible());
    EXPECT_FALSE(w->Item("TBExit")->isVisible());
    QApplication::processEvents();
    EXPECT_EQ(messages.size(), 1) << messages.join("; ").toStdString();  // the missing help file only
    w->close();
}

// A job folder that cannot take its lock file (here no inode is left where it
// is) is told at the start as it is, with the folder and the reason, not as a
// folder watched already; once there is room the queue's next look claims it,
// so the faxes go in the same run.
TEST_F(ShellStartup, AJobFolderWithNoInodeLeftIsToldAsItIsAndClaimedOnceThereIsRoom) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    const std::string folder = (home.Path() / "data" / "Vellichorum").string();
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 4 << 20, 64));
    const int made = test::SmallFileSystem::FillInodes(folder + "/");
    ASSERT_GT(made, 0);
    auto w = Start();
    QApplication::processEvents();
    const std::string said = messages.join("\n").toStdString();
    EXPECT_NE(said.find("The fax job folder " + folder + "/ cannot be used: Disk full."), std::string::npos) << said;
    EXPECT_EQ(said.find("already being monitored"), std::string::npos) << said;
    EXPECT_FALSE(w->TelFaxServerManager->Monitoring());

    for (int i = 0; i < made; ++i) std::filesystem::remove(folder + "/inode-" + std::to_string(i));
    w->TelFaxServer->QueryJobsNow();
    EXPECT_TRUE(w->TelFaxServerManager->Monitoring());
    EXPECT_EQ(w->TelFaxServerManager->MonitorDir(), folder + "/");
    w->close();
}

// A theme is applied by palette and, only when it differs, by style: the style the
// application already has is kept (replacing it polishes every widget again).
TEST_F(ShellStartup, ThemesChangeTheStyleOnlyWhenItDiffers) {
    auto w = Start();
    const QString defaultStyle = QApplication::style()->name();
    QStyle* kept = QApplication::style();
    w->Config().SkinName = "Default";
    w->ApplySkin();
    EXPECT_EQ(QApplication::style(), kept);

    w->Config().SkinName = "Dark";
    w->ApplySkin();
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
    QStyle* fusion = QApplication::style();
    w->Config().SkinName = "ocean";
    w->ApplySkin();
    EXPECT_EQ(QApplication::style(), fusion);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), QColor(0x1f, 0x4e, 0x79));

    w->Config().SkinName = "Default";
    w->ApplySkin();
    EXPECT_EQ(QApplication::style()->name(), defaultStyle);
    EXPECT_NE(QApplication::palette().color(QPalette::Window), QColor(45, 45, 48));
}

TEST_F(ShellStartup, CommandLineBookOpensWithAutoLoadOffAndIsMadeAbsolute) {
    TPhoneBook book;
    book.Contacts.resize(2);
    book.Contacts[0].FirstName = "Ada";
    book.Contacts[1].FirstName = "Blaise";
    SetDefaultCategories(book);
    std::filesystem::create_directories(home.Path() / "books");
    SavePhoneBook(home.File("books/friends.kxd"), book);
    IniFile(SettingsFile()).WriteBool("Preferences", "AutoLoad", false);

    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(home.Path() / "books");
    auto w = Start({"friends.kxd"});
    std::filesystem::current_path(cwd);

    EXPECT_TRUE(w->SetupErrors().isEmpty()) << w->SetupErrors().join("\n").toStdString();
    EXPECT_EQ(w->Book().PhoneBookFileName, home.File("books/friends.kxd"));
    EXPECT_EQ(w->Book().ContactCount(), 2);
    EXPECT_TRUE(w->Config().AutoLoad);  // in memory only
    EXPECT_FALSE(IniFile(SettingsFile()).ReadBool("Preferences", "AutoLoad", true));
    EXPECT_EQ(w->Config().StartupFileName, home.File("books/friends.kxd"));
    EXPECT_EQ(w->TelFaxServer->DestinationDir(), (home.Path() / "books").string() + "/");
    EXPECT_TRUE(w->PanelText(2).endsWith("/2")) << w->PanelText(2).toStdString();
    w->close();
}

// The birthday window at start-up shows what the reminder gives for the book as read,
// though its rows are worked out beside the tree fill from the dates the load read.
TEST_F(ShellStartup, TheBirthdayWindowAtStartUpRemindsOfEveryNearBirthday) {
    SetShortDateFormat("dd/mm/yyyy");
    TPhoneBook book;
    SetDefaultCategories(book);
    const char* const texts[] = {"", "x", "31/02/1990", "1/1/1980", "05/06/1975", " 7/7/1977", "29/02/1972", "12/12/2099"};
    const QDate today = QDate::currentDate();
    book.Contacts.resize(3000);
    for (size_t i = 0; i < book.Contacts.size(); ++i) {
        TEnreg& c = book.Contacts[i];
        c.FirstName = "P" + std::to_string(i);
        c.Surname = "Q";
        // Every kind of text, and dates a few days either side of today.
        if (i % 3 == 0) c.Birthday = texts[i / 3 % std::size(texts)];
        else c.Birthday = today.addDays(static_cast<qint64>(i % 41) - 20).toString("d/M/19%1").arg(i % 90 + 10, 2, 10, QChar('0')).toStdString();
    }
    std::filesystem::create_directories(home.Path() / "books");
    SavePhoneBook(home.File("books/dates.kxd"), book);
    {
        IniFile ini(SettingsFile());
        ini.WriteInteger("Birthday", "Reminder", 30);
        ini.WriteBool("Birthday", "ShowBirthday", true);
    }

    auto w = Start({QString::fromStdString(home.File("books/dates.kxd"))});

    ASSERT_TRUE(w->SetupErrors().isEmpty()) << w->SetupErrors().join("\n").toStdString();
    const std::vector<TBirthdayRow> expected =
        CollectBirthdays(LoadPhoneBook(home.File("books/dates.kxd"), {}).Book, LocalToday(), 30, ParseShortDateBirthday);
    ASSERT_GT(expected.size(), 1000u);
    auto* birthday = w->findChild<TFBirthday*>();
    ASSERT_NE(birthday, nullptr);
    EXPECT_TRUE(birthday->isVisible());
    ASSERT_EQ(birthday->RowCount(), static_cast<int>(expected.size()));
    for (size_t k = 0; k < expected.size(); ++k) {
        const int row = static_cast<int>(k);
        ASSERT_EQ(birthday->CellText(row, 0).toStdString(), expected[k].Name) << k;
        ASSERT_EQ(birthday->CellText(row, 1).toInt(), expected[k].Days) << k;
        ASSERT_EQ(birthday->CellText(row, 2).toInt(), expected[k].Age) << k;
        ASSERT_EQ(birthday->CellText(row, 3).toInt(), expected[k].ContactIndex) << k;
    }
    // What the load read served the start-up alone.
    EXPECT_TRUE(w->BirthdaysReadWithBook.Format.empty());
    EXPECT_FALSE(w->BirthdaysReadWithBook.Rows.valid());
    w->close();
}

TEST_F(ShellStartup, MissingBookNamedByAutoLoadKeepsItsNameAndTheDefaults) {
    IniFile ini(SettingsFile());
    ini.WriteBool("Preferences", "AutoLoad", true);
    ini.WriteString("Preferences", "LoadFile", home.File("gone/old.kxd"));
    auto w = Start();
    EXPECT_EQ(w->Book().PhoneBookFileName, home.File("gone/old.kxd"));
    EXPECT_EQ(w->Book().ContactCount(), 0);
    EXPECT_EQ(w->Book().CategoryCount, 8);
    EXPECT_EQ(w->TelFaxServer->DestinationDir(), (home.Path() / "gone").string() + "/");
    // The set-up runs once: showing the window again changes nothing.
    w->Book().CategoryCount = 3;
    w->hide();
    w->show();
    QApplication::processEvents();
    EXPECT_EQ(w->Book().CategoryCount, 3);
    w->close();
}

TEST_F(ShellStartup, MaximisedWindowReadsNoSizeAndWritesTheMaximisedSize) {
    IniFile ini(SettingsFile());
    ini.WriteBool("Size", "Max", true);
    ini.WriteInteger("Size", "FormX", 640);
    auto w = Start();
    EXPECT_TRUE(w->isMaximized());
    w->close();
    EXPECT_TRUE(IniFile(SettingsFile()).ReadBool("Size", "Max", false));
}

TEST_F(ShellStartup, NextAndPreviousNeverShareAKeyWithAnotherItem) {
    struct Case {
        int Next, Previous;
    };
    // Defaults (Ctrl+N and Ctrl+P are New and Duplicate), each one's fallback key
    // chosen for the other, and both on one key.
    for (const Case c : {Case{16462, 16464}, Case{0x4026, 16464}, Case{16462, 0x4028}, Case{0x4051, 0x4051}}) {
        IniFile ini(SettingsFile());
        ini.WriteInteger("Preferences", "ShortcutNext", c.Next);
        ini.WriteInteger("Preferences", "ShortcutPrevious", c.Previous);
        auto w = Start();
        std::map<QKeySequence, QStringList> owners;
        for (QAction* a : w->findChildren<QAction*>())
            if (!a->shortcut().isEmpty()) owners[a->shortcut()] << a->objectName();
        for (const auto& [key, names] : owners)
            EXPECT_EQ(names.size(), 1) << key.toString().toStdString() << ": " << names.join(", ").toStdString()
                                       << " (next " << c.Next << ", previous " << c.Previous << ")";
        EXPECT_FALSE(w->Item("TBNext")->shortcut().isEmpty());
        w->close();
    }
}

} // namespace
} // namespace vl
