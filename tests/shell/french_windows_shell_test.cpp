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
#include "mail/gui/WriteMail.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/gui/FaxComponents.h"

#include "FieldTyping.h"
#include "QtTestApp.h"
#include "WindowTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTextLayout>
#include <QStackedWidget>
#include <QTabWidget>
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

    // The main window in `language`, shown, with the fax desk and the dialing plugged in.
    void OpenMainWindow(const char* language) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugDialing(*window, FaxLineOf(window->TelFaxServer));
        PlugFaxDesk(*window, *window);
        window->PrinterNames = [] { return QStringList(); };
        window->OpenUrl = [](const QUrl&) { return true; };
        window->ExitPrompt = [](QWidget*) { return TFExit::kNo; };
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        ASSERT_EQ(window->Config().Language, language);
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

// What a screen reader says of the main window's buttons follows the interface
// language as what the window shows does: in French no button of it, on any
// page of the contact's details, is named or described by its English text,
// the picture buttons of the tool bar and of the contact's fields included.
TEST_F(FrenchWindowsShellTest, TheMainWindowsAccessibleNamesFollowTheInterfaceLanguage) {
    std::map<QString, QString> read[2];
    const char* languages[] = {"English", "French"};
    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE(languages[l]);
        ASSERT_NO_FATAL_FAILURE(OpenMainWindow(languages[l]));
        auto* tree = window->findChild<ContactTree*>();
        ASSERT_TRUE(tree->FocusContact(0));
        QApplication::processEvents();
        // Each page of the contact's details in turn.
        auto* pages = window->findChild<QTabWidget*>("JvPageControl1");
        ASSERT_NE(pages, nullptr);
        for (int page = 0; page < pages->count(); ++page) {
            pages->setCurrentIndex(page);
            QApplication::processEvents();
            read[l].merge(test::AccessibleTexts(window.get()));
        }
        window->close();
        window.reset();
    }
    const auto& english = read[0];
    const auto& french = read[1];
    // The fax button beside a contact's fax number, as a screen reader finds it.
    const auto faxButton = std::find_if(french.begin(), french.end(), [](const auto& entry) {
        return entry.first.endsWith("FlatSpeedButton3 name");
    });
    ASSERT_NE(faxButton, french.end());
    EXPECT_EQ(faxButton->second.toStdString(), "Envoyer un fax");
    // Words both languages write alike, and the book's data.
    const std::set<QString> alike = {"Fax", "Date", "Description", "Menu", "Options", "Contact", "Contacts", "Notes",
                                     "Internet", "Mobile", "Type", "Clients", "ACME", "Ann", "Lee", "Ann Lee",
                                     "Lee Ann", "Bo", "Ng", "Bo Ng", "Ng Bo", "paying", "0101", "0102"};
    // The window's buttons: the tool bar's, those beside the contact's fields
    // and the date's (the tab bar's scroll arrows are Qt's own).
    static const QRegularExpression button(QStringLiteral("(^|/)(TBToolbar/QToolButton#\\d+|\\w*Button\\d*) "));
    std::map<QString, QString> englishButtons, frenchButtons;
    for (const auto& [place, text] : english)
        if (button.match(place).hasMatch() && !place.contains("ScrollLeftButton") && !place.contains("ScrollRightButton"))
            englishButtons[place] = text;
    for (const auto& [place, text] : french)
        if (englishButtons.count(place)) frenchButtons[place] = text;
    EXPECT_GT(englishButtons.size(), 50u);
    const QStringList left = test::Untranslated(englishButtons, frenchButtons, alike);
    EXPECT_TRUE(left.isEmpty()) << "read in English in French:\n" << left.join('\n').toStdString();
}

// Where a text may not break its line in French: between "«" and what it
// encloses, between what "»" closes and it, before ":", ";", "!" or "?" (each
// has a space of its own there, which must be a no-break space). The breaks
// found, as "…before|after…".
QStringList FrenchBreaksAmiss(const QString& text, const QFont& font, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList amiss;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const int start = line.textStart();
        if (start == 0) continue;
        const QString before = text.left(start).trimmed(), after = text.mid(start);
        if (before.endsWith(u'\u00AB') || (!after.isEmpty() && QStringLiteral(u"\u00BB:;!?").contains(after.front())))
            amiss << before.right(12) + "|" + after.left(12);
    }
    layout.endLayout();
    return amiss;
}

// A plain space where French wants a no-break one: after "«", before "»",
// ":", ";", "!" and "?".
QStringList BreakableFrenchSpaces(const QString& text) {
    static const QRegularExpression amiss(QStringLiteral(u"\u00AB |\\s[\u00BB:;!?]"));
    QStringList found;
    for (auto m = amiss.globalMatch(text); m.hasNext();) {
        const auto match = m.next();
        if (match.captured(0).front() == u'\u00A0' || match.captured(0).front() == u'\u202F') continue;
        found << text.mid(std::max<qsizetype>(0, match.capturedStart() - 8), 20);
    }
    return found;
}

// The messages a number field says at the field, in French, as the user
// meets them in Quick Fax and in Preferences: "« + »" is never cut in two at
// the end of a line, nor is a word from the colon after it, at the message's
// own width or any other.
TEST_F(FrenchWindowsShellTest, TheNumberFieldsFrenchMessagesKeepTheirGuillemetsOnTheirLines) {
    ASSERT_NO_FATAL_FAILURE(OpenMainWindow("French"));
    struct Said {
        QString what, text;
        QFont font;
        int width;
    };
    std::vector<Said> said;
    // What `edit` says once `act` was done in it.
    const auto meet = [&said](QLineEdit* edit, const QString& what, const std::function<void()>& act) {
        edit->clear();
        edit->setFocus();
        test::FieldMessageWatch message(edit);
        act();
        auto* label = edit->window()->findChild<QLabel*>(edit->objectName() + "Message");
        ASSERT_NE(label, nullptr) << what.toStdString();
        EXPECT_FALSE(message.Text().isEmpty()) << what.toStdString();
        EXPECT_EQ(test::DescriptionReadAt(edit).toStdString(), message.Text().toStdString()) << what.toStdString();
        said.push_back({what, message.Text(), label->font(), label->contentsRect().width() - 2 * label->margin()});
        message.ClickAway();
    };
    window->ExecDialog = [&](QDialog& dialog) {
        dialog.show();
        QApplication::processEvents();
        if (auto* compose = qobject_cast<TFWriteMail*>(&dialog)) {
            QLineEdit* number = compose->EFaxNumber;
            meet(number, "a + typed in Quick Fax", [&] { test::TypeKeyByKey(number, "+"); });
            meet(number, "two numbers pasted in Quick Fax",
                 [&] { test::PasteWithKeys(number, "Tel 01 45 67 89 00\nFax 01 45 67 89 01"); });
            meet(number, "superscript digits pasted in Quick Fax",
                 [&] { test::PasteWithKeys(number, QStringLiteral(u"\u00B9\u00B2\u00B3 4567")); });
            meet(number, "a number after its N\u00B0 pasted in Quick Fax",
                 [&] { test::PasteWithKeys(number, QStringLiteral(u"N\u00B001 45 67 89 01")); });
            meet(number, "a number too long for Quick Fax", [&] { test::TypeKeyByKey(number, QString(41, u'5')); });
            compose->OnAskBeforeClosing = [](const QString&) { return int(QMessageBox::Discard); };
        } else if (auto* prefs = qobject_cast<TFPreference*>(&dialog)) {
            prefs->ShowPage(TFPreference::pgMail);
            QApplication::processEvents();
            meet(prefs->EPrefix, "a + typed in the dial prefix", [&] { test::TypeKeyByKey(prefs->EPrefix, "+"); });
        }
        return static_cast<int>(QDialog::Rejected);
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    ASSERT_EQ(said.size(), 6u);
    EXPECT_TRUE(said[0].text.contains(QStringLiteral(u"\u00AB\u00A0+\u00A0\u00BB"))) << said[0].text.toStdString();
    // Each refused paste says its own reason, naming what refused it.
    EXPECT_EQ(said[2].text.toStdString(),
              UiQText(kTxtFaxNumberOddDigit, {QStringLiteral(u"\u00B9\u00B2\u00B3")}).toStdString());
    EXPECT_EQ(said[3].text.toStdString(), UiQText(kTxtFaxNumberSignTouching, {QStringLiteral(u"\u00B0")}).toStdString());
    EXPECT_TRUE(said[3].text.startsWith(QStringLiteral(u"Collez les chiffres"))) << said[3].text.toStdString();
    for (const Said& s : said) {
        SCOPED_TRACE(s.what.toStdString());
        EXPECT_TRUE(BreakableFrenchSpaces(s.text).isEmpty()) << BreakableFrenchSpaces(s.text).join(" / ").toStdString();
        // At the message's own width, and at every other from a narrow one.
        QStringList amiss = FrenchBreaksAmiss(s.text, s.font, s.width);
        for (int width = 80; width <= 640; width += 4) amiss << FrenchBreaksAmiss(s.text, s.font, width);
        amiss.removeDuplicates();
        EXPECT_TRUE(amiss.isEmpty()) << s.text.toStdString() << "\nbreaks at:\n" << amiss.join('\n').toStdString();
    }
    window->close();
    window.reset();
}

} // namespace
