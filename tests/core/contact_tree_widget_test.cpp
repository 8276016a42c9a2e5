// The contact tree widget over a small book: grouping, name order, filter, check boxes,
// finding items, group expansion memory and next/previous.
#include "QtTestApp.h"
#include "core/gui/CategoryIcons.h"
#include "core/gui/ContactTree.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>

#include <memory>

namespace vl {
namespace {

// Qt needs its application object before the first QWidget is built, so SetUp calls this ahead of
// creating the host and the tree.
QApplication& App() { return vl::test::App(); }

// Six contacts: two under "@" by their first names (empty, digit, accented capital), one
// lower-case initial, and mixed categories.
TPhoneBook SmallBook() {
    TPhoneBook book;
    // The order of the add calls fixes each contact's index, and the tests name contacts by that
    // index. A new contact belongs at the end, or the expected numbers in every test shift.
    auto add = [&](const char* first, const char* surname, int32_t category) {
        TEnreg c;
        c.FirstName = first;
        c.Surname = surname;
        c.Category = category;
        book.Contacts.push_back(c);
    };
    add("alice", "Zimmer", 1);   // 0
    add("Bob", "Young", 2);      // 1
    add("", "Xavier", 1);        // 2
    add("bert", "Ames", 0);      // 3
    add("1st", "Wolf", 2);       // 4
    // The book holds Windows-1252 bytes, so the accented capital is the single byte C9. The escape
    // ends there because "m" is not a hex digit.
    add("\xC9mile", "Vidal", 1); // 5 (Émile)
    // Category numbers 0, 1 and 2 are positions in both lists below, so the count and the two
    // lists have to grow together.
    book.CategoryCount = 3;
    book.CategoryNames = {"None", "Personal", "Family"};
    book.CategoryIcons = {0, 1, 2};
    return book;
}

// Members are destroyed in reverse order of declaration: the tree, then the book, then the host.
// The tree works on the fixture's own book, so the book has to outlive it, and the list widget
// belongs to the host, which goes last.
class ContactTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // The book is filled before the tree is built, but no items are expected yet: each test
        // triggers the first fill itself, through a rebuild or a header click.
        book = SmallBook();
        host = std::make_unique<QWidget>();
        tree = std::make_unique<ContactTree>(book, host.get());
    }
    QTreeWidget* List() { return tree->List(); }
    // Searches the top-level captions and returns null when none matches. It is meaningful with
    // grouping on, since otherwise column 0 of the top level holds contact names. Items are looked
    // up anew on each call, so a rebuild between two calls does no harm.
    QTreeWidgetItem* Group(const char* letter) {
        for (int t = 0; t < List()->topLevelItemCount(); ++t)
            if (List()->topLevelItem(t)->text(0) == QLatin1String(letter)) return List()->topLevelItem(t);
        return nullptr;
    }
    // "main|other|index" of each child, in order.
    std::vector<std::string> Rows(QTreeWidgetItem* parent) {
        std::vector<std::string> rows;
        auto row = [](QTreeWidgetItem* i) {
            return (i->text(0) + "|" + i->text(1) + "|" + i->text(2)).toStdString();
        };
        if (parent)
            for (int k = 0; k < parent->childCount(); ++k) rows.push_back(row(parent->child(k)));
        else
            for (int t = 0; t < List()->topLevelItemCount(); ++t) rows.push_back(row(List()->topLevelItem(t)));
        return rows;
    }
    // An empty result means no contact has the focus. It compares unequal to every number, so
    // EXPECT_EQ(Focused(), 2) also fails when nothing is focused.
    std::optional<int32_t> Focused() { return tree->FocusedContact(); }

    std::unique_ptr<QWidget> host;
    TPhoneBook book;
    std::unique_ptr<ContactTree> tree;
};

TEST_F(ContactTreeTest, GroupedFirstNameOrder) {
    tree->RebuildContactTree();
    EXPECT_EQ(List()->objectName(), "List");
    // The groups are "@" followed by A to Z, and they are present even when no contact falls into
    // them.
    ASSERT_EQ(List()->topLevelItemCount(), 27);
    for (int g = 0; g < 27; ++g) {
        QTreeWidgetItem* item = List()->topLevelItem(g);
        EXPECT_EQ(item->text(0).toStdString(), GroupCaption(g));
        // Group rows carry a single space in the surname and index columns instead of an empty
        // text, so code that reads column 2 must not expect a number there.
        EXPECT_EQ(item->text(1), " ");
        EXPECT_EQ(item->text(2), " ");
        EXPECT_TRUE(ContactTree::IsGroupItem(item));
        EXPECT_FALSE(item->isExpanded());
        // An invalid check state means the view draws no check box at all, which differs from a
        // box that is unchecked.
        EXPECT_FALSE(item->data(0, Qt::CheckStateRole).isValid());
    }
    // An empty name, a digit and an accented letter all land in "@", in that order. The byte C9
    // from the book comes back as the UTF-8 pair C3 89, because the widget holds Unicode text.
    EXPECT_EQ(Rows(Group("@")), (std::vector<std::string>{"|Xavier|2", "1st|Wolf|4", "\xC3\x89mile|Vidal|5"}));
    EXPECT_EQ(Rows(Group("A")), (std::vector<std::string>{"alice|Zimmer|0"}));
    // Order ignores case: "bert" precedes "Bob" because e comes before o. A plain byte comparison
    // would put "Bob" first, since B is 42 hex and b is 62 hex.
    EXPECT_EQ(Rows(Group("B")), (std::vector<std::string>{"bert|Ames|3", "Bob|Young|1"}));
    EXPECT_EQ(tree->ShownContactCount(), 6);
    EXPECT_TRUE(List()->selectedItems().isEmpty());
    EXPECT_EQ(List()->headerItem()->text(0), "Name");
    EXPECT_EQ(List()->headerItem()->text(1), "Surname");
}

TEST_F(ContactTreeTest, UngroupedSurnameOrder) {
    ContactTreeOptions options;
    options.GroupByInitial = false;
    tree->SetOptions(options);
    tree->SetCaptions("First name", "Last name");
    // No rebuild is requested here: the header click both switches the name order and fills the
    // list. The rows checked below depend on that.
    tree->ListHeaderColumnClick(1);
    EXPECT_TRUE(tree->SurnameFirst());
    EXPECT_EQ(List()->headerItem()->text(0), "Last name");
    EXPECT_EQ(List()->headerItem()->text(1), "First name");
    // The surname moves to column 0 and the first name to column 1, while the contact index stays
    // in column 2. Code that finds a contact by column 2 therefore works in either order.
    EXPECT_EQ(Rows(nullptr), (std::vector<std::string>{"Ames|bert|3", "Vidal|\xC3\x89mile|5", "Wolf|1st|4",
                                                       "Xavier||2", "Young|Bob|1", "Zimmer|alice|0"}));
    EXPECT_EQ(tree->ShownContactCount(), 6);
    // Back to first names: a second click on the same section.
    tree->ListHeaderColumnClick(1);
    EXPECT_FALSE(tree->SurnameFirst());
    EXPECT_EQ(Rows(nullptr).front(), "|Xavier|2");
}

TEST_F(ContactTreeTest, GroupedSurnameOrder) {
    tree->ListHeaderColumnClick(1);
    // Every surname in the book starts with a plain letter, so "@" is empty although three first
    // names belong there. Grouping follows whichever name is shown first.
    EXPECT_EQ(Rows(Group("@")), std::vector<std::string>{});
    EXPECT_EQ(Rows(Group("A")), (std::vector<std::string>{"Ames|bert|3"}));
    EXPECT_EQ(Rows(Group("X")), (std::vector<std::string>{"Xavier||2"}));
    EXPECT_EQ(Rows(Group("Z")), (std::vector<std::string>{"Zimmer|alice|0"}));
}

TEST_F(ContactTreeTest, CategoryFilter) {
    struct Case {
        int filter;
        std::vector<int32_t> shown;  // sorted contact indexes
    };
    // Filter 0 shows everything, so contact 3, whose own category is 0, appears under that filter
    // alone. Filters 7 and -1 match no contact and must give an empty list, not the full one.
    const Case cases[] = {{0, {0, 1, 2, 3, 4, 5}}, {1, {0, 2, 5}}, {2, {1, 4}}, {7, {}}, {-1, {}}};
    for (bool grouping : {true, false}) {
        ContactTreeOptions options;
        options.GroupByInitial = grouping;
        tree->SetOptions(options);
        for (const Case& c : cases) {
            tree->SetFilter(c.filter);
            tree->RebuildContactTree();
            std::vector<int32_t> shown;
            for (int32_t i = 0; i < book.ContactCount(); ++i)
                if (tree->FindContactNode(i)) shown.push_back(i);
            EXPECT_EQ(shown, c.shown) << "filter " << c.filter << " grouping " << grouping;
            EXPECT_EQ(tree->ShownContactCount(), static_cast<int>(c.shown.size()));
            // Filtering empties groups but never removes them: filter 2 leaves 27 top-level items
            // when grouped and 2 when not.
            EXPECT_EQ(List()->topLevelItemCount(), grouping ? 27 : static_cast<int>(c.shown.size()));
        }
    }
}

TEST_F(ContactTreeTest, FilterComboRunsTheFilterChange) {
    QComboBox combo;
    FillCategoryCombo(&combo, book, {});
    // One entry per category, at the position of its number, so the combo's index can serve
    // directly as the filter value.
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.itemText(1), "Personal");
    tree->AttachFilterCombo(&combo);
    int changes = 0;
    tree->OnFilterChanged = [&] { ++changes; };
    combo.setCurrentIndex(2);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // sends the signal itself. A count of exactly 1 shows that the index change alone does not run
    // the filter change a second time.
    emit combo.activated(2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tree->Filter(), 2);
    // Contacts 1 and 4 have category 2. The list is already refilled here without an explicit
    // rebuild.
    EXPECT_EQ(tree->ShownContactCount(), 2);
}

TEST_F(ContactTreeTest, CheckBoxesAndIndexColumnFollowTheSettings) {
    tree->RebuildContactTree();
    EXPECT_FALSE(tree->FindContactNode(0)->data(0, Qt::CheckStateRole).isValid());
    // The index column is only hidden; its text still exists, and lookups read it in this state
    // too.
    EXPECT_TRUE(List()->isColumnHidden(2));

    ContactTreeOptions options;
    options.CheckBoxes = true;
    options.ShowIndexColumn = true;
    tree->SetOptions(options);
    tree->RebuildContactTree();
    EXPECT_FALSE(List()->isColumnHidden(2));
    for (int32_t i = 0; i < book.ContactCount(); ++i) {
        QTreeWidgetItem* item = tree->FindContactNode(i);
        EXPECT_EQ(item->checkState(0), Qt::Unchecked);
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
    // Options add check boxes to contact items alone, so group items never show up as checkable.
    EXPECT_FALSE(Group("A")->data(0, Qt::CheckStateRole).isValid());
    tree->FindContactNode(5)->setCheckState(0, Qt::Checked);
    tree->FindContactNode(3)->setCheckState(0, Qt::Checked);
    // Contact 5 sits under "@" and contact 3 under "B", so walking the list gives 5 before 3,
    // where sorting by index would give 3 before 5.
    EXPECT_EQ(tree->CheckedContacts(), (std::vector<int32_t>{5, 3}));  // display order
}

TEST_F(ContactTreeTest, FindContactNodeReadsTheIndexColumn) {
    tree->RebuildContactTree();
    for (int32_t i = 0; i < book.ContactCount(); ++i) {
        QTreeWidgetItem* item = tree->FindContactNode(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ContactTree::ContactIndexOf(item), i);
        EXPECT_NE(item->parent(), nullptr);
    }
    // The six contacts have indexes 0 to 5, so 6 is the first value past the end.
    EXPECT_EQ(tree->FindContactNode(6), nullptr);
    EXPECT_EQ(tree->FindContactNode(-1), nullptr);
    EXPECT_EQ(ContactTree::ContactIndexOf(Group("@")), std::nullopt);
    // An item added by someone else (as the duplicate command does) is found as well, and an
    // item taken away is not returned.
    auto* extra = new QTreeWidgetItem({"Copy", "", "6"});
    Group("C")->addChild(extra);
    EXPECT_EQ(tree->FindContactNode(6), extra);
    // The first child of "B" is bert, contact 3. takeChild hands ownership to the caller, so the
    // item has to be deleted here, and a remembered pointer to it would dangle.
    delete Group("B")->takeChild(0);
    EXPECT_EQ(tree->FindContactNode(3), nullptr);
    EXPECT_NE(tree->FindContactNode(1), nullptr);
}

TEST_F(ContactTreeTest, RefreshKeepsExactlyTheOpenGroups) {
    tree->RebuildContactTree();
    Group("@")->setExpanded(true);
    Group("B")->setExpanded(true);
    tree->PopUpRefreshClick();
    for (int t = 0; t < 27; ++t) {
        // Groups are fetched again after the refresh instead of being kept across it, since a
        // rebuild may replace the items.
        QTreeWidgetItem* g = List()->topLevelItem(t);
        EXPECT_EQ(g->isExpanded(), g->text(0) == "@" || g->text(0) == "B") << g->text(0).toStdString();
    }
    tree->PopUpExpandClick();
    EXPECT_TRUE(Group("Z")->isExpanded());
    tree->PopUpCollapseClick();
    EXPECT_FALSE(Group("B")->isExpanded());
}

TEST_F(ContactTreeTest, NameOrderSwitchRefocusesTheContact) {
    tree->RebuildContactTree();
    Group("A")->setExpanded(true);
    // Focusing a contact opens the group that holds it, otherwise the focused row would be out of
    // sight.
    ASSERT_TRUE(tree->FocusContact(1));  // Bob Young
    EXPECT_TRUE(Group("B")->isExpanded());
    tree->ListHeaderColumnClick(1);
    EXPECT_EQ(Focused(), 1);
    // Bob Young moves from group B to group Y when surnames lead. Open groups are not carried over
    // the switch: A and B were open before, and only Y, opened for the focused contact, is open
    // after it.
    EXPECT_EQ(tree->FocusedItem()->parent(), Group("Y"));
    for (int t = 0; t < 27; ++t)
        EXPECT_EQ(List()->topLevelItem(t)->isExpanded(), List()->topLevelItem(t)->text(0) == "Y");
    // The other sections change nothing but the focus.
    tree->ListHeaderColumnClick(0);
    tree->ListHeaderColumnClick(2);
    EXPECT_TRUE(tree->SurnameFirst());
    EXPECT_EQ(Focused(), 1);
}

TEST_F(ContactTreeTest, NextAndPreviousGrouped) {
    tree->RebuildContactTree();
    int shown = 0;
    tree->OnSelectionChanged = [&] { ++shown; };
    const int calls = shown;
    tree->TBNextClick();  // nothing focused: the "@" group, opened
    EXPECT_GT(shown, calls);
    EXPECT_EQ(tree->FocusedItem(), Group("@"));
    EXPECT_TRUE(Group("@")->isExpanded());
    tree->TBNextClick();
    EXPECT_EQ(Focused(), 2);
    tree->TBPreviousClick();  // first contact of the first group: stays
    EXPECT_EQ(Focused(), 2);
    tree->TBNextClick();
    tree->TBNextClick();
    EXPECT_EQ(Focused(), 5);
    tree->TBNextClick();  // next group A, its first child
    EXPECT_EQ(Focused(), 0);
    EXPECT_TRUE(Group("A")->isExpanded());
    // From alice the two steps go to bert and then Bob, crossing from group A into B and opening
    // it on the way.
    tree->TBNextClick();
    tree->TBNextClick();
    EXPECT_EQ(Focused(), 1);
    tree->TBNextClick();  // C is empty: the group item itself
    EXPECT_EQ(tree->FocusedItem(), Group("C"));
    tree->TBPreviousClick();  // back to B's last child
    EXPECT_EQ(Focused(), 1);
    ASSERT_TRUE(tree->FocusContact(1));
    // Walk to the end: "Z" is empty, then nothing moves.
    for (int k = 0; k < 30; ++k) tree->TBNextClick();
    EXPECT_EQ(tree->FocusedItem(), Group("Z"));
    EXPECT_EQ(List()->selectedItems().size(), 1);
}

TEST_F(ContactTreeTest, NextAndPreviousUngrouped) {
    ContactTreeOptions options;
    options.GroupByInitial = false;
    tree->SetOptions(options);
    tree->RebuildContactTree();
    tree->TBPreviousClick();  // nothing focused: first item
    EXPECT_EQ(Focused(), 2);
    tree->TBPreviousClick();
    EXPECT_EQ(Focused(), 2);
    std::vector<int32_t> walk;
    for (int k = 0; k < 7; ++k) {
        // Reading the value without a check relies on a contact having the focus, which holds here
        // because an ungrouped list has no group items.
        walk.push_back(*Focused());
        tree->TBNextClick();
    }
    // Six contacts take five moves, so the walk reaches contact 5 at the sixth entry, and the
    // seventh repeats it because next stays put on the last item.
    EXPECT_EQ(walk, (std::vector<int32_t>{2, 4, 0, 3, 1, 5, 5}));
}

TEST_F(ContactTreeTest, OpeningAGroupSortsItsChildren) {
    tree->RebuildContactTree();
    // Only the item's text changes, not the book. The item also stays in group B despite its new
    // initial, since only a rebuild assigns groups; opening the group merely reorders its
    // children.
    tree->FindContactNode(3)->setText(0, "zara");  // bert renamed without a rebuild
    Group("B")->setExpanded(true);
    EXPECT_EQ(Rows(Group("B")), (std::vector<std::string>{"Bob|Young|1", "zara|Ames|3"}));
}

TEST_F(ContactTreeTest, RightClickDoesNotSelect) {
    tree->RebuildContactTree();
    host->resize(300, 400);
    List()->resize(300, 400);
    // The widget has to be shown at a known size and the group opened before the item has a valid
    // rectangle to click on.
    host->show();
    Group("@")->setExpanded(true);
    QRect rect = List()->visualItemRect(tree->FindContactNode(2));
    ASSERT_TRUE(rect.isValid());
    QMouseEvent press(QEvent::MouseButtonPress, rect.center(), List()->viewport()->mapToGlobal(rect.center()),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // visualItemRect gives viewport coordinates, so the press goes to the viewport and not to the
    // list itself. sendEvent delivers it at once, so the result can be checked on the next line.
    QApplication::sendEvent(List()->viewport(), &press);
    EXPECT_TRUE(List()->selectedItems().isEmpty());
}

// Contact items read their names, icon and check mark from the book; what is set on an
// item (a renamed contact, a new category icon, a check mark, also through the view's model)
// stays, a copy keeps it, and an item that outlives the tree object shows no name.
TEST_F(ContactTreeTest, ItemsShowTheBookUntilGivenTheirOwn) {
    QPixmap red(8, 8), blue(8, 8);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    const QList<QIcon> icons = {QIcon(), QIcon(red), QIcon(blue)};
    tree->SetCategoryIcons(icons);
    ContactTreeOptions options;
    options.CheckBoxes = true;
    options.ShowTreeImages = true;
    tree->SetOptions(options);
    // Category 7 lies outside the three icons, and such a contact must show no icon instead of
    // failing.
    book.Contacts[4].Category = 7;  // no icon of its own
    tree->RebuildContactTree();
    // Copies of a QIcon share one cache key, so equal keys mean the same icon without comparing
    // pixels.
    auto iconKey = [](const QTreeWidgetItem* item) { return item->icon(0).cacheKey(); };

    QTreeWidgetItem* emile = tree->FindContactNode(5);
    ASSERT_NE(emile, nullptr);
    EXPECT_EQ(emile->text(0), QString::fromUtf8("\u00c9mile"));
    EXPECT_EQ(emile->text(1), "Vidal");
    EXPECT_EQ(emile->text(2), "5");
    EXPECT_EQ(emile->data(1, Qt::EditRole).toString(), "Vidal");
    EXPECT_EQ(iconKey(emile), icons[1].cacheKey());
    EXPECT_EQ(iconKey(tree->FindContactNode(1)), icons[2].cacheKey());
    EXPECT_TRUE(tree->FindContactNode(4)->icon(0).isNull());

    // The editors set the other name and the icon of the focused item.
    emile->setText(1, "Durand");
    emile->setIcon(0, icons[2]);
    EXPECT_EQ(emile->text(0), QString::fromUtf8("\u00c9mile"));
    EXPECT_EQ(emile->text(1), "Durand");
    EXPECT_EQ(emile->text(2), "5");
    EXPECT_EQ(iconKey(emile), icons[2].cacheKey());
    QTreeWidgetItem* bob = tree->FindContactNode(1);
    // Setting an empty icon counts as setting one. The item must not fall back to the blue icon of
    // its category in the book.
    bob->setIcon(0, QIcon());  // a category without an image
    EXPECT_TRUE(bob->icon(0).isNull());
    EXPECT_EQ(bob->text(1), "Young");

    // A check mark clicked in the view goes through the model.
    int changed = 0;
    QObject::connect(List(), &QTreeWidget::itemChanged, [&](QTreeWidgetItem* item, int) { changed += item == bob; });
    Group("B")->setExpanded(true);
    // The index is taken after the group is opened, because opening sorts the children and a plain
    // QModelIndex does not follow a row that moves.
    const QModelIndex bobIndex = List()->indexFromItem(bob, 0);
    EXPECT_EQ(bobIndex.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(List()->model()->setData(bobIndex, Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(bob->checkState(0), Qt::Checked);
    EXPECT_GT(changed, 0);
    EXPECT_EQ(tree->CheckedContacts(), (std::vector<int32_t>{1}));
    bob->setCheckState(0, Qt::Unchecked);
    EXPECT_TRUE(tree->CheckedContacts().empty());

    // clone returns an item that belongs to no tree, so the unique_ptr has to free it. The surname
    // set by hand is copied, while the first name can still be read from the book.
    std::unique_ptr<QTreeWidgetItem> copy(emile->clone());
    EXPECT_EQ(copy->text(1), "Durand");
    EXPECT_EQ(copy->text(0), QString::fromUtf8("\u00c9mile"));
    EXPECT_EQ(ContactTree::ContactIndexOf(copy.get()), 5);

    // The tree object goes first, the widget stays with its items.
    QTreeWidgetItem* alice = tree->FindContactNode(0);
    // The item pointers stay valid because the host still owns the list. Names and icons read
    // through the tree object turn empty, whereas the index and the surname set on the item itself
    // remain.
    tree.reset();
    EXPECT_EQ(alice->text(0), "");
    EXPECT_EQ(alice->text(2), "0");
    EXPECT_EQ(emile->text(1), "Durand");
    EXPECT_TRUE(alice->icon(0).isNull());
}

} // namespace
} // namespace vl
