// Find, encryption, Preferences, the birthday window and the contact page's links
// through the real main window.
#include "ShellWindow.h"

#include "core/BookCrypt.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/TextCodec.h"
#include "core/gui/BirthdayWindow.h"
#include "core/gui/ContactActions.h"
#include "core/gui/CryptWindow.h"
#include "core/gui/FindWindow.h"
#include "core/gui/PreferencesWindow.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QHeaderView>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace vl::test {
namespace {

class ShellTools : public ShellWindowTest {};

// The contacts are Ann 0, Bob 1, Cy 2 and Dee 3. Only Ann and Cy live in Montreal, and they are in
// categories 1 and 2, so the index of each hit shows which step of the search found it.
TEST_F(ShellTools, FindAndF3WalkTheHitsThroughTheWindow) {
    TEnreg cy = Person("Cy", "Brown", 2);
    cy.Text(fnCity) = "Montreal";
    TEnreg ann = Person("Ann", "Smith", 1);
    ann.Text(fnCity) = "Montreal";
    Start();
    Open(WriteBook("f.kxd", NewBook({ann, Person("Bob", "Jones"), cy, Person("Dee", "Moon")})));
    ASSERT_TRUE(Enabled("Find"));
    std::vector<int> hits;
    // The answer hook plays the user: it is handed the dialog the command opens, works its
    // controls and returns the dialog's result. The whole walk happens in here because the find
    // window exists only while the command runs.
    answer = [&](QDialog& d) {
        auto& find = dynamic_cast<TFFind&>(d);
        EXPECT_EQ(commands->FindWindow(), &find);
        find.show();
        EXPECT_EQ(find.windowTitle(), "Find");
        EXPECT_EQ(find.combobox1->count(), kFindSelectorCount);
        find.Edit1->setText("Montreal");
        find.combobox1->setCurrentIndex(5);  // City
        find.CorelButton1->click();
        // No focused contact is recorded as -1, so a failed search shows up in the list compared
        // at the end.
        hits.push_back(Tree().FocusedContact().value_or(-1));
        EXPECT_EQ(Edit("FlatEdit1")->text(), "Ann");
        // F3 on the find window, then the main window's F3 hot key.
        find.activateWindow();
        QTest::keyClick(&find, Qt::Key_F3);
        hits.push_back(Tree().FocusedContact().value_or(-1));
        EXPECT_EQ(Edit("FlatEdit1")->text(), "Cy");
        auto* hotKey = window->findChild<QShortcut*>("JvApplicationHotKey1");
        EXPECT_NE(hotKey, nullptr);
        // The shortcut's signal is emitted directly, so the step does not depend on which window
        // has the keyboard.
        if (hotKey) emit hotKey->activated();
        hits.push_back(Tree().FocusedContact().value_or(-1));
        // Within the category filter only category 2 is searched.
        window->ICBChoise()->setCurrentIndex(2);
        Tree().ICBChoiseClick();
        find.CorelButton1->click();
        hits.push_back(Tree().FocusedContact().value_or(-1));
        find.hide();
        return static_cast<int>(QDialog::Rejected);
    };
    ASSERT_TRUE(window->RunCommand("TBFindClick"));
    // Find stops at Ann (0), F3 goes on to Cy (2), the hot key passes Dee and wraps round to Ann
    // (0), and the search limited to category 2 skips Ann and lands on Cy (2).
    EXPECT_EQ(hits, (std::vector<int>{0, 2, 0, 2}));
    // The window is gone: F3 does nothing.
    EXPECT_EQ(commands->FindWindow(), nullptr);
    window->ICBChoise()->setCurrentIndex(0);
    Tree().ICBChoiseClick();
    // Bob is not a hit for Montreal, so a search that still ran would move the focus away from 1.
    Select({1});
    commands->FindNextClick();
    EXPECT_EQ(Tree().FocusedContact(), 1);
}

TEST_F(ShellTools, EncryptThenDecryptThroughTheWindow) {
    Start();
    const std::string path = WriteBook("e.kxd", NewBook({Person("Ann", "Smith"), Person("Bob", "Jones")}));
    Open(path);
    Select({0});
    // (Hidden toolbar buttons report themselves disabled: the menu items tell.)
    ASSERT_TRUE(Enabled("Encrypt"));
    ASSERT_FALSE(Enabled("Uncrypt"));

    // Sets up the answer for the next password window; the texts are captured by value because the
    // hook runs after this call has returned. The window has to be shown before the visibility of
    // the second box is asked, since a child of a hidden window never counts as visible.
    auto typePassword = [this](const QString& first, const QString& second) {
        answer = [first, second](QDialog& d) {
            auto& crypt = dynamic_cast<TFCrypt&>(d);
            crypt.show();
            crypt.ECrypt->setText(first);
            if (crypt.ECrypt2->isVisible()) crypt.ECrypt2->setText(second);
            crypt.BCryptClick();
            crypt.hide();
            return crypt.result();
        };
    };
    // Two different passwords: nothing happens.
    typePassword("secret", "secreT");
    // The same command works both ways: it encrypts a plain book and decrypts an encrypted one.
    // RunCommand returns true here although the passwords differ, so the outcome is read from the
    // book and the messages.
    ASSERT_TRUE(window->RunCommand("TBEncryptClick"));
    EXPECT_FALSE(IsBookEncrypted(Book()));
    EXPECT_EQ(messages.size(), 1);

    typePassword("secret", "secret");
    ASSERT_TRUE(window->RunCommand("TBEncryptClick"));
    ASSERT_TRUE(IsBookEncrypted(Book()));
    EXPECT_EQ(window->PanelText(0), "Crypted");
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    EXPECT_EQ(ShownNameSet().count("Ann"), 0u);  // names show as their encrypted text
    for (const char* off : {"TBUndo", "Undo", "Import", "Add", "Encrypt", "Lock", "Duplicate"})
        EXPECT_FALSE(Enabled(off)) << off;
    EXPECT_TRUE(Enabled("Uncrypt"));
    // Selecting Ann earlier took a copy of her for undo. It must be gone now, or undo could put
    // readable text back into an encrypted book.
    EXPECT_EQ(Book().UndoContactIndex, -1);
    // The editors stay shut on an encrypted book.
    Select({0});
    EXPECT_FALSE(Edit("FlatEdit1")->isEnabled());

    // Saved encrypted: the file's first byte says so.
    ASSERT_TRUE(window->RunCommand("TBSaveClick"));
    // at() throws on an empty file, where plain indexing would read past the end of the data.
    EXPECT_EQ(ReadWholeFile(path).at(0), '\x01');

    // A wrong password keeps the book encrypted and says so.
    messages.clear();
    // The second text is typed only if the window shows a second box, so it can stay empty here.
    typePassword("wrong", "");
    ASSERT_TRUE(window->RunCommand("TBEncryptClick"));
    EXPECT_TRUE(IsBookEncrypted(Book()));
    EXPECT_EQ(messages.size(), 1);

    typePassword("secret", "");
    ASSERT_TRUE(window->RunCommand("TBEncryptClick"));
    EXPECT_FALSE(IsBookEncrypted(Book()));
    EXPECT_EQ(ShownNameSet(), (std::set<std::string>{"Ann", "Bob"}));
    EXPECT_TRUE(Enabled("Encrypt"));
    // Undo comes back with the first contact shown after decryption (its copy is taken then).
    EXPECT_FALSE(Enabled("Undo"));
    Select({0});
    EXPECT_TRUE(Enabled("Undo"));
    // The expected state of Import follows from whether a handler is bound to it, so the check
    // holds in both cases.
    EXPECT_EQ(Enabled("Import"), window->CommandBound("ImportClick"));
    // The file was saved in encrypted form, so the decrypted book differs from it and counts as
    // modified.
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    EXPECT_NE(window->PanelText(0), "Crypted");
}

TEST_F(ShellTools, PreferencesOkReachesTheWindow) {
    Start();
    Open(WriteBook("p.kxd", NewBook({Person("Ann", "Smith"), Person("Bob", "Jones")})));
    ASSERT_TRUE(Enabled("Pref"));
    // The starting state is asserted first: contacts grouped and the index column hidden. Without
    // this, the checks after OK could pass with the dialog having changed nothing.
    ASSERT_TRUE(Tree().Options().GroupByInitial);
    ASSERT_TRUE(Tree().List()->isColumnHidden(kIndexColumn));
    answer = [](QDialog& d) {
        auto& prefs = dynamic_cast<TFPreference&>(d);
        prefs.show();
        prefs.ShowPage(TFPreference::pgListe);
        prefs.CBIndex->setChecked(true);
        prefs.CBGroup->setChecked(false);
        prefs.ShowPage(TFPreference::pgBarre);
        prefs.ToolbarChecks[0]->setChecked(false);  // New
        prefs.ShowPage(TFPreference::pgLangue);
        // The language is looked up by its name in column 0, so the order of the list does not
        // matter. Setting the current item is followed by a direct call of the click handler,
        // which stands for the user's click.
        for (int i = 0; i < prefs.JvListViewLanguage->topLevelItemCount(); ++i)
            if (prefs.JvListViewLanguage->topLevelItem(i)->text(0) == "French")
                prefs.JvListViewLanguage->setCurrentItem(prefs.JvListViewLanguage->topLevelItem(i));
        prefs.JvListViewLanguageClick();
        prefs.CorelButtonOkClick();
        return prefs.result();
    };
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    EXPECT_FALSE(Tree().List()->isColumnHidden(kIndexColumn));
    EXPECT_FALSE(Tree().Options().GroupByInitial);
    // Flat: the contacts are the top-level items.
    EXPECT_EQ(Tree().List()->topLevelItemCount(), 2);
    EXPECT_FALSE(window->Item("TBNew")->isVisible());
    EXPECT_EQ(window->Config().Language, "French");
    EXPECT_EQ(window->Item("New")->text(), "Nouveau");
    // Help follows the new language at once, like the support page.
    opened.clear();
    ASSERT_TRUE(window->RunCommand("TBHelpClick"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened[0].toLocalFile().endsWith("help/KestrowindFrench.html")) << opened[0].toString().toStdString();
    // The settings are read back from the file. Each default is the opposite of the expected value
    // (false for Index, true for Group), so a key that was never written fails the check.
    const IniFile ini(SettingsFileName());
    EXPECT_TRUE(ini.ReadBool("Preferences", "Index", false));
    EXPECT_FALSE(ini.ReadBool("Preferences", "Group", true));
    EXPECT_EQ(ini.ReadString("Preferences", "Language", ""), "French");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// Qt's own dialogs over the window (a file dialog, the standard buttons): the
// texts they show.
QStringList QtDialogTexts(QWidget* owner) {
    QFileDialog files(owner);
    // The system's own file dialog would have no Qt labels to look for, so Qt's version is forced.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    // These are the object names Qt gives the labels inside its dialog. A label that is not found
    // is left out, which makes the list shorter and shows up when it is compared.
    for (const char* label : {"fileNameLabel", "fileTypeLabel", "lookInLabel"})
        if (auto* l = files.findChild<QLabel*>(label)) texts << l->text();
    QDialogButtonBox buttons(QDialogButtonBox::Save | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
    for (QAbstractButton* b : buttons.buttons()) texts << b->text();
    return texts;
}

// Qt's dialogs speak the interface language from the start and after a change
// of language in Preferences, back and forth.
TEST_F(ShellTools, QtDialogsFollowTheInterfaceLanguage) {
    // Written before Start, so the window finds French in its settings when it is created.
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    Start();
    const QStringList french = QtDialogTexts(window.get());
    for (const char* text : {"&Nom de fichier :", "Enregistrer", "Annuler", "&Oui", "&Non"})
        EXPECT_TRUE(french.contains(QString::fromUtf8(text))) << text << " not in: " << french.join(" | ").toStdString();
    // The window starts in French, so English first and French second makes both rounds a real
    // change of language.
    for (const char* language : {"English", "French"}) {
        answer = [language](QDialog& d) {
            auto& prefs = dynamic_cast<TFPreference&>(d);
            prefs.show();
            prefs.ShowPage(TFPreference::pgLangue);
            for (int i = 0; i < prefs.JvListViewLanguage->topLevelItemCount(); ++i)
                if (prefs.JvListViewLanguage->topLevelItem(i)->text(0) == language)
                    prefs.JvListViewLanguage->setCurrentItem(prefs.JvListViewLanguage->topLevelItem(i));
            prefs.JvListViewLanguageClick();
            prefs.CorelButtonOkClick();
            return prefs.result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        EXPECT_EQ(window->Config().Language, language);
        // English is compared with dialogs that have no owner, and French with the list taken at
        // the start. The first comparison sets two live lists side by side and would also hold if
        // both had stayed French, so a fixed English label is checked as well.
        EXPECT_EQ(QtDialogTexts(window.get()), std::string(language) == "English" ? QtDialogTexts(nullptr) : french);
        if (std::string(language) == "English") {
            EXPECT_TRUE(QtDialogTexts(window.get()).contains("File &name:")) << QtDialogTexts(window.get()).join(" | ").toStdString();
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(ShellTools, TheBirthdayWindowShowsWhenABookIsOpenedAndSelectsItsContact) {
    // The next fifth of a month: a date written with a leading zero.
    QDate date(QDate::currentDate().year(), QDate::currentDate().month(), 5);
    // If the fifth is already past, the next month's is taken; addMonths carries over the year, so
    // 5 December becomes 5 January of the year after. On the fifth itself the date stays today and
    // the days to go are 0.
    if (date < QDate::currentDate()) date = date.addMonths(1);
    TEnreg bob = Person("Bob", "Jones");
    // The month is padded to two digits, so March gives "05/03/1990": day first, then month.
    bob.Text(fnBirthday) = QString("05/%1/1990").arg(date.month(), 2, 10, QChar('0')).toStdString();
    TEnreg cy = Person("Cy", "Brown");
    cy.Text(fnBirthday) = "not a date";
    Start();
    Open(WriteBook("b.kxd", NewBook({Person("Ann", "Smith"), bob, cy})));
    TFBirthday* birthday = commands->Birthday();
    ASSERT_NE(birthday, nullptr);
    EXPECT_TRUE(birthday->isVisible());
    // One row for three contacts: Ann has no birthday and Cy's text is not a date, so neither is
    // listed.
    ASSERT_EQ(birthday->RowCount(), 1);
    EXPECT_EQ(birthday->CellText(0, 0), "Bob Jones");
    // Column 0 holds the name, column 1 the days until the birthday, column 2 the age reached on
    // that day, and column 3 the contact's index in the book.
    EXPECT_EQ(birthday->CellText(0, 1).toInt(), QDate::currentDate().daysTo(date));
    EXPECT_EQ(birthday->CellText(0, 2).toInt(), date.year() - 1990);
    const QModelIndex row = birthday->JBirthday->model()->index(0, 0);
    birthday->JBirthday->setCurrentIndex(row);
    // The click must go from the row to the contact it stands for: row 0 is Bob, whose index in
    // the book is 1.
    birthday->JBirthdayClick(row);
    EXPECT_EQ(Tree().FocusedContact(), 1);
    EXPECT_EQ(Edit("FlatEdit1")->text(), "Bob");

    // The dates the load read serve only the fill that follows it: a birthday changed
    // since is read from its text.
    const QDate later = date.addDays(1);
    // The text is changed straight in the book, past the editors. It is written without leading
    // zeros, for example "6/3/1991", and the year differs too, so both the days and the age show
    // which text was read.
    window->Book().Contacts[1].Birthday = later.toString("d/M/1991").toStdString();
    ASSERT_TRUE(window->RunCommand("BirthdayClick"));
    ASSERT_EQ(birthday->RowCount(), 1);
    EXPECT_EQ(birthday->CellText(0, 1).toInt(), QDate::currentDate().daysTo(later));
    EXPECT_EQ(birthday->CellText(0, 2).toInt(), later.year() - 1991);

    // Hidden, then the Tools command shows it again; a delete renumbers its rows.
    birthday->hide();
    ASSERT_TRUE(Enabled("Birthday"));
    // With the confirmation off, the delete goes ahead without asking a question the test would
    // have to answer.
    window->Config().ConfirmDelete = false;
    Select({0});
    ASSERT_TRUE(window->RunCommand("TBDeleteClick"));
    ASSERT_TRUE(window->RunCommand("BirthdayClick"));
    EXPECT_TRUE(birthday->isVisible());
    ASSERT_EQ(birthday->RowCount(), 1);
    // Removing Ann moves Bob from index 1 to 0. A row that kept the old index would now select Cy.
    EXPECT_EQ(birthday->CellText(0, 3), "0");

    // With ShowBirthday off, opening a book leaves the window alone.
    birthday->hide();
    window->Config().ShowBirthday = false;
    Open(WriteBook("b2.kxd", NewBook({bob})));
    EXPECT_FALSE(birthday->isVisible());
    EXPECT_EQ(birthday->RowCount(), 1);
}

TEST_F(ShellTools, ContactPageButtonsAndTheLinkWindows) {
    TEnreg ann = Person("Ann", "Smith");
    ann.Text(fnWeb1) = "example.org/ann";
    ann.Text(fnEMail1) = "ann@example.org";
    ann.Text(fnPhone1) = "5551234";
    ann.Text(fnStreet) = "1 Main Street";
    ann.Text(fnCity) = "Springfield";
    Start();
    Open(WriteBook("l.kxd", NewBook({ann})));
    Select({0});
    auto button = [this](const char* name) { return Editor().findChild<QToolButton*>(name); };
    for (const ContactActionButton& row : kContactActionButtons) {
        QToolButton* b = button(row.Button);
        ASSERT_NE(b, nullptr) << row.Button;
        const bool dialOrFax = row.Action == ContactAction::Dial || row.Action == ContactAction::Fax;
        // Dial and fax buttons must be disabled even though Ann has a phone number; all the other
        // buttons in the table must be enabled.
        EXPECT_EQ(b->isEnabled(), !dialOrFax) << row.Button;
    }
    button("FlatSpeedButton8")->click();  // web site 1
    button("FlatSpeedButton7")->click();  // e-mail 1
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0].toString(), "http://example.org/ann");
    EXPECT_EQ(opened[1].scheme(), "mailto");
    EXPECT_EQ(opened[1].path(), "ann@example.org");
    // The disabled state survives the detail editors being switched on and off.
    window->UpdateCommandStates();
    EXPECT_FALSE(button("FlatSpeedButton1")->isEnabled());

    ASSERT_TRUE(Enabled("TBWeb") && Enabled("TBMail") && Enabled("TBCopy"));
    // One hook serves the three commands below and tells their windows apart by type. The link
    // windows open their address with CorelButton2, while the copy window needs an entry chosen
    // before its button is pressed.
    answer = [](QDialog& d) {
        d.show();
        if (auto* web = dynamic_cast<TFWeb*>(&d)) web->CorelButton2->click();
        else if (auto* mail = dynamic_cast<TFmail*>(&d)) mail->CorelButton2->click();
        else if (auto* copy = dynamic_cast<TFPasteCopy*>(&d)) {
            copy->ComboBox1->setCurrentIndex(0);
            copy->CorelButton1->click();
        }
        d.hide();
        return d.result();
    };
    ASSERT_TRUE(window->RunCommand("TBWebClick"));
    ASSERT_TRUE(window->RunCommand("TBMailClick"));
    // The list of opened links is not cleared after the two button clicks, so the windows' links
    // are entries 2 and 3.
    ASSERT_EQ(opened.size(), 4);
    EXPECT_EQ(opened[2].toString(), "http://example.org/ann");
    EXPECT_EQ(opened[3].path(), "ann@example.org");
    ASSERT_TRUE(window->RunCommand("TBCopyClick"));
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains("1 Main Street")) << copied.toStdString();
    EXPECT_TRUE(copied.contains("Springfield")) << copied.toStdString();
}

// Write a document (Alt+T): the address-copy window first, then the desktop's text
// editor on a new empty document of the user's data folder; each run a new one, never
// an existing document; one that nothing opened is not left behind.
TEST_F(ShellTools, WriteADocumentCopiesTheAddressThenOpensANewEmptyDocument) {
    TEnreg ann = Person("Ann", "Smith");
    ann.Text(fnStreet) = "1 Main Street";
    ann.Text(fnCity) = "Springfield";
    Start();
    Open(WriteBook("w.kxd", NewBook({ann})));
    EXPECT_FALSE(Enabled("Write")) << "no contact focused";
    Select({0});
    ASSERT_TRUE(Enabled("Write"));
    EXPECT_EQ(window->Item("Write")->shortcut(), QKeySequence("Alt+T"));
    QStringList shown;
    answer = [&](QDialog& d) {
        auto* copy = dynamic_cast<TFPasteCopy*>(&d);
        EXPECT_NE(copy, nullptr);
        // A failed EXPECT does not leave the function, so a wrong dialog has to be turned away
        // here before the null pointer is used. ASSERT_NE cannot do this, because it returns no
        // value and the lambda must return an int.
        if (!copy) return static_cast<int>(QDialog::Rejected);
        shown << d.objectName();
        d.show();
        copy->ComboBox1->setCurrentIndex(0);
        copy->CorelButton1->click();
        d.hide();
        return d.result();
    };
    const std::string documents = home.File("data/Vellichorum/Documents");
    std::filesystem::create_directories(documents);
    WriteFileAtomically(documents + "/Document 1.txt", "kept");  // the user's own, from an earlier run
    // The clipboard is emptied so that the address found there afterwards can only come from this
    // run.
    QApplication::clipboard()->clear();
    // The first run goes through the menu item and the later ones through the command's name, so
    // both ways in are covered.
    window->Item("Write")->trigger();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(QApplication::clipboard()->text().contains("1 Main Street"));
    ASSERT_EQ(opened.size(), 1);
    ASSERT_TRUE(opened[0].isLocalFile());
    // Document 1 is taken, so the first free number is 2. That file then exists too, and the next
    // run gets 3.
    EXPECT_EQ(opened[0].toLocalFile().toStdString(), documents + "/Document 2.txt");
    EXPECT_EQ(ReadWholeFile(documents + "/Document 2.txt"), "");
    EXPECT_EQ(ReadWholeFile(documents + "/Document 1.txt"), "kept");
    ASSERT_TRUE(window->RunCommand("TBWriteClick"));
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1].toLocalFile().toStdString(), documents + "/Document 3.txt");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    // Nothing opens text files: the message names the document, which is not kept.
    window->OpenUrl = [this](const QUrl& url) {
        opened << url;
        return false;
    };
    ASSERT_TRUE(window->RunCommand("TBWriteClick"));
    ASSERT_EQ(opened.size(), 3);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Document 4.txt")) << messages[0].toStdString();
    EXPECT_FALSE(std::filesystem::exists(documents + "/Document 4.txt"));
}

// A folder that takes no files: a clear error, not a loop or a silent nothing.
TEST(NewDocumentFileTest, AFolderThatTakesNoFilesIsAnError) {
    test::TempDir dir;
    // A plain file where the folder should be makes creation fail whatever rights the user has; a
    // write-protected folder would not stop root.
    WriteFileAtomically(dir.File("plain"), "a file, not a folder");
    EXPECT_THROW(NewDocumentFile(dir.File("plain")), EInOutError);
    // Missing parent folders are made on the way, and numbering starts at 1 in an empty folder.
    EXPECT_EQ(NewDocumentFile(dir.File("new/deeper")), dir.File("new/deeper/Document 1.txt"));
}

// Without a desktop (no program takes a link) every link the user follows ends in a
// message that names what could not be opened, not in silence.
TEST_F(ShellTools, ALinkNoProgramOpensIsNamedInAMessage) {
    TEnreg ann = Person("Ann", "Smith");
    ann.Text(fnWeb1) = "example.org/ann";
    ann.Text(fnEMail1) = "ann@example.org";
    Start();
    window->OpenUrl = [this](const QUrl& url) {
        opened << url;
        return false;  // as QDesktopServices answers when nothing handles the URL
    };
    Open(WriteBook("l.kxd", NewBook({ann})));
    Select({0});
    answer = [](QDialog& d) {
        d.show();
        if (auto* web = dynamic_cast<TFWeb*>(&d)) web->CorelButton2->click();
        else if (auto* mail = dynamic_cast<TFmail*>(&d)) mail->CorelButton2->click();
        d.hide();
        return d.result();
    };
    auto click = [this](const char* button) { Editor().findChild<QToolButton*>(button)->click(); };
    // Each case pairs a way to follow a link with the text its message must contain. The two
    // buttons and the two windows lead to the same addresses, so both routes have to report a
    // failure alike.
    const struct {
        const char* what;
        std::function<void()> follow;
        QString named;
    } cases[] = {
        {"help", [this] { window->RunCommand("TBHelpClick"); }, QString::fromStdString(window->HelpFile)},
        {"support page", [this] { window->RunCommand("TBSupportClick"); }, window->SupportUrl().toString()},
        {"web button", [&] { click("FlatSpeedButton8"); }, "http://example.org/ann"},
        {"mail button", [&] { click("FlatSpeedButton7"); }, "ann@example.org"},
        {"Web window", [this] { window->RunCommand("TBWebClick"); }, "http://example.org/ann"},
        {"Mail window", [this] { window->RunCommand("TBMailClick"); }, "ann@example.org"},
    };
    for (const auto& c : cases) {
        // Both lists are emptied for each case, so a count of 1 means that this link was tried
        // once and reported once.
        messages.clear();
        opened.clear();
        c.follow();
        EXPECT_EQ(opened.size(), 1) << c.what;
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].contains(c.named)) << c.what << ": " << messages[0].toStdString();
    }
    // A link the desktop opens says nothing.
    window->OpenUrl = [](const QUrl&) { return true; };
    messages.clear();
    click("FlatSpeedButton8");
    EXPECT_TRUE(messages.isEmpty());
}

} // namespace
} // namespace vl::test

namespace vl::test {
namespace {

// Pictures of the main window with a sample book, for looking at (not compared).
TEST_F(ShellTools, Screenshot) {
    const char* prefix = std::getenv("VL_MAIN_SCREENSHOT");
    // Without the variable the test is skipped, so an ordinary run writes no pictures.
    if (!prefix) GTEST_SKIP() << "set VL_MAIN_SCREENSHOT to a file name prefix";
    const char* names[][2] = {{"Ann", "Smith"},  {"Bob", "Jones"},   {"Carla", "Bruni"}, {"Dmitri", "Petrov"},
                              {"Eve", "Adams"},  {"Frank", "Moreau"}, {"Gus", "Hale"},    {"Hélène", "Côté"},
                              {"Ivy", "Chen"},   {"Jules", "Verne"},  {"Kim", "Lee"},     {"Léa", "Martin"}};
    std::vector<TEnreg> contacts;
    int n = 0;
    for (const auto& name : names) {
        // Contact texts are held in Windows-1252, so the UTF-8 names are converted first. The
        // result is used without a check, so a name added to the table must fit that code page.
        // The categories run from 0 to 7 and start again: Ivy, the ninth contact, is back at 0.
        TEnreg c = Person(*Utf8ToWin1252(name[0]), *Utf8ToWin1252(name[1]), n % 8);
        c.Text(fnCity) = n % 2 ? "Montreal" : "Lyon";
        // Starting at 10 keeps the endings two digits long: the first number is 555 0110 and the
        // twelfth 555 0121.
        c.Text(fnPhone1) = "555 01" + std::to_string(10 + n);
        c.Text(fnEMail1) = "contact" + std::to_string(n) + "@example.org";
        c.Text(fnWeb1) = "www.example.org";
        c.Text(fnStreet) = "12 rue des Lilas\r\nApt 4";
        c.Text(fnPostalCode) = "H2X 1Y4";
        c.Text(fnCountry) = "Canada";
        contacts.push_back(c);
        ++n;
    }
    Start();
    // Turned off before the book is opened, because opening is what brings up the birthday window.
    window->Config().ShowBirthday = false;
    Open(WriteBook("Sample.kxd", NewBook(contacts)));
    Tree().PopUpExpandClick();
    Select({0});
    for (const QSize size : {QSize(800, 640), QSize(1280, 1024)}) {
        window->resize(size);
        // The event loop needs time to lay out and paint the new size before the window is
        // grabbed.
        QTest::qWait(300);
        // The size becomes part of the name, as in prefix-800x640.png, so the second picture does
        // not overwrite the first.
        window->grab().save(QString("%1-%2x%3.png").arg(prefix).arg(size.width()).arg(size.height()));
    }
}

} // namespace
} // namespace vl::test
