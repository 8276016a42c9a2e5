#pragma once
// The sent-fax history of a book (".fax" beside it): the writing side and
// the rows the faxing tab shows. The reader is LoadFaxHistory and the record
// codec EncodeFaxRecord/DecodeFaxHistory (core/HistoryFiles.h):
//
//   date text, time text, int32 n, n int32 contact indexes, fax image text
//
// (texts are stored texts: int32 byte count, then the bytes). Every write
// replaces the whole file atomically.
#include "core/PhoneBook.h"

#include <string>
#include <vector>

namespace vl {

// The history file of a book: its path less the last four characters plus
// ".fax". An unsaved book (no file name) has none: empty result.
std::string FaxHistoryFileName(const std::string& bookFileName);

// The bytes of a whole history file, the records one after the other.
std::string EncodeFaxHistory(const std::vector<TSendFaxes>& entries);

// Rewrites the history file of bookFileName from entries (an empty history
// is an empty file). Throws EInOutError; a failed write leaves the old file.
void WriteFaxHistory(const std::string& bookFileName, const std::vector<TSendFaxes>& entries);

// The caption of a history row, as UTF-8: the language file's text of a sent
// fax's entry with the record's date and time texts exactly as stored.
std::string FaxHistoryCaption(const TSendFaxes& entry);

// The rows the faxing tab lists for a contact: the record index of every
// occurrence of the contact among the records' recipients, in file order (a
// record that names the contact twice gives two rows). None for an index
// that names no contact of the book.
std::vector<int> FaxHistoryRowsOf(const TPhoneBook& book, int32_t contactIndex);

// Records one submission: appends entry to book.SentFaxes and its record
// after the whole records already in the file (those are not rewritten from
// memory, where contacts deleted since the last save are already
// renumbered). An unsaved book keeps the entry in memory and is marked
// modified. When the write fails the history in memory is unchanged and the
// error passes on.
void AppendFaxHistory(TPhoneBook& book, TSendFaxes entry);

// Removes the records at the given positions (any order; duplicates and
// positions out of range ignored) from book.SentFaxes and from the file.
// The file keeps its own copy of the other records: when it holds the same
// number of records as memory, exactly those positions are cut from it, so
// recipients renumbered in memory since the last save do not reach the disk
// before the book does. When the write fails nothing changes in memory and
// the error passes on. Returns the number removed.
int DeleteFaxHistoryEntries(TPhoneBook& book, std::vector<int> positions);

} // namespace vl
