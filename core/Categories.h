#pragma once
// The category model of a book: names, icons and the renumbering of contacts
// when categories move or disappear. Category 0 ("None") is fixed.
// The editor keeps the rule that category k's icon is image k of ILCategories.
#include "core/PhoneBook.h"

#include <string>
#include <vector>

namespace vl {

// The English names of the eight default categories (translated by the language file).
extern const std::vector<std::string> kDefaultCategoryNames;

// Most categories a book can have: a contact's category number is stored in one byte.
constexpr int32_t kMaxCategoryCount = 256;

// Gives the book the eight default categories with icon indexes 0 to 7.
void SetDefaultCategories(TPhoneBook& book, const std::vector<std::string>& names = kDefaultCategoryNames);

// Makes CategoryNames and CategoryIcons hold CategoryCount entries (missing names are
// the section names "Category %d", missing icons k).
void NormalizeCategories(TPhoneBook& book);

void SwapContactCategory(TPhoneBook& book, int32_t a, int32_t b);

// Each returns false and changes nothing when the operation does not apply (category 0,
// first/last place, no such category, the limit reached).
bool AddCategory(TPhoneBook& book, std::string iconPng, std::string name = std::string());
bool RenameCategory(TPhoneBook& book, int32_t k, const std::string& name);
bool MoveCategoryUp(TPhoneBook& book, int32_t k);
bool MoveCategoryDown(TPhoneBook& book, int32_t k);
bool DeleteCategory(TPhoneBook& book, int32_t k);

} // namespace vl
