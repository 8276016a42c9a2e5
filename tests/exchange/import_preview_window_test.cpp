// The import window (Ctrl+I) and the report preview (Ctrl+W) through the real main
// window, offscreen: columns assigned by header clicks, contacts appended to the
// book; templates listed, page moves, page modes, zoom texts, printing to PDF,
// the designer saving into the user's folder.
#include "exchange/gui/ImportWindow.h"
#include "exchange/gui/PlugExchange.h"
#include "exchange/gui/PreviewWindow.h"
#include "exchange/gui/TemplateEditor.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/gui/LanguageApplier.h"

#include "ExchangePeers.h"
#include "core/ShellWindow.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vl;
using namespace vl::test;

namespace {

class ExchangeWindowsTest : public ShellWindowTest {
protected:
    void SetUp() override {
        ShellWindowTest::SetUp();
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        IniFile(SettingsFileName()).WriteBool("Preferences", "CheckBoxes", true);
    }
    void TearDown() override {
        ::unsetenv("XDG_DATA_HOME");
        ShellWindowTest::TearDown();
    }
    void CopyTemplates() {
        std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / "Template", home.Path() / "Template",
                              std::filesystem::copy_options::recursive);
    }
    void StartWith(std::vector<TEnreg> contacts) {
        WriteBook("Friends.kxd", NewBook(std::move(contacts)));
        Start();
        PlugExchange(*window);
        Open(BookPath("Friends.kxd"));
    }
    template <typename Dialog>
    int Run(const char* item, const std::function<void(Dialog&)>& act, const char* formKey) {
        int result = -1;
        answer = [&, formKey](QDialog& dialog) {
            auto* d = qobject_cast<Dialog*>(&dialog);
            if (!d) return nested ? nested(dialog) : 0;
            ApplyLanguage(d, "English", formKey);
            dialog.show();
            QApplication::processEvents();
            act(*d);
            QApplication::processEvents();
            result = dialog.result();
            dialog.hide();
            return result;
        };
        window->Item(item)->trigger();
        return result;
    }
    std::function<int(QDialog&)> nested;
};

std::vector<TEnreg> People(int n) {
    std::vector<TEnreg> people;
    for (int i = 0; i < n; ++i) people.push_back(Person("P" + std::to_string(1000 + i), "S" + std::to_string(i)));
    return people;
}

} // namespace

// A screen reader names the file-name and delimiter fields by their labels.
TEST_F(ExchangeWindowsTest, ImportFieldsAreNamedByTheirLabels) {
    StartWith({Person("Old", "Friend")});
    Run<TFImport>("Import", [](TFImport& d) {
        for (auto [field, label] : {std::pair<QWidget*, const char*>{d.JvFilenameEdit1, "Label2"},
                                    std::pair<QWidget*, const char*>{d.Edit1, "Label3"}}) {
            const QString caption = d.findChild<QLabel*>(label)->text().remove('&').trimmed();
            EXPECT_FALSE(caption.isEmpty()) << label;
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(field);
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->text(QAccessible::Name).trimmed(), caption) << label;
        }
    }, "import");
}

TEST_F(ExchangeWindowsTest, CtrlIImportsTheCheckedRowsIntoNewContacts) {
    StartWith({Person("Old", "Friend")});
    EXPECT_EQ(window->Item("Import")->shortcut(), QKeySequence("Ctrl+I"));
    const std::string file = home.File("in.csv");
    WriteFileAtomically(file, "Surname;First name;Postal code;\r\nSmith;John;111;\r\n\"Doe; Jr\";Jane;222\r\nplain\r\n");
    const int result = Run<TFImport>("Import", [&](TFImport& d) {
        EXPECT_EQ(d.ComboBox1->count(), 48);
        EXPECT_EQ(d.ICBCatImport->count(), window->ICBChoise()->count());
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        ASSERT_EQ(d.ListView1->topLevelItemCount(), 4);
        ASSERT_EQ(d.ListView1->columnCount(), 3);
        EXPECT_EQ(d.ListView1->topLevelItem(2)->text(0), "Doe; Jr");
        EXPECT_EQ(d.ListView1->topLevelItem(3)->checkState(0), Qt::Unchecked);
        d.ListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);  // the title line
        for (int column : {0, 1, 2}) {
            d.ComboBox1->setCurrentText(d.ListView1->topLevelItem(0)->text(column));
            emit d.ListView1->header()->sectionClicked(column);
        }
        EXPECT_EQ(d.ListView1->headerItem()->text(1), "First name");
        // A changed delimiter rereads the file and forgets the assignments.
        d.Edit1->setText(",");
        EXPECT_EQ(d.ListView1->columnCount(), 1);
        d.Edit1->setText(";");
        EXPECT_EQ(d.ColumnCaptions(), (std::vector<std::string>{"", "", ""}));
        d.ListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        for (int column : {0, 1, 2}) {
            d.ComboBox1->setCurrentText(d.ListView1->topLevelItem(0)->text(column));
            emit d.ListView1->header()->sectionClicked(column);
        }
        d.ICBCatImport->setCurrentIndex(3);
        d.CorelButton2->click();
    }, "import");
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(Book().ContactCount(), 3);
    EXPECT_EQ(Book().Contacts[1].Surname, "Smith");
    EXPECT_EQ(Book().Contacts[1].FirstName, "John");
    EXPECT_EQ(Book().Contacts[1].PostalCode, "111");
    EXPECT_EQ(Book().Contacts[2].Surname, "Doe; Jr");
    EXPECT_EQ(Book().Contacts[2].PostalCode, "222");
    EXPECT_EQ(Book().Contacts[2].Category, 3);
    EXPECT_FALSE(Book().Contacts[2].Locked);
    EXPECT_TRUE(Book().BookModified);
    EXPECT_TRUE(window->ModifiedIndicatorShown());
    // The tree shows them (every category).
    Tree().SetFilter(0);
    Tree().RebuildContactTree();
    EXPECT_EQ(ShownNameSet(), (std::set<std::string>{"Old", "John", "Jane"}));

    // Cancel changes nothing; a damaged file says why and keeps the rows before.
    WriteFileAtomically(file, std::string("a;b;\r\nc;d;\r\nbad\0line;\r\n", 24));
    messages.clear();
    const int cancelled = Run<TFImport>("Import", [&](TFImport& d) {
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        EXPECT_EQ(d.ListView1->topLevelItemCount(), 2);
        d.CorelButton1->click();
    }, "import");
    EXPECT_EQ(cancelled, QDialog::Rejected);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("NUL")) << messages[0].toStdString();
    EXPECT_EQ(Book().ContactCount(), 3);
}

TEST_F(ExchangeWindowsTest, ImportShowsUtf8TextAsItWillBeImportedAndAsksForAField) {
    StartWith({Person("Old", "Friend")});
    const std::string file = home.File("utf8.csv");
    // UTF-8 as spreadsheets write it, with and without the byte order mark.
    for (const std::string& bom : {std::string("\xEF\xBB\xBF"), std::string()}) {
        WriteFileAtomically(file, bom + "H\xC3\xA9l\xC3\xA8ne;M\xC3\xBCller;\xE2\x82\xAC 5\r\nZo\xC3\xAB;Roi;x\r\n");
        messages.clear();
        const int32_t before = Book().ContactCount();
        const int result = Run<TFImport>("Import", [&](TFImport& d) {
            d.JvFilenameEdit1->setText(QString::fromStdString(file));
            ASSERT_EQ(d.ListView1->topLevelItemCount(), 2);
            EXPECT_EQ(d.ListView1->topLevelItem(0)->text(0), QString::fromUtf8("H\xC3\xA9l\xC3\xA8ne"));
            EXPECT_EQ(d.ListView1->topLevelItem(0)->text(2), QString::fromUtf8("\xE2\x82\xAC 5"));
            // OK with no column given a field: one message, nothing added, the window stays.
            d.CorelButton2->click();
            EXPECT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages.value(0).contains("No column has a field")) << messages.value(0).toStdString();
            for (const char* key : {"header", "arrow keys", "Enter", "context-menu key", "Shift+F10"})
                EXPECT_TRUE(messages.value(0).contains(key)) << key << ": " << messages.value(0).toStdString();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(Book().ContactCount(), before);
            for (int column : {0, 1}) {
                d.ComboBox1->setCurrentIndex(column);  // first name, surname
                emit d.ListView1->header()->sectionClicked(column);
            }
            d.CorelButton2->click();
        }, "import");
        EXPECT_EQ(result, QDialog::Accepted);
        EXPECT_EQ(messages.size(), 1);
    }
    ASSERT_EQ(Book().ContactCount(), 5);
    for (int k : {1, 3}) {
        EXPECT_EQ(Book().Contacts[static_cast<size_t>(k)].FirstName, "H\xE9l\xE8ne");
        EXPECT_EQ(Book().Contacts[static_cast<size_t>(k)].Surname, "M\xFCller");
        EXPECT_EQ(Book().Contacts[static_cast<size_t>(k) + 1].FirstName, "Zo\xEB");
    }
    // A character the book cannot hold ("\u0141", "\u4E2D") becomes "?": the file is
    // imported, and one message says which lines changed.
    WriteFileAtomically(file, "\xC5\x81" "ukasz;x;\r\nAnn;y;\r\nChen;\xE4\xB8\xAD;\r\n");
    messages.clear();
    Run<TFImport>("Import", [&](TFImport& d) {
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        ASSERT_EQ(d.ListView1->topLevelItemCount(), 3);
        EXPECT_EQ(d.ListView1->topLevelItem(0)->text(0), "?ukasz");
        d.ComboBox1->setCurrentIndex(1);  // surname
        emit d.ListView1->header()->sectionClicked(1);
        d.CorelButton2->click();
    }, "import");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("imported as \"?\": 1, 3")) << messages[0].toStdString();
    ASSERT_EQ(Book().ContactCount(), 8);
    EXPECT_EQ(Book().Contacts[7].Surname, "?");
}

TEST_F(ExchangeWindowsTest, ImportPreviewKeepsShortRowsShortBesideAWideOne) {
    StartWith({Person("Old", "Friend")});
    const std::string file = home.File("wide.csv");
    std::string text;
    for (int k = 0; k < 256; ++k) text += "v" + std::to_string(k) + ";";
    text += "\r\n";
    for (int k = 0; k < 2000; ++k) text += "a" + std::to_string(k) + ";b\r\n";
    WriteFileAtomically(file, text);
    Run<TFImport>("Import", [&](TFImport& d) {
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        // The first rows are shown; the rest are read when OK imports them.
        ASSERT_EQ(d.ListView1->topLevelItemCount(), static_cast<int>(TFImport::kShownRows));
        EXPECT_EQ(d.ListView1->columnCount(), 256);
        EXPECT_EQ(d.ListView1->topLevelItem(0)->columnCount(), 256);
        for (int r = 1; r < d.ListView1->topLevelItemCount(); ++r)
            ASSERT_EQ(d.ListView1->topLevelItem(r)->columnCount(), 2) << r;
        EXPECT_EQ(d.ListView1->topLevelItem(7)->text(0), "a6");
        EXPECT_EQ(d.ListView1->topLevelItem(7)->text(200), "");
        EXPECT_TRUE(d.LabelRows->text().startsWith("The first 1000 of 2001 lines are shown;"))
            << d.LabelRows->text().toStdString();
        d.ComboBox1->setCurrentIndex(1);  // surname
        emit d.ListView1->header()->sectionClicked(0);
        d.ListView1->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        d.CorelButton2->click();
    }, "import");
    ASSERT_EQ(Book().ContactCount(), 2001);
    EXPECT_EQ(Book().Contacts[2000].Surname, "a1999");
}

// A file of many short lines: the window holds the rows a person can look at,
// the table the values of those rows only; OK reads the whole file, up to a
// limit that the window names when it is reached.
TEST_F(ExchangeWindowsTest, ImportShowsTheFirstRowsAndImportsTheFileUpToItsLimit) {
    StartWith({Person("Old", "Friend")});
    const std::string file = home.File("many.csv");
    std::string text;
    for (int k = 0; k < 30000; ++k) text += "s" + std::to_string(k) + ";\n";
    WriteFileAtomically(file, text);
    messages.clear();
    Run<TFImport>("Import", [&](TFImport& d) {
        EXPECT_EQ(d.Limits.MaxRows, TFImport::kMaxImportLines);
        d.Limits.MaxRows = 25000;
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        EXPECT_EQ(d.ListView1->topLevelItemCount(), static_cast<int>(TFImport::kShownRows));
        EXPECT_EQ(d.Table().Rows.size(), TFImport::kShownRows);
        EXPECT_EQ(d.Table().ValueEnds.size(), TFImport::kShownRows);
        EXPECT_EQ(d.Table().RowsRead, 25000u);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("more than 25000 lines")) << messages[0].toStdString();
        EXPECT_FALSE(d.LabelRows->isHidden());
        // The file's count is not known past the limit.
        EXPECT_TRUE(d.LabelRows->text().startsWith("The first 1000 of more than 25000 lines are shown;"))
            << d.LabelRows->text().toStdString();
        d.ListView1->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        d.ComboBox1->setCurrentIndex(1);  // surname
        emit d.ListView1->header()->sectionClicked(0);
        d.CorelButton2->click();
    }, "import");
    EXPECT_EQ(messages.size(), 1);
    ASSERT_EQ(Book().ContactCount(), 1 + 24999);
    EXPECT_EQ(Book().Contacts[1].Surname, "s0");
    EXPECT_EQ(Book().Contacts[2].Surname, "s2");
    EXPECT_EQ(Book().Contacts[24999].Surname, "s24999");
}

// A column is given its field from the keyboard: the arrow keys choose the
// column, Enter gives it the field chosen in the list; its context menu offers
// the fields too, opened by the context-menu key or Shift+F10 on the column's
// cell. Enter presses the focused button, and only a focused button.
TEST_F(ExchangeWindowsTest, ImportColumnsTakeTheirFieldFromTheKeyboard) {
    StartWith({Person("Old", "Friend")});
    const std::string file = home.File("keys.csv");
    WriteFileAtomically(file, "Smith;John;111;x;\r\nDoe;Jane;222;y;\r\n");
    Run<TFImport>("Import", [&](TFImport& d) {
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        ASSERT_EQ(d.ListView1->columnCount(), 4);
        d.ListView1->setFocus();
        d.ListView1->setCurrentItem(d.ListView1->topLevelItem(0), 0);
        QTest::keyClick(d.ListView1, Qt::Key_Right);
        EXPECT_EQ(d.ListView1->currentIndex().column(), 1);
        d.ComboBox1->setCurrentIndex(0);  // first name
        QTest::keyClick(d.ListView1, Qt::Key_Return);
        EXPECT_EQ(d.ListView1->headerItem()->text(1), d.ComboBox1->itemText(0));
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(d.ListView1, Qt::Key_Left);
        d.ComboBox1->setCurrentIndex(1);  // surname
        QTest::keyClick(d.ListView1, Qt::Key_Enter);
        // The context menu of column 2: every field, none checked; then the postal code.
        std::unique_ptr<QMenu> menu(d.ColumnMenu(2));
        ASSERT_EQ(menu->actions().size(), 48);
        for (QAction* a : menu->actions()) EXPECT_FALSE(a->isChecked());
        menu->actions()[6]->trigger();
        EXPECT_EQ(d.ListView1->headerItem()->text(2), d.ComboBox1->itemText(6));
        EXPECT_TRUE(std::unique_ptr<QMenu>(d.ColumnMenu(2))->actions()[6]->isChecked());

        // The menu opened from the keyboard on the current cell's column: the
        // context-menu key, Shift+F10, and the context-menu event a platform makes
        // of the key. Each pick gives column 3 another field; the menu checks the
        // one given before.
        struct Opening {
            const char* How;
            std::function<void()> Open;
            int Field;
        };
        const Opening openings[] = {
            {"context-menu key", [&] { QTest::keyClick(d.ListView1, Qt::Key_Menu); }, 7},
            {"Shift+F10", [&] { QTest::keyClick(d.ListView1, Qt::Key_F10, Qt::ShiftModifier); }, 12},
            {"keyboard context-menu event", [&] {
                 QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(0, 0), d.ListView1->mapToGlobal(QPoint(0, 0)));
                 QApplication::sendEvent(d.ListView1, &event);
             }, 8},
        };
        d.ListView1->setCurrentItem(d.ListView1->topLevelItem(1), 3);
        int checkedBefore = -1;
        for (const Opening& o : openings) {
            int opened = 0, checked = -1;
            QTimer::singleShot(0, &d, [&] {
                auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!shown) return;
                ++opened;
                EXPECT_EQ(shown->actions().size(), 48) << o.How;
                for (int i = 0; i < shown->actions().size(); ++i)
                    if (shown->actions()[i]->isChecked()) checked = i;
                shown->actions()[o.Field]->trigger();
                shown->close();
            });
            o.Open();
            QApplication::processEvents();
            EXPECT_EQ(opened, 1) << o.How;
            EXPECT_EQ(checked, checkedBefore) << o.How;
            EXPECT_EQ(d.ListView1->headerItem()->text(3), d.ComboBox1->itemText(o.Field)) << o.How;
            checkedBefore = o.Field;
        }
        EXPECT_EQ(d.ListView1->headerItem()->text(2), d.ComboBox1->itemText(6));

        // Enter in a field or on the check box imports nothing; on OK it imports.
        for (QWidget* w : std::initializer_list<QWidget*>{d.Edit1, d.JvFilenameEdit1, d.CBQuoted}) {
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
            EXPECT_TRUE(d.isVisible()) << w->objectName().toStdString();
        }
        EXPECT_EQ(Book().ContactCount(), 1);
        d.CorelButton2->setFocus();
        QTest::keyClick(d.CorelButton2, Qt::Key_Return);
    }, "import");
    ASSERT_EQ(Book().ContactCount(), 3);
    EXPECT_EQ(Book().Contacts[1].Surname, "Smith");
    EXPECT_EQ(Book().Contacts[1].FirstName, "John");
    EXPECT_EQ(Book().Contacts[2].PostalCode, "222");

    // Enter (the keypad's too) on Cancel closes, adding nothing; on the browse
    // button it asks for the file.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        int asked = 0;
        const int result = Run<TFImport>("Import", [&](TFImport& d) {
            d.ChooseFile = [&] {
                ++asked;
                return QString::fromStdString(file);
            };
            d.BrowseButton->setFocus();
            QTest::keyClick(d.BrowseButton, key);
            EXPECT_EQ(d.ListView1->topLevelItemCount(), 2);
            d.CorelButton1->setFocus();
            QTest::keyClick(d.CorelButton1, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_FALSE(d.isVisible());
        }, "import");
        EXPECT_EQ(result, QDialog::Rejected);
        EXPECT_EQ(asked, 1);
    }
    EXPECT_EQ(Book().ContactCount(), 3);
}

// OK imports the file that is shown. One rewritten since it was read (another
// size, another modification time) is said and shown again, nothing imported,
// the columns to be given their fields anew; one that now refuses is said too.
TEST_F(ExchangeWindowsTest, ImportOkTakesOnlyTheFileItShows) {
    StartWith({Person("Old", "Friend")});
    const std::string file = home.File("moving.csv");
    // Writes the file with its modification time set, so that a rewrite within
    // the clock's grain still shows.
    auto write = [&](const std::string& text, int second) {
        WriteFileAtomically(file, text);
        const timespec times[2] = {{1'700'000'000 + second, 0}, {1'700'000'000 + second, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    };
    auto surnameToColumn0 = [](TFImport& d) {
        d.ComboBox1->setCurrentIndex(1);  // surname
        emit d.ListView1->header()->sectionClicked(0);
    };
    const QString changed = "has changed since it was shown";
    const int result = Run<TFImport>("Import", [&](TFImport& d) {
        d.Limits.MaxQuotedSpan = 64;
        write("Smith;John;\r\n", 0);
        d.JvFilenameEdit1->setText(QString::fromStdString(file));
        ASSERT_EQ(d.ListView1->topLevelItemCount(), 1);
        struct Rewrite {
            const char* What;
            std::string Text;
            int Second;
            int Rows;  // shown again
        };
        const Rewrite rewrites[] = {
            {"longer", "Jones;Anne;\r\nBrown;Carl;\r\n", 0, 2},
            {"same size, later", "Jonas;Anne;\r\nBrown;Carl;\r\n", 60, 2},
            {"same size, earlier", "Jonas;Anna;\r\nBrown;Carl;\r\n", 30, 2},
        };
        for (const Rewrite& w : rewrites) {
            surnameToColumn0(d);
            write(w.Text, w.Second);
            messages.clear();
            d.CorelButton2->click();
            ASSERT_EQ(messages.size(), 1) << w.What;
            EXPECT_TRUE(messages[0].contains(changed)) << w.What << ": " << messages[0].toStdString();
            EXPECT_TRUE(d.isVisible()) << w.What;
            EXPECT_EQ(Book().ContactCount(), 1) << w.What;
            // Shown again as it is now, the columns without fields.
            ASSERT_EQ(d.ListView1->topLevelItemCount(), w.Rows) << w.What;
            EXPECT_EQ(d.ListView1->topLevelItem(0)->text(0), QString::fromStdString(w.Text.substr(0, 5))) << w.What;
            EXPECT_EQ(d.ColumnCaptions(), (std::vector<std::string>{"", ""})) << w.What;
        }
        // Rewritten into a file that refuses: said as it changed and as it refuses.
        surnameToColumn0(d);
        write("\"" + std::string(40, 'q') + "\n" + std::string(40, 'r') + "\n", 90);
        messages.clear();
        d.CorelButton2->click();
        ASSERT_EQ(messages.size(), 2);
        EXPECT_TRUE(messages[0].contains(changed)) << messages[0].toStdString();
        EXPECT_TRUE(messages[1].contains("closing quote is missing")) << messages[1].toStdString();
        EXPECT_EQ(d.ListView1->topLevelItemCount(), 0);
        // OK on the file as it refuses says so again rather than nothing.
        messages.clear();
        d.CorelButton2->click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("closing quote is missing")) << messages[0].toStdString();
        EXPECT_TRUE(d.isVisible());
        // Mended meanwhile: shown again, then imported as shown.
        write("Last;One;\r\n", 120);
        messages.clear();
        d.CorelButton2->click();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains(changed)) << messages[0].toStdString();
        ASSERT_EQ(d.ListView1->topLevelItemCount(), 1);
        surnameToColumn0(d);
        messages.clear();
        d.CorelButton2->click();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }, "import");
    EXPECT_EQ(result, QDialog::Accepted);
    ASSERT_EQ(Book().ContactCount(), 2);
    EXPECT_EQ(Book().Contacts[1].Surname, "Last");
}

TEST_F(ExchangeWindowsTest, PreviewOfNothingCheckedOpensNothing) {
    CopyTemplates();
    StartWith(People(3));
    dialogsRun = 0;
    Run<TFPreview>("Preview", [](TFPreview&) {}, "preview");
    EXPECT_EQ(dialogsRun, 0);
    EXPECT_EQ(window->Item("Preview")->shortcut(), QKeySequence("Ctrl+W"));
}

TEST_F(ExchangeWindowsTest, PreviewPagesZoomAndPrintToPdf) {
    CopyTemplates();
    StartWith(People(100));
    Tree().ListHeaderColumnClick(kOtherNameColumn);  // surnames first
    for (int32_t i = 0; i < 100; ++i) Tree().FindContactNode(i)->setCheckState(kNameColumn, Qt::Checked);
    const std::string pdf = home.File("printed.pdf");
    Run<TFPreview>("Preview", [&](TFPreview& p) {
        EXPECT_FALSE(Tree().SurnameFirst());
        EXPECT_EQ(window->ExportSelectionCount, 100);
        EXPECT_EQ(window->ExportSelection.size(), 101u);
        EXPECT_EQ(window->ExportSelection[100], window->ExportSelection[99]);
        ASSERT_EQ(p.ListView1->topLevelItemCount(), 3);
        EXPECT_EQ(p.ListView1->topLevelItem(0)->text(0), "Address labels");
        EXPECT_TRUE(p.TemplateLoaded());
        EXPECT_EQ(p.Edit->text(), "100 %");
        p.ListView1->setCurrentItem(p.ListView1->topLevelItem(2));  // Contact list
        QApplication::processEvents();
        EXPECT_EQ(p.PageCount(), 3);
        p.LPage->trigger();
        EXPECT_EQ(p.CurrentPage(), 3);
        p.NPage->trigger();
        EXPECT_EQ(p.CurrentPage(), 3);
        p.PPage->trigger();
        EXPECT_EQ(p.CurrentPage(), 2);
        p.FPage->trigger();
        p.PPage->trigger();
        EXPECT_EQ(p.CurrentPage(), 1);
        p.FitPageClick();
        EXPECT_EQ(p.Edit->text(), "100%");
        p.ZoomOut->trigger();
        EXPECT_EQ(p.Edit->text(), "90%");
        p.ZoomIn->trigger();
        EXPECT_EQ(p.Edit->text(), "100%");
        for (int i = 0; i < 12; ++i) p.ZoomOut->trigger();
        EXPECT_EQ(p.Edit->text(), "10%");
        p.OnePage->trigger();  // "Full page": page width, then 100
        EXPECT_EQ(p.Edit->text(), "100%");
        p.findChild<QAction*>("PUZoomIn")->trigger();  // the context menu's "Zoom out"
        EXPECT_EQ(p.Edit->text(), "90%");
        p.FitPage->trigger();  // one whole page
        EXPECT_LT(p.Zoom(), 90);
        p.ChoosePrinter = [&](QPrinter& printer) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
            return true;
        };
        p.Print->trigger();
        p.Exit->trigger();
    }, "preview");
    const RunResult text = RunProgram("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    ASSERT_EQ(text.ExitCode, 0) << text.Err;
    EXPECT_NE(text.Out.find("Page 3 of 3"), std::string::npos);
    size_t last = 0;
    for (int i = 0; i < 100; ++i) {
        const size_t at = text.Out.find("P" + std::to_string(1000 + i) + " S" + std::to_string(i));
        ASSERT_NE(at, std::string::npos) << i;
        EXPECT_GT(at, last);
        last = at;
    }
}

TEST_F(ExchangeWindowsTest, WithoutTemplatesTheCommandsAreOffAndTheDesignerMakesOne) {
    StartWith(People(2));
    for (int32_t i = 0; i < 2; ++i) Tree().FindContactNode(i)->setCheckState(kNameColumn, Qt::Checked);
    std::filesystem::create_directories(home.Path() / "Template");
    // An old binary template is listed and refused with a clear message.
    WriteFileAtomically(home.File("Template/Old.frf"), std::string("\x17\0\0\0binary", 10));
    const std::string saved = home.File("data/Vellichorum/Template/Mine.vrt");
    Run<TFPreview>("Preview", [&](TFPreview& p) {
        ASSERT_EQ(p.ListView1->topLevelItemCount(), 1);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages[0].contains("old binary format")) << messages[0].toStdString();
        EXPECT_FALSE(p.TemplateLoaded());
        for (QAction* a : {p.Print, p.FPage, p.NPage, p.ZoomIn, p.ZoomOut, p.OnePage, p.TwoPage, p.FitPage})
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
        EXPECT_TRUE(p.Build->isEnabled());
        nested = [&](QDialog& dialog) {
            auto* d = qobject_cast<TFReportDesigner*>(&dialog);
            EXPECT_NE(d, nullptr);
            if (!d) return 0;
            d->Editor->setPlainText("VELLICHORUM REPORT 1\n[Detail]\nHeight=400\n");
            d->Rebuild();
            EXPECT_TRUE(d->Problem->text().contains("higher")) << d->Problem->text().toStdString();
            d->Editor->setPlainText("VELLICHORUM REPORT 1\n[Detail]\nHeight=6\nText=0,0,100,6 | <[Name]>");
            d->Rebuild();
            EXPECT_EQ(d->Problem->text(), "");
            d->Name->setText("Mine");
            EXPECT_EQ(d->Save(), saved);
            return 0;
        };
        p.Build->trigger();
        EXPECT_TRUE(p.TemplateLoaded());
        EXPECT_EQ(p.TemplatePath(), saved);
        EXPECT_EQ(p.ListView1->currentItem()->text(0), "Mine");
        EXPECT_EQ(p.PageCount(), 1);
        EXPECT_TRUE(p.Print->isEnabled());
    }, "preview");
    EXPECT_EQ(ReadWholeFile(saved), "VELLICHORUM REPORT 1\r\n[Detail]\r\nHeight=6\r\nText=0,0,100,6 | <[Name]>\r\n");
}

// The designer's Close, close box and Escape ask before unsaved template edits go,
// as the compose window does: Cancel keeps the window, Discard closes without writing,
// Save writes and closes (a name Save refuses keeps the window). Nothing typed, or
// everything saved, closes without a question.
TEST_F(ExchangeWindowsTest, TheDesignerAsksBeforeClosingOnUnsavedEdits) {
    StartWith(People(2));
    Tree().FindContactNode(0)->setCheckState(kNameColumn, Qt::Checked);
    const std::string folder = home.File("data/Vellichorum/Template");
    QStringList questions;
    std::vector<int> answers;  // given in turn
    // One designer session: what the user does, then whether the window closed.
    auto design = [&](TFPreview& p, const std::function<void(TFReportDesigner&)>& act) {
        bool closed = false;
        questions.clear();
        nested = [&](QDialog& dialog) {
            auto* d = qobject_cast<TFReportDesigner*>(&dialog);
            EXPECT_NE(d, nullptr);
            if (!d) return 0;
            d->OnAskBeforeClosing = [&](const QString& question) {
                questions << question;
                if (answers.empty()) return int(QMessageBox::Cancel);
                const int a = answers.front();
                answers.erase(answers.begin());
                return a;
            };
            dialog.show();
            QApplication::processEvents();
            act(*d);
            QApplication::processEvents();
            closed = !dialog.isVisible();
            dialog.hide();
            return dialog.result();
        };
        p.Build->trigger();
        nested = {};
        return closed;
    };
    auto typeLine = [](TFReportDesigner& d, const char* text) {
        d.Editor->setFocus();
        d.Editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(d.Editor, text);
    };
    auto closeButton = [](TFReportDesigner& d) { d.findChild<QPushButton*>("Close")->click(); };
    const QString asked = "This report template has changes that are not saved. Save them before closing?";

    Run<TFPreview>("Preview", [&](TFPreview& p) {
        // Untouched: Close closes, nothing asked.
        EXPECT_TRUE(design(p, [&](TFReportDesigner& d) { closeButton(d); }));
        EXPECT_TRUE(questions.isEmpty());

        // Typed, then Close: Cancel keeps it open; Escape asks again, Discard closes.
        answers = {QMessageBox::Cancel, QMessageBox::Discard};
        EXPECT_TRUE(design(p, [&](TFReportDesigner& d) {
            d.Name->setText("Dropped");
            typeLine(d, "; a note");
            closeButton(d);
            EXPECT_TRUE(d.isVisible());
            QTest::keyClick(d.Editor, Qt::Key_Escape);
        }));
        EXPECT_EQ(questions, (QStringList{asked, asked}));
        EXPECT_FALSE(std::filesystem::exists(folder + "/Dropped.vrt"));

        // A name Save refuses keeps the window and what was typed; the close box then
        // saves under a good name and closes.
        answers = {QMessageBox::Save, QMessageBox::Save};
        messages.clear();
        EXPECT_TRUE(design(p, [&](TFReportDesigner& d) {
            typeLine(d, "; kept");
            d.Name->setText("");
            closeButton(d);
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(messages.size(), 1);
            d.Name->setText("Kept");
            d.close();
        }));
        EXPECT_EQ(questions, (QStringList{asked, asked}));
        const std::string kept = ReadWholeFile(folder + "/Kept.vrt");
        EXPECT_NE(kept.find("; kept"), std::string::npos) << kept;

        // Saved with the Save button: Close asks nothing.
        EXPECT_TRUE(design(p, [&](TFReportDesigner& d) {
            typeLine(d, "; once more");
            d.Name->setText("Again");
            d.findChild<QPushButton*>("Save")->click();
            closeButton(d);
        }));
        EXPECT_TRUE(questions.isEmpty());
        EXPECT_TRUE(std::filesystem::exists(folder + "/Again.vrt"));
    }, "preview");
}
