#pragma once
// The sent-fax history (".fax") and the sent-mail history (".sdm") of a book: flat
// sequences of records without a header, read to the end of the file. Integers are
// signed 32-bit little-endian; texts are stored texts (count, then bytes; a count of 0
// or less is an empty text).
//
// ".fax" record: date text, time text, int32 recipient count m, m contact indexes,
//                fax image file text.
// ".sdm" record: date text, time text, subject text, int32 attachment count a, a
//                attachment name texts, int32 recipient count r, r contact indexes,
//                body text (HTML, CR LF between lines).
//
// A record cut by the end of the file ends the history; the records before it are
// kept. Contact indexes that name no contact of the book are dropped.
#include "core/BookJournal.h"
#include "core/PhoneBook.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl {

// Throws ERangeError for a negative recipient count.
// whole, when given, tells whether the data ended right after the last record.
std::vector<TSendFaxes> DecodeFaxHistory(std::string_view data, bool* whole = nullptr);
// A negative count is damage: the history ends before that record.
std::vector<TSendMessages> DecodeMailHistory(std::string_view data, bool* whole = nullptr);

std::string EncodeFaxRecord(const TSendFaxes& fax);
std::string EncodeMailRecord(const TSendMessages& mail);

// The history files a save of the book writes, with their bytes.
std::vector<TBookFileData> HistoryFileData(const std::string& fileName, const TPhoneBook& book);

// Reads the ".fax" companion of fileName (any name of the book's family: its last four
// characters are replaced) into book.SentFaxes. A missing file changes nothing.
// book.SentFaxes is replaced only when the read succeeded. Returns the number of
// recipient indexes dropped for naming no contact. Throws EInOutError, ERangeError.
// whole as for DecodeFaxHistory (true for a missing file).
int32_t LoadFaxHistory(const std::string& fileName, TPhoneBook& book, bool* whole = nullptr);

// The same for ".sdm" into book.SentMails; a missing file empties the history.
int32_t LoadMailHistory(const std::string& fileName, TPhoneBook& book, bool* whole = nullptr);

// Rewrites the ".sdm" and ".fax" companions of fileName from the book's histories
// (after a delete renumbered their recipients, for instance). A history that is empty
// and has no file yet gets none. The files change together (core/BookJournal.h).
// Throws EInOutError.
void SaveHistoryFiles(const std::string& fileName, const TPhoneBook& book);

} // namespace vl
