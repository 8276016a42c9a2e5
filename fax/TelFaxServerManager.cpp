#include "fax/TelFaxServerManager.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/UniqueFd.h"
#include "fax/FaxOutcome.h"
#include "fax/FaxJobTrust.h"
#include "fax/FaxPendingResults.h"

#include <QScopeGuard>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <filesystem>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vl {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTempFolderPrefix = ".faxtemp-";

void RemoveFile(const std::string& name) {
    if (!name.empty()) ::unlink(name.c_str());
}

// The next recipient of a job as a hint in its header: the pending one with the
// earliest SendTime (the first of equal times), 0 when none is pending; the
// header SendTime follows it when there is one.
void SetNextRecipientHint(TFaxJobHeaderRec& h, const std::vector<TFaxRecipientRec>& recs) {
    int best = -1;
    for (size_t i = 0; i < recs.size(); ++i)
        if (recs[i].Status == kRecipientPending && (best < 0 || recs[i].SendTime < recs[best].SendTime))
            best = static_cast<int>(i);
    h.NextRecipient = static_cast<uint8_t>(best < 0 ? 0 : best);
    if (best >= 0) h.SendTime = recs[best].SendTime;
}

// Write errors (errno values) that pass once there is room or the file
// system is writable again: a full disk or quota, too many open files, no
// memory, a file system made read-only.
bool IsPassingWriteError(int32_t err) {
    return err == ENOSPC || err == EDQUOT || err == EMFILE || err == ENFILE || err == ENOMEM || err == EROFS;
}

// The errno an error without one stands for, by its code.
int ErrnoOfCode(int code) {
    switch (code) {
    case 2: return ENOENT;
    case 4: return EMFILE;
    case 5: return EACCES;
    case 12: return ENOMEM;
    case 101: return ENOSPC;
    default: return code > 0 ? code : EIO;  // FromErrno keeps other errno values as their code
    }
}

} // namespace

int32_t TTelFaxServerManager::WriteErrorOf(const EInOutError& e, const std::string& file) {
    // Held by another program changing it.
    if (e.ErrorCode == 32 && e.Errno == 0) return 0;
    const int err = e.Errno != 0 ? e.Errno : ErrnoOfCode(e.ErrorCode);
    // No right to write on a file system mounted read-only is said as such.
    if (err == EACCES || err == EPERM) {
        struct statvfs vfs {};
        if (::statvfs(FolderOf(file).c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) != 0) return EROFS;
    }
    return err;
}

bool TTelFaxServerManager::JobIsGone(const std::string& jobFile) const {
    // Gone means its folder is there and its name is not. A job folder that
    // is away (a share unmounted, the folder moved) is not looked into: the
    // folder is only there when its lock file is still the one this manager
    // holds.
    const std::string folder = FolderOf(jobFile) + "/";
    struct stat st {};
    if (Monitoring() && SameFolder(folder, monitorDir_)) {
        if (!HoldsFolder()) return false;
    } else if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return ::lstat(jobFile.c_str(), &st) != 0 && errno == ENOENT;
}

void TTelFaxServerManager::TellJobWaitsForRoom(const std::string& job, int32_t writeError) {
    const auto [told, fresh] = roomWaitTold_.emplace(job, writeError);
    told->second = writeError;
    if (!fresh) return;
    try {
        if (OnJobWaitsForRoom) OnJobWaitsForRoom(this, job, writeError);
    } catch (const std::exception&) {
    }
}

bool TTelFaxServerManager::IsForeignJobFile(const std::string& file) {
    try {
        OpenTrustedFile(file, false);
        return false;
    } catch (const EFaxJobNotOwn&) {
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

TTelFaxServerManager::TTelFaxServerManager(QObject* owner) : TTelFaxJobHandler(owner) {}

TTelFaxServerManager::~TTelFaxServerManager() {
    ReleaseLock();
    if (!tempFolder_.empty()) {
        std::error_code ec;
        fs::remove_all(tempFolder_, ec);
    }
}

void TTelFaxServerManager::ReleaseLock() {
    if (lockFd_ < 0) return;
    // Deleted while still held, so nobody can take the lock on a name about to go.
    ::unlink(lockFile_.c_str());
    ::close(lockFd_);
    lockFd_ = -1;
    lockFile_.clear();
}

void TTelFaxServerManager::SetMonitorDir(const std::string& value) {
    const std::string dir = WithSeparator(value.substr(0, 255));
    if (SameFolder(dir, monitorDir_)) return;
    if (IsLoading()) {
        monitorDir_ = dir;
        return;
    }
    if (dir.empty()) {
        ReleaseLock();
        monitorDir_.clear();
        wantedDir_.clear();
        return;
    }
    const std::string lockName = dir + kLockFileName;
    int fd = -1;
    int failure = 0;  // why the lock file could not be had; 0: another manager holds it
    for (int tries = 0; tries < 8 && fd < 0; ++tries) {
        fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            failure = errno;
            break;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) failure = errno;
            ::close(fd);
            fd = -1;
            break;
        }
        // A lock file deleted by its last owner between our open and our lock
        // locks nothing: take the one the name refers to now.
        struct stat held {}, named {};
        if (::fstat(fd, &held) != 0 || ::stat(lockName.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0 && failure != 0) {
        // The folder itself (read-only, no room or inode left, no access):
        // claimed at a later look once it can be.
        wantedDir_ = dir;
        throw EJobFolderNotUsable(dir, failure);
    }
    if (fd < 0) throw EAlreadyMonitored(kErrAlreadyMonitored);
    wantedDir_.clear();
    ReleaseLock();
    lockFd_ = fd;
    lockFile_ = lockName;
    monitorDir_ = dir;
    firstScan_ = true;
    reportedBad_.clear();
    resetOwed_.clear();
    releaseOwed_.clear();
    roomWaitTold_.clear();
    pendingLoaded_ = false;
    // Temporary folders of an earlier owner of this folder that did not end normally.
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(kTempFolderPrefix, 0) == 0 && it->path().string() != tempFolder_) {
            std::error_code rm;
            fs::remove_all(it->path(), rm);
        }
    }
}

std::string TTelFaxServerManager::TempFolder() {
    if (!tempFolder_.empty() && fs::is_directory(tempFolder_)) return tempFolder_;
    std::string base = monitorDir_;
    if (base.empty() || ::access(base.c_str(), W_OK) != 0) base = WithSeparator(fs::temp_directory_path().string());
    std::string pattern = base + kTempFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) throw EInOutError::FromErrno(errno);  // mode 0700
    tempFolder_ = pattern;
    return tempFolder_;
}

void TTelFaxServerManager::ReportBadJob(const std::string& file, const std::string& message, int err) {
    // Once per damaged file, not at every query.
    if (!reportedBad_.insert(file).second) return;
    if (OnBadJob) OnBadJob(this, file, message, err);
}

std::vector<TTelFaxServerManager::Scanned> TTelFaxServerManager::Scan() {
    std::vector<Scanned> jobs;
    if (monitorDir_.empty()) return jobs;
    const std::string suffix = "." + jobFileExt_;
    std::vector<std::string> names;
    DIR* d = ::opendir(monitorDir_.c_str());
    if (d) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && EndsWithIgnoringCase(name, suffix)) names.push_back(name);
            else if (firstScan_ && (IsLeftoverOf(name, suffix, true) || IsLeftoverOf(name, kPendingResultsFileName)))
                RemoveFile(monitorDir_ + name);
        }
        ::closedir(d);
    }
    // The order of the folder listing is arbitrary: ties go to the first name.
    std::sort(names.begin(), names.end());
    // Results of sends still to be written go in before anything is read:
    // the recipients they are for are no longer being sent.
    WritePendingResults();
    // Takes that could not be given back when they failed.
    for (auto it = releaseOwed_.begin(); it != releaseOwed_.end();) {
        try {
            ReleaseRecipient(it->first, static_cast<uint16_t>(it->second));
            it = releaseOwed_.erase(it);
        } catch (const EInOutError& e) {
            if (e.ErrorCode == 2 && JobIsGone(it->first)) it = releaseOwed_.erase(it);
            else ++it;
        } catch (const std::exception&) {
            it = releaseOwed_.erase(it);  // damaged since: the scan tells it
        }
    }
    std::set<std::string> seen;
    for (const std::string& name : names) {
        Scanned job;
        job.File = monitorDir_ + name;
        try {
            CheckOwnJobFile(job.File);
            ReadJobFile(job.File, job.Header, job.Recipients);
            if (firstScan_ || resetOwed_.count(job.File)) {
                // The sends cut short are those under way when the folder was
                // first looked at, not the ones this run takes meanwhile.
                if (resetOwed_.insert(job.File).second)
                    for (size_t i = 0; i < job.Recipients.size(); ++i)
                        if (job.Recipients[i].Status == kRecipientSending)
                            cutShort_.emplace(job.File, static_cast<int32_t>(i));
                // What the results left by the earlier run say is not known
                // yet: its sends cut short wait until it is.
                if (pendingLoaded_) {
                    ResetInterruptedSends(job);
                    resetOwed_.erase(job.File);
                } else {
                    TellResultsListUnreadable(job);
                }
            }
        } catch (const EInOutError& e) {
            if (e.ErrorCode == 2) continue;  // gone since the listing
            // Being changed right now, or its sends cut short could not be put
            // back (no room to write it now), or it cannot be read now (too
            // many open files): left out until a later query.
            if (e.ErrorCode == 32 || resetOwed_.count(job.File) || e.Passing()) {
                seen.insert(job.File);
                continue;
            }
            ReportBadJob(job.File, e.what(), e.Errno);
            seen.insert(job.File);
            continue;
        } catch (const std::bad_alloc&) {
            // Out of memory now: looked at again at a later query.
            seen.insert(job.File);
            continue;
        } catch (const std::exception& e) {
            ReportBadJob(job.File, e.what());
            seen.insert(job.File);
            continue;
        }
        seen.insert(job.File);
        reportedBad_.erase(job.File);
        jobs.push_back(std::move(job));
    }
    // A damaged file that is gone or mended is reported again should it come back.
    for (auto it = reportedBad_.begin(); it != reportedBad_.end();)
        it = seen.count(*it) ? std::next(it) : reportedBad_.erase(it);
    // A folder that could not be listed has not been looked at: the sends an
    // earlier run left cut short are still to be found.
    if (d) firstScan_ = false;
    return jobs;
}

void TTelFaxServerManager::ResetInterruptedSends(Scanned& job) {
    // Sends under way when the program stopped are tried again, their attempts
    // kept; but a recipient whose result is still to be written is left as it
    // is until it is written.
    std::vector<size_t> cut;
    for (size_t i = 0; i < job.Recipients.size(); ++i)
        if (job.Recipients[i].Status == kRecipientSending && !ResultPendingFor(job.File, static_cast<int32_t>(i)) &&
            cutShort_.count({job.File, static_cast<int32_t>(i)}))
            cut.push_back(i);
    const auto done = [&] {
        for (auto it = cutShort_.lower_bound({job.File, 0}); it != cutShort_.end() && it->first == job.File;)
            it = cutShort_.erase(it);
    };
    if (cut.empty()) return done();
    ChangeJobFile(job.File, [&](TFaxJobHeaderRec& h, std::vector<TFaxRecipientRec>& recs) {
        bool changed = false;
        for (const size_t i : cut)
            if (recs[i].Status == kRecipientSending) {
                recs[i].Status = kRecipientPending;
                changed = true;
            }
        if (!changed) return false;
        h.Status = JobStatusOf(recs);
        SetNextRecipientHint(h, recs);
        return true;
    });
    done();
    ReadJobFile(job.File, job.Header, job.Recipients);
}

std::string TTelFaxServerManager::NextDueJob(int32_t* recipientNum, TDateTime* nextSendTime) {
    const std::vector<Scanned> jobs = Scan();
    const Scanned* bestJob = nullptr;
    int bestIndex = -1;
    for (const Scanned& job : jobs)
        for (size_t i = 0; i < job.Recipients.size(); ++i) {
            const TFaxRecipientRec& r = job.Recipients[i];
            if (r.Status != kRecipientPending) continue;
            if (!bestJob || r.SendTime < bestJob->Recipients[bestIndex].SendTime) {
                bestJob = &job;
                bestIndex = static_cast<int>(i);
            }
        }
    if (nextSendTime) *nextSendTime = bestJob ? bestJob->Recipients[bestIndex].SendTime : 0;
    if (!bestJob || bestJob->Recipients[bestIndex].SendTime > clock_()) return {};
    if (recipientNum) *recipientNum = bestIndex;
    return bestJob->File;
}

bool TTelFaxServerManager::TakeNextJob(TTelCustomFaxServer* QueryFrom, TFaxRecipientRec& Recipient,
                                       std::string& JobFile, std::string& FaxFile, std::string& CoverFile) {
    if (OnCustomGetJob) {
        std::string job, fax, cover;
        int32_t num = 0;
        OnCustomGetJob(this, QueryFrom, job, fax, cover, num);
        JobFile = job;
        FaxFile = fax;
        CoverFile = cover;
        return !JobFile.empty() && ReadRecipient(JobFile, num, Recipient) == 0;
    }
    if (paused_) return false;
    // A take started from a nested event loop while another is under way gets nothing.
    if (taking_) return false;
    taking_ = true;
    const auto clear = qScopeGuard([this] { taking_ = false; });

    JobFile.clear();
    // A recipient whose job turns out to have a damaged image is failed for good
    // and the next due one is taken in the same query.
    for (int round = 0; round < 16; ++round) {
        const TakeOutcome outcome = TakeOne(Recipient, JobFile, FaxFile, CoverFile);
        if (outcome != TakeOutcome::DamagedImage) return outcome == TakeOutcome::Taken;
    }
    return false;
}

TTelFaxServerManager::TakeOutcome TTelFaxServerManager::TakeOne(TFaxRecipientRec& Recipient, std::string& JobFile,
                                                                std::string& FaxFile, std::string& CoverFile) {
    int32_t num = -1;
    const std::string job = NextDueJob(&num);
    if (job.empty()) return TakeOutcome::Nothing;

    const TDateTime now = clock_();
    bool taken = false;
    TFaxRecipientRec record;
    try {
        ChangeJobFile(job, [&](TFaxJobHeaderRec& h, std::vector<TFaxRecipientRec>& recs) {
            // Changed since the scan (cancelled, taken, rescheduled): nothing now.
            if (num >= static_cast<int32_t>(recs.size()) || recs[num].Status != kRecipientPending ||
                recs[num].SendTime > now)
                return false;
            recs[num].Status = kRecipientSending;
            h.Status = 1;
            // The header's hint of what comes next: the earliest record overall, when it is pending.
            int next = 0;
            TDateTime minAll = 2147483647.0, minPending = 2147483647.0;
            for (size_t i = 0; i < recs.size(); ++i)
                if (recs[i].SendTime < minAll) {
                    minAll = recs[i].SendTime;
                    if (recs[i].Status == kRecipientPending) {
                        next = static_cast<int>(i);
                        minPending = recs[i].SendTime;
                    }
                }
            h.NextRecipient = static_cast<uint8_t>(next);
            if (minPending < 2147483647.0) h.SendTime = minPending;
            record = recs[num];
            taken = true;
            return true;
        });
    } catch (const EInOutError& e) {
        // Held by a change or gone: tried again at a later query; no room
        // to write it now: told once, and tried again likewise.
        if (const int32_t err = WriteErrorOf(e, job); IsPassingWriteError(err)) TellJobWaitsForRoom(job, err);
        return TakeOutcome::Nothing;
    } catch (const std::bad_alloc&) {
        TellJobWaitsForRoom(job, ENOMEM);
        return TakeOutcome::Nothing;
    } catch (const std::exception& e) {
        ReportBadJob(job, e.what());
        return TakeOutcome::Nothing;
    }
    if (!taken) return TakeOutcome::Nothing;
    record.Index = static_cast<uint8_t>(num);

    std::string fax = FaxFile, cover = CoverFile;
    const bool ownFax = fax.empty(), ownCover = cover.empty();
    try {
        if (ownFax) {
            std::string pattern = TempFolder() + "/faxXXXXXX.fxi";
            const int fd = ::mkstemps(pattern.data(), 4);
            if (fd < 0) throw EInOutError::FromErrno(errno);
            ::close(fd);
            fax = pattern;
        }
        if (ownCover) cover = fax.substr(0, fax.size() - fs::path(fax).extension().string().size()) + ".txt";
        ExtractFaxImage(job, fax);
        if (!ExtractCoverText(job, cover)) {
            if (ownCover) RemoveFile(cover);
            cover.clear();
        }
    } catch (const EFaxBadFormat& e) {
        // The job's image is damaged: this recipient cannot be sent, ever.
        if (ownFax) RemoveFile(fax);
        if (ownCover) RemoveFile(cover);
        DropEmptyTempFolder();
        ReportBadJob(job, e.what());
        TFaxOutcomeContext context;
        context.ImageDamaged = true;
        bool reported = false;
        WriteRecipientResult(SendResultOf(job, num, kErrFaxBadFormat, FaxOutcomeOf(fsmSending, kErrFaxBadFormat, context)),
                             reported);
        return TakeOutcome::DamagedImage;
    } catch (const std::exception& e) {
        if (ownFax) RemoveFile(fax);
        if (ownCover) RemoveFile(cover);
        DropEmptyTempFolder();
        try {
            ReleaseRecipient(job, static_cast<uint16_t>(num));
        } catch (const EFaxBadFormat&) {
        } catch (const std::exception&) {
            // Given back at a later query, as soon as the job can be written.
            releaseOwed_.emplace(job, num);
        }
        const auto* io = dynamic_cast<const EInOutError*>(&e);
        const int32_t err = io                                         ? WriteErrorOf(*io, job)
                            : dynamic_cast<const std::bad_alloc*>(&e) ? ENOMEM
                                                                       : 0;
        if (IsPassingWriteError(err)) TellJobWaitsForRoom(job, err);
        else if (OnBadJob) OnBadJob(this, job, e.what(), io ? io->Errno : 0);
        return TakeOutcome::Nothing;
    }
    if (roomWaitTold_.erase(job) && OnRoomWaitOver) {
        try {
            OnRoomWaitOver(this, job);
        } catch (const std::exception&) {
        }
    }
    Recipient = record;
    JobFile = job;
    FaxFile = fax;
    CoverFile = cover;
    return TakeOutcome::Taken;
}

void TTelFaxServerManager::RecordRecipientResult(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode,
                                                 bool Final) {
    TFaxSendResult result;
    result.JobFile = JobFile;
    result.RecipientNum = RecipientNum;
    result.ErrorCode = ErrorCode;
    result.Final = ErrorCode == 0 || Final;
    bool reported = false;
    WriteRecipientResult(result, reported);
}

namespace {

// Cancelled by the user (in the faxes manager, say) while it was being sent.
bool CancelledMeanwhile(const TFaxRecipientRec& r, int16_t errorCode) {
    return errorCode != 0 && r.Status == kRecipientDone && r.LastError == kErrCancelRequested;
}

} // namespace

void TTelFaxServerManager::WriteRecipientResult(const TFaxSendResult& Result, bool& CompleteReported) {
    const std::string& JobFile = Result.JobFile;
    const auto ErrorCode = static_cast<int16_t>(Result.ErrorCode);
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recs;
    ReadJobFile(JobFile, header, recs);
    if (Result.RecipientNum < 0 || static_cast<size_t>(Result.RecipientNum) >= recs.size())
        throw EListError("Job number out of bounds");
    const auto RecipientNum = static_cast<uint16_t>(Result.RecipientNum);
    TFaxRecipientRec r = recs[RecipientNum];
    if (CancelledMeanwhile(r, ErrorCode)) return;
    r.LastError = ErrorCode;
    r.Status = Result.Final ? kRecipientDone : kRecipientPending;
    // A handler that fails does not keep the result out of the job: it is
    // written, and the failure passed on after it.
    std::exception_ptr handlerFailure;
    if (r.Status == kRecipientDone && OnRecipientComplete && !CompleteReported) {
        CompleteReported = true;
        try {
            OnRecipientComplete(this, JobFile, header, r);
        } catch (...) {
            handlerFailure = std::current_exception();
        }
    }

    bool complete = false, clean = false;
    try {
        ChangeJobFile(JobFile, [&](TFaxJobHeaderRec& h, std::vector<TFaxRecipientRec>& rr) {
            if (CancelledMeanwhile(rr[RecipientNum], ErrorCode)) return false;
            r.Index = static_cast<uint8_t>(RecipientNum);
            r.Attempts = static_cast<uint8_t>(std::min(255, rr[RecipientNum].Attempts + (Result.CountsAttempt ? 1 : 0)));
            rr[RecipientNum] = r;
            h.Status = JobStatusOf(rr);
            SetNextRecipientHint(h, rr);
            complete = h.Status == 2;
            // A recipient the user took off the queue is as finished as a sent one.
            clean = std::all_of(rr.begin(), rr.end(), [](const TFaxRecipientRec& x) {
                return x.Status == kRecipientDone && (x.LastError == 0 || x.LastError == kErrCancelRequested);
            });
            return true;
        });
    } catch (const EInOutError& e) {
        // Deleted meanwhile (by the event's handler, say); a job folder that
        // went away meanwhile keeps the result.
        if (e.ErrorCode != 2 || !JobIsGone(JobFile)) throw;
    }
    if (complete && clean && deleteOnComplete_) ::unlink(JobFile.c_str());
    if (handlerFailure) std::rethrow_exception(handlerFailure);
}

// --- results of sends ------------------------------------------------------------------------

bool TTelFaxServerManager::ResultPendingFor(const std::string& jobFile, int32_t recipientNum) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const PendingResult& p) {
        return p.Result.RecipientNum == recipientNum && SameJobFile(p.Result.JobFile, jobFile);
    });
}

bool TTelFaxServerManager::ResultWaitsForLock() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const PendingResult& p) { return p.LastOutcome == WriteOutcome::Locked; });
}

TTelFaxServerManager::WriteOutcome TTelFaxServerManager::KeptFor(const EInOutError& e, PendingResult& p) {
    // Locked by another program changing the job: kept for later. Not found:
    // done with only when the job is gone from a folder that is there. Not
    // writable now (no room, a file system made read-only, too many open
    // files): kept for later.
    if (e.ErrorCode == 2 && JobIsGone(p.Result.JobFile)) return WriteOutcome::Written;
    if (e.ErrorCode == 32) return WriteOutcome::Locked;
    p.WriteError = WriteErrorOf(e, p.Result.JobFile);
    return WriteOutcome::NotWritable;
}

TTelFaxServerManager::WriteOutcome TTelFaxServerManager::PrepareSendResult(PendingResult& p, bool& stepped) {
    TFaxSendResult& r = p.Result;
    try {
        if (p.FromEarlierRun) {
            // Another job of the same name (a stale list's result): not its own.
            // The job is read whole for its tag once, not at every try.
            if (r.JobTag != 0 && !p.JobConfirmed) {
                const uint64_t tag = JobTagOf(r.JobFile, r.RecipientNum);
                if (tag != 0 && tag != r.JobTag) return WriteOutcome::Written;
                p.JobConfirmed = tag == r.JobTag;
            }
            // Written already when its recipient is no longer being sent (a
            // success still goes over a cancel made meanwhile).
            TFaxRecipientRec onFile;
            const int32_t read = ReadRecipient(r.JobFile, r.RecipientNum, onFile);
            if (read == kErrFaxBadFormat || read == kErrReadBeyondEnd) return WriteOutcome::Written;
            if (read != 0) throw EInOutError(read, "");
            const bool cancelled = onFile.Status == kRecipientDone && onFile.LastError == kErrCancelRequested;
            if (onFile.Status != kRecipientSending && !(cancelled && r.ErrorCode == 0)) return WriteOutcome::Written;
        }
        if (r.Next == TFaxSendResult::TStep::RetryTime) {
            // Rescheduling a job that is not there does nothing: it must be.
            if (::access(r.JobFile.c_str(), F_OK) != 0) throw EInOutError::FromErrno(errno);
            // Writing the same time again does no harm: not saved for itself.
            if (r.Reschedule) RescheduleRecipient(r.JobFile, r.RecipientNum, r.RetryTime, false);
            r.Next = TFaxSendResult::TStep::Complete;
        }
        if (r.Next == TFaxSendResult::TStep::Complete) {
            // On disk before the event: a later run never reports it again.
            r.Next = TFaxSendResult::TStep::Record;
            p.CompleteDue = true;
            stepped = true;
        }
        return WriteOutcome::Ready;
    } catch (const EInOutError& e) {
        return KeptFor(e, p);
    } catch (const std::exception&) {
        return WriteOutcome::Written;  // a damaged job, or a recipient it does not have
    }
}

TTelFaxServerManager::WriteOutcome TTelFaxServerManager::FinishSendResult(PendingResult& p) {
    const TFaxSendResult& r = p.Result;
    bool completeReported = !p.CompleteDue;
    try {
        WriteRecipientResult(r, completeReported);
        return WriteOutcome::Written;
    } catch (const EInOutError& e) {
        p.CompleteDue = !completeReported;
        return KeptFor(e, p);
    } catch (const std::exception&) {
        // A damaged job, or a complete event's handler that failed (the result
        // was written all the same).
        return WriteOutcome::Written;
    }
}

bool TTelFaxServerManager::RecordSendResult(const TFaxSendResult& Result) {
    LoadPendingResults();
    PendingResult p;
    p.Result = Result;
    if (p.Result.Stamp == 0) p.Result.Stamp = NewResultStamp();
    if (p.Result.JobTag == 0) p.Result.JobTag = JobTagOf(Result.JobFile, Result.RecipientNum);
    p.Since = std::chrono::steady_clock::now();
    pending_.push_back(std::move(p));
    SavePendingResults();
    WritePendingResults();
    return !ResultPendingFor(Result.JobFile, Result.RecipientNum);
}

size_t TTelFaxServerManager::WritePendingResults() {
    LoadPendingResults();
    // A complete event's handler that asks again gets the count only.
    if (writingResults_) return pending_.size();
    writingResults_ = true;
    const auto clear = qScopeGuard([this] { writingResults_ = false; });
    // Every result goes as far as its complete event, and the list is saved
    // once for them all before any event fires; then they are written into
    // their jobs, and those written (or whose jobs are gone) leave the list
    // together: it is written once more for them all.
    bool stepped = false;
    std::vector<std::pair<TFaxSendResult, int32_t>> notWritten;
    std::vector<TFaxSendResult> waiting;
    std::vector<WriteOutcome> prepared;
    prepared.reserve(pending_.size());
    for (PendingResult& p : pending_) prepared.push_back(PrepareSendResult(p, stepped));
    if (stepped) SavePendingResults();
    bool dropped = false;
    size_t i = 0;
    for (auto it = pending_.begin(); it != pending_.end(); ++i) {
        // One kept by a complete event's handler meanwhile goes at the next try.
        if (i >= prepared.size()) {
            ++it;
            continue;
        }
        const WriteOutcome outcome =
            prepared[i] != WriteOutcome::Ready ? prepared[i] : FinishSendResult(*it);
        if (outcome == WriteOutcome::Written) {
            const TFaxSendResult written = it->Result;
            it = pending_.erase(it);
            dropped = true;
            try {
                if (OnResultWritten) OnResultWritten(this, written);
            } catch (const std::exception&) {
            }
            continue;
        }
        it->LastOutcome = outcome;
        if (outcome == WriteOutcome::NotWritable && !it->NotWrittenReported) {
            it->NotWrittenReported = true;
            notWritten.emplace_back(it->Result, it->WriteError);
        }
        if (outcome == WriteOutcome::Locked && !it->WaitReported &&
            std::chrono::steady_clock::now() - it->Since >= std::chrono::milliseconds(resultLockWaitMs_)) {
            it->WaitReported = true;
            waiting.push_back(it->Result);
        }
        ++it;
    }
    if (dropped || !pendingSaved_) SavePendingResults();
    // Told once the list is saved as far as it can be: where the result is
    // kept (PendingResultsRecord) is then what the disk holds.
    for (const auto& [result, writeError] : notWritten) {
        try {
            if (OnResultNotWritten) OnResultNotWritten(this, result, writeError);
        } catch (const std::exception&) {
        }
    }
    for (const TFaxSendResult& result : waiting) {
        try {
            if (OnResultWaiting) OnResultWaiting(this, result);
        } catch (const std::exception&) {
        }
    }
    return pending_.size();
}

namespace {

// A kept result that StopKeptResult made a stop: written as Stop writes it.
bool IsStop(const TFaxSendResult& r) { return r.Final && r.ErrorCode == kErrCancelRequested; }

} // namespace

std::vector<TTelFaxServerManager::TKeptResult> TTelFaxServerManager::KeptResults() const {
    std::vector<TKeptResult> kept;
    for (const PendingResult& p : pending_)
        kept.push_back({p.Result, p.LastOutcome == WriteOutcome::NotWritable ? p.WriteError : 0, IsStop(p.Result),
                        p.AttemptResult != 0 ? p.AttemptResult : p.Result.ErrorCode});
    return kept;
}

TTelFaxServerManager::TKeptResultStop TTelFaxServerManager::StopKeptResult(const std::string& jobFile,
                                                                           int32_t recipientNum) {
    LoadPendingResults();
    const auto kept = std::find_if(pending_.begin(), pending_.end(), [&](const PendingResult& p) {
        return p.Result.RecipientNum == recipientNum && SameJobFile(p.Result.JobFile, jobFile);
    });
    if (kept == pending_.end()) return TKeptResultStop::NotKept;
    TFaxSendResult& r = kept->Result;
    if (r.ErrorCode == 0) return TKeptResultStop::Sent;
    if (r.Final) return TKeptResultStop::EndsAnyway;
    // What Stop writes into a job (done, cancelled) goes in place of the
    // result: no retry time, and no complete event (a stop is not logged as a
    // fax that failed); the attempt made is counted all the same. Newer than
    // the result, so that no older copy of the list wins over it.
    kept->AttemptResult = r.ErrorCode;
    r.ErrorCode = kErrCancelRequested;
    r.Final = true;
    r.Reschedule = false;
    r.Next = TFaxSendResult::TStep::Record;
    r.Stamp = NewResultStamp();
    kept->CompleteDue = false;
    SavePendingResults();
    WritePendingResults();
    return TKeptResultStop::Stopped;
}

void TTelFaxServerManager::NoteRecipientError(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode) {
    ChangeJobFile(JobFile, [&](TFaxJobHeaderRec&, std::vector<TFaxRecipientRec>& rr) {
        if (RecipientNum >= rr.size() || rr[RecipientNum].Status != kRecipientPending ||
            rr[RecipientNum].LastError == ErrorCode)
            return false;
        rr[RecipientNum].LastError = ErrorCode;
        return true;
    });
}

void TTelFaxServerManager::ReleaseRecipient(const std::string& JobFile, uint16_t RecipientNum) {
    ChangeJobFile(JobFile, [&](TFaxJobHeaderRec& h, std::vector<TFaxRecipientRec>& rr) {
        if (RecipientNum >= rr.size() || rr[RecipientNum].Status != kRecipientSending) return false;
        rr[RecipientNum].Status = kRecipientPending;
        h.Status = JobStatusOf(rr);
        SetNextRecipientHint(h, rr);
        return true;
    });
}

void TTelFaxServerManager::RemoveTemporaryFiles(const std::string& FaxFile, const std::string& CoverFile) {
    RemoveFile(FaxFile);
    RemoveFile(CoverFile);
    DropEmptyTempFolder();
}

void TTelFaxServerManager::DropEmptyTempFolder() {
    // Made again by the next take: between sends the job folder holds only jobs.
    if (!tempFolder_.empty() && ::rmdir(tempFolder_.c_str()) == 0) tempFolder_.clear();
}

} // namespace vl
