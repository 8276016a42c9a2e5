// The send fax component in real time against the soft modem: a text cover
// and two fine pages at 14400 and at 9600 bit/s (the far end's TIFF holds our
// pixels below the header band, no bad rows), busy answers redialled, and a
// cancel in the middle of a page. The 14400 call also reports the page data
// timing and the call time beside a spandsp-to-spandsp call of the same pages.
#include "FaxTestUtil.h"
#include "EventLoop.h"
#include "FaxTiff.h"
#include "SoftFaxModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxSender.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vl {
namespace {

using namespace std::chrono_literals;

using test::App;
using test::RunUntil;

// What a fax's callbacks have reported so far. Watch fills it from the event loop; a test runs the
// loop until finished is set, then compares the lists with what the call should have given.
struct Events {
    std::vector<int> logs;
    std::vector<int> errors;
    std::vector<int> progress;  // progress at each status
    // Starts at a value other than 0, so a call whose finish never came cannot be read as a good
    // one.
    int finish = 1;
    bool finished = false;
};

// Each handler is a single slot: a test that assigns OnFaxStatus after this call replaces the one
// set here and has to record the progress itself, as the held-window and cancel tests do.
void Watch(TTelSendFax& fax, Events& ev)
{
    fax.OnFaxLog = [&ev](TTelCustomAbstractFax*, TFaxLogCode c) { ev.logs.push_back(c); };
    fax.OnFaxError = [&ev](TTelCustomAbstractFax*, int32_t c) { ev.errors.push_back(c); };
    fax.OnFaxStatus = [&ev](TTelCustomAbstractFax* cp, bool, bool) { ev.progress.push_back(cp->FaxProgress()); };
    fax.OnFaxFinish = [&ev](TTelCustomAbstractFax*, int32_t c) {
        ev.finish = c;
        ev.finished = true;
    };
}

// The port comes back with its settings made but not opened: the callers give it to the fax first
// and open it then. They also declare it before the fax, so that it is destroyed after it.
std::unique_ptr<TTelComPort> PortOn(const std::string& path)
{
    auto port = std::make_unique<TTelComPort>();
    port->SetComNumber(7);
    port->SetDevicePathForTesting(path);
    port->SetTapiMode(tmOff);
    return port;
}

// Is the file open anywhere in this process?
bool FileOpenInProcess(const std::string& path)
{
    // The links in /proc/self/fd hold resolved paths, so the path is resolved before it is
    // compared. A file that does not exist leaves want empty, which matches no link, and the
    // answer is false.
    std::error_code ec;
    auto want = std::filesystem::canonical(path, ec);
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        // Each entry has its own error code: a descriptor closed by another thread between the
        // listing and the reading is passed over and does not end the search.
        std::error_code ec2;
        auto target = std::filesystem::read_symlink(e.path(), ec2);
        if (!ec2 && target == want)
            return true;
    }
    return false;
}

class SendFaxLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        // The process number keeps two test programs running at once out of each other's files.
        // Tests within one process share the folder and write pages.fxi anew.
        dir_ = testing::TempDir() + "/send_line_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }

    // Two fine pages with a pattern that shows lost or shifted rows.
    std::string MakePages(int lines)
    {
        std::vector<test::Raster> pages;
        // The last argument differs for each page (1, then 2), so that pages arriving in the wrong
        // order, or one page sent twice, do not compare equal.
        for (int p = 0; p < 2; ++p)
            pages.push_back(vltest::PatternPage(1728, true, lines, p + 1).Rows);
        std::string path = dir_ + "/pages.fxi";
        EXPECT_EQ(test::WriteFxi(path, pages, 1728, true), 0);
        return path;
    }
    // The text makes four lines, the empty one included; SendThreePages counts on four when it
    // checks the height of the cover.
    std::string MakeCover()
    {
        std::string path = dir_ + "/cover.txt";
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before its path is handed out.
        std::ofstream(path) << "To: $R\r\nFrom: $F\r\n\r\nThree pages with this one.\r\n";
        return path;
    }

    std::string dir_;
};

// Sends cover + two fine pages at the rate given and checks what arrived.
void SendThreePages(const std::string& dir, const std::string& pages, const std::string& cover, int bps,
                    bool report)
{
    vltest::SoftFaxModem::Options opt;
    // The rate is part of the name (rx_9600.tif), which keeps the runs at different rates from
    // overwriting each other's pages.
    opt.RxTiff = dir + "/rx_" + std::to_string(bps) + ".tif";
    // The modem comes first because the port needs its slave path. Destruction runs the other way:
    // the fax, then the port, then the modem.
    vltest::SoftFaxModem modem(opt);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetFaxClass(fcDetect);
    fax.SetDesiredBPS(uint16_t(bps));
    fax.SetStationID("Vellichorum test");
    fax.SetHeaderLine("$I  Page $P of $N");
    fax.SetHeaderRecipient("Far End");
    fax.SetHeaderSender("Us");
    fax.SetPhoneNumber("5551234");
    fax.SetFaxFile(pages);
    fax.SetCoverFile(cover);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    // VL_LIMIT replaces the limit of 240 seconds. On a time-out the message shows the progress,
    // errors and log codes so far, which tell where the call stopped.
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, std::chrono::seconds(std::getenv("VL_LIMIT") ? std::atoi(std::getenv("VL_LIMIT")) : 240))) << ::testing::PrintToString(ev.progress) << " errors " << ::testing::PrintToString(ev.errors) << " logs " << ::testing::PrintToString(ev.logs);
    EXPECT_EQ(ev.finish, 0);
    std::vector<int> logs = {lfaxTransmitStart, lfaxTransmitOk};
    // The whole list is compared, so an extra entry fails the test just as a missing one does.
    EXPECT_EQ(ev.logs, logs);
    EXPECT_TRUE(ev.errors.empty());
    EXPECT_EQ(fax.PagesConfirmed(), 3);
    // Our finish tells only of this side. The far end's result and its TIFF are read once it has
    // ended its own call.
    ASSERT_TRUE(modem.WaitFarEnd(30s));
    auto r = modem.Result();
    EXPECT_EQ(r.Completion, 0) << r.CompletionText;
    EXPECT_EQ(r.PagesRx, 3);
    EXPECT_EQ(r.BadRows, 0);
    EXPECT_EQ(r.BitRate, bps);
    // The ident may come padded with blanks, which are cut before the comparison; were it all
    // blanks, npos + 1 is 0 and an empty string is compared. The ID set in mixed case is expected
    // in capitals.
    EXPECT_EQ(r.RemoteIdent.substr(0, r.RemoteIdent.find_last_not_of(' ') + 1), "VELLICHORUM TEST");

    std::vector<vltest::FaxRaster> got;
    ASSERT_TRUE(vltest::ReadFaxTiff(opt.RxTiff, got));
    ASSERT_EQ(got.size(), 3u);
    // The header band: 8 blank rows and the small font's 8 rows, doubled at fine.
    const size_t band = 8 + 16;
    // The band is 24 rows and a text line counts as 32, so the cover must be taller than 24 + 4 *
    // 32 = 152 rows.
    EXPECT_GT(got[0].Rows.size(), band + 4 * 32);  // the cover: four text lines
    // The cover is got[0], and ReadPage counts pages from 1, so the same p serves both: got[1] is
    // page 1 of our file.
    for (int p = 1; p <= 2; ++p) {
        test::Raster ours;
        ASSERT_EQ(test::ReadPage(pages, uint32_t(p), ours), 0);
        const auto& rows = got[size_t(p)].Rows;
        // A page of 400 rows must arrive as 424. This has to stop the test on a mismatch, since
        // the loop below indexes rows by our own height.
        ASSERT_EQ(rows.size(), band + ours.size()) << "page " << p;
        for (size_t y = 0; y < ours.size(); ++y)
            ASSERT_EQ(rows[band + y], ours[y]) << "page " << p << " row " << y;
        bool inked = false;
        // Starts below the 8 blank rows, so rows 8 to 23 are searched; one byte that is not zero
        // is enough to show a header.
        for (size_t y = 8; y < band; ++y)
            for (uint8_t b : rows[y])
                inked |= b != 0;
        EXPECT_TRUE(inked) << "no header line on page " << p;
    }

    if (report) {
        // Page data time against bytes x 8 / bit rate, and the whole call
        // against spandsp sending the same pages to itself.
        auto* s = fax.Sender();
        for (size_t i = 0; i < s->PageTimings.size(); ++i) {
            const auto& t = s->PageTimings[i];
            // In milliseconds: 18000 bytes at 14400 bit/s are 144000 bits, so 10000 ms. The
            // difference is printed and recorded, with no limit that could fail the test.
            double expect = double(t.Bytes) * 8.0 * 1000.0 / t.BitRate;
            double took = double(t.EndMs - t.StartMs);
            std::printf("[figures] page %zu: %lld bytes at %d bit/s, phase C %.0f ms, bytes x 8 / rate %.0f ms (%.1f%%)\n",
                        i + 1, static_cast<long long>(t.Bytes), t.BitRate, took, expect,
                        100.0 * (took - expect) / expect);
            ::testing::Test::RecordProperty("phase_c_page_" + std::to_string(i + 1) + "_pct",
                                            std::to_string(100.0 * (took - expect) / expect));
        }
        // The reference call sends the pages as the far end stored them, header band and cover
        // included, so both calls carry the same rows.
        std::vector<vltest::FaxRaster> tiffPages = got;
        std::string ref = dir + "/ref_tx.tif";
        ASSERT_TRUE(vltest::WriteFaxTiff(ref, tiffPages));
        int64_t refMs = vltest::SoftFaxModem::ReferenceCallMs(ref, dir + "/ref_rx.tif");
        int64_t ourMs = modem.CallMs();
        std::printf("[figures] whole call %lld ms, spandsp to spandsp %lld ms (%.1f%%)\n",
                    static_cast<long long>(ourMs), static_cast<long long>(refMs),
                    refMs > 0 ? 100.0 * double(ourMs - refMs) / double(refMs) : 0.0);
        ::testing::Test::RecordProperty("call_ms", std::to_string(ourMs));
        ::testing::Test::RecordProperty("reference_call_ms", std::to_string(refMs));
    }
}

TEST_F(SendFaxLine, CoverAndTwoFinePagesAt14400)
{
    SendThreePages(dir_, MakePages(400), MakeCover(), 14400, true);
}

TEST_F(SendFaxLine, CoverAndTwoFinePagesAt9600)
{
    SendThreePages(dir_, MakePages(300), MakeCover(), 9600, false);
}

// Two fine pages with a header line at 9600 bit/s while the window thread is
// held for 300 ms as each page starts (the header alone queued) and again in
// the middle of each page: the sender never waits for it, and the far end
// gets every row whole.
TEST_F(SendFaxLine, TwoPagesWholeWhileTheWindowThreadIsHeld)
{
    const std::string pages = MakePages(300);
    const char* runsText = std::getenv("VL_HELD_WINDOW_RUNS");
    // A value of 0, or text that is no number, still gives one run.
    const int runs = runsText ? std::max(1, std::atoi(runsText)) : 1;
    // Figures only: other programs writing and syncing files meanwhile.
    pid_t load = -1;
    if (std::getenv("VL_HELD_WINDOW_DISK_LOAD")) {
        const std::string script = "while :; do dd if=/dev/zero of='" + dir_ +
                                   "/load' bs=1M count=64 conv=fsync status=none; sync; done";
        // The child leads a process group of its own, so the kill of -load at the end reaches the
        // dd or sync then running as well as the shell. If the fork fails, load is -1 and the
        // clean-up is skipped.
        load = ::fork();
        if (load == 0) {
            ::setpgid(0, 0);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    int badRunsTotal = 0, badRowsTotal = 0;
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE(run);
        vltest::SoftFaxModem::Options opt;
        opt.RxTiff = dir_ + "/rx_held.tif";
        vltest::SoftFaxModem modem(opt);
        auto port = PortOn(modem.SlavePath());
        TTelSendFax fax;
        fax.SetComPort(port.get());
        port->SetOpen(true);
        fax.SetFaxClass(fcClass1);
        fax.SetDesiredBPS(9600);
        fax.SetHeaderLine("$I  Page $P of $N");
        fax.SetPhoneNumber("5551234");
        fax.SetFaxFile(pages);
        Events ev;
        Watch(fax, ev);
        int inPage = 0;  // statuses of the page being sent so far
        int holds = 0;
        fax.OnFaxStatus = [&](TTelCustomAbstractFax* cp, bool, bool) {
            const int progress = cp->FaxProgress();
            ev.progress.push_back(progress);
            // Counts the statuses of a page in a row; a status with another progress sets it back
            // to 0, which makes the next page start again at 1.
            inPage = progress == kFaxSendingPage ? inPage + 1 : 0;
            if (inPage == 1 || inPage == 2) {
                ++holds;
                // This handler runs on the thread of the event loop, so the sleep stops everything
                // that thread would do for the sender.
                std::this_thread::sleep_for(300ms);
            }
        };
        fax.BeginTransmit();
        ASSERT_TRUE(RunUntil([&] { return ev.finished; }, 240s)) << ::testing::PrintToString(ev.errors);
        EXPECT_EQ(ev.finish, 0);
        EXPECT_EQ(fax.PagesConfirmed(), 2);
        // Two holds in each of two pages make 4; a page whose statuses are interrupted by another
        // progress is held again, hence no upper limit.
        EXPECT_GE(holds, 4);
        ASSERT_TRUE(modem.WaitFarEnd(30s));
        const auto r = modem.Result();
        EXPECT_EQ(r.PagesRx, 2);
        EXPECT_EQ(r.BadRows, 0);
        badRowsTotal += r.BadRows;
        badRunsTotal += r.BadRows > 0;
        port->SetOpen(false);
    }
    if (load > 0) {
        ::kill(-load, SIGTERM);
        ::kill(load, SIGTERM);
        ::waitpid(load, nullptr, 0);
    }
    std::printf("[figures] window held 300 ms at each page's start and mid-page%s: %d of %d runs with bad rows, %d "
                "bad rows in all\n",
                load > 0 ? ", files written and synced meanwhile" : "", badRunsTotal, runs, badRowsTotal);
}

TEST_F(SendFaxLine, BusyThreeTimesThenSent)
{
    vltest::SoftFaxModem::Options opt;
    opt.RxTiff = dir_ + "/rx_busy.tif";
    // Attempts 1 to 3 meet a busy line and the fourth, the last allowed below, goes through; so 4
    // numbers are dialled in all.
    opt.BusyCount = 3;
    vltest::SoftFaxModem modem(opt);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetDialAttempts(4);
    fax.SetDialRetryWait(2);
    fax.SetPhoneNumber("555 0100");
    std::string pages = MakePages(60);
    fax.SetFaxFile(pages);
    Events ev;
    Watch(fax, ev);
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, std::chrono::seconds(std::getenv("VL_LIMIT") ? std::atoi(std::getenv("VL_LIMIT")) : 240))) << ::testing::PrintToString(ev.progress) << " errors " << ::testing::PrintToString(ev.errors) << " logs " << ::testing::PrintToString(ev.logs);
    EXPECT_EQ(ev.finish, 0);
    EXPECT_EQ(modem.Dialled().size(), 4u);
    EXPECT_EQ(std::count(ev.progress.begin(), ev.progress.end(), kFaxBusyWait) > 0, true);
    // The redials belong to one transmission: the busy answers add neither a log entry nor an
    // error.
    std::vector<int> logs = {lfaxTransmitStart, lfaxTransmitOk};
    EXPECT_EQ(ev.logs, logs);
    EXPECT_TRUE(ev.errors.empty());
    ASSERT_TRUE(modem.WaitFarEnd(30s));
    EXPECT_EQ(modem.Result().Completion, 0);
    EXPECT_EQ(modem.Result().PagesRx, 2);
}

TEST_F(SendFaxLine, CancelInTheMiddleOfAPage)
{
    vltest::SoftFaxModem::Options opt;
    opt.RxTiff = dir_ + "/rx_cancel.tif";
    vltest::SoftFaxModem modem(opt);
    auto port = PortOn(modem.SlavePath());
    TTelSendFax fax;
    fax.SetComPort(port.get());
    port->SetOpen(true);
    fax.SetDesiredBPS(4800);  // a long page: the cancel falls inside it
    fax.SetPhoneNumber("5550199");
    std::string pages = MakePages(2000);
    fax.SetFaxFile(pages);
    Events ev;
    Watch(fax, ev);
    bool cancelled = false;
    size_t commandsAtCancel = 0;
    fax.OnFaxStatus = [&](TTelCustomAbstractFax* cp, bool, bool) {
        ev.progress.push_back(cp->FaxProgress());
        // Statuses keep coming during a page; the flag lets only the first of them start the
        // timer.
        if (!cancelled && cp->FaxProgress() == kFaxSendingPage) {
            cancelled = true;
            // The cancel comes from the event loop 2 seconds later, when the page is under way,
            // and not from inside the fax's own status callback.
            QTimer::singleShot(2000, [&] {
                // Counted before the cancel, so that only commands sent after it are searched for
                // the hang-up.
                commandsAtCancel = modem.Commands().size();
                // Shows that the search does find the file while it is being sent; without this,
                // the check after the finish could pass for the wrong reason.
                EXPECT_TRUE(FileOpenInProcess(pages));
                fax.CancelFax();
            });
        }
    };
    fax.BeginTransmit();
    ASSERT_TRUE(RunUntil([&] { return ev.finished; }, std::chrono::seconds(std::getenv("VL_LIMIT") ? std::atoi(std::getenv("VL_LIMIT")) : 240))) << ::testing::PrintToString(ev.progress) << " errors " << ::testing::PrintToString(ev.errors) << " logs " << ::testing::PrintToString(ev.logs);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(ev.finish, kErrCancelRequested);
    EXPECT_EQ(fax.FaxProgress(), kFaxUserAbort);
    std::vector<int> logs = {lfaxTransmitStart, lfaxTransmitFail};
    EXPECT_EQ(ev.logs, logs);
    // Both hold as soon as the finish is reported: the session is over and the fax file let go,
    // with no further turn of the event loop.
    EXPECT_FALSE(fax.InSession());
    EXPECT_FALSE(FileOpenInProcess(pages));
    // The modem was told to hang up after the cancel.
    auto cmds = modem.Commands();
    // There must be a command after the cancel, or the search below would have an empty range.
    ASSERT_GT(cmds.size(), commandsAtCancel);
    // ("+++" has no line end of its own: the modem sees "+++ATH0".)
    EXPECT_TRUE(std::any_of(cmds.begin() + long(commandsAtCancel), cmds.end(),
                            [](const std::string& c) { return c.find("ATH") != std::string::npos; }));
    ASSERT_TRUE(modem.WaitFarEnd(60s));
    // The far end must see a broken call too: an error as its completion, and not both pages
    // received.
    EXPECT_NE(modem.Result().Completion, 0);
    EXPECT_LT(modem.Result().PagesRx, 2);
}

}  // namespace
}  // namespace vl
