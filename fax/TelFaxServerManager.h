#pragma once
// The job-folder queue of the fax server. One manager owns a job folder: it holds
// an exclusive lock (flock) on the folder's "SRVMGR.LCK" for as long as it
// watches the folder, so a second manager, in this or another process, is refused
// with EAlreadyMonitored (-8075).
//
// The queue is read from the recipient records themselves: the next recipient is
// the pending one (Status 0) with the earliest SendTime over every job file of
// the folder, and it is due when that time has come. The header's Status,
// NextRecipient and SendTime are written as before but only as hints, so a
// recipient that is done or cancelled is never sent again and no pending one is
// left behind. A job file that cannot be read is reported (OnBadJob) and skipped;
// the rest of the folder is still served. So is a job file that is not the user's
// alone (another user owns it or may write it, or it is a link): the queue never
// sends what another user put or changed in the folder. A job of the user's own
// that an earlier version left open to its group for writing (written under
// umask 002) is narrowed to the user alone and taken only where nobody else
// can have written it: its group holds nobody but the user, it has no other
// name, and its folder is the user's alone.
//
// Taking a recipient marks it being sent and copies the fax image and cover text
// into files of a private temporary folder (mode 0700) that the manager owns and
// removes; nothing from a job file's content goes into a file name.
//
// The result of a send is put in the folder's "SRVMGR.RES" (an atomic replace,
// see FaxPendingResults.h) before any of it goes into its job or is reported,
// and taken out once it is in the job. Only a job that is gone (its folder is
// there and its name is not) or damaged past writing into ends a result
// unwritten: one whose job another program holds locked, whose folder is away
// (a share unmounted), or that cannot be written now (a full disk or quota, a
// file system made read-only, too many open files), is kept, in memory and on
// disk as soon as that can be written, and tried again until it is written,
// across exits and kills. The job folder's list is written only while the
// folder is the one locked (its lock file still the one held): a job folder
// that is a mount point unmounted meanwhile is an empty folder, whose list
// nobody would read. When the job folder cannot take the list, it goes to the
// spare folder (the user's configuration folder), else to the runtime folder
// (the user's runtime folder: a restart of the program finds it there, a
// restart of the machine does not), each with a list of each job folder's
// own; a start reads them all (and the configuration folder's "SRVMGR.RES"
// an earlier version wrote), and they are emptied once the job folder has the
// list. A result is tied to its job by the job's tag (JobTagOf), so a stale
// list never marks a new job of the same name sent; of two results for one
// recipient the newer is kept.
//
// The first scan of the next owner of the folder writes what the lists hold
// before it makes the recipients left being sent pending again; while one
// cannot be read (too many open files, an input/output error, no right to
// read it) no such recipient is made pending, the results of new sends go to
// a list that could be read, and each job whose recipient waits on it is told
// once (OnResultsListUnreadable). So a recipient whose send was reported
// complete (the fax log records it) is never sent again. What a killed write
// of a list or a job leaves ("SRVMGR.RES.XXXXXX") goes at the first scan.
#include "core/Errors.h"
#include "fax/FaxPendingResults.h"
#include "fax/TelFaxJobHandler.h"

#include <chrono>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vl {

class TTelCustomFaxServer;
class TTelFaxServerManager;

// (manager, the querying fax server, the job file taken or empty)
using TFaxServerManagerQueriedEvent =
    std::function<void(TTelFaxServerManager*, TTelCustomFaxServer*, const std::string&)>;
// (manager, job file, its header as read, the recipient: changes are written back)
using TManagerUpdateRecipientEvent =
    std::function<void(TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&, TFaxRecipientRec&)>;
// (manager, querying server, job file, fax file, cover file, recipient number)
using TManagerUserGetJobEvent = std::function<void(TTelFaxServerManager*, TTelCustomFaxServer*, std::string&,
                                                   std::string&, std::string&, int32_t&)>;
// (manager, job file, what is wrong with it, the errno when it is a file
// error the window words (FileErrorText), else 0)
using TManagerBadJobEvent = std::function<void(TTelFaxServerManager*, const std::string&, const std::string&, int)>;
// (manager, the result): a send's result has waited ResultLockWaitMs for its
// job, which another program holds locked; it is kept and written later. Told
// once the kept results are saved as far as they can be: PendingResultsRecord
// then says where it is kept.
using TManagerResultWaitingEvent = std::function<void(TTelFaxServerManager*, const TFaxSendResult&)>;
// (manager, the result, the error of its write, an errno: ENOSPC, EROFS,
// EACCES, ...): a send's result cannot be written into its job now; it is kept
// and tried again. Told once for each result, as OnResultWaiting is.
using TManagerResultNotWrittenEvent =
    std::function<void(TTelFaxServerManager*, const TFaxSendResult&, int32_t writeError)>;

// (manager, job file, errno): a recipient of the job was left being sent by
// an earlier run, and the list of results that says whether its fax went
// cannot be read (no right to read it, an input/output error that lasts): it
// is neither sent again nor marked sent until the list can be read. Told
// once for each job.
using TManagerResultsListUnreadableEvent = std::function<void(TTelFaxServerManager*, const std::string&, int)>;

// (manager, job file, the write error, an errno): the job cannot be taken now.
using TManagerJobWaitsForRoomEvent = std::function<void(TTelFaxServerManager*, const std::string&, int32_t writeError)>;

// A job file that the queue refuses because it is not the user's alone.
class EFaxJobNotOwn : public Exception {
public:
    explicit EFaxJobNotOwn(const std::string& file)
        : Exception("The fax job file " + file + " belongs to another user or another user may change it.") {}
};

// A job folder whose lock file cannot be made or opened (read-only, no room
// or no inode left, no access): ErrorCode is the I/O error of the open's errno
// (EInOutError's codes: 101 for no room), Errno the errno itself; the text names
// the folder and the reason (FileErrorText). Another manager holding the
// folder is EAlreadyMonitored instead.
class EJobFolderNotUsable : public EInOutError {
public:
    EJobFolderNotUsable(const std::string& folder, int err);
    std::string Folder;
};

class TTelFaxServerManager : public TTelFaxJobHandler {
    Q_OBJECT
public:
    static constexpr const char* kLockFileName = "SRVMGR.LCK";

    // Whether the queue refuses the job file for not being the user's alone
    // (false for a file that is not there).
    static bool IsForeignJobFile(const std::string& file);

    explicit TTelFaxServerManager(QObject* owner = nullptr);
    // Releases the folder (its lock file is deleted) and removes the temporary folder.
    ~TTelFaxServerManager() override;

    // The job folder, with a closing separator; letter case is kept. Setting a
    // folder takes its lock first and only then lets go of the old one: when the
    // new folder cannot be claimed the old folder stays claimed, and
    // - another manager holds it: EAlreadyMonitored (-8075) is raised;
    // - its lock file cannot be made or opened (a read-only folder, no room or
    //   no inode left, no access): EJobFolderNotUsable is raised, and the
    //   folder stays wanted: ClaimWantedFolder takes it once it can be.
    // Setting the folder it already has (another spelling of the same folder
    // included) does nothing.
    const std::string& MonitorDir() const { return monitorDir_; }
    void SetMonitorDir(const std::string& value);
    // Whether the job is gone: its folder is there and its name is not. A job
    // folder that is away (a share unmounted, the folder moved: its lock file
    // no longer the one held) or a folder that cannot be looked into is not
    // taken for gone.
    bool JobIsGone(const std::string& jobFile) const;
    // Whether this manager holds its folder's lock.
    bool Monitoring() const { return lockFd_ >= 0; }
    // The folder set last that could not be claimed for a fault of its own
    // (empty when none waits).
    const std::string& WantedDir() const { return wantedDir_; }
    // Tries the wanted folder again (the queue's looks call this); true when it
    // is claimed now. Never raises.
    bool ClaimWantedFolder();

    // The job file extension without the dot, matched without regard to case.
    const std::string& JobFileExt() const { return jobFileExt_; }
    void SetJobFileExt(const std::string& value) { jobFileExt_ = value.substr(0, 255); }
    bool Paused() const { return paused_; }
    void SetPaused(bool value) { paused_ = value; }
    bool DeleteOnComplete() const { return deleteOnComplete_; }
    void SetDeleteOnComplete(bool value) { deleteOnComplete_ = value; }

    // The clock that decides what is due (the local date-time now unless set).
    void SetClock(std::function<TDateTime()> clock) { clock_ = clock ? std::move(clock) : std::function<TDateTime()>(Now); }
    TDateTime Current() const { return clock_(); }

    // Hands out the next due recipient: marks it being sent, and returns its
    // record, the job file's full name and the names of the temporary fax image
    // and cover text (CoverFile empty when the job has none). FaxFile and CoverFile
    // may come in non-empty to impose the names. False when nothing is due, while
    // Paused, while another take is under way, or when the job could not be taken
    // now (it is tried again at a later query).
    bool TakeNextJob(TTelCustomFaxServer* QueryFrom, TFaxRecipientRec& Recipient, std::string& JobFile,
                     std::string& FaxFile, std::string& CoverFile);
    // Stores the outcome of one attempt: LastError, Status 2 when the code is 0 or
    // Final (OnRecipientComplete then fires), else pending again; Attempts + 1 (it
    // stays at 255). A complete job whose every recipient was sent without error
    // is deleted when DeleteOnComplete is set. An index out of range raises
    // EListError.
    // A recipient the user cancelled (done with -6005) while it was being sent
    // stays done: only a success is recorded over it. A cancelled recipient
    // keeps no job file: with the others sent, the job is deleted.
    void RecordRecipientResult(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode, bool Final);
    // Notes an error against a pending recipient without counting an attempt
    // (a send that could not even begin: the modem's port did not open).
    void NoteRecipientError(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode);
    // Puts a taken recipient back to pending without counting an attempt (a send
    // that could not start).
    void ReleaseRecipient(const std::string& JobFile, uint16_t RecipientNum);
    // Puts a send's result in the folder's pending results, then writes it into
    // its job. True when it is written (or there is nothing left to write it
    // into: the job is gone or damaged); false when it is kept: the job is
    // locked by another program, or cannot be written now (OnResultNotWritten
    // tells why); WritePendingResults writes it.
    bool RecordSendResult(const TFaxSendResult& Result);
    // Tries the kept results again, without waiting for a lock; returns how many
    // are still kept. Results left by an earlier run of the folder's owner are
    // written only over a recipient still being sent (or, a success, over one
    // cancelled meanwhile): one found pending or done was written before.
    size_t WritePendingResults();
    size_t PendingResults() const { return pending_.size(); }
    // What the user's Stop does to a recipient whose send result is kept (its
    // job file holds it as being sent until the result is written).
    enum class TKeptResultStop : uint8_t {
        // No result of it is kept: it is stopped in its job as any other.
        NotKept,
        // The kept result is a failed attempt that would have it tried again:
        // it becomes the stop, written into the job in its place (done,
        // cancelled, the attempt counted), kept where the result was kept.
        Stopped,
        // The kept result ends it already (its last attempt failed, or it
        // was stopped before): it is not tried again once written, and
        // nothing changes.
        EndsAnyway,
        // Its fax went: there is nothing left to stop.
        Sent,
    };
    TKeptResultStop StopKeptResult(const std::string& jobFile, int32_t recipientNum);
    // Whether a kept result waits for a job another program holds locked (it
    // is free again soon), rather than for room to write its job.
    bool ResultWaitsForLock() const;
    // How long a kept result waits before OnResultWaiting tells of it (ms).
    int ResultLockWaitMs() const { return resultLockWaitMs_; }
    void SetResultLockWaitMs(int ms) { resultLockWaitMs_ = ms < 0 ? 0 : ms; }
    static constexpr const char* kPendingResultsFileName = vl::kPendingResultsFileName;
    // A second folder for the pending results (the user's configuration
    // folder), used when the job folder cannot take them: read at the start
    // beside the job folder's list, and emptied once that is written.
    const std::string& SpareResultsFolder() const { return spareFolder_; }
    void SetSpareResultsFolder(const std::string& folder) {
        spareFolder_ = folder;
        pendingLoaded_ = false;
    }
    // The last place for the pending results (the user's runtime folder,
    // UserRuntimeFolder): one that a full or read-only home does not refuse,
    // read at the start as the others are, kept until the machine restarts
    // (or the user logs out: RuntimeFolderLife).
    const std::string& RuntimeResultsFolder() const { return runtimeFolder_; }
    void SetRuntimeResultsFolder(const std::string& folder) {
        runtimeFolder_ = folder;
        pendingLoaded_ = false;
    }
    // Whether every kept result is on disk (in the job folder, the spare
    // folder or the runtime folder): a restart of the program then does not
    // send its fax again.
    bool PendingResultsOnDisk() const { return pendingSaved_; }
    // Where the kept results are.
    enum class TResultsRecord : uint8_t {
        JobFolder,
        SpareFolder,
        // Lost should the machine restart (or, by RuntimeFolderLife, the
        // user log out) before they are written.
        RuntimeFolder,
        // Lost should the program end before they are written.
        Memory,
    };
    TResultsRecord PendingResultsRecord() const;
    // A kept result with the error of its last write into its job (an errno;
    // 0 while it waits for a job another program holds locked), and whether
    // it is a stop the user asked for (StopKeptResult). A stop's
    // AttemptResult is the result of the attempt it took the place of (the
    // stop's own code when an earlier run kept it); otherwise Result's.
    struct TKeptResult {
        TFaxSendResult Result;
        int32_t WriteError = 0;
        bool Stopped = false;
        int32_t AttemptResult = 0;
    };
    // The kept results, in the order they were kept.
    std::vector<TKeptResult> KeptResults() const;
    // The jobs told to wait for room (OnJobWaitsForRoom) and not taken since,
    // with the write error (an errno) of their last try.
    const std::map<std::string, int32_t>& JobsWaitingForRoom() const { return roomWaitTold_; }
    // The write error of e for the file, an errno: e's own, EROFS for no
    // right to write on a file system mounted read-only, 0 for a job another
    // program holds locked (e's code 32); one for e's code when e has none.
    static int32_t WriteErrorOf(const EInOutError& e, const std::string& file);

    // Removes temporary files handed out by TakeNextJob (empty names are skipped),
    // and the private temporary folder once it holds nothing more.
    void RemoveTemporaryFiles(const std::string& FaxFile, const std::string& CoverFile);

    // The full name of the job file due next and its recipient, or an empty name
    // when nothing is due (the scan TakeNextJob makes). nextSendTime gets the
    // SendTime of the earliest pending recipient, due or not; 0 when none is.
    std::string NextDueJob(int32_t* recipientNum = nullptr, TDateTime* nextSendTime = nullptr);

    TFaxServerManagerQueriedEvent OnQueried;
    TManagerUpdateRecipientEvent OnRecipientComplete;
    TManagerUserGetJobEvent OnCustomGetJob;
    TManagerBadJobEvent OnBadJob;
    TManagerResultWaitingEvent OnResultWaiting;
    TManagerResultNotWrittenEvent OnResultNotWritten;
    // A job could not be taken for want of room to write (or a file system
    // made read-only, too many open files): it waits and is taken once it
    // can be. Told once for each job until it is taken.
    TManagerJobWaitsForRoomEvent OnJobWaitsForRoom;
    TManagerResultsListUnreadableEvent OnResultsListUnreadable;
    // A job told to wait for room was taken (job file).
    std::function<void(TTelFaxServerManager*, const std::string&)> OnRoomWaitOver;
    // A kept result left the list: written into its job (or its job is gone).
    std::function<void(TTelFaxServerManager*, const TFaxSendResult&)> OnResultWritten;

private:
    struct Scanned {
        std::string File;  // full name
        TFaxJobHeaderRec Header;
        std::vector<TFaxRecipientRec> Recipients;
    };
    std::vector<Scanned> Scan();
    enum class TakeOutcome { Nothing, Taken, DamagedImage };
    TakeOutcome TakeOne(TFaxRecipientRec& Recipient, std::string& JobFile, std::string& FaxFile,
                        std::string& CoverFile);
    std::string TempFolder();
    void DropEmptyTempFolder();
    void ReportBadJob(const std::string& file, const std::string& message, int err = 0);
    void ReleaseLock();

    enum class WriteOutcome { Written, Locked, NotWritable, Ready };
    struct PendingResult {
        TFaxSendResult Result;
        // Left by an earlier run: it may be in its job already.
        bool FromEarlierRun = false;
        // Its job was found to be the one it was recorded for (its tag read once).
        bool JobConfirmed = false;
        bool WaitReported = false;
        bool NotWrittenReported = false;
        // Its complete event may fire (the step before it is on disk).
        bool CompleteDue = false;
        WriteOutcome LastOutcome = WriteOutcome::Locked;
        int32_t WriteError = 0;  // of the last try that found the job not writable
        // A stop the user asked for: the result of the attempt it took the
        // place of (0 for a stop kept by an earlier run).
        int32_t AttemptResult = 0;
        std::chrono::steady_clock::time_point Since;
    };
    // Writes a result as its outcome decided it: done when Final, the attempt
    // counted when it counts one. CompleteReported says whether
    // OnRecipientComplete has fired for it already, so that it fires once
    // however often the write is tried.
    void WriteRecipientResult(const TFaxSendResult& Result, bool& CompleteReported);
    WriteOutcome PrepareSendResult(PendingResult& p, bool& stepped);
    WriteOutcome FinishSendResult(PendingResult& p);
    WriteOutcome KeptFor(const EInOutError& e, PendingResult& p);
    // The lists of results, in the order they are written to (the old
    // spare list is only read, and removed once written elsewhere).
    enum ListPlace { kListJob, kListSpare, kListRuntime, kListOldSpare, kListPlaces };
    std::string ListFile(int place) const;
    void LoadPendingResults();
    void MergePendingResults(const std::vector<TFaxSendResult>& results);
    void SavePendingResults();
    void TellResultsListUnreadable(const Scanned& job);
    // Whether the folder is the one locked: its lock file still the one held.
    bool HoldsFolder() const;
    bool ResultPendingFor(const std::string& jobFile, int32_t recipientNum) const;
    void ResetInterruptedSends(Scanned& job);
    void TellJobWaitsForRoom(const std::string& job, int32_t writeError);

    std::string monitorDir_;
    std::string jobFileExt_ = "FXJ";
    bool paused_ = false;
    bool deleteOnComplete_ = false;
    bool firstScan_ = true;
    bool taking_ = false;
    int lockFd_ = -1;
    std::string lockFile_;
    std::string wantedDir_;
    std::string tempFolder_;
    std::set<std::string> reportedBad_;
    std::list<PendingResult> pending_;
    // The lists on disk have been read (or there are none).
    bool pendingLoaded_ = false;
    std::string spareFolder_;
    std::string runtimeFolder_;
    // Which lists have been read (they may be written over), and which may
    // hold this folder's results; for the folders and lock named in listsFor_.
    bool listRead_[kListPlaces] = {};
    bool listOurs_[kListPlaces] = {};
    std::string listsFor_;
    int recordPlace_ = kListJob;  // where the kept results were last written
    int listErrno_ = 0;           // why a list could not be read
    int listFailures_ = 0;        // reads that failed in a row
    std::set<std::string> listWaitTold_;
    // The pending results on disk are those in memory (false after a failed write).
    bool pendingSaved_ = true;
    bool writingResults_ = false;
    int resultLockWaitMs_ = 5000;
    // Job files whose recipients left being sent by an earlier run are still
    // to be made pending (their job was locked, or its result not yet written).
    std::set<std::string> resetOwed_;
    // The recipients of those jobs that were being sent when the folder was
    // first looked at (job, recipient).
    std::set<std::pair<std::string, int32_t>> cutShort_;
    // Takes that failed and could not be given back yet (job, recipient).
    std::set<std::pair<std::string, int32_t>> releaseOwed_;
    // Jobs told to wait for room, with the write error of their last try.
    std::map<std::string, int32_t> roomWaitTold_;
    std::function<TDateTime()> clock_ = Now;
};

} // namespace vl
