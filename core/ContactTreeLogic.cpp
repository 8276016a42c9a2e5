#include "core/ContactTreeLogic.h"

#include "core/TextCodec.h"

#include <algorithm>
#include <charconv>
#include <numeric>

namespace vl {

int GroupOfName(std::string_view name) {
    if (name.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(name.front());
    if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    return 0;
}

std::string GroupCaption(int group) {
    if (group <= 0 || group >= kGroupCount) return "@";
    return std::string(1, static_cast<char>('A' + group - 1));
}

const TText& DisplayedName(const TEnreg& contact, bool surnameFirst) {
    return surnameFirst ? contact.Surname : contact.FirstName;
}

const TText& OtherName(const TEnreg& contact, bool surnameFirst) {
    return surnameFirst ? contact.FirstName : contact.Surname;
}

bool PassesCategoryFilter(int filter, int32_t category) {
    return filter == 0 || (filter > 0 && filter == category);
}

std::string ContactIndexText(int32_t contactIndex) { return std::to_string(contactIndex); }

std::optional<int32_t> ParseContactIndexText(std::string_view text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > INT32_MAX)
        return std::nullopt;
    return static_cast<int32_t>(value);
}

NameCollator::NameCollator(const QLocale& locale)
    : collator_(locale), plain_(locale.language() == QLocale::C) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameCollator::Compare(const QString& a, const QString& b) const {
    if (plain_) return a.compare(b, Qt::CaseInsensitive);
    return collator_.compare(a, b);
}

std::vector<int32_t> NameCollator::Order(const std::vector<QString>& names) const {
    std::vector<int32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0);
    if (plain_) {
        std::vector<QString> folded;
        folded.reserve(names.size());
        for (const QString& n : names) folded.push_back(n.toCaseFolded());
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return folded[a] < folded[b]; });
    } else {
        // One sort key per name: comparing keys is far cheaper than collating each pair.
        std::vector<QCollatorSortKey> keys;
        keys.reserve(names.size());
        for (const QString& n : names) keys.push_back(collator_.sortKey(n));
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return keys[a].compare(keys[b]) < 0; });
    }
    return order;
}

std::vector<int32_t> ShownContactsInOrder(const TPhoneBook& book, int filter, bool surnameFirst,
                                          const NameCollator& collator) {
    std::vector<int32_t> shown;
    std::vector<QString> names;
    for (int32_t i = 0; i < book.ContactCount(); ++i) {
        const TEnreg& c = book.Contacts[static_cast<size_t>(i)];
        if (!PassesCategoryFilter(filter, c.Category)) continue;
        shown.push_back(i);
        names.push_back(QString::fromStdString(Win1252ToUtf8(DisplayedName(c, surnameFirst))));
    }
    std::vector<int32_t> order = collator.Order(names);
    std::vector<int32_t> result;
    result.reserve(order.size());
    for (int32_t k : order) result.push_back(shown[static_cast<size_t>(k)]);
    return result;
}

namespace {

bool ValidPos(std::span<const int> counts, const TreePos& p) {
    if (p.top < 0 || p.top >= static_cast<int>(counts.size())) return false;
    return p.child >= -1 && p.child < counts[static_cast<size_t>(p.top)];
}

// A top-level item's first or last child, or the item itself when it has none.
TreePos Enter(std::span<const int> counts, int top, bool last) {
    int n = counts[static_cast<size_t>(top)];
    if (n == 0) return {top, -1};
    return {top, last ? n - 1 : 0};
}

} // namespace

std::optional<TreePos> NextContactStep(std::span<const int> counts, std::optional<TreePos> focused) {
    if (counts.empty()) return std::nullopt;
    if (!focused || !ValidPos(counts, *focused)) return TreePos{0, -1};
    const TreePos c = *focused;
    const int topCount = static_cast<int>(counts.size());
    if (c.child >= 0) {
        if (c.child + 1 < counts[static_cast<size_t>(c.top)]) return TreePos{c.top, c.child + 1};
    } else if (counts[static_cast<size_t>(c.top)] > 0) {
        return TreePos{c.top, 0};
    }
    if (c.top + 1 >= topCount) return std::nullopt;
    return Enter(counts, c.top + 1, false);
}

std::optional<TreePos> PreviousContactStep(std::span<const int> counts,
                                           std::optional<TreePos> focused) {
    if (counts.empty()) return std::nullopt;
    if (!focused || !ValidPos(counts, *focused)) return TreePos{0, -1};
    const TreePos c = *focused;
    if (c.child >= 0) {
        if (c.child > 0) return TreePos{c.top, c.child - 1};
    } else if (counts[static_cast<size_t>(c.top)] > 0) {
        return Enter(counts, c.top, true);
    }
    if (c.top == 0) return std::nullopt;
    return Enter(counts, c.top - 1, true);
}

bool DetailsEditable(const TPhoneBook& book, std::optional<int32_t> focusedContact) {
    if (book.BookEncrypted == 1 || !focusedContact || !book.ValidContact(*focusedContact))
        return false;
    return !book.Contacts[static_cast<size_t>(*focusedContact)].Locked;
}

} // namespace vl
