/*
 * Walks the contacts in a circle from the focused one and returns the first that passes the
 * category filter and holds the text in a searched field. A table built at compile time turns the
 * selector position into field numbers, which FindMatches tries in turn.
 */
#include "core/Find.h"

#include <array>
#include <string_view>

namespace vl {
namespace {

// For each selector position, the field numbers it searches. The field list
// follows the caption table, which puts the birthday after the children, so
// positions 16 and up are one field number ahead of their position.
struct SelectorFields {
    std::array<int, kChildCount> Fields{};
    int Count = 0;
};

constexpr std::array<SelectorFields, kFindSelectorCount> MakeSelectorTable() {
    std::array<SelectorFields, kFindSelectorCount> table{};
    for (int p = 0; p <= 15; ++p) table[p] = {{p}, 1};
    for (int p = 16; p <= 44; ++p) table[p] = {{p + 1}, 1};
    table[45] = {{fnSpouse}, 1};
    // The one position with several fields: a hit in any child's field is enough.
    for (int k = 0; k < kChildCount; ++k) table[kCaptionChildren].Fields[k] = fnChild1 + k;
    table[kCaptionChildren].Count = kChildCount;
    table[47] = {{fnBirthday}, 1};
    return table;
}

constexpr std::array<SelectorFields, kFindSelectorCount> kSelectorTable = MakeSelectorTable();

bool FieldMatches(std::string_view field, std::string_view text, bool wholeField) {
    if (wholeField) return field == text;
    return field.find(text) != std::string_view::npos;
}

} // namespace

std::span<const int> FindSelectorFields(int selector) {
    if (selector < 0 || selector >= kFindSelectorCount) return {};
    const SelectorFields& s = kSelectorTable[static_cast<size_t>(selector)];
    // The span points into the constant table, so it stays valid for the whole run.
    return {s.Fields.data(), static_cast<size_t>(s.Count)};
}

bool FindMatches(const TEnreg& c, const FindQuery& query) {
    if (query.CategoryFilter != 0 && query.CategoryFilter != c.Category) return false;
    for (int field : FindSelectorFields(query.Selector)) {
        if (FieldMatches(c.Text(field), query.Text, query.WholeField)) return true;
    }
    return false;
}

int FindNextContact(const TPhoneBook& book, const FindQuery& query, int focusedContact, const TProgress& progress) {
    const int count = book.ContactCount();
    // An empty text has to stop here, since a search for it would succeed in every field.
    if (count == 0 || query.Text.empty() || FindSelectorFields(query.Selector).empty()) return -1;
    const int start = book.ValidContact(focusedContact) ? focusedContact : -1;
    // With 5 contacts and number 2 focused the order is 3, 4, 0, 1, 2; with none focused, start is
    // -1 and the walk begins at 0.
    const int first = (start + 1) % count;
    for (int k = 0; k < count; ++k) {
        const int i = (first + k) % count;
        if (FindMatches(book.Contacts[static_cast<size_t>(i)], query)) return i;
        if (progress && (k + 1) % kProgressStep == 0) progress(k + 1, count);
    }
    return -1;
}

} // namespace vl
