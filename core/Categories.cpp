/*
 * Keeps a book's category names, icon numbers, images and the contacts' category numbers in step
 * while categories are added, renamed, moved or deleted. The editing functions check their range
 * first and call NormalizeCategories before indexing the lists, so a rejected call leaves the book
 * untouched. Category 0 can't be renamed, moved or deleted, and contacts of a deleted category
 * fall back to it.
 */
#include "core/Categories.h"

#include <utility>

namespace vl {

const std::vector<std::string> kDefaultCategoryNames = {
    "None", "Personal", "Family", "Buisness", "Emergency", "Web", "International", "Companies"};

// A list shorter than eight is filled from the defaults at the same position: with three names
// given, entries 3 to 7 are default ones. Names past the eighth are ignored.
void SetDefaultCategories(TPhoneBook& book, const std::vector<std::string>& names) {
    book.CategoryCount = 8;
    book.CategoryNames.assign(8, std::string());
    book.CategoryIcons.resize(8);
    for (int32_t k = 0; k < 8; ++k) {
        book.CategoryNames[static_cast<size_t>(k)] =
            static_cast<size_t>(k) < names.size() ? names[static_cast<size_t>(k)] : kDefaultCategoryNames[static_cast<size_t>(k)];
        book.CategoryIcons[static_cast<size_t>(k)] = k;
    }
}

void NormalizeCategories(TPhoneBook& book) {
    // A negative count would turn into a huge size in the cast below.
    if (book.CategoryCount < 0) book.CategoryCount = 0;
    const auto count = static_cast<size_t>(book.CategoryCount);
    // The old sizes are taken before resizing, so only entries that were absent get defaults. With
    // a count of 5 and three names, entries 3 and 4 become "Category 3" and "Category 4".
    const size_t oldNames = book.CategoryNames.size();
    const size_t oldIcons = book.CategoryIcons.size();
    book.CategoryNames.resize(count);
    book.CategoryIcons.resize(count);
    for (size_t k = oldNames; k < count; ++k) book.CategoryNames[k] = "Category " + std::to_string(k);
    for (size_t k = oldIcons; k < count; ++k) book.CategoryIcons[k] = static_cast<int32_t>(k);
}

// One pass with else-if exchanges the numbers; two separate passes would merge both groups into
// one.
void SwapContactCategory(TPhoneBook& book, int32_t a, int32_t b) {
    for (auto& c : book.Contacts) {
        if (c.Category == a) c.Category = b;
        else if (c.Category == b) c.Category = a;
    }
}

bool AddCategory(TPhoneBook& book, std::string iconPng, std::string name) {
    if (book.CategoryCount >= kMaxCategoryCount) return false;
    // Must run before the count rises, so that the pushed name and icon land at the new category's
    // index.
    NormalizeCategories(book);
    book.ILCategories.Images.push_back(std::move(iconPng));
    ++book.CategoryCount;
    book.CategoryNames.push_back(std::move(name));
    book.CategoryIcons.push_back(book.CategoryCount - 1);
    return true;
}

bool RenameCategory(TPhoneBook& book, int32_t k, const std::string& name) {
    if (k < 1 || k >= book.CategoryCount) return false;
    NormalizeCategories(book);
    book.CategoryNames[static_cast<size_t>(k)] = name;
    return true;
}

namespace {

// Callers have checked both indexes. Icon numbers stay in place because the images themselves
// trade positions.
bool SwapCategories(TPhoneBook& book, int32_t k, int32_t other) {
    NormalizeCategories(book);
    std::swap(book.CategoryNames[static_cast<size_t>(k)], book.CategoryNames[static_cast<size_t>(other)]);
    auto& images = book.ILCategories.Images;
    if (static_cast<size_t>(std::max(k, other)) < images.size())
        std::swap(images[static_cast<size_t>(k)], images[static_cast<size_t>(other)]);
    SwapContactCategory(book, k, other);
    return true;
}

} // namespace

// Category 1 can't move up, since that would displace the fixed category 0.
bool MoveCategoryUp(TPhoneBook& book, int32_t k) {
    if (k <= 1 || k >= book.CategoryCount) return false;
    return SwapCategories(book, k, k - 1);
}

bool MoveCategoryDown(TPhoneBook& book, int32_t k) {
    if (k < 1 || k >= book.CategoryCount - 1) return false;
    return SwapCategories(book, k, k + 1);
}

bool DeleteCategory(TPhoneBook& book, int32_t k) {
    if (k < 1 || k >= book.CategoryCount) return false;
    NormalizeCategories(book);
    // Read before the loop below overwrites slot k.
    const int32_t icon = book.CategoryIcons[static_cast<size_t>(k)];
    auto& images = book.ILCategories.Images;
    if (icon >= 0 && static_cast<size_t>(icon) < images.size()) images.erase(images.begin() + icon);
    for (int32_t j = k; j < book.CategoryCount - 1; ++j) {
        const auto next = static_cast<size_t>(j + 1);
        book.CategoryNames[static_cast<size_t>(j)] = book.CategoryNames[next];
        const int32_t nextIcon = book.CategoryIcons[next];
        // Numbers above k drop by one to follow the erased image: deleting category 2 from icons
        // 0,1,2,3,4 leaves 0,1,2,3.
        book.CategoryIcons[static_cast<size_t>(j)] = nextIcon > k ? nextIcon - 1 : nextIcon;
    }
    --book.CategoryCount;
    book.CategoryNames.resize(static_cast<size_t>(book.CategoryCount));
    book.CategoryIcons.resize(static_cast<size_t>(book.CategoryCount));
    // After deleting category 2, a contact in 5 moves to 4 and a contact in 2 moves to 0.
    for (auto& c : book.Contacts) {
        if (c.Category > k) --c.Category;
        else if (c.Category == k) c.Category = 0;
    }
    return true;
}

} // namespace vl
