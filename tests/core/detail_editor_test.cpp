// The detail editor beside the contact tree: what each editor shows and stores, the name
// editors that regroup a contact, the children list, locked contacts and refused input.
#include "QtTestApp.h"
#include "core/gui/CategoryIcons.h"
#include "core/gui/ContactTree.h"
#include "core/gui/DetailEditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <iterator>
#include <memory>
#include <set>

namespace vl {
namespace {

QApplication& App() { return vl::test::App(); }

// Types characters that have no key of their own on a US keyboard.
void TypeText(QWidget* target, const QString& text) {
    // Each event carries its character as text with no usable key code. sendEvent() delivers at
    // once, so the caller can check the result on return. A QChar is one UTF-16 unit, so a
    // character beyond U+FFFF would arrive as two events.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

// A record whose every text is different: "<tag><field number>".
TEnreg Distinct(const std::string& tag) {
    TEnreg c;
    // The number in the text is the field number, so a text in the wrong place names its origin:
    // "b5" is field 5 of contact b. The children are numbered fields too, the first being 46.
    // Street, Comment and CompanyStreet are then overwritten, Street with a line break to exercise
    // the memos.
    for (int n = 0; n < kTextFieldCount; ++n) c.Text(n) = tag + std::to_string(n);
    c.Street = tag + "street\r\nline 2";
    c.Comment = tag + "comment";
    c.CompanyStreet = tag + "cstreet";
    c.Category = 1;
    return c;
}

// Puts a tree and an editor over one shared book of three contacts: 0 "alice", 1 "Bob" and 2
// "carl", which is locked. Selecting in the tree loads the editor, and changes in the editor go to
// the book and back to the tree.
class DetailEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        book.Contacts = {Distinct("a"), Distinct("b"), Distinct("c")};
        // The mixed case matters: "alice" has to land under "A" next to names that already start
        // with a capital.
        book.Contacts[0].FirstName = "alice";
        book.Contacts[1].FirstName = "Bob";
        book.Contacts[2].FirstName = "carl";
        book.Contacts[2].Locked = true;
        book.CategoryCount = 4;
        book.CategoryNames = {"None", "Personal", "Family", "Buisness"};
        book.CategoryIcons = {0, 1, 2, 3};
        window = std::make_unique<QWidget>();
        auto* layout = new QHBoxLayout(window.get());
        tree = std::make_unique<ContactTree>(book, window.get());
        editor = new DetailEditor(book, *tree, window.get());
        layout->addWidget(tree->List());
        layout->addWidget(editor, 1);
        // The combo needs its entries before a contact is shown, or there would be no row to
        // select for the contact's category.
        FillCategoryCombo(editor->ICBCat(), book, {});
        // Connected before the first rebuild, so that any selection change from then on reaches
        // the editor.
        tree->OnSelectionChanged = [this] { editor->ListClick(); };
        editor->OnUpdateStatusBar = [this] { ++statusRefreshes; };
        editor->OnInputRefused = [this](const QString& m) { refused.push_back(m); };
        tree->RebuildContactTree();
        window->resize(800, 640);
    }
    // Focusing the contact changes the selection, which calls ListClick() and fills the editors. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void Show(int32_t i) {
        ASSERT_TRUE(tree->FocusContact(i));
        ASSERT_EQ(tree->FocusedContact(), i);
    }
    template <class T = QLineEdit>
    T* Editor(const char* name) {
        // EXPECT is used because ASSERT cannot appear in a function that returns a value. A
        // missing control is therefore reported and null is returned to the caller.
        T* w = editor->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Tests that check the keyboard focus need an active window, and activation may arrive late,
    // hence the wait.
    void ShowWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Members are destroyed in reverse order, so the book, which the tree and the editor refer to,
    // goes last. The editor is a plain pointer because the layout makes it a child of the window,
    // which deletes it.
    TPhoneBook book;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<ContactTree> tree;
    DetailEditor* editor = nullptr;
    int statusRefreshes = 0;
    std::vector<QString> refused;
};

TEST_F(DetailEditorTest, EveryControlCarriesItsName) {
    EXPECT_EQ(editor->objectName(), "JvPageControl1");
    std::vector<std::string> names = {"TabSheet1", "TabSheet2", "TabSheet3", "Mailing", "FaxingList",
                                      "FlatMemo1", "FlatMemo3", "FlatMemoComments", "JvDateEdit1",
                                      "ListView1", "ICBCat", "CorelButton1", "CorelButton3"};
    for (int n = 1; n <= 43; ++n) names.push_back("FlatEdit" + std::to_string(n));
    for (int n = 1; n <= 8; ++n) names.push_back("GroupBox" + std::to_string(n));
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                  26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46})
        names.push_back("Label" + std::to_string(n));
    for (const std::string& n : names)
        EXPECT_NE(editor->findChild<QWidget*>(QString::fromStdString(n)), nullptr) << n;
    // ASSERT stops the test at a missing button, since the next line dereferences it.
    for (int n = 1; n <= 25; ++n) {
        auto* button = editor->findChild<QToolButton*>(QStringLiteral("FlatSpeedButton%1").arg(n));
        ASSERT_NE(button, nullptr) << n;
        EXPECT_FALSE(button->isEnabled()) << n;
    }
    EXPECT_EQ(editor->findChild<QGroupBox*>("GroupBox1")->title(), "Civic Address");
    EXPECT_EQ(editor->findChild<QLabel*>("Label37")->text(), "Categorie :");
}

TEST_F(DetailEditorTest, ShowsEveryFieldInItsEditor) {
    Show(1);
    for (const DetailField& f : DetailFields()) {
        QWidget* w = editor->findChild<QWidget*>(QLatin1String(f.editor));
        // A field's editor is either a single-line edit or a memo. Whatever is not a QLineEdit is
        // cast to QPlainTextEdit without a check, so a third kind of editor in the table would
        // need its own branch here.
        QString shown = qobject_cast<QLineEdit*>(w) ? static_cast<QLineEdit*>(w)->text()
                                                    : static_cast<QPlainTextEdit*>(w)->toPlainText();
        std::string expected = book.Contacts[1].Text(f.field);
        // The memo gives its lines back separated by a bare line feed, while the record holds CR
        // LF.
        if (f.field == fnStreet) expected = "bstreet\nline 2";
        EXPECT_EQ(shown.toStdString(), expected) << f.editor;
    }
    EXPECT_EQ(editor->ICBCat()->currentIndex(), 1);
    auto* children = Editor<QListWidget>("ListView1");
    ASSERT_EQ(children->count(), 10);
    EXPECT_EQ(children->item(0)->text(), "b46");
    // Showing a contact takes the undo copy and must not count as a modification.
    EXPECT_EQ(book.UndoContact, book.Contacts[1]);
    EXPECT_EQ(book.UndoContactIndex, 1);
    EXPECT_TRUE(book.EditingEnabled);
    EXPECT_FALSE(book.BookModified);
}

TEST_F(DetailEditorTest, EachEditorStoresIntoItsOwnFieldOfTheFocusedContact) {
    Show(0);
    for (const DetailField& f : DetailFields()) {
        // The snapshot is taken anew in each round because contact 0 keeps the "12" of the editors
        // already tried. The flag is cleared too, so each editor has to set it by itself.
        const std::vector<TEnreg> before = book.Contacts;
        book.BookModified = false;
        QWidget* w = editor->findChild<QWidget*>(QLatin1String(f.editor));
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText("12");
        else
            static_cast<QPlainTextEdit*>(w)->setPlainText("12");
        TEnreg expected = before[0];
        // Comparing whole records catches a text that also lands in a second field. When the first
        // name becomes "12" the contact changes group, and it must stay focused for the remaining
        // editors to store into it.
        expected.Text(f.field) = "12";
        EXPECT_EQ(book.Contacts[0], expected) << f.editor;
        EXPECT_EQ(book.Contacts[1], before[1]);
        EXPECT_EQ(book.Contacts[2], before[2]);
        EXPECT_TRUE(book.BookModified) << f.editor;
    }
    EXPECT_GT(statusRefreshes, 0);
}

// The editor-to-field table written out again by hand, independently of DetailFields():
// a swapped pair there would pass the test above and silently file texts in wrong fields.
TEST_F(DetailEditorTest, EditorFieldTableAsDeclared) {
    struct Row {
        const char* editor;
        // A pointer to member names the field itself, so the table does not depend on the field
        // numbers that DetailFields() uses.
        TText TEnreg::*field;
        const char* label;
    };
    const Row rows[] = {
        {"FlatEdit1", &TEnreg::FirstName, "Fisrt Name:"},
        {"FlatEdit2", &TEnreg::Surname, "Surname:"},
        {"FlatEdit3", &TEnreg::Title, "Title :"},
        {"FlatEdit14", &TEnreg::Nickname, "Nickname :"},
        {"FlatMemo1", &TEnreg::Street, "Street:"},
        {"FlatEdit5", &TEnreg::PostalCode, "Post. Code:"},
        {"FlatEdit4", &TEnreg::City, "City:"},
        {"FlatEdit6", &TEnreg::State, "Prov/State:"},
        {"FlatEdit7", &TEnreg::Country, "Country:"},
        {"FlatEdit8", &TEnreg::Phone1, "Personal:"},
        {"FlatEdit9", &TEnreg::Phone2, "Personal2:"},
        {"FlatEdit40", &TEnreg::Phone3, "Personal3:"},
        {"FlatEdit10", &TEnreg::Fax, "Fax:"},
        {"FlatEdit11", &TEnreg::WorkPhone, "Work:"},
        {"FlatEdit12", &TEnreg::Mobile, "Mobile:"},
        {"FlatEdit13", &TEnreg::Pager, "Pager:"},
        {"FlatEdit15", &TEnreg::EMail1, "E Mail:"},
        {"FlatEdit18", &TEnreg::EMail2, "E Mail2:"},
        {"FlatEdit19", &TEnreg::EMail3, "E Mail3:"},
        {"FlatEdit16", &TEnreg::Web1, "Web Site 1:"},
        {"FlatEdit17", &TEnreg::Web2, "Web Site 2:"},
        {"FlatEdit41", &TEnreg::Icq, "ICQ:"},
        {"FlatEdit27", &TEnreg::Company, "Company:"},
        {"FlatMemo3", &TEnreg::CompanyStreet, "Street:"},
        {"FlatEdit29", &TEnreg::CompanyCity, "City:"},
        {"FlatEdit30", &TEnreg::CompanyPostalCode, "Post. Code:"},
        {"FlatEdit31", &TEnreg::CompanyState, "Prov/State:"},
        {"FlatEdit32", &TEnreg::CompanyCountry, "Country:"},
        {"FlatEdit22", &TEnreg::Department, "Departement"},
        {"FlatEdit28", &TEnreg::Office, "Office"},
        {"FlatEdit37", &TEnreg::Job, "Job title:"},
        {"FlatEdit38", &TEnreg::Assistant, "Assistante:"},
        {"FlatEdit33", &TEnreg::CompanyPhone, "Company phone:"},
        {"FlatEdit34", &TEnreg::CompanyFax, "Company Fax:"},
        {"FlatEdit20", &TEnreg::OfficePhone, "Office phone:"},
        {"FlatEdit21", &TEnreg::OfficeFax, "Office Fax:"},
        {"FlatEdit23", &TEnreg::AssistantPhone, "Assitant Phone:"},
        {"FlatEdit24", &TEnreg::AssistantFax, "Assistant  Fax:"},
        {"FlatEdit25", &TEnreg::CompanyMobile, "Mobile:"},
        {"FlatEdit26", &TEnreg::Telex, "Telex"},
        {"FlatEdit35", &TEnreg::CompanyEMail1, "E Mail"},
        {"FlatEdit42", &TEnreg::CompanyEMail2, "E Mail"},
        {"FlatEdit43", &TEnreg::CompanyEMail3, "E Mail"},
        {"FlatEdit36", &TEnreg::CompanyWeb, "Web site:"},
        {"JvDateEdit1", &TEnreg::Birthday, "Birthday:"},
        {"FlatEdit39", &TEnreg::Spouse, "Spouse:"},
        {"FlatMemoComments", &TEnreg::Comment, nullptr},
    };
    // Equal sizes, together with the check below that no editor is listed twice, reveal an entry
    // that was added to one table and not to the other.
    ASSERT_EQ(std::size(rows), DetailFields().size());
    Show(0);
    std::set<std::string> editorsSeen;
    for (const Row& row : rows) {
        EXPECT_TRUE(editorsSeen.insert(row.editor).second) << row.editor;
        const TEnreg before = book.Contacts[0];
        QWidget* w = editor->findChild<QWidget*>(QLatin1String(row.editor));
        ASSERT_NE(w, nullptr) << row.editor;
        // What the editor shows is its own field.
        const QString shown = qobject_cast<QLineEdit*>(w) ? static_cast<QLineEdit*>(w)->text()
                                                         : static_cast<QPlainTextEdit*>(w)->toPlainText();
        EXPECT_EQ(shown.toStdString(), [&] {
            // Turns the stored text into what a memo shows by removing the CR of each CR LF pair:
            // "astreet\r\nline 2" becomes "astreet\nline 2". Every pass removes one character, so
            // the loop ends when no pair is left.
            std::string t = before.*row.field;
            for (size_t p; (p = t.find("\r\n")) != std::string::npos;) t.erase(p, 1);
            return t;
        }()) << row.editor;
        // What it stores goes to that field and no other.
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setText("77");
        else
            static_cast<QPlainTextEdit*>(w)->setPlainText("77");
        TEnreg expected = before;
        expected.*row.field = "77";
        EXPECT_EQ(book.Contacts[0], expected) << row.editor;
        // Its label carries the declared caption.
        if (row.label) {
            // The two label members differ in meaning: in DetailField it is the object name of the
            // QLabel, in Row the caption expected on it. Captions are compared letter by letter,
            // so their unusual spellings count.
            const DetailField* f = nullptr;
            for (const DetailField& d : DetailFields())
                if (std::string(d.editor) == row.editor) f = &d;
            ASSERT_NE(f, nullptr) << row.editor;
            auto* label = editor->findChild<QLabel*>(QLatin1String(f->label));
            ASSERT_NE(label, nullptr) << row.editor;
            EXPECT_EQ(label->text().toStdString(), row.label) << row.editor;
        }
    }
}

TEST_F(DetailEditorTest, TypingStoresKeystrokesAndMemoLinesEndWithCrLf) {
    ShowWindow();
    Show(1);
    // Copies of the neighbours show that typing does not spill into other contacts.
    const TEnreg other0 = book.Contacts[0];
    const TEnreg other2 = book.Contacts[2];
    auto* city = Editor("FlatEdit4");
    city->clear();
    QTest::keyClicks(city, "Lyon");
    EXPECT_EQ(book.Contacts[1].City, "Lyon");
    auto* comments = Editor<QPlainTextEdit>("FlatMemoComments");
    comments->clear();
    comments->setFocus();
    QTest::keyClicks(comments, "one");
    // Return starts a new line in the memo, which must be stored as the two bytes CR LF.
    QTest::keyClick(comments, Qt::Key_Return);
    QTest::keyClicks(comments, "two");
    EXPECT_EQ(book.Contacts[1].Comment, "one\r\ntwo");
    EXPECT_EQ(book.Contacts[0], other0);
    EXPECT_EQ(book.Contacts[2], other2);
}

TEST_F(DetailEditorTest, EveryByteRoundTripsThroughTheEditors) {
    TEnreg odd = Distinct("x");
    // Holds 253 characters: the values 1 to 255 without CR and LF, which a single-line edit is not
    // meant to hold.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') all += static_cast<char>(b);
    odd.Title = all;
    // Windows-1252 assigns no character to 81, 8D, 8F, 90 and 9D, so these are the bytes most
    // easily lost on the way to Unicode and back.
    odd.Comment = "line\r\n\x80\x81\x8D\x8F\x90\x9D\xFF";
    book.Contacts[0] = odd;
    // The name goes back to "alice" so that the record still matches its item in the tree, which
    // is not rebuilt here.
    book.Contacts[0].FirstName = "alice";
    const TEnreg before = book.Contacts[0];
    Show(0);
    // Stores without any edit, so a difference can only come from the conversion to the widgets
    // and back.
    editor->StoreContactDetails(0);
    EXPECT_EQ(book.Contacts[0], before);
}

// A keystroke stores the whole record: memos the user did not touch must keep their bytes
// even when their line breaks are not CR LF (books written elsewhere, imports).
TEST_F(DetailEditorTest, UntouchedMemosKeepTheirLineBreakBytes) {
    // The three texts cover a bare LF, a bare CR and a mixture. Reading them back from the widgets
    // would normalise them, for example "unix\nline" into "unix\r\nline".
    book.Contacts[0].Comment = "unix\nline";
    book.Contacts[0].Street = "old mac\rline";
    book.Contacts[0].CompanyStreet = "mixed\r\r\nend\n\r";
    const TEnreg before = book.Contacts[0];
    Show(0);
    // Changes a field unrelated to the memos, which still triggers a store of the whole record.
    Editor("FlatEdit5")->setText("H2X");
    TEnreg expected = before;
    expected.PostalCode = "H2X";
    EXPECT_EQ(book.Contacts[0], expected);

    // The memo the user edits is stored as shown, its lines ending in CR LF.
    Editor<QPlainTextEdit>("FlatMemoComments")->setPlainText("unix\nline\nmore");
    // The bare LF between the first two lines has become CR LF as well, since the whole memo is
    // rewritten once it is edited.
    EXPECT_EQ(book.Contacts[0].Comment, "unix\r\nline\r\nmore");
    EXPECT_EQ(book.Contacts[0].Street, before.Street);
    EXPECT_EQ(book.Contacts[0].CompanyStreet, before.CompanyStreet);

    // Shown again after another contact: still untouched.
    Show(1);
    Show(0);
    // The value must differ from "H2X", because setText() with an unchanged text emits no
    // textChanged and nothing would be stored.
    Editor("FlatEdit5")->setText("H2Y");
    EXPECT_EQ(book.Contacts[0].Street, before.Street);
    EXPECT_EQ(book.Contacts[0].CompanyStreet, before.CompanyStreet);
}

TEST_F(DetailEditorTest, FirstLetterMovesTheContactToItsGroup) {
    ShowWindow();
    Show(0);  // alice, under "A"
    const TEnreg original = book.Contacts[0];
    auto* first = Editor("FlatEdit1");
    first->setFocus();
    first->selectAll();
    QTest::keyClick(first, Qt::Key_Delete);  // empty name: "@"
    // Emptying the name already moves the contact, so the item is looked up again after each step.
    EXPECT_EQ(tree->FocusedItem()->parent()->text(0), "@");
    // Only the "Z" changes the group; "ed" follows in the same edit. If the move reloaded the
    // editor or shifted its caret, the name would not come out as "Zed".
    QTest::keyClicks(first, "Zed");
    EXPECT_EQ(book.Contacts[0].FirstName, "Zed");
    QTreeWidgetItem* item = tree->FocusedItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(ContactTree::ContactIndexOf(item), 0);
    EXPECT_EQ(item->parent()->text(0), "Z");
    EXPECT_TRUE(item->parent()->isExpanded());
    EXPECT_EQ(item->text(0), "Zed");
    // The move changes the tree while the user is typing, so it must not take the keyboard focus
    // away from the edit.
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(first->text(), "Zed");
    // The undo copy is still the contact as it was first shown.
    EXPECT_EQ(book.UndoContact, original);
}

TEST_F(DetailEditorTest, FurtherLettersDoNotRebuild) {
    Show(0);
    QTreeWidgetItem* item = tree->FocusedItem();
    // "alice" and "alicia" share the first letter, so only the item's text has to change.
    Editor("FlatEdit1")->setText("alicia");
    EXPECT_EQ(tree->FocusedItem(), item);  // same item: no rebuild
    EXPECT_EQ(item->text(0), "alicia");
    Editor("FlatEdit1")->setText("Alicia");  // case of the first letter: rebuilt
    // The item is looked up afresh and not compared with the earlier pointer, so this test accepts
    // either a new item or the old one.
    EXPECT_NE(tree->FindContactNode(0), nullptr);
    EXPECT_EQ(tree->FocusedContact(), 0);
    EXPECT_EQ(tree->FocusedItem()->parent()->text(0), "A");
}

// A first-letter change moves the one item (check mark and all) into its new group at its
// sorted place; the rest of the tree is left as it was, and every contact is still found.
TEST_F(DetailEditorTest, FirstLetterChangeMovesTheItemInPlaceAndKeepsTheTreeConsistent) {
    // Several names share M, Z and A in mixed case, so a moved contact has to find its place among
    // others. The empty name adds a contact to the "@" group.
    const char* names[] = {"Mia", "mark", "Max", "Zoe", "zack", "Anna", "", "Moe"};
    for (const char* n : names) {
        TEnreg c = Distinct(n);
        c.FirstName = n;
        book.Contacts.push_back(c);
    }
    // The second round shows a flat list, where items have no parent; the group checks are skipped
    // there.
    for (bool grouping : {true, false}) {
        ContactTreeOptions options;
        options.GroupByInitial = grouping;
        options.CheckBoxes = true;
        tree->SetOptions(options);
        tree->RebuildContactTree();
        Show(0);  // alice
        // Pointers to items are taken after the rebuild, since those of the previous round may no
        // longer exist.
        QTreeWidgetItem* moved = tree->FocusedItem();
        moved->setCheckState(kNameColumn, Qt::Checked);
        QTreeWidgetItem* untouched = tree->FindContactNode(1);
        // The steps go forward and backward through the groups, and cover a lower-case "zz" and a
        // leading digit. The last one restores "alice", so the second round starts from the same
        // names as the first.
        for (const char* typed : {"Mona", "Zara", "Aaron", "zz", "9lives", "alice"}) {
            Editor("FlatEdit1")->setText(typed);
            ASSERT_EQ(tree->FocusedItem(), moved) << typed;  // the same item, still focused
            EXPECT_EQ(tree->FindContactNode(1), untouched) << typed;
            EXPECT_EQ(moved->checkState(kNameColumn), Qt::Checked);
            EXPECT_EQ(book.Contacts[0].FirstName, typed);
            if (grouping) {
                EXPECT_EQ(moved->parent()->text(kNameColumn).toStdString(),
                          GroupCaption(GroupOfName(typed))) << typed;
                EXPECT_TRUE(moved->parent()->isExpanded());
            }
            // Every contact once, under the group of its name, each level in name order.
            std::vector<int> seen(static_cast<size_t>(book.ContactCount()));
            QTreeWidget* list = tree->List();
            // Checks one level of the tree through an accessor, so that the same code serves the
            // children of a group and the top level of a flat list. A null parent means there is
            // no group to compare with. An ASSERT inside leaves the lambda only.
            auto checkLevel = [&](QTreeWidgetItem* parent, int count, auto child) {
                for (int k = 0; k < count; ++k) {
                    QTreeWidgetItem* item = child(k);
                    const auto index = ContactTree::ContactIndexOf(item);
                    ASSERT_TRUE(index.has_value());
                    ++seen[static_cast<size_t>(*index)];
                    EXPECT_EQ(tree->FindContactNode(*index), item);
                    if (parent) {
                        EXPECT_EQ(GroupCaption(GroupOfName(book.Contacts[static_cast<size_t>(*index)].FirstName)),
                                  parent->text(kNameColumn).toStdString());
                    }
                    // Asks that an item is not less than the one before it, so equal names may
                    // stand in either order.
                    if (k > 0) { EXPECT_FALSE(*item < *child(k - 1)) << typed << " at " << k; }
                }
            };
            if (grouping) {
                // Groups without contacts keep their top-level item, so the count does not depend
                // on the names.
                ASSERT_EQ(list->topLevelItemCount(), kGroupCount);
                for (int g = 0; g < kGroupCount; ++g) {
                    QTreeWidgetItem* group = list->topLevelItem(g);
                    checkLevel(group, group->childCount(), [&](int k) { return group->child(k); });
                }
            } else {
                checkLevel(nullptr, list->topLevelItemCount(), [&](int k) { return list->topLevelItem(k); });
            }
            // A count of 0 means a contact was lost in the move, 2 that it is listed twice.
            for (int32_t i = 0; i < book.ContactCount(); ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], 1) << typed;
        }
    }
}

TEST_F(DetailEditorTest, SurnameFirstEditorsSwapRoles) {
    // Makes the surname the leading name: it now decides the group, and the first name is shown in
    // column 1.
    tree->ListHeaderColumnClick(1);
    Show(1);  // Surname "b1" under "B"
    // "Robert" must not move the contact to "R", because only the surname counts for grouping now.
    Editor("FlatEdit1")->setText("Robert");
    EXPECT_EQ(tree->FocusedItem()->text(1), "Robert");
    EXPECT_EQ(tree->FocusedItem()->parent()->text(0), "B");
    Editor("FlatEdit2")->setText("Kane");
    EXPECT_EQ(tree->FocusedItem()->parent()->text(0), "K");
    EXPECT_EQ(book.Contacts[1].Surname, "Kane");
    EXPECT_EQ(book.Contacts[1].FirstName, "Robert");
}

TEST_F(DetailEditorTest, TitleEditKeepsTheFocusEvenWithAnEmptyFirstName) {
    ShowWindow();
    book.Contacts[0].FirstName.clear();
    // The name was changed directly in the book, which the tree cannot notice by itself.
    tree->RebuildContactTree();
    Show(0);
    auto* title = Editor("FlatEdit3");
    title->clear();
    title->setFocus();
    QTest::keyClicks(title, "Dr");
    EXPECT_EQ(book.Contacts[0].Title, "Dr");
    EXPECT_EQ(book.Contacts[0].FirstName, "");
    EXPECT_EQ(QApplication::focusWidget(), title);
}

TEST_F(DetailEditorTest, LockedContactAndGroupItemLeaveTheEditorsDisabled) {
    Show(1);
    EXPECT_TRUE(Editor("FlatEdit4")->isEnabled());
    Show(2);  // locked
    const TEnreg locked = book.Contacts[2];
    // The editors are disabled but still filled, so a locked contact can be read.
    for (const DetailField& f : DetailFields())
        EXPECT_FALSE(editor->findChild<QWidget*>(QLatin1String(f.editor))->isEnabled()) << f.editor;
    EXPECT_FALSE(editor->ICBCat()->isEnabled());
    EXPECT_FALSE(Editor<QPushButton>("CorelButton1")->isEnabled());
    EXPECT_FALSE(Editor<QListWidget>("ListView1")->isEnabled());
    EXPECT_EQ(Editor("FlatEdit4")->text(), "c5");
    // A disabled edit still accepts setText() and emits its signal. Disabling alone would not
    // protect the record, so the store itself has to refuse a locked contact.
    Editor("FlatEdit4")->setText("changed anyway");  // from code: still not stored
    EXPECT_EQ(book.Contacts[2], locked);

    Show(1);
    tree->List()->setCurrentItem(tree->List()->topLevelItem(0));  // the "@" group item
    EXPECT_FALSE(Editor("FlatEdit4")->isEnabled());
    EXPECT_EQ(Editor("FlatEdit4")->text(), "b5");  // the previous contact stays shown
}

TEST_F(DetailEditorTest, NumberFieldsTakeDigitsOnly) {
    ShowWindow();
    Show(1);
    auto* phone = Editor("FlatEdit8");
    phone->clear();
    phone->setFocus();
    // Of these characters 3, 3, 1, 2 and 3 get through, while the plus, space, letter and hyphen
    // are dropped.
    QTest::keyClicks(phone, "+33 1a2-3");
    EXPECT_EQ(phone->text(), "33123");
    QTest::keyClick(phone, Qt::Key_Backspace);
    EXPECT_EQ(phone->text(), "3312");
    QApplication::clipboard()->setText("999");
    // A paste that went through would give "3312999".
    QTest::keyClick(phone, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(phone->text(), "3312");
    EXPECT_EQ(book.Contacts[1].Phone1, "3312");
    // Keys that type nothing still move the caret, with Ctrl too.
    QTest::keyClick(phone, Qt::Key_Left, Qt::ControlModifier);
    // The number is a single word, so Ctrl with an arrow key jumps to its start or its end,
    // position 4.
    EXPECT_EQ(phone->cursorPosition(), 0);
    QTest::keyClick(phone, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(phone->cursorPosition(), 4);
    QTest::keyClick(phone, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(phone->text(), "3312");
    auto* email = Editor("FlatEdit15");  // not a number field
    email->clear();
    QTest::keyClicks(email, "a+b");
    EXPECT_EQ(email->text(), "a+b");
}

// Keys that type nothing printable are editing keys and reach a number field: Delete
// (whose text is the DEL control character) clears a selected number and takes one
// digit in the middle of one, and what is left is stored.
TEST_F(DetailEditorTest, DeleteWorksInNumberFields) {
    ShowWindow();
    Show(1);
    const struct {
        const char* editor;
        TText TEnreg::*field;
    } fields[] = {{"FlatEdit8", &TEnreg::Phone1}, {"FlatEdit34", &TEnreg::CompanyFax}};
    // The Delete key as the window systems give it: its text is DEL.
    auto pressDelete = [](QWidget* field) {
        // The text is given explicitly because it is the point of the test: a filter that dropped
        // every key whose text is not a digit would swallow Delete too.
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_Delete, QString(QChar(0x7F)), Qt::NoModifier);
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.editor);
        auto* number = Editor(f.editor);
        number->setFocus();
        number->selectAll();
        QTest::keyClicks(number, "5551234");
        ASSERT_EQ(number->text(), "5551234");
        // Behind "555", so Delete removes the "1" that follows and "5551234" becomes "555234".
        number->setCursorPosition(3);
        pressDelete(number);
        EXPECT_EQ(number->text(), "555234");
        EXPECT_EQ(book.Contacts[1].*f.field, "555234");
        QTest::keyClick(number, Qt::Key_Home);
        // From the start, Shift and End select the whole number, so the next Delete has to empty
        // the field and store the empty text.
        QTest::keyClick(number, Qt::Key_End, Qt::ShiftModifier);
        ASSERT_EQ(number->selectedText(), "555234");
        pressDelete(number);
        EXPECT_EQ(number->text(), "");
        EXPECT_EQ(book.Contacts[1].*f.field, "");
        // Printable characters other than digits are still dropped.
        QTest::keyClicks(number, "1a.2");
        EXPECT_EQ(number->text(), "12");
    }
}

TEST_F(DetailEditorTest, TextTheCodecCannotHoldIsRefused) {
    ShowWindow();
    Show(1);
    auto* city = Editor("FlatEdit4");
    city->setText("Lod");
    city->setFocus();
    // Puts the caret behind "Lod" without selecting it, so typed characters are appended and do
    // not replace the text.
    city->end(false);
    TypeText(city, QString::fromUtf8("\xC5\x82"));  // ł, not in Windows-1252
    EXPECT_EQ(city->text(), "Lod");
    EXPECT_EQ(book.Contacts[1].City, "Lod");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_TRUE(refused[0].contains(QString::fromUtf8("\xC5\x82"))) << refused[0].toStdString();
    // The euro sign is the single byte 80 in Windows-1252, so "Lod" ends up as "Lodz" followed by
    // that byte.
    TypeText(city, QString::fromUtf8("z\xE2\x82\xAC"));  // € is in the code page
    EXPECT_EQ(book.Contacts[1].City, "Lodz\x80");

    auto* street = Editor<QPlainTextEdit>("FlatMemo1");
    const std::string before = book.Contacts[1].Street;
    // insertPlainText() sends no key event, so a check on keystrokes alone would miss it. The memo
    // must fall back to its previous text and report the refusal once.
    street->insertPlainText(QString::fromUtf8("\xCE\xA9"));  // Ω, pasted
    EXPECT_EQ(street->toPlainText(), "bstreet\nline 2");
    EXPECT_EQ(book.Contacts[1].Street, before);
    EXPECT_EQ(refused.size(), 2u);
}

TEST_F(DetailEditorTest, ChildrenList) {
    book.Contacts[1].Children = {};
    // The only child sits in slot 1 behind an empty slot. The list skips empty slots, so "Ann"
    // appears as its first item.
    book.Contacts[1].Children[1] = "Ann";
    Show(1);
    auto* list = Editor<QListWidget>("ListView1");
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), "Ann");
    // Storing writes the list from slot 0 on, which moves "Ann" up and clears the slot she came
    // from.
    editor->StoreContactDetails(1);
    EXPECT_EQ(book.Contacts[1].Children[0], "Ann");
    EXPECT_EQ(book.Contacts[1].Children[1], "");

    auto* add = Editor<QPushButton>("CorelButton1");
    auto* remove = Editor<QPushButton>("CorelButton3");
    // One child and twelve clicks would make 13 rows, but the record has ten slots, so the list
    // must stop at 10.
    for (int k = 0; k < 12; ++k) add->click();
    EXPECT_EQ(list->count(), 10);
    list->item(1)->setText("Tom");
    EXPECT_EQ(book.Contacts[1].Children[1], "Tom");
    // The in-place editor the last Add opened is closed first, as Enter would.
    if (auto* open = list->findChild<QLineEdit*>("ListView1Editor"))
        QTest::keyClick(open, Qt::Key_Return);
    // Remove works on the selected row. It is enabled by the selection and disabled again once the
    // row is gone.
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    EXPECT_TRUE(remove->isEnabled());
    remove->click();
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(list->count(), 9);
    // Removing "Ann" moves "Tom" from slot 1 to slot 0. The last slot must be empty, or a removed
    // or shifted child would remain in the record.
    EXPECT_EQ(book.Contacts[1].Children[0], "Tom");
    EXPECT_EQ(book.Contacts[1].Children[9], "");
}

TEST_F(DetailEditorTest, CategoryChoiceStoresAndChangesTheIcon) {
    QList<QIcon> icons;
    for (int k = 0; k < 4; ++k) {
        QPixmap p(16, 16);
        // Each category gets an icon of its own, with hues 0, 60, 120 and 180. The check below
        // compares cache keys, which tell whether it is the same icon and not whether the pixels
        // look alike.
        p.fill(QColor::fromHsv(k * 60, 200, 200));
        icons.append(QIcon(p));
    }
    tree->SetCategoryIcons(icons);
    ContactTreeOptions options;
    options.ShowTreeImages = true;
    tree->SetOptions(options);
    tree->RebuildContactTree();
    Show(0);
    // Category 3 maps to icon 3 in the fixture's table, and the tree must show it without another
    // rebuild.
    editor->ICBCat()->setCurrentIndex(3);
    EXPECT_EQ(book.Contacts[0].Category, 3);
    EXPECT_EQ(tree->FocusedItem()->icon(0).cacheKey(), icons[3].cacheKey());
}

TEST_F(DetailEditorTest, TheDateButtonsCalendarShowsTheDateAndPicksOne) {
    editor->SetShortDateFormat("dd/MM/yyyy");
    Show(0);
    QLineEdit* date = Editor("JvDateEdit1");
    // Day and month are both below 13, so a swapped order would still parse but give 3 May and not
    // 5 March.
    date->setText("05/03/1980");
    QMenu* menu = Editor<QToolButton>("JvDateEdit1Button")->menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->findChild<QCalendarWidget*>(), nullptr);  // made when first asked for
    // Emitting the signal by hand runs the preparation without opening the popup, so the calendar
    // can be checked directly.
    emit menu->aboutToShow();
    auto* calendar = menu->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->selectedDate(), QDate(1980, 3, 5));
    emit calendar->clicked(QDate(1981, 4, 6));
    EXPECT_EQ(date->text(), "06/04/1981");
    // Shown again: the same calendar, on the edit's date or today when it holds none.
    date->clear();
    emit menu->aboutToShow();
    EXPECT_EQ(menu->findChildren<QCalendarWidget*>().size(), 1);
    EXPECT_EQ(calendar->selectedDate(), QDate::currentDate());

    // A click on the button pops the menu up with the calendar in it.
    ShowWindow();
    bool shown = false;
    // Queued before the click, since a menu opened by a tool button may run its own event loop and
    // hold up mouseClick() until it closes. Visibility is recorded while the menu is open, because
    // closing it hides the calendar too.
    QTimer::singleShot(200, menu, [&] {
        shown = menu->isVisible() && calendar->isVisible();
        menu->close();
    });
    QTest::mouseClick(Editor<QToolButton>("JvDateEdit1Button"), Qt::LeftButton);
    QTRY_VERIFY(!menu->isVisible());
    EXPECT_TRUE(shown);
}

TEST_F(DetailEditorTest, ClearingStoresNothing) {
    Show(0);
    const TEnreg before = book.Contacts[0];
    // Emptying the widgets makes them emit their change signals. If these were treated as user
    // input, contact 0 would be overwritten with empty texts while it is still the focused one.
    editor->ClearContactDetails();
    EXPECT_EQ(book.Contacts[0], before);
    EXPECT_TRUE(book.EditingEnabled);
    for (int n = 1; n <= 43; ++n) EXPECT_TRUE(Editor(("FlatEdit" + std::to_string(n)).c_str())->text().isEmpty());
    EXPECT_TRUE(Editor<QPlainTextEdit>("FlatMemo1")->toPlainText().isEmpty());
    EXPECT_EQ(Editor<QListWidget>("ListView1")->count(), 0);
    // The combo returns to its first entry although the contact is in category 1, and the
    // comparison above shows that the record kept its own.
    EXPECT_EQ(editor->ICBCat()->currentIndex(), 0);
}

} // namespace
} // namespace vl
