/*
 * Converts the sent-fax and sent-mail histories between their byte form and the book's records.
 * Loading decodes a companion file into a local list, drops recipients the book does not have and
 * only then moves the list into the book, so an exception leaves the book's history as it was.
 * Saving encodes the records back to back and hands the files over as one commit. The encoders
 * must write the fields in the order the decoders read them, as nothing in the data marks a field.
 */
#include "core/HistoryFiles.h"

#include "core/BookJournal.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/StoredData.h"

namespace vl {
namespace {

// Counts dropped indexes, not contacts: one unknown contact named in three records adds three.
template <typename Record>
int32_t DropUnknownRecipients(std::vector<Record>& records, int32_t contactCount) {
    int32_t dropped = 0;
    for (auto& record : records) dropped += DropUnknownContacts(record.Recipients, contactCount);
    return dropped;
}

} // namespace

std::vector<TSendFaxes> DecodeFaxHistory(std::string_view data, bool* whole) {
    StoredDataReader in(data);
    std::vector<TSendFaxes> faxes;
    if (whole) *whole = true;
    while (!in.AtEnd()) {
        TSendFaxes fax;
        int32_t count = 0;
        // The loop only starts a record when bytes remain, so a failed read here means a cut
        // record. It is left out, and the earlier ones are returned.
        if (!in.ReadText(fax.Date) || !in.ReadText(fax.Time) || !in.ReadInt32(count)) {
            if (whole) *whole = false;
            break;
        }
        if (count < 0) throw ERangeError();
        if (!in.ReadIndexes(count, fax.Recipients) || !in.ReadText(fax.FaxFile)) {
            if (whole) *whole = false;
            break;
        }
        faxes.push_back(std::move(fax));
    }
    return faxes;
}

std::vector<TSendMessages> DecodeMailHistory(std::string_view data, bool* whole) {
    StoredDataReader in(data);
    if (whole) *whole = true;
    std::vector<TSendMessages> mails;
    while (!in.AtEnd()) {
        TSendMessages mail;
        int32_t attachments = 0, recipients = 0;
        // The bound is tested before the resize: a stored text takes at least its 4-byte count, so
        // 1000 attachments with 200 bytes left (4000 > 200) end the history instead of allocating.
        // The negative test comes first because the cast would turn -1 into a huge number.
        if (!in.ReadText(mail.Date) || !in.ReadText(mail.Time) || !in.ReadText(mail.Subject) ||
            !in.ReadInt32(attachments) || attachments < 0 ||
            static_cast<uint64_t>(attachments) * 4 > in.Remaining()) {
            if (whole) *whole = false;
            break;
        }
        mail.Attachments.resize(static_cast<size_t>(attachments));
        bool names = true;
        // After one failed name the short circuit skips the remaining reads.
        for (auto& name : mail.Attachments) names = names && in.ReadText(name);
        if (!names || !in.ReadInt32(recipients) || recipients < 0 || !in.ReadIndexes(recipients, mail.Recipients) ||
            !in.ReadText(mail.Body)) {
            if (whole) *whole = false;
            break;
        }
        mails.push_back(std::move(mail));
    }
    return mails;
}

std::string EncodeFaxRecord(const TSendFaxes& fax) {
    std::string out;
    AppendStoredText(out, fax.Date);
    AppendStoredText(out, fax.Time);
    AppendIndexes(out, fax.Recipients);
    AppendStoredText(out, fax.FaxFile);
    return out;
}

std::string EncodeMailRecord(const TSendMessages& mail) {
    std::string out;
    AppendStoredText(out, mail.Date);
    AppendStoredText(out, mail.Time);
    AppendStoredText(out, mail.Subject);
    AppendInt32(out, static_cast<int32_t>(mail.Attachments.size()));
    for (const auto& name : mail.Attachments) AppendStoredText(out, name);
    AppendIndexes(out, mail.Recipients);
    AppendStoredText(out, mail.Body);
    return out;
}

int32_t LoadFaxHistory(const std::string& fileName, TPhoneBook& book, bool* whole) {
    if (whole) *whole = true;
    const std::string path = CompanionFileName(fileName, ".fax");
    if (!FileExists(path)) return 0;
    auto faxes = DecodeFaxHistory(ReadWholeFile(path), whole);
    const int32_t dropped = DropUnknownRecipients(faxes, book.ContactCount());
    book.SentFaxes = std::move(faxes);
    return dropped;
}

int32_t LoadMailHistory(const std::string& fileName, TPhoneBook& book, bool* whole) {
    if (whole) *whole = true;
    const std::string path = CompanionFileName(fileName, ".sdm");
    if (!FileExists(path)) {
        // Unlike the fax loader, this clears the list, so mails of a book loaded earlier do not
        // stay behind.
        book.SentMails.clear();
        return 0;
    }
    auto mails = DecodeMailHistory(ReadWholeFile(path), whole);
    const int32_t dropped = DropUnknownRecipients(mails, book.ContactCount());
    book.SentMails = std::move(mails);
    return dropped;
}

std::vector<TBookFileData> HistoryFileData(const std::string& fileName, const TPhoneBook& book) {
    std::vector<TBookFileData> files;
    const std::string mailFile = CompanionFileName(fileName, ".sdm");
    // An empty history still writes its existing file, with no bytes, or the old records would
    // come back at the next load.
    if (!book.SentMails.empty() || FileExists(mailFile)) {
        std::string bytes;
        for (const TSendMessages& mail : book.SentMails) bytes += EncodeMailRecord(mail);
        files.push_back({mailFile, std::move(bytes)});
    }
    const std::string faxFile = CompanionFileName(fileName, ".fax");
    if (!book.SentFaxes.empty() || FileExists(faxFile)) {
        std::string bytes;
        for (const TSendFaxes& fax : book.SentFaxes) bytes += EncodeFaxRecord(fax);
        files.push_back({faxFile, std::move(bytes)});
    }
    return files;
}

void SaveHistoryFiles(const std::string& fileName, const TPhoneBook& book) {
    // Recovery comes first because HistoryFileData decides by which files exist, and must see the
    // folder as recovery leaves it.
    RecoverBookFiles(fileName);
    const auto files = HistoryFileData(fileName, book);
    if (!files.empty()) CommitBookFiles(fileName, files);
}

} // namespace vl
