// The receive fax component in real time against the soft modem: a 3-page
// V.17 fax with mixed resolutions arrives as one fax image file whose pages
// hold the TIFF's pixels, a second call makes a second file, and a call cut in
// the middle of a page keeps the pages that came before it. The first call
// also reports the dispatch thread's CPU time per received page.
#include "FaxTestUtil.h"
#include "EventLoop.h"
#include "FaxTiff.h"
#include "SoftFaxModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxReceiver.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

namespace vl {
namespace {

using namespace std::chrono_literals;

using test::App;
using test::RunUntil;

// Filled by the handlers that Watch installs. They hold a reference to this object, so it has to
// stay alive while the session can still report events.
struct Events {
    std::vector<int> logs;
    std::vector<int> errors;
    std::vector<std::string> files;  // the file at each log 5 or 7
    // Stays 1 until OnFaxFinish overwrites it, so a reported 0 can be told from no report. Tests
    // wait on the finished flag, not on this value.
    int finish = 1;
    bool finished = false;
};

// Replaces the log, error and finish handlers of the component. OnFaxAccept and OnFaxStatus are
// left for each test to set itself.
void Watch(TTelReceiveFax& fax, Events& ev)
{
    fax.OnFaxLog = [&ev](TTelCustomAbstractFax* cp, TFaxLogCode c) {
        ev.logs.push_back(c);
        // The name is taken at the moment of the outcome, because the next call writes to another
        // file. Start logs add no name, so start, ok, start, ok gives two entries and files[i]
        // belongs to the i-th completed call.
        if (c == lfaxReceiveOk || c == lfaxReceiveFail)
            ev.files.push_back(cp->FaxFile());
    };
    fax.OnFaxError = [&ev](TTelCustomAbstractFax*, int32_t c) { ev.errors.push_back(c); };
    fax.OnFaxFinish = [&ev](TTelCustomAbstractFax*, int32_t c) {
        ev.finish = c;
        ev.finished = true;
    };
}

size_t Count(const std::vector<int>& v, int x)
{
    return size_t(std::count(v.begin(), v.end(), x));
}

// The FXI's page equals the TIFF page row for row.
void ExpectSamePage(const std::string& fxi, uint32_t page, const vltest::FaxRaster& tiff)
{
    // Pages in the file count from 1. A failed ASSERT here leaves only this helper, and the
    // calling test goes on.
    FaxPageHeader ph;
    ASSERT_EQ(ReadFaxPageHeader(fxi, page, ph), 0);
    EXPECT_EQ(ph.HighRes(), tiff.Fine) << "page " << page;
    EXPECT_FALSE(ph.Records());
    test::Raster rows;
    ASSERT_EQ(test::ReadPage(fxi, page, rows), 0);
    // Equal row counts are required before the loop, which indexes both rasters with the same y.
    ASSERT_EQ(rows.size(), tiff.Rows.size()) << "page " << page;
    for (size_t y = 0; y < rows.size(); ++y)
        ASSERT_EQ(rows[y], tiff.Rows[y]) << "page " << page << " row " << y;
}

class ReceiveFaxLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The process id and the test name keep concurrent runs and the two tests in separate
        // directories.
        dir_ = testing::TempDir() + "/receive_line_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/in");
        // The middle page differs from both neighbours in resolution and row count, so a setting
        // carried over from one page to the next shows up in ExpectSamePage.
        pages_ = {vltest::PatternPage(1728, true, 500, 1), vltest::PatternPage(1728, false, 250, 2),
                  vltest::PatternPage(1728, true, 500, 3)};
        tiff_ = dir_ + "/tx.tif";
        ASSERT_TRUE(vltest::WriteFaxTiff(tiff_, pages_));
    }
    // The port comes back without being opened. The tests attach it to the fax component first and
    // open it afterwards. The caller owns it, and the component gets only the raw pointer.
    std::unique_ptr<TTelComPort> PortOn(const std::string& path)
    {
        auto port = std::make_unique<TTelComPort>();
        port->SetComNumber(7);
        port->SetDevicePathForTesting(path);
        port->SetTapiMode(tmOff);
        return port;
    }

    std::string dir_;
    std::string tiff_;
    std::vector<vltest::FaxRaster> pages_;
};

TEST_F(ReceiveFaxLine, MixedResolutionFaxThenASecondCall)
{
    vltest::SoftFaxModem::Options opt;
    opt.TxTiff = tiff_;
    opt.FarModems = 0;
    vltest::SoftFaxModem modem(opt);
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetDesiredBPS(14400);
    fax.SetStationID("Receiver");
    fax.SetDestinationDir(dir_ + "/in");
    Events ev;
    Watch(fax, ev);
    std::vector<std::string> accepted;
    fax.OnFaxAccept = [&](TTelCustomAbstractFax* cp, bool& accept) {
        accepted.push_back(cp->RemoteStationID());
        accept = true;
    };

    // The dispatch thread's CPU clock, taken from inside a trigger call.
    std::atomic<bool> haveClock{false};
    // Written on the dispatch thread and read by the test thread. The id is stored before
    // haveClock becomes true, so a reader that has seen true may use it.
    clockid_t dispatchClock{};
    TTelBaseDispatcher* d = port->Dispatcher();
    ASSERT_NE(d, nullptr);
    // The address of dispatchClock doubles as the key under which the handler is removed later.
    // pthread_self names the dispatch thread only because this body runs on it.
    d->RegisterMethodTriggerHandler(&dispatchClock, [&](uint32_t, uint32_t, int32_t) {
        if (!haveClock.load() && pthread_getcpuclockid(pthread_self(), &dispatchClock) == 0)
            haveClock = true;
    });
    // Usable only once haveClock is true. A reading of 2 s and 500000000 ns gives 2500.0 ms.
    auto cpuMs = [&] {
        timespec ts{};
        clock_gettime(dispatchClock, &ts);
        return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
    };

    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return fax.FaxProgress() == kFaxWaiting; }, 30s));
    ASSERT_TRUE(haveClock.load());
    // The baseline is taken once the component waits for a call, which leaves its start-up work
    // out of the figure.
    double cpuStart = cpuMs();
    QElapsedTimer wall;
    wall.start();
    modem.StartIncomingCall(5, 1000);
    ASSERT_TRUE(RunUntil([&] { return Count(ev.logs, lfaxReceiveOk) == 1; }, 240s))
        << ::testing::PrintToString(ev.errors);
    double cpu = cpuMs() - cpuStart;
    ASSERT_TRUE(modem.WaitFarEnd(60s));
    auto r = modem.Result();
    EXPECT_EQ(r.Completion, 0) << r.CompletionText;
    EXPECT_EQ(r.PagesTx, 3);
    EXPECT_EQ(r.BitRate, 14400);
    // With 300 ms of CPU over 60 s this prints 100.0 ms a page and 0.500% of one core. The figures
    // are reported, not checked against a limit.
    std::printf("[figures] dispatch thread CPU %.1f ms for %d pages in %.1f s: %.1f ms a page, %.3f%% of one core\n",
                cpu, 3, wall.elapsed() / 1000.0, cpu / 3, 100.0 * cpu / double(wall.elapsed()));
    ::testing::Test::RecordProperty("dispatch_cpu_ms_per_page", std::to_string(cpu / 3));

    ASSERT_EQ(ev.files.size(), 1u);
    std::string first = ev.files[0];
    // Numbering starts at 0001 because SetUp emptied the directory.
    EXPECT_EQ(first, dir_ + "/in/FAX0001.FXI");
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(first, h), 0);
    ASSERT_EQ(h.PageCount, 3);
    EXPECT_EQ(h.StationIDText(), "FAR END");
    for (uint32_t p = 1; p <= 3; ++p)
        ExpectSamePage(first, p, pages_[p - 1]);
    EXPECT_EQ(accepted, std::vector<std::string>{"FAR END"});

    // The session waits for the next call: a second fax, a second file.
    ASSERT_TRUE(RunUntil([&] { return fax.FaxProgress() == kFaxWaiting; }, 60s));
    modem.StartIncomingCall(5, 1000);
    ASSERT_TRUE(RunUntil([&] { return Count(ev.logs, lfaxReceiveOk) == 2; }, 240s))
        << ::testing::PrintToString(ev.errors);
    ASSERT_EQ(ev.files.size(), 2u);
    EXPECT_EQ(ev.files[1], dir_ + "/in/FAX0002.FXI");
    ASSERT_EQ(ReadFaxFileHeader(ev.files[1], h), 0);
    EXPECT_EQ(h.PageCount, 3);
    ExpectSamePage(ev.files[1], 2, pages_[1]);
    // Comparing the whole list also rules out a failure or any extra log entry between the two
    // calls.
    std::vector<int> logs = {lfaxReceiveStart, lfaxReceiveOk, lfaxReceiveStart, lfaxReceiveOk};
    EXPECT_EQ(ev.logs, logs);
    EXPECT_FALSE(ev.finished);  // without OneFax the session goes on

    fax.CancelFax();
    // The end of the session arrives as an event, so the finish code and InSession are checked
    // only after it.
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 30s));
    EXPECT_EQ(ev.finish, kErrCancelRequested);
    EXPECT_FALSE(fax.InSession());
    // The handler refers to locals of this test and must be gone before they are.
    d->DeregisterMethodTriggerHandler(&dispatchClock);
}

TEST_F(ReceiveFaxLine, HangUpInTheMiddleOfAPageKeepsThePagesBefore)
{
    vltest::SoftFaxModem::Options opt;
    opt.TxTiff = tiff_;
    vltest::SoftFaxModem modem(opt);
    auto port = PortOn(modem.SlavePath());
    TTelReceiveFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetDesiredBPS(14400);
    fax.SetDestinationDir(dir_ + "/in");
    Events ev;
    Watch(fax, ev);
    bool cut = false;
    fax.OnFaxStatus = [&](TTelCustomAbstractFax* cp, bool, bool) {
        // The status event can come many times during page 3; the cut flag lets only the first one
        // start the timer.
        if (!cut && cp->FaxProgress() == kFaxGettingPage && fax.Receiver()->Session->CurrentPage == 3) {
            cut = true;
            // The delay puts the cut inside the page rather than at its start, and the line drops
            // from the event loop, not from within the status handler.
            QTimer::singleShot(1500, [&] { modem.CutLine(); });
        }
    };
    fax.BeginReceive();
    ASSERT_TRUE(RunUntil([&] { return fax.FaxProgress() == kFaxWaiting; }, 30s));
    modem.StartIncomingCall(5, 1000);
    ASSERT_TRUE(RunUntil([&] { return Count(ev.logs, lfaxReceiveFail) == 1; }, 240s))
        << ::testing::PrintToString(ev.errors) << ::testing::PrintToString(ev.logs);
    // Without this check, a call that failed for some other reason could pass as the intended cut.
    EXPECT_TRUE(cut);
    ASSERT_EQ(ev.files.size(), 1u);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(ev.files[0], h), 0);
    // The two complete pages are there, as sent; what came of the third is
    // kept after them.
    ASSERT_GE(h.PageCount, 2);
    // Only the two complete pages are compared, since how much of the third arrives depends on
    // when the line drops.
    ExpectSamePage(ev.files[0], 1, pages_[0]);
    ExpectSamePage(ev.files[0], 2, pages_[1]);
    std::vector<int> logs = {lfaxReceiveStart, lfaxReceiveFail};
    EXPECT_EQ(ev.logs, logs);
    fax.CancelFax();
    // Waiting for the finish event keeps the handlers from writing to ev after the test has
    // returned.
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 60s));
}

}  // namespace
}  // namespace vl
