#pragma once
// The faxes manager's data: the rows of its four pages (sent and failed faxes
// from the fax log, the recipients waiting in the job folder, the received
// faxes) and the commands on them, without a window.
//
// Rows name their record by its position in the log ("Index"); commands take
// those positions. Files are deleted only when they are fax images lying
// directly in one of the folders the manager owns (the book's folder and the
// folder of received faxes), and only when nothing else still names them.
#include "core/DateTime.h"
#include "faxdesk/FaxLogs.h"
#include "fax/TelFaxServerManager.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vl {

struct TFaxManagerRow {
    std::vector<std::string> Cells;  // the list view's columns (Windows-1252)
    int32_t Index = -1;              // log record, or recipient number of an On hold row
    std::string FaxFile;             // full path of the fax shown for the row
    std::string JobFile;             // On hold: the job file
    uint8_t Status = 0;              // On hold: the recipient's status
    uint8_t Attempts = 0;            // On hold: the attempts made for the recipient
    int16_t LastError = 0;           // On hold: its last result (a positive note: held, not dialled)
    std::string Note;                // what the row says of itself (UTF-8), "" for nothing
};

struct TFaxManagerTexts {
    std::function<std::string(int16_t)> ResultText;
    std::function<std::string(TDateTime)> DateText;
    std::function<std::string(TDateTime)> TimeText;
};

// The file name without its folder.
std::string FileNameOnly(const std::string& path);

// Sent (errors false: records with result 0) or Errors (the others).
std::vector<TFaxManagerRow> SentPageRows(const std::vector<TFaxLog>& log, bool errors, const TFaxManagerTexts& texts);
// Received: the sender, the fax file, the date and time, and its pages as its
// file holds them ("" for a file that cannot be read), "in part" for a fax
// whose call was cut short, which the row's note says with why.
std::vector<TFaxManagerRow> ReceivedPageRows(const std::vector<TFaxLogRecu>& log, const TFaxManagerTexts& texts);
// The received faxes of a folder that no record lists: the files that say
// their record is not written yet (FaxFileHeader::Unrecorded) and hold at
// least one page, left by a kill during their receive or before their record
// was written, or by a quit while it waited for room.
//
// The folder is the book's, which others may write: only the user's own
// regular files are taken, opened without following a link and without
// blocking (a FIFO is passed over at once); a file with other names (a hard
// link to a file elsewhere) is never listed nor written, and nor is one whose
// header counts pages the file does not hold (or more pages, or longer
// pages, than the receiver ever writes).
enum class TUnlistedRefusal {
    NotOwn,         // another's file
    Linked,         // other names link to it
    PagesNotThere,  // its header counts pages it does not hold
};
struct TUnlistedFaxes {
    // Their records as their own headers give them (the caller's identity,
    // when the last page was stored), in the order they came.
    std::vector<TFaxLogRecu> Records;
    // Files that still say so though a record of log lists them (the program
    // stopped between the record's write and the file's mark).
    std::vector<std::string> Listed;
    // Files a stop left before their first page ended (no page, never listed).
    std::vector<std::string> Empty;
    // Files that say they are received faxes no record lists and are not
    // taken, with why.
    std::vector<std::pair<std::string, TUnlistedRefusal>> Refused;
};
// The files of folder that log does not list, but for those in skip (a call
// under way, records waiting to be written) and those a receive holds open.
// Files are matched by what they are, not by how a record spells their name.
TUnlistedFaxes FindUnlistedReceivedFaxes(const std::string& folder, const std::vector<TFaxLogRecu>& log,
                                         const std::vector<std::string>& skip = {});
// What ListUnlistedReceivedFaxes did.
struct TUnlistedListing {
    TUnlistedFaxes Found;
    bool LogUnreadable = false;              // nothing was done
    std::vector<std::string> Removed;        // of Found.Empty
    std::vector<TFaxLogRecu> Written;        // the records written, in one write
    std::vector<TFaxLogRecu> NotWritten;     // the records the write refused (Error)
    std::exception_ptr Error;                // an EInOutError
};
// Lists the unlisted received faxes of folder in the received-fax log
// logFile: their records appended in one write (but for those a record
// written since the look began lists), and their files marked as recorded,
// with those a record listed already; the files left without a page are
// removed. Runs off the window thread: the log's changes hold
// ReceivedFaxLogLock.
TUnlistedListing ListUnlistedReceivedFaxes(const std::string& folder, const std::string& logFile,
                                           const std::vector<std::string>& skip = {});

// Every job file "*.fxj" in jobFolder (by name) and every recipient of it that
// is not done, whatever the header's NextRecipient says. A job file that cannot
// be read is skipped and named in damaged, with what is wrong with it.
std::vector<TFaxManagerRow> OnHoldPageRows(const std::string& jobFolder, const TFaxManagerTexts& texts,
                                           std::vector<std::pair<std::string, std::string>>* damaged = nullptr);

// What the fax server knows of the waiting recipients beyond their job files.
struct TOnHoldFacts {
    // Why every waiting fax is held (no modem, the modem not there, a setting
    // that holds the queue); "" when none. UTF-8.
    std::string HeldReason;
    // The jobs that wait for room to be taken (job file: the write error).
    std::map<std::string, int32_t> JobsWaitingForRoom;
    // The send results not yet written into their jobs, and whether they are
    // all on disk (else a restart would send their faxes again).
    std::vector<TTelFaxServerManager::TKeptResult> KeptResults;
    bool KeptResultsOnDisk = true;
    // Those on disk only in the user's runtime folder (a restart of the
    // machine before they are written would send their faxes again), and
    // whether that folder goes at the user's logout too (RuntimeFolderLife).
    bool KeptResultsUntilReboot = false;
    bool KeptResultsUntilLogout = false;
    // How many attempts the server makes for a recipient.
    int DialAttempts = 3;
    // While the modem fails its set-up, it holds every waiting fax: the
    // result that told it, and why, as its notice names it (the command it
    // refused or left unanswered: ModemFailureReason; UTF-8; "" when not known).
    int32_t ModemFailureCode = 0;
    std::string ModemFailureReason{};
};

// What an On hold row says of itself, UTF-8.
struct TOnHoldNote {
    std::string Text;            // its tooltip and status tip ("" for none)
    std::string SendNowRefusal;  // why Send now leaves it as it is ("" when it may go now)
};

// Why a job file (or a list of results) could not be written, in the user's
// words (UTF-8): a write error of TTelFaxServerManager::WriteErrorOf, an
// errno worded as a file's (FileErrorText), 0 for a job another program
// holds locked.
std::string FaxWriteErrorReason(int32_t writeError);

// The send result the queue keeps for an On hold row's recipient (not yet
// written into its job), or none.
const TTelFaxServerManager::TKeptResult* KeptResultOf(const TFaxManagerRow& row, const TOnHoldFacts& facts);

// The note of an On hold row. A recipient whose send result is kept (not yet
// written into its job) shows that result, and where it is kept when a
// restart of the program (or of the machine, or a logout) would lose it; Send
// now refuses it: a sent fax must not go twice, nor a failed one before its
// attempt is counted, nor one the user stopped. A recipient of a job that
// waits for room says why; one that is pending also says HeldReason. One the
// server holds without dialling (its port, its modem's set-up, the dial
// prefix) says that it is held, why, and the attempts it has had; one tried
// before says its attempts and the last one's result. Result texts come from
// texts.ResultText.
TOnHoldNote OnHoldRowNote(const TFaxManagerRow& row, const TOnHoldFacts& facts, const TFaxManagerTexts& texts);

// Removes the records at the given positions (any order, repeats ignored).
template <class T>
void RemoveRecords(std::vector<T>& log, std::vector<int32_t> indexes);

// Whether path may be deleted by the manager: a regular file (not a link)
// directly inside one of folders, starting with the fax image signature.
bool IsDeletableFaxImage(const std::string& path, const std::vector<std::string>& folders);

// The job file a resend of a logged fax goes to: jobFolder + the image's name
// less its extension + ".fxj".
std::string ResendJobFileName(const std::string& jobFolder, const std::string& faxFile);

// What a resend queued.
struct TResendOutcome {
    // Every job file written or added to, with the cover file it sends.
    std::vector<std::pair<std::string, std::string>> JobCovers;
    int32_t Queued = 0;
    std::vector<int32_t> Done;  // the log positions queued, in order
    std::string Error;          // the failure that stopped the resend ("" when all went)
};

// Queues the logged faxes at indexes again, each due at now, through the fax
// client: the first row of a fax writes its job file (ResendJobFileName), the
// next ones of the same fax are added to it. The fax image and the cover are
// the record's own full paths. The resend stops at the first failure (a fax
// image gone, a full job, a file error); the rows before it stay queued. A
// record whose number holds a "+" or another character the modem cannot dial
// (FaxNumberIsUndialable) queues none (kTxtFaxNumberWithPlus).
TResendOutcome ResendRecords(const std::vector<TFaxLog>& log, const std::vector<int32_t>& indexes,
                             const std::string& jobFolder, TDateTime now);

} // namespace vl

namespace vl {

// Removes the sent-fax records at indexes; then deletes the fax image of each
// removed record that no remaining record names, that namedElsewhere does not
// name (the sent-fax history) and that IsDeletableFaxImage allows. Returns
// the files deleted.
std::vector<std::string> DeleteSentRecords(std::vector<TFaxLog>& log, const std::vector<int32_t>& indexes,
                                           const std::vector<std::string>& namedElsewhere,
                                           const std::vector<std::string>& folders);
std::vector<std::string> DeleteReceivedRecords(std::vector<TFaxLogRecu>& log, const std::vector<int32_t>& indexes,
                                               const std::vector<std::string>& folders);

// Rewrite a whole log from the records (atomically). Throw EInOutError.
void SaveSentFaxLog(const std::string& fileName, const std::vector<TFaxLog>& log);
void SaveReceivedFaxLog(const std::string& fileName, const std::vector<TFaxLogRecu>& log);

// Deletes every job file in jobFolder whose recipients are all done; returns
// their names. Files that cannot be read are left.
std::vector<std::string> DeleteFinishedJobs(const std::string& jobFolder);

} // namespace vl

namespace vl {

// The file page n (from 1) of an export goes to: page 1 is fileName (with
// ".png" added when it has no such ending), page n its name less ".png" + n
// + ".png" (scan.png: scan.png, scan2.png, scan3.png).
std::string ExportPageFileName(const std::string& fileName, int page);

} // namespace vl
