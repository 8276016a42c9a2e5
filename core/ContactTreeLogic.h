#pragma once
// What the contact tree shows, decided without any widget: the displayed names, the 27
// letter groups, the category filter, the display order and the next/previous walk.
#include "core/PhoneBook.h"

#include <QCollator>
#include <QLocale>
#include <QString>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Group items: "@" then "A" to "Z", always in this order.
constexpr int kGroupCount = 27;

// The last column of a group item holds this single blank instead of a contact index.
inline constexpr std::string_view kGroupIndexText = " ";

// The group (0 = "@", 1 = "A", ..., 26 = "Z") of an item whose main text is this name:
// its first character upper-cased when that is a letter A..Z, every other start (empty
// name, digit, blank, punctuation, accented letter) gives "@".
int GroupOfName(std::string_view displayedName);

// "@", "A", ..., "Z".
std::string GroupCaption(int group);

// The item's main text: the surname when the surname comes first, else the first name.
const TText& DisplayedName(const TEnreg& contact, bool surnameFirst);
// The second column: the other one of the two names.
const TText& OtherName(const TEnreg& contact, bool surnameFirst);

// Whether a contact of this category is shown under the filter (item index of the filter
// combo): item 0 shows every contact, item k only category k, anything else nothing.
bool PassesCategoryFilter(int filter, int32_t category);

// The last column of a contact item: the index in decimal, no leading zeros.
std::string ContactIndexText(int32_t contactIndex);

// The contact index a last-column text stands for; nothing for the group blank, an empty
// text or anything that is not a plain decimal number.
std::optional<int32_t> ParseContactIndexText(std::string_view text);

// The tree's sort rule: the user locale's comparison of the displayed names, ignoring case.
class NameCollator {
public:
    explicit NameCollator(const QLocale& locale = QLocale());
    // < 0, 0 or > 0.
    int Compare(const QString& a, const QString& b) const;
    // Positions 0..names.size()-1 in ascending order; equal names keep their order.
    std::vector<int32_t> Order(const std::vector<QString>& names) const;
    // Whether this is the C locale's rule (case-folded code units, no collation).
    bool Plain() const { return plain_; }

private:
    QCollator collator_;
    bool plain_;  // the C locale: the collator would not ignore case there
};

// A stored (Windows-1252) text as a QString, in one allocation.
QString QStringFromWin1252(std::string_view win1252);

// The contacts the tree shows, in display order: every contact passing the filter, sorted
// by displayed name (ties in contact order). In the C locale the names are ordered from
// their stored bytes in time proportional to the book (a radix sort on the first case-folded
// characters, then full comparisons only among names sharing them); a language locale sorts
// through collation keys.
std::vector<int32_t> ShownContactsInOrder(const TPhoneBook& book, int filter, bool surnameFirst,
                                          const NameCollator& collator);

// A shown contact with the group of its displayed name (GroupOfName).
struct ShownItem {
    int32_t Contact;
    int8_t Group;
    bool operator==(const ShownItem&) const = default;
};
// The same order with each contact's group, for the tree's fill. The book is read front to
// back once (in memory order); in the C locale a name is read again only to break a tie
// with another name sharing its first eight folded characters, so that a large book costs
// no scattered reads of its contacts.
std::vector<ShownItem> ShownItemsInOrder(const TPhoneBook& book, int filter, bool surnameFirst,
                                         const NameCollator& collator);

// A place in a two-level tree: top-level item `top`, and `child` under it (-1 = the
// top-level item itself).
struct TreePos {
    int top = -1;
    int child = -1;
    bool operator==(const TreePos&) const = default;
};

// Next and previous contact over a tree whose top-level item t has childCounts[t]
// children. focused is the focused item (nothing when none). The answer is the item to
// select and focus; its top-level item is expanded first. Nothing comes back when the
// selection stays where it is (at either end, or an empty tree).
std::optional<TreePos> NextContactStep(std::span<const int> childCounts,
                                       std::optional<TreePos> focused);
std::optional<TreePos> PreviousContactStep(std::span<const int> childCounts,
                                           std::optional<TreePos> focused);

// Whether the detail editors may be used for the focused item: a contact item (index) of an
// unencrypted book whose contact is not locked.
bool DetailsEditable(const TPhoneBook& book, std::optional<int32_t> focusedContact);

} // namespace vl
