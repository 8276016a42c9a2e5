#pragma once
// The record side of the contact commands: add, duplicate, delete, lock,
// undo and change of category. The windows call these and then refresh the
// tree, editors and status bar.
#include "core/PhoneBook.h"

#include <cstdint>
#include <vector>

namespace vl {

// Highest category number a contact can keep: the phone book file stores one byte.
constexpr int32_t kMaxCategoryNumber = 255;

// Appends an empty, unlocked contact of the given category; returns its index.
// Does not mark the book modified (the first stored keystroke does).
int32_t AddContact(TPhoneBook& book, int32_t category);

// Appends a copy of contact source, unlocked; marks the book modified; returns its index.
int32_t DuplicateContact(TPhoneBook& book, int32_t source);

// Deletes the given contacts (any order, duplicates and invalid indexes ignored).
// Every contact index kept elsewhere follows: list members and history recipients that
// named a deleted contact are removed, the others move down; UndoContactIndex follows
// too. Marks the book modified.
void DeleteContacts(TPhoneBook& book, std::vector<int32_t> indexes);

// The index a contact had before a deletion of `deleted` (sorted, unique) moves to, or
// -1 when it was deleted itself.
int32_t RenumberAfterDelete(int32_t index, const std::vector<int32_t>& deletedSorted);

// Sets or clears the lock of the given contacts; marks the book modified.
void SetContactsLocked(TPhoneBook& book, const std::vector<int32_t>& indexes, bool locked);

// Moves the given contacts to category c; marks the book modified. Returns false (and
// changes nothing) when c is not a category of the book or cannot be stored.
bool ChangeContactsCategory(TPhoneBook& book, const std::vector<int32_t>& indexes, int32_t category);

// Remembers the shown contact for Undo.
void TakeUndoCopy(TPhoneBook& book, int32_t index);

// Restores the undo copy into contact index; only into the contact it was taken from.
// Marks the book modified. Returns false when there is nothing to restore there.
bool UndoContactEdits(TPhoneBook& book, int32_t index);

} // namespace vl
