#pragma once
// The sent-mail history file (".sdm" beside the book): a flat run of records,
// each date, time, subject (texts), the attachment names, the recipients and
// the HTML body. The reader is LoadMailHistory (core/HistoryFiles.h); this is
// the writing side: encoding records, appending a mailing and deleting
// entries, always by rewriting the whole file atomically from the book.
#include "core/PhoneBook.h"

#include <string>
#include <vector>

namespace vl {

// The history file of a book: its path less the last four characters plus
// ".sdm". An unsaved book (no file name) has none: empty result.
std::string MailHistoryFileName(const std::string& bookFileName);

// The bytes of a whole history file: the records as EncodeMailRecord
// (core/HistoryFiles.h) writes them, one after the other.
std::string EncodeMailHistory(const std::vector<TSendMessages>& entries);

// Rewrites the history file of bookFileName from entries (an empty history is
// an empty file). Throws EInOutError; a failed write leaves the old file.
void WriteMailHistory(const std::string& bookFileName, const std::vector<TSendMessages>& entries);

// The stored body of a document: its lines joined by CR LF, no final CR LF.
// Line breaks of any kind (LF, CR LF, CR) in html count as line ends.
std::string MailHistoryBody(const std::string& html);

// Records one mailing: appends entry to book.SentMails and its record to the
// history file, after the whole records already there (those are not
// rewritten from memory). An unsaved book keeps the entry in memory only and
// is marked modified, so the entry reaches the disk with the book's first
// save instead of a stray ".sdm" in the current folder. When the write fails
// the history in memory stays as it was and the error passes on.
void AppendMailHistory(TPhoneBook& book, TSendMessages entry);

// Removes the entries at the given positions (any order, duplicates and
// positions out of range ignored), keeping the order of the others, and
// rewrites the history file. When the write fails the history in memory is
// left as it was and the error passes on. Returns the number removed.
int DeleteMailHistoryEntries(TPhoneBook& book, std::vector<int> positions);

} // namespace vl
