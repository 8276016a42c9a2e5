// Faxing lists: member changes, the member rows with stale indexes, the list
// editor with its list dialog, and the chooser of Add checked items.
#include "faxdesk/FaxingLists.h"
#include "faxdesk/gui/FaxingListEditor.h"
#include "faxdesk/gui/FaxingPage.h"

#include "core/gui/LanguageApplier.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "QtTestApp.h"

using namespace vl;

namespace {

TEnreg Contact(const char* first, const char* surname, const char* fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.Fax = fax;
    return c;
}

// The odd cases are deliberate: Clients names contact 0 twice, Suppliers has no members, Bo has no
// first name and Cy has no fax number. Members are indexes into Contacts, here 0 to 3. The fields
// of a list are name, description, members, header and cover file, in that order.
TPhoneBook Book() {
    TPhoneBook book;
    // The book holds single-byte text, so the accented letter is the byte FC. A hex escape runs on
    // through any hex digits that follow; the r ends it here.
    book.Contacts = {Contact("Ann", "Lee", "0101"), Contact("", "Bo", "0202"), Contact("Cy", "D\xfcrr", ""),
                     Contact("Di", "E", "0404")};
    book.FaxingLists = {{"Clients", "paying ones", {0, 2, 0}, "ACME fax", "/covers/clients.txt"},
                        {"Suppliers", "", {}, "", ""},
                        {"Press", "", {1, 3}, "", ""}};
    return book;
}

class FaxingListsTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
};

std::vector<int32_t> Members(const TPhoneBook& book, int list) {
    return book.FaxingLists[static_cast<size_t>(list)].Members;
}

} // namespace

// Each case runs on list 0, beside a second list that also holds 0 and 1 and must stay untouched.
// Removing contact 0 from 0, 2, 0 leaves 0, 2; taking out the first one would leave 2, 0. The
// return value tells whether a member was found.
TEST_F(FaxingListsTest, RemoveMemberTakesOutTheLastOccurrenceFirst) {
    const struct {
        std::vector<int32_t> members;
        int32_t contact;
        std::vector<int32_t> after;
        bool removed;
    } cases[] = {
        {{0, 2, 0}, 0, {0, 2}, true},
        {{0, 2, 0, 2}, 2, {0, 2, 0}, true},
        {{5, 1, 7}, 1, {5, 7}, true},
        {{5, 1, 7}, 9, {5, 1, 7}, false},
        {{}, 0, {}, false},
    };
    for (const auto& c : cases) {
        TPhoneBook book;
        book.FaxingLists = {{"L", "", c.members, "", ""}, {"M", "", {0, 1}, "", ""}};
        EXPECT_EQ(RemoveFaxingListMember(book, 0, c.contact), c.removed);
        EXPECT_EQ(Members(book, 0), c.after);
        EXPECT_EQ(Members(book, 1), (std::vector<int32_t>{0, 1}));
    }
    TPhoneBook book = Book();
    // The book has three lists, so 3 is just past the end and -1 just before the start.
    EXPECT_FALSE(RemoveFaxingListMember(book, 3, 0));
    EXPECT_FALSE(RemoveFaxingListMember(book, -1, 0));
}

TEST_F(FaxingListsTest, AddingCheckedContactsTwiceAddsEachOnceAndSkipsUnknownIndexes) {
    TPhoneBook book = Book();
    // 0 is a member already; it does not keep the later contacts out.
    EXPECT_EQ(AddMembersToFaxingList(book, 0, {0, 1, 3, 17, -1}), 2);
    // The 2 returned above counts contacts 1 and 3: 0 was a member already, and 17 and -1 name
    // none of the four contacts. New members go to the end, and the double 0 from before is kept.
    EXPECT_EQ(Members(book, 0), (std::vector<int32_t>{0, 2, 0, 1, 3}));
    EXPECT_EQ(AddMembersToFaxingList(book, 0, {0, 1, 3}), 0);
    EXPECT_EQ(Members(book, 0), (std::vector<int32_t>{0, 2, 0, 1, 3}));
    EXPECT_EQ(AddMembersToFaxingList(book, 9, {0}), 0);
}

TEST_F(FaxingListsTest, MemberRowsShowAStaleIndexAsADeletedContact) {
    TPhoneBook book = Book();
    // With four contacts, 7 and -2 point at nothing. Their rows stay in place, flagged, and keep
    // the raw index.
    book.FaxingLists[2].Members = {3, 7, -2, 1};
    const std::vector<TFaxMemberRow> rows = FaxingListMemberRows(book, 2);
    // The name is first name, space, surname, so Bo without a first name starts with a space.
    const std::vector<TFaxMemberRow> expected = {{"Di E", "0404", 3, false},
                                                 {"(deleted contact)", "", 7, true},
                                                 {"(deleted contact)", "", -2, true},
                                                 {" Bo", "0202", 1, false}};
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(FaxingListMemberRows(book, 5).empty());
}

TEST_F(FaxingListsTest, AddListCancelAndEmptyNameChangeNothing) {
    TPhoneBook book = Book();
    TFFaxingListEditor editor(nullptr, book);
    int modified = 0;
    editor.OnBookModified = [&] { ++modified; };
    std::vector<std::string> keys;
    editor.OnTranslateDialog = [&](TFNewFaxList&, const char* key) { keys.push_back(key); };

    // Takes the place of running the dialog: the hook fills in the fields and calls the button
    // handlers as a user's clicks would.
    editor.OnShowDialog = [](TFNewFaxList& d) {
        d.EName->setText("Typed");
        d.EHeader->setText("kept header");
        d.EFaxCover->setText("/c.txt");
        d.BCancelClick();
        // Cancel empties name, description and cover, not the header.
        EXPECT_TRUE(d.EName->text().isEmpty());
        EXPECT_TRUE(d.EFaxCover->text().isEmpty());
        EXPECT_EQ(d.EHeader->text(), "kept header");
    };
    editor.TBIAddClick();
    // OK without a name says that one is needed and stores nothing.
    QStringList refused;
    editor.OnShowDialog = [&refused](TFNewFaxList& d) {
        d.OnRefused = [&refused](const QString& text) { refused << text; };
        d.EDescription->setText("no name");
        d.BOkClick();
        EXPECT_NE(d.result(), QDialog::Accepted);
    };
    editor.TBIAddClick();
    EXPECT_EQ(refused, QStringList{UiQText(kTxtFaxingListNeedsName)});
    EXPECT_EQ(book.FaxingListCount(), 3);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(modified, 0);

    editor.OnShowDialog = [](TFNewFaxList& d) {
        d.EName->setText("Neighbours");
        d.EDescription->setText("next door");
        d.EHeader->setText("From us");
        d.EFaxCover->setText("/home/me/cover.txt");
        d.BOkClick();
    };
    editor.TBIAddClick();
    ASSERT_EQ(book.FaxingListCount(), 4);
    EXPECT_EQ(book.FaxingLists[3], (TFaxingList{"Neighbours", "next door", {}, "From us", "/home/me/cover.txt"}));
    EXPECT_TRUE(book.BookModified);
    // One notice for three openings: the cancelled and the refused dialog must not report a
    // change.
    EXPECT_EQ(modified, 1);
    ASSERT_EQ(editor.JvFaxList->topLevelItemCount(), 4);
    EXPECT_EQ(editor.JvFaxList->topLevelItem(3)->text(2), "From us");
    EXPECT_EQ(editor.JvFaxList->topLevelItem(3)->text(3), "/home/me/cover.txt");
    // The dialog is translated at each opening, whatever its outcome.
    EXPECT_EQ(keys, (std::vector<std::string>{"newfaxlist", "newfaxlist", "newfaxlist"}));
}

TEST_F(FaxingListsTest, EditListShowsAtOnceKeepsMembersAndMarksTheBook) {
    TPhoneBook book = Book();
    TFFaxingListEditor editor(nullptr, book);
    std::vector<std::string> keys;
    editor.OnTranslateDialog = [&](TFNewFaxList&, const char* key) { keys.push_back(key); };

    editor.TBIEditClick();  // nothing selected: nothing happens
    EXPECT_TRUE(keys.empty());

    editor.JvFaxList->topLevelItem(0)->setSelected(true);
    editor.OnShowDialog = [](TFNewFaxList& d) {
        EXPECT_EQ(d.EName->text(), "Clients");
        EXPECT_EQ(d.EDescription->text(), "paying ones");
        EXPECT_EQ(d.EHeader->text(), "ACME fax");
        EXPECT_EQ(d.EFaxCover->text(), "/covers/clients.txt");
        d.EName->setText(QString::fromUtf8("Cl\u00e9ients"));
        d.BOkClick();
    };
    editor.TBIEditClick();
    // A single edit calls the hook twice: first with the key that adding uses, then with its own.
    EXPECT_EQ(keys, (std::vector<std::string>{"newfaxlist", "editfaxlist"}));
    // The name is typed as Unicode, but the book gets the single byte E9. The row checked below
    // shows it converted back.
    EXPECT_EQ(book.FaxingLists[0].Name, "Cl\xe9ients");
    EXPECT_EQ(Members(book, 0), (std::vector<int32_t>{0, 2, 0}));
    EXPECT_EQ(editor.JvFaxList->topLevelItem(0)->text(0), QString::fromUtf8("Cl\u00e9ients"));
    // The edit is a change to save, or it would be lost at exit without a prompt.
    EXPECT_TRUE(book.BookModified);

    // Cancel, an erased name, or no change at all keep the list as it was.
    book.BookModified = false;
    const TFaxingList before = book.FaxingLists[0];
    // The three runs are Cancel after typing, OK with the name erased, and OK with nothing
    // changed. The last one shows that pressing OK is not enough to mark the book; the list has to
    // differ.
    for (auto act : std::vector<std::function<void(TFNewFaxList&)>>{
             [](TFNewFaxList& d) { d.EDescription->setText("x"); d.BCancelClick(); },
             [](TFNewFaxList& d) {
                 d.OnRefused = [](const QString&) {};
                 d.EName->clear();
                 d.EHeader->setText("y");
                 d.BOkClick();
             },
             [](TFNewFaxList& d) { d.BOkClick(); }}) {
        editor.OnShowDialog = act;
        editor.TBIEditClick();
    }
    EXPECT_EQ(book.FaxingLists[0], before);
    EXPECT_FALSE(book.BookModified);
}

TEST_F(FaxingListsTest, SelectingAListShowsItsMembersAndDeleteKeyRemovesEachSelectedOnce) {
    TPhoneBook book = Book();
    // Contact 0 is in twice and 9 is past the four contacts, so one press of the key has to deal
    // with a repeat and a stale index together.
    book.FaxingLists[0].Members = {0, 2, 0, 9};
    TFFaxingListEditor editor(nullptr, book);
    editor.JvFaxList->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(editor.LBFaxContacts->topLevelItemCount(), 4);
    EXPECT_EQ(editor.LBFaxContacts->topLevelItem(0)->text(0), "Ann Lee");
    EXPECT_EQ(editor.LBFaxContacts->topLevelItem(0)->text(1), "0101");
    EXPECT_EQ(editor.LBFaxContacts->topLevelItem(1)->text(0), QString::fromUtf8("Cy D\u00fcrr"));
    EXPECT_EQ(editor.LBFaxContacts->topLevelItem(3)->text(0), "(deleted contact)");

    // Rows 1 (Cy), 2 (Ann, second time) and 3 (the stale index) go; the first Ann stays.
    for (int r : {1, 2, 3}) editor.LBFaxContacts->topLevelItem(r)->setSelected(true);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the result can be checked right after it.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(editor.LBFaxContacts, &del);
    // Each selected row takes out one entry: 0, 2, 0, 9 loses the 2, one 0 and the 9. Removing
    // contact 0 wherever it occurs would leave the list empty.
    EXPECT_EQ(Members(book, 0), (std::vector<int32_t>{0}));
    EXPECT_TRUE(book.BookModified);
    ASSERT_EQ(editor.LBFaxContacts->topLevelItemCount(), 1);
    EXPECT_EQ(editor.LBFaxContacts->topLevelItem(0)->text(0), "Ann Lee");
}

TEST_F(FaxingListsTest, DeletingListsLeavesTheRowsMatchingTheBook) {
    TPhoneBook book = Book();
    TFFaxingListEditor editor(nullptr, book);
    int closed = 0;
    editor.OnClosed = [&] { ++closed; };
    editor.TBIDeleteClick();  // nothing selected
    EXPECT_EQ(book.FaxingListCount(), 3);
    EXPECT_FALSE(book.BookModified);

    editor.JvFaxList->topLevelItem(1)->setSelected(true);
    editor.TBIDeleteClick();
    ASSERT_EQ(book.FaxingListCount(), 2);
    // Press moves from place 2 to 1 in the book, and the row has to move with it, or row 1 would
    // no longer stand for list 1.
    EXPECT_EQ(book.FaxingLists[1].Name, "Press");
    EXPECT_EQ(editor.JvFaxList->topLevelItem(1)->text(0), "Press");
    EXPECT_TRUE(book.BookModified);

    for (int i = 0; i < 2; ++i) {
        editor.JvFaxList->topLevelItem(0)->setSelected(true);
        editor.TBIDeleteClick();
    }
    EXPECT_EQ(book.FaxingListCount(), 0);
    EXPECT_EQ(editor.JvFaxList->topLevelItemCount(), 0);
    EXPECT_EQ(editor.LBFaxContacts->topLevelItemCount(), 0);
    editor.TBIExit->trigger();
    EXPECT_EQ(closed, 1);
}

TEST_F(FaxingListsTest, CoverFileComesFromTheChooserUnlessThePathCannotBeStored) {
    TFNewFaxList dialog(nullptr);
    QStringList refused;
    dialog.OnRefused = [&](const QString& text) { refused << text; };
    dialog.ChooseCoverFile = [](const QString&) { return QStringLiteral("/docs/lettre d\u00e9but.txt"); };
    dialog.BFaxCover->click();
    EXPECT_EQ(dialog.EFaxCover->text(), QString::fromUtf8("/docs/lettre d\u00e9but.txt"));
    // This character does not fit the book's single-byte text, so the path is refused and the
    // field keeps the earlier one.
    dialog.ChooseCoverFile = [](const QString&) { return QString::fromUtf8("/docs/\u4e2d.txt"); };
    dialog.BFaxCover->click();
    EXPECT_EQ(dialog.EFaxCover->text(), QString::fromUtf8("/docs/lettre d\u00e9but.txt"));
    EXPECT_EQ(refused.size(), 1);
    // A null string, as a cancelled file dialog returns, leaves the path alone.
    dialog.ChooseCoverFile = [](const QString&) { return QString(); };
    dialog.BFaxCover->click();
    EXPECT_EQ(dialog.EFaxCover->text(), QString::fromUtf8("/docs/lettre d\u00e9but.txt"));
}

TEST_F(FaxingListsTest, ChooserAddsCheckedContactsOrNothing) {
    TPhoneBook book = Book();
    // Makes a hook that selects the list at index and then presses OK or Cancel. It also checks
    // that the chooser offers all three lists with the first one preselected. The static_cast
    // checks nothing at run time, so the hook fits this chooser only.
    auto pick = [](int index, bool ok) {
        return [index, ok](QDialog& d) {
            auto& chooser = static_cast<TFSendToFax&>(d);
            EXPECT_EQ(chooser.CBListFax->count(), 3);
            EXPECT_EQ(chooser.CBListFax->currentIndex(), 0);
            chooser.CBListFax->setCurrentIndex(index);
            if (ok) chooser.BokClick(); else chooser.BcancelClick();
        };
    };
    EXPECT_EQ(AddCheckedToFaxingList(nullptr, book, {1, 3}, {}, pick(1, false)), -1);
    EXPECT_FALSE(book.BookModified);
    // The result is the place of the chosen list, not the number of contacts added: two go in here
    // and 1 comes back. Cancel gave -1.
    EXPECT_EQ(AddCheckedToFaxingList(nullptr, book, {1, 3}, {}, pick(1, true)), 1);
    // 3 is a member already, so only 0 is appended, which gives 1, 3, 0.
    EXPECT_EQ(AddCheckedToFaxingList(nullptr, book, {3, 0}, {}, pick(1, true)), 1);
    EXPECT_EQ(Members(book, 1), (std::vector<int32_t>{1, 3, 0}));
    EXPECT_TRUE(book.BookModified);

    // With no faxing list the chooser is empty and nothing changes.
    TPhoneBook empty = Book();
    empty.FaxingLists.clear();
    // OK with no list to choose from gives -1, just as Cancel does.
    EXPECT_EQ(AddCheckedToFaxingList(nullptr, empty, {0}, {}, [](QDialog& d) {
                  EXPECT_EQ(static_cast<TFSendToFax&>(d).CBListFax->count(), 0);
                  static_cast<TFSendToFax&>(d).BokClick();
              }),
              -1);
    EXPECT_FALSE(empty.BookModified);
}
