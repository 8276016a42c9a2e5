/*
 * Runs the contact commands on small in-memory phone books and checks, beside the direct result,
 * the state that refers to contacts by index: list members, recipients of sent items and the undo
 * copy. BookOf builds the book and Names flattens it to first names, so an expected order reads as
 * a list of strings. The modified flag is checked along the way, because the commands differ in
 * whether they set it.
 */
#include "core/Categories.h"
#include "core/ContactCommands.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Contact i is named "C" plus i, so after a deletion a name still tells the index it started with.
// Categories cycle through 0 to 7.
TPhoneBook BookOf(int n) {
    TPhoneBook book;
    SetDefaultCategories(book);
    for (int i = 0; i < n; ++i) {
        TEnreg c;
        c.FirstName = "C" + std::to_string(i);
        c.Category = i % 8;
        book.Contacts.push_back(c);
    }
    return book;
}

std::vector<std::string> Names(const TPhoneBook& book) {
    std::vector<std::string> names;
    for (const auto& c : book.Contacts) names.push_back(c.FirstName);
    return names;
}

} // namespace

TEST(ContactCommands, DeleteKeepsOrderAndRenumbersEveryIndexKeptElsewhere) {
    struct Case { std::vector<int32_t> selected; std::vector<std::string> left; };
    // A selection may be unsorted and hold duplicates or indices outside the book: {5, 2, 2, 99,
    // -1} removes just C2 and C5, as {2, 5} does.
    const Case cases[] = {
        {{2, 5}, {"C0", "C1", "C3", "C4"}},
        {{5, 2}, {"C0", "C1", "C3", "C4"}},
        {{5, 2, 2, 99, -1}, {"C0", "C1", "C3", "C4"}},
        {{}, {"C0", "C1", "C2", "C3", "C4", "C5"}},
        {{0, 1, 2, 3, 4, 5}, {}},
    };
    for (const auto& c : cases) {
        TPhoneBook book = BookOf(6);
        DeleteContacts(book, c.selected);
        EXPECT_EQ(Names(book), c.left);
        EXPECT_TRUE(book.BookModified);  // also when nothing was deleted
    }

    TPhoneBook book = BookOf(6);
    book.MailingLists.push_back({"L", "", {5, 2, 0, 4}, "", "", "text/plain"});
    book.FaxingLists.push_back({"F", "", {3, 5}, "", ""});
    book.SentMails.push_back({{1, 2, 3}, "d", "t", "s", "b", {}});
    book.SentFaxes.push_back({{2}, "d", "t", "f.fxi"});
    TakeUndoCopy(book, 4);
    // With 2 and 5 gone, old indices 0, 1, 3, 4 become 0, 1, 2, 3. The mailing list {5, 2, 0, 4}
    // loses two members and keeps 0 and 4 as {0, 3}; the undo copy of contact 4 follows it to 3.
    DeleteContacts(book, {2, 5});
    EXPECT_EQ(book.MailingLists[0].Members, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(book.FaxingLists[0].Members, (std::vector<int32_t>{2}));
    EXPECT_EQ(book.SentMails[0].Recipients, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(book.SentFaxes[0].Recipients.empty());
    EXPECT_EQ(book.UndoContactIndex, 3);
    EXPECT_EQ(book.Contacts[3].FirstName, "C4");
}

TEST(ContactCommands, AddDuplicateLockAndCategory) {
    TPhoneBook book = BookOf(2);
    book.Contacts[1].Locked = true;
    const int32_t added = AddContact(book, 3);
    EXPECT_EQ(added, 2);
    EXPECT_EQ(book.Contacts[2].Category, 3);
    EXPECT_FALSE(book.BookModified);  // the first keystroke marks it

    const int32_t copy = DuplicateContact(book, 1);
    EXPECT_EQ(copy, 3);
    EXPECT_EQ(book.Contacts[3].FirstName, "C1");
    EXPECT_FALSE(book.Contacts[3].Locked);
    EXPECT_TRUE(book.BookModified);

    SetContactsLocked(book, {0, 3}, true);
    EXPECT_TRUE(book.Contacts[0].Locked && book.Contacts[3].Locked);

    // Cleared so that the check below shows the category change itself setting the flag.
    book.BookModified = false;
    EXPECT_TRUE(ChangeContactsCategory(book, {0, 1}, 7));
    EXPECT_EQ(book.Contacts[0].Category, 7);
    EXPECT_TRUE(book.BookModified);
    EXPECT_FALSE(ChangeContactsCategory(book, {0}, 8));   // no such category
    EXPECT_FALSE(ChangeContactsCategory(book, {0}, -1));
    EXPECT_EQ(book.Contacts[0].Category, 7);
}

TEST(ContactCommands, UndoRestoresOnlyIntoTheContactItWasTakenFrom) {
    TPhoneBook book = BookOf(3);
    book.Contacts[1].Children[9] = "Tenth";
    TakeUndoCopy(book, 1);
    book.Contacts[1].FirstName = "Changed";
    book.Contacts[1].Children[9].clear();
    // Filled after the copy was taken, so undo has to empty it again and not merely put back texts
    // that were there.
    book.Contacts[1].CompanyEMail3 = "x@y";
    // A refused undo keeps the copy: the call for contact 1 below still succeeds.
    EXPECT_FALSE(UndoContactEdits(book, 2));
    EXPECT_EQ(book.Contacts[2].FirstName, "C2");
    ASSERT_TRUE(UndoContactEdits(book, 1));
    EXPECT_EQ(book.Contacts[1].FirstName, "C1");
    EXPECT_EQ(book.Contacts[1].Children[9], "Tenth");
    EXPECT_TRUE(book.Contacts[1].CompanyEMail3.empty());
    EXPECT_TRUE(book.BookModified);
}
