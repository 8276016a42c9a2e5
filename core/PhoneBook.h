#pragma once
// The open phone book: contacts, categories, lists, histories and state flags.
// One object owns it (the main window holds it); every window gets it by reference.
// A contact is identified everywhere by its 0-based index in Contacts.
#include "core/Enreg.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vl {

struct TMailingList {
    std::string Name;
    std::string Description;
    std::vector<int32_t> Members;  // contact indexes in the order they were added
    std::string SenderAddress;
    std::string ReturnAddress;
    std::string ContentType;       // "text/plain" or "text/html"
    bool operator==(const TMailingList&) const = default;
};

struct TFaxingList {
    std::string Name;
    std::string Description;
    std::vector<int32_t> Members;
    std::string FaxHeader;
    std::string CoverFile;
    bool operator==(const TFaxingList&) const = default;
};

struct TSendMessages {
    std::vector<int32_t> Recipients;
    std::string Date;
    std::string Time;
    std::string Subject;
    std::string Body;
    std::vector<std::string> Attachments;
    bool operator==(const TSendMessages&) const = default;
};

struct TSendFaxes {
    std::vector<int32_t> Recipients;
    std::string Date;
    std::string Time;
    std::string FaxFile;
    bool operator==(const TSendFaxes&) const = default;
};

// One call of the call log (the ".log" companion): who, which number (the dial
// dialog's whole line, label included), when it started and how long it lasted
// (a stored date-time used as a length). AgeBucket (1..14) is the history
// window's age group; it is not stored.
struct TLog {
    std::string FirstName;
    std::string Surname;
    std::string PhoneNumber;
    double Start = 0;
    double Duration = 0;
    int32_t AgeBucket = 0;
    bool operator==(const TLog&) const = default;
};

struct TUser {
    std::string Company, Name, Street, ZipCode, State, Country, Phone, Fax, EMail;
    bool operator==(const TUser&) const = default;
};

// The category icons: 16 by 16 pictures, each kept as the bytes of a PNG file so
// that the headless core can carry them without a picture library.
struct TImageList {
    int32_t Width = 16;
    int32_t Height = 16;
    std::vector<std::string> Images;  // PNG file bytes, one per icon
    bool operator==(const TImageList&) const = default;
};

struct TPhoneBook {
    std::vector<TEnreg> Contacts;
    TEnreg UndoContact;
    int32_t UndoContactIndex = -1;  // the contact UndoContact was taken from; -1 none
    int32_t BookEncrypted = 0;
    bool BookModified = false;
    // The book's files were damaged and only what preceded the damage was read: a save
    // over them asks first.
    bool LoadedInPart = false;
    bool EditingEnabled = false;
    std::string PhoneBookFileName;
    std::string BookHeaderText;

    // Categories: CategoryNames and CategoryIcons hold CategoryCount entries whenever
    // the book is saved.
    int32_t CategoryCount = 0;
    std::vector<std::string> CategoryNames;
    std::vector<int32_t> CategoryIcons;
    TImageList ILCategories;

    std::vector<TMailingList> MailingLists;
    std::vector<TFaxingList> FaxingLists;
    std::vector<TSendMessages> SentMails;
    std::vector<TSendFaxes> SentFaxes;
    // The call log as the call history window last read it (it alone fills,
    // reads and rewrites it).
    std::vector<TLog> CallLog;

    int32_t ContactCount() const { return static_cast<int32_t>(Contacts.size()); }
    int32_t MailingListCount() const { return static_cast<int32_t>(MailingLists.size()); }
    int32_t FaxingListCount() const { return static_cast<int32_t>(FaxingLists.size()); }
    int32_t SentMailCount() const { return static_cast<int32_t>(SentMails.size()); }
    int32_t SentFaxCount() const { return static_cast<int32_t>(SentFaxes.size()); }
    int32_t CallLogCount() const { return static_cast<int32_t>(CallLog.size()); }
    bool ValidContact(int64_t index) const { return index >= 0 && index < ContactCount(); }
};

// A companion file name: the book file's path less its last four characters,
// followed by ending (".cat", ".mlt", "fax.log", ...).
std::string CompanionFileName(const std::string& bookFileName, const std::string& ending);

} // namespace vl
