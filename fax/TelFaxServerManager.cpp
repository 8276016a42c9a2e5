#include "fax/TelFaxServerManager.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/UniqueFd.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <dirent.h>
#include <fcntl.h>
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

std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool SameFolder(const std::string& a, const std::string& b) {
    if (a == b) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    if (name.size() < suffix.size()) return false;
    const size_t off = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (Lower(name[off + i]) != Lower(suffix[i])) return false;
    return true;
}

// An unfinished new version of a job file left by a process that died while
// writing it: "<job>.<ext>.XXXXXX".
bool IsLeftoverVersion(const std::string& name, const std::string& ext) {
    if (name.size() < ext.size() + 9) return false;
    const std::string stem = name.substr(0, name.size() - 7);
    return name[name.size() - 7] == '.' && EndsWithIgnoringCase(stem, "." + ext);
}

// An unfinished new version of the pending results left by a process that
// died while writing it: "SRVMGR.RES.XXXXXX".
bool IsLeftoverOf(const std::string& name, const std::string& file) {
    if (name.size() != file.size() + 7 || name[file.size()] != '.') return false;
    for (size_t i = 0; i < file.size(); ++i)
        if (Lower(name[i]) != Lower(file[i])) return false;
    return true;
}

// A folder of the user's own that nobody else may write into.
bool IsOwnPrivateFolder(const std::string& file) {
    std::string folder = fs::path(file).parent_path().string();
    if (folder.empty()) folder = ".";
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

// Opens a file of the job folder (a job, the pending results) as the queue
// trusts it: read through no link, a regular file (never a FIFO or a device),
// the user's own and nobody else's to write. Anything else could make the
// program fax another user's pages, or fax them to a number of another user's
// choice, and is refused (EFaxJobNotOwn). A file of the user's own that an
// earlier version left open to others for writing (written under the umask)
// is narrowed to the user alone when `narrow` is set and its folder is the
// user's alone, where nobody else can reach it; it is refused elsewhere.
UniqueFd OpenTrustedFile(const std::string& name, bool narrow) {
    UniqueFd f(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.Get() < 0) {
        if (errno == ELOOP) throw EFaxJobNotOwn(name);
        throw EInOutError::FromErrno(errno);
    }
    struct stat st {};
    if (::fstat(f.Get(), &st) != 0) throw EInOutError::FromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) throw EFaxJobNotOwn(name);
    if ((st.st_mode & 022) != 0) {
        if (!IsOwnPrivateFolder(name)) throw EFaxJobNotOwn(name);
        if (narrow && ::fchmod(f.Get(), st.st_mode & 0700) != 0) throw EInOutError::FromErrno(errno);
    }
    return f;
}

void CheckOwnJobFile(const std::string& name) { OpenTrustedFile(name, true); }

void RemoveFile(const std::string& name) {
    if (!name.empty()) ::unlink(name.c_str());
}

// The pending results file: a first line "VLFAXRES 1", then one line for each
// result: recipient number, error code, final (0/1), reschedule (0/1), retry
// time, next step (0 retry time, 1 complete event, 2 record), and the job file
// (its name in the folder, or its full name when it lies elsewhere) with every
// byte below 33, '%' and 127 written as "%XX".
constexpr const char* kPendingSignature = "VLFAXRES 1";

std::string EscapeName(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '%' || c == 127) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

bool UnescapeName(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        name += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return !name.empty();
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

} // namespace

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
        return;
    }
    const std::string lockName = dir + kLockFileName;
    int fd = -1;
    for (int tries = 0; tries < 8 && fd < 0; ++tries) {
        fd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
    if (fd < 0) throw EAlreadyMonitored(kErrAlreadyMonitored);
    ReleaseLock();
    lockFd_ = fd;
    lockFile_ = lockName;
    monitorDir_ = dir;
    firstScan_ = true;
    reportedBad_.clear();
    resetOwed_.clear();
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

void TTelFaxServerManager::ReportBadJob(const std::string& file, const std::string& message) {
    // Once per damaged file, not at every query.
    if (!reportedBad_.insert(file).second) return;
    if (OnBadJob) OnBadJob(this, file, message);
}

std::vector<TTelFaxServerManager::Scanned> TTelFaxServerManager::Scan() {
    std::vector<Scanned> jobs;
    if (monitorDir_.empty()) return jobs;
    const std::string suffix = "." + jobFileExt_;
    std::vector<std::string> names;
    if (DIR* d = ::opendir(monitorDir_.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && EndsWithIgnoringCase(name, suffix)) names.push_back(name);
            else if (firstScan_ && (IsLeftoverVersion(name, jobFileExt_) || IsLeftoverOf(name, kPendingResultsFileName)))
                RemoveFile(monitorDir_ + name);
        }
        ::closedir(d);
    }
    // The order of the folder listing is arbitrary: ties go to the first name.
    std::sort(names.begin(), names.end());
    // Results of sends still to be written go in before anything is read:
    // the recipients they are for are no longer being sent.
    WritePendingResults();
    std::set<std::string> seen;
    for (const std::string& name : names) {
        Scanned job;
        job.File = monitorDir_ + name;
        try {
            CheckOwnJobFile(job.File);
            ReadJobFile(job.File, job.Header, job.Recipients);
            if (firstScan_ || resetOwed_.count(job.File)) {
                resetOwed_.insert(job.File);
                ResetInterruptedSends(job);
                resetOwed_.erase(job.File);
            }
        } catch (const EInOutError& e) {
            if (e.ErrorCode == 2) continue;  // gone since the listing
            // Being changed right now, or its sends cut short could not be put
            // back (no room to write it now): left out until a later query.
            if (e.ErrorCode == 32 || resetOwed_.count(job.File)) {
                seen.insert(job.File);
                continue;
            }
            ReportBadJob(job.File, e.what());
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
    firstScan_ = false;
    return jobs;
}

void TTelFaxServerManager::ResetInterruptedSends(Scanned& job) {
    // Sends under way when the program stopped are tried again, their attempts
    // kept; but a recipient whose result is still to be written is left as it
    // is until it is written.
    std::vector<size_t> cut;
    for (size_t i = 0; i < job.Recipients.size(); ++i)
        if (job.Recipients[i].Status == kRecipientSending && !ResultPendingFor(job.File, static_cast<int32_t>(i)))
            cut.push_back(i);
    if (cut.empty()) return;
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
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{taking_};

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
    } catch (const EInOutError&) {
        return TakeOutcome::Nothing;  // held by a change or gone: tried again at a later query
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
        RecordRecipientResult(job, static_cast<uint16_t>(num), static_cast<int16_t>(kErrFaxBadFormat), true);
        return TakeOutcome::DamagedImage;
    } catch (const std::exception& e) {
        if (ownFax) RemoveFile(fax);
        if (ownCover) RemoveFile(cover);
        DropEmptyTempFolder();
        try {
            ReleaseRecipient(job, static_cast<uint16_t>(num));
        } catch (const std::exception&) {
        }
        if (OnBadJob) OnBadJob(this, job, e.what());
        return TakeOutcome::Nothing;
    }
    Recipient = record;
    JobFile = job;
    FaxFile = fax;
    CoverFile = cover;
    return TakeOutcome::Taken;
}

void TTelFaxServerManager::RecordRecipientResult(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode,
                                                 bool Final) {
    bool reported = false;
    RecordRecipientResult(JobFile, RecipientNum, ErrorCode, Final, reported);
}

namespace {

// Cancelled by the user (in the faxes manager, say) while it was being sent.
bool CancelledMeanwhile(const TFaxRecipientRec& r, int16_t errorCode) {
    return errorCode != 0 && r.Status == kRecipientDone && r.LastError == kErrCancelRequested;
}

} // namespace

void TTelFaxServerManager::RecordRecipientResult(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode,
                                                 bool Final, bool& CompleteReported) {
    RecordRecipientResult(JobFile, RecipientNum, ErrorCode, Final, CompleteReported, {});
}

void TTelFaxServerManager::RecordRecipientResult(const std::string& JobFile, uint16_t RecipientNum, int16_t ErrorCode,
                                                 bool Final, bool& CompleteReported,
                                                 const std::function<void()>& beforeComplete) {
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recs;
    ReadJobFile(JobFile, header, recs);
    if (RecipientNum >= recs.size()) throw EListError("Job number out of bounds");
    TFaxRecipientRec r = recs[RecipientNum];
    if (CancelledMeanwhile(r, ErrorCode)) return;
    r.LastError = ErrorCode;
    r.Status = (ErrorCode == 0 || Final) ? kRecipientDone : kRecipientPending;
    // A handler that fails does not keep the result out of the job: it is
    // written, and the failure passed on after it.
    std::exception_ptr handlerFailure;
    if (r.Status == kRecipientDone && OnRecipientComplete && !CompleteReported) {
        if (beforeComplete) beforeComplete();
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
            r.Attempts = static_cast<uint8_t>(std::min(255, rr[RecipientNum].Attempts + 1));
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
        if (e.ErrorCode != 2) throw;  // 2: deleted meanwhile (by the event's handler, say)
    }
    if (complete && clean && deleteOnComplete_) ::unlink(JobFile.c_str());
    if (handlerFailure) std::rethrow_exception(handlerFailure);
}

// --- results of sends ------------------------------------------------------------------------

bool TTelFaxServerManager::ResultPendingFor(const std::string& jobFile, int32_t recipientNum) const {
    return std::any_of(pending_.begin(), pending_.end(), [&](const PendingResult& p) {
        return p.Result.JobFile == jobFile && p.Result.RecipientNum == recipientNum;
    });
}

bool TTelFaxServerManager::ResultWaitsForLock() const {
    return std::any_of(pending_.begin(), pending_.end(),
                       [](const PendingResult& p) { return p.LastOutcome == WriteOutcome::Locked; });
}

namespace {

// A job named in the pending results: a file of the folder itself.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// More than any list of results a folder can have: what lies beyond is not read.
constexpr size_t kMaxPendingResultsBytes = 1 << 20;

} // namespace

void TTelFaxServerManager::LoadPendingResults() {
    if (pendingLoaded_ || !Monitoring()) return;
    pendingLoaded_ = true;
    const std::string file = monitorDir_ + kPendingResultsFileName;
    std::string text;
    bool cut = false;
    try {
        const UniqueFd f = OpenTrustedFile(file, true);
        text.resize(kMaxPendingResultsBytes + 1);
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(f.Get(), text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw EInOutError::FromErrno(errno);
            if (n == 0) break;
            got += static_cast<size_t>(n);
        }
        cut = got > kMaxPendingResultsBytes;
        text.resize(std::min(got, kMaxPendingResultsBytes));
    } catch (const std::exception&) {
        // None, or one the queue does not take (a link, no regular file,
        // another user's): not applied; the next list written replaces it.
        return;
    }
    // A line counts only whole: one cut short could name another job.
    const size_t end = text.rfind('\n');
    bool damaged = cut || end == std::string::npos || end + 1 != text.size();
    text.resize(end == std::string::npos ? 0 : end + 1);
    std::set<std::pair<std::string, int32_t>> known;
    for (const PendingResult& q : pending_) known.emplace(q.Result.JobFile, q.Result.RecipientNum);
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        if (first) {
            first = false;
            if (line == kPendingSignature) continue;
            damaged = true;  // not a list of this program
            break;
        }
        std::istringstream fields(line);
        long num = -1, code = 0, final = -1, reschedule = -1, next = -1;
        double retryTime = 0;
        std::string escaped, name;
        fields >> num >> code >> final >> reschedule >> retryTime >> next >> escaped;
        if (!fields || num < 0 || num >= kMaxJobRecipients || code < INT16_MIN || code > INT16_MAX ||
            (final != 0 && final != 1) || (reschedule != 0 && reschedule != 1) || next < 0 || next > 2 ||
            !std::isfinite(retryTime) || !UnescapeName(escaped, name) || !IsPlainFileName(name)) {
            damaged = true;  // this line only: the others are results all the same
            continue;
        }
        PendingResult p;
        p.Result.JobFile = monitorDir_ + name;
        p.Result.RecipientNum = static_cast<int32_t>(num);
        p.Result.ErrorCode = static_cast<int32_t>(code);
        p.Result.Final = final == 1;
        p.Result.Reschedule = reschedule == 1;
        p.Result.RetryTime = retryTime;
        p.Result.Next = static_cast<TFaxSendResult::TStep>(next);
        p.FromEarlierRun = true;
        p.Since = std::chrono::steady_clock::now();
        if (known.emplace(p.Result.JobFile, p.Result.RecipientNum).second) pending_.push_back(std::move(p));
    }
    // Not written by this program: what could be read is kept, and the file
    // is put aside (not lost); the list is written again without it.
    if (damaged && ::rename(file.c_str(), (file + ".damaged").c_str()) == 0) pendingSaved_ = false;
}

void TTelFaxServerManager::SavePendingResults() {
    if (!Monitoring()) return;
    const std::string file = monitorDir_ + kPendingResultsFileName;
    try {
        // Only the results of the folder's own jobs, by their names in it.
        std::string text = std::string(kPendingSignature) + "\n";
        bool any = false;
        for (const PendingResult& p : pending_) {
            const TFaxSendResult& r = p.Result;
            if (r.JobFile.size() <= monitorDir_.size() || r.JobFile.compare(0, monitorDir_.size(), monitorDir_) != 0)
                continue;
            const std::string name = r.JobFile.substr(monitorDir_.size());
            if (!IsPlainFileName(name)) continue;
            char numbers[96];
            std::snprintf(numbers, sizeof numbers, "%d %d %d %d %.17g %d ", r.RecipientNum, r.ErrorCode,
                          r.Final ? 1 : 0, r.Reschedule ? 1 : 0, r.RetryTime, static_cast<int>(r.Next));
            text += numbers + EscapeName(name) + "\n";
            any = true;
        }
        if (any) WriteFileAtomically(file, text, FileAccess::Private);
        else if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno);
        pendingSaved_ = true;
    } catch (const std::exception&) {
        // The folder cannot be written now: the results are still kept here,
        // and written with the next try.
        pendingSaved_ = false;
    }
}

TTelFaxServerManager::WriteOutcome TTelFaxServerManager::WriteSendResult(PendingResult& p) {
    TFaxSendResult& r = p.Result;
    const auto num = static_cast<uint16_t>(r.RecipientNum);
    try {
        if (p.FromEarlierRun) {
            // Written already when its recipient is no longer being sent (a
            // success still goes over a cancel made meanwhile).
            TFaxRecipientRec onFile;
            const int32_t read = ReadRecipient(r.JobFile, r.RecipientNum, onFile);
            if (read == 2 || read == kErrFaxBadFormat || read == kErrReadBeyondEnd) return WriteOutcome::Written;
            if (read != 0) throw EInOutError(read, "");
            const bool cancelled = onFile.Status == kRecipientDone && onFile.LastError == kErrCancelRequested;
            if (onFile.Status != kRecipientSending && !(cancelled && r.ErrorCode == 0)) return WriteOutcome::Written;
        }
        if (r.Next == TFaxSendResult::TStep::RetryTime) {
            if (r.Reschedule) RescheduleRecipient(r.JobFile, r.RecipientNum, r.RetryTime, false);
            r.Next = TFaxSendResult::TStep::Complete;
            SavePendingResults();
        }
        bool completeReported = r.Next == TFaxSendResult::TStep::Record;
        RecordRecipientResult(r.JobFile, num, static_cast<int16_t>(r.ErrorCode), r.Final, completeReported, [&] {
            // On disk before the event: a later run never reports it again.
            r.Next = TFaxSendResult::TStep::Record;
            SavePendingResults();
        });
        return WriteOutcome::Written;
    } catch (const EInOutError& e) {
        // Gone: there is nothing left to write it into. Locked by another
        // program changing the job, or not writable now (no room, a file
        // system made read-only, too many open files): kept for later.
        if (e.ErrorCode == 2) return WriteOutcome::Written;
        if (e.ErrorCode == 32) return WriteOutcome::Locked;
        p.WriteError = e.ErrorCode;
        return WriteOutcome::NotWritable;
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
    struct Clear {
        bool& flag;
        ~Clear() { flag = false; }
    } clear{writingResults_};
    // The results written (or whose jobs are gone) leave the list together:
    // it is written once for them all.
    bool dropped = false;
    for (auto it = pending_.begin(); it != pending_.end();) {
        const WriteOutcome outcome = WriteSendResult(*it);
        if (outcome == WriteOutcome::Written) {
            it = pending_.erase(it);
            dropped = true;
            continue;
        }
        it->LastOutcome = outcome;
        if (outcome == WriteOutcome::NotWritable && !it->NotWrittenReported) {
            it->NotWrittenReported = true;
            try {
                if (OnResultNotWritten) OnResultNotWritten(this, it->Result, it->WriteError);
            } catch (const std::exception&) {
            }
        }
        if (outcome == WriteOutcome::Locked && !it->WaitReported &&
            std::chrono::steady_clock::now() - it->Since >= std::chrono::milliseconds(resultLockWaitMs_)) {
            it->WaitReported = true;
            try {
                if (OnResultWaiting) OnResultWaiting(this, it->Result.JobFile);
            } catch (const std::exception&) {
            }
        }
        ++it;
    }
    if (dropped || !pendingSaved_) SavePendingResults();
    return pending_.size();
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
