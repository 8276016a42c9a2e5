/*
 * Drives the contact search over small books built in memory. One part walks from the focused
 * contact to the next hit and compares the index returned; the other checks which text fields each
 * selector position searches. The tests share no state, but the walk cases name contacts by their
 * index in the sample book, so book and table must be changed together.
 */
#include "core/Find.h"

#include <gtest/gtest.h>

#include <set>

namespace vl {
namespace {

TEnreg Contact(std::string first, int category = 0) {
    TEnreg c;
    c.FirstName = std::move(first);
    c.Category = category;
    return c;
}

// Seven contacts with the texts the walk cases look for.
TPhoneBook SampleBook() {
    // The order of the pushes fixes the indexes that the cases expect, so a new contact belongs at
    // the end.
    TPhoneBook book;
    book.Contacts.push_back(Contact("Anna", 1));               // 0
    book.Contacts.push_back(Contact("Bruno", 2));              // 1
    book.Contacts.push_back(Contact("Annabel", 1));            // 2
    book.Contacts.push_back(Contact("ANNA", 3));               // 3
    book.Contacts.push_back(Contact("", 0));                   // 4: every text empty
    book.Contacts.push_back(Contact("Zo\xE9", 2));             // 5: Windows-1252 e acute
    book.Contacts.push_back(Contact("Carl", 2));               // 6
    book.Contacts[1].Birthday = "12/03/1970";
    book.Contacts[1].EMail1 = "bruno@example.org";
    book.Contacts[6].Spouse = "Dora";
    // The name sits in a late slot, so a search of only the first child would miss it and fail the
    // cases of selector 46.
    book.Contacts[6].Children[9] = "Emil";
    book.Contacts[2].Pager = "555";
    book.Contacts[2].CompanyWeb = "www.example.org";
    book.Contacts[0].Comment = "line one\r\nline two";
    return book;
}

// One search and its result: focused is the index the walk starts after, with -1 for none, and
// expected is the index found, with -1 for no hit. A filter of 0 lets every category through.
struct WalkCase {
    const char* name;
    std::string text;
    int selector;
    bool whole;
    int filter;
    int focused;
    int expected;
};

// In the last case the walk leaves 5, passes 6, wraps to 0 and ends at 3: contacts 0 and 2 hold an
// "A" too, but their category is 1, not 3.
TEST(FindWalk, Table) {
    const TPhoneBook book = SampleBook();
    const WalkCase cases[] = {
        // Walking from hit to hit, wrapping after the last contact.
        {"after 0 finds 2", "Anna", 0, false, 0, 0, 2},
        {"after 2 wraps to 0", "Anna", 0, false, 0, 2, 0},
        {"nothing focused starts at 0", "Anna", 0, false, 0, -1, 0},
        {"index past the book counts as none", "Anna", 0, false, 0, 99, 0},
        {"focused contact itself comes last", "Bruno", 0, false, 0, 1, 1},
        {"case is significant", "anna", 0, false, 0, -1, -1},
        {"upper case finds only upper case", "ANNA", 0, false, 0, -1, 3},
        {"whole field: prefix is no hit", "Ann", 0, true, 0, -1, -1},
        {"whole field: whole text hits", "Annabel", 0, true, 0, -1, 2},
        {"partial: inner substring", "nab", 0, false, 0, -1, 2},
        {"empty text finds nothing", "", 0, false, 0, -1, -1},
        {"Windows-1252 byte matches itself", "\xE9", 0, false, 0, -1, 5},
        {"CR LF inside a comment", "one\r\nline", 22, false, 0, -1, 0},
        // Field selector over the caption table.
        {"15 is the pager", "555", 15, false, 0, -1, 2},
        {"16 is the first e-mail, not the birthday", "bruno@", 16, false, 0, -1, 1},
        {"16 does not search the birthday", "1970", 16, false, 0, -1, -1},
        {"44 is the company web", "www.", 44, false, 0, -1, 2},
        {"45 is the spouse", "Dora", 45, false, 0, -1, 6},
        {"46 searches every child", "Emil", 46, false, 0, -1, 6},
        {"46 whole field", "Emil", 46, true, 0, -1, 6},
        {"47 is the birthday text", "1970", 47, false, 0, -1, 1},
        {"selector 48 (address) finds nothing", "Anna", 48, false, 0, -1, -1},
        {"no selector finds nothing", "Anna", -1, false, 0, -1, -1},
        // Category filter.
        {"filter on the hit's category", "Anna", 0, false, 1, 0, 2},
        {"filter skips other categories", "Bruno", 0, false, 3, -1, -1},
        {"filter on a category nobody has", "a", 0, false, 7, -1, -1},
        {"filter 3 finds the upper-case one", "A", 0, false, 3, 5, 3},
    };
    for (const WalkCase& c : cases) {
        FindQuery q{c.text, c.selector, c.whole, c.filter};
        EXPECT_EQ(FindNextContact(book, q, c.focused), c.expected) << c.name;
    }
}

// Each result is fed back as the next focus. "Ann" is in contacts 0 and 2 but not in "ANNA", so
// from 0 the walk goes to 2, wraps to 0 and repeats.
TEST(FindWalk, RepeatedStepsCycleThroughHitsInArrayOrder) {
    TPhoneBook book = SampleBook();
    FindQuery q{"Ann", 0, false, 0};
    int focused = 0;
    std::vector<int> hits;
    for (int step = 0; step < 4; ++step) {
        focused = FindNextContact(book, q, focused);
        hits.push_back(focused);
    }
    EXPECT_EQ(hits, (std::vector<int>{2, 0, 2, 0}));
}

// With no contacts there is nothing to start at or wrap to, and the answer is the same -1 as for
// no hit.
TEST(FindWalk, EmptyBookFindsNothing) {
    TPhoneBook book;
    EXPECT_EQ(FindNextContact(book, FindQuery{"x", 0, false, 0}, -1), -1);
}

TEST(FindSelector, EveryPositionMapsThroughTheCaptionTable) {
    // Each offered position must search exactly the fields the caption table labels with it.
    std::set<int> seen;
    for (int p = 0; p < kFindSelectorCount; ++p) {
        auto fields = FindSelectorFields(p);
        ASSERT_FALSE(fields.empty()) << p;
        for (int f : fields) {
            EXPECT_EQ(kFieldCaptionEntry[static_cast<size_t>(f)], p) << "position " << p << " field " << f;
            EXPECT_TRUE(seen.insert(f).second) << "field " << f << " offered twice";
        }
    }
    // Since no field was inserted twice, an equal count means that no text field is left without a
    // position.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kTextFieldCount));
    // The first position past the end gives an empty list.
    EXPECT_TRUE(FindSelectorFields(kFindSelectorCount).empty());
}

} // namespace
} // namespace vl
