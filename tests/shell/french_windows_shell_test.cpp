// The windows of faxing and dialing in French, through the real main window: each
// one is opened by its command once with the English language file and once with
// the French one, and no text it shows in French is its English text, but for the
// few words both languages write alike and the book's own data.
#include "faxdesk/gui/ChooseFaxingList.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/FaxingListEditor.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/gui/ComSelectDialog.h"
#include "comm/gui/PlugDialing.h"
#include "core/HistoryFiles.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/TempDir.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/ExitWindow.h"
#include "core/gui/PreferencesWindow.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/gui/FaxComponents.h"

#include "QtTestApp.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QStackedWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vl;

namespace {

TEnreg Contact(const char* first, const char* surname, const char* phone, const char* fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.Phone1 = phone;
    c.Fax = fax;
    return c;
}

// The texts of every window, by the window's name.
using Seen = std::map<QString, std::map<QString, QString>>;

class FrenchWindowsShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        ::setenv("VELLICHORUM_RUNTIME_DIR", home.File("run").c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        TPhoneBook book;
        book.Contacts = {Contact("Ann", "Lee", "0101", "0102"), Contact("Bo", "Ng", "0201", "0202")};
        book.FaxingLists = {{"Clients", "paying", {0, 1}, "ACME", ""}};
        SavePhoneBook(bookFile, book);
        SaveHistoryFiles(bookFile, book);
        IniFile(SettingsFileName()).WriteBool("Preferences", "CheckBoxes", true);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetProgramFolder("");
        ::unsetenv("VELLICHORUM_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
    }

    // Opens every window of faxing and dialing in `language` and keeps what each shows.
    Seen OpenEveryWindow(const char* language) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugDialing(*window, FaxLineOf(window->TelFaxServer));
        PlugFaxDesk(*window, *window);
        window->PrinterNames = [] { return QStringList(); };
        window->OpenUrl = [](const QUrl&) { return true; };
        Seen seen;
        cut.clear();
        // Shown at its own size, each page of it turned to in turn, so that what the
        // user would see cut is found.
        auto measure = [this](QWidget& w, const QString& name) {
            w.show();
            QApplication::processEvents();
            for (const QString& c : test::CutTexts(&w)) cut << name + QStringLiteral(": ") + c;
            for (QStackedWidget* pages : w.findChildren<QStackedWidget*>()) {
                if (!pages->isVisibleTo(&w)) continue;
                const int shown = pages->currentIndex();
                for (int page = 0; page < pages->count(); ++page) {
                    if (page == shown) continue;
                    pages->setCurrentIndex(page);
                    QApplication::processEvents();
                    for (const QString& c : test::CutTexts(&w)) cut << name + QStringLiteral(": ") + c;
                }
                pages->setCurrentIndex(shown);
            }
        };
        auto keep = [&seen, &measure](QWidget& w) {
            seen[w.objectName()] = test::ShownTexts(&w);
            measure(w, w.objectName());
        };
        window->ExitPrompt = [this, &measure](QWidget* owner) {
            TFExit prompt(owner);
            ApplyLanguage(&prompt, window->Config().Language, "exit");
            measure(prompt, prompt.objectName());
            return TFExit::kNo;
        };
        window->ExecDialog = [&](QDialog& dialog) {
            keep(dialog);
            if (auto* editor = qobject_cast<TFFaxingListEditor*>(&dialog)) {
                QString list;
                editor->OnShowDialog = [&seen, &list](TFNewFaxList& d) { seen[list] = test::ShownTexts(&d); };
                list = QStringLiteral("FNewFaxList");
                editor->TBIAddClick();
                editor->JvFaxList->topLevelItem(0)->setSelected(true);
                list = QStringLiteral("FEditFaxList");
                editor->TBIEditClick();
            }
            return static_cast<int>(QDialog::Rejected);
        };
        window->show();
        QApplication::processEvents();
        EXPECT_TRUE(window->SetupDone());
        EXPECT_EQ(window->Config().Language, language);
        auto* tree = window->findChild<ContactTree*>();
        EXPECT_TRUE(tree->FocusContact(0));
        tree->FindContactNode(0)->setCheckState(kNameColumn, Qt::Checked);
        QApplication::processEvents();
        for (const char* command : {"TBDialClick", "TBHistoryClick", "EditFaxClick", "AddCheckedToFaxClick",
                                    "WriteFaxClick", "TBSIManageFaxClick", "TBErrorousClick", "PrefClick"})
            EXPECT_TRUE(window->RunCommand(command)) << command;
        measure(*window, QStringLiteral("FVellichorum"));
        // The quick fax's compose window under a name of its own.
        auto composed = seen[QStringLiteral("FWriteMail")];
        EXPECT_TRUE(window->RunCommand("TBQuickFaxClick"));
        seen[QStringLiteral("FWriteMail quick")] = seen[QStringLiteral("FWriteMail")];
        seen[QStringLiteral("FWriteMail")] = composed;
        // The chooser of a printed document.
        auto* route = window->findChild<TFaxRoute*>("FaxRoute");
        route->DocEnd(window->TelFaxDriverInterface);
        // "Select Port" over the main window.
        {
            Registry registry;
            TComSelectForm form(registry, window.get());
            keep(form);
        }
        // "Select Port" choosing the modem, under a name of its own.
        {
            Registry registry;
            auto invalid = seen[QStringLiteral("ComSelectForm")];
            TComSelectForm form(registry, window.get(), "/dev", TComSelectUse::ChooseModem);
            keep(form);
            seen[QStringLiteral("ComSelectForm modem")] = seen[QStringLiteral("ComSelectForm")];
            seen[QStringLiteral("ComSelectForm")] = invalid;
        }
        window->Book().BookModified = true;  // the exit prompt
        window->UpdateStatusBar();
        window->close();
        window.reset();
        return seen;
    }

    test::TempDir home;
    QStringList cut;  // the texts cut in the last walk
    std::string bookFile = home.File("Friends.kxd");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
};

TEST_F(FrenchWindowsShellTest, EveryFaxAndDialWindowShowsFrenchTexts) {
    const Seen english = OpenEveryWindow("English");
    const Seen french = OpenEveryWindow("French");
    const QStringList windows = {"Fdial", "FHistory", "FFaxingListEditor", "FNewFaxList", "FEditFaxList",
                                 "FSendToFax", "FWriteMail", "FWriteMail quick", "FFaxesManager", "FFaxLog",
                                 "FChooseFaxingList", "ComSelectForm", "ComSelectForm modem"};
    // Words both languages write alike, and the book's data.
    const std::set<QString> alike = {"Fax", "OK", "Date", "Description", "Modem", "Format", "Type", "Image",
                                     "Menu", "Options", "Page", "Pages", "Zoom", "Clients", "ACME",
                                     "Ann", "Lee", "Ann Lee", "Bo", "Ng", "paying"};
    // Devices, port names and font sizes.
    const QRegularExpression data(QStringLiteral("^(/dev/\\S+|COM\\d+|\\d+ +\\( *\\d+ pt\\))$"));
    for (const QString& name : windows) {
        ASSERT_TRUE(english.count(name)) << name.toStdString() << " was not opened";
        ASSERT_TRUE(french.count(name)) << name.toStdString() << " was not opened";
        EXPECT_GT(english.at(name).size(), 2u) << name.toStdString();
        const QStringList left = test::Untranslated(english.at(name), french.at(name), alike, data);
        EXPECT_TRUE(left.isEmpty()) << name.toStdString() << " shows English in French:\n"
                                    << left.join('\n').toStdString();
    }
}

// Every text of those windows, of the main window, its Preferences and its exit
// prompt, on every page, shows whole in French at the windows' own sizes: no
// caption, button or column header is cut.
TEST_F(FrenchWindowsShellTest, FrenchTextsShowWholeAtTheWindowsSizes) {
    for (const char* language : {"English", "French"}) {
        OpenEveryWindow(language);
        EXPECT_TRUE(cut.isEmpty()) << language << ": texts cut:\n" << cut.join('\n').toStdString();
    }
}

} // namespace
