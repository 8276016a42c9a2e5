// Where the fax queue keeps the results of sends still to be written into
// their jobs: the job folder's list, the spare folder's and the runtime
// folder's (see TelFaxServerManager.h).
#include "fax/FaxJobTrust.h"
#include "fax/FaxPendingResults.h"
#include "fax/TelFaxServerManager.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vl {

namespace {

// Errors of reading a list that pass by themselves soon.
bool PassingReadError(int err) {
    return err == EMFILE || err == ENFILE || err == ENOMEM || err == EAGAIN || err == EINTR;
}

} // namespace

bool TTelFaxServerManager::HoldsFolder() const {
    struct stat held {}, named {};
    return Monitoring() && ::fstat(lockFd_, &held) == 0 && ::stat(lockFile_.c_str(), &named) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

std::string TTelFaxServerManager::ListFile(int place) const {
    if (!Monitoring()) return {};
    if (place == kListJob) return monitorDir_ + kPendingResultsFileName;
    const std::string& folder = place == kListRuntime ? runtimeFolder_ : spareFolder_;
    // A spare in the job folder itself would share its fate.
    if (folder.empty() || SameFolder(WithSeparator(folder), monitorDir_)) return {};
    return WithSeparator(folder) +
           (place == kListOldSpare ? std::string(kPendingResultsFileName) : SpareResultsFileName(monitorDir_));
}

TTelFaxServerManager::TResultsRecord TTelFaxServerManager::PendingResultsRecord() const {
    if (!pendingSaved_) return TResultsRecord::Memory;
    if (pending_.empty() || recordPlace_ == kListJob) return TResultsRecord::JobFolder;
    return recordPlace_ == kListRuntime ? TResultsRecord::RuntimeFolder : TResultsRecord::SpareFolder;
}

void TTelFaxServerManager::MergePendingResults(const std::vector<TFaxSendResult>& results) {
    // Each result once: of two for one recipient the newer, and of the same
    // one (as old, or of unknown time) the one that got further.
    std::map<std::pair<std::string, int32_t>, PendingResult*> known;
    for (PendingResult& q : pending_) known.emplace(std::make_pair(q.Result.JobFile, q.Result.RecipientNum), &q);
    for (const TFaxSendResult& r : results) {
        const auto key = std::make_pair(r.JobFile, r.RecipientNum);
        if (const auto it = known.find(key); it != known.end()) {
            TFaxSendResult& had = it->second->Result;
            if (r.Stamp > had.Stamp) {
                had = r;
                it->second->FromEarlierRun = true;
            } else if (r.Stamp == had.Stamp && had.Next < r.Next) {
                had.Next = r.Next;
            }
            continue;
        }
        PendingResult p;
        p.Result = r;
        p.FromEarlierRun = true;
        p.Since = std::chrono::steady_clock::now();
        pending_.push_back(std::move(p));
        known.emplace(key, &pending_.back());
    }
}

void TTelFaxServerManager::LoadPendingResults() {
    if (pendingLoaded_ || !Monitoring()) return;
    // The lists are read anew for another folder, another spare or runtime
    // folder, or a lock taken anew (another owner may have written them).
    struct stat held {};
    ::fstat(lockFd_, &held);
    const std::string lists = monitorDir_ + '\n' + spareFolder_ + '\n' + runtimeFolder_ + '\n' +
                              std::to_string(held.st_dev) + ':' + std::to_string(held.st_ino);
    if (lists != listsFor_) {
        for (int i = 0; i < kListPlaces; ++i) listRead_[i] = listOurs_[i] = false;
        listsFor_ = lists;
        // What a killed write of this folder's spare lists left behind.
        for (const int place : {kListSpare, kListRuntime}) {
            const std::filesystem::path list = ListFile(place);
            if (list.empty()) continue;
            std::error_code ec;
            for (std::filesystem::directory_iterator it(list.parent_path(), ec), end; !ec && it != end;
                 it.increment(ec))
                if (IsLeftoverOf(it->path().filename().string(), list.filename().string()))
                    ::unlink(it->path().c_str());
        }
    }
    bool all = true;
    for (int place = 0; place < kListPlaces; ++place) {
        if (listRead_[place]) continue;
        const std::string file = ListFile(place);
        if (file.empty()) {
            listRead_[place] = true;
            continue;
        }
        // A folder away (a mount point unmounted) says nothing of its list.
        if (place == kListJob && !HoldsFolder()) {
            all = false;
            continue;
        }
        const TPendingResultsList list = ReadPendingResultsList(file, monitorDir_, place != kListJob);
        // What it says is not known: read again at the next query. Until then
        // no send cut short is made pending, and it is not written over.
        if (list.State == TPendingResultsState::Unreadable) {
            all = false;
            listErrno_ = list.Errno;
            continue;
        }
        listRead_[place] = true;
        listOurs_[place] = list.State == TPendingResultsState::Read;
        MergePendingResults(list.Results);
        // Written again where it belongs: in the job folder, the spare copies gone.
        if (place != kListJob && !list.Results.empty()) pendingSaved_ = false;
        // Not written by this program: what could be read is kept, and the
        // file is put aside (not lost); the list is written again without it.
        if (list.Damaged && ::rename(file.c_str(), (file + ".damaged").c_str()) == 0) pendingSaved_ = false;
    }
    pendingLoaded_ = all;
    listFailures_ = all ? 0 : listFailures_ + 1;
    if (all) {
        listErrno_ = 0;
        listWaitTold_.clear();
    }
}

void TTelFaxServerManager::SavePendingResults() {
    if (!Monitoring()) return;
    std::vector<TFaxSendResult> results;
    results.reserve(pending_.size());
    for (const PendingResult& p : pending_) results.push_back(p.Result);
    // The first list that takes them: the job folder's while it is the one
    // locked, else the spare folder's, else the runtime folder's. A list not
    // read yet is not written over: what it holds is not known.
    int written = -1;
    for (const int place : {kListJob, kListSpare, kListRuntime}) {
        const std::string file = ListFile(place);
        if (file.empty() || !listRead_[place] || (place == kListJob && !HoldsFolder())) continue;
        try {
            SavePendingResultsList(file, EncodePendingResultsList(results, monitorDir_, place != kListJob));
            written = place;
            break;
        } catch (const std::exception&) {
            // No room, a file system made read-only, the folder away: the next one.
        }
    }
    if (written < 0) {
        // Kept here only; written with the next try.
        pendingSaved_ = false;
        return;
    }
    pendingSaved_ = true;
    recordPlace_ = written;
    listOurs_[written] = !results.empty();
    // The other lists of this folder go: the one written says all they said.
    // One that stays (it could not be removed) is older than it, and tied to
    // its jobs: it marks no other job sent.
    for (int place = 0; place < kListPlaces; ++place) {
        if (place == written || !listOurs_[place] || !listRead_[place]) continue;
        if (place == kListJob && !HoldsFolder()) continue;
        try {
            SavePendingResultsList(ListFile(place), {});
            listOurs_[place] = false;
        } catch (const std::exception&) {
        }
    }
}

void TTelFaxServerManager::TellResultsListUnreadable(const Scanned& job) {
    // Told where the list is out of reach for a lasting reason: no right to
    // read it, or an error that has not passed at the next try.
    if (listErrno_ == 0 || PassingReadError(listErrno_)) return;
    if (listErrno_ != EACCES && listErrno_ != EPERM && listFailures_ < 2) return;
    const auto cut = cutShort_.lower_bound({job.File, 0});
    const bool waits = cut != cutShort_.end() && cut->first == job.File;
    if (!waits || !listWaitTold_.insert(job.File).second) return;
    try {
        if (OnResultsListUnreadable) OnResultsListUnreadable(this, job.File, listErrno_);
    } catch (const std::exception&) {
    }
}

} // namespace vl
