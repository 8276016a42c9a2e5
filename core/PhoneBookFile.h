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
// Every save goes through core/BookJournal.h: the files it writes change together, and
// a save interrupted half-way is finished or undone by the next load. A save clears
// BookModified only when all of its files were written.
#include "core/Birthday.h"
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/PhoneBook.h"
#include "core/Progress.h"
#include "core/StoredData.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The header every saved book carries.
extern const std::string kBookHeaderText;

// A book file of kBookReadAheadFrom bytes or more is read ahead on a second thread, in
// pieces of kBookReadPiece bytes from its start.
constexpr uint64_t kBookReadAheadFrom = uint64_t{16} << 20;
constexpr size_t kBookReadPiece = (size_t{1} << 20) - (size_t{128} << 10);

struct TBookLoadOptions {
    // The default icons file in the program folder (kDefaultImageListRelative); a book
    // without ".cat" takes its icons from it.
    std::string DefaultIconsFile;
    // The names of the eight default categories, translated (language file section
    // "Categories", Cat1 to Cat8).
    std::vector<std::string> DefaultCategoryNames = kDefaultCategoryNames;
    // Finish or undo an interrupted save of the book before reading it.
    bool RecoverInterruptedSave = true;
    // Told every few thousand contacts how many bytes of the book file are read, out
    // of its size.
    TProgress Progress;
};

// A file that is no phone book at all (its first byte is neither 0 nor 1, or its
// header runs past its end).
class ENotAPhoneBook : public EReadError {
public:
    explicit ENotAPhoneBook(const std::string& path) : EReadError(path + " is not a phone book.") {}
};

struct TBookLoadResult {
    TPhoneBook Book;                         // PhoneBookFileName set, BookModified false
    std::vector<TBirthdayCheck> Birthdays;   // in contact order; none for an encrypted book
    std::vector<int32_t> UnreadableBirthdays;  // contacts whose birthday is not a date
    std::string BirthdayFormat;              // the short date format they were read with
    int32_t DroppedContactIndexes = 0;       // list members and recipients naming no contact
    bool DefaultIconsMissing = false;        // the default icons were needed and are unreadable
    bool ForeignIconsReplaced = false;       // a ".til" of another format: default icons stand in
    bool CategoryIconsMissing = false;       // a ".cat" without its ".til": default icons stand in
    // The files of the book that ended inside a record (or held bytes after the last
    // one): what precedes the damage was read, the rest is lost. Book.LoadedInPart is
    // set when there is any.
    std::vector<std::string> DamagedFiles;
};

// Reads the book fileName with its ".cat"/".til", ".mlt", ".flf", ".sdm" and ".fax".
// Throws: EInOutError ("File not found", ...) for the book file; ENotAPhoneBook for a
// file that is no phone book; EFOpenError for a ".til" beside a ".cat" that cannot be
// read (a missing one gives way to the default icons: CategoryIconsMissing);
// EInvalidImageList for a damaged ".til" of our own format (one of another format, as
// the Windows version writes, gives way to the default icons: ForeignIconsReplaced);
// EReadError for a ".mlt"/".flf" shorter than its count; ERangeError for a negative
// list count or fax recipient count. Other damage is no error: what precedes it is
// loaded and the file is named in DamagedFiles.
TBookLoadResult LoadPhoneBook(const std::string& fileName, const TBookLoadOptions& options);

// What the user is told after the load of fileName: icons that were replaced, files
// read only in part. Empty when the book loaded whole.
std::vector<std::string> BookLoadNotes(const TBookLoadResult& result, const std::string& fileName);

// The question before Save writes over a book that was read only in part.
std::string DamagedBookSaveQuestion(const std::string& fileName);

// Writes the whole family of fileName as one change: the book file, ".mlt", ".flf",
// ".til", ".cat" and the histories ".sdm" and ".fax" (a history that is empty and has
// no file yet gets none). Clears book.BookModified and book.LoadedInPart once all are
// in place. Throws EInOutError, EInvalidImageList; the old files then stay.
// progress is told every few thousand contacts how many are written out of all.
void SaveBookFamily(const std::string& fileName, TPhoneBook& book, const TProgress& progress = {});

// Writes fileName, its ".mlt" and its ".flf" as one change; clears book.BookModified
// once all three are written. Throws EInOutError. progress as for SaveBookFamily.
void SavePhoneBook(const std::string& fileName, TPhoneBook& book, const TProgress& progress = {});

// Writes the ".til" and ".cat" companions of fileName as one change. Throws
// EInOutError, EInvalidImageList.
void SaveCategoryFiles(const std::string& fileName, const TPhoneBook& book);

// The ".cat" text for the book's categories: existing (the file's present text) with
// the category keys written over it, so keys the program does not write stay.
std::string CategoryFileText(const std::string& existing, const TPhoneBook& book);

// The bytes of each file, as the savers write them.
// EncodePhoneBook tells progress every few thousand contacts how many it wrote.
std::string EncodePhoneBook(const TPhoneBook& book, const TProgress& progress = {});
std::string EncodeMailingLists(const std::vector<TMailingList>& lists);
std::string EncodeFaxingLists(const std::vector<TFaxingList>& lists);

// Readers of the list files' bytes (EReadError, ERangeError as above); lists cut by the
// end of the data are dropped.
// whole, when given, tells whether the data ended right after the last list.
std::vector<TMailingList> DecodeMailingLists(std::string_view data, bool* whole = nullptr);
std::vector<TFaxingList> DecodeFaxingLists(std::string_view data, bool* whole = nullptr);

} // namespace vl
