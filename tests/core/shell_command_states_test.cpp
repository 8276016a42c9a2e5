/*
 * Checks, without opening a window, how the state of a book and the focused list item decide which
 * commands are on and what the status bar says. An input is built by hand or derived from a book
 * by CommandStateInputFor, then passed to ComputeCommandStates, whose result is asked item by
 * item. An item can be on, off or absent, and absent means its present state is kept, so the tests
 * treat absent and off as different answers. The status bar functions are checked the same way,
 * from plain input to texts and widths.
 */
#include "core/BookCrypt.h"
#include "core/CommandStates.h"
#include "core/ContactCommands.h"
#include "core/PhoneBook.h"

#include <gtest/gtest.h>

#include <map>

namespace vl {
namespace {

// Expected state per item: '1' on, '0' off, '-' left alone.
struct Column {
    const char* name;
    CommandStateInput in;
    std::map<std::string, char> expect;
};

// The undo copy flag follows `contact`, so a focused contact made here can always be undone. That
// is why the undo rows of the matrix are on in the contact column; cases without a copy are left
// to the undo test below.
CommandStateInput Make(bool encrypted, bool contact, int selected, int count, bool locked = false) {
    CommandStateInput in;
    in.Encrypted = encrypted;
    in.FocusedIsContact = contact;
    in.SelectedCount = selected;
    in.ContactCount = count;
    in.FocusedLocked = locked;
    in.FocusedHasUndoCopy = contact;
    return in;
}

// Each string holds one character per column. "10-0" for Delete reads: on for a contact, off for a
// group with 1 selected, no answer for a group with 3 selected, off when encrypted.
TEST(ShellCommandStates, MatrixOfTheFourStates) {
    //                         contact  group<2  group>=2  encrypted
    const std::map<std::string, std::string> rows = {
        {"TBAdd",          "111" "0"}, {"Add", "1110"}, {"PopUpAdd", "1110"},
        {"TBCopy",         "1000"}, {"Copie", "1000"}, {"TBMail", "1000"}, {"Mail", "1000"},
        {"TBWeb",          "1000"}, {"Web", "1000"}, {"TBWrite", "1000"}, {"Write", "1000"},
        {"Dial",           "1000"}, {"TBDial", "1000"}, {"TBDuplicate", "1000"},
        {"Duplicate",      "1000"}, {"PopUpDuplicate", "1000"},
        {"Delete",         "10-0"}, {"PopUpDelete", "10-0"}, {"TBDelete", "10-0"},
        {"PopUpChangeCat", "101-"},
        {"TBEncrypt",      "1110"}, {"Encrypt", "1110"},
        {"TBDecrypt",      "0001"}, {"Uncrypt", "0001"},
        {"Lock",           "1110"}, {"PopUpLock", "1110"}, {"TBLock", "1110"},
        {"Unlock",         "1110"}, {"PopUpUnlock", "1110"}, {"TBUnlock", "1110"},
        {"TBUndo",         "1000"}, {"Undo", "1000"}, {"TBImport", "1110"}, {"Import", "1110"},
    };
    // The order must match the character positions above. The encrypted column also has a contact
    // focused, so comparing it with the first column shows the effect of encryption alone.
    const CommandStateInput columns[4] = {
        Make(false, true, 1, 5), Make(false, false, 1, 5), Make(false, false, 3, 5), Make(true, true, 1, 5)};
    // Equal sizes here, the lookups below and the final loop together make the table and the code
    // list the same items: a command added on one side only fails.
    ASSERT_EQ(CommandStateItems().size(), rows.size());
    for (int col = 0; col < 4; ++col) {
        const CommandStateResult r = ComputeCommandStates(columns[col]);
        for (const auto& [item, states] : rows) {
            const char want = states[col];
            const auto got = r.StateOf(item);
            if (want == '-') {
                // An off state would be wrong here; the result must hold no entry for the item.
                EXPECT_FALSE(got.has_value()) << item << " column " << col;
            } else {
                ASSERT_TRUE(got.has_value()) << item << " column " << col;
                EXPECT_EQ(*got, want == '1') << item << " column " << col;
            }
        }
        for (const auto& [item, on] : r.Items) EXPECT_TRUE(rows.count(item)) << "unexpected item " << item;
    }
}

TEST(ShellCommandStates, EmptyBookLockedContactAndPanelZero) {
    // A focused contact in a book reported empty: TBDelete, PopUpDelete and
    // PopUpChangeCat go off while the Delete menu item stays on.
    CommandStateResult r = ComputeCommandStates(Make(false, true, 1, 0));
    EXPECT_EQ(r.StateOf("TBDelete"), false);
    EXPECT_EQ(r.StateOf("PopUpDelete"), false);
    EXPECT_EQ(r.StateOf("PopUpChangeCat"), false);
    EXPECT_EQ(r.StateOf("Delete"), true);

    r = ComputeCommandStates(Make(false, true, 1, 3, /*locked*/ true));
    EXPECT_FALSE(r.DetailsEnabled);
    EXPECT_EQ(r.Panel0, Panel0Text::Lock);
    r = ComputeCommandStates(Make(false, true, 1, 3, false));
    EXPECT_TRUE(r.DetailsEnabled);
    EXPECT_EQ(r.Panel0, Panel0Text::Unlock);
    // With no contact focused there is no lock state to show, so the panel keeps its text.
    r = ComputeCommandStates(Make(false, false, 0, 3));
    EXPECT_FALSE(r.DetailsEnabled);
    EXPECT_EQ(r.Panel0, Panel0Text::Unchanged);
    // Encryption decides the panel text even when no contact is focused.
    r = ComputeCommandStates(Make(true, false, 0, 3));
    EXPECT_EQ(r.Panel0, Panel0Text::Crypted);
}

TEST(ShellCommandStates, InputFromBookAndFocusedItem) {
    TPhoneBook book;
    book.Contacts.resize(3);
    book.Contacts[1].Locked = true;
    struct Case {
        std::string text;
        bool contact;
        bool locked;
    };
    // The focused item's text is read as a contact index. With 3 contacts, "0" and "1" are valid,
    // while "3" is one past the end; blank, negative and non-numeric texts count as no contact.
    // Only index 1 is locked.
    const Case cases[] = {{"1", true, true}, {"0", true, false}, {" ", false, false},
                          {"", false, false}, {"3", false, false}, {"-1", false, false}, {"x", false, false}};
    for (const Case& c : cases) {
        const CommandStateInput in = CommandStateInputFor(book, {c.text}, 1);
        EXPECT_EQ(in.FocusedIsContact, c.contact) << "'" << c.text << "'";
        EXPECT_EQ(in.FocusedLocked, c.locked) << "'" << c.text << "'";
        EXPECT_EQ(in.ContactCount, 3);
    }
    book.BookEncrypted = 1;
    EXPECT_TRUE(CommandStateInputFor(book, {"0"}, 1).Encrypted);
    // Any first byte other than 0 marks an encrypted file.
    book.BookEncrypted = 0x5A;
    EXPECT_TRUE(CommandStateInputFor(book, {"0"}, 1).Encrypted);
}

// Undo is on only on the contact its copy came from; the copy follows a delete of
// other contacts and belongs to none once its own contact is deleted.
TEST(ShellCommandStates, UndoFollowsTheContactItsCopyCameFrom) {
    TPhoneBook book;
    book.Contacts.resize(4);
    // Derives the input from the book at every call, so each check sees the effect of the deletes
    // before it.
    auto undoOn = [&](const std::string& focused) {
        return ComputeCommandStates(CommandStateInputFor(book, {focused}, 1)).StateOf("TBUndo");
    };
    EXPECT_EQ(undoOn("2"), false) << "no copy taken yet";
    // The steps build on each other: the copy is taken from contact 2, deleting contact 0 moves it
    // to index 1, and deleting contact 1 then removes its owner and sets the index to -1.
    TakeUndoCopy(book, 2);
    EXPECT_EQ(undoOn("2"), true);
    EXPECT_EQ(undoOn("1"), false) << "another contact";
    EXPECT_EQ(undoOn(" "), false) << "a group item";
    DeleteContacts(book, {0});
    EXPECT_EQ(book.UndoContactIndex, 1);
    EXPECT_EQ(undoOn("1"), true) << "the copy moved down with its contact";
    DeleteContacts(book, {1});
    EXPECT_EQ(book.UndoContactIndex, -1);
    // Two of the four contacts are left. Index 1 now belongs to another contact, which must not
    // inherit the copy.
    for (const char* focused : {"0", "1"}) EXPECT_EQ(undoOn(focused), false) << focused;
    EXPECT_FALSE(UndoContactEdits(book, 1));
}

TEST(ShellCommandStates, EveryCommandThatEncryptionForbidsIsOffWhileEncrypted) {
    const CommandStateResult r = ComputeCommandStates(Make(true, true, 1, 5));
    for (std::string_view item : kCommandsOffWhileEncrypted) {
        const auto got = r.StateOf(std::string(item));
        // An absent state is not enough, since it would leave a command on that was on before.
        // PopUpChangeCat, absent in the matrix while encrypted, could therefore not be in this
        // list.
        ASSERT_TRUE(got.has_value()) << item;
        EXPECT_FALSE(*got) << item;
    }
}

TEST(ShellStatusBar, PanelTexts) {
    const StatusBarTexts texts;
    struct Case {
        StatusBarInput in;
        const char* panel0;
        const char* panel2;
        const char* panel1;  // nullptr: left alone
    };
    auto in = [](bool enc, std::string focus, bool locked, int items, bool group, int count, bool modified) {
        StatusBarInput s;
        s.Encrypted = enc;
        s.FocusedIndexText = std::move(focus);
        s.FocusedLocked = locked;
        s.TreeItemCount = items;
        s.GroupByInitial = group;
        s.ContactCount = count;
        s.BookModified = modified;
        return s;
    };
    // When grouped, 27 of the tree items are not contacts: 39 items give 39 - 27 = 12 shown of 40,
    // and 27 items give 0. Ungrouped, the item count is used as it is. A blank focus leaves the
    // first panel empty even with the locked flag set.
    const Case cases[] = {
        {in(false, "4", false, 12 + 27, true, 40, false), "Unlock", "Contact12/40", nullptr},
        {in(false, "4", true, 12, false, 40, true), "Lock", "Contact12/40", "Modified"},
        {in(false, " ", true, 27, true, 0, false), "", "Contact0/0", nullptr},
        {in(false, "", false, 5, false, 5, false), "", "Contact5/5", nullptr},
        {in(true, "4", false, 30, true, 3, true), "Crypted", "Contact3/3", "Modified"},
    };
    for (const Case& c : cases) {
        const StatusBarPanels p = ComputeStatusBar(c.in, texts);
        EXPECT_EQ(p.Panel0, c.panel0);
        EXPECT_EQ(p.Panel2, c.panel2);
        if (c.panel1) EXPECT_EQ(p.Panel1, std::optional<std::string>(c.panel1));
        else EXPECT_FALSE(p.Panel1.has_value());
    }
    // The contact text is a plain prefix, so any space before the numbers has to be part of it:
    // "Fiche " gives "Fiche 2/2", while the default gives "Contact5/5".
    StatusBarTexts french{"Fiche ", "Modifié", "Verrou", "Libre", "Crypté"};
    EXPECT_EQ(ComputeStatusBar(in(false, "1", false, 2, false, 2, true), french).Panel2, "Fiche 2/2");
}

TEST(ShellStatusBar, PanelWidths) {
    EXPECT_EQ(StatusPanelWidthsFor(1024).Panel0, 349);
    EXPECT_EQ(StatusPanelWidthsFor(800).Panel0, 125);
    // The first panel takes what the other three leave: 75 + 200 + 400 = 675, so 1024 gives 349
    // and 800 gives 125. For 600 the remainder would be -75 and is held at 0, while the others
    // keep their widths.
    const StatusPanelWidths w = StatusPanelWidthsFor(600);
    EXPECT_EQ(w.Panel0, 0);
    EXPECT_EQ(w.Panel1, 75);
    EXPECT_EQ(w.Panel2, 200);
    EXPECT_EQ(w.Panel3, 400);
}

} // namespace
} // namespace vl
