// The job-folder queue: the folder lock (also between processes), the choice of
// the next recipient under an injected clock, results, deletion, temporary files
// and damaged job files.
#include "JobTestUtil.h"
#include "SmallFileSystem.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // The spare folder for pending results, when set.
    std::string spare;

    Queue() {
        WriteBytes(fax, image);
        std::filesystem::create_directory(dir.Path() / "jobs");
        Start();
    }
    std::string Folder() const { return (dir.Path() / "jobs").string() + "/"; }
    // A new manager on the folder, as after a restart of the program.
    void Start() {
        mgr.reset();
        mgr = std::make_unique<TTelFaxServerManager>();
        mgr->SetJobFileExt("fxj");
        mgr->SetDeleteOnComplete(true);
        mgr->SetClock([this] { return now; });
        mgr->OnBadJob = [this](TTelFaxServerManager*, const std::string& file, const std::string&) {
            bad.push_back(std::filesystem::path(file).filename().string());
        };
        if (!spare.empty()) mgr->SetSpareResultsFolder(spare);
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

    // A folder that cannot be claimed leaves the old one claimed.
    EXPECT_THROW(q.mgr->SetMonitorDir(q.dir / "no/such/folder"), EAlreadyMonitored);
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
    q.mgr->OnBadJob = [&](TTelFaxServerManager*, const std::string&, const std::string&) { innerTook = q.Take().ok; };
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

// The queue sends only what the user alone wrote: a job file that another local
// user put into the folder (here by copying, as uid 65534), one that others may
// write, and a link are reported and skipped, each left as it is, even when due
// before the user's own.
TEST(FaxQueue, JobFilesOfOtherUsersAreNeverTaken) {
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
    EXPECT_EQ(ReadBytes(file), "VLFAXRES 1\n0 0 0 0 0 2 k.fxj\n");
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
        q.spare = q.dir / "config";
        std::filesystem::create_directory(q.spare);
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
        const std::string spareList = q.spare + "/" + TTelFaxServerManager::kPendingResultsFileName;
        ASSERT_EQ(::rename(folder.c_str(), away.c_str()), 0);
        TFaxSendResult result;
        result.JobFile = t.job;
        result.RecipientNum = 0;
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

// At the start both lists are read, the job folder's and the spare folder's,
// and each result is taken once, as far as the list that got further with it
// says (its complete event is not fired again); both lists then go. A spare
// list of another job folder says nothing about this one, and is left alone.
TEST(FaxQueue, BothListsAreReadAtTheStartAndEachResultTakenOnce) {
    struct Case {
        const char* what;
        std::string folderLine;  // of the spare list; "%FOLDER%" for the job folder
        int completes;           // at the start
        bool sentAgain;
    };
    const std::vector<Case> cases = {
        {"the spare list got further", "FOLDER %FOLDER%\n", 0, false},
        {"the spare list of another job folder", "FOLDER /elsewhere/jobs/\n", 1, false},
        {"a spare list that names no folder", "", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.spare = q.dir / "config";
        std::filesystem::create_directory(q.spare);
        q.Start();
        q.mgr->SetDeleteOnComplete(false);
        const std::string job = q.Job("m", {kDay0, kDay0 + 3600 * kSecond});
        ASSERT_TRUE(q.Take().ok);
        q.mgr.reset();
        const std::string list = q.Folder() + TTelFaxServerManager::kPendingResultsFileName;
        const std::string spareList = q.spare + "/" + TTelFaxServerManager::kPendingResultsFileName;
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
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "written after a restart" : "written in the same run");
        Queue q;
        q.spare = q.dir / "config";
        std::filesystem::create_directory(q.spare);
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
        EXPECT_FALSE(q.mgr->RecordSendResult(result));
        EXPECT_EQ(told, std::vector<int32_t>{TTelFaxServerManager::kWriteErrorReadOnly});
        EXPECT_EQ(completes, 1);
        EXPECT_TRUE(q.mgr->PendingResultsOnDisk());
        const std::string spareList = q.spare + "/" + TTelFaxServerManager::kPendingResultsFileName;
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
    EXPECT_EQ(waits, std::vector<int32_t>{101});  // "Disk full", once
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
    q.mgr.reset();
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

} // namespace
} // namespace vl
