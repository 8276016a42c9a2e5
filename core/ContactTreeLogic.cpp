#include "core/ContactTreeLogic.h"

#include "core/TextCodec.h"

#include <algorithm>
#include <array>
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

QString QStringFromWin1252(std::string_view win1252) {
    QString s(static_cast<qsizetype>(win1252.size()), Qt::Uninitialized);
    QChar* out = s.data();
    for (char c : win1252) *out++ = QChar(Win1252ToUnicode(static_cast<unsigned char>(c)));
    return s;
}

namespace {

// The case-folded UTF-16 code units of each Windows-1252 byte (one or, for a few letters,
// more), as QString::toCaseFolded gives them: a name's folded text is the run of its bytes'.
struct FoldTable {
    std::array<std::array<char16_t, 3>, 256> Units{};
    std::array<uint8_t, 256> Count{};
    FoldTable() {
        for (int b = 0; b < 256; ++b) {
            const QString folded =
                QString(QChar(Win1252ToUnicode(static_cast<unsigned char>(b)))).toCaseFolded();
            const auto n = std::min<qsizetype>(folded.size(), 3);
            for (qsizetype k = 0; k < n; ++k) Units[static_cast<size_t>(b)][static_cast<size_t>(k)] = folded[k].unicode();
            Count[static_cast<size_t>(b)] = static_cast<uint8_t>(n);
        }
    }
};

const FoldTable& Folds() {
    static const FoldTable table;
    return table;
}

// Walks the folded code units of a stored text.
class FoldedUnits {
public:
    FoldedUnits(std::string_view text, const FoldTable& table) : text_(text), table_(table) {}
    // The next unit, or -1 at the end.
    int Next() {
        while (unit_ >= count_) {
            if (pos_ >= text_.size()) return -1;
            byte_ = static_cast<unsigned char>(text_[pos_++]);
            count_ = table_.Count[byte_];
            unit_ = 0;
        }
        return table_.Units[byte_][unit_++];
    }

private:
    std::string_view text_;
    const FoldTable& table_;
    size_t pos_ = 0;
    unsigned char byte_ = 0;
    uint8_t count_ = 0, unit_ = 0;
};

// The order of two stored texts by their folded code units, as QString's operator< orders
// the folded QStrings (a text that is the start of the other comes first).
bool FoldedLess(std::string_view a, std::string_view b, const FoldTable& table) {
    FoldedUnits x(a, table), y(b, table);
    for (;;) {
        const int u = x.Next(), v = y.Next();
        if (u != v) return u < v;
        if (u < 0) return false;
    }
}

// The first eight folded units of a text as two keys of four, big end first, each unit
// plus one so that a shorter text (padded with zeros) sorts before every longer text it
// starts. Complete when the keys hold the whole text: two complete texts with the same
// keys are the same folded text.
struct FoldedKey {
    uint64_t High = 0, Low = 0;
    bool Complete = true;
};

FoldedKey KeyOf(std::string_view text, const FoldTable& table) {
    FoldedUnits units(text, table);
    FoldedKey key;
    for (int k = 0; k < 8; ++k) {
        const int u = units.Next();
        if (u >= 0xFFFE) key.Complete = false;  // clipped below
        uint64_t& half = k < 4 ? key.High : key.Low;
        half = (half << 16) | static_cast<uint64_t>(u < 0 ? 0 : std::min(u + 1, 0xFFFF));
    }
    if (units.Next() >= 0) key.Complete = false;
    return key;
}

struct PrefixEntry {
    uint64_t Prefix;  // radix-sorted
    uint64_t Prefix2;
    int32_t Contact;
    int8_t Group;
    bool Complete;
};

// Stable least-significant-digit radix sort on the 64-bit prefix, 16 bits a pass; a pass
// whose digit is the same for every entry is skipped.
void RadixSortByPrefix(std::vector<PrefixEntry>& entries) {
    if (entries.size() < 2) return;
    std::vector<PrefixEntry> buffer(entries.size());
    std::vector<uint32_t> counts(65536);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (const PrefixEntry& e : entries) ++counts[(e.Prefix >> shift) & 0xFFFF];
        if (counts[(entries.front().Prefix >> shift) & 0xFFFF] == entries.size()) continue;
        uint32_t sum = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = sum;
            sum += n;
        }
        for (const PrefixEntry& e : entries) buffer[counts[(e.Prefix >> shift) & 0xFFFF]++] = e;
        entries.swap(buffer);
    }
}

} // namespace

std::vector<ShownItem> ShownItemsInOrder(const TPhoneBook& book, int filter, bool surnameFirst,
                                         const NameCollator& collator) {
    auto nameOf = [&](int32_t i) -> std::string_view {
        return DisplayedName(book.Contacts[static_cast<size_t>(i)], surnameFirst);
    };
    std::vector<ShownItem> result;
    if (!collator.Plain()) {
        std::vector<ShownItem> shown;
        std::vector<QString> names;
        for (int32_t i = 0; i < book.ContactCount(); ++i) {
            if (!PassesCategoryFilter(filter, book.Contacts[static_cast<size_t>(i)].Category)) continue;
            const std::string_view name = nameOf(i);
            shown.push_back({i, static_cast<int8_t>(GroupOfName(name))});
            names.push_back(QStringFromWin1252(name));
        }
        result.reserve(shown.size());
        for (int32_t k : collator.Order(names)) result.push_back(shown[static_cast<size_t>(k)]);
        return result;
    }

    // Everything the sort needs is taken in this one pass over the book.
    const FoldTable& table = Folds();
    std::vector<PrefixEntry> entries;
    for (int32_t i = 0; i < book.ContactCount(); ++i) {
        if (!PassesCategoryFilter(filter, book.Contacts[static_cast<size_t>(i)].Category)) continue;
        if (entries.empty()) entries.reserve(static_cast<size_t>(book.ContactCount() - i));
        const std::string_view name = nameOf(i);
        const FoldedKey key = KeyOf(name, table);
        entries.push_back({key.High, key.Low, i, static_cast<int8_t>(GroupOfName(name)), key.Complete});
    }
    RadixSortByPrefix(entries);
    // Names sharing their first four folded units are put in order among themselves by the
    // next four; only two names that also share those and are not both complete are read
    // from the book. A run already in order (equal names, most often) costs one pass.
    auto less = [&](const PrefixEntry& a, const PrefixEntry& b) {
        if (a.Prefix2 != b.Prefix2) return a.Prefix2 < b.Prefix2;
        if (a.Complete && b.Complete) return false;  // the same folded name
        return FoldedLess(nameOf(a.Contact), nameOf(b.Contact), table);
    };
    for (size_t first = 0; first < entries.size();) {
        size_t last = first + 1;
        while (last < entries.size() && entries[last].Prefix == entries[first].Prefix) ++last;
        const auto from = entries.begin() + static_cast<std::ptrdiff_t>(first);
        const auto to = entries.begin() + static_cast<std::ptrdiff_t>(last);
        if (last - first > 1 && !std::is_sorted(from, to, less)) std::stable_sort(from, to, less);
        first = last;
    }
    result.reserve(entries.size());
    for (const PrefixEntry& e : entries) result.push_back({e.Contact, e.Group});
    return result;
}

std::vector<int32_t> ShownContactsInOrder(const TPhoneBook& book, int filter, bool surnameFirst,
                                          const NameCollator& collator) {
    std::vector<int32_t> result;
    for (const ShownItem& s : ShownItemsInOrder(book, filter, surnameFirst, collator)) result.push_back(s.Contact);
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
