#pragma once
// The phone book file (".kxd") and the companions the book core keeps beside it:
// ".cat" categories (INI), ".til" category icons (core/ImageList.h), ".mlt" mailing
// lists and ".flf" faxing lists. The histories ".sdm" and ".fax" are read by
// core/HistoryFiles.h.
//
// Binary layouts, all integers signed 32-bit little-endian; a stored text is a count
// followed by that many single-byte characters (a count of 0 or less reads as empty):
//
// ".kxd": byte encrypted flag (0 plain, any other value encrypted); stored text header;
//         then records to the end of the file, each the 57 texts in storage order
//         (kStorageOrder), a locked byte (non-zero: locked) and a category byte (the low
//         eight bits of the category number). There is no record count; a record cut by
//         the end of the file is dropped.
// ".mlt": int32 list count; per list: name, description, int32 member count m and m
//         contact indexes, sender address, return address, content type.
// ".flf": int32 list count; per list: name, description, int32 member count m and m
//         contact indexes, fax header, cover file.
// ".cat": INI: [NumberOfCategories] Number=n; [Category k] Name=..., IconIndex=...
//
// A load reads into a fresh book: the caller swaps it in only when the load returned.
// Every save goes through atomic replacement, and clears BookModified only when all of
// its files were written.
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The header every saved book carries.
extern const std::string kBookHeaderText;

struct TBookLoadOptions {
    // The default icons file in the program folder (kDefaultImageListRelative); a book
    // without ".cat" takes its icons from it.
    std::string DefaultIconsFile;
    // The names of the eight default categories, translated (language file section
    // "Categories", Cat1 to Cat8).
    std::vector<std::string> DefaultCategoryNames = kDefaultCategoryNames;
};

// One birthday for the reminder's CheckBirthday(contactIndex, date).
struct TBirthdayCheck {
    int32_t ContactIndex = 0;
    TDateTime Date = 0;
    bool operator==(const TBirthdayCheck&) const = default;
};

struct TBookLoadResult {
    TPhoneBook Book;                         // PhoneBookFileName set, BookModified false
    std::vector<TBirthdayCheck> Birthdays;   // in contact order; none for an encrypted book
    std::vector<int32_t> UnreadableBirthdays;  // contacts whose birthday is not a date
    int32_t DroppedContactIndexes = 0;       // list members and recipients naming no contact
    bool DefaultIconsMissing = false;        // the default icons were needed and are unreadable
    bool ForeignIconsReplaced = false;       // a ".til" of another format: default icons stand in
};

// Reads the book fileName with its ".cat"/".til", ".mlt", ".flf", ".sdm" and ".fax".
// Throws: EInOutError ("File not found", ...) for the book file; EFOpenError for a
// ".til" missing beside a ".cat"; EInvalidImageList for a damaged ".til" of our own
// format (one of another format, as the Windows version writes, gives way to the
// default icons: ForeignIconsReplaced); EReadError
// for a ".mlt"/".flf" shorter than its count; ERangeError for a negative list count or
// fax recipient count. Nothing else of a damaged file is an error: what precedes the
// damage is loaded.
TBookLoadResult LoadPhoneBook(const std::string& fileName, const TBookLoadOptions& options);

// Writes fileName, its ".mlt" and its ".flf"; clears book.BookModified once all three
// are written. Throws EInOutError.
void SavePhoneBook(const std::string& fileName, TPhoneBook& book);

// Writes the ".til" and ".cat" companions of fileName. Throws EInOutError,
// EInvalidImageList.
void SaveCategoryFiles(const std::string& fileName, const TPhoneBook& book);

// The bytes of each file, as the savers write them.
std::string EncodePhoneBook(const TPhoneBook& book);
std::string EncodeMailingLists(const std::vector<TMailingList>& lists);
std::string EncodeFaxingLists(const std::vector<TFaxingList>& lists);

// Readers of the list files' bytes (EReadError, ERangeError as above); lists cut by the
// end of the data are dropped.
std::vector<TMailingList> DecodeMailingLists(std::string_view data);
std::vector<TFaxingList> DecodeFaxingLists(std::string_view data);

// Removes the indexes that name no contact (0 to contactCount - 1 are kept, in order);
// returns how many went.
int32_t DropUnknownContacts(std::vector<int32_t>& indexes, int32_t contactCount);

// Building blocks of the program's binary files.
void AppendInt32(std::string& out, int32_t value);
void AppendStoredText(std::string& out, std::string_view text);
void AppendIndexes(std::string& out, const std::vector<int32_t>& indexes);

// Reads the program's binary files from memory. Every read reports false when the data
// ends before the item does; counts are checked against what is left before anything
// is allocated, so a damaged count never costs more than the data holds.
class StoredDataReader {
public:
    explicit StoredDataReader(std::string_view data) : data_(data) {}
    size_t Remaining() const { return data_.size() - pos_; }
    bool AtEnd() const { return pos_ >= data_.size(); }
    bool ReadByte(uint8_t& value);
    bool ReadInt32(int32_t& value);
    bool ReadText(std::string& text);
    // count indexes (none for a count of 0 or less).
    bool ReadIndexes(int32_t count, std::vector<int32_t>& indexes);

private:
    std::string_view data_;
    size_t pos_ = 0;
};

} // namespace vl
