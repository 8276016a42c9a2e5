#include "mail/MailHistory.h"

#include "core/FileIO.h"
#include "core/HistoryFiles.h"

#include <algorithm>

namespace vl {

std::string MailHistoryFileName(const std::string& bookFileName) {
    if (bookFileName.empty()) return {};
    return CompanionFileName(bookFileName, ".sdm");
}

std::string EncodeMailHistory(const std::vector<TSendMessages>& entries) {
    std::string out;
    for (const auto& e : entries) out += EncodeMailRecord(e);
    return out;
}

void WriteMailHistory(const std::string& bookFileName, const std::vector<TSendMessages>& entries) {
    const std::string name = MailHistoryFileName(bookFileName);
    if (name.empty()) return;
    WriteFileAtomically(name, EncodeMailHistory(entries));
}

std::string MailHistoryBody(const std::string& html) {
    std::string out;
    out.reserve(html.size() + html.size() / 32);
    for (size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '\r') {
            out += "\r\n";
            if (i + 1 < html.size() && html[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out.push_back(c);
        }
    }
    // A final line break ends the last line; it is not stored.
    if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

void AppendMailHistory(TPhoneBook& book, TSendMessages entry) {
    if (book.PhoneBookFileName.empty()) {
        book.SentMails.push_back(std::move(entry));
        book.BookModified = true;
        return;
    }
    // The record goes after the records on disk, which stay as they are: the
    // history in memory may already be renumbered for contacts deleted since
    // the last save, and those numbers must reach the disk only with the book
    // they belong to. A damaged tail (no whole record) is left out, or the new
    // record would be unreadable behind it.
    const std::string name = MailHistoryFileName(book.PhoneBookFileName);
    std::string bytes;
    if (FileExists(name)) {
        bytes = ReadWholeFile(name);
        std::size_t whole = 0;
        for (const auto& record : DecodeMailHistory(bytes)) whole += EncodeMailRecord(record).size();
        bytes.resize(whole);
    }
    bytes += EncodeMailRecord(entry);
    WriteFileAtomically(name, bytes);
    book.SentMails.push_back(std::move(entry));
}

int DeleteMailHistoryEntries(TPhoneBook& book, std::vector<int> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    std::vector<TSendMessages> kept;
    kept.reserve(book.SentMails.size());
    int removed = 0;
    for (int i = 0; i < book.SentMailCount(); ++i) {
        if (std::binary_search(positions.begin(), positions.end(), i)) {
            ++removed;
            continue;
        }
        kept.push_back(book.SentMails[static_cast<size_t>(i)]);
    }
    if (removed == 0) return 0;
    if (book.PhoneBookFileName.empty())
        book.BookModified = true;
    else
        WriteMailHistory(book.PhoneBookFileName, kept);
    book.SentMails = std::move(kept);
    return removed;
}

} // namespace vl
