/*
 * Moves, deletes, adds and renames categories in a small book and compares the whole lists
 * afterwards. A contact points to its category by number, so each move or deletion has to change
 * names, pictures and contacts together. The fixture gives every entry a value that tells its
 * first position, which makes a list left behind show up in the comparison. Refused calls are
 * checked as well: they return false and leave the names as they were.
 */
#include "core/Categories.h"

#include <gtest/gtest.h>

using namespace vl;

namespace {

// Five categories with icons "i0".."i4"; contact k has category k.
TPhoneBook FiveCategories() {
    TPhoneBook book;
    book.CategoryCount = 5;
    for (int k = 0; k < 5; ++k) {
        book.CategoryNames.push_back("n" + std::to_string(k));
        book.CategoryIcons.push_back(k);
        book.ILCategories.Images.push_back("i" + std::to_string(k));
        TEnreg c;
        c.Category = k;
        book.Contacts.push_back(c);
    }
    return book;
}

std::vector<int32_t> ContactCategories(const TPhoneBook& book) {
    std::vector<int32_t> out;
    for (const auto& c : book.Contacts) out.push_back(c.Category);
    return out;
}

} // namespace

TEST(Categories, MoveUpAndDownSwapNamesIconsAndContacts) {
    TPhoneBook book = FiveCategories();
    // Moving 3 up trades places with 2: names and pictures swap, and contacts 2 and 3 exchange
    // numbers. The icon numbers stay 0 to 4 because the pictures themselves moved.
    ASSERT_TRUE(MoveCategoryUp(book, 3));
    EXPECT_EQ(book.CategoryNames, (std::vector<std::string>{"n0", "n1", "n3", "n2", "n4"}));
    EXPECT_EQ(book.ILCategories.Images, (std::vector<std::string>{"i0", "i1", "i3", "i2", "i4"}));
    EXPECT_EQ(book.CategoryIcons, (std::vector<int32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(ContactCategories(book), (std::vector<int32_t>{0, 1, 3, 2, 4}));
    ASSERT_TRUE(MoveCategoryDown(book, 2));
    EXPECT_EQ(book.CategoryNames, (std::vector<std::string>{"n0", "n1", "n2", "n3", "n4"}));
    EXPECT_EQ(ContactCategories(book), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    // Category 0 is fixed; the first row cannot move up nor the last down.
    for (auto [op, k] : std::vector<std::pair<bool (*)(TPhoneBook&, int32_t), int32_t>>{
             {MoveCategoryUp, 1}, {MoveCategoryUp, 0}, {MoveCategoryDown, 4}, {MoveCategoryDown, 0},
             {DeleteCategory, 0}, {DeleteCategory, 5}, {MoveCategoryUp, 9}}) {
        // A fresh book for each refusal, so that one case cannot hide or cause the result of
        // another.
        TPhoneBook b = FiveCategories();
        EXPECT_FALSE(op(b, k)) << k;
        EXPECT_EQ(b.CategoryNames, FiveCategories().CategoryNames);
    }
}

TEST(Categories, DeleteRenumbersContactsAndIcons) {
    TPhoneBook book = FiveCategories();
    ASSERT_TRUE(DeleteCategory(book, 2));
    EXPECT_EQ(book.CategoryCount, 4);
    EXPECT_EQ(book.CategoryNames, (std::vector<std::string>{"n0", "n1", "n3", "n4"}));
    EXPECT_EQ(book.CategoryIcons, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(book.ILCategories.Images, (std::vector<std::string>{"i0", "i1", "i3", "i4"}));
    // The contact of the deleted category falls back to 0, and those above it drop by one: 3
    // becomes 2 and 4 becomes 3.
    EXPECT_EQ(ContactCategories(book), (std::vector<int32_t>{0, 1, 0, 2, 3}));
}

TEST(Categories, AddStopsAtWhatOneByteHolds) {
    TPhoneBook book;
    SetDefaultCategories(book);
    EXPECT_EQ(book.CategoryNames[3], "Buisness");
    ASSERT_TRUE(AddCategory(book, "png"));
    // The defaults fill numbers 0 to 7, so the first added category is number 8.
    EXPECT_EQ(book.CategoryCount, 9);
    EXPECT_EQ(book.CategoryIcons.back(), 8);
    EXPECT_EQ(book.CategoryNames.back(), "");
    EXPECT_TRUE(RenameCategory(book, 8, "Friends"));
    EXPECT_FALSE(RenameCategory(book, 0, "x"));
    while (book.CategoryCount < kMaxCategoryCount) ASSERT_TRUE(AddCategory(book, "png"));
    EXPECT_FALSE(AddCategory(book, "png"));
    EXPECT_EQ(book.CategoryCount, 256);
}
