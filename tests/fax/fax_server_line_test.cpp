// The fax server in real time against the soft modem: a job dropped into the
// job folder is sent at the next query and deleted when done; a busy number is
// dialled again only when its retry time has come, until it goes through; a fax
// sent by the far end while the server answers arrives as "FAX00001.fxi".
#include "FaxTestUtil.h"
#include "EventWait.h"
#include "FaxTiff.h"
#include "JobTestUtil.h"
#include "ServerRig.h"
#include "SoftFaxModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxImage.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <filesystem>
#include <unistd.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using H = TTelFaxJobHandler;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "fax_server_line_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using test::RunUntil;

// The shared rig, with the times of each send's start and its recipient's own
// time then.
struct ServerRig : test::ServerRig {
    std::vector<TDateTime> dialTimes;  // when each send started
    std::vector<TDateTime> dueTimes;   // the recipient's own time at each start

    explicit ServerRig(vltest::SoftFaxModem::Options opt) : test::ServerRig((App(), std::move(opt))) {
        server.SetDialAttempts(3);  // the server's own default
        mgr.OnQueried = [this](TTelFaxServerManager*, TTelCustomFaxServer*, const std::string& job) {
            if (job.empty()) return;
            TFaxRecipientRec r;
            if (H::ReadRecipient(job, server.RecipientNum(), r) == 0) dueTimes.push_back(r.SendTime);
            dialTimes.push_back(Now());
        };
    }
    // A job of two normal pages for one recipient, due now.
    std::string DropJob(const std::string& name) {
        std::vector<test::Raster> pages;
        for (int p = 0; p < 2; ++p) pages.push_back(vltest::PatternPage(1728, false, 120, p + 1).Rows);
        std::string job = test::ServerRig::DropJob(name, pages, false, "$I  Page $P of $N");
        EXPECT_FALSE(job.empty());
        return job;
    }
};

TEST(FaxServerLine, AJobDroppedInTheFolderIsSentAtTheNextQueryAndDeleted) {
    vltest::SoftFaxModem::Options opt;
    test::ScratchDir rx;
    opt.RxTiff = rx / "rx.tif";
    ServerRig rig(opt);
    rig.server.SetSendQueryInterval(1);
    const std::string job = rig.DropJob("letter");
    ASSERT_TRUE(RunUntil([&] { return !rig.outcomes.empty(); }, 240s));
    EXPECT_EQ(rig.outcomes[0].mode, fsmSending);
    EXPECT_EQ(rig.outcomes[0].code, 0);
    EXPECT_FALSE(std::filesystem::exists(job));
    ASSERT_TRUE(rig.modem.WaitFarEnd(30s));
    EXPECT_EQ(rig.modem.Result().Completion, 0) << rig.modem.Result().CompletionText;
    EXPECT_EQ(rig.modem.Result().PagesRx, 2);
    EXPECT_EQ(rig.modem.Dialled(), std::vector<std::string>{"5551234"});
    // Not answering: the port is let go after the next query.
    ASSERT_TRUE(RunUntil([&] { return !rig.port.Open(); }, 30s));
}

TEST(FaxServerLine, ABusyNumberIsRetriedRetryWaitApartUntilItGoesThrough) {
    vltest::SoftFaxModem::Options opt;
    test::ScratchDir rx;
    opt.RxTiff = rx / "rx.tif";
    opt.BusyCount = 2;
    ServerRig rig(opt);
    rig.server.SetDialAttempts(3);
    rig.server.SetDialRetryWait(3);
    rig.server.SetSendQueryInterval(1);
    const std::string job = rig.DropJob("busy");
    ASSERT_TRUE(RunUntil([&] { return rig.outcomes.size() == 3; }, 300s));
    EXPECT_EQ(rig.outcomes[0].code, kErrFaxBusy);
    EXPECT_EQ(rig.outcomes[1].code, kErrFaxBusy);
    EXPECT_EQ(rig.outcomes[2].code, 0);
    EXPECT_EQ(rig.modem.Dialled().size(), 3u);
    ASSERT_EQ(rig.dialTimes.size(), 3u);
    ASSERT_EQ(rig.dueTimes.size(), 3u);
    // Each redial waited for the time the busy result set: the retry wait after
    // the busy answer came, never the second-later query after the session.
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_GE(rig.dialTimes[i], rig.dueTimes[i]) << i;
        EXPECT_GE(rig.dueTimes[i], rig.dialTimes[i - 1] + 3.0 / 86400) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(job));
    ASSERT_TRUE(rig.modem.WaitFarEnd(30s));
    EXPECT_EQ(rig.modem.Result().PagesRx, 2);
}

TEST(FaxServerLine, AFaxFromTheFarEndArrivesAsTheFirstNumberedFile) {
    test::ScratchDir tx;
    std::vector<vltest::FaxRaster> pages = {vltest::PatternPage(1728, true, 300, 1),
                                            vltest::PatternPage(1728, false, 150, 2)};
    ASSERT_TRUE(vltest::WriteFaxTiff(tx / "tx.tif", pages));
    vltest::SoftFaxModem::Options opt;
    opt.TxTiff = tx / "tx.tif";
    ServerRig rig(opt);
    std::vector<std::string> accepted;
    rig.server.OnFaxServerAccept = [&](TTelCustomFaxServer* s, bool& accept) {
        accepted.push_back(s->CurrentRemoteStationID());
        accept = true;
    };
    rig.server.SetMonitorIncoming(true);
    ASSERT_TRUE(RunUntil([&] { return rig.server.ReceiveFax()->FaxProgress() == kFaxWaiting; }, 30s));
    rig.modem.StartIncomingCall(5, 1000);
    ASSERT_TRUE(RunUntil([&] { return !rig.outcomes.empty(); }, 240s));
    EXPECT_EQ(rig.outcomes[0].mode, fsmReceiving);
    EXPECT_EQ(rig.outcomes[0].code, 0);
    const std::string expected = (rig.dir.Path() / "in" / "FAX00001.fxi").string();
    EXPECT_EQ(rig.server.FaxFile(), expected);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(expected, h), 0);
    EXPECT_EQ(h.PageCount, 2);
    EXPECT_EQ(accepted, std::vector<std::string>{"FAR END"});
    // Answering is armed again for the next call.
    ASSERT_TRUE(RunUntil([&] { return rig.server.ReceiveArmed(); }, 30s));
    rig.server.SetMonitorIncoming(false);
}

// A caller hangs up in the middle of page 1 of 3 (the line goes dead); a
// second caller rings 10 s later, a ring every 5 s: it is answered and its
// fax received. Both calls are told: the first with the caller's hang-up and
// what came of its page kept, the second whole.
TEST(FaxServerLine, TheNextCallerAfterAHangUpInAPageIsAnswered) {
    test::ScratchDir tx;
    std::vector<vltest::FaxRaster> pages;
    for (int p = 0; p < 3; ++p) pages.push_back(vltest::PatternPage(1728, false, 600, p + 1));
    ASSERT_TRUE(vltest::WriteFaxTiff(tx / "tx.tif", pages));
    vltest::SoftFaxModem::Options opt;
    opt.TxTiff = tx / "tx.tif";
    ServerRig rig(opt);
    rig.server.SetFaxClass(fcClass1);
    ASSERT_TRUE(rig.WaitForCalls());
    rig.modem.StartIncomingCall(5, 5000);
    // The line is cut once page 1 has been coming for a while (in the
    // line's own time).
    int64_t pageAt = -1;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (pageAt < 0 && rig.server.ReceiveFax()->FaxProgress() == kFaxGettingPage)
                pageAt = rig.modem.AudioMs();
            return pageAt >= 0 && rig.modem.AudioMs() - pageAt >= 1500;
        },
        240s));
    ASSERT_EQ(rig.server.ReceiveFax()->FaxHandle()->Session->CurrentPage, 1);
    ASSERT_EQ(rig.server.ReceiveFax()->FaxProgress(), kFaxGettingPage);
    rig.modem.CutLine();
    const int64_t cutAt = rig.modem.AudioMs();
    ASSERT_TRUE(RunUntil([&] { return rig.modem.AudioMs() - cutAt >= 10000; }, 120s));
    rig.modem.StartIncomingCall(8, 5000);
    ASSERT_TRUE(RunUntil([&] { return rig.outcomes.size() >= 2; }, 300s))
        << "calls ended: " << rig.outcomes.size() << ", rings of the second call: " << rig.modem.RingsSent();
    ASSERT_TRUE(rig.modem.WaitFarEnd(60s));
    EXPECT_EQ(rig.modem.Result().Completion, 0) << rig.modem.Result().CompletionText;
    EXPECT_EQ(rig.modem.Result().PagesTx, 3);
    ASSERT_EQ(rig.outcomes.size(), 2u);
    EXPECT_EQ(rig.outcomes[0].mode, fsmReceiving);
    EXPECT_EQ(rig.outcomes[0].code, kErrAbortNoCarrier);
    EXPECT_EQ(rig.outcomes[1].mode, fsmReceiving);
    EXPECT_EQ(rig.outcomes[1].code, 0);
    // The first fax is what came of its page 1; the second is whole.
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(rig.Received(1), h), 0);
    EXPECT_EQ(h.PageCount, 1);
    ASSERT_EQ(ReadFaxFileHeader(rig.Received(2), h), 0);
    EXPECT_EQ(h.PageCount, 3);
    EXPECT_EQ(h.InPart(), TFaxInPart::Whole);
    // Answering is armed again for the next call.
    ASSERT_TRUE(RunUntil([&] { return rig.server.ReceiveArmed(); }, 30s));
    rig.server.SetMonitorIncoming(false);
}

} // namespace
} // namespace vl
