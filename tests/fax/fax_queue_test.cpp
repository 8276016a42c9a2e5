// The job-folder queue: the folder lock (also between processes), the choice of
// the next recipient under an injected clock, results, deletion, temporary files
// and damaged job files.
#include "JobTestUtil.h"
#include "SmallFileSystem.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "core/RuntimeFolder.h"
#include "fax/FaxJobTrust.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/mount.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>

namespace vl {
namespace {

using test::FakeFaxImage;
using test::LockHolder;
using test::ReadBytes;
using test::Recipient;
using test::ScratchDir;
using test::WriteBytes;
using H = TTelFaxJobHandler;

using test::kDay0;
using test::kSecond;

struct Queue {
    ScratchDir dir;
    std::string fax = dir / "source.fxi";
    std::string image = FakeFaxImage(500, 3);
    TDateTime now = kDay0;
    std::unique_ptr<TTelFaxServerManager> mgr;
    std::vector<std::string> bad;
    // The spare folder and the runtime folder for pending results, when set.
    std::string spare, runtime;

    Queue() {
        WriteBytes(fax, image);
        std::filesystem::create_directory(dir.Path() / "jobs");
        Start();
    }
    std::string Folder() const { return (dir.Path() / "jobs").string() + "/"; }
    // The job folder's list in a spare (or runtime) folder.
    std::string SpareList(const std::string& folder) const { return folder + "/" + SpareResultsFileName(Folder()); }
    // A spare folder (the configuration folder) for the next Start.
    void UseSpareFolder() {
        spare = dir / "config";
        std::filesystem::create_directory(spare);
    }
    // A new manager on the folder, as after a restart of the program.
    void Start() {
        mgr.reset();
        mgr = std::make_unique<TTelFaxServerManager>();
        mgr->SetJobFileExt("fxj");
        mgr->SetDeleteOnComplete(true);
        mgr->SetClock([this] { return now; });
        mgr->OnBadJob = [this](TTelFaxServerManager*, const std::string& file, const std::string&, int) {
            bad.push_back(std::filesystem::path(file).filename().string());
        };
        if (!spare.empty()) mgr->SetSpareResultsFolder(spare);
        if (!runtime.empty()) mgr->SetRuntimeResultsFolder(runtime);
        mgr->SetMonitorDir(Folder());
    }
    // A job "name.fxj" with one recipient per time, numbers "<name>-<i>".
    std::string Job(const std::string& name, std::vector<TDateTime> times, const std::string& cover = "") {
        const std::string job = Folder() + name + ".fxj";
        std::string coverName;
        if (!cover.empty()) {
            coverName = dir / (name + ".txt");
            WriteBytes(coverName, cover);
        }
        H::CreateJobFile(fax, coverName, name, "me", job, Recipient(name + "-0", times[0]));
        for (size_t i = 1; i < times.size(); ++i)
            H::AppendRecipient(job, Recipient(name + "-" + std::to_string(i), times[i]));
        return job;
    }
    struct Taken {
        bool ok = false;
        TFaxRecipientRec rec;
        std::string job, fax, cover;
    };
    Taken Take() {
        Taken t;
        t.ok = mgr->TakeNextJob(nullptr, t.rec, t.job, t.fax, t.cover);
        return t;
    }
    // Takes everything due, recording `code` as a final result, and returns the
    // phone numbers in the order they were taken.
    std::vector<std::string> Drain(int16_t code = 0) {
        std::vector<std::string> order;
        for (Taken t = Take(); t.ok; t = Take()) {
            order.push_back(t.rec.PhoneNumber);
            mgr->RecordRecipientResult(t.job, t.rec.Index, code, true);
            mgr->RemoveTemporaryFiles(t.fax, t.cover);
        }
        return order;
    }
};

TFaxRecipientRec Rec(const std::string& job, int i) {
    TFaxRecipientRec r;
    EXPECT_EQ(H::ReadRecipient(job, i, r), 0);
    return r;
}

TEST(FaxQueue, OneManagerPerFolderAlsoAcrossProcesses) {
    Queue q;
    const std::string lock = q.Folder() + "SRVMGR.LCK";
    EXPECT_TRUE(std::filesystem::exists(lock));
    EXPECT_TRUE(q.mgr->Monitoring());

    // The same folder in another spelling: nothing happens.
    q.mgr->SetMonitorDir(q.Folder().substr(0, q.Folder().size() - 1));
    q.mgr->SetMonitorDir(q.Folder() + "./");
    EXPECT_EQ(q.mgr->MonitorDir(), q.Folder());
    EXPECT_TRUE(q.mgr->Monitoring());

    // A second manager in this process.
    TTelFaxServerManager second;
    try {
        second.SetMonitorDir(q.Folder());
        ADD_FAILURE() << "the folder was claimed twice";
    } catch (const EAlreadyMonitored& e) {
        EXPECT_EQ(e.ErrorCode, -8075);
        EXPECT_STREQ(e.what(), "Directory already being monitored");
    }
    EXPECT_EQ(second.MonitorDir(), "");

    // A second process.
    auto otherProcessClaims = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            int code = 0;
            try {
                TTelFaxServerManager other;
                other.SetMonitorDir(q.Folder());
            } catch (const EAlreadyMonitored&) {
                code = 1;
            } catch (...) {
                code = 2;
            }
            ::_exit(code);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(otherProcessClaims(), 1);

    EXPECT_EQ(second.WantedDir(), "");  // held by another: not tried again by itself

    // A folder that cannot be claimed leaves the old one claimed; a missing one
    // is not said to be watched.
    EXPECT_THROW(q.mgr->SetMonitorDir(q.dir / "no/such/folder"), EJobFolderNotUsable);
    EXPECT_EQ(q.mgr->MonitorDir(), q.Folder());
    EXPECT_EQ(otherProcessClaims(), 1);

    // Moving to another folder lets go of the first and deletes its lock file.
    std::filesystem::create_directory(q.dir.Path() / "Other Case");
    q.mgr->SetMonitorDir(q.dir / "Other Case");
    EXPECT_EQ(q.mgr->MonitorDir(), q.dir / "Other Case/");  // letter case kept
    EXPECT_FALSE(std::filesystem::exists(lock));
    EXPECT_EQ(otherProcessClaims(), 0);
    q.mgr.reset();
    EXPECT_FALSE(std::filesystem::exists(q.dir / "Other Case/SRVMGR.LCK"));
}

// One rule says whether two names are one folder (the queue's job folder,
// the spare folder beside it, the folder of a job whose result is kept), and
// one whether they are one job file: the same name, closing separators aside,
// also while the folder is away (a share unmounted: nothing on disk to
// compare); or another spelling of a folder that is there (through "..",
// through a link). Other folders, and other files, are not.
TEST(FaxQueue, OneRuleSaysWhetherTwoNamesAreOneFolder) {
    ScratchDir dir;
    const std::string jobs = dir / "jobs";
    std::filesystem::create_directory(jobs);
    std::filesystem::create_directory(dir / "other");
    std::filesystem::create_directory_symlink(jobs, dir / "link");
    const std::string away = dir / "away";  // not there
    const struct {
        std::string a, b;
        bool same;
    } folders[] = {
        {jobs, jobs + "/", true},
        {jobs + "//", jobs, true},
        {jobs, dir / "other/../jobs/", true},
        {jobs + "/", dir / "link", true},
        {away, away + "/", true},
        {away, dir / "away/../away", false},  // nothing on disk says it is
        {jobs, dir / "other", false},
        {"", "", true},
        {"", jobs, false},
    };
    for (const auto& c : folders) EXPECT_EQ(SameFolder(c.a, c.b), c.same) << c.a << " " << c.b;
    const struct {
        std::string a, b;
        bool same;
    } files[] = {
        {jobs + "/a.fxj", dir / "link/a.fxj", true},
        {away + "/a.fxj", away + "//a.fxj", true},
        {"a.fxj", "./a.fxj", true},
        {jobs + "/a.fxj", jobs + "/b.fxj", false},
        {jobs + "/a.fxj", dir / "other/a.fxj", false},
    };
    for (const auto& c : files) EXPECT_EQ(SameJobFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

// A job folder that cannot take its lock file for a fault of its own (no inode
// left, read-only, no access) says so, with the folder and the reason, not that
// it is watched already; it stays wanted and is claimed once it can be.
TEST(FaxQueue, AFolderThatCannotTakeItsLockSaysWhyAndIsClaimedOnceItCan) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    enum Fault { NoInodeLeft, ReadOnly, NoAccess };
    struct Case {
        const char* what;
        Fault fault;
        int err;
        int errorCode;       // EInOutError's
        const char* reason;  // in the text
    };
    const Case cases[] = {
        {"no inode left", NoInodeLeft, ENOSPC, 101, "Disk full"},
        {"read-only", ReadOnly, EROFS, 5, "Read-only file system"},
        {"no access", NoAccess, EACCES, 5, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.mgr.reset();
        const std::string folder = q.Folder();
        // Tries to claim the folder: what was not as the case says (empty when all was).
        const auto claimFails = [&](TTelFaxServerManager& mgr) -> std::string {
            try {
                mgr.SetMonitorDir(folder);
            } catch (const EJobFolderNotUsable& e) {
                const std::string text = e.what();
                std::string wrong;
                if (e.Errno != c.err) wrong += " errno " + std::to_string(e.Errno);
                if (e.ErrorCode != c.errorCode) wrong += " code " + std::to_string(e.ErrorCode);
                if (e.Folder != folder) wrong += " folder " + e.Folder;
                if (text.find(folder) == std::string::npos || text.find(c.reason) == std::string::npos)
                    wrong += " text: " + text;
                if (mgr.Monitoring() || mgr.WantedDir() != folder) wrong += " not wanted";
                if (mgr.ClaimWantedFolder()) wrong += " claimed at once";
                return wrong;
            } catch (const std::exception& e) {
                return std::string("told as: ") + e.what();
            }
            return "claimed";
        };
        if (c.fault == NoAccess) {
            // Root opens anything: the user's side runs as another user, in a
            // folder of root's alone, which is opened to it between two tries.
            ::chmod(q.dir.Path().c_str(), 0755);
            ::chmod(folder.c_str(), 0700);
            int toChild[2], toParent[2];
            ASSERT_EQ(::pipe(toChild), 0);
            ASSERT_EQ(::pipe(toParent), 0);
            const pid_t child = ::fork();
            ASSERT_NE(child, -1);
            if (child == 0) {
                ::close(toChild[1]);
                ::close(toParent[0]);
                if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                    ::setresuid(65534, 65534, 65534) != 0)
                    ::_exit(10);
                int code = 20;
                {
                    TTelFaxServerManager mgr;
                    const std::string wrong = claimFails(mgr);
                    if (!wrong.empty()) std::fprintf(stderr, "%s\n", wrong.c_str());
                    code = wrong.empty() ? 0 : 1;
                    char go = 0;
                    if (::write(toParent[1], "1", 1) != 1 || ::read(toChild[0], &go, 1) != 1) code = 11;
                    else if (code == 0 && (!mgr.ClaimWantedFolder() || !mgr.Monitoring() || mgr.WantedDir() != ""))
                        code = 12;
                }
                ::_exit(code);
            }
            ::close(toChild[0]);
            ::close(toParent[1]);
            // Opened to the user only after its first try.
            char tried = 0;
            EXPECT_EQ(::read(toParent[0], &tried, 1), 1);
            ::chmod(folder.c_str(), 0777);
            EXPECT_EQ(::write(toChild[1], "g", 1), 1);
            ::close(toChild[1]);
            ::close(toParent[0]);
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
            ::chmod(folder.c_str(), 0700);
            continue;
        }
        test::SmallFileSystem small;
        std::optional<test::ReadOnlyFolder> readOnly;
        int made = 0;
        if (c.fault == NoInodeLeft) {
            ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 1 << 20, 16));
            made = test::SmallFileSystem::FillInodes(folder);
            ASSERT_GT(made, 0);
        } else {
            readOnly.emplace(folder);
            ASSERT_TRUE(readOnly->ReadOnly()) << "the folder could not be made read-only";
        }
        TTelFaxServerManager mgr;
        EXPECT_EQ(claimFails(mgr), "");
        // Room again, or writable again: the next try claims it.
        for (int i = 0; i < made; ++i) std::filesystem::remove(folder + "inode-" + std::to_string(i));
        readOnly.reset();
        EXPECT_TRUE(mgr.ClaimWantedFolder());
        EXPECT_TRUE(mgr.Monitoring());
        EXPECT_EQ(mgr.MonitorDir(), folder);
        EXPECT_EQ(mgr.WantedDir(), "");
        EXPECT_FALSE(mgr.ClaimWantedFolder());  // nothing left to claim
    }
}

TEST(FaxQueue, TheEarliestDuePendingRecipientIsTaken) {
    Queue q;
    // An empty folder: nothing.
    EXPECT_FALSE(q.Take().ok);
    // Jobs whose times lie ahead are not taken.
    const std::string b = q.Job("b", {kDay0 + 10 * kSecond});
    const std::string a = q.Job("a", {kDay0 + 10 * kSecond});
    const std::string c = q.Job("c", {kDay0 + 5 * kSecond, kDay0 + 20 * kSecond});
    const std::string before = ReadBytes(c);
    EXPECT_FALSE(q.Take().ok);
    EXPECT_EQ(ReadBytes(c), before);  // a query that takes nothing writes nothing
    q.now = kDay0 + 30 * kSecond;
    // Earliest first, equal times in name order, each once.
    EXPECT_EQ(q.Drain(), (std::vector<std::string>{"c-0", "a-0", "b-0", "c-1"}));
    // DeleteOnComplete: every job was sent without error.
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_FALSE(std::filesystem::exists(b));
    EXPECT_FALSE(std::filesystem::exists(c));
}

TEST(FaxQueue, TakeExtractsImageAndCoverToPrivateTemporaryFiles) {
    Queue q;
    // A job name that would lead out of any folder if it went into a file name.
    const std::string job = q.Folder() + "x.fxj";
    H::CreateJobFile(q.fax, "", "../../evil", "me", job, Recipient("1", kDay0));
    H::AppendRecipient(job, Recipient("2", kDay0));
    Queue::Taken t = q.Take();
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.job, job);
    EXPECT_EQ(t.rec.Index, 0);
    EXPECT_EQ(t.rec.Status, 1);
    EXPECT_EQ(Rec(job, 0).Status, 1);
    TFaxJobHeaderRec h;
    H::ReadJobHeader(job, h);
    EXPECT_EQ(h.Status, 1);
    EXPECT_EQ(h.NextRecipient, 0);  // no pending record is earlier than the one taken
    EXPECT_EQ(h.SendTime, kDay0);
    EXPECT_EQ(ReadBytes(t.fax), q.image);
    EXPECT_EQ(t.cover, "");  // the job has no cover text
    const std::filesystem::path tempDir = std::filesystem::path(t.fax).parent_path();
    EXPECT_EQ(std::filesystem::status(tempDir).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_EQ(t.fax.find("evil"), std::string::npos);

    // With a cover text; a second take while the first is out gets other files.
    const std::string withCover = q.Job("y", {kDay0 + kSecond}, "Dear reader");
    q.now = kDay0 + kSecond;
    Queue::Taken u = q.Take();
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.rec.PhoneNumber, "2");
    Queue::Taken v = q.Take();
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.job, withCover);
    EXPECT_NE(v.fax, t.fax);
    EXPECT_EQ(ReadBytes(v.cover), "Dear reader");
    EXPECT_EQ(std::filesystem::path(v.cover).extension(), ".txt");
    q.mgr->RemoveTemporaryFiles(v.fax, v.cover);
    EXPECT_FALSE(std::filesystem::exists(v.fax));
    EXPECT_FALSE(std::filesystem::exists(v.cover));
    q.mgr.reset();
    EXPECT_FALSE(std::filesystem::exists(tempDir));  // the private folder goes with the manager
}

// A busy number is dialled again only after its retry wait: the reschedule of
// the fax server is honoured, not the header's old time.
TEST(FaxQueue, ARescheduledRecipientWaitsForItsTime) {
    Queue q;
    const std::string job = q.Job("busy", {kDay0, kDay0 + 100 * kSecond});
    Queue::Taken t = q.Take();
    ASSERT_TRUE(t.ok);
    std::vector<std::string> completed;
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec& r) { completed.push_back(r.PhoneNumber); };
    q.mgr->RecordRecipientResult(t.job, t.rec.Index, -8064, false);
    q.mgr->RescheduleRecipient(t.job, t.rec.Index, q.now + 60 * kSecond, false);
    const TFaxRecipientRec r = Rec(job, 0);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.LastError, -8064);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_TRUE(completed.empty());

    q.now = kDay0 + 1 * kSecond;  // the server's next query, one second later
    EXPECT_FALSE(q.Take().ok);
    q.now = kDay0 + 60 * kSecond;
    Queue::Taken again = q.Take();
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(again.rec.PhoneNumber, "busy-0");
    EXPECT_EQ(again.rec.Attempts, 1);
    q.mgr->RecordRecipientResult(again.job, 0, -8064, true);  // the last attempt
    EXPECT_EQ(completed, std::vector<std::string>{"busy-0"});
    EXPECT_EQ(Rec(job, 0).Status, 2);
    EXPECT_EQ(Rec(job, 0).Attempts, 2);
    q.now = kDay0 + 100 * kSecond;
    EXPECT_EQ(q.Drain(), std::vector<std::string>{"busy-1"});
    // Complete, but one recipient failed: the job stays.
    EXPECT_TRUE(std::filesystem::exists(job));
}

// After a restart nothing done or cancelled is sent again, and the send that
// was under way is tried again with its attempts kept.
TEST(FaxQueue, ARestartResendsOnlyWhatWasUnderWay) {
    Queue q;
    const std::string job = q.Job("r", {kDay0, kDay0, kDay0, kDay0});
    std::vector<std::string> order;
    Queue::Taken t = q.Take();  // r-0, sent
    q.mgr->RecordRecipientResult(t.job, 0, 0, false);
    H::CancelJobRecipient(job, 1);  // the user stops r-1
    Queue::Taken u = q.Take();  // r-2 taken; the program stops during its send
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.rec.PhoneNumber, "r-2");
    q.mgr->RecordRecipientResult(u.job, 2, -8074, false);  // one attempt counted
    H::SetRecipientStatus(job, 2, 1);  // taken again, then the program dies
    q.Start();
    EXPECT_EQ(q.mgr->NextDueJob(), job);
    EXPECT_EQ(Rec(job, 2).Status, 0);  // put back by the first scan
    EXPECT_EQ(Rec(job, 2).Attempts, 1);
    order = q.Drain();
    EXPECT_EQ(order, (std::vector<std::string>{"r-2", "r-3"}));
    // Every recipient sent or stopped: the job is finished and goes.
    EXPECT_FALSE(std::filesystem::exists(job));
}

TEST(FaxQueue, AJobHeldAtTheFirstScanHasItsInterruptedSendsResetOnceFree) {
    Queue q;
    const std::string job = q.Job("h", {kDay0, kDay0});
    Queue::Taken t = q.Take();
    ASSERT_TRUE(t.ok);  // h-0 being sent; the program dies
    {
        LockHolder other(job, -1);
        ASSERT_TRUE(other.Locked());
        q.Start();
        EXPECT_EQ(q.mgr->NextDueJob(), "");  // held: left for later
        EXPECT_EQ(Rec(job, 0).Status, kRecipientSending);
    }
    int32_t num = -1;
    EXPECT_EQ(q.mgr->NextDueJob(&num), job);
    EXPECT_EQ(num, 0);
    EXPECT_EQ(Rec(job, 0).Status, kRecipientPending);
    EXPECT_EQ(q.Drain(), (std::vector<std::string>{"h-0", "h-1"}));
}

TEST(FaxQueue, PendingResultsLeftByAnEarlierRunAreWrittenOnceAndADamagedListIsPutAside) {
    struct Case {
        const char* what;
        std::string lines;  // after the first line, "%JOB%" for the job's name
        uint8_t status;      // of recipient 0 afterwards
        int16_t lastError;
        int completes;       // complete events at the start
        bool putAside;
    };
    const std::vector<Case> cases = {
        {"a success not yet reported", "0 0 0 0 0 0 %JOB%\n", kRecipientDone, 0, 1, false},
        {"a success reported, not yet written", "0 0 0 0 0 2 %JOB%\n", kRecipientDone, 0, 0, false},
        {"a busy line, its retry time not yet written", "0 -8064 0 1 46001.5 0 %JOB%\n", kRecipientPending, -8064, 0,
         false},
        {"a good line, then a damaged one", "0 0 0 0 0 0 %JOB%\n1 x\n", kRecipientDone, 0, 1, true},
        {"a recipient out of range", "300 0 0 0 0 0 %JOB%\n", kRecipientPending, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("p", {kDay0, kDay0 + 3600 * kSecond});
        ASSERT_TRUE(q.Take().ok);  // p-0 being sent; the program dies with its result kept
        std::string lines = c.lines;
        lines.replace(lines.find("%JOB%"), 5, "p.fxj");
        const std::string file = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
        WriteBytes(file, "VLFAXRES 1\n" + lines);
        q.Start();
        int completes = 0;
        q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec&) { ++completes; };
        q.now = kDay0 + 600 * kSecond;
        q.mgr->NextDueJob();
        const TFaxRecipientRec r = Rec(job, 0);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.LastError, c.lastError);
        EXPECT_EQ(completes, c.completes);
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::exists(file + ".damaged"), c.putAside);
        if (c.lastError == kErrFaxBusy) {
            EXPECT_NEAR(r.SendTime, 46001.5, kSecond / 10);
        }
        // Once more, as after another restart: nothing is written twice.
        q.Start();
        q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec&) { ++completes; };
        q.mgr->NextDueJob();
        EXPECT_EQ(Rec(job, 0).Attempts, r.Attempts);
        EXPECT_EQ(completes, c.completes);
    }
}

// Cancelling the recipient the header names as next leaves the others to be sent.
TEST(FaxQueue, CancellingTheNextRecipientStrandsNoOther) {
    Queue q;
    const std::string job = q.Job("s", {kDay0, kDay0 + kSecond, kDay0 + 2 * kSecond});
    q.now = kDay0 + 10 * kSecond;
    Queue::Taken t = q.Take();
    q.mgr->RecordRecipientResult(t.job, 0, 0, false);
    TFaxJobHeaderRec h;
    H::ReadJobHeader(job, h);
    ASSERT_EQ(h.NextRecipient, 1);
    H::CancelJobRecipient(job, 1);
    EXPECT_EQ(q.Drain(), std::vector<std::string>{"s-2"});
}

TEST(FaxQueue, ResultsEventsAndDeletion) {
    Queue q;
    const std::string job = q.Job("d", {kDay0, kDay0});
    int events = 0;
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string& file, const TFaxJobHeaderRec& h,
                                     TFaxRecipientRec& r) {
        ++events;
        EXPECT_EQ(file, job);
        EXPECT_EQ(r.Status, 2);
        EXPECT_EQ(h.RecipientCount, 2);
        EXPECT_TRUE(std::filesystem::exists(file));
        r.HeaderTitle = "seen";  // the handler's change is written back
    };
    Queue::Taken t = q.Take();
    q.mgr->RecordRecipientResult(t.job, 0, 0, false);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(Rec(job, 0).HeaderTitle, "seen");
    EXPECT_EQ(Rec(job, 0).Attempts, 1);
    Queue::Taken u = q.Take();
    // The handler clears the error, as the fax front-end does, so the job goes.
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec& r) {
        ++events;
        r.LastError = 0;
    };
    q.mgr->RecordRecipientResult(u.job, 1, -8069, true);
    EXPECT_EQ(events, 2);
    EXPECT_FALSE(std::filesystem::exists(job));

    // Attempts stop at 255; an index out of range is refused.
    const std::string many = q.Job("m", {kDay0});
    for (int i = 0; i < 300; ++i) q.mgr->RecordRecipientResult(many, 0, -8064, false);
    EXPECT_EQ(Rec(many, 0).Attempts, 255);
    EXPECT_THROW(q.mgr->RecordRecipientResult(many, 1, 0, true), EListError);
    // A handler that deletes the job: nothing more is written, nothing raised.
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string& file, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec&) { std::filesystem::remove(file); };
    EXPECT_NO_THROW(q.mgr->RecordRecipientResult(many, 0, 0, true));
    EXPECT_FALSE(std::filesystem::exists(many));
}

TEST(FaxQueue, TwoHundredRecipientsAllDoneMakeAFinishedJob) {
    Queue q;
    q.mgr->SetDeleteOnComplete(false);
    std::vector<TDateTime> times(200, kDay0);
    const std::string job = q.Job("big", times);
    EXPECT_EQ(q.Drain().size(), 200u);
    TFaxJobHeaderRec h;
    H::ReadJobHeader(job, h);
    EXPECT_EQ(h.Status, 2);
    EXPECT_EQ(h.RecipientCount, 200);
}

TEST(FaxQueue, PausedOrReenteredTakesNothing) {
    Queue q;
    q.Job("p", {kDay0});
    q.mgr->SetPaused(true);
    EXPECT_FALSE(q.Take().ok);
    q.mgr->SetPaused(false);
    // A take started from inside a take (a nested event loop) gets nothing.
    WriteBytes(q.Folder() + "broken.fxj", "FXJ0");
    bool innerTook = true;
    q.mgr->OnBadJob = [&](TTelFaxServerManager*, const std::string&, const std::string&, int) { innerTook = q.Take().ok; };
    EXPECT_TRUE(q.Take().ok);
    EXPECT_FALSE(innerTook);
}

// A damaged job file is reported once and skipped; the others are still sent,
// and the damaged file is left as it was.
TEST(FaxQueue, DamagedJobFilesAreReportedAndSkipped) {
    Queue q;
    const std::string good = q.Job("good", {kDay0});
    const std::string cut = q.Job("cut", {kDay0 - kSecond});
    const std::string cutBytes = ReadBytes(cut).substr(0, 300);
    WriteBytes(cut, cutBytes);
    WriteBytes(q.Folder() + "empty.fxj", "");
    WriteBytes(q.Folder() + "text.FXJ", "this is not a job file at all, only some words........................"
                                        "................................................................");
    // A job whose image is damaged: its recipient fails for good.
    const std::string noImage = q.Job("noimage", {kDay0 - 2 * kSecond});
    {
        std::string bytes = ReadBytes(noImage);
        TFaxJobHeaderRec h;
        H::ReadJobHeader(noImage, h);
        bytes[h.FaxOffset] = 'Z';
        WriteBytes(noImage, bytes);
    }
    std::vector<int16_t> failures;
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec& r) { failures.push_back(r.LastError); };
    EXPECT_EQ(q.Drain(), std::vector<std::string>{"good-0"});
    EXPECT_EQ(failures, (std::vector<int16_t>{-8001, 0}));
    std::sort(q.bad.begin(), q.bad.end());
    EXPECT_EQ(q.bad, (std::vector<std::string>{"cut.fxj", "empty.fxj", "noimage.fxj", "text.FXJ"}));
    EXPECT_EQ(ReadBytes(cut), cutBytes);
    EXPECT_FALSE(q.Take().ok);
    EXPECT_EQ(q.bad.size(), 4u);  // reported once, not at every query
}

// A job file that cannot be read is told with the system's error (an errno),
// which the window words in the user's language, rather than the queue's
// English text of it.
TEST(FaxQueue, AJobFileThatCannotBeReadIsToldWithItsSystemError) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    Queue q;
    const std::string job = q.Job("unreadable", {kDay0});
    q.mgr.reset();
    // Root reads anything: the user's side runs as uid 65534, whose folder and
    // job (writable only) these are.
    ASSERT_EQ(::chmod(q.dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(q.Folder().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(q.Folder().c_str(), 0700), 0);
    ASSERT_EQ(::chown(job.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(job.c_str(), 0200), 0);
    const std::string folder = q.Folder();
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(10);
        int code = 20;
        {
            TTelFaxServerManager mgr;
            mgr.SetJobFileExt("fxj");
            mgr.SetClock([] { return kDay0; });
            int told = -1;
            mgr.OnBadJob = [&](TTelFaxServerManager*, const std::string&, const std::string&, int err) { told = err; };
            try {
                mgr.SetMonitorDir(folder);
                TFaxRecipientRec r;
                std::string file, fax, cover;
                const bool took = mgr.TakeNextJob(nullptr, r, file, fax, cover);
                code = took ? 12 : told == EACCES ? 0 : 13;
                if (code) std::fprintf(stderr, "took %d, told errno %d\n", took, told);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "%s\n", e.what());
                code = 11;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The queue sends only what the user alone wrote: a job file that another local
// user put into the folder (here by copying, as uid 65534), one that others may
// write, and a link are reported and skipped, each left as it is, even when due
// before the user's own.
TEST(FaxQueue, JobFilesOfOtherUsersAreNeverTaken) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    Queue q;
    ASSERT_EQ(::chmod(q.dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(q.Folder().c_str(), 01777), 0);  // a folder everyone may write into
    const std::string mine = q.Job("mine", {kDay0});
    const std::string model = q.Job("model", {kDay0 - 4 * kSecond});
    const std::string source = q.dir / "theirs.src";
    WriteBytes(source, ReadBytes(model));
    ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
    std::filesystem::remove(model);
    ASSERT_EQ(test::AsOtherUser("cp \"" + source + "\" \"" + q.Folder() + "theirs.fxj\""), 0);
    struct Case {
        const char* name;
        mode_t mode;
    };
    const Case open[] = {{"group", 0660}, {"world", 0606}};
    for (const Case& c : open) {
        const std::string job = q.Job(c.name, {kDay0 - 3 * kSecond});
        ASSERT_EQ(::chmod(job.c_str(), c.mode), 0);
    }
    std::filesystem::create_symlink(mine, q.Folder() + "link.fxj");
    const std::string theirs = q.Folder() + "theirs.fxj";
    const std::string before = ReadBytes(theirs);

    EXPECT_EQ(q.Drain(), std::vector<std::string>{"mine-0"});
    std::sort(q.bad.begin(), q.bad.end());
    EXPECT_EQ(q.bad, (std::vector<std::string>{"group.fxj", "link.fxj", "theirs.fxj", "world.fxj"}));
    EXPECT_EQ(ReadBytes(theirs), before);
    EXPECT_EQ(Rec(theirs, 0).Status, kRecipientPending);
    for (const char* name : {"theirs.fxj", "group.fxj", "world.fxj", "link.fxj"})
        EXPECT_TRUE(TTelFaxServerManager::IsForeignJobFile(q.Folder() + name)) << name;
    EXPECT_FALSE(TTelFaxServerManager::IsForeignJobFile(q.Folder() + "nothing.fxj"));
    const std::string own = q.Job("own", {kDay0});
    EXPECT_FALSE(TTelFaxServerManager::IsForeignJobFile(own));
}

// A job of the user's own that an earlier version left open to its group
// (written under umask 002) in the user's own folder, which nobody else can
// write into, is narrowed to the user alone and sent when nobody but the user
// could ever have written it: its group holds nobody else, and it has no
// other name. One open to everyone, one whose group holds another user, one
// with a second name elsewhere, a link and a file of another user stay
// refused, and are said to be another user's.
TEST(FaxQueue, TheUsersOwnJobLeftOpenByAnEarlierVersionIsNarrowedAndSent) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    Queue q;
    q.mgr->SetDeleteOnComplete(false);
    ASSERT_EQ(::chmod(q.Folder().c_str(), 0700), 0);
    ASSERT_EQ(::getgrgid(::getegid())->gr_mem[0], nullptr) << "the user's own group holds nobody else";
    enum class Kind { Own, Theirs, OthersGroup, SecondName };
    struct Case {
        const char* name;
        mode_t mode;
        Kind kind;
        bool sent;
    };
    const Case cases[] = {
        {"group", 0664, Kind::Own, true},           {"world", 0666, Kind::Own, false},
        {"alone", 0600, Kind::Own, true},           {"theirs", 0600, Kind::Theirs, false},
        {"theirsopen", 0664, Kind::Theirs, false},  {"othersgroup", 0660, Kind::OthersGroup, false},
        {"secondname", 0660, Kind::SecondName, false},
    };
    TDateTime at = kDay0 - 10 * kSecond;
    std::vector<std::string> sent, refused{"link.fxj"};
    for (const Case& c : cases) {
        const std::string job = q.Job(c.name, {at});
        at += kSecond;
        ASSERT_EQ(::chmod(job.c_str(), c.mode), 0);
        if (c.kind == Kind::Theirs) {
            ASSERT_EQ(::chown(job.c_str(), 65534, 65534), 0);
        }
        if (c.kind == Kind::OthersGroup) {
            ASSERT_EQ(::chown(job.c_str(), ::geteuid(), 65534), 0);  // "nogroup": nobody's own group
        }
        if (c.kind == Kind::SecondName) {
            ASSERT_EQ(::link(job.c_str(), (q.dir / "elsewhere.fxj").c_str()), 0);
        }
        (c.sent ? sent : refused).push_back(std::string(c.name) + (c.sent ? "-0" : ".fxj"));
    }
    const std::string target = q.Job("target", {kDay0});
    sent.push_back("target-0");
    std::filesystem::create_symlink(target, q.Folder() + "link.fxj");
    for (const Case& c : cases)
        EXPECT_EQ(TTelFaxServerManager::IsForeignJobFile(q.Folder() + c.name + ".fxj"), !c.sent) << c.name;
    EXPECT_TRUE(TTelFaxServerManager::IsForeignJobFile(q.Folder() + "link.fxj"));

    EXPECT_EQ(q.Drain(), sent);
    std::sort(q.bad.begin(), q.bad.end());
    std::sort(refused.begin(), refused.end());
    EXPECT_EQ(q.bad, refused);
    for (const Case& c : cases) {
        struct stat st {};
        ASSERT_EQ(::stat((q.Folder() + c.name + ".fxj").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.sent ? 0600u : c.mode) << c.name;
        if (!c.sent) {
            EXPECT_EQ(Rec(q.Folder() + c.name + ".fxj", 0).Status, kRecipientPending) << c.name;
        }
    }
}

// A job of the user's own left open to a group that holds another user, in a
// folder that group could write into: the other user changes the number it
// is sent to. Once the folder is the user's alone again the job is still
// refused, and left as it is: it is not narrowed, and nothing is dialled.
TEST(FaxQueue, AJobAnotherUserCouldHaveChangedIsNeverNarrowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    Queue q;
    ASSERT_EQ(::chmod(q.dir.Path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(q.Folder().c_str(), ::geteuid(), 65534), 0);
    ASSERT_EQ(::chmod(q.Folder().c_str(), 0770), 0);
    const std::string job = q.Job("g", {kDay0});
    ASSERT_EQ(::chown(job.c_str(), ::geteuid(), 65534), 0);
    ASSERT_EQ(::chmod(job.c_str(), 0660), 0);
    // The first character of recipient 0's number (its text starts at 128 + 13 + 1).
    ASSERT_EQ(test::AsOtherUser("printf 9 | dd of=\"" + job + "\" bs=1 seek=142 conv=notrunc"), 0);
    ASSERT_EQ(Rec(job, 0).PhoneNumber, "9-0");
    ASSERT_EQ(::chmod(q.Folder().c_str(), 0700), 0);

    EXPECT_TRUE(q.Drain().empty());
    EXPECT_EQ(q.bad, std::vector<std::string>{"g.fxj"});
    EXPECT_TRUE(TTelFaxServerManager::IsForeignJobFile(job));
    struct stat st {};
    ASSERT_EQ(::stat(job.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    EXPECT_EQ(Rec(job, 0).Status, kRecipientPending);
}

// The pending results file is taken as job files are: a list that is a link or
// belongs to another user is not applied (a forged success would mark a send
// cut short as done, never dialled), nor is a line that names a job outside the
// folder or holds a NUL in its name; a damaged line is skipped and the lines
// after it kept. The program has always written the list for the user alone:
// one that is open to the group is not the program's (another user may have
// written it) and is refused as such, never narrowed.
TEST(FaxQueue, PendingResultsAreTakenOnlyAsJobFilesAre) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    using Put = std::function<void(const std::string& file, const std::string& folder, const std::string& aside)>;
    const auto list = [](const std::string& lines) {
        return [lines](const std::string& file, const std::string&, const std::string&) {
            WriteBytes(file, "VLFAXRES 1\n" + lines);
            ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        };
    };
    struct Case {
        const char* what;
        Put put;
        bool applied;  // else its recipient is sent again
        bool putAside;
    };
    const std::vector<Case> cases = {
        {"the user's own list", list("0 0 0 0 0 0 p.fxj\n"), true, false},
        {"the user's own list, open to the group",
         [&](const std::string& file, const std::string& folder, const std::string& aside) {
             list("0 0 0 0 0 2 p.fxj\n")(file, folder, aside);
             ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
         },
         false, false},
        {"a list of another user",
         [&](const std::string& file, const std::string& folder, const std::string& aside) {
             list("0 0 0 0 0 2 p.fxj\n")(file, folder, aside);
             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         },
         false, false},
        {"a link to a list",
         [&](const std::string& file, const std::string& folder, const std::string& aside) {
             list("0 0 0 0 0 2 p.fxj\n")(aside, folder, aside);
             std::filesystem::create_symlink(aside, file);
         },
         false, false},
        {"a job named through a folder", list("0 0 0 0 0 2 ../jobs/p.fxj\n"), false, true},
        {"a job named by its full name",
         [&](const std::string& file, const std::string& folder, const std::string& aside) {
             list("0 0 0 0 0 2 " + folder + "p.fxj\n")(file, folder, aside);
         },
         false, true},
        {"a NUL in a job's name", list("0 0 0 0 0 2 p.fxj%00.x\n"), false, true},
        {"a damaged line before a good one", list("1 x\n0 0 0 0 0 0 p.fxj\n"), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("p", {kDay0, kDay0 + 3600 * kSecond});
        ASSERT_TRUE(q.Take().ok);  // p-0 being sent; the program dies
        q.mgr.reset();
        const std::string file = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
        c.put(file, q.Folder(), q.dir / "elsewhere.res");
        q.Start();
        int completes = 0;
        q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec&) { ++completes; };
        q.now = kDay0 + 600 * kSecond;
        const Queue::Taken t = q.Take();
        EXPECT_EQ(Rec(job, 0).Status, c.applied ? kRecipientDone : kRecipientSending);
        EXPECT_EQ(t.ok, !c.applied);  // sent again, as any send cut short
        if (t.ok) {
            EXPECT_EQ(t.rec.PhoneNumber, "p-0");
        }
        EXPECT_EQ(completes, c.applied ? 1 : 0);
        EXPECT_EQ(std::filesystem::exists(file + ".damaged"), c.putAside);
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
    }
}

// A list that is no file (a FIFO) holds neither the first query nor the window:
// it is not read. The query runs in a child that an alarm ends should it wait.
TEST(FaxQueue, APendingResultsFileThatIsNoFileIsNotWaitedOn) {
    Queue q;
    const std::string job = q.Job("f", {kDay0});
    ASSERT_TRUE(q.Take().ok);
    q.mgr.reset();
    ASSERT_EQ(::mkfifo((q.Folder() + TTelFaxServerManager::kPendingResultsFileName).c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        q.Start();
        const Queue::Taken t = q.Take();
        ::_exit(t.ok && t.rec.PhoneNumber == "f-0" ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// Results of jobs that are gone are dropped together and the list is written
// once, not once for each (with a sync each time).
TEST(FaxQueue, ResultsOfJobsThatAreGoneAreDroppedInOnePass) {
    Queue q;
    const std::string job = q.Job("k", {kDay0});
    ASSERT_TRUE(q.Take().ok);
    q.mgr.reset();
    std::string lines = "VLFAXRES 1\n";
    for (int i = 0; i < 300; ++i) lines += "0 0 0 0 0 2 gone" + std::to_string(i) + ".fxj\n";
    lines += "0 0 0 0 0 2 k.fxj\n";
    const std::string file = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
    WriteBytes(file, lines);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Each new list is moved over the old one; the names it comes from keep the
    // system from merging the events into one.
    ASSERT_GE(::inotify_add_watch(watch, q.Folder().c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
    {
        LockHolder other(job, -1);  // k's result waits for its job
        ASSERT_TRUE(other.Locked());
        q.Start();
        q.mgr->NextDueJob();
        EXPECT_EQ(q.mgr->PendingResults(), 1u);
    }
    int writes = 0;
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if ((e->mask & IN_MOVED_TO) && e->len > 0 &&
                std::string(e->name) == TTelFaxServerManager::kPendingResultsFileName)
                ++writes;
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    EXPECT_EQ(writes, 1);
    // Written again in the present format: a result of unknown time and job; a
    // fax that went is done, as an earlier version's line may not say.
    EXPECT_EQ(ReadBytes(file), "VLFAXRES 2\n0 0 1 0 0 2 0 0000000000000000 k.fxj\n");
    q.mgr->NextDueJob();
    EXPECT_EQ(q.mgr->PendingResults(), 0u);
    EXPECT_FALSE(std::filesystem::exists(job));  // sent, so done and deleted
    EXPECT_FALSE(std::filesystem::exists(file));
}

// Results left by an earlier run for many recipients being sent go into their
// jobs with the list written once for them all before their complete events
// (and removed once they are all written), not twice for each result.
TEST(FaxQueue, PendingResultsOfAnEarlierRunAreAppliedWithOneWriteOfTheList) {
    constexpr int kJobs = 40;
    Queue q;
    std::string lines = "VLFAXRES 1\n";
    for (int i = 0; i < kJobs; ++i) {
        q.Job("j" + std::to_string(i), {kDay0});
        lines += "0 0 0 0 0 0 j" + std::to_string(i) + ".fxj\n";
    }
    for (int i = 0; i < kJobs; ++i) ASSERT_TRUE(q.Take().ok);
    q.mgr.reset();  // every recipient being sent; the program ended with their results kept
    const std::string file = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
    WriteBytes(file, lines);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, q.Folder().c_str(), IN_MOVED_TO), 0);
    q.Start();
    int completes = 0;
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec&) { ++completes; };
    EXPECT_EQ(q.mgr->NextDueJob(), "");
    int writes = 0;
    alignas(inotify_event) char buf[1 << 16];
    for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len > 0 && std::string(e->name) == TTelFaxServerManager::kPendingResultsFileName) ++writes;
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(completes, kJobs);
    EXPECT_EQ(q.mgr->PendingResults(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file));
    for (int i = 0; i < kJobs; ++i)
        EXPECT_FALSE(std::filesystem::exists(q.Folder() + "j" + std::to_string(i) + ".fxj")) << i;  // sent: deleted
}

// The job folder away for a moment when a send ends (a share unmounted, the
// folder moved): the job is not gone, so its result is kept, in the spare
// folder while the job folder cannot take it, and written once the folder is
// back, its complete event firing once. A start meanwhile reads it from the
// spare folder and does not send the fax again. The spare copy goes once the
// job folder has the result.
TEST(FaxQueue, AResultWhoseJobFolderIsAwayIsKeptUntilItIsBack) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "back after a restart" : "back in the same run");
        Queue q;
        q.UseSpareFolder();
        q.Start();
        const std::string job = q.Job("a", {kDay0, kDay0 + 3600 * kSecond});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        int completes = 0;
        std::vector<std::string> written;  // told as each kept result leaves the list
        const auto count = [&] {
            q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                             TFaxRecipientRec&) { ++completes; };
            q.mgr->OnResultWritten = [&](TTelFaxServerManager*, const TFaxSendResult& r) { written.push_back(r.JobFile); };
        };
        count();
        const std::string folder = (q.dir.Path() / "jobs").string(), away = q.dir / "jobs.away";
        const std::string spareList = q.SpareList(q.spare);
        ASSERT_EQ(::rename(folder.c_str(), away.c_str()), 0);
        TFaxSendResult result;
        result.JobFile = t.job;
        result.RecipientNum = 0;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_EQ(q.mgr->PendingResults(), 1u);
        EXPECT_EQ(completes, 0);
        EXPECT_TRUE(q.mgr->PendingResultsOnDisk());
        EXPECT_TRUE(std::filesystem::exists(spareList));
        EXPECT_EQ(q.mgr->WritePendingResults(), 1u);  // still away
        if (restart) q.mgr.reset();
        ASSERT_EQ(::rename(away.c_str(), folder.c_str()), 0);
        if (restart) {
            q.Start();
            count();
        }
        q.now = kDay0 + 600 * kSecond;
        EXPECT_FALSE(q.Take().ok);  // a-0 is sent, a-1 not due
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        EXPECT_EQ(completes, 1);
        EXPECT_EQ(Rec(job, 0).Status, kRecipientDone);
        EXPECT_FALSE(std::filesystem::exists(spareList));
        EXPECT_FALSE(std::filesystem::exists(q.Folder() + TTelFaxServerManager::kPendingResultsFileName));
        q.now = kDay0 + 7200 * kSecond;
        EXPECT_EQ(q.Drain(), std::vector<std::string>{"a-1"});
        EXPECT_EQ(completes, 2);
    }
}

// At the start both lists are read, the job folder's and the spare folder's
// (the job folder's own, or "SRVMGR.RES" as an earlier version wrote it),
// and each result is taken once, as far as the list that got further with it
// says (its complete event is not fired again); both lists then go. A spare
// list of another job folder says nothing about this one, and is left alone.
TEST(FaxQueue, BothListsAreReadAtTheStartAndEachResultTakenOnce) {
    struct Case {
        const char* what;
        bool oldName;            // the spare list under the name an earlier version gave it
        std::string folderLine;  // of the spare list; "%FOLDER%" for the job folder
        int completes;           // at the start
        bool sentAgain;
    };
    const std::vector<Case> cases = {
        {"the spare list got further", false, "FOLDER %FOLDER%\n", 0, false},
        {"the spare list of an earlier version got further", true, "FOLDER %FOLDER%\n", 0, false},
        {"the spare list of another job folder", true, "FOLDER /elsewhere/jobs/\n", 1, false},
        {"a spare list that names no folder", false, "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.UseSpareFolder();
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("m", {kDay0, kDay0 + 3600 * kSecond});
        ASSERT_TRUE(q.Take().ok);
        q.mgr.reset();
        const std::string list = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
        const std::string spareList =
            c.oldName ? q.spare + "/" + TTelFaxServerManager::kPendingResultsFileName : q.SpareList(q.spare);
        WriteBytes(list, "VLFAXRES 1\n0 0 0 0 0 0 m.fxj\n");
        std::string folderLine = c.folderLine;
        if (const size_t at = folderLine.find("%FOLDER%"); at != std::string::npos)
            folderLine.replace(at, 8, q.Folder());
        WriteBytes(spareList, "VLFAXRES 1\n" + folderLine + "0 0 0 0 0 2 m.fxj\n");
        for (const std::string& f : {list, spareList}) ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        int completes = 0;
        q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec&) { ++completes; };
        q.now = kDay0 + 600 * kSecond;
        EXPECT_EQ(q.Take().ok, c.sentAgain);
        EXPECT_EQ(completes, c.completes);
        EXPECT_EQ(Rec(job, 0).Status, kRecipientDone);
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        EXPECT_FALSE(std::filesystem::exists(list));
        EXPECT_EQ(std::filesystem::exists(spareList), c.completes == 1);
    }
}

// SRVMGR.RES that cannot be read at the start for a passing reason (here no
// file descriptor is left) is read again at a later query, and until it is,
// no recipient left being sent is made pending: its fax may have gone. The
// queries run in a child, whose descriptors it may use up.
TEST(FaxQueue, PendingResultsUnreadableAtTheStartAreReadBeforeAnySendIsRepeated) {
    Queue q;
    q.mgr->SetDeleteOnComplete(false);
    const std::string job = q.Job("u", {kDay0, kDay0 + 3600 * kSecond});
    ASSERT_TRUE(q.Take().ok);
    q.mgr.reset();
    const std::string file = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
    WriteBytes(file, "VLFAXRES 1\n0 0 0 0 0 0 u.fxj\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        q.Start();
        int completes = 0;
        q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                         TFaxRecipientRec&) { ++completes; };
        q.now = kDay0 + 600 * kSecond;
        std::vector<int> held;
        for (int fd; (fd = ::dup(2)) >= 0;) held.push_back(fd);
        const bool tookNothing = !q.Take().ok;
        for (const int fd : held) ::close(fd);
        TFaxRecipientRec r;
        const bool stillSending = H::ReadRecipient(job, 0, r) == 0 && r.Status == kRecipientSending;
        const bool tookNothingAgain = !q.Take().ok;
        const bool done = H::ReadRecipient(job, 0, r) == 0 && r.Status == kRecipientDone && r.LastError == 0;
        ::_exit((tookNothing ? 0 : 1) | (stillSending ? 0 : 2) | (tookNothingAgain ? 0 : 4) | (completes == 1 ? 0 : 8) |
                (done ? 0 : 16));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 taken with no descriptor, 2 made pending, 4 sent again, 8 not reported "
                                         "once, 16 not recorded";
}

// The job folder's file system made read-only during a send: the result is
// told with a reason of its own, kept in the spare folder (which a start reads
// as well: the fax is not sent again) and written into its job once the file
// system is writable again; the spare copy then goes.
TEST(FaxQueue, AResultOnAFileSystemMadeReadOnlyIsKeptInTheSpareFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "written after a restart" : "written in the same run");
        Queue q;
        q.UseSpareFolder();
        q.Start();
        const std::string job = q.Job("r", {kDay0});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
        std::vector<int32_t> told;
        q.mgr->OnResultNotWritten = [&](TTelFaxServerManager*, const TFaxSendResult&, int32_t error) {
            told.push_back(error);
        };
        int completes = 0;
        std::vector<std::string> written;  // told as each kept result leaves the list
        const auto count = [&] {
            q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                             TFaxRecipientRec&) { ++completes; };
            q.mgr->OnResultWritten = [&](TTelFaxServerManager*, const TFaxSendResult& r) { written.push_back(r.JobFile); };
        };
        count();
        std::optional<test::ReadOnlyFolder> readOnly(std::in_place, q.Folder());
        ASSERT_TRUE(readOnly->ReadOnly()) << "the folder could not be made read-only (the test runs as root)";
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_EQ(told, std::vector<int32_t>{EROFS});
        EXPECT_EQ(completes, 1);
        EXPECT_TRUE(q.mgr->PendingResultsOnDisk());
        const std::string spareList = q.SpareList(q.spare);
        EXPECT_TRUE(std::filesystem::exists(spareList));
        EXPECT_TRUE(written.empty());
        if (restart) q.mgr.reset();
        readOnly.reset();
        if (restart) {
            q.Start();
            count();
        }
        q.now = kDay0 + 3600 * kSecond;
        EXPECT_FALSE(q.Take().ok);  // sent: not again
        EXPECT_EQ(completes, 1);    // and reported once
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        EXPECT_EQ(written, std::vector<std::string>{t.job});
        EXPECT_FALSE(std::filesystem::exists(job));  // done, so deleted
        EXPECT_FALSE(std::filesystem::exists(spareList));
    }
}

// A job that finds no room to be written when it is taken (here the file
// system has no file left to make: the cover's copy cannot be made, nor can
// the take be given back): it is not damaged, and not said to be; it is told
// once as waiting for room, given back as soon as it can be written and sent
// once there is room.
TEST(FaxQueue, AJobThatFindsNoRoomWhenTakenWaitsAndIsToldOnce) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    Queue q;
    q.mgr.reset();
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(q.Folder(), 4 << 20, 64));
    q.Start();
    std::vector<int32_t> waits;
    q.mgr->OnJobWaitsForRoom = [&](TTelFaxServerManager*, const std::string&, int32_t error) { waits.push_back(error); };
    std::vector<std::string> over;  // told when the job that waited is taken
    q.mgr->OnRoomWaitOver = [&](TTelFaxServerManager*, const std::string& file) { over.push_back(file); };
    const std::string job = q.Job("n", {kDay0}, "a cover");
    const int made = test::SmallFileSystem::FillInodes(q.Folder());
    ASSERT_GT(made, 0);
    std::filesystem::remove(q.Folder() + "inode-0");  // room for one file more
    const auto take = [&] {
        Queue::Taken t;
        t.fax = q.Folder() + "image.fxi";
        t.cover = q.Folder() + "cover.txt";
        t.ok = q.mgr->TakeNextJob(nullptr, t.rec, t.job, t.fax, t.cover);
        return t;
    };
    EXPECT_FALSE(take().ok);
    EXPECT_EQ(Rec(job, 0).Status, kRecipientSending);  // it could not be given back yet
    EXPECT_FALSE(take().ok);
    EXPECT_TRUE(q.bad.empty());
    EXPECT_EQ(waits, std::vector<int32_t>{ENOSPC});  // "Disk full", once
    EXPECT_TRUE(over.empty());
    for (int i = 1; i < made; ++i) std::filesystem::remove(q.Folder() + "inode-" + std::to_string(i));
    std::filesystem::remove(q.Folder() + "image.fxi");
    const Queue::Taken t = take();
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.rec.PhoneNumber, "n-0");
    EXPECT_EQ(ReadBytes(t.cover), "a cover");
    EXPECT_EQ(waits.size(), 1u);
    EXPECT_EQ(over, std::vector<std::string>{job});
    EXPECT_TRUE(q.bad.empty());
}

TEST(FaxQueue, LeftoversOfAnEarlierRunAreCleared) {
    Queue q;
    ScratchDir runtime;
    q.UseSpareFolder();
    q.runtime = runtime.Path().string();
    q.mgr.reset();
    // Spare lists a kill cut short, this folder's and another's.
    WriteBytes(q.SpareList(q.spare) + ".Ab12Cd", "VLFAXRES 2\n");
    WriteBytes(q.SpareList(q.runtime) + ".Ef34Gh", "VLFAXRES 2\n");
    const std::string othersLeftover = q.spare + "/" + SpareResultsFileName("/elsewhere/") + ".Ij56Kl";
    WriteBytes(othersLeftover, "VLFAXRES 2\n");
    WriteBytes(q.Folder() + "job.fxj.Ab12Cd", "half a new version");
    std::filesystem::create_directory(q.Folder() + ".faxtemp-Zz99Yy");
    WriteBytes(q.Folder() + ".faxtemp-Zz99Yy/faxAAAAAA.fxi", "old copy");
    WriteBytes(q.Folder() + "notes.txt", "kept");
    // A new pending results list that a kill cut short, and a damaged one put aside.
    WriteBytes(q.Folder() + "SRVMGR.RES.Xy12Zw", "VLFAXRES 1\n0 0 0");
    WriteBytes(q.Folder() + "SRVMGR.RES.damaged", "kept");
    q.Start();
    EXPECT_FALSE(q.Take().ok);
    EXPECT_FALSE(std::filesystem::exists(q.Folder() + "job.fxj.Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(q.Folder() + ".faxtemp-Zz99Yy"));
    EXPECT_TRUE(std::filesystem::exists(q.Folder() + "notes.txt"));
    EXPECT_FALSE(std::filesystem::exists(q.Folder() + "SRVMGR.RES.Xy12Zw"));
    EXPECT_TRUE(std::filesystem::exists(q.Folder() + "SRVMGR.RES.damaged"));
    EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.spare) + ".Ab12Cd"));
    EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.runtime) + ".Ef34Gh"));
    EXPECT_TRUE(std::filesystem::exists(othersLeftover));
}

// Several jobs and recipients under a moving clock, with busy retries, cancels
// and a restart in the middle: every recipient is sent exactly once, in time order.
TEST(FaxQueue, SeveralJobsUnderAMovingClock) {
    Queue q;
    q.Job("j1", {kDay0 + 3 * kSecond, kDay0 + 1 * kSecond, kDay0 + 7 * kSecond});
    q.Job("j2", {kDay0 + 2 * kSecond, kDay0 + 9 * kSecond});
    const std::string j3 = q.Job("j3", {kDay0 + 4 * kSecond, kDay0 + 5 * kSecond, kDay0 + 6 * kSecond});
    H::CancelJobRecipient(j3, 1);
    std::map<std::string, int> sent;
    std::vector<std::string> order;
    bool restarted = false;
    for (int second = 0; second <= 200; ++second) {
        q.now = kDay0 + second * kSecond;
        if (second == 5 && !restarted) {
            restarted = true;
            q.Start();
        }
        for (Queue::Taken t = q.Take(); t.ok; t = q.Take()) {
            q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
            if (t.rec.PhoneNumber == "j1-0" && t.rec.Attempts == 0) {
                q.mgr->RecordRecipientResult(t.job, t.rec.Index, -8064, false);  // busy once
                q.mgr->RescheduleRecipient(t.job, t.rec.Index, q.now + 60 * kSecond, false);
                continue;
            }
            q.mgr->RecordRecipientResult(t.job, t.rec.Index, 0, false);
            ++sent[t.rec.PhoneNumber];
            order.push_back(t.rec.PhoneNumber);
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"j1-1", "j2-0", "j3-0", "j3-2", "j1-2", "j2-1", "j1-0"}));
    for (const auto& [number, count] : sent) EXPECT_EQ(count, 1) << number;
    // A stopped recipient keeps no job, and the sends leave no temporary folder: the lock alone stays.
    EXPECT_FALSE(std::filesystem::exists(j3));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(q.Folder()), {}), 1);
}

// --- the lists of results: where they are kept, and what they are taken for --------------

constexpr uid_t kOtherUser = 65534;

// Hands `tree` and all in it to another local user (uid and gid 65534).
std::string HandOver(const std::filesystem::path& tree) {
    std::error_code ec;
    if (::lchown(tree.c_str(), kOtherUser, kOtherUser) != 0) return "cannot hand the folder over";
    for (std::filesystem::recursive_directory_iterator it(tree, ec), end; !ec && it != end; it.increment(ec))
        if (::lchown(it->path().c_str(), kOtherUser, kOtherUser) != 0) return "cannot hand " + it->path().string() + " over";
    return {};
}

// Runs `body` as another local user (uid and gid 65534) in a child process,
// with no groups and so no right of root's left; what body found wrong, empty
// when nothing was.
std::string RunAsOtherUser(const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child < 0) return "no child";
    if (child == 0) {
        ::close(out[0]);
        ::alarm(60);
        std::string found;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            found = "cannot become another user";
        else
            found = body();
        if (!found.empty() && ::write(out[1], found.data(), found.size()) < 0) ::_exit(2);
        ::_exit(0);
    }
    ::close(out[1]);
    std::string found;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) found.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) found += " (the child ended with status " + std::to_string(status) + ")";
    return found;
}

// A list the user may not read now (a network home whose ticket ran out, a
// security module's refusal: EACCES) is not taken as no list: the recipient it
// may say was sent stays being sent, neither dialled again nor marked sent,
// and the job is told once; the result of a new send meanwhile is kept on
// disk where a list could be read; once the list can be read it is applied,
// and a send this run took meanwhile is not taken for one cut short.
// A list that would not be taken anyway (another user's, a FIFO) still says
// nothing, and its recipient is sent again as any send cut short. The user's
// side runs as another user: root reads whatever it likes.
TEST(FaxQueue, AListTheUserMayNotReadNowIsWaitedForNotTakenForNone) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    struct Case {
        const char* what;
        // Lays the list out (as root, once the folder is the user's).
        std::function<void(Queue&)> put;
        // Lets the user read it again (as the user); empty when it is not waited for.
        std::function<void(Queue&)> mend;
    };
    const std::string sent = "VLFAXRES 1\n0 0 0 0 0 0 p.fxj\n";
    const auto list = [](Queue& q) { return q.Folder() + TTelFaxServerManager::kPendingResultsFileName; };
    const std::vector<Case> cases = {
        {"the user's own list, not readable",
         [&](Queue& q) {
             WriteBytes(list(q), sent);
             ASSERT_EQ(::chown(list(q).c_str(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(::chmod(list(q).c_str(), 0), 0);
         },
         [&](Queue& q) { ::chmod(list(q).c_str(), 0600); }},
        {"the spare folder, not readable",
         [&](Queue& q) {
             const std::string spareList = q.SpareList(q.spare);
             WriteBytes(spareList, "VLFAXRES 1\nFOLDER " + q.Folder() + "\n0 0 0 0 0 0 p.fxj\n");
             ASSERT_EQ(::chown(spareList.c_str(), kOtherUser, kOtherUser), 0);
             ASSERT_EQ(::chmod(spareList.c_str(), 0600), 0);
             ASSERT_EQ(::chmod(q.spare.c_str(), 0), 0);
         },
         [&](Queue& q) { ::chmod(q.spare.c_str(), 0700); }},
        {"another user's list",
         [&](Queue& q) {
             WriteBytes(list(q), sent);
             ASSERT_EQ(::chown(list(q).c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(list(q).c_str(), 0600), 0);
         },
         {}},
        {"another user's FIFO", [&](Queue& q) { ASSERT_EQ(::mkfifo(list(q).c_str(), 0600), 0); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.UseSpareFolder();
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("p", {kDay0, kDay0 + 3600 * kSecond});
        ASSERT_TRUE(q.Take().ok);  // p-0 being sent; the program dies
        q.mgr.reset();
        const std::string other = q.Job("n", {kDay0 + 300 * kSecond});
        const std::string under = q.Job("w", {kDay0 + 400 * kSecond});
        ASSERT_EQ(HandOver(q.dir.Path()), "");
        ASSERT_NO_FATAL_FAILURE(c.put(q));
        const bool waits = static_cast<bool>(c.mend);
        EXPECT_EQ(RunAsOtherUser([&]() -> std::string {
                                     std::string found;
                                     const auto check = [&](bool ok, const char* what) {
                                         if (!ok) found += std::string(what) + "; ";
                                     };
                                     q.Start();
                                     q.mgr->SetDeleteOnComplete(false);
                                     std::vector<std::pair<std::string, int>> told;
                                     q.mgr->OnResultsListUnreadable = [&](TTelFaxServerManager*, const std::string& f,
                                                                          int err) { told.emplace_back(f, err); };
                                     int completes = 0;
                                     q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string& f,
                                                                      const TFaxJobHeaderRec&, TFaxRecipientRec&) {
                                         completes += f == job ? 1 : 0;
                                     };
                                     q.now = kDay0 + 600 * kSecond;
                                     const Queue::Taken first = q.Take();
                                     check(first.ok && first.rec.PhoneNumber == (waits ? "n-0" : "p-0"),
                                           waits ? "not n-0 taken first" : "p-0 not sent again");

                                     if (!waits) return found;
                                     check(Rec(job, 0).Status == kRecipientSending, "p-0 no longer being sent");
                                     {
                                         // n-0's result, kept while another program holds its job.
                                         LockHolder holder(other, -1);
                                         TFaxSendResult r;
                                         r.JobFile = other;
                                         r.Final = true;  // a fax that went is done
                                         check(!q.mgr->RecordSendResult(r), "n-0's result not kept");
                                         check(q.mgr->PendingResultsOnDisk(), "n-0's result in memory only");
                                     }
                                     const Queue::Taken second = q.Take();  // w-0, under way as the list is read
                                     check(second.ok && second.rec.PhoneNumber == "w-0", "not w-0 taken next");
                                     check(told == std::vector<std::pair<std::string, int>>{{job, EACCES}},
                                           "not told once that p waits on the list");
                                     check(Rec(other, 0).Status == kRecipientDone, "n-0's result not written");
                                     c.mend(q);
                                     check(!q.Take().ok, "a fax sent again once the list is read");
                                     check(Rec(job, 0).Status == kRecipientDone, "p-0 not marked sent");
                                     check(Rec(under, 0).Status == kRecipientSending, "w-0, under way, made pending");
                                     check(completes == 1, "p-0's completion not reported once");
                                     check(told.size() == 1, "told more than once");
                                     return found;
                                 }),
                  "");
    }
}

// A job folder that is a mount point of its own (a share, a USB stick)
// unmounted as a send ends: the folder is then an empty folder that is not
// the one locked, and the list is not written there (nobody would read it
// once the drive is back): it goes to the spare folder, and with none it is
// said to be in memory only. The next start, with the drive back, does not
// send the fax again.
TEST(FaxQueue, AResultIsNotWrittenIntoAJobFolderUnmountedMeanwhile) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    for (const bool spare : {true, false}) {
        SCOPED_TRACE(spare ? "with a spare folder" : "with no spare folder");
        Queue q;
        q.mgr.reset();
        if (spare) {
            q.UseSpareFolder();
        }
        test::SmallFileSystem drive;
        const std::string store = q.dir / "drive";
        ASSERT_NO_FATAL_FAILURE(drive.Mount(store, 4 << 20));
        const auto mountJobs = [&] { return ::mount(store.c_str(), q.Folder().c_str(), nullptr, MS_BIND, nullptr) == 0; };
        struct Unmount {
            std::string folder;
            ~Unmount() { ::umount2(folder.c_str(), MNT_DETACH); }
        } unmount{q.Folder()};
        ASSERT_TRUE(mountJobs());
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("u", {kDay0, kDay0 + 3600 * kSecond});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
        ASSERT_EQ(::umount2(q.Folder().c_str(), MNT_DETACH), 0);  // the drive goes
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_FALSE(std::filesystem::exists(q.Folder() + TTelFaxServerManager::kPendingResultsFileName));
        EXPECT_EQ(q.mgr->PendingResultsOnDisk(), spare);
        if (!spare) continue;  // a restart now would send it again, as the status line says
        EXPECT_TRUE(std::filesystem::exists(q.SpareList(q.spare)));
        q.mgr.reset();
        ASSERT_TRUE(mountJobs());  // the drive is back
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        q.now = kDay0 + 600 * kSecond;
        EXPECT_FALSE(q.Take().ok);  // u-0 sent: not again; u-1 not due
        EXPECT_EQ(Rec(job, 0).Status, kRecipientDone);
        EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.spare)));
    }
}

// The home (job folder and configuration folder on one file system) made
// read-only, or full, as a send ends: the record goes to the runtime folder,
// which a restart of the program reads, and the status line can say that
// only a restart of the machine before it is written would send the fax
// again. Once the home takes it again, the runtime copy goes.
TEST(FaxQueue, ARecordTheHomeRefusesIsKeptInTheRuntimeFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "written after a restart" : "written in the same run");
        Queue q;
        ScratchDir runtime;
        q.UseSpareFolder();
        q.runtime = runtime.Path().string();
        q.Start();
        const std::string job = q.Job("h", {kDay0});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
        std::optional<test::ReadOnlyFolder> readOnly(std::in_place, q.dir.Path().string());
        ASSERT_TRUE(readOnly->ReadOnly());
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_TRUE(q.mgr->PendingResultsOnDisk());
        EXPECT_EQ(q.mgr->PendingResultsRecord(), TTelFaxServerManager::TResultsRecord::RuntimeFolder);
        EXPECT_TRUE(std::filesystem::exists(q.SpareList(q.runtime)));
        if (restart) q.mgr.reset();
        readOnly.reset();
        if (restart) q.Start();
        q.now = kDay0 + 600 * kSecond;
        EXPECT_FALSE(q.Take().ok);  // sent: not again
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        EXPECT_FALSE(std::filesystem::exists(job));  // done, so deleted
        EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.runtime)));
    }
}

// The runtime folder: the user's own and nobody else's to enter, or none.
TEST(FaxQueue, TheRuntimeFolderIsTheUsersAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    ScratchDir dir;
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = before ? before : "";
    struct Restore {
        bool had;
        std::string value;
        ~Restore() { had ? ::setenv("XDG_RUNTIME_DIR", value.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }
    } restore{before != nullptr, saved};
    const auto isPrivate = [](const std::string& folder) {
        struct stat st {};
        return !folder.empty() && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
               st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
    };
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(UserRuntimeFolder(), dir / "Vellichorum");
    EXPECT_TRUE(isPrivate(dir / "Vellichorum"));
    // One others may enter, or a relative one, is passed over for a fallback of the user's own.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    for (const std::string& xdg : {dir.Path().string(), std::string("relative/run")}) {
        ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
        const std::string folder = UserRuntimeFolder();
        EXPECT_NE(folder.rfind(dir.Path().string(), 0), 0u) << folder;
        EXPECT_TRUE(isPrivate(folder)) << folder;
    }
    // With none set, as another user whose fallback in /tmp another user planted: none.
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string planted = "/tmp/vellichorum-" + std::to_string(kOtherUser);
    std::error_code ec;
    std::filesystem::remove_all(planted, ec);
    ASSERT_EQ(::mkdir(planted.c_str(), 0700), 0);  // root's
    EXPECT_EQ(RunAsOtherUser([] {
                                 return std::filesystem::exists("/run/user/" + std::to_string(kOtherUser)) ||
                                                UserRuntimeFolder().empty()
                                            ? std::string()
                                            : "a folder of another user taken";
                             }),
              "");
    std::filesystem::remove_all(planted, ec);
}

// How long a runtime folder keeps what it holds, by where it is: in the
// session's folder ($XDG_RUNTIME_DIR, or /run/user/<uid>) until the user logs
// out; elsewhere (the /tmp fallback) until the machine restarts.
TEST(FaxQueue, TheRuntimeFolderSaysWhatEmptiesIt) {
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    struct Restore {
        std::optional<std::string> value;
        ~Restore() { value ? ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }
    } restore{before ? std::optional<std::string>(before) : std::nullopt};
    const std::string runUser = "/run/user/" + std::to_string(::geteuid());
    const std::string tmp = "/tmp/vellichorum-" + std::to_string(::geteuid());
    const struct Case {
        const char* xdg;  // nullptr: none set
        std::string folder;
        TRuntimeFolderLife life;
    } cases[] = {
        {"/run/session-7", "/run/session-7/Vellichorum", TRuntimeFolderLife::UntilLogout},
        {"/run/session-7/", "/run/session-7/Vellichorum/", TRuntimeFolderLife::UntilLogout},
        {nullptr, runUser + "/Vellichorum", TRuntimeFolderLife::UntilLogout},
        {"/run/session-7", runUser + "/Vellichorum", TRuntimeFolderLife::UntilLogout},
        {nullptr, tmp, TRuntimeFolderLife::UntilRestart},
        {"/run/session-7", tmp, TRuntimeFolderLife::UntilRestart},
        {"/run/session-7", "/run/session-70/Vellichorum", TRuntimeFolderLife::UntilRestart},
        {"relative/run", "relative/run/Vellichorum", TRuntimeFolderLife::UntilRestart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(none)") + " " + c.folder);
        c.xdg ? ::setenv("XDG_RUNTIME_DIR", c.xdg, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        EXPECT_EQ(RuntimeFolderLife(c.folder), c.life);
    }
    // The folder UserRuntimeFolder gives in the session's folder goes with it.
    ScratchDir session;
    ASSERT_EQ(::chmod(session.Path().c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", session.Path().c_str(), 1);
    EXPECT_EQ(RuntimeFolderLife(UserRuntimeFolder()), TRuntimeFolderLife::UntilLogout);
}

// Stop on a recipient whose failed attempt's result is kept (its job folder
// made read-only as the send ended): the stop takes the result's place, is
// kept where it was (the spare folder's list) and is written into the job
// once it can be, in the same run or after a restart: the recipient is done,
// cancelled, its attempt counted, and not tried again past its retry time.
// Asked by another spelling of the job's name it is the same job; asked
// again, it is stopped already. A fax that went is not stopped, and a
// recipient with no kept result is left to the job.
TEST(FaxQueue, AStopOnAKeptFailedAttemptIsWrittenInItsPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    using TStop = TTelFaxServerManager::TKeptResultStop;
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "written after a restart" : "written in the same run");
        Queue q;
        q.UseSpareFolder();
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("s", {kDay0, kDay0 + 86400 * kSecond});
        const std::string sentJob = q.Job("t", {kDay0});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        ASSERT_EQ(t.rec.PhoneNumber, "s-0");
        q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
        const Queue::Taken sent = q.Take();
        ASSERT_TRUE(sent.ok);
        q.mgr->RemoveTemporaryFiles(sent.fax, sent.cover);
        std::optional<test::ReadOnlyFolder> readOnly(std::in_place, q.Folder());
        ASSERT_TRUE(readOnly->ReadOnly());
        TFaxSendResult busy;
        busy.JobFile = t.job;
        busy.ErrorCode = kErrFaxBusy;
        busy.Reschedule = true;
        busy.RetryTime = kDay0 + 600 * kSecond;
        EXPECT_FALSE(q.mgr->RecordSendResult(busy));
        TFaxSendResult went;
        went.JobFile = sent.job;
        went.Final = true;
        EXPECT_FALSE(q.mgr->RecordSendResult(went));

        EXPECT_EQ(q.mgr->StopKeptResult(q.Folder() + "../jobs/s.fxj", 0), TStop::Stopped);
        EXPECT_EQ(q.mgr->StopKeptResult(job, 0), TStop::EndsAnyway);
        EXPECT_EQ(q.mgr->StopKeptResult(sentJob, 0), TStop::Sent);
        EXPECT_EQ(q.mgr->StopKeptResult(job, 1), TStop::NotKept);
        const std::vector<TTelFaxServerManager::TKeptResult> kept = q.mgr->KeptResults();
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_TRUE(kept[0].Stopped);
        EXPECT_EQ(kept[0].WriteError, EROFS);
        EXPECT_FALSE(kept[1].Stopped);
        EXPECT_TRUE(q.mgr->PendingResultsOnDisk());
        EXPECT_EQ(Rec(job, 0).Status, kRecipientSending);

        if (restart) q.mgr.reset();
        readOnly.reset();
        if (restart) {
            q.Start();
            q.mgr->SetDeleteOnComplete(false);
        }
        q.now = kDay0 + 3600 * kSecond;  // past the failed attempt's retry time
        const Queue::Taken again = q.Take();
        EXPECT_FALSE(again.ok) << again.rec.PhoneNumber << " taken";
        EXPECT_EQ(q.mgr->PendingResults(), 0u);
        const TFaxRecipientRec stopped = Rec(job, 0);
        EXPECT_EQ(stopped.Status, kRecipientDone);
        EXPECT_EQ(stopped.LastError, kErrCancelRequested);
        EXPECT_EQ(stopped.Attempts, 1);
        EXPECT_EQ(Rec(job, 1).Status, kRecipientPending);
        EXPECT_EQ(Rec(sentJob, 0).Status, kRecipientDone);
        EXPECT_EQ(Rec(sentJob, 0).LastError, 0);
    }
}

// A job the user has no right to write as its send ends (its folder closed
// to writing; the user's side runs as another user, since root writes
// anywhere): the result is told not written with the file's own error,
// EACCES, and kept with it: never as the modem port's "access denied" (5).
TEST(FaxQueue, AJobTheUserMayNotWriteIsToldWithTheFilesOwnError) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
    Queue q;
    q.mgr.reset();
    const std::string job = q.Job("a", {kDay0});
    ASSERT_EQ(HandOver(q.dir.Path()), "");
    EXPECT_EQ(RunAsOtherUser([&]() -> std::string {
                  q.Start();
                  const Queue::Taken t = q.Take();
                  if (!t.ok) return "not taken";
                  q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
                  if (::chmod(q.Folder().c_str(), 0500) != 0) return "the folder not closed";
                  std::vector<int32_t> told;
                  q.mgr->OnResultNotWritten = [&](TTelFaxServerManager*, const TFaxSendResult&, int32_t error) {
                      told.push_back(error);
                  };
                  TFaxSendResult result;
                  result.JobFile = t.job;
                  result.Final = true;
                  std::string found;
                  if (q.mgr->RecordSendResult(result)) found += "written; ";
                  if (told != std::vector<int32_t>{EACCES})
                      found += "told " + (told.empty() ? std::string("nothing") : std::to_string(told[0])) + "; ";
                  const auto kept = q.mgr->KeptResults();
                  if (kept.size() != 1 || kept[0].WriteError != EACCES) found += "not kept with EACCES; ";
                  ::chmod(q.Folder().c_str(), 0700);
                  return found;
              }),
              "");
}

// A result that waits for its job, which another program holds, is told
// once the kept results are saved as far as they can be: what
// PendingResultsOnDisk says then is where the result is. Here the job
// folder had no room for the list as the send ended and has room again when
// the wait is told (on disk), or still has none (in memory only).
TEST(FaxQueue, AWaitForALockedJobIsToldWithWhereItsResultIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room again" : "still no room");
        Queue q;
        q.mgr.reset();
        test::SmallFileSystem small;
        ASSERT_NO_FATAL_FAILURE(small.Mount(q.Folder(), 1 << 20));
        q.Start();
        const std::string job = q.Job("l", {kDay0});
        const Queue::Taken t = q.Take();
        ASSERT_TRUE(t.ok);
        q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
        LockHolder holder(job, -1);
        ASSERT_TRUE(holder.Locked());
        test::SmallFileSystem::FillUp(q.Folder() + "filler");
        std::vector<bool> told;  // PendingResultsOnDisk as each wait is told
        q.mgr->OnResultWaiting = [&](TTelFaxServerManager* m, const TFaxSendResult& waiting) {
            EXPECT_EQ(waiting.JobFile, job);
            told.push_back(m->PendingResultsOnDisk());
        };
        q.mgr->SetResultLockWaitMs(60000);
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_FALSE(q.mgr->PendingResultsOnDisk());
        EXPECT_TRUE(told.empty());
        if (room) std::filesystem::remove(q.Folder() + "filler");
        q.mgr->SetResultLockWaitMs(0);
        EXPECT_EQ(q.mgr->WritePendingResults(), 1u);
        EXPECT_EQ(told, std::vector<bool>{room});
        EXPECT_EQ(q.mgr->PendingResultsOnDisk(), room);
        holder.Release();
        std::filesystem::remove(q.Folder() + "filler");
        EXPECT_EQ(q.mgr->WritePendingResults(), 0u);
        EXPECT_EQ(told.size(), 1u);
        q.mgr.reset();
    }
}

// Two job folders (two profiles, say) and one configuration folder, both job
// folders read-only as their sends end: each keeps its record in a spare list
// of its own, and neither fax is sent again after a restart.
TEST(FaxQueue, TwoJobFoldersKeepSpareListsOfTheirOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    ScratchDir config;
    Queue a, b;
    for (Queue* q : {&a, &b}) {
        q->spare = config.Path().string();
        q->Start();
    }
    const std::string jobA = a.Job("a", {kDay0}), jobB = b.Job("b", {kDay0});
    for (Queue* q : {&a, &b}) {
        const Queue::Taken t = q->Take();
        ASSERT_TRUE(t.ok);
        q->mgr->RemoveTemporaryFiles(t.fax, t.cover);
        test::ReadOnlyFolder readOnly(q->Folder());
        ASSERT_TRUE(readOnly.ReadOnly());
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q->mgr->RecordSendResult(result));
        EXPECT_TRUE(q->mgr->PendingResultsOnDisk());
        q->mgr.reset();
    }
    EXPECT_NE(a.SpareList(config.Path().string()), b.SpareList(config.Path().string()));
    for (Queue* q : {&a, &b}) {
        q->Start();
        q->now = kDay0 + 600 * kSecond;
        EXPECT_FALSE(q->Take().ok) << q->Folder() << ": sent again";
    }
    EXPECT_FALSE(std::filesystem::exists(jobA));  // done, so deleted
    EXPECT_FALSE(std::filesystem::exists(jobB));
}

// A stale list (its removal failed) that a later start finds: its result was
// for a job since deleted, and a new job of the same name is being sent. The
// result is tied to its own job, not to the name: the new job's fax is sent
// again as any send cut short, never marked sent undialled.
TEST(FaxQueue, AStaleResultIsNotAppliedToANewJobOfTheSameName) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    Queue q;
    q.UseSpareFolder();
    q.Start();
    const std::string job = q.Job("s", {kDay0});
    Queue::Taken t = q.Take();
    ASSERT_TRUE(t.ok);
    q.mgr->RemoveTemporaryFiles(t.fax, t.cover);
    std::string stale;
    {
        test::ReadOnlyFolder readOnly(q.Folder());
        ASSERT_TRUE(readOnly.ReadOnly());
        TFaxSendResult result;
        result.JobFile = t.job;
        result.Final = true;  // a fax that went is done
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        stale = ReadBytes(q.SpareList(q.spare));
        ASSERT_FALSE(stale.empty());
    }
    EXPECT_EQ(q.mgr->WritePendingResults(), 0u);
    EXPECT_FALSE(std::filesystem::exists(job));  // sent, done and deleted
    // The spare list could not be removed: it is there still.
    WriteBytes(q.SpareList(q.spare), stale);
    ASSERT_EQ(::chmod(q.SpareList(q.spare).c_str(), 0600), 0);
    // A new job of the same name, another fax to another number, being sent as the program dies.
    const std::string otherFax = q.dir / "other.fxi";
    WriteBytes(otherFax, FakeFaxImage(700, 9));
    H::CreateJobFile(otherFax, "", "s", "me", job, Recipient("s-new", kDay0 + 300 * kSecond));
    q.now = kDay0 + 600 * kSecond;
    ASSERT_TRUE(q.Take().ok);
    q.mgr.reset();
    q.Start();
    int completes = 0;
    q.mgr->OnRecipientComplete = [&](TTelFaxServerManager*, const std::string&, const TFaxJobHeaderRec&,
                                     TFaxRecipientRec&) { ++completes; };
    t = q.Take();
    EXPECT_TRUE(t.ok);  // sent again: its send was cut short
    EXPECT_EQ(t.rec.PhoneNumber, "s-new");
    EXPECT_EQ(completes, 0);
    EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.spare)));
}

// Both lists hold a result for one recipient: the newer one is applied,
// whichever list it is in (lines of the earlier format are of unknown time,
// older than any other).
TEST(FaxQueue, OfTwoResultsForOneRecipientTheNewerIsApplied) {
    struct Case {
        const char* what;
        std::string jobList, spareList;  // result lines, after the signature (and the folder line)
        bool sent;                       // else failed with 5 and pending again
    };
    const std::vector<Case> cases = {
        {"the job folder's is newer", "2\n0 5 0 0 0 0 200 0000000000000000 m.fxj\n",
         "2\n0 0 1 0 0 0 100 0000000000000000 m.fxj\n", false},
        {"the spare list's is newer", "2\n0 5 0 0 0 0 100 0000000000000000 m.fxj\n",
         "2\n0 0 1 0 0 0 200 0000000000000000 m.fxj\n", true},
        {"the earlier format is older", "2\n0 5 0 0 0 0 1 0000000000000000 m.fxj\n", "1\n0 0 1 0 0 0 m.fxj\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.UseSpareFolder();
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("m", {kDay0});
        ASSERT_TRUE(q.Take().ok);
        q.mgr.reset();
        const std::string list = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
        WriteBytes(list, "VLFAXRES " + c.jobList);
        const size_t eol = c.spareList.find('\n');
        WriteBytes(q.SpareList(q.spare), "VLFAXRES " + c.spareList.substr(0, eol + 1) + "FOLDER " + q.Folder() +
                                             "\n" + c.spareList.substr(eol + 1));
        for (const std::string& f : {list, q.SpareList(q.spare)}) ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        EXPECT_EQ(q.mgr->NextDueJob(), c.sent ? "" : job);
        const TFaxRecipientRec r = Rec(job, 0);
        EXPECT_EQ(r.Status, c.sent ? kRecipientDone : kRecipientPending);
        EXPECT_EQ(r.LastError, c.sent ? 0 : 5);
        EXPECT_FALSE(std::filesystem::exists(list));
        EXPECT_FALSE(std::filesystem::exists(q.SpareList(q.spare)));
    }
}

} // namespace
} // namespace vl
