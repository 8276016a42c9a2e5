// The fax session record: "$" tags, received-file names, progress, and the
// notifications from the protocol's thread to the component's window with
// their time-outs.
#include "core/DateTime.h"
#include "EventWait.h"
#include "core/TempDir.h"
#include "FakeSerialDevice.h"
#include "comm/ResultCodes.h"
#include "fax/FaxModemLine.h"
#include "fax/FaxSession.h"
#include "fax/FaxSessionFiles.h"
#include "JobTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace vl {
namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "session_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

struct Fax {
    std::unique_ptr<TFaxSessionData> session = InitFaxSessionData("STATION 1", nullptr, nullptr);
    TFaxModemData modem;
    TFaxRec rec{session.get(), &modem};
};

TEST(FaxSession, Defaults)
{
    auto s = InitFaxSessionData(std::string(30, 'S'), nullptr, nullptr);
    EXPECT_EQ(s->StationID.size(), 20u);
    EXPECT_EQ(s->DialAttempts, 1);
    EXPECT_EQ(s->StatusInterval, 1);
    EXPECT_EQ(s->Options, 0);
    EXPECT_EQ(s->FaxFileExt, "FXI");
    Fax f;
    SetNextFaxEntry(f.rec, "555", "/tmp/Mixed/Case.fxi", "cover.txt");
    EXPECT_EQ(f.session->FaxFileName, "/tmp/Mixed/Case.fxi");  // letter case kept
    EXPECT_EQ(f.session->CoverFileName, "cover.txt");
}

TEST(FaxSession, HeaderTags)
{
    Fax f;
    f.session->HeaderRecipient = "$Robert";  // a tag inside a replacement stays text
    f.session->HeaderSender = "Me $R";
    f.session->HeaderTitle = "Offer";
    f.session->CoverPages = 1;
    f.session->FilePages = 3;
    f.session->SendingCover = true;
    EXPECT_EQ(ExpandHeaderTags(f.rec, "Page $P of $N"), "Page 1 of 4");
    f.session->SendingCover = false;
    f.session->CurrentPage = 1;
    EXPECT_EQ(ExpandHeaderTags(f.rec, "Page $P of $N"), "Page 2 of 4");
    f.session->CoverPages = 0;
    EXPECT_EQ(ExpandHeaderTags(f.rec, "Page $P of $N"), "Page 1 of 3");
    struct Case {
        const char* in;
        std::string out;
    } const cases[] = {
        {"$$ D", "$ D"},
        {"$$D", "$"},
        {"a $X b", "a  b"},
        {"To: $R", "To: $Robert"},
        {"From: $f", "From: Me $R"},
        {"$S", "Offer"},
        {"$I", "STATION 1"},
        {"$Ppage", "1"},
        {"$", ""},
        {"50$", "50"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandHeaderTags(f.rec, c.in), c.out) << c.in;
    std::string date = DateToStr(Now());
    std::string got = ExpandHeaderTags(f.rec, "$d");
    EXPECT_TRUE(got == date || got == DateToStr(Now())) << got;
}

TEST(FaxSession, ReceivedFileNames)
{
    test::TempDir dir;
    Fax f;
    f.session->DestinationDir = dir.Path().string();
    for (const char* n : {"FAX0001.FXI", "FAX0002.FXI", "FAX0003.FXI"})
        std::ofstream(dir.File(n)) << "x";
    EXPECT_EQ(CountFaxName(f.rec), dir.File("FAX0004.FXI"));
    // The name is taken at once: the next reception gets the next number.
    EXPECT_EQ(CountFaxName(f.rec), dir.File("FAX0005.FXI"));
    f.session->DestinationDir = dir.Path().string() + "/";
    EXPECT_EQ(CountFaxName(f.rec), dir.File("FAX0006.FXI"));
    TDate today = DecodeDate(Today());
    char md[8];
    std::snprintf(md, sizeof md, "%02d%02d", today.Month, today.Day);
    EXPECT_EQ(MonthDayFaxName(f.rec), dir.File(std::string(md) + "0001.FXI"));
    // A folder that cannot be written: no name rather than one in the cwd.
    f.session->DestinationDir = dir.File("missing/sub");
    EXPECT_EQ(CountFaxName(f.rec), "");
}

// A received fax is the user's alone: the name claimed for it and the file
// written under it are 0600 whatever the umask, also over an older file that
// others could read, so another local user cannot read it from a folder open to them.
TEST(FaxSession, ReceivedFaxesAreTheUsersAlone)
{
    test::TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const mode_t savedMask = ::umask(022);
    Fax f;
    f.session->DestinationDir = dir.Path().string();
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    const std::string claimed = CountFaxName(f.rec);
    ASSERT_FALSE(claimed.empty());
    EXPECT_EQ(mode(claimed), 0600u);
    const std::string older = dir.File("NONAME.FXI");
    std::ofstream(older) << "an older fax";
    ASSERT_EQ(::chmod(older.c_str(), 0644), 0);
    ASSERT_TRUE(test::OtherUserReads(older)) << "the other user's side of the test does not run";
    for (const std::string& name : {claimed, older}) {
        TFaxReceiveFile r;
        ASSERT_EQ(r.Create(name, "REMOTE"), 0);
        ASSERT_EQ(r.Close("REMOTE"), 0);
        EXPECT_EQ(mode(name), 0600u) << name;
        EXPECT_FALSE(test::OtherUserReads(name)) << name;
    }
    ::umask(savedMask);
}

TEST(FaxSession, Progress)
{
    Fax f;
    f.session->Sending = true;
    f.session->CurrentPage = 2;
    f.session->PageBytes = 5000;
    f.session->PageLength = 9000;
    TFaxProgress p = GetFaxProgress(f.rec, 3, 1200);
    EXPECT_EQ(p.TotalPages, 3);
    EXPECT_EQ(p.Page, 2);
    EXPECT_EQ(p.BytesDone, 3800);
    EXPECT_EQ(p.PageLength, 9000u);
    EXPECT_EQ(GetFaxProgress(f.rec, 3, 1).BytesDone, 5000);  // a single waiting byte counts as none
    EXPECT_EQ(GetFaxProgress(f.rec, 3, 9000).BytesDone, 0);
    f.session->SendingCover = true;
    EXPECT_EQ(GetFaxProgress(f.rec, 3, 0).Page, 0);
    f.session->Sending = false;
    p = GetFaxProgress(f.rec, 3, 0);
    EXPECT_EQ(p.TotalPages, 0);
    EXPECT_EQ(p.PageLength, 0u);
}

// The protocol side runs on a thread of its own, as the dispatcher's would;
// the main thread is the component's and runs its event loop meanwhile.
template <typename F>
void OnProtocolThread(F body)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        body();
        done = true;
    });
    while (!done)
        vl::test::ProcessEventsFor(2);
    t.join();
}

struct Recorder {
    std::vector<std::pair<uint32_t, intptr_t>> calls;
    intptr_t answer = 1;
    TFaxHandlerWindow window;
    Recorder()
    {
        window.SetProcedure([this](uint32_t msg, intptr_t w, intptr_t) {
            calls.emplace_back(msg, w);
            return answer;
        });
    }
};

TEST(FaxSession, NotificationsReachTheWindowWithTheirAnswers)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    bool next = false, accept = false, refused = true;
    OnProtocolThread([&] {
        NotifyFaxStatus(f.rec, true, false);
        NotifyFaxStatus(f.rec, false, false);
        NotifyFaxStatus(f.rec, false, true);
        NotifyFaxLog(f.rec, lfaxReceiveStart);
        next = NotifyFaxNextFile(f.rec);
        accept = NotifyFaxAccept(f.rec, "REMOTE");
        r.answer = 0x100;  // only the low byte counts
        refused = NotifyFaxAccept(f.rec, "REMOTE");
        NotifyFaxError(f.rec, -8061);
    });
    EXPECT_TRUE(next);
    EXPECT_TRUE(accept);
    EXPECT_FALSE(refused);
    EXPECT_EQ(f.session->RemoteID, "REMOTE");
    EXPECT_EQ(f.session->ErrorCode, -8061);
    std::vector<std::pair<uint32_t, intptr_t>> expect = {
        {FaxMsgStatus, 1}, {FaxMsgStatus, 0}, {FaxMsgStatus, 2}, {FaxMsgLog, 4},
        {FaxMsgNextFile, 0}, {FaxMsgAccept, 0}, {FaxMsgAccept, 0}, {FaxMsgError, -8061}};
    EXPECT_EQ(r.calls, expect);
}

// A sender's status is queued and never waited for: with the component's
// thread busy (no event processing) until the protocol's thread has told
// three of them, each progress a different one, all three come afterwards,
// in order, each with the progress it told, whatever the session's progress
// is by then.
TEST(FaxSession, ASendersStatusIsNeverWaitedForAndTellsItsOwnProgress)
{
    App();
    Fax f;
    f.session->Sending = true;
    TFaxHandlerWindow window;
    std::vector<std::pair<intptr_t, int32_t>> told;
    window.SetProcedure([&](uint32_t msg, intptr_t w, intptr_t) -> intptr_t {
        if (msg == FaxMsgStatus)
            told.emplace_back(w, window.ToldProgress());
        return 0;
    });
    f.session->NotifyWindow = &window;
    std::atomic<bool> done{false};
    std::thread t([&] {
        f.session->Progress = kFaxDialing;
        NotifyFaxStatus(f.rec, true, false);
        f.session->Progress = kFaxSendingPage;
        NotifyFaxStatus(f.rec, false, false);
        f.session->Progress = kFaxFinished;
        NotifyFaxStatus(f.rec, false, true);
        f.session->Progress = 0;
        done = true;
    });
    // Busy until the three are told (a bound, not a measure, for a stuck wait).
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 20000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    t.join();
    EXPECT_TRUE(told.empty());
    QCoreApplication::processEvents();
    const std::vector<std::pair<intptr_t, int32_t>> expect = {
        {1, kFaxDialing}, {0, kFaxSendingPage}, {2, kFaxFinished}};
    EXPECT_EQ(told, expect);
    EXPECT_EQ(window.ToldProgress(), -1);  // outside a status
}

TEST(FaxSession, AWindowThatDoesNotAnswerInTimeNeverCostsAFaxNorSendsOne)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    f.session->Own.OwnName = [] { return std::string("/in/OWN0001.FXI"); };
    // The component's thread is busy (no event processing) past the
    // deadlines: the caller is taken and the fax named by the component
    // itself; the next-file question is reported unanswered, not as "no more
    // entries". None of them is asked later.
    bool accept = false, next = true, answered = true;
    std::thread t([&] {
        accept = NotifyFaxAccept(f.rec, "X");
        NotifyFaxName(f.rec);
        next = NotifyFaxNextFile(f.rec, &answered);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(4500));
    t.join();
    QCoreApplication::processEvents();
    EXPECT_TRUE(accept);
    EXPECT_EQ(f.session->FaxFileName, "/in/OWN0001.FXI");
    EXPECT_FALSE(next);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(r.calls.empty());

    // A window that answers in time decides, "no" included.
    r.answer = 0;
    OnProtocolThread([&] {
        accept = NotifyFaxAccept(f.rec, "X");
        next = NotifyFaxNextFile(f.rec, &answered);
    });
    EXPECT_FALSE(accept);
    EXPECT_FALSE(next);
    EXPECT_TRUE(answered);
    r.calls.clear();

    // A window that has started answering is waited for, even past the deadline.
    r.window.SetProcedure([&](uint32_t msg, intptr_t, intptr_t) -> intptr_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        r.calls.emplace_back(msg, 0);
        return 1;
    });
    OnProtocolThread([&] { accept = NotifyFaxAccept(f.rec, "X"); });
    EXPECT_TRUE(accept);
    EXPECT_EQ(r.calls.size(), 1u);
}

TEST(FaxSession, WhatTheComponentHoldsIsAnsweredWithoutItsWindow)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    TFaxOwnAnswers& own = f.session->Own;
    own.EntriesHeld = true;
    own.Entries.push_back({"555", "/tmp/a.fxi", "cover.txt"});
    own.Entries.push_back({"", "/tmp/b.fxi", ""});  // no number: the end
    own.AskAccept = false;
    own.AskName = false;
    own.OwnName = [] { return std::string("/in/FAX0001.FXI"); };
    bool first = false, second = true, third = true, accept = false, answered = false;
    // Asked with the window's thread not running events at all.
    std::thread t([&] {
        first = NotifyFaxNextFile(f.rec, &answered);
        second = NotifyFaxNextFile(f.rec);
        third = NotifyFaxNextFile(f.rec);
        accept = NotifyFaxAccept(f.rec, "X");
        NotifyFaxName(f.rec);
    });
    t.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);
    EXPECT_TRUE(accept);
    EXPECT_EQ(f.session->PhoneNumber, "555");
    EXPECT_EQ(f.session->CoverFileName, "cover.txt");
    EXPECT_EQ(f.session->FaxFileName, "/in/FAX0001.FXI");
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.calls.empty());
}

TEST(FaxSession, FinishIsPostedAfterTheSessionStopped)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    f.session->ErrorCode = -6005;
    f.session->InSession = true;
    f.session->HandlerRegistered = true;
    std::thread t([&] { NotifyFaxFinish(f.rec); });
    t.join();  // returns without the window having answered
    EXPECT_FALSE(f.session->HandlerRegistered);
    EXPECT_FALSE(f.session->InSession);
    EXPECT_TRUE(r.calls.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].first, FaxMsgFinish);
    EXPECT_EQ(r.calls[0].second, -6005);
}

TEST(FaxSession, NoWindowMeansNoAndFromTheWindowsThreadRunsAtOnce)
{
    App();
    Fax f;
    EXPECT_FALSE(NotifyFaxNextFile(f.rec));
    Recorder r;
    f.session->NotifyWindow = &r.window;
    EXPECT_TRUE(NotifyFaxNextFile(f.rec));  // same thread: no queue, no wait
    EXPECT_EQ(r.calls.size(), 1u);
}

// A session on a port's dispatcher (driven by hand on a fake device).
struct PortFax : Fax {
    test::FakeSerialDevice* dev = nullptr;
    std::unique_ptr<TTelBaseDispatcher> disp;
    Recorder window;
    PortFax()
    {
        auto owned = std::make_unique<test::FakeSerialDevice>();
        dev = owned.get();
        disp = std::make_unique<TTelBaseDispatcher>(nullptr, std::move(owned));
        EXPECT_EQ(disp->OpenPort("/dev/fake", 19200, 0, 8, 1, 8192, 8192, 0), 0);
        SetFaxPort(rec, disp.get());
        session->NotifyWindow = &window.window;
    }
};

std::vector<std::pair<uint32_t, int32_t>> machineCalls;
void RecordingMachine(uint32_t msg, uint32_t wParam, int32_t lParam)
{
    TFaxRec* fax = FaxFromTrigger(lParam);
    ASSERT_NE(fax, nullptr);
    int32_t handle = msg == TriggerMsgAvail ? 0 : int32_t(wParam);  // timer and status: the trigger
    machineCalls.emplace_back(msg, handle);
    FaxStatusPacing(*fax, msg, handle);
}

TEST(FaxSession, AHangUpLetsWhatWasSentBeforeItLeaveFirst)
{
    // A receiver refuses a call and hangs up at once: the refusal is still
    // queued. It leaves before the lines drop; only a device that never takes
    // its output has it flushed, after a bounded wait.
    App();
    for (bool stuck : {false, true}) {
        SCOPED_TRACE(stuck ? "a device that takes nothing" : "a device that takes its output");
        PortFax f;
        ASSERT_EQ(f.disp->PutOutputString("AT+FKS\r"), 0);
        if (stuck)
            f.dev->DriverQueued = 1;
        ReceiverHangUp(*f.disp);
        if (stuck) {
            EXPECT_GT(f.dev->PurgedOutput, 0);
        } else {
            EXPECT_EQ(f.dev->Written.rfind("AT+FKS\r+++", 0), 0u) << f.dev->Written;
            EXPECT_EQ(f.dev->PurgedOutput, 0);
        }
        EXPECT_NE(f.dev->Written.find("ATH"), std::string::npos) << f.dev->Written;
    }
}

TEST(FaxSession, AHangUpCommandThatLeftIsNotPurgedAfterIt)
{
    // The far side takes nothing until the hang-up is over (a modem slow to
    // read, a busy machine): a purge of the port's output after "+++" and the
    // hang-up command would drop them before the modem ever saw them.
    App();
    struct Row {
        const char* name;
        void (*hangUp)(TTelBaseDispatcher&);
        uint8_t modem;
        const char* reaches;
    };
    const Row rows[] = {
        {"a send's, the carrier still on", SenderHangUp, kMsCTS | kMsDSR | kMsDCD, "+++ATH0\r"},
        {"a send's, the carrier gone", SenderHangUp, kMsCTS | kMsDSR, "ATH0\r"},
        {"a receive's", ReceiverHangUp, kMsCTS | kMsDSR | kMsDCD, "+++ATH\r"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PortFax f;
        f.dev->Modem = row.modem;
        row.hangUp(*f.disp);
        EXPECT_EQ(f.dev->Written.substr(f.dev->WrittenAtOutputPurge), row.reaches) << f.dev->Written;
    }
}

TEST(FaxSession, StartOnThePortRegistersTheMachineAndPacesStatus)
{
    App();
    PortFax f;
    machineCalls.clear();
    StartFaxSession(f.rec, [](TFaxRec& fax) { fax.Session->InSession = true; }, RecordingMachine);
    EXPECT_TRUE(f.session->HandlerRegistered);
    EXPECT_GT(f.session->StatusTimer, 0);
    EXPECT_GT(f.session->ProtocolTimer, 0);
    void* slot = nullptr;
    ASSERT_EQ(f.disp->GetDataPointer(slot, 2), 0);
    EXPECT_EQ(slot, &f.rec);
    // About 110 ms later the status timer calls the machine, which reports.
    QElapsedTimer t;
    t.start();
    while (machineCalls.empty() && t.elapsed() < 5000) {
        f.disp->DispatchOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(machineCalls.empty());
    EXPECT_EQ(machineCalls[0].first, TriggerMsgTimer);
    EXPECT_EQ(machineCalls[0].second, f.session->StatusTimer);
    ASSERT_EQ(f.window.calls.size(), 1u);  // same thread: the window answered at once
    EXPECT_EQ(f.window.calls[0], (std::pair<uint32_t, intptr_t>{FaxMsgStatus, 0}));
    // Bytes from the modem reach the machine as data events.
    f.dev->Input.push_back('O');
    f.disp->DispatchOnce();
    EXPECT_EQ(machineCalls.back().first, TriggerMsgAvail);
    // The finish stops the session: no more calls.
    NotifyFaxFinish(f.rec);
    EXPECT_FALSE(f.session->HandlerRegistered);
    size_t calls = machineCalls.size();
    f.dev->Input.push_back('K');
    f.disp->DispatchOnce();
    EXPECT_EQ(machineCalls.size(), calls);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.window.calls.back().first, FaxMsgFinish);
}

TEST(FaxSession, AFailingPreparationSendsTheLastStatusAndTheFinishWithItsCode)
{
    App();
    PortFax f;
    StartFaxSession(f.rec, [](TFaxRec& fax) { fax.Session->ErrorCode = kErrFaxInitError; }, RecordingMachine);
    EXPECT_FALSE(f.session->HandlerRegistered);
    QCoreApplication::processEvents();
    std::vector<std::pair<uint32_t, intptr_t>> expect = {{FaxMsgStatus, 2}, {FaxMsgFinish, kErrFaxInitError}};
    EXPECT_EQ(f.window.calls, expect);
}

// The dialogues run over the dispatcher too: the modem's reply reaches the
// command wait through the input ring.
TEST(FaxSession, ModemDialogueOverTheDispatcher)
{
    PortFax f;
    TDispatcherModemLine line(*f.disp);
    for (char c : std::string("AT+FCLASS=?\r\r\n0,1,2\r\n\r\nOK\r\n"))
        f.dev->Input.push_back(uint8_t(c));
    std::string info;
    EXPECT_TRUE(SendModemCommandWait(line, "AT+FCLASS=?", info, std::chrono::milliseconds(2000)));
    EXPECT_EQ(info, "0,1,2");
    EXPECT_EQ(f.dev->Written, "AT+FCLASS=?\r");
    EXPECT_FALSE(f.disp->DispatchBusy());
}

TEST(FaxSession, HangUpSequences)
{
    {
        PortFax f;  // the fake modem shows carrier throughout
        SenderHangUp(*f.disp);
        EXPECT_EQ(f.dev->Written, "+++ATH0\r");
        EXPECT_FALSE(f.dev->Escapes.empty());  // carrier still there: DTR and RTS dropped
    }
    {
        PortFax f;
        f.dev->Modem = kMsCTS | kMsDSR;  // no carrier
        SenderHangUp(*f.disp);
        EXPECT_EQ(f.dev->Written, "ATH0\r");
    }
    {
        PortFax f;
        ReceiverHangUp(*f.disp);
        EXPECT_EQ(f.dev->Written, "+++ATH\r");
    }
}

}  // namespace
}  // namespace vl
