// The compact contact text: a string-like value in one pointer, owned or lying in its
// contact's block.
#include "core/ContactText.h"
#include "core/Enreg.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

namespace vl {
namespace {

TEST(ContactText, EmptyTextsReadAsEmptyStrings) {
    for (const TText& t : {TText(), TText(""), TText(std::string()), TText(std::string_view())}) {
        EXPECT_TRUE(t.empty());
        EXPECT_EQ(t.size(), 0u);
        ASSERT_NE(t.c_str(), nullptr);
        EXPECT_EQ(t.c_str()[0], '\0');
        EXPECT_EQ(t.view(), "");
        EXPECT_EQ(t.str(), "");
        EXPECT_EQ(t, TText());
        EXPECT_EQ(t.begin(), t.end());
    }
    TText t("abc");
    t.clear();
    EXPECT_TRUE(t.empty());
    t = "";
    EXPECT_TRUE(t.empty());
    t.ShrinkTo(0);  // nothing to shrink
    EXPECT_TRUE(t.empty());
}

TEST(ContactText, KeepsEveryByteWithANulAfterTheLast) {
    const std::string bytes("a\0b\xff\x80", 5);
    TText t(bytes);
    EXPECT_EQ(t.size(), 5u);
    EXPECT_EQ(t.view(), bytes);
    EXPECT_EQ(t.c_str()[5], '\0');
    EXPECT_EQ(t[3], '\xff');
    EXPECT_EQ(t.front(), 'a');
    EXPECT_EQ(t.back(), '\x80');
    // A long text (a memo pasted in): one megabyte, read back whole.
    std::string big(1 << 20, 'x');
    big[12345] = 'y';
    TText large(big);
    EXPECT_EQ(large.size(), big.size());
    EXPECT_EQ(large.view(), big);
    EXPECT_EQ(large.find('y'), 12345u);
    TText copy = large;
    EXPECT_EQ(copy, large);
    EXPECT_NE(copy.data(), large.data());
}

// Below kLongText bytes a text's length lies in its word, from there on before its
// bytes: texts on both sides of that length, owned or in a contact's block, read back
// whole with a NUL after them, shrink, copy and are freed (the sanitizer build checks
// that each block goes back as it was allocated).
TEST(ContactText, TextsOnBothSidesOfTheLongLength) {
    for (size_t n : {kLongText - 1, kLongText, kLongText + 1}) {
        const std::string bytes = std::string(n - 1, 'x') + "y";
        TText owned(bytes);
        std::array<std::string_view, kTextFieldCount> texts{};
        texts[fnFirstName] = "Anne";
        texts[fnComment] = bytes;
        texts[fnCity] = "Lyon";
        TEnreg contact;
        contact.SetTexts(texts);
        for (const TText* t : {&owned, &contact.Comment}) {
            EXPECT_EQ(t->size(), n);
            EXPECT_EQ(t->view(), bytes);
            EXPECT_EQ(t->c_str()[n], '\0');
        }
        EXPECT_EQ(contact.FirstName, "Anne");
        EXPECT_EQ(contact.City, "Lyon");
        TText copy = contact.Comment;
        copy.ShrinkTo(n - 1);
        EXPECT_EQ(copy.view(), bytes.substr(0, n - 1));
        EXPECT_EQ(copy.c_str()[n - 1], '\0');
        owned.ShrinkTo(2);
        EXPECT_EQ(owned, "xx");
        owned += std::string(n, 'z');
        EXPECT_EQ(owned.size(), n + 2);
        contact.Comment.ShrinkTo(1);
        EXPECT_EQ(contact.Comment, "x");
        EXPECT_EQ(contact.City, "Lyon");
    }
}

TEST(ContactText, CopiesMovesAndAssignmentsOfOwnedTexts) {
    TText a("Martin");
    TText b = a;  // copy: its own bytes
    EXPECT_EQ(b, "Martin");
    EXPECT_NE(a.data(), b.data());
    b = "Dubois";
    EXPECT_EQ(a, "Martin");

    const char* bytes = a.data();
    TText c = std::move(a);  // an owned text hands its bytes over
    EXPECT_EQ(c, "Martin");
    EXPECT_EQ(c.data(), bytes);
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from text is empty
    a = std::move(c);
    EXPECT_EQ(a, "Martin");

    // Self-assignment, copy and move, keeps the text.
    TText& same = a;
    a = same;
    EXPECT_EQ(a, "Martin");
    a = std::move(same);
    EXPECT_EQ(a, "Martin");
    // Assigning a piece of itself, and appending itself.
    a = a.view().substr(2);
    EXPECT_EQ(a, "rtin");
    a += a.view();
    EXPECT_EQ(a, "rtinrtin");
    a += '!';
    EXPECT_EQ(a, "rtinrtin!");
    a.ShrinkTo(4);
    EXPECT_EQ(a, "rtin");
    EXPECT_EQ(a.c_str()[4], '\0');
}

TEST(ContactText, TextsInTheContactsBlockStayThereAndCopiesOutliveIt) {
    std::array<std::string_view, kTextFieldCount> texts{};
    texts[fnFirstName] = "Anne";
    texts[fnSurname] = "Lef\xe8vre";
    texts[fnCity] = "Lyon";
    TEnreg original;
    original.SetTexts(texts);
    TText kept;
    {
        TEnreg contact;
        contact.SetTexts(texts);
        kept = contact.FirstName;  // copy out of the block
        // Moving a single text out of the block leaves the contact whole: the new text
        // gets its own copy.
        TText taken = std::move(contact.Surname);
        EXPECT_EQ(taken, "Lef\xe8vre");
        EXPECT_EQ(contact.Surname, "Lef\xe8vre");
        EXPECT_NE(taken.data(), contact.Surname.data());
        // Assigning over a text in the block changes that field only.
        contact.City = "Gen\xe8ve";
        EXPECT_EQ(contact.City, "Gen\xe8ve");
        EXPECT_EQ(contact.FirstName, "Anne");
        contact.City = contact.City.view().substr(0, 3);
        EXPECT_EQ(contact.City, "Gen");
        // A whole contact moves its texts with their block; a copy has its own.
        TEnreg moved = std::move(contact);
        EXPECT_EQ(moved.Surname, "Lef\xe8vre");
        EXPECT_EQ(moved.City, "Gen");
        TEnreg copied = moved;
        EXPECT_EQ(copied, moved);
        copied.FirstName.ShrinkTo(2);
        EXPECT_EQ(copied.FirstName, "An");
        EXPECT_EQ(moved.FirstName, "Anne");
        EXPECT_TRUE(moved.Phone1.empty());
        // Self-assignment of a text lying in the block.
        TText& self = moved.Surname;
        moved.Surname = self;
        EXPECT_EQ(moved.Surname, "Lef\xe8vre");
    }
    EXPECT_EQ(kept, "Anne");  // the contact and its block are gone
    EXPECT_EQ(original.FirstName, kept);
    EXPECT_NE(original.FirstName.data(), kept.data());
}

TEST(ContactText, ComparesLikeItsBytes) {
    struct Case {
        std::string a, b;
        int order;  // <0, 0, >0
    };
    const Case cases[] = {
        {"", "", 0},        {"", "a", -1},        {"a", "", 1},        {"abc", "abd", -1},
        {"abc", "ab", 1},   {"Abc", "abc", -1},   {"z", "\xe9", -1},   // bytes compare unsigned
        {std::string("a\0b", 3), std::string("a\0c", 3), -1},         {"same", "same", 0},
    };
    for (const Case& c : cases) {
        const TText a(c.a), b(c.b);
        const auto sign = [](auto o) { return o < 0 ? -1 : (o > 0 ? 1 : 0); };
        EXPECT_EQ(sign(a <=> b), c.order) << c.a << " / " << c.b;
        EXPECT_EQ(sign(a <=> c.b), c.order);
        EXPECT_EQ(sign(a.compare(c.b)), c.order);
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a == c.b, c.order == 0);
        EXPECT_EQ(a == std::string_view(c.b), c.order == 0);
    }
    // Concatenation and search read like std::string.
    const TText first("Anne"), last("Martin");
    EXPECT_EQ(first + " " + last, "Anne Martin");
    EXPECT_EQ("Dr " + first, "Dr Anne");
    EXPECT_EQ(first + last, "AnneMartin");
    EXPECT_EQ(last.find("tin"), 3u);
    EXPECT_EQ(last.substr(1, 3), "art");
    EXPECT_TRUE(last.starts_with("Mar"));
    EXPECT_TRUE(last.ends_with('n'));
    EXPECT_EQ(std::string(last), "Martin");
}

} // namespace
} // namespace vl
