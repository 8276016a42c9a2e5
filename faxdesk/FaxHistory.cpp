#include "faxdesk/FaxHistory.h"

#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/HistoryFiles.h"
#include "core/PhoneBookFile.h"

#include <algorithm>
#include <exception>

namespace vl {

namespace {

// The records in the history file, or nothing when it cannot be decoded.
std::optional<std::vector<TSendFaxes>> RecordsOnDisk(const std::string& name) {
    if (!FileExists(name)) return std::vector<TSendFaxes>{};
    try {
        return DecodeFaxHistory(ReadWholeFile(name));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The length of the whole records at the start of a history file: a record
// cut by the end of the file, or one with a negative count, ends it.
std::size_t WholeRecordsLength(std::string_view data) {
    StoredDataReader in(data);
    std::size_t whole = 0;
    while (!in.AtEnd()) {
        std::string text;
        int32_t count = 0;
        std::vector<int32_t> recipients;
        if (!in.ReadText(text) || !in.ReadText(text) || !in.ReadInt32(count) || count < 0 ||
            !in.ReadIndexes(count, recipients) || !in.ReadText(text))
            break;
        whole = data.size() - in.Remaining();
    }
    return whole;
}

template <typename T>
std::vector<T> Without(const std::vector<T>& entries, const std::vector<int>& sortedPositions) {
    std::vector<T> kept;
    kept.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (!std::binary_search(sortedPositions.begin(), sortedPositions.end(), static_cast<int>(i)))
            kept.push_back(entries[i]);
    return kept;
}

} // namespace

std::string FaxHistoryFileName(const std::string& bookFileName) {
    if (bookFileName.empty()) return {};
    return CompanionFileName(bookFileName, ".fax");
}

std::string EncodeFaxHistory(const std::vector<TSendFaxes>& entries) {
    std::string out;
    for (const auto& e : entries) out += EncodeFaxRecord(e);
    return out;
}

void WriteFaxHistory(const std::string& bookFileName, const std::vector<TSendFaxes>& entries) {
    const std::string name = FaxHistoryFileName(bookFileName);
    if (name.empty()) return;
    WriteFileAtomically(name, EncodeFaxHistory(entries));
}

std::string FaxHistoryCaption(const TSendFaxes& entry) {
    // The texts as the record keeps them: they were made with the date format
    // of their day, which need not be today's.
    return UiText(kTxtFaxHistoryEntry, {Win1252ToUtf8(entry.Date), Win1252ToUtf8(entry.Time)});
}

std::vector<int> FaxHistoryRowsOf(const TPhoneBook& book, int32_t contactIndex) {
    std::vector<int> rows;
    if (!book.ValidContact(contactIndex)) return rows;
    for (int r = 0; r < book.SentFaxCount(); ++r)
        for (int32_t c : book.SentFaxes[static_cast<size_t>(r)].Recipients)
            if (c == contactIndex) rows.push_back(r);
    return rows;
}

void AppendFaxHistory(TPhoneBook& book, TSendFaxes entry) {
    if (book.PhoneBookFileName.empty()) {
        book.SentFaxes.push_back(std::move(entry));
        book.BookModified = true;
        return;
    }
    const std::string name = FaxHistoryFileName(book.PhoneBookFileName);
    std::string bytes;
    if (FileExists(name)) {
        // Only whole records are kept: a new record behind a torn one could
        // not be read back.
        bytes = ReadWholeFile(name);
        const std::size_t whole = WholeRecordsLength(bytes);
        bytes.resize(whole);
    }
    bytes += EncodeFaxRecord(entry);
    WriteFileAtomically(name, bytes);
    book.SentFaxes.push_back(std::move(entry));
}

int DeleteFaxHistoryEntries(TPhoneBook& book, std::vector<int> positions) {
    std::erase_if(positions, [&](int p) { return p < 0 || p >= book.SentFaxCount(); });
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    if (positions.empty()) return 0;
    std::vector<TSendFaxes> kept = Without(book.SentFaxes, positions);
    if (book.PhoneBookFileName.empty()) {
        book.BookModified = true;
    } else {
        const std::string name = FaxHistoryFileName(book.PhoneBookFileName);
        const auto disk = RecordsOnDisk(name);
        if (disk && disk->size() == book.SentFaxes.size())
            WriteFileAtomically(name, EncodeFaxHistory(Without(*disk, positions)));
        else
            WriteFileAtomically(name, EncodeFaxHistory(kept));
    }
    book.SentFaxes = std::move(kept);
    return static_cast<int>(positions.size());
}

} // namespace vl
