/*
 * Drives the find window through its real controls against a small phone book and checks which
 * contacts it hands over. The window gets the book at construction and its captions afterwards,
 * before it is shown. Where a test needs them, a fake main window supplies the focused contact and
 * the category filter through callbacks and records the hits. Since a hit also moves the focus, a
 * repeated search goes on from the last contact found. Tests that build a window call test::App()
 * first, because Qt needs its application object before any widget.
 */
#include "core/gui/FindWindow.h"
#include "QtTestApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace vl;

namespace {

// The tests rely on these positions: Anna 0, Bruno 1, Annabel 2, and 3 for the name whose last
// byte is 0xE9, an e acute in Windows-1252. Bruno alone has a spouse, and Annabel alone is in
// category 2.
TPhoneBook Book() {
    TPhoneBook book;
    for (const char* name : {"Anna", "Bruno", "Annabel", "Ren\xE9"}) {
        TEnreg c;
        c.FirstName = name;
        c.Category = 1;
        book.Contacts.push_back(c);
    }
    book.Contacts[1].Spouse = "Anna";
    book.Contacts[2].Category = 2;
    return book;
}

// Index i holds "Field" plus i + 1, so index 47 reads "Field48". Indexes 0 and 45 get real names
// that the tests look up.
std::vector<std::string> Captions() {
    std::vector<std::string> captions;
    for (int i = 1; i <= 49; ++i) captions.push_back("Field" + std::to_string(i));
    captions[0] = "First name";
    captions[45] = "Spouse";
    return captions;
}

// The main window's side: a focused contact and a category filter.
struct FakeTree {
    int focused = -1;
    int filter = 0;
    std::vector<int> shown;
    // The lambdas capture this, so the tree must not move or die while the window can still call
    // them.
    void Bind(TFFind& w) {
        w.OnFocusedContact = [this] { return focused; };
        w.OnCategoryFilter = [this] { return filter; };
        w.OnFound = [this](int i) {
            focused = i;
            shown.push_back(i);
        };
    }
};

} // namespace

TEST(FindWindow, ShowFillsTheFieldListAndTexts) {
    test::App();
    TPhoneBook book = Book();
    TFFind w(nullptr, book);
    w.FieldCaptions = Captions();
    w.Texts.Caption = "Chercher";
    w.Texts.Checkbox = "Champ entier";
    w.show();
    EXPECT_EQ(w.objectName(), "FFind");
    for (const char* name : {"Edit1", "combobox1", "CheckBox1", "CorelButton1", "Label1", "Label2"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
    ASSERT_EQ(w.combobox1->count(), 48);  // the address caption is not offered
    EXPECT_EQ(w.combobox1->currentIndex(), 0);
    EXPECT_EQ(w.combobox1->itemText(0), "First name");
    EXPECT_EQ(w.combobox1->itemText(47), "Field48");
    EXPECT_EQ(w.combobox1->maxVisibleItems(), 30);
    EXPECT_EQ(w.windowTitle(), "Chercher");
    EXPECT_EQ(w.CheckBox1->text(), "Champ entier");
    EXPECT_EQ(w.CorelButton1->text(), "Find next");
    EXPECT_EQ(w.Label1->text(), "Find : ");
}

TEST(FindWindow, ButtonAndF3WalkFromHitToHit) {
    test::App();
    TPhoneBook book = Book();
    TFFind w(nullptr, book);
    w.FieldCaptions = Captions();
    FakeTree tree;
    tree.Bind(w);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));

    QTest::keyClicks(w.Edit1, "Anna");
    QTest::mouseClick(w.CorelButton1, Qt::LeftButton);
    QTest::keyClick(&w, Qt::Key_F3);
    QTest::keyClick(w.Edit1, Qt::Key_F3);
    // The search starts with no focus (-1), finds Anna (0), then Annabel (2) because part of a
    // field is enough, then wraps round to 0. Bruno is passed over.
    EXPECT_EQ(tree.shown, (std::vector<int>{0, 2, 0}));

    // "Whole field only" with a prefix finds nothing and hands nothing over.
    w.CheckBox1->setChecked(true);
    w.Edit1->setText("Ann");
    EXPECT_EQ(w.FindNext(), -1);
    EXPECT_EQ(tree.shown.size(), 3u);

    // The spouse field, through the list; the category filter applies.
    w.CheckBox1->setChecked(false);
    w.Edit1->setText("Anna");
    w.combobox1->setCurrentIndex(45);
    // The focus is on contact 0 here, and Bruno (1) is the one with the spouse Anna. With the
    // filter set to 2 he drops out, as his category is 1.
    EXPECT_EQ(w.FindNext(), 1);
    tree.filter = 2;
    EXPECT_EQ(w.FindNext(), -1);
}

TEST(FindWindow, QueryReadsTheControls) {
    test::App();
    TPhoneBook book = Book();
    TFFind w(nullptr, book);
    w.FieldCaptions = Captions();
    FakeTree tree;
    tree.Bind(w);
    tree.filter = 3;
    w.show();
    w.Edit1->setText(QString::fromUtf8("Ren\xC3\xA9"));
    w.CheckBox1->setChecked(true);
    w.combobox1->setCurrentIndex(16);
    FindQuery q = w.Query();
    EXPECT_EQ(q.Text, "Ren\xE9");  // Windows-1252 bytes
    EXPECT_EQ(q.Selector, 16);
    EXPECT_TRUE(q.WholeField);
    EXPECT_EQ(q.CategoryFilter, 3);

    // A typed field name that is no entry chooses nothing; an exact one chooses its entry.
    w.combobox1->setEditText("Spou");
    EXPECT_EQ(w.Query().Selector, -1);
    w.combobox1->setEditText("Spouse");
    EXPECT_EQ(w.Query().Selector, 45);

    // A character outside the code page cannot be in any stored text.
    w.Edit1->setText(QString::fromUtf8("\xE2\x82\xAC\xE2\x98\x83"));  // euro sign (in 1252), snowman (not)
    // One character that cannot be encoded empties the whole text, although the euro sign alone
    // could be. An empty text then finds nothing.
    EXPECT_TRUE(w.Query().Text.empty());
    w.combobox1->setCurrentIndex(0);
    EXPECT_EQ(w.FindNext(), -1);
}

TEST(FindWindow, FindNextWithoutWindowDoesNothing) {
    EXPECT_EQ(FindNext(nullptr), -1);
}

TEST(FindWindow, ShownModallyTheWindowStillSearches) {
    test::App();
    TPhoneBook book = Book();
    // The QPointer turns null if the window is deleted elsewhere, so the delete below stays
    // harmless in that case.
    QPointer<TFFind> w = new TFFind(nullptr, book);
    w->FieldCaptions = Captions();
    FakeTree tree;
    tree.Bind(*w);
    // -2 is neither an index nor the -1 of a failed search, so it shows up if the timer never ran.
    int hit = -2;
    // exec() blocks, so the search is queued beforehand and runs inside the modal event loop. Its
    // close() is what lets exec() return.
    QTimer::singleShot(0, [&] {
        w->Edit1->setText("Bruno");
        hit = FindNext(w);  // what the main window's F3 handler calls
        w->close();
    });
    w->exec();
    delete w;
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(tree.shown, (std::vector<int>{1}));
}
