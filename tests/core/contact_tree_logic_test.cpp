// Grouping, filter, order and next/previous of the contact tree, without widgets.
#include "core/ContactTreeLogic.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "QStringPrinter.h"

namespace vl {
namespace {

TEST(ContactTreeLogic, GroupOfName) {
    struct Case {
        std::string name;
        std::string group;
    };
    // The first byte decides, with no trimming and no folding of accents: " Bob" goes to "@"
    // because of its blank, and an accented E does not join group E.
    const Case cases[] = {
        {"", "@"},        {"Smith", "S"}, {"smith", "S"}, {"a", "A"},     {"zed", "Z"},
        {"Zed", "Z"},     {"1st", "@"},   {" Bob", "@"},  {"[x]", "@"},   {"@home", "@"},
        {"\xC9mile", "@"},  // accented capital (Windows-1252 0xC9)
        {"\xE9lise", "@"},  // accented small letter
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupCaption(GroupOfName(c.name)), c.group) << "name \"" << c.name << "\"";
}

TEST(ContactTreeLogic, GroupCaptionsAreAtThenAToZ) {
    ASSERT_EQ(kGroupCount, 27);
    EXPECT_EQ(GroupCaption(0), "@");
    // Group g from 1 on is the letter 'A' + g - 1, so group 3 is "C" and group 26 is "Z".
    for (int g = 1; g < kGroupCount; ++g) EXPECT_EQ(GroupCaption(g), std::string(1, char('A' + g - 1)));
}

TEST(ContactTreeLogic, NameOrder) {
    TEnreg c;
    c.FirstName = "Ann";
    c.Surname = "Baker";
    EXPECT_EQ(DisplayedName(c, false), "Ann");
    EXPECT_EQ(OtherName(c, false), "Baker");
    EXPECT_EQ(DisplayedName(c, true), "Baker");
    EXPECT_EQ(OtherName(c, true), "Ann");
}

TEST(ContactTreeLogic, CategoryFilter) {
    struct Case {
        int filter;
        int32_t category;
        bool shown;
    };
    // Filter 0 lets every category through. The other filters need an equal category, with no
    // upper limit (9 matches 9), but -1 shows nothing, not even category -1.
    const Case cases[] = {
        {0, 0, true},  {0, 5, true},   {3, 3, true},  {3, 0, false},
        {1, 2, false}, {-1, 0, false}, {-1, -1, false}, {9, 9, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PassesCategoryFilter(c.filter, c.category), c.shown)
            << "filter " << c.filter << " category " << c.category;
}

TEST(ContactTreeLogic, ContactIndexText) {
    EXPECT_EQ(ContactIndexText(0), "0");
    EXPECT_EQ(ContactIndexText(120), "120");
    struct Case {
        std::string text;
        std::optional<int32_t> index;
    };
    // Only digits are accepted, so a sign, a blank or a trailing letter gives no index, while
    // leading zeros do no harm. 2147483647 is the largest int32_t; one more is refused instead of
    // wrapping to a negative index.
    const Case cases[] = {
        {"0", 0},          {"42", 42},          {"007", 7},          {" ", std::nullopt},
        {"", std::nullopt}, {"-1", std::nullopt}, {"4x", std::nullopt}, {" 4", std::nullopt},
        {"2147483647", 2147483647}, {"2147483648", std::nullopt}, {"99999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseContactIndexText(c.text), c.index) << "text \"" << c.text << "\"";
}

std::vector<QString> Names(std::initializer_list<const char*> names) {
    std::vector<QString> v;
    for (const char* n : names) v.push_back(QString::fromUtf8(n));
    return v;
}

TEST(ContactTreeLogic, CollatorIgnoresCaseAndKeepsTiesInOrder) {
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates)}) {
        NameCollator collator(locale);
        auto names = Names({"bob", "Alice", "alice", "Bert", "", "Carl"});
        // Order returns positions in names, not the names themselves: {4, 1, 2, 3, 0, 5} reads "",
        // Alice, alice, Bert, bob, Carl.
        std::vector<int32_t> order = collator.Order(names);
        // Ties (Alice/alice) keep their input order.
        EXPECT_EQ(order, (std::vector<int32_t>{4, 1, 2, 3, 0, 5})) << locale.name().toStdString();
        EXPECT_EQ(collator.Compare("abc", "ABC"), 0);
        EXPECT_LT(collator.Compare("abc", "ABD"), 0);
        // Agrees with the group numbers, where "@" is 0 and comes before "A".
        EXPECT_LT(collator.Compare("@", "A"), 0);
    }
}

TEST(ContactTreeLogic, CollatorOfALanguageSortsAccentsWithTheirLetter) {
    NameCollator collator(QLocale(QLocale::French, QLocale::France));
    auto names = Names({"Frank", "\xC3\x89mile", "Dave"});  // Émile
    EXPECT_EQ(collator.Order(names), (std::vector<int32_t>{2, 1, 0}));
}

TEST(ContactTreeLogic, ShownContactsFollowFilterAndNameOrder) {
    TPhoneBook book;
    auto add = [&](const char* first, const char* surname, int32_t category) {
        TEnreg c;
        c.FirstName = first;
        c.Surname = surname;
        c.Category = category;
        book.Contacts.push_back(c);
    };
    add("carl", "Adams", 1);   // 0
    add("Anna", "Zorn", 2);    // 1
    add("bea", "Miller", 1);   // 2
    add("", "Brown", 0);       // 3
    NameCollator collator(QLocale::c());
    // The lists hold contact indices. By first name the order is "", Anna, bea, carl, hence 3, 1,
    // 2, 0; by surname it is Adams, Brown, Miller, Zorn, hence 0, 3, 2, 1.
    EXPECT_EQ(ShownContactsInOrder(book, 0, false, collator), (std::vector<int32_t>{3, 1, 2, 0}));
    EXPECT_EQ(ShownContactsInOrder(book, 0, true, collator), (std::vector<int32_t>{0, 3, 2, 1}));
    EXPECT_EQ(ShownContactsInOrder(book, 1, false, collator), (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(ShownContactsInOrder(book, 2, true, collator), (std::vector<int32_t>{1}));
    // A category nobody belongs to and the filter -1 both give an empty list rather than falling
    // back to all contacts.
    EXPECT_TRUE(ShownContactsInOrder(book, 7, false, collator).empty());
    EXPECT_TRUE(ShownContactsInOrder(book, -1, false, collator).empty());
}

// counts holds the number of children under each top-level item, so {2, 0, 1} is three groups with
// an empty one in the middle. A TreePos is the group and the child in it, with -1 for the group's
// own row. An expected nullopt means the focus does not move.
struct NavCase {
    const char* what;
    std::vector<int> counts;
    std::optional<TreePos> focused;
    std::optional<TreePos> expected;
};

TEST(ContactTreeLogic, NextContact) {
    // An empty group takes the focus on its own row, while one with children passes it on to the
    // first child. Starting at {0, 0} in {2, 0, 1}, the steps are {0, 1}, {1, -1}, {2, 0}, then no
    // move. A focus outside the tree counts as no focus and leads to the first row, {0, -1}.
    const NavCase cases[] = {
        {"empty tree", {}, std::nullopt, std::nullopt},
        {"nothing focused: first item", {2, 0, 1}, std::nullopt, TreePos{0, -1}},
        {"next child", {2, 0, 1}, TreePos{0, 0}, TreePos{0, 1}},
        {"last child: the next group, empty", {2, 0, 1}, TreePos{0, 1}, TreePos{1, -1}},
        {"empty group: the next group's first child", {2, 0, 1}, TreePos{1, -1}, TreePos{2, 0}},
        {"last child of the last group stays", {2, 0, 1}, TreePos{2, 0}, std::nullopt},
        {"group with children: its first child", {2, 0, 1}, TreePos{0, -1}, TreePos{0, 0}},
        {"last group, empty, stays", {2, 0}, TreePos{1, -1}, std::nullopt},
        {"flat tree walks the top level", {0, 0, 0}, TreePos{1, -1}, TreePos{2, -1}},
        {"flat tree end stays", {0, 0, 0}, TreePos{2, -1}, std::nullopt},
        {"focus out of range: first item", {1}, TreePos{4, -1}, TreePos{0, -1}},
    };
    for (const NavCase& c : cases)
        EXPECT_EQ(NextContactStep(c.counts, c.focused), c.expected) << c.what;
}

TEST(ContactTreeLogic, PreviousContact) {
    // Stepping back from {2, 0} in {2, 0, 1} gives {1, -1}, {0, 1}, {0, 0}, then no move. The row
    // of a group with children is the exception to a plain mirror image: going back from {0, -1}
    // enters that same group at its last child, {0, 1}.
    const NavCase cases[] = {
        {"empty tree", {}, std::nullopt, std::nullopt},
        {"nothing focused: first item", {2, 0, 1}, std::nullopt, TreePos{0, -1}},
        {"previous child", {2, 0, 1}, TreePos{0, 1}, TreePos{0, 0}},
        {"first child of the first group stays", {2, 0, 1}, TreePos{0, 0}, std::nullopt},
        {"first child: the previous group, empty", {2, 0, 1}, TreePos{2, 0}, TreePos{1, -1}},
        {"empty group: the previous group's last child", {2, 0, 1}, TreePos{1, -1}, TreePos{0, 1}},
        {"group with children: its own last child", {2, 0, 1}, TreePos{0, -1}, TreePos{0, 1}},
        {"first group, empty, stays", {0, 3}, TreePos{0, -1}, std::nullopt},
        {"flat tree walks the top level", {0, 0, 0}, TreePos{1, -1}, TreePos{0, -1}},
        {"flat tree start stays", {0, 0, 0}, TreePos{0, -1}, std::nullopt},
    };
    for (const NavCase& c : cases)
        EXPECT_EQ(PreviousContactStep(c.counts, c.focused), c.expected) << c.what;
}

TEST(ContactTreeLogic, DetailsEditable) {
    TPhoneBook book;
    book.Contacts.resize(2);
    book.Contacts[1].Locked = true;
    EXPECT_TRUE(DetailsEditable(book, 0));
    EXPECT_FALSE(DetailsEditable(book, 1));
    EXPECT_FALSE(DetailsEditable(book, std::nullopt));
    // The book has two contacts, so 2 is just past the end; it is answered with false like a
    // missing selection.
    EXPECT_FALSE(DetailsEditable(book, 2));
    // Contact 0 was editable above, so this shows that encryption alone blocks editing, whatever
    // the contact's own lock says.
    book.BookEncrypted = 1;
    EXPECT_FALSE(DetailsEditable(book, 0));
}

// The C locale orders the stored bytes directly (radix sort on the first folded characters,
// then the next ones, full comparison among names sharing them): it must give exactly the
// order of the folded QStrings, ties in contact order, and each contact's group as
// GroupOfName gives it. Names share long starts, differ only in case, past the fourth or
// past the eighth character, hold accented and Windows-1252-only letters (Œ/œ, Š/š, Ÿ/ÿ, ß), a NUL,
// the undefined bytes, and are empty.
TEST(ContactTreeLogic, PlainOrderOfStoredBytesMatchesFoldedStringOrder) {
    // Literals such as "\x8a" "a" are written in two parts because a hex escape swallows every hex
    // digit after it, and "\x8aa" would be a single escape. The text with a NUL is given its
    // length, as it would otherwise end after the first letter.
    const std::vector<std::string> pieces = {
        "", "a", "A", "ab", "AB", "abc", "abcd", "ABCD", "abcde", "abcdE", "abcdf", "b",
        "\xc9mile", "\xe9mile", "emile", "\x8c" "uvre", "\x9c" "uvre", "\x8a" "a", "\x9a" "a",
        "\x9f" "z", "\xff" "z", "stra\xdf" "e", "strasse", "STRASSE", std::string("a\0b", 3),
        "\x81\x8d\x8f\x90\x9d", "zzzz", "ZZZZZ", "@home", "1abc", " lead", "\x80uro",
        "abcdefgh", "ABCDEFGHi", "abcdefghI", "abcdefgh\xdf", "abcdefgh\xff"};
    TPhoneBook book;
    // A fixed seed yields the same numbers on each run, so a failure can be repeated.
    std::mt19937 random(99);
    for (int i = 0; i < 3000; ++i) {
        TEnreg c;
        c.FirstName = pieces[random() % pieces.size()] + pieces[random() % pieces.size()];
        // A surname is a single piece, so among 3000 contacts many are equal and the order of ties
        // is really put to the test.
        c.Surname = pieces[random() % pieces.size()];
        c.Category = static_cast<int32_t>(random() % 3);
        book.Contacts.push_back(c);
    }
    const NameCollator collator(QLocale::c());
    for (int filter : {0, 1, 2}) {
        for (bool surnameFirst : {false, true}) {
            // The expected order is worked out the slow way: filter, convert each name to a
            // QString and sort with the collator. shown remembers which contact each entry of
            // names came from.
            std::vector<int32_t> shown;
            std::vector<QString> names;
            for (int32_t i = 0; i < book.ContactCount(); ++i) {
                const TEnreg& c = book.Contacts[static_cast<size_t>(i)];
                if (!PassesCategoryFilter(filter, c.Category)) continue;
                shown.push_back(i);
                names.push_back(QString::fromStdString(Win1252ToUtf8(DisplayedName(c, surnameFirst))));
            }
            std::vector<int32_t> expected;
            // Order speaks of positions in names, and shown turns them back into contact indices:
            // if contacts 2 and 5 pass the filter, position 1 means contact 5.
            for (int32_t k : collator.Order(names)) expected.push_back(shown[static_cast<size_t>(k)]);
            EXPECT_EQ(ShownContactsInOrder(book, filter, surnameFirst, collator), expected)
                << "filter " << filter << " surname first " << surnameFirst;
            std::vector<ShownItem> expectedItems;
            // The group comes from the name being displayed, so the same contact can change group
            // when surnames go first.
            for (int32_t i : expected)
                expectedItems.push_back(
                    {i, static_cast<int8_t>(GroupOfName(DisplayedName(book.Contacts[static_cast<size_t>(i)], surnameFirst)))});
            EXPECT_EQ(ShownItemsInOrder(book, filter, surnameFirst, collator), expectedItems)
                << "filter " << filter << " surname first " << surnameFirst;
        }
    }
    // A stored text as a QString: every byte through the code page.
    std::string all;
    // The counter is an int so that it can reach 256 and end the loop; an unsigned char would wrap
    // to 0 after 255. Byte 0 is left out.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(QStringFromWin1252(all), QString::fromStdString(Win1252ToUtf8(all)));
    EXPECT_TRUE(QStringFromWin1252("").isEmpty());
}

} // namespace
} // namespace vl
