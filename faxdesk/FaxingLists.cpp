/*
 * Edits and reads the contact indexes kept as members of a book's faxing lists. Removing, adding
 * and row building first pass the list index through one range check, so a bad index gives false,
 * 0 or no rows and touches nothing. Adding skips contacts already present; row building keeps a
 * stale member as a marked row.
 */
#include "faxdesk/FaxingLists.h"

#include <algorithm>

namespace vl {

namespace {
bool ValidList(const TPhoneBook& book, int listIndex) {
    return listIndex >= 0 && listIndex < book.FaxingListCount();
}
} // namespace

bool RemoveFaxingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex) {
    if (!ValidList(book, listIndex)) return false;
    auto& members = book.FaxingLists[static_cast<size_t>(listIndex)].Members;
    const auto last = std::find(members.rbegin(), members.rend(), contactIndex);
    if (last == members.rend()) return false;
    // A reverse iterator's base() is one element further on, hence the step first: for members 4,
    // 7, 4 and contact 4, last is at index 2 and next(last).base() is index 2 too, the element to
    // erase.
    members.erase(std::next(last).base());
    return true;
}

bool IsFaxingListMember(const TFaxingList& list, int32_t contactIndex) {
    return std::find(list.Members.begin(), list.Members.end(), contactIndex) != list.Members.end();
}

int AddMembersToFaxingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts) {
    if (!ValidList(book, listIndex)) return 0;
    TFaxingList& list = book.FaxingLists[static_cast<size_t>(listIndex)];
    int added = 0;
    for (int32_t c : checkedContacts) {
        // The list is searched as it grows, so a contact given twice in checkedContacts is added
        // and counted once.
        if (!book.ValidContact(c) || IsFaxingListMember(list, c)) continue;
        list.Members.push_back(c);
        ++added;
    }
    return added;
}

std::vector<TFaxMemberRow> FaxingListMemberRows(const TPhoneBook& book, int listIndex) {
    std::vector<TFaxMemberRow> rows;
    if (!ValidList(book, listIndex)) return rows;
    const auto& members = book.FaxingLists[static_cast<size_t>(listIndex)].Members;
    rows.reserve(members.size());
    for (int32_t c : members) {
        TFaxMemberRow row;
        row.Contact = c;
        if (book.ValidContact(c)) {
            const TEnreg& contact = book.Contacts[static_cast<size_t>(c)];
            row.Name = contact.FirstName + " " + contact.Surname;
            row.Fax = contact.Fax;
        } else {
            row.Name = kDeletedContactName;
            row.Deleted = true;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace vl
