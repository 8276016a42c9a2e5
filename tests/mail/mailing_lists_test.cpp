// Mailing lists: member removal, the editor and its list dialog, the chooser,
// and the Mailing page of the main window (membership checks and history).
#include "mail/Mailing.h"
#include "mail/MailHistory.h"
#include "mail/gui/MailingListEditor.h"
#include "mail/gui/MailingPage.h"

#include "core/FileIO.h"
#include "core/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "MailTestBook.h"
#include "QtTestApp.h"

using namespace vl;

namespace {

// Gives each test its own copy, so changes do not carry over. Contacts are referred to by
// position: 0 Ann, 1 Bo with no first name, 2 Cy, 3 Di with no address.
TPhoneBook Book() {
    TPhoneBook book;
    // Names are held in a single-byte encoding, with FC for the u-umlaut; the editor test below
    // expects it converted for display.
    book.Contacts = {test::MailContact("Ann", "Lee", "ann@x.org"), test::MailContact("", "Bo", "bo@x.org"),
                     test::MailContact("Cy", "D\xfcrr", "cy@x.org"), test::MailContact("Di", "E", "")};
    // Ann is in this list twice on purpose: removal, editing and the membership boxes all have to
    // cope with a repeated member.
    TMailingList a{"Friends", "close ones", {0, 2, 0}, "me@x.org", "back@x.org", "text/html"};
    TMailingList b{"Club", "", {}, "club@x.org", "", "text/plain"};
    TMailingList c{"Work", "", {1, 2}, "w@x.org", "", "text/plain"};
    book.MailingLists = {a, b, c};
    return book;
}

// Creates the Qt application before a test builds its first widget; the tests make their own
// books.
class MailingListsTest : public ::testing::Test {
protected:
    void SetUp() override { test::App(); }
};

} // namespace

TEST_F(MailingListsTest, RemoveMemberTakesOutTheLastOccurrenceOnly) {
    // In the first case contact 0 stands at positions 0 and 2, and the one at 2 goes, leaving {0,
    // 2}. An absent contact and an empty list both return false and change nothing.
    const struct { std::vector<int32_t> members; int32_t contact; std::vector<int32_t> after; bool removed; } cases[] = {
        {{0, 2, 0}, 0, {0, 2}, true},
        {{5, 1, 7}, 1, {5, 7}, true},
        {{5, 1, 7}, 9, {5, 1, 7}, false},
        {{}, 0, {}, false},
    };
    for (const auto& c : cases) {
        TPhoneBook book;
        // The second list also holds contacts 0 and 1, so a removal reaching beyond the chosen
        // list would show.
        book.MailingLists = {{"L", "", c.members, "", "", ""}, {"M", "", {0, 1}, "", "", ""}};
        EXPECT_EQ(RemoveMailingListMember(book, 0, c.contact), c.removed);
        EXPECT_EQ(book.MailingLists[0].Members, c.after);
        EXPECT_EQ(book.MailingLists[1].Members, (std::vector<int32_t>{0, 1}));
    }
    TPhoneBook book = Book();
    // The book has three lists, so 7 and -1 are both out of range; the call refuses them by
    // returning false.
    EXPECT_FALSE(RemoveMailingListMember(book, 7, 0));
    EXPECT_FALSE(RemoveMailingListMember(book, -1, 0));
}

TEST_F(MailingListsTest, AddListStoresTheDialogTextsAndMarksTheBook) {
    TPhoneBook book = Book();
    TFMailingListEditor editor(nullptr, book);
    int modified = 0;
    editor.OnBookModified = [&] { ++modified; };
    std::vector<std::string> keys;
    editor.OnTranslateDialog = [&](TFNewList&, const char* key) { keys.push_back(key); };

    // The hook plays the user on the prepared dialog, so no one has to click. Cancelling comes
    // first, to show that it leaves book and counter alone.
    editor.OnShowDialog = [](TFNewList& d) { d.BCancelClick(); };
    editor.TBIAddClick();
    EXPECT_EQ(book.MailingListCount(), 3);
    EXPECT_FALSE(book.BookModified);
    EXPECT_EQ(modified, 0);

    editor.OnShowDialog = [](TFNewList& d) {
        EXPECT_EQ(d.CBContentType->currentText(), "text/plain");
        d.EName->setText("Neighbours");
        d.BOkClick();
    };
    editor.TBIAddClick();
    ASSERT_EQ(book.MailingListCount(), 4);
    // Compares the whole list: fields left blank are stored as empty strings, and a new list
    // starts without members.
    EXPECT_EQ(book.MailingLists[3], (TMailingList{"Neighbours", "", {}, "", "", "text/plain"}));
    EXPECT_TRUE(book.BookModified);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(editor.JvLList->topLevelItemCount(), 4);
    EXPECT_EQ(editor.JvLList->topLevelItem(3)->text(0), "Neighbours");
    // The dialog was prepared twice, because the cancelled attempt asked for its texts as well.
    EXPECT_EQ(keys, (std::vector<std::string>{"newlist", "newlist"}));
}

TEST_F(MailingListsTest, EditListChangesTextsKeepsMembersAndMarksTheBook) {
    TPhoneBook book = Book();
    // A type the dialog does not offer, to see what it shows and what pressing OK then stores.
    book.MailingLists[1].ContentType = "text/rtf";
    TFMailingListEditor editor(nullptr, book);
    std::vector<std::string> keys;
    editor.OnTranslateDialog = [&](TFNewList&, const char* key) { keys.push_back(key); };

    editor.TBIEditClick();  // nothing selected: nothing happens
    EXPECT_FALSE(book.BookModified);

    editor.JvLList->topLevelItem(1)->setSelected(true);
    editor.OnShowDialog = [](TFNewList& d) {
        EXPECT_EQ(d.EName->text(), "Club");
        EXPECT_EQ(d.CBContentType->currentText(), "text/html");  // unknown types show HTML
        d.EDescription->setText("Sunday \u00e9quipe");
        d.BOkClick();
    };
    editor.TBIEditClick();
    EXPECT_EQ(book.MailingLists[1].Description, "Sunday \xe9quipe");
    // OK stores the type on display, so the unknown text/rtf is replaced although the user changed
    // just the description.
    EXPECT_EQ(book.MailingLists[1].ContentType, "text/html");
    EXPECT_TRUE(book.BookModified);
    EXPECT_EQ(editor.JvLList->topLevelItem(1)->text(1), QString::fromUtf8("Sunday \u00e9quipe"));
    // One edit asks for two sets of texts in this order: those shared with the new-list dialog,
    // then those particular to editing.
    EXPECT_EQ(keys, (std::vector<std::string>{"newlist", "editmaillist"}));

    // Cancel, or erasing the name, keeps the list as it was.
    book.BookModified = false;
    editor.OnShowDialog = [](TFNewList& d) { d.EDescription->setText("x"); d.BCancelClick(); };
    editor.TBIEditClick();
    // An empty name makes OK act like Cancel, so the changed description is dropped too.
    editor.OnShowDialog = [](TFNewList& d) { d.EName->clear(); d.EDescription->setText("y"); d.BOkClick(); };
    editor.TBIEditClick();
    EXPECT_EQ(book.MailingLists[1].Description, "Sunday \xe9quipe");
    EXPECT_FALSE(book.BookModified);

    // Members are untouched by edits.
    editor.JvLList->clearSelection();
    // The old selection was cleared first, so exactly one list is selected when the edit starts.
    editor.JvLList->topLevelItem(0)->setSelected(true);
    editor.OnShowDialog = [](TFNewList& d) { d.EName->setText("Pals"); d.BOkClick(); };
    editor.TBIEditClick();
    EXPECT_EQ(book.MailingLists[0].Name, "Pals");
    // The repeated member survives in its place, so an edit neither sorts the members nor merges
    // duplicates.
    EXPECT_EQ(book.MailingLists[0].Members, (std::vector<int32_t>{0, 2, 0}));
}

TEST_F(MailingListsTest, LabelClickNeverCancelsTheListDialog) {
    TFNewList dialog(nullptr);
    dialog.EName->setText("Kept");
    dialog.show();
    QTest::mouseClick(dialog.LSender, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.EName->text(), "Kept");
}

TEST_F(MailingListsTest, SelectingAListShowsItsMembersAndDeleteRemovesThem) {
    TPhoneBook book = Book();
    TFMailingListEditor editor(nullptr, book);
    // Selecting the row is enough to fill the member view; no click or further call is needed.
    editor.JvLList->topLevelItem(2)->setSelected(true);
    ASSERT_EQ(editor.LBContacts->topLevelItemCount(), 2);
    EXPECT_EQ(editor.LBContacts->topLevelItem(0)->text(0), " Bo");  // empty first name keeps the blank
    EXPECT_EQ(editor.LBContacts->topLevelItem(1)->text(0), QString::fromUtf8("Cy D\u00fcrr"));
    EXPECT_EQ(editor.LBContacts->topLevelItem(1)->text(1), "cy@x.org");

    editor.JvLList->clearSelection();
    editor.JvLList->topLevelItem(0)->setSelected(true);
    ASSERT_EQ(editor.LBContacts->topLevelItemCount(), 3);
    // Rows 1 and 2 of {0, 2, 0} are Cy and the second Ann. Deleting both must leave the first Ann,
    // which is the {0} expected below.
    editor.LBContacts->topLevelItem(1)->setSelected(true);
    editor.LBContacts->topLevelItem(2)->setSelected(true);
    QTest::keyClick(editor.LBContacts, Qt::Key_Delete);
    EXPECT_EQ(book.MailingLists[0].Members, (std::vector<int32_t>{0}));
    EXPECT_EQ(editor.LBContacts->topLevelItemCount(), 1);
    EXPECT_TRUE(book.BookModified);
}

TEST_F(MailingListsTest, DeleteListMovesTheFollowingListsUp) {
    TPhoneBook book = Book();
    TFMailingListEditor editor(nullptr, book);
    editor.TBIDeleteClick();  // nothing selected
    EXPECT_EQ(book.MailingListCount(), 3);
    EXPECT_FALSE(book.BookModified);
    editor.JvLList->topLevelItem(0)->setSelected(true);
    // Lists are known by position, so removing the first moves Club from 1 to 0 and Work, with
    // members {1, 2}, from 2 to 1.
    editor.TBIDeleteClick();
    ASSERT_EQ(book.MailingListCount(), 2);
    EXPECT_EQ(book.MailingLists[0].Name, "Club");
    EXPECT_EQ(book.MailingLists[1].Members, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(editor.JvLList->topLevelItemCount(), 2);
    // The deleted list was the selected one, so the member view must not go on showing its
    // members.
    EXPECT_EQ(editor.LBContacts->topLevelItemCount(), 0);
    EXPECT_TRUE(book.BookModified);
}

TEST_F(MailingListsTest, ClosingTheEditorTellsTheMainWindowOnce) {
    TPhoneBook book = Book();
    TFMailingListEditor editor(nullptr, book);
    int closed = 0;
    editor.OnClosed = [&] { ++closed; };
    editor.show();
    editor.TBIExit->trigger();
    // Leaving through the exit action must report the closing once, not once for the action and
    // again for the window.
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(editor.isVisible());
}

TEST_F(MailingListsTest, ChooserReportsTheListOrMinusOne) {
    TPhoneBook book = Book();
    {
        TFSend chooser(nullptr, book);
        EXPECT_EQ(chooser.CBList->count(), 3);
        chooser.CBList->setCurrentIndex(2);
        chooser.BokClick();
        EXPECT_EQ(chooser.ItemIndex(), 2);
    }
    {
        TFSend chooser(nullptr, book);
        // Cancelling gives -1 even though the book has lists to choose from.
        chooser.BcancelClick();
        EXPECT_EQ(chooser.ItemIndex(), -1);
    }
    // Without any list there is nothing to pick, so OK has to give the same -1 as Cancel.
    TPhoneBook empty;
    TFSend chooser(nullptr, empty);
    chooser.BokClick();
    EXPECT_EQ(chooser.ItemIndex(), -1);
}

TEST_F(MailingListsTest, AddCheckedSkipsMembersAndKeepsTreeOrder) {
    TPhoneBook book = Book();
    // Builds a hook that answers the chooser: a negative k cancels, any other selects list k and
    // confirms. k is captured by value because the hook outlives this call. The cast relies on the
    // dialog passed in being the chooser.
    auto choose = [](int k) {
        return [k](QDialog& d) {
            auto& chooser = static_cast<TFSend&>(d);
            chooser.CBList->setCurrentIndex(k);
            k < 0 ? chooser.BcancelClick() : chooser.BokClick();
        };
    };
    EXPECT_EQ(AddCheckedToMailingList(nullptr, book, {1, 3}, {}, choose(-1)), -1);
    EXPECT_FALSE(book.BookModified);
    // Work starts as {1, 2}. Contact 2 is skipped, 3 is appended, 1 is skipped, and the second 3
    // is skipped because it is a member by then: {1, 2, 3}.
    EXPECT_EQ(AddCheckedToMailingList(nullptr, book, {2, 3, 1, 3}, {}, choose(2)), 2);
    EXPECT_EQ(book.MailingLists[2].Members, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(book.BookModified);
    book.BookModified = false;
    // Confirming with no contacts adds nothing, yet it returns the chosen list and marks the book
    // as changed.
    EXPECT_EQ(AddCheckedToMailingList(nullptr, book, {}, {}, choose(1)), 1);
    EXPECT_TRUE(book.BookModified);
    EXPECT_TRUE(book.MailingLists[1].Members.empty());
}

TEST_F(MailingListsTest, MailingPageShowsMembershipAndChangesIt) {
    TPhoneBook book = Book();
    TMailingPage page(nullptr, book);
    int modified = 0;
    page.OnBookModified = [&] { ++modified; };
    // Cy is in Friends and Work but not in Club, which gives the pattern checked, unchecked,
    // checked.
    page.SetSelectedContact(2);
    ASSERT_EQ(page.CLBMailingList->count(), 3);
    EXPECT_EQ(page.CLBMailingList->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(page.CLBMailingList->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(page.CLBMailingList->item(2)->checkState(), Qt::Checked);

    page.CLBMailingList->item(1)->setCheckState(Qt::Checked);
    EXPECT_EQ(book.MailingLists[1].Members, (std::vector<int32_t>{2}));
    EXPECT_TRUE(book.BookModified);
    // Exactly one notice, from the box ticked here: filling the boxes for the selected contact
    // must not be taken for a change by the user.
    EXPECT_EQ(modified, 1);

    // A contact twice in a list loses one occurrence and shows checked again.
    page.SetSelectedContact(0);
    // Friends holds {0, 2, 0}; unticking removes the last 0 and leaves {0, 2}. Ann is still a
    // member, so the refresh below ticks the box again.
    page.CLBMailingList->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(book.MailingLists[0].Members, (std::vector<int32_t>{0, 2}));
    page.MailingShow();
    EXPECT_EQ(page.CLBMailingList->item(0)->checkState(), Qt::Checked);

    // -1 means that no contact is selected: the boxes stay listed but unticked, and the history is
    // empty.
    page.SetSelectedContact(-1);
    for (int i = 0; i < page.CLBMailingList->count(); ++i)
        EXPECT_EQ(page.CLBMailingList->item(i)->checkState(), Qt::Unchecked);
    EXPECT_EQ(page.LVHistory->topLevelItemCount(), 0);
}

TEST_F(MailingListsTest, MailingPageListsTheContactsMailingsAndDeletesThem) {
    test::TempDir dir;
    TPhoneBook book = Book();
    book.PhoneBookFileName = dir.File("b.kxd");
    // Five mailings, S0 to S4, dated the 10th to the 14th. Ann receives each of them, and mailing
    // 2 twice, so her row numbers stop matching the history positions after it.
    for (int i = 0; i < 5; ++i) {
        TSendMessages m;
        m.Date = "1" + std::to_string(i) + "/12/2026";
        m.Time = "14:05:09";
        m.Subject = "S" + std::to_string(i);
        m.Body = "<p>body " + std::to_string(i) + "</p>";
        m.Recipients = {1, 0};
        if (i == 2) m.Recipients = {0, 3, 0};
        if (i == 4) m.Attachments = {"x.txt", "y.doc"};
        book.SentMails.push_back(m);
    }
    // Puts the history on disk first, so the check after the deletion can tell a rewritten file
    // from this one.
    WriteMailHistory(book.PhoneBookFileName, book.SentMails);
    TMailingPage page(nullptr, book);
    page.SetSelectedContact(0);
    // 1 + 1 + 2 + 1 + 1 = 6 rows, which stand for entries 0, 1, 2, 2, 3 and 4.
    ASSERT_EQ(page.LVHistory->topLevelItemCount(), 6);  // twice in mailing 2
    EXPECT_EQ(page.LVHistory->topLevelItem(0)->text(0), QString::fromUtf8("Message du 10/12/2026 \u00e0 14:05:09"));
    EXPECT_EQ(page.LVHistory->topLevelItem(2)->text(0), page.LVHistory->topLevelItem(3)->text(0));

    // Row 5 is entry 4, the one with attachments; using the row number as the position would run
    // past the last entry.
    page.LVHistory->setCurrentItem(page.LVHistory->topLevelItem(5));
    EXPECT_EQ(page.LObjDef->text(), "S4");
    // The separator follows each name, the last one included.
    EXPECT_EQ(page.LAttDef->text(), "x.txt , y.doc , ");
    EXPECT_TRUE(page.EMessage->toPlainText().contains("body 4"));

    // Rows 1 and 4 stand for entries 1 and 3.
    page.LVHistory->clearSelection();
    page.LVHistory->topLevelItem(1)->setSelected(true);
    page.LVHistory->topLevelItem(4)->setSelected(true);
    // Deleting takes the whole mailing out of the book, not just this contact's share, so Bo loses
    // entries 1 and 3 too.
    QTest::keyClick(page.LVHistory, Qt::Key_Delete);
    ASSERT_EQ(book.SentMailCount(), 3);
    EXPECT_EQ(book.SentMails[0].Subject, "S0");
    EXPECT_EQ(book.SentMails[1].Subject, "S2");
    EXPECT_EQ(book.SentMails[2].Subject, "S4");
    EXPECT_EQ(ReadWholeFile(dir.File("b.sdm")), EncodeMailHistory(book.SentMails));
    // S0 and S4 give one row each and S2 gives two, so four rows remain for Ann.
    EXPECT_EQ(page.LVHistory->topLevelItemCount(), 4);
    // The details shown belonged to the earlier current row, so they are cleared along with the
    // rebuilt list.
    EXPECT_TRUE(page.LObjDef->text().isEmpty());
}
