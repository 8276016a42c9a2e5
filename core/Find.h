#pragma once
// The find walk: the next contact, after the focused one, whose chosen field
// holds a text. The find window reads its controls into a FindQuery; the
// main window supplies the focused contact and the category filter.
#include "core/PhoneBook.h"
#include "core/Progress.h"

#include <span>
#include <string>
#include <vector>

namespace vl {

// Positions of the field list: FieldCaptions entries 0 to 47 (the address
// caption, entry 48, is not offered).
constexpr int kFindSelectorCount = 48;

struct FindQuery {
    std::string Text;          // Windows-1252 bytes, compared byte for byte
    int Selector = 0;          // position in the field list, 0 to 47; anything else finds nothing
    bool WholeField = false;   // the field must equal the text instead of containing it
    int CategoryFilter = 0;    // chosen item of the category filter: 0 every category, k category k
};

// The field numbers that selector position p searches (empty for a position
// outside 0..47): 0-15 fields 0-15, 16-44 fields 17-45, 45 the spouse,
// 46 the ten children, 47 the birthday.
std::span<const int> FindSelectorFields(int selector);

// Whether contact c is a hit for the query (field match and category).
bool FindMatches(const TEnreg& c, const FindQuery& query);

// One find step. focusedContact is the contact index of the tree's focused
// item, or -1 when a group item or nothing is focused (an index outside the
// book counts as -1). The walk starts at the contact after it, wraps from the
// last contact to contact 0 and examines each contact once, the focused one
// last. Returns the index of the hit, or -1 (no contacts, empty text, no
// selector, or no hit).
// progress is told every few thousand contacts how many were examined out of all.
int FindNextContact(const TPhoneBook& book, const FindQuery& query, int focusedContact,
                    const TProgress& progress = {});

// The five translated texts of the find window (language section "Find"),
// Windows-1252, with their English defaults.
struct TFindDialogTexts {
    std::string Caption = "Find";
    std::string Label1 = "Find : ";
    std::string Label2 = "In the field : ";
    std::string Button = "Find next";
    std::string Checkbox = "Whole field only";
};

} // namespace vl
