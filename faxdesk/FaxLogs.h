#pragma once
// The fax logs and the fax report beside a book, and the recording of each
// finished fax recipient in them.
//
// Files (the book's path less its last four characters, then the suffix):
//   "fax.log"   one TFaxLog per sent or finally failed recipient
//   "rfax.log"  one TFaxLogRecu per received fax
//   ".rsd"      the fax report: one record per finished recipient of the batch
// With no book open they are "fax.log", "rfax.log" and ".rsd" in the program
// folder (the folder of the job files), so no result is lost.
//
// All three are flat sequences of records, little-endian, of stored texts
// (int32 byte count, then the bytes) and stored date-times (8-byte double,
// days since 30 December 1899):
//   fax log:  Sender, FaxNumber, Recipient, FaxFile, Cover, Header (texts),
//             Result (int16, then two bytes written 0 and ignored), SentAt
//   received: Sender, FaxFile (texts), ReceivedAt
//   report:   Sender, FaxNumber, Recipient, FaxFile, Cover, Header (texts),
//             Pages (int32), ReportedAt, Result (int32: the 16-bit code
//             without sign extension; readers take its low 16 bits)
// Readers stop at the first record that the data does not hold whole.
#include "core/DateTime.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// A sent or failed fax (in memory the header comes before the cover).
struct TFaxLog {
    std::string Sender;
    std::string FaxNumber;
    std::string Recipient;
    std::string FaxFile;
    std::string Header;
    std::string Cover;
    int16_t Result = 0;
    TDateTime SentAt = 0;
    bool operator==(const TFaxLog&) const = default;
};

// A received fax.
struct TFaxLogRecu {
    std::string Sender;
    std::string FaxFile;
    TDateTime ReceivedAt = 0;
    bool operator==(const TFaxLogRecu&) const = default;
};

// One finished recipient of the batch, as the fax log window shows it.
struct TFaxReportRecord {
    std::string Sender;
    std::string FaxNumber;
    std::string Recipient;
    std::string FaxFile;
    std::string Cover;
    std::string Header;
    int32_t Pages = 0;
    TDateTime ReportedAt = 0;
    int16_t Result = 0;
    bool operator==(const TFaxReportRecord&) const = default;
};

// File names in the fax logs, the fax report and the sent-fax history are
// stored texts (Windows-1252) like every text of the book's files; the file
// system's names are UTF-8. StoredPathOf gives the stored text of a path (a
// name the character set cannot hold keeps its UTF-8 bytes, so that it still
// names its file); LocalPathOf the path a stored text names, and also finds
// the file of a record written with the name's UTF-8 bytes.
std::string StoredPathOf(const std::string& path);
std::string LocalPathOf(const std::string& stored);

// The folder of a book's fax images, with its trailing separator: the book's
// folder, or the program folder with no book open.
std::string FaxImageFolder(const std::string& bookFileName);
// The folder a printed document's fax image is named in, with its separator:
// the book's folder when it is a folder of user's own, since the fax printer
// writes the image with the rights of the job's owner and only into a folder
// of the owner's; otherwise (a team folder, a shared drive, a folder that is
// not there) the user data folder, made when missing.
std::string PrintedFaxImageFolder(const std::string& bookFileName, unsigned user);

std::string FaxLogFileName(const std::string& bookFileName);
std::string ReceivedFaxLogFileName(const std::string& bookFileName);
std::string FaxReportFileName(const std::string& bookFileName);

std::string EncodeFaxLog(const TFaxLog& record);
std::string EncodeFaxLogRecu(const TFaxLogRecu& record);
std::string EncodeFaxReportRecord(const TFaxReportRecord& record);

// The whole records of data; truncated (when given) tells whether bytes of an
// incomplete last record were left over.
std::vector<TFaxLog> DecodeFaxLog(std::string_view data, bool* truncated = nullptr);
std::vector<TFaxLogRecu> DecodeFaxLogRecu(std::string_view data, bool* truncated = nullptr);
std::vector<TFaxReportRecord> DecodeFaxReport(std::string_view data, bool* truncated = nullptr);

// The files' records (none for a missing file). Throws EInOutError when the
// file cannot be read.
std::vector<TFaxLog> ReadFaxLog(const std::string& fileName);
std::vector<TFaxLogRecu> ReadReceivedFaxLog(const std::string& fileName);
std::vector<TFaxReportRecord> ReadFaxReport(const std::string& fileName);

// Appends one record after what the file holds (created when missing); the
// file is replaced atomically, so a failed write leaves it as it was. Throws
// EInOutError.
void AppendFaxLog(const std::string& fileName, const TFaxLog& record);
void AppendReceivedFaxLog(const std::string& fileName, const TFaxLogRecu& record);
// Appends records after what the file holds in one write (one replace of the
// file, whatever their number). Throws EInOutError.
void AppendReceivedFaxLogRecords(const std::string& fileName, const std::vector<TFaxLogRecu>& records);
// Held by every change of a received-fax log (the appends above take it
// themselves): a change made of a read and a write (the faxes manager's
// delete, the start's listing of faxes no record lists, which runs on a
// thread of its own) holds it from the read to the write, so that no record
// written meanwhile is lost.
std::recursive_mutex& ReceivedFaxLogLock();
// startNew: the report is replaced by this one record.
void AppendFaxReport(const std::string& fileName, const TFaxReportRecord& record, bool startNew);

// The fax image of a job file made by fax submission: the job's name without
// folder, less its extension and any "~n" that a further job file of the same
// document carries, with ".fxi", in folder (which ends with a separator or is
// empty).
std::string FaxImageOfJob(const std::string& jobFile, const std::string& folder);

// The batch of the latest submission (or resend): how many recipients it
// queued and how many have finished, and the job files it wrote with the cover
// file each was written with.
struct TFaxBatch {
    int32_t FaxQueuedCount = 0;
    int32_t FaxCompletedCount = 0;
    std::map<std::string, std::string> JobCovers;  // job file -> cover file name ("" for none)
    bool FaxReportStarted = false;                  // the report holds this batch's first record
    // A new batch: the counters, the job files and the report start anew.
    void Begin() {
        FaxQueuedCount = 0;
        FaxCompletedCount = 0;
        JobCovers.clear();
        FaxReportStarted = false;
    }
    // A waiting recipient of jobFile taken off the queue by the user: the batch
    // no longer waits for it. True when that leaves the batch finished (some
    // recipient completed, and every other one has).
    bool RecipientCancelled(const std::string& jobFile) {
        if (!JobCovers.count(jobFile) || FaxQueuedCount <= 0) return false;
        --FaxQueuedCount;
        return FaxCompletedCount > 0 && FaxCompletedCount == FaxQueuedCount;
    }
};

// A recipient whose result is final, as the job file holds it.
struct TFaxCompletion {
    std::string JobFile;          // full name of the job file
    std::string JobSender;        // the job header's sender
    std::string PhoneNumber;      // the recipient record's number
    std::string HeaderRecipient;
    std::string HeaderLine;
    int16_t LastError = 0;
    TDateTime SendTime = 0;       // the recipient's scheduled time
    int32_t Pages = 0;            // pages of the fax just sent
};

struct TFaxCompletionOutcome {
    bool BatchComplete = false;   // this completion finished the batch: show the fax log window
    bool Logged = false;          // the fax log has the record (the job's result may be cleared)
    std::vector<std::string> Errors;  // file errors, one line each
};

// Fax log records that a full disk (or too many open files) refused, kept
// for each fax log file in the order they came and written in that order once
// that file's disk has room; a file with room is written at once, whatever
// waits for another. They live in memory only: a program closed or killed
// meanwhile loses them, which the user is told while they wait.
struct TFaxLogBacklog {
    struct Line {
        std::string File;  // the fax log it goes into
        TFaxLog Record;
    };
    std::deque<Line> Lines;  // all files' lines, oldest first
    // The backlog went from empty to holding lines / from holding lines to
    // empty (every one written, or dropped for want of a folder to go to).
    std::function<void()> OnLinesWaiting;
    std::function<void()> OnAllWritten;

    // Whether lines of that fax log wait.
    bool Holds(const std::string& file) const;
    // Keeps one more line, after the ones of its file.
    void Keep(const std::string& file, const TFaxLog& record);
    // Appends the kept lines of each file, oldest first, up to the first one
    // its disk refuses again (the other files' lines still go); true when
    // none is left.
    bool Flush();
};

// Records one finished recipient: the report record (a new report at the
// batch's first completion) and the fax log record, both from the completed
// job itself; the cover is the one the batch wrote the job with (none for a
// job of another batch). Only the batch's own jobs count towards its
// completion. A file error on one file does not keep the other from being
// written; it is returned, not thrown.
// With a backlog, a fax log record refused for want of room is kept there
// (and said in Errors); a record that comes while some of its own fax log are
// kept goes after them, so the log keeps its order. The backlog is tried first.
TFaxCompletionOutcome RecordFaxCompletion(const std::string& bookFileName, TFaxBatch& batch,
                                          const TFaxCompletion& completion, TDateTime now,
                                          TFaxLogBacklog* backlog = nullptr);

} // namespace vl
