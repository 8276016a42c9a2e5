#pragma once
// The list of send results still to be written into their jobs ("SRVMGR.RES"):
// its reading, its writing and the names a killed write of it leaves behind.
//
// The list is a text file: a first line "VLFAXRES 2", in a spare copy kept
// outside the job folder a line "FOLDER <job folder>" after it, then one line
// for each result: recipient number, error code, final (0/1), reschedule
// (0/1, plus 2 for a result that counts no attempt), retry time, next step (0 retry time, 1 complete event, 2 record),
// when it was recorded (nanoseconds since 1970, the newer result for one
// recipient wins), the job's tag (16 hex digits, 0 unknown: see JobTagOf),
// and the job file's name in the job folder with every byte below 33, '%' and
// 127 written as "%XX". Lists of "VLFAXRES 1" (the same lines without the
// time and the tag) are read as results of unknown time and job.
//
// A list that cannot be opened for want of rights (EACCES, EPERM: a network
// home whose ticket ran out, a security module's refusal) cannot be read now:
// it is not taken as no list, since the results it holds would be sent again.
// A list is taken only when it is the user's own and nobody else's to write:
// never through a link, never a FIFO or a device, and only its first megabyte.
// One that fails is refused, never narrowed: another user could have written
// it. A line that is damaged or names anything but a file of the job folder
// is skipped, the others kept.
#include "core/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The outcome of one send attempt, as it goes into its job.
struct TFaxSendResult {
    std::string JobFile;  // full name
    int32_t RecipientNum = 0;
    int32_t ErrorCode = 0;
    // The last attempt: the recipient is done, whatever the code.
    bool Final = false;
    // Dialled again at RetryTime (a busy line, a cancel, no answer before the last attempt).
    bool Reschedule = false;
    // The attempt is counted in the job (the outcome of the send decides).
    bool CountsAttempt = true;
    TDateTime RetryTime = 0;

    // The steps of writing it, in their order. A write that meets a locked
    // job stops and starts again later at the step it stopped at, so no step
    // is made twice (the complete event in particular fires once).
    enum class TStep : uint8_t {
        RetryTime,  // the retry time first: the recipient is never pending and due at once
        Complete,   // OnRecipientComplete, for a result that makes the recipient done
        Record,     // LastError, Status and Attempts
    };
    TStep Next = TStep::RetryTime;
    // When it was recorded (ns since 1970; 0 unknown): of two results for one
    // recipient, the newer is the one.
    int64_t Stamp = 0;
    // What the job it is for was when the result was recorded (JobTagOf; 0
    // unknown): a job of the same name with another tag is another job.
    uint64_t JobTag = 0;
};

// What ties a result to its job beyond its name: a digest of what a job keeps
// for its whole life (its name and sender, the recipient's number and header
// texts, its cover and fax image), as the job's file is rewritten whole at
// every change. 0 when the job cannot be read.
uint64_t JobTagOf(const std::string& jobFile, int32_t recipientNum);

// A time for a new result: nanoseconds since 1970, each later than the one before.
int64_t NewResultStamp();

// The name of the spare copy of `jobFolder`'s list in a spare folder: one for
// each job folder ("SRVMGR-<16 hex digits>.RES").
std::string SpareResultsFileName(const std::string& jobFolder);

inline constexpr const char* kPendingResultsFileName = "SRVMGR.RES";

// What reading a list found.
enum class TPendingResultsState : uint8_t {
    // Read: Results holds what it says.
    Read,
    // No list (the name is not there), or one that is not taken (a link, no
    // regular file, another user's or another user may write it, a spare copy
    // of another job folder): it says nothing.
    None,
    // It could not be read now (an input/output error, too many open files,
    // no memory, no right to read it, ...): what it says is not known, and it is read again later.
    Unreadable,
};

struct TPendingResultsList {
    TPendingResultsState State = TPendingResultsState::None;
    std::vector<TFaxSendResult> Results;
    // Some of it was not taken (a damaged line, a line cut short, a list cut
    // at its bound, not a list of this program): it is put aside.
    bool Damaged = false;
    int Errno = 0;  // why it could not be read
};

// Reads the list `file` for the jobs of `jobFolder` (with its closing
// separator). A spare copy (`spare`) must name that folder.
TPendingResultsList ReadPendingResultsList(const std::string& file, const std::string& jobFolder, bool spare);

// The text of the list: the results of jobs in `jobFolder` (others are left
// out); empty when there is none.
std::string EncodePendingResultsList(const std::vector<TFaxSendResult>& results, const std::string& jobFolder,
                                     bool spare);

// Writes the list (the user's alone, an atomic replace), or removes it when
// `text` is empty; throws EInOutError when it cannot.
void SavePendingResultsList(const std::string& file, const std::string& text);

// Whether `name` ends in `suffix`, ASCII letter case aside: how the names of
// the job folder are matched.
bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix);

// Whether `name` (in a folder) is what a killed atomic write of `target` left
// behind: "<target>.XXXXXX", letter case aside. With `anyStem` the target is
// any name ending in it ("<job>.fxj" for the suffix ".fxj").
bool IsLeftoverOf(const std::string& name, const std::string& target, bool anyStem = false);

} // namespace vl
