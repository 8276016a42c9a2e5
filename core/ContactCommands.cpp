/*
 * Carries out the contact commands on the book's records. Contacts are identified by their
 * position in the Contacts array, so adding and duplicating append at the end and leave existing
 * indexes valid, while deleting shifts later contacts and must renumber every list that refers to
 * them. The undo copy is tied to one such index, which deletion also updates.
 */
#include "core/ContactCommands.h"

#include <algorithm>

namespace vl {
namespace {

// Drops members that were deleted and shifts the rest, keeping their order.
void RenumberList(std::vector<int32_t>& members, const std::vector<int32_t>& deleted) {
    std::vector<int32_t> kept;
    kept.reserve(members.size());
    for (int32_t m : members) {
        const int32_t moved = RenumberAfterDelete(m, deleted);
        if (moved >= 0) kept.push_back(moved);
    }
    members = std::move(kept);
}

} // namespace

int32_t AddContact(TPhoneBook& book, int32_t category) {
    TEnreg contact;
    // Keeps the number storable: -1 becomes 0 and 300 becomes 255. Whether the book has that
    // category isn't checked here.
    contact.Category = std::clamp(category, 0, kMaxCategoryNumber);
    book.Contacts.push_back(std::move(contact));
    return book.ContactCount() - 1;
}

int32_t DuplicateContact(TPhoneBook& book, int32_t source) {
    if (!book.ValidContact(source)) return -1;
    TEnreg copy = book.Contacts[static_cast<size_t>(source)];
    copy.Locked = false;
    book.Contacts.push_back(std::move(copy));
    book.BookModified = true;
    return book.ContactCount() - 1;
}

// The new index is the old one less the number of deleted indexes below it. With 2 and 5 deleted,
// 7 becomes 5, 3 becomes 2 and 5 gives -1. Both searches need the list sorted.
int32_t RenumberAfterDelete(int32_t index, const std::vector<int32_t>& deletedSorted) {
    if (std::binary_search(deletedSorted.begin(), deletedSorted.end(), index)) return -1;
    const auto below = std::lower_bound(deletedSorted.begin(), deletedSorted.end(), index) - deletedSorted.begin();
    return index - static_cast<int32_t>(below);
}

void DeleteContacts(TPhoneBook& book, std::vector<int32_t> indexes) {
    book.BookModified = true;
    // Invalid indexes must go before renumbering, because a stray negative one would count as a
    // deletion below every contact. Sorting and removing duplicates then gives the form
    // RenumberAfterDelete and the pass below rely on.
    std::erase_if(indexes, [&](int32_t i) { return !book.ValidContact(i); });
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.empty()) return;

    // Compact the array in one pass, keeping the order of the survivors.
    size_t out = 0;
    size_t next = 0;
    for (size_t i = 0; i < book.Contacts.size(); ++i) {
        if (next < indexes.size() && static_cast<int32_t>(i) == indexes[next]) {
            ++next;
            continue;
        }
        // The test avoids moving a contact onto itself, which could lose its contents.
        if (out != i) book.Contacts[out] = std::move(book.Contacts[i]);
        ++out;
    }
    book.Contacts.resize(out);

    // These lists still hold the old numbers, so each must be renumbered exactly once with the
    // same deleted set.
    for (auto& list : book.MailingLists) RenumberList(list.Members, indexes);
    for (auto& list : book.FaxingLists) RenumberList(list.Members, indexes);
    for (auto& sent : book.SentMails) RenumberList(sent.Recipients, indexes);
    for (auto& sent : book.SentFaxes) RenumberList(sent.Recipients, indexes);
    // Becomes -1 when the copied contact itself was deleted, after which UndoContactEdits refuses
    // to restore.
    if (book.UndoContactIndex >= 0) book.UndoContactIndex = RenumberAfterDelete(book.UndoContactIndex, indexes);
}

void SetContactsLocked(TPhoneBook& book, const std::vector<int32_t>& indexes, bool locked) {
    book.BookModified = true;
    for (int32_t i : indexes)
        if (book.ValidContact(i)) book.Contacts[static_cast<size_t>(i)].Locked = locked;
}

// The category is checked before any contact changes; invalid contact indexes are skipped.
bool ChangeContactsCategory(TPhoneBook& book, const std::vector<int32_t>& indexes, int32_t category) {
    if (category < 0 || category >= book.CategoryCount || category > kMaxCategoryNumber) return false;
    for (int32_t i : indexes)
        if (book.ValidContact(i)) book.Contacts[static_cast<size_t>(i)].Category = category;
    book.BookModified = true;
    return true;
}

// An invalid index leaves the earlier copy and its index in place. Only one copy is held, so a new
// one replaces it.
void TakeUndoCopy(TPhoneBook& book, int32_t index) {
    if (!book.ValidContact(index)) return;
    book.UndoContact = book.Contacts[static_cast<size_t>(index)];
    book.UndoContactIndex = index;
}

// The copy and its index are kept afterwards, so the same contact can be restored again.
bool UndoContactEdits(TPhoneBook& book, int32_t index) {
    if (!book.ValidContact(index) || index != book.UndoContactIndex) return false;
    book.Contacts[static_cast<size_t>(index)] = book.UndoContact;
    book.BookModified = true;
    return true;
}

} // namespace vl
