#pragma once
// Mailing lists and the sending of one mailing: one message per member of the
// checked lists, each over its own SMTP connection, then one history record
// naming exactly the recipients that were delivered.
#include "core/PhoneBook.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vl {

// Removes the last occurrence of contactIndex from the list's members; a
// contact that is not a member, or a list index out of range, changes nothing.
// Returns whether a member was removed.
bool RemoveMailingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex);

// Appends every contact of checkedContacts (tree order) that is not yet a
// member of the list; returns how many were added.
int AddMembersToMailingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts);

} // namespace vl
