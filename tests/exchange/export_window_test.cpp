// The export window through the real main window, offscreen: Ctrl+E opens it over
// the checked contacts, the field choosers, the three formats, tag insertion, the
// template files and the recent templates in [MRUExport].
#include "exchange/gui/ExchangeListBox.h"
#include "exchange/gui/ExportWindow.h"
#include "exchange/gui/PlugExchange.h"
#include "exchange/gui/TemplateEditor.h"
#include "exchange/RecentTemplates.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/gui/LanguageApplier.h"

#include "core/ShellWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QToolBar>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

using namespace vl;
using namespace vl::test;

namespace {

// Drives the export dialog from the main window against a four-contact book and compares the files
// it writes byte for byte. SetUp lays out the templates, settings and book on disk; a test then
// calls StartWithBook, checks contacts in the tree and hands RunExport a callback that operates
// the open dialog. AnswerFiles replaces the dialog's file chooser with a queue of prepared paths
// and records what was asked for in requests. The fixture outlives the dialog, so requests,
// messages and output files can be checked after RunExport returns.
class ExportWindowTest : public ShellWindowTest {
protected:
    // The base SetUp comes first because the paths below hang off home. The settings and the book
    // are written here, before a test calls Start().
    void SetUp() override {
        ShellWindowTest::SetUp();
        // Tests work on a copy of the shipped templates, so one of them can delete "Contact
        // list.html" without touching the source tree.
        std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / "Template", home.Path() / "Template",
                              std::filesystem::copy_options::recursive);
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        IniFile(SettingsFileName()).WriteBool("Preferences", "CheckBoxes", true);
        // The position in NewBook is the contact index the tests use: Zed 0, Amy 1, Bob 2, Cat 3.
        // The order is deliberately not alphabetical, so output sorted by first name (1, 2, 0) can
        // be told from book order.
        TEnreg zed = Person("Zed", "Adams");
        zed.PostalCode = "111";
        TEnreg amy = Person("Amy", "Young");
        amy.PostalCode = "222";
        // Holds both a line break and a semicolon, the two things the delimited export has to
        // replace inside a value.
        amy.Comment = "two\r\nlines; here";
        TEnreg bob = Person("Bob", "Miller");
        bob.PostalCode = "333";
        TEnreg cat = Person("Cat", "Brown");
        WriteBook("Friends.kxd", NewBook({zed, amy, bob, cat}));
    }
    // The environment variable belongs to the whole process, so it is removed here or it would
    // carry over into later tests in the same run.
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ShellWindowTest::TearDown();
    }

    // The plug-in is attached to the window that Start() creates, hence the order. The count check
    // confirms the book loaded before indices 0 to 3 are used. The function returns void because
    // the ASSERT_ macros require it.
    void StartWithBook() {
        Start();
        PlugExchange(*window);
        Open(BookPath("Friends.kxd"));
        ASSERT_EQ(Book().ContactCount(), 4);
    }
    // Checks the contacts' items in the tree.
    void Check(std::vector<int32_t> contacts) {
        // The node is used without a null check, so an index must belong to a contact that has an
        // item in the tree.
        for (int32_t i : contacts) Tree().FindContactNode(i)->setCheckState(kNameColumn, Qt::Checked);
    }
    // Runs Export from the main window (its Ctrl+E item); act drives the window.
    int RunExport(const std::function<void(TFExport&)>& act) {
        // Stays -1 if the menu item opens no dialog, which differs from both Rejected (0) and
        // Accepted (1). An ASSERT_ that fails inside act leaves just that callback; the code after
        // RunExport in the test still runs.
        int result = -1;
        // The handler captures result and act by reference, so it is valid only during this call.
        // A further RunExport installs a fresh one.
        answer = [&](QDialog& dialog) {
            auto* e = qobject_cast<TFExport*>(&dialog);
            EXPECT_NE(e, nullptr);
            // Applied before act runs, since the tests look up fields and compare captions by
            // their English text.
            ApplyLanguage(e, "English", "export");
            // The dialog is shown without entering its own event loop, so pending events are
            // pumped by hand before act, and again after it, before the result is read.
            dialog.show();
            QApplication::processEvents();
            act(*e);
            QApplication::processEvents();
            result = dialog.result();
            // Puts away a window that act left open. Its result is then whatever the dialog held
            // at that point.
            dialog.hide();
            return result;
        };
        window->Item("Export")->trigger();
        return result;
    }
    // Moves fields to the destination list in the order given, which becomes the column order of
    // the export. A caption must match exactly one source item; a field already moved is no longer
    // found and fails the assertion.
    static void Choose(TFExchangeListBox& box, const QStringList& captions) {
        for (const QString& caption : captions) {
            const auto found = box.LBSource->findItems(caption, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << caption.toStdString();
            box.LBSource->setCurrentItem(found[0]);
            box.FlatSpeedButton2->click();
        }
    }
    void AnswerFiles(TFExport& e, std::vector<QString> answers) {
        // Shared ownership keeps the queue alive after this function returns and lets copies of
        // the callback draw from the same answers.
        auto queue = std::make_shared<std::vector<QString>>(std::move(answers));
        e.ChooseFile = [this, queue](const FileRequest& r) {
            requests.push_back(r);
            // Once the answers run out the chooser returns an empty name, but the request has
            // already been recorded, so an unexpected prompt still shows up in the count.
            if (queue->empty()) return QString();
            QString next = queue->front();
            queue->erase(queue->begin());
            return next;
        };
    }
    // Grows across calls to RunExport and AnswerFiles, neither of which empties it. A test that
    // counts requests for a later step must clear it first.
    std::vector<FileRequest> requests;
};

} // namespace

// Asks Qt's accessibility interface for the name, which is what a screen reader receives, instead
// of reading a widget property. A null widget or one without an interface gives an empty string.
QString AccessibleName(QWidget* w) {
    QAccessibleInterface* i = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
    return i ? i->text(QAccessible::Name) : QString();
}

// A screen reader names the template toolbar's picture buttons by their hints (also
// once a language file changed them) and the delimiter fields by their labels.
TEST_F(ExportWindowTest, TemplateButtonsAndDelimiterFieldsAreNamed) {
    StartWithBook();
    RunExport([](TFExport& e) {
        for (QAction* a : {e.TBNew, e.TBOpen, e.TBSave, e.TBSaveAs}) {
            QWidget* button = e.TBToolbar1->widgetForAction(a);
            ASSERT_NE(button, nullptr) << a->objectName().toStdString();
            EXPECT_FALSE(a->toolTip().isEmpty()) << a->objectName().toStdString();
            EXPECT_EQ(AccessibleName(button), a->toolTip()) << a->objectName().toStdString();
        }
        // Changing the hint after the window is built shows that the name follows the action and
        // is not fixed at construction.
        e.TBNew->setToolTip("Nouveau");
        EXPECT_EQ(AccessibleName(e.TBToolbar1->widgetForAction(e.TBNew)), "Nouveau");
        for (auto [field, label] : {std::pair{e.Edit1, "Label6"}, std::pair{e.Edit2, "Label7"}}) {
            // The ampersand marks the keyboard shortcut in a label and is not part of the spoken
            // name, so it is removed before comparing.
            const QString caption = e.findChild<QLabel*>(label)->text().remove('&').trimmed();
            EXPECT_FALSE(caption.isEmpty()) << label;
            EXPECT_EQ(AccessibleName(field).trimmed(), caption) << label;
        }
    });
}

TEST_F(ExportWindowTest, CtrlEExportsTheCheckedContactsAsDelimitedTextInFirstNameOrder) {
    StartWithBook();
    EXPECT_EQ(window->Item("Export")->shortcut(), QKeySequence("Ctrl+E"));
    EXPECT_TRUE(Enabled("Export"));
    // Puts the tree in the opposite name order on purpose, so that the check inside the dialog
    // proves Export switched it back.
    Tree().ListHeaderColumnClick(kOtherNameColumn);  // surnames first
    ASSERT_TRUE(Tree().SurnameFirst());
    Check({0, 1, 2});
    const std::string out = home.File("out.csv");
    const int result = RunExport([&](TFExport& e) {
        // The selection: the checked contacts, first names first, in tree order.
        EXPECT_FALSE(Tree().SurnameFirst());
        ASSERT_EQ(window->ExportSelectionCount, 3);
        // The vector has one slot for each of the four contacts, but just the first
        // ExportSelectionCount entries count: Amy (1), Bob (2), Zed (0). The final 0 is filler,
        // not Zed again, so code reading this must stop at the count.
        EXPECT_EQ(window->ExportSelection, (std::vector<int32_t>{1, 2, 0, 0}));
        EXPECT_EQ(e.JvPageControl1->currentWidget(), e.TSDefault);
        e.FlatSpeedButton2->click();
        EXPECT_EQ(e.JvPageControl1->currentWidget(), e.TSCsv);
        EXPECT_EQ(e.FExchangeListBox1->LBSource->count(), 48);
        Choose(*e.FExchangeListBox1, {"Postal code", "First name", "Comment"});
        e.CheckBox1->setChecked(true);
        // A quote or Ctrl+Z as the delimiter or its replacement: one message each, no file asked for.
        messages.clear();
        // The first pair has a bad delimiter with a good replacement, the second the reverse, so
        // either field must be refused on its own.
        for (const auto& [d, r] : {std::pair<QString, QString>{"\"", ","}, {";", QString(QChar(26))}}) {
            e.Edit1->setText(d);
            e.Edit2->setText(r);
            e.CBExport->click();
            EXPECT_TRUE(e.isVisible());
        }
        EXPECT_TRUE(requests.empty());
        ASSERT_EQ(messages.size(), 2);
        for (const QString& m : messages) EXPECT_TRUE(m.contains("double quote or Ctrl+Z")) << m.toStdString();
        e.Edit1->setText(";");
        e.Edit2->setText(",");
        AnswerFiles(e, {QString::fromStdString(out)});
        e.CBExport->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].DefaultSuffix, "csv");
    // The first row is there because the column title box is checked. A delimiter follows the last
    // field too, so Bob's empty comment gives "333;Bob;;". In Amy's comment the CR LF pair becomes
    // one space and the semicolon becomes the replacement comma.
    EXPECT_EQ(ReadWholeFile(out), "Postal code;First name;Comment;\r\n222;Amy;two lines, here;\r\n333;Bob;;\r\n111;Zed;;\r\n");
    // Still checked after the switch of the name order.
    EXPECT_EQ(Tree().CheckedContacts().size(), 3u);
}

// Checks the chooser's move buttons on five short items. Button names repeat: box.FlatSpeedButton1
// to 6 move items between or within the lists, while e.FlatSpeedButton1, 2 and 4 switch the format
// page.
TEST_F(ExportWindowTest, FieldChooserButtons) {
    StartWithBook();
    RunExport([&](TFExport& e) {
        e.FlatSpeedButton2->click();
        TFExchangeListBox& box = *e.FExchangeListBox1;
        auto texts = [](QListWidget* l) {
            QStringList t;
            for (int i = 0; i < l->count(); ++i) t << l->item(i)->text();
            return t;
        };
        box.Fill({"a", "b", "c", "d", "e"});
        box.FlatSpeedButton2->click();  // nothing selected: nothing moves
        EXPECT_EQ(box.LBDestination->count(), 0);
        // Taking the last row, "e", leaves four items, and the selection must land on the new last
        // row, 3, not on a row that is gone.
        box.LBSource->setCurrentRow(4);
        box.FlatSpeedButton2->click();
        EXPECT_EQ(box.LBSource->count(), 4);
        EXPECT_EQ(box.LBSource->currentRow(), 3);
        box.LBSource->setCurrentRow(0);
        box.FlatSpeedButton2->click();
        EXPECT_EQ(texts(box.LBDestination), QStringList({"e", "a"}));
        box.LBDestination->setCurrentRow(1);
        box.FlatSpeedButton5->click();  // move up
        EXPECT_EQ(texts(box.LBDestination), QStringList({"a", "e"}));
        // The selection travels with the moved item. The clicks that follow depend on this, since
        // none of them selects a row again.
        EXPECT_EQ(box.LBDestination->currentRow(), 0);
        box.FlatSpeedButton5->click();  // the first item: nothing
        EXPECT_EQ(texts(box.LBDestination), QStringList({"a", "e"}));
        box.FlatSpeedButton6->click();
        EXPECT_EQ(texts(box.LBDestination), QStringList({"e", "a"}));
        box.FlatSpeedButton6->click();  // the last item: nothing
        EXPECT_EQ(texts(box.LBDestination), QStringList({"e", "a"}));
        // "a" is still selected at row 1 after the moves. It returns to the end of the source, not
        // to its old first place.
        box.FlatSpeedButton3->click();  // remove "a": appended to the source
        EXPECT_EQ(texts(box.LBSource), QStringList({"b", "c", "d", "a"}));
        box.FlatSpeedButton4->click();  // add all after what was chosen
        EXPECT_EQ(texts(box.LBDestination), QStringList({"e", "b", "c", "d", "a"}));
        EXPECT_EQ(box.LBSource->count(), 0);
        // Empties the destination back into the source in destination order, so the original a to
        // e order is not restored.
        box.FlatSpeedButton1->click();
        EXPECT_EQ(texts(box.LBSource), QStringList({"e", "b", "c", "d", "a"}));
        // Leaving the page and coming back refills the lists.
        e.FlatSpeedButton4->click();
        e.FlatSpeedButton2->click();
        Choose(*e.FExchangeListBox1, {"City"});
        EXPECT_EQ(box.LBDestination->count(), 1);
        e.FlatSpeedButton4->click();
        e.FlatSpeedButton2->click();
        EXPECT_EQ(box.LBDestination->count(), 0);
        // The full 48 fields are back, although the list had been filled with five test items and
        // "City" had been moved out.
        EXPECT_EQ(box.LBSource->count(), 48);
        e.CBClose->click();
    });
}

TEST_F(ExportWindowTest, SqlPageChecksTheTableNameAndWritesTheScript) {
    StartWithBook();
    Check({0, 1, 2});
    const std::string out = home.File("out.sql");
    const int result = RunExport([&](TFExport& e) {
        e.FlatSpeedButton4->click();
        // Translated from the language file: the SQL page's own label.
        EXPECT_EQ(e.TSSql->findChild<QLabel*>("Label2", Qt::FindDirectChildrenOnly)->text(), "Table name");
        EXPECT_EQ(e.FExchangeListBox1->Label2->text(), "Fields to export");
        EXPECT_EQ(e.FExchangeListBox2->Label2->text(), "Fields to export");
        // No field chosen: Export just closes... after the checks below.
        e.CBDrop->setChecked(true);
        // Update mode disables the Drop and Create boxes without clearing them. Drop therefore
        // stays checked and takes effect again once Update is switched off, which the expected
        // script relies on.
        e.CBUpdate->click();
        EXPECT_TRUE(e.CBDrop->isChecked());
        EXPECT_FALSE(e.CBDrop->isEnabled());
        EXPECT_FALSE(e.CBCreate->isEnabled());
        e.CBUpdate->click();
        EXPECT_TRUE(e.CBDrop->isEnabled());
        e.CBCreate->setChecked(true);
        Choose(*e.FExchangeListBox2, {"First name", "Company's mobile", "Cellular"});
        // A name with a semicolon and spaces is refused with one message before a file is asked
        // for, and the window stays open so the name can be corrected.
        e.ETable->setText("x; DROP TABLE y");
        AnswerFiles(e, {QString::fromStdString(out)});
        e.CBExport->click();
        EXPECT_TRUE(e.isVisible());
        EXPECT_EQ(messages.size(), 1);
        EXPECT_TRUE(requests.empty());
        e.ETable->setText("People");
        e.CBExport->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(requests.size(), 1u);
    // The table name doubles as the suggested file name.
    EXPECT_EQ(requests[0].ProposedName, "People");
    EXPECT_EQ(requests[0].DefaultSuffix, "sql");
    // The columns follow the order the fields were chosen in, with NUM added last. NUM counts the
    // exported rows from 1 in first-name order (Amy 1, Bob 2, Zed 3) and is not the book index.
    EXPECT_EQ(ReadWholeFile(out),
              "/*!40101 SET NAMES latin1 */;\r\n"
              "DROP TABLE IF EXISTS People;\r\n"
              "CREATE TABLE People(NAME TEXT, COMPANYMOBILE TEXT, CELLULAR TEXT, NUM INT);\r\n"
              "INSERT INTO People (NAME, COMPANYMOBILE, CELLULAR, NUM) VALUES ('Amy', '', '', '1');\r\n"
              "INSERT INTO People (NAME, COMPANYMOBILE, CELLULAR, NUM) VALUES ('Bob', '', '', '2');\r\n"
              "INSERT INTO People (NAME, COMPANYMOBILE, CELLULAR, NUM) VALUES ('Zed', '', '', '3');\r\n");
}

// With nothing to write, Export still closes as accepted. An answer is queued in both passes so
// that an unwanted prompt would be recorded and an unwanted file would appear on disk.
TEST_F(ExportWindowTest, NoSqlFieldOrTheDefaultPageClosesWithoutAFile) {
    StartWithBook();
    for (bool sql : {true, false}) {
        requests.clear();
        const int result = RunExport([&](TFExport& e) {
            if (sql) e.FlatSpeedButton4->click();
            AnswerFiles(e, {QString::fromStdString(home.File("never"))});
            e.CBExport->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_TRUE(requests.empty());
        EXPECT_FALSE(FileExists(home.File("never")));
    }
}

TEST_F(ExportWindowTest, TemplatePageTagsFilesAndRecentTemplates) {
    StartWithBook();
    // Zed and Bob are checked, so the export at the end must list Bob first.
    Check({0, 2});
    const std::string out = home.File("out.html");
    // Lies under the XDG_DATA_HOME folder chosen in SetUp, where the user's own templates are
    // kept.
    const std::string mine = home.File("data/Vellichorum/Template/mine.html");
    RunExport([&](TFExport& e) {
        e.FlatSpeedButton1->click();
        EXPECT_EQ(e.JvPageControl1->currentWidget(), e.TSHtml);
        // Tag insertion at the caret.
        e.SynEdit1->setPlainText("ab12");
        // Line and column count from 1, so column 3 is between "b" and "1". The inserted tag is 15
        // characters long, which puts the caret at 3 + 15 = 18.
        e.SynEdit1->SetCaret(1, 3);
        e.findChild<QAction*>("TBI4")->trigger();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "ab$$ITEM_NICKNAME12");
        EXPECT_EQ(e.SynEdit1->CaretColumn(), 18);
        EXPECT_EQ(e.findChild<QAction*>("TBItem20")->text(), "Nickname");
        // The whole tag is one undo step, so a single undo brings back the text before the
        // insertion.
        e.SynEdit1->undo();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "ab12");
        e.SynEdit1->redo();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "ab$$ITEM_NICKNAME12");
        // A template: head, list, foot.
        e.SynEdit1->setPlainText("<ul>\n$$ITEM_BEGIN\n<li>\n$$ITEM_END\n</ul>");
        // "<li>" has four characters, so column 5 is the end of the line. The caret moves past the
        // first tag, which is why the second lands right behind it.
        e.SynEdit1->SetCaret(3, 5);
        e.findChild<QAction*>("TBI1")->trigger();
        e.findChild<QAction*>("TBItem18")->trigger();  // surname, from the context menu
        // Save: no current template, so a dialog in the user's template folder.
        AnswerFiles(e, {QString::fromStdString(mine)});
        e.TBSave->trigger();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].What, FileRequest::SaveTemplate);
        EXPECT_EQ(requests[0].Folder.toStdString(), home.File("data/Vellichorum/Template"));
        EXPECT_EQ(e.TBName->text(), "mine.html");
        // The editor works with bare line feeds, while the file gets CR LF, with one more after
        // the last line.
        EXPECT_EQ(ReadWholeFile(mine), "<ul>\r\n$$ITEM_BEGIN\r\n<li>$$ITEM_NAME$$ITEM_SURNAME\r\n$$ITEM_END\r\n</ul>\r\n");
        // Save as records the template in the recent list at once.
        const std::string copy = home.File("data/Vellichorum/Template/copy.html");
        AnswerFiles(e, {QString::fromStdString(copy)});
        e.TBSaveAs->trigger();
        // Save as changes which file later saves go to, while the name shown stays "mine.html".
        // Use CurrentTemplate() and not TBName to tell where Save will write.
        EXPECT_EQ(e.CurrentTemplate(), copy);
        EXPECT_EQ(e.TBName->text(), "mine.html");
        EXPECT_EQ(IniFile(SettingsFileName()).ReadString("MRUExport", "MRU1", ""), copy);
        // New keeps the current template: Save writes there without a dialog.
        e.TBNewClick();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "");
        e.SynEdit1->setPlainText("$$ITEM_BEGIN\n$$ITEM_NAME\n$$ITEM_END");
        requests.clear();
        e.TBSave->trigger();
        EXPECT_TRUE(requests.empty());
        EXPECT_EQ(ReadWholeFile(copy), "$$ITEM_BEGIN\r\n$$ITEM_NAME\r\n$$ITEM_END\r\n");
        // Open a shipped template, then export with it.
        AnswerFiles(e, {QString::fromStdString(home.File("Template/Contact list.html"))});
        e.TBOpen->trigger();
        EXPECT_EQ(e.TBName->text(), "Contact list.html");
        // The two entries are copy.html and the opened template. mine.html is missing because a
        // plain Save does not add to the recent list.
        EXPECT_EQ(e.TBMRUExport().Items().size(), 2u);
        // The text is changed after opening and not saved, so the export must use the editor's
        // content and not the file on disk.
        e.SynEdit1->setPlainText("<p>$$TOTALCONTACTS</p>\n$$ITEM_BEGIN\n<li>$$ITEM_NAME & $$ITEM_POSTALCODE</li>\n$$ITEM_END");
        AnswerFiles(e, {QString::fromStdString(out)});
        e.CBExport->click();
    });
    // $$TOTALCONTACTS gives 4, the size of the book, although two contacts are exported. The list
    // body repeats for each checked contact, and the parts before and after the list each end with
    // an extra line break, hence the blank lines.
    EXPECT_EQ(ReadWholeFile(out), "<p>4</p>\r\n\r\n<li>Bob & 333</li>\r\n<li>Zed & 111</li>\r\n\r\n");
    // The next window reads the recent list back; a choice loads the template.
    RunExport([&](TFExport& e) {
        e.FlatSpeedButton1->click();
        QList<QAction*> recent;
        // The same menu also holds shipped templates and separators, so the recent entries are
        // picked out by object name.
        for (QAction* a : e.TBMRUListItem1->actions())
            if (a->objectName().startsWith("TBMRUExport")) recent << a;
        ASSERT_EQ(recent.size(), 2);
        // The newest comes first, numbered with a shortcut digit and shown without its extension.
        EXPECT_EQ(recent[0]->text(), "&1 Contact list");
        EXPECT_EQ(recent[1]->text(), "&2 copy");
        recent[1]->trigger();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "$$ITEM_BEGIN\n$$ITEM_NAME\n$$ITEM_END");
        EXPECT_EQ(e.TBName->text(), "copy.html");
        // A missing file: a clear error, the editor unchanged.
        std::filesystem::remove(home.File("Template/Contact list.html"));
        messages.clear();
        // Choosing copy.html moved it to the first place, so entry 2 is now "Contact list", the
        // file just removed.
        e.findChild<QAction*>("TBMRUExport2")->trigger();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].startsWith("Cannot open file")) << messages[0].toStdString();
        EXPECT_EQ(e.SynEdit1->toPlainText(), "$$ITEM_BEGIN\n$$ITEM_NAME\n$$ITEM_END");
        e.CBClose->click();
    });
}

TEST_F(ExportWindowTest, ATemplateWithoutItsListSaysWhatIsMissingOnceAndStaysOpen) {
    StartWithBook();
    const std::string out = home.File("keep.html");
    // Known content that any write would replace, so it shows whether the export touched the file.
    WriteFileAtomically(out, "old");
    struct Case {
        QString Template;
        QStringList Says;
    };
    // The three cases are both markers missing, the end missing, and both present in the wrong
    // order. The last has no missing marker to name, so Says is empty and just the single message
    // is checked.
    const Case cases[] = {
        {"", {"$$ITEM_BEGIN", "$$ITEM_END"}},
        {"$$ITEM_BEGIN only", {"$$ITEM_END"}},
        {"$$ITEM_END\n$$ITEM_BEGIN", {}},
    };
    for (const Case& c : cases) {
        messages.clear();
        requests.clear();
        const int result = RunExport([&](TFExport& e) {
            e.FlatSpeedButton1->click();
            e.SynEdit1->setPlainText(c.Template);
            AnswerFiles(e, {QString::fromStdString(out)});
            // This click must fail before a file is asked for. Otherwise it would use up the one
            // queued answer and the second click would get an empty name.
            e.CBExport->click();
            EXPECT_TRUE(e.isVisible());
            // Mended, the same window exports.
            e.SynEdit1->setPlainText("$$ITEM_BEGIN\n$$ITEM_NAME\n$$ITEM_END");
            e.CBExport->click();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        ASSERT_EQ(messages.size(), 1) << messages.join(" | ").toStdString();
        for (const QString& marker : c.Says) EXPECT_TRUE(messages[0].contains(marker)) << messages[0].toStdString();
        ASSERT_EQ(requests.size(), 1u);  // no file was asked for the broken template
        // The text before and after the list is empty here, and each still contributes one line
        // break.
        EXPECT_EQ(ReadWholeFile(out), "\r\n\r\n");  // no contact is checked
        WriteFileAtomically(out, "old");
    }
    // Both markers on one line: no message, and no list block to write.
    messages.clear();
    requests.clear();
    const int result = RunExport([&](TFExport& e) {
        e.FlatSpeedButton1->click();
        e.SynEdit1->setPlainText("$$ITEM_BEGIN $$ITEM_END");
        AnswerFiles(e, {QString::fromStdString(out)});
        e.CBExport->click();
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(requests.size(), 1u);
    // A file was asked for and the window closed as accepted, yet the existing file keeps its
    // content because nothing was written.
    EXPECT_EQ(ReadWholeFile(out), "old");
}

TEST_F(ExportWindowTest, TheShippedTemplatesAreOfferedFromTheStart) {
    StartWithBook();
    Check({0});
    const std::string out = home.File("list.html");
    RunExport([&](TFExport& e) {
        e.FlatSpeedButton1->click();
        QStringList offered;
        for (QAction* a : e.TBMRUListItem1->actions())
            if (!a->isSeparator()) offered << a->text();
        // With no recent templates yet, the shipped ones appear unnumbered and without their
        // extension.
        EXPECT_EQ(offered, QStringList({"Address cards", "Contact list"}));
        e.findChild<QAction*>("TBTemplate2")->trigger();
        EXPECT_EQ(e.TBName->text(), "Contact list.html");
        EXPECT_EQ(e.CurrentTemplate(), home.File("Template/Contact list.html"));
        EXPECT_TRUE(e.SynEdit1->toPlainText().contains("<td>$$ITEM_NAME</td>"));
        // Chosen once, it is a recent template and is not offered twice.
        QStringList now;
        // The menu is read again because choosing a template rebuilds its entries.
        for (QAction* a : e.TBMRUListItem1->actions())
            if (!a->isSeparator()) now << a->text();
        EXPECT_EQ(now, QStringList({"&1 Contact list", "Address cards"}));
        AnswerFiles(e, {QString::fromStdString(out)});
        e.CBExport->click();
    });
    EXPECT_NE(ReadWholeFile(out).find("Zed"), std::string::npos);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(" | ").toStdString();
}

// Tab walks the whole window: from the format buttons into the page shown and on
// to Export and Close, and Shift+Tab walks back the same way; no control keeps
// the focus however often Tab is pressed.
TEST_F(ExportWindowTest, TabGoesThroughEveryPageAndBack) {
    StartWithBook();
    RunExport([&](TFExport& e) {
        e.activateWindow();
        // Qt reports a focus widget only while a window of the application is active, so the walk
        // cannot start before this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&e));
        struct Page {
            QToolButton* Button;
            std::vector<QWidget*> Reached;
        };
        const Page pages[] = {
            {e.FlatSpeedButton1, {e.SynEdit1}},
            {e.FlatSpeedButton2,
             {e.FExchangeListBox1->LBSource, e.FExchangeListBox1->LBDestination, e.Edit1, e.Edit2, e.CheckBox1}},
            {e.FlatSpeedButton4,
             {e.FExchangeListBox2->LBSource, e.FExchangeListBox2->LBDestination, e.ETable, e.CBUpdate, e.CBDrop,
              e.CBCreate}},
        };
        for (const Page& page : pages) {
            page.Button->click();
            for (bool back : {false, true}) {
                // Each walk starts from the same format button, whichever page is shown, so that
                // both directions can be compared.
                e.FlatSpeedButton4->setFocus();
                QApplication::processEvents();
                ASSERT_EQ(QApplication::focusWidget(), e.FlatSpeedButton4);
                std::vector<QWidget*> walked;
                // Forty presses are well above the number of controls listed for a page, so the
                // walk can go round the window more than once. The key goes to whatever has the
                // focus, so a control that swallows Tab, as a text editor may, would stop the walk
                // there.
                for (int i = 0; i < 40; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
                    walked.push_back(QApplication::focusWidget());
                }
                const std::string way = back ? " Shift+Tab from " : " Tab from ";
                std::vector<QWidget*> reached = page.Reached;
                // These lie outside the pages and must be reached from each of them. Reaching the
                // first format button going forward means the walk wrapped round past Close.
                reached.insert(reached.end(), {e.CBExport, e.CBClose, e.FlatSpeedButton1});
                for (QWidget* w : reached)
                    EXPECT_TRUE(std::find(walked.begin(), walked.end(), w) != walked.end())
                        << w->objectName().toStdString() << " never reached by" << way
                        << page.Button->text().toStdString();
            }
        }
        e.CBClose->click();
    });
}

// The window's texts with the English language file: the translated ones read as
// the language file's rows give them, and those without a row (the format labels,
// the Save caption, the SQL page's Drop and Create) keep their own.
TEST_F(ExportWindowTest, TextsWithTheEnglishLanguageFile) {
    StartWithBook();
    RunExport([&](TFExport& e) {
        // Finds a caption by object name, trying actions, menus, buttons and labels in turn
        // because a menu keeps its caption in title() and the others in text(). An unknown name
        // gives "<no ...>", so the comparison fails with the name visible.
        auto text = [&e](const char* name) -> QString {
            if (auto* a = e.findChild<QAction*>(name)) return a->text();
            if (auto* m = e.findChild<QMenu*>(name)) return m->title();
            if (auto* b = e.findChild<QAbstractButton*>(name)) return b->text();
            if (auto* l = e.findChild<QLabel*>(name)) return l->text();
            return QStringLiteral("<no %1>").arg(name);
        };
        const std::pair<const char*, const char*> shown[] = {
            {"Label4", "Please select a format"},
            {"TBInsert", "Insert special tag"},
            {"TBSubmenuItem5", "Insert special tag"},
            {"TBDate", "Current date"},
            {"TBItem2", "Current time"},
            {"TBFilename", "Filename"},
            {"TBPath", "Filename with full path"},
            {"TBBegin", "Begin list"},
            {"TBItem16", "End list"},
            {"TBIUndo", "&Undo"},
            {"TBICut", "Cu&t"},
            {"TBISelect", "&Select all"},
            {"Label6", "Delimiter"},
            {"Label7", "Replace delimiter with"},
            {"CheckBox1", "Add column title"},
            {"CBUpdate", "'Update' instead of 'Insert'"},
            {"Label8", "SQL commands to include"},
            {"CBDrop", "Drop Table if exists"},
            {"CBCreate", "Create Table"},
            {"TBSave", "Save"},
            {"FlatSpeedButton1", "HTML"},
            {"FlatSpeedButton2", "CSV"},
            {"FlatSpeedButton4", "MYSQL"},
        };
        for (const auto& [name, english] : shown) EXPECT_EQ(text(name).toStdString(), english) << name;
        // Hints are checked apart from captions, since an action stores its tooltip separately
        // from its text.
        const std::pair<QAction*, const char*> hints[] = {
            {e.TBNew, "New template"}, {e.TBOpen, "Open..."}, {e.TBSave, "Save"}, {e.TBSaveAs, "Save as..."}};
        for (const auto& [action, hint] : hints)
            EXPECT_EQ(action->toolTip().toStdString(), hint) << action->objectName().toStdString();
        EXPECT_EQ(e.TSSql->findChild<QLabel*>("Label2", Qt::FindDirectChildrenOnly)->text(), "Table name");
        e.CBClose->click();
    });
}
