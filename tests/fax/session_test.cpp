// The fax session record: "$" tags, received-file names, progress, and the
// notifications from the protocol's thread to the component's window with
// their time-outs.
#include "core/DateTime.h"
#include "core/TempDir.h"
#include "fax/FaxSession.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <fstream>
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
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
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

TEST(FaxSession, AWindowThatDoesNotAnswerInTimeCountsAsNo)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    // The component's thread is busy (no event processing) past the
    // deadline: the question is answered "no" and never asked later.
    bool accept = true;
    std::thread t([&] { accept = NotifyFaxAccept(f.rec, "X"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    t.join();
    QCoreApplication::processEvents();
    EXPECT_FALSE(accept);
    EXPECT_TRUE(r.calls.empty());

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

TEST(FaxSession, FinishIsPostedAfterTheSessionStopped)
{
    App();
    Recorder r;
    Fax f;
    f.session->NotifyWindow = &r.window;
    f.session->ErrorCode = -6005;
    f.session->InSession = true;
    bool stopped = false;
    std::thread t([&] { NotifyFaxFinish(f.rec, [&] { stopped = true; }); });
    t.join();  // returns without the window having answered
    EXPECT_TRUE(stopped);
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

}  // namespace
}  // namespace vl
