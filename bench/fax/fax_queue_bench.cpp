// One send query over a folder of 1,000 job files with 10 recipients each
// (every recipient due tomorrow, so the whole folder is read and nothing is
// taken), beside opening every job file and reading its 128-byte header with one
// read() in the same run. And the first query of a start that finds N results
// of sends left to write (SRVMGR.RES), each for a recipient being sent in a job
// of its own, beside writing and syncing that list once.
#include "core/FileIO.h"
#include "fax/TelFaxServerManager.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace vl;

namespace {

constexpr int kJobs = 1000;
constexpr int kRecipients = 10;
constexpr TDateTime kNow = 46000.5;

const std::string& Folder() {
    static const std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlqueuebenchXXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::string fax = pattern + "/page.fxi";
        std::string image(64 + 30000, '\0');
        const char sig[6] = {'F', 'X', 'I', '1', '0', 0x1A};
        std::copy(sig, sig + 6, image.begin());
        std::ofstream(fax, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
        const std::string jobs = pattern + "/jobs";
        std::filesystem::create_directory(jobs);
        for (int j = 0; j < kJobs; ++j) {
            const std::string job = jobs + "/F_" + std::to_string(100000 + j) + ".fxj";
            TFaxRecipientRec r;
            r.SendTime = kNow + 1 + j * 1e-6;
            r.PhoneNumber = "0123456789";
            r.HeaderLine = "A header line";
            TTelFaxJobHandler::CreateJobFile(fax, "", "job", "me", job, r);
            for (int i = 1; i < kRecipients; ++i) TTelFaxJobHandler::AppendRecipient(job, r);
        }
        std::atexit([] { std::filesystem::remove_all(std::filesystem::path(Folder()).parent_path()); });
        return jobs + "/";
    }();
    return folder;
}

void BM_SendQuery(benchmark::State& state) {
    TTelFaxServerManager mgr;
    mgr.SetJobFileExt("fxj");
    mgr.SetClock([] { return kNow; });
    mgr.SetMonitorDir(Folder());
    for (auto _ : state) {
        TFaxRecipientRec r;
        std::string job, fax, cover;
        if (mgr.TakeNextJob(nullptr, r, job, fax, cover)) state.SkipWithError("a job was taken");
        benchmark::DoNotOptimize(job);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_SendQuery)->Unit(benchmark::kMillisecond);

// The reference: list the folder and read each job file's header with one read().
void BM_ReadEachHeaderOnce(benchmark::State& state) {
    const std::string folder = Folder();
    for (auto _ : state) {
        size_t total = 0;
        DIR* d = ::opendir(folder.c_str());
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".fxj") != 0) continue;
            const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
            char header[128];
            total += static_cast<size_t>(::read(fd, header, sizeof header));
            ::close(fd);
        }
        ::closedir(d);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_ReadEachHeaderOnce)->Unit(benchmark::kMillisecond);

// N jobs of one recipient being sent, and the list of their results (busy
// lines, to be tried again), as a program that ended before writing them
// leaves them. Made once for each N; each run starts from copies of them.
struct PendingSetup {
    std::string folder;
    std::vector<std::pair<std::string, std::string>> jobs;  // name, bytes
    std::string list;
};

const PendingSetup& Pending(int n) {
    static std::map<int, PendingSetup> made;
    if (const auto it = made.find(n); it != made.end()) return it->second;
    PendingSetup& s = made[n];
    // Beside the job folder of the query above ("<root>/jobs/").
    const std::string root = std::filesystem::path(Folder()).parent_path().parent_path().string();
    s.folder = root + "/pending" + std::to_string(n) + "/";
    std::filesystem::create_directory(s.folder);
    const std::string fax = root + "/page.fxi";
    s.list = "VLFAXRES 1\n";
    for (int j = 0; j < n; ++j) {
        const std::string name = "P_" + std::to_string(100000 + j) + ".fxj";
        TFaxRecipientRec r;
        r.SendTime = kNow - 1;
        r.PhoneNumber = "0123456789";
        TTelFaxJobHandler::CreateJobFile(fax, "", "job", "me", s.folder + name, r);
        TTelFaxJobHandler::SetRecipientStatus(s.folder + name, 0, kRecipientSending);
        s.jobs.emplace_back(name, ReadWholeFile(s.folder + name));
        s.list += "0 -8064 0 1 " + std::to_string(kNow + 1) + " 0 " + name + "\n";
    }
    return s;
}

void Restore(const PendingSetup& s) {
    for (const auto& [name, bytes] : s.jobs) WriteFileAtomically(s.folder + name, bytes, FileAccess::Private);
    WriteFileAtomically(s.folder + TTelFaxServerManager::kPendingResultsFileName, s.list, FileAccess::Private);
}

void BM_ApplyPendingResultsAtStart(benchmark::State& state) {
    const PendingSetup& s = Pending(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Restore(s);
        state.ResumeTiming();
        TTelFaxServerManager mgr;
        mgr.SetJobFileExt("fxj");
        mgr.SetClock([] { return kNow; });
        mgr.SetMonitorDir(s.folder);
        benchmark::DoNotOptimize(mgr.NextDueJob());
        if (mgr.PendingResults() != 0) state.SkipWithError("results were left unwritten");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyPendingResultsAtStart)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The reference: the same list written and synced once.
void BM_WritePendingListOnce(benchmark::State& state) {
    const PendingSetup& s = Pending(static_cast<int>(state.range(0)));
    const std::string file = s.folder + "list.copy";
    for (auto _ : state) WriteFileAtomically(file, s.list, FileAccess::Private);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WritePendingListOnce)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace
