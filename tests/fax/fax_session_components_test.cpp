// The send and receive fax components without a line: the message window's
// answers, joining files, the checks before a session, and the properties
// that live in the session's records.
#include "FaxTestUtil.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSender.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace vl {
namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "fax_session_components_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

intptr_t Send(TTelCustomAbstractFax& fax, uint32_t msg, intptr_t w = 0)
{
    return fax.HandlerWindow()->Dispatch(msg, w, reinterpret_cast<intptr_t>(fax.FaxHandle()));
}

class FaxComponents : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/fax_components_" + std::to_string(::getpid());
        std::filesystem::create_directories(dir_);
    }
    std::string Fxi(const std::string& name, int pages)
    {
        std::vector<test::Raster> r;
        for (int p = 0; p < pages; ++p)
            r.push_back(test::RandomRaster(1728, 20, uint32_t(p + 7)));
        std::string path = dir_ + "/" + name;
        EXPECT_EQ(test::WriteFxi(path, r, 1728, false), 0);
        return path;
    }
    std::string dir_;
};

TEST_F(FaxComponents, SendFaxDefaultsAndRecordProperties)
{
    TTelSendFax fax;
    EXPECT_EQ(fax.Kind(), 1);
    EXPECT_EQ(fax.FaxClass(), fcUnknown);
    EXPECT_EQ(fax.DesiredBPS(), 9600);
    EXPECT_EQ(fax.StatusInterval(), 1);
    EXPECT_EQ(fax.DialAttempts(), 3);
    EXPECT_EQ(fax.DialWait(), 60);
    EXPECT_EQ(fax.DialRetryWait(), 60);
    EXPECT_EQ(fax.MaxSendCount(), 50);
    EXPECT_EQ(fax.BufferMinimum(), 1000);
    EXPECT_TRUE(fax.ToneDial());
    EXPECT_TRUE(fax.DetectBusy());
    EXPECT_FALSE(fax.BlindDial());
    EXPECT_TRUE(fax.SafeMode());
    EXPECT_EQ(fax.FaxFileExt(), "FXI");
    // Kept in ticks, read back in seconds.
    fax.SetDialWait(30);
    EXPECT_EQ(fax.Sender()->Modem->DialWait, 30 * 1675 / 92);
    EXPECT_EQ(fax.DialWait(), 30);
    fax.SetStationID(std::string(25, 'x'));
    EXPECT_EQ(fax.StationID().size(), 20u);
    fax.SetExitOnError(true);
    fax.SetSoftwareFlow(true);
    EXPECT_EQ(fax.Sender()->Session->Options, foExitOnError | foSoftwareFlow);
    fax.SetDesiredECM(true);
    EXPECT_EQ(fax.Sender()->Modem->DesiredECM, '1');
    // FaxFile is the first entry of the list.
    fax.SetFaxFileList({"a.fxi", "b.fxi"});
    EXPECT_EQ(fax.FaxFile(), "a.fxi");
    fax.SetFaxFile("c.fxi");
    EXPECT_EQ(fax.FaxFileList(), std::vector<std::string>{"c.fxi"});
    EXPECT_EQ(fax.HandlerWindow()->objectName(), "telFaxHandler");
}

TEST_F(FaxComponents, MessageWindowAnswers)
{
    TTelSendFax fax;
    fax.SetPhoneNumber("555");
    fax.SetFaxFile("/tmp/Some File.fxi");
    fax.SetCoverFile("cover.txt");
    std::vector<std::pair<bool, bool>> statuses;
    std::vector<int> errors, finishes;
    fax.OnFaxStatus = [&](TTelCustomAbstractFax*, bool f, bool l) { statuses.emplace_back(f, l); };
    fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { errors.push_back(c); };
    fax.OnFaxFinish = [&](TTelCustomAbstractFax*, int32_t c) { finishes.push_back(c); };
    // Without OnFaxNext: one entry, then none.
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 1);
    EXPECT_EQ(fax.Sender()->Session->PhoneNumber, "555");
    EXPECT_EQ(fax.Sender()->Session->FaxFileName, "/tmp/Some File.fxi");
    EXPECT_EQ(fax.Sender()->Session->CoverFileName, "cover.txt");
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 0);
    Send(fax, FaxMsgStatus, 1);
    Send(fax, FaxMsgStatus, 3);
    Send(fax, FaxMsgStatus, 2);
    std::vector<std::pair<bool, bool>> st = {{true, false}, {false, false}, {false, true}};
    EXPECT_EQ(statuses, st);
    Send(fax, FaxMsgError, 0xE080);
    EXPECT_EQ(errors, std::vector<int>{-8064});
    Send(fax, FaxMsgFinish, intptr_t(uint16_t(-6005)));
    EXPECT_EQ(finishes, std::vector<int>{-6005});
    EXPECT_EQ(fax.Sender()->Session->FaxFileName, "");

    // With OnFaxNext: whatever it gives, until an empty number.
    int calls = 0;
    fax.OnFaxNext = [&](TTelCustomAbstractFax*, std::string& p, std::string& f, std::string& c) {
        if (++calls == 1) {
            p = "777";
            f = "x.fxi";
            c = "";
        }
    };
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 1);
    EXPECT_EQ(fax.PhoneNumber(), "777");
    EXPECT_EQ(fax.FaxFile(), "x.fxi");
    EXPECT_EQ(Send(fax, FaxMsgNextFile), 0);
}

// A receive's statuses, log entries and errors are never waited for: with the
// component's thread busy (no event processing) until the protocol's thread
// has told two calls' worth of them, and past the one-second deadline of a
// question after that, each reaches the component's handlers afterwards, in
// the order told, and what a handler reads of the session (progress, the
// caller, the fax's file, why it was not stored, the result) is what the
// session had when that notice went, whatever it has become since.
TEST_F(FaxComponents, AReceivesNoticesReachABusyWindowLaterInOrderWithWhatTheyTold)
{
    TTelReceiveFax fax;
    auto& rec = static_cast<TFaxReceiverRec&>(*fax.FaxHandle());
    TFaxSessionData& s = *rec.Session;
    std::vector<std::string> seen;
    fax.OnFaxStatus = [&](TTelCustomAbstractFax* f, bool first, bool last) {
        seen.push_back("status " + std::to_string(first) + std::to_string(last) + " " + std::to_string(f->FaxProgress()) +
                       " " + f->RemoteStationID());
    };
    fax.OnFaxLog = [&](TTelCustomAbstractFax* f, TFaxLogCode code) {
        seen.push_back("log " + std::to_string(code) + " " + f->FaxFile() + " " + std::to_string(fax.NotStoredError()) +
                       " " + std::to_string(fax.NotStoredErrno()) + " " + std::to_string(f->SessionErrorCode()));
    };
    fax.OnFaxError = [&](TTelCustomAbstractFax* f, int32_t code) {
        seen.push_back("error " + std::to_string(code) + " " + std::to_string(f->SessionHangupCode()) + " " +
                       std::to_string(f->FaxProgress()));
    };
    const std::string first = dir_ + "/FAX0001.FXI", second = dir_ + "/FAX0002.FXI";
    std::atomic<bool> done{false};
    std::thread t([&] {
        s.Progress = kFaxAnswering;
        NotifyFaxStatus(rec, true, false);
        s.RemoteID = "CALLER 1";
        s.Progress = kFaxGotRemoteID;
        NotifyFaxStatus(rec, false, false);
        s.FaxFileName = first;
        NotifyFaxLog(rec, lfaxReceiveStart);
        s.Progress = kFaxGettingPage;
        NotifyFaxStatus(rec, false, false);
        rec.Modem->HangupCode = 50;
        rec.NotStored = kErrDiskFull;
        rec.NotStoredErrno = ENOSPC;
        NotifyFaxError(rec, kErrFaxPageError);
        NotifyFaxLog(rec, lfaxReceiveFail);
        // The next call.
        s.FaxFileName.clear();
        s.ErrorCode = 0;
        rec.NotStored = 0;
        rec.NotStoredErrno = 0;
        rec.Modem->HangupCode = 0;
        s.RemoteID = "CALLER 2";
        s.Progress = kFaxGotRemoteID;
        s.FaxFileName = second;
        NotifyFaxLog(rec, lfaxReceiveStart);
        NotifyFaxLog(rec, lfaxReceiveOk);
        s.Progress = kFaxFinished;
        NotifyFaxStatus(rec, false, true);
        s.Progress = kFaxWaiting;
        s.RemoteID.clear();
        s.FaxFileName.clear();
        s.ErrorCode = kErrAbortNoCarrier;
        done = true;
    });
    // Busy until all are told (a bound for a stuck wait, not a measure), and a
    // question's deadline more.
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 60000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(kFaxNotifyTimeoutMs + 100));
    t.join();
    EXPECT_TRUE(seen.empty());
    QCoreApplication::processEvents();
    const std::string errNoSpace = std::to_string(ENOSPC), pageError = std::to_string(kErrFaxPageError);
    const std::vector<std::string> expect = {
        "status 10 " + std::to_string(kFaxAnswering) + " ",
        "status 00 " + std::to_string(kFaxGotRemoteID) + " CALLER 1",
        "log 4 " + first + " 0 0 0",
        "status 00 " + std::to_string(kFaxGettingPage) + " CALLER 1",
        "error " + pageError + " 50 " + std::to_string(kFaxGettingPage),
        "log 7 " + first + " -101 " + errNoSpace + " " + pageError,
        "log 4 " + second + " 0 0 0",
        "log 5 " + second + " 0 0 0",
        "status 01 " + std::to_string(kFaxFinished) + " CALLER 2",
    };
    EXPECT_EQ(seen, expect);
    // Outside a notice the session's own values.
    EXPECT_EQ(fax.FaxProgress(), kFaxWaiting);
    EXPECT_EQ(fax.SessionErrorCode(), kErrAbortNoCarrier);

    // A component that goes away drops what is queued for it and has not
    // started: none of it runs after it.
    seen.clear();
    {
        TTelReceiveFax gone;
        gone.OnFaxStatus = fax.OnFaxStatus;
        gone.OnFaxLog = fax.OnFaxLog;
        std::thread told([&] {
            NotifyFaxStatus(*gone.FaxHandle(), true, false);
            NotifyFaxLog(*gone.FaxHandle(), lfaxReceiveStart);
        });
        told.join();
        EXPECT_EQ(gone.HandlerWindow()->Waiting(), 2);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

TEST_F(FaxComponents, BeginTransmitChecksThePort)
{
    TTelSendFax fax;
    fax.SetComPort(nullptr);
    try {
        fax.BeginTransmit();
        FAIL() << "no port";
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrPortNotAssigned);
    }
    TTelComPort port;
    port.SetDevicePathForTesting("/dev/no-such-port");
    fax.SetComPort(&port);
    EXPECT_EQ(port.OutSize(), 8192);  // the fax settings go to a closed port
    EXPECT_EQ(port.Baud(), 19200);
    try {
        fax.BeginTransmit();
        FAIL() << "closed port";
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrCommNotOpen);
    }
    EXPECT_FALSE(fax.InSession());
}

struct Joiner : TTelSendFax {
    using TTelCustomSendFax::JoinFaxFiles;
};

TEST_F(FaxComponents, JoiningAddsThePageCounts)
{
    std::vector<std::string> files = {Fxi("a.fxi", 2), Fxi("b.fxi", 1), Fxi("c.fxi", 3)};
    Joiner fax;
    fax.SetFaxFileList(files);
    std::string out = dir_ + "/joined.fxi";
    ASSERT_EQ(fax.JoinFaxFiles(out), 0);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(out, h), 0);
    EXPECT_EQ(h.PageCount, 6);
    test::Raster page6, c3;
    ASSERT_EQ(test::ReadPage(out, 6, page6), 0);
    ASSERT_EQ(test::ReadPage(files[2], 3, c3), 0);
    EXPECT_EQ(page6, c3);
    // A file that is not a fax image: -8001.
    std::string bad = dir_ + "/bad.fxi";
    test::WriteFile(bad, std::vector<uint8_t>(100, 'x'));
    fax.SetFaxFileList({files[0], bad});
    EXPECT_EQ(fax.JoinFaxFiles(dir_ + "/joined2.fxi"), kErrFaxBadFormat);
    // A port check comes before any join: nothing is left behind.
    TTelComPort port;
    port.SetDevicePathForTesting("/dev/no-such-port");
    fax.SetComPort(&port);
    fax.SetFaxFileList(files);
    EXPECT_THROW(fax.BeginTransmit(), ETelException);
    EXPECT_TRUE(fax.JoinedFile().empty());
}

TEST_F(FaxComponents, CancelOutsideASessionDoesNothing)
{
    TTelSendFax fax;
    fax.CancelFax();
    EXPECT_FALSE(fax.Sender()->CancelRequested.load());
}

}  // namespace
}  // namespace vl
