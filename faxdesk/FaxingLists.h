#pragma once
// Faxing lists: membership changes shared by the list editor, the faxing tab
// and the Add checked items command, and the member rows the editor shows.
// Members are contact indexes; one that names no contact of the book (a
// stale index) is never read as a contact.
#include "core/PhoneBook.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vl {

// Removes one occurrence of contactIndex from the list's members, the last
// one when it occurs more than once. A contact that is not a member, or a
// list index out of range, changes nothing. Returns whether one was removed.
bool RemoveFaxingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex);

// Appends every contact of checkedContacts (tree order) that is not yet a
// member of the list and names a contact of the book; returns how many.
int AddMembersToFaxingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts);

bool IsFaxingListMember(const TFaxingList& list, int32_t contactIndex);

// The shown name of a member that names no contact of the book.
inline constexpr const char* kDeletedContactName = "(deleted contact)";

// One row of the editor's member view (texts in Windows-1252).
struct TFaxMemberRow {
    std::string Name;       // first name + blank + surname, or kDeletedContactName
    std::string Fax;
    int32_t Contact = -1;   // the member's index as stored
    bool Deleted = false;   // the index names no contact of the book
    bool operator==(const TFaxMemberRow&) const = default;
};
std::vector<TFaxMemberRow> FaxingListMemberRows(const TPhoneBook& book, int listIndex);

} // namespace vl
