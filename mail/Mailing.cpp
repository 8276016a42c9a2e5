#include "mail/Mailing.h"

#include <algorithm>

namespace vl {

bool RemoveMailingListMember(TPhoneBook& book, int listIndex, int32_t contactIndex) {
    if (listIndex < 0 || listIndex >= book.MailingListCount()) return false;
    auto& members = book.MailingLists[static_cast<size_t>(listIndex)].Members;
    const auto last = std::find(members.rbegin(), members.rend(), contactIndex);
    if (last == members.rend()) return false;
    members.erase(std::next(last).base());
    return true;
}

int AddMembersToMailingList(TPhoneBook& book, int listIndex, const std::vector<int32_t>& checkedContacts) {
    if (listIndex < 0 || listIndex >= book.MailingListCount()) return 0;
    auto& members = book.MailingLists[static_cast<size_t>(listIndex)].Members;
    int added = 0;
    for (int32_t c : checkedContacts) {
        if (!book.ValidContact(c)) continue;
        if (std::find(members.begin(), members.end(), c) != members.end()) continue;
        members.push_back(c);
        ++added;
    }
    return added;
}

} // namespace vl
