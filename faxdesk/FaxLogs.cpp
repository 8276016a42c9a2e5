/*
 * Keeps the sent-fax log, the received-fax log and the report of the current batch as binary files
 * of records laid end to end. Encoders and decoders mirror each other field by field, and an
 * append reads the old bytes, adds the new record and replaces the file. When a fax job ends, its
 * outcome goes to the report and then to the log; a log line the disk refuses for the moment can
 * wait in a backlog, which is flushed at the next completion. Paths are stored as Windows-1252
 * where possible and turned back on reading.
 */
#include "faxdesk/FaxLogs.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/PhoneBook.h"
#include "core/ProgramFolder.h"
#include "core/StoredData.h"
#include "core/TextCodec.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>

namespace vl {

namespace {

std::string LogFileName(const std::string& bookFileName, const std::string& suffix) {
    // Without a book the logs are the user's, in the user data folder.
    if (bookFileName.empty()) return UserDataFolder() + "/" + suffix;
    return CompanionFileName(bookFileName, suffix);
}

// Writes the value low byte first and fills up to the four bytes that the decoder reads as one
// Int32: -2 becomes FE FF 00 00.
void AppendInt16Padded(std::string& out, int16_t value) {
    const auto u = static_cast<uint16_t>(value);
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
    out.push_back(0);
    out.push_back(0);
}

// Reads records one at a time; false when the data ends inside one.
class RecordReader {
public:
    explicit RecordReader(std::string_view data) : data_(data), in_(data) {}
    bool Text(std::string& t) { return in_.ReadText(t); }
    bool Int32(int32_t& v) { return in_.ReadInt32(v); }
    bool DateTime(TDateTime& v) {
        if (in_.Remaining() < 8) return false;
        // The date is decoded straight from the data, so its offset is worked out from what the
        // reader has left: with 100 bytes in all and 30 remaining it starts at 70. The reader is
        // then moved past the eight bytes by hand.
        const size_t at = data_.size() - in_.Remaining();
        v = ReadStoredDateTime(data_.data() + at);
        uint8_t skip;
        for (int i = 0; i < 8; ++i) in_.ReadByte(skip);
        return true;
    }
    bool AtEnd() const { return in_.AtEnd(); }

private:
    std::string_view data_;
    StoredDataReader in_;
};

// A record cut by the end of the data is dropped and the whole ones before it are kept. The caller
// learns of the cut only through truncated, which may be null.
template <class Record, class ReadOne>
std::vector<Record> DecodeRecords(std::string_view data, bool* truncated, ReadOne readOne) {
    std::vector<Record> records;
    RecordReader in(data);
    bool cut = false;
    while (!in.AtEnd()) {
        Record r;
        if (!readOne(in, r)) {
            cut = true;
            break;
        }
        records.push_back(std::move(r));
    }
    if (truncated) *truncated = cut;
    return records;
}

// A file that isn't there reads as an empty log, so the first append creates it.
std::string ReadIfThere(const std::string& fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(fileName, ec)) return {};
    return ReadWholeFile(fileName);
}

// Reading and replacing are two steps, so two appends to one file at the same time could lose a
// record. The received-fax appends therefore hold ReceivedFaxLogLock around this call.
void AppendBytes(const std::string& fileName, const std::string& bytes, bool startNew) {
    std::string whole = startNew ? std::string() : ReadIfThere(fileName);
    whole += bytes;
    WriteFileAtomically(fileName, whole);
}

// Whether bytes are well-formed UTF-8 with at least one character beyond ASCII.
bool IsWideUtf8(std::string_view s) {
    bool wide = false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length of the character: 0xC3 shifted right by 5 is 6, so two
        // bytes. A stray continuation byte such as 0x80 gives 0 and fails the test.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 0x2) return false;
        wide = wide || n > 1;
        i += n;
    }
    return wide;
}

} // namespace

// A path that has no Windows-1252 form is stored with its bytes unchanged, which is why
// LocalPathOf has to consider both readings.
std::string StoredPathOf(const std::string& path) {
    if (auto stored = Utf8ToWin1252(path)) return *stored;
    return path;
}

// The stored bytes don't say which encoding they are in, so the disk decides. D0 B6 is first tried
// as two Windows-1252 characters, then as one UTF-8 letter if a file of that name exists. When
// neither is found, the Windows-1252 reading is returned.
std::string LocalPathOf(const std::string& stored) {
    std::string local = Win1252ToUtf8(stored);
    if (local == stored) return local;
    std::error_code ec;
    if (std::filesystem::exists(local, ec)) return local;
    if (IsWideUtf8(stored) && std::filesystem::exists(stored, ec)) return stored;
    return local;
}

// The result ends in a slash, so a file name can be added directly. A book name without a folder
// gives an empty text, and names built on it stay relative to the current folder.
std::string FaxImageFolder(const std::string& bookFileName) {
    std::string folder = bookFileName.empty() ? UserDataFolder()
                                              : std::filesystem::path(bookFileName).parent_path().string();
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

std::string PrintedFaxImageFolder(const std::string& bookFileName, unsigned user) {
    const std::string folder = FaxImageFolder(bookFileName);
    struct stat st {};
    // The book's folder is used only if it exists and belongs to the given user; otherwise the
    // images go to the user data folder, which is created if needed.
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user) return folder;
    const std::string own = UserDataFolder() + "/";
    std::error_code ec;
    std::filesystem::create_directories(own, ec);
    return own;
}

std::string FaxLogFileName(const std::string& bookFileName) { return LogFileName(bookFileName, "fax.log"); }
std::string ReceivedFaxLogFileName(const std::string& bookFileName) { return LogFileName(bookFileName, "rfax.log"); }
std::string FaxReportFileName(const std::string& bookFileName) { return LogFileName(bookFileName, ".rsd"); }

std::string EncodeFaxLog(const TFaxLog& r) {
    std::string out;
    for (const std::string* t : {&r.Sender, &r.FaxNumber, &r.Recipient, &r.FaxFile, &r.Cover, &r.Header})
        AppendStoredText(out, *t);
    AppendInt16Padded(out, r.Result);
    AppendStoredDateTime(out, r.SentAt);
    return out;
}

std::string EncodeFaxLogRecu(const TFaxLogRecu& r) {
    std::string out;
    AppendStoredText(out, r.Sender);
    AppendStoredText(out, r.FaxFile);
    AppendStoredDateTime(out, r.ReceivedAt);
    return out;
}

std::string EncodeFaxReportRecord(const TFaxReportRecord& r) {
    std::string out;
    for (const std::string* t : {&r.Sender, &r.FaxNumber, &r.Recipient, &r.FaxFile, &r.Cover, &r.Header})
        AppendStoredText(out, *t);
    AppendInt32(out, r.Pages);
    AppendStoredDateTime(out, r.ReportedAt);
    // Widened through uint16_t so that the upper two bytes are zero: -1 is stored as FF FF 00 00,
    // not as four FF bytes.
    AppendInt32(out, static_cast<int32_t>(static_cast<uint16_t>(r.Result)));
    return out;
}

std::vector<TFaxLog> DecodeFaxLog(std::string_view data, bool* truncated) {
    return DecodeRecords<TFaxLog>(data, truncated, [](RecordReader& in, TFaxLog& r) {
        int32_t result = 0;
        // The && chain reads strictly left to right and stops at the first field that fails, so
        // its order is the file format and must match EncodeFaxLog.
        if (!(in.Text(r.Sender) && in.Text(r.FaxNumber) && in.Text(r.Recipient) && in.Text(r.FaxFile) &&
              in.Text(r.Cover) && in.Text(r.Header) && in.Int32(result) && in.DateTime(r.SentAt)))
            return false;
        // Bytes 2-3 of the result are not part of it.
        r.Result = static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF));
        return true;
    });
}

std::vector<TFaxLogRecu> DecodeFaxLogRecu(std::string_view data, bool* truncated) {
    return DecodeRecords<TFaxLogRecu>(data, truncated, [](RecordReader& in, TFaxLogRecu& r) {
        return in.Text(r.Sender) && in.Text(r.FaxFile) && in.DateTime(r.ReceivedAt);
    });
}

std::vector<TFaxReportRecord> DecodeFaxReport(std::string_view data, bool* truncated) {
    return DecodeRecords<TFaxReportRecord>(data, truncated, [](RecordReader& in, TFaxReportRecord& r) {
        int32_t result = 0;
        if (!(in.Text(r.Sender) && in.Text(r.FaxNumber) && in.Text(r.Recipient) && in.Text(r.FaxFile) &&
              in.Text(r.Cover) && in.Text(r.Header) && in.Int32(r.Pages) && in.DateTime(r.ReportedAt) &&
              in.Int32(result)))
            return false;
        r.Result = static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFF));
        return true;
    });
}

std::vector<TFaxLog> ReadFaxLog(const std::string& fileName) { return DecodeFaxLog(ReadIfThere(fileName)); }
std::vector<TFaxLogRecu> ReadReceivedFaxLog(const std::string& fileName) {
    return DecodeFaxLogRecu(ReadIfThere(fileName));
}
std::vector<TFaxReportRecord> ReadFaxReport(const std::string& fileName) {
    return DecodeFaxReport(ReadIfThere(fileName));
}

void AppendFaxLog(const std::string& fileName, const TFaxLog& record) {
    AppendBytes(fileName, EncodeFaxLog(record), false);
}
void AppendReceivedFaxLog(const std::string& fileName, const TFaxLogRecu& record) {
    const std::lock_guard lock(ReceivedFaxLogLock());
    AppendBytes(fileName, EncodeFaxLogRecu(record), false);
}
void AppendReceivedFaxLogRecords(const std::string& fileName, const std::vector<TFaxLogRecu>& records) {
    if (records.empty()) return;
    std::string bytes;
    for (const TFaxLogRecu& r : records) bytes += EncodeFaxLogRecu(r);
    // The records are encoded before the lock is taken and written in one replacement, so either
    // all of them reach the file or none.
    const std::lock_guard lock(ReceivedFaxLogLock());
    AppendBytes(fileName, bytes, false);
}
// Recursive because RecordReceivedFax holds it while calling AppendReceivedFaxLog, which locks
// again. As a local static it is created on first use, even when several threads arrive together.
std::recursive_mutex& ReceivedFaxLogLock() {
    static std::recursive_mutex lock;
    return lock;
}
void AppendFaxReport(const std::string& fileName, const TFaxReportRecord& record, bool startNew) {
    AppendBytes(fileName, EncodeFaxReportRecord(record), startNew);
}

// The last four characters go as the extension, then a numeric "~n" ending: "scan~2.abc" becomes
// "scan~2", then "scan", and gives "scan.fxi". In "scan~b.abc" the ending isn't a number and
// stays.
std::string FaxImageOfJob(const std::string& jobFile, const std::string& folder) {
    std::string name = std::filesystem::path(jobFile).filename().string();
    if (name.size() >= 4) name.resize(name.size() - 4);
    // A further job file of the same document: "<image>~<n>".
    if (const size_t tilde = name.rfind('~'); tilde != std::string::npos && tilde + 1 < name.size() &&
                                              name.find_first_not_of("0123456789", tilde + 1) == std::string::npos)
        name.resize(tilde);
    return folder + name + ".fxi";
}

bool TFaxLogBacklog::Holds(const std::string& file) const {
    return std::any_of(Lines.begin(), Lines.end(), [&file](const Line& line) { return line.File == file; });
}

// The callback fires only when the backlog goes from empty to its first line, and after the line
// is in place.
void TFaxLogBacklog::Keep(const std::string& file, const TFaxLog& record) {
    const bool first = Lines.empty();
    Lines.push_back({file, record});
    if (first && OnLinesWaiting) OnLinesWaiting();
}

bool TFaxLogBacklog::Flush() {
    if (Lines.empty()) return true;
    // The files whose disk refused a line this time: their later lines wait
    // behind it, the other files' lines go.
    std::set<std::string> refused;
    for (auto line = Lines.begin(); line != Lines.end();) {
        if (refused.count(line->File)) {
            ++line;
            continue;
        }
        try {
            AppendFaxLog(line->File, line->Record);
        } catch (const EInOutError& e) {
            if (e.Passing()) {
                refused.insert(line->File);
                ++line;
                continue;
            }
            // Nowhere to go (its book's folder gone, say): not kept for ever.
        } catch (const std::exception&) {
        }
        // Reached after a successful write and after an error that won't pass; only a passing
        // error keeps its line for the next flush.
        line = Lines.erase(line);
    }
    if (!Lines.empty()) return false;
    if (OnAllWritten) OnAllWritten();
    return true;
}

TFaxCompletionOutcome RecordFaxCompletion(const std::string& bookFileName, TFaxBatch& batch,
                                          const TFaxCompletion& c, TDateTime now, TFaxLogBacklog* backlog) {
    TFaxCompletionOutcome outcome;
    const std::string logFile = FaxLogFileName(bookFileName);
    // Flushed before Holds is asked, so that kept reflects only the lines that still can't be
    // written.
    if (backlog) backlog->Flush();
    // Behind the lines its own log still waits for; another log's don't hold it up.
    const bool kept = backlog && backlog->Holds(logFile);
    const auto job = batch.JobCovers.find(c.JobFile);
    const bool ofBatch = job != batch.JobCovers.end();
    // Both names as stored texts.
    const std::string cover = ofBatch ? StoredPathOf(job->second) : std::string();
    // The image beside the book, or in the user data folder where a book in a
    // folder of someone else's has its printed faxes named.
    std::string image = FaxImageOfJob(c.JobFile, FaxImageFolder(bookFileName));
    // The image is looked for beside the book first, then in the user data folder. If it is in
    // neither place, the path beside the book is recorded.
    if (std::error_code ec; !std::filesystem::exists(image, ec)) {
        const std::string own = FaxImageOfJob(c.JobFile, UserDataFolder() + "/");
        if (std::filesystem::exists(own, ec)) image = own;
    }
    const std::string faxFile = StoredPathOf(image);

    // Counted before anything is written, so a failing report or log can't keep the batch from
    // completing.
    if (ofBatch) ++batch.FaxCompletedCount;

    TFaxReportRecord report;
    report.Sender = c.JobSender;
    report.FaxNumber = c.PhoneNumber;
    report.Recipient = c.HeaderRecipient;
    report.FaxFile = faxFile;
    report.Cover = cover;
    report.Header = c.HeaderLine;
    report.Pages = c.Pages;
    report.ReportedAt = now;
    report.Result = c.LastError;
    try {
        // The first completion of a batch replaces the old report and later ones add to it. The
        // flag is set only after a successful write, so if the first one fails the next completion
        // starts the report anew.
        AppendFaxReport(FaxReportFileName(bookFileName), report, !batch.FaxReportStarted);
        batch.FaxReportStarted = true;
    } catch (const std::exception& e) {
        outcome.Errors.push_back(e.what());
    }

    TFaxLog log;
    log.Sender = c.JobSender;
    log.FaxNumber = c.PhoneNumber;
    log.Recipient = c.HeaderRecipient;
    log.FaxFile = faxFile;
    log.Cover = cover;
    log.Header = c.HeaderLine;
    log.Result = c.LastError;
    log.SentAt = c.SendTime;
    try {
        // Behind the records still kept: the log keeps its order.
        if (kept) backlog->Keep(logFile, log);
        else AppendFaxLog(logFile, log);
        // A line put in the backlog doesn't count as logged, though it adds no error either.
        outcome.Logged = !kept;
    } catch (const EInOutError& e) {
        outcome.Errors.push_back(e.what());
        // The error is reported even though the line is kept for a later flush. Without a backlog,
        // or with an error that won't pass, the line is dropped.
        if (backlog && e.Passing()) backlog->Keep(logFile, log);
    } catch (const std::exception& e) {
        outcome.Errors.push_back(e.what());
    }
    // A job that isn't in JobCovers is reported and logged like the others but never completes the
    // batch.
    outcome.BatchComplete = ofBatch && batch.FaxCompletedCount == batch.FaxQueuedCount;
    return outcome;
}

} // namespace vl
