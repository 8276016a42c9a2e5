// The fax server in real time over a worn line: the soft modem's audio gets
// clicks (bursts of noise of 40 ms, one every 2.5 s on average each way, at
// seeded times), and a click over some of the far end's frames whatever the
// call's timing, so that the modem answers each with ERROR. A damaged
// response is answered by a repeat of the command, a damaged command is
// listened for again or asked for (CRP): a one-page send and a one-page
// receive through the real server complete, and the far end confirms the
// page.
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
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using H = TTelFaxJobHandler;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "fax_noisy_line_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using test::RunUntil;

// Clicks on a worn line (one every 2.5 s on average each way), and a click
// over each of the far end's frames given, whatever the call's timing.
vltest::SoftFaxModem::Options Noisy(uint32_t seed, std::vector<uint8_t> hits)
{
    vltest::SoftFaxModem::Options opt;
    opt.FarModems = 1 | 2;  // V.27ter and V.29, as the program
    opt.Clicks.Seed = seed;
    opt.HitFarFrames = std::move(hits);
    return opt;
}

// The shared rig, and a one-page job.
struct ServerRig : test::ServerRig {
    explicit ServerRig(vltest::SoftFaxModem::Options opt) : test::ServerRig((App(), std::move(opt))) {}
    void DropJob()
    {
        ASSERT_FALSE(test::ServerRig::DropJob("job", {vltest::PatternPage(1728, false, 200, 1).Rows}).empty());
    }
};

constexpr uint32_t kSendSeeds[] = {2, 3};
constexpr uint32_t kReceiveSeeds[] = {2, 4};

TEST(FaxNoisyLine, AOnePageSendOverClicksCompletesAndTheFarEndHasThePage)
{
    for (uint32_t seed : kSendSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // The far end's DIS, CFR and MCF come damaged once each.
        vltest::SoftFaxModem::Options opt = Noisy(seed, {0x80, 0x84, 0x8C});
        test::ScratchDir rx;
        opt.RxTiff = rx / "rx.tif";
        ServerRig rig(opt);
        rig.server.SetSendQueryInterval(1);
        rig.DropJob();
        ASSERT_TRUE(RunUntil([&] { return !rig.outcomes.empty(); }, 300s));
        EXPECT_EQ(rig.outcomes[0].mode, fsmSending);
        EXPECT_EQ(rig.outcomes[0].code, 0);
        // The far end took the page (it answered MCF) and the call's end.
        // Its completion code may keep a time-out met on the way.
        ASSERT_TRUE(rig.modem.WaitFarEnd(60s));
        EXPECT_EQ(rig.modem.Result().PagesRx, 1) << rig.modem.Result().CompletionText;
        EXPECT_EQ(rig.modem.Dialled().size(), 1u);
    }
}

TEST(FaxNoisyLine, AOnePageReceiveOverClicksCompletesAndTheFarEndHasItConfirmed)
{
    for (uint32_t seed : kReceiveSeeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::ScratchDir tx;
        ASSERT_TRUE(vltest::WriteFaxTiff(tx / "tx.tif", {vltest::PatternPage(1728, false, 200, 1)}));
        // The far end's DCS and EOP come damaged once each.
        vltest::SoftFaxModem::Options opt = Noisy(seed, {0x82, 0x2E});
        // The clicks from the call's first sample, the answer and the CSI
        // and DIS that follow it included.
        opt.ClicksFromCall = true;
        opt.TxTiff = tx / "tx.tif";
        ServerRig rig(opt);
        rig.server.SetMonitorIncoming(true);
        ASSERT_TRUE(RunUntil([&] { return rig.server.ReceiveFax()->FaxProgress() == kFaxWaiting; }, 30s));
        rig.modem.StartIncomingCall(5, 1000);
        ASSERT_TRUE(RunUntil([&] { return !rig.outcomes.empty(); }, 300s));
        EXPECT_EQ(rig.outcomes[0].mode, fsmReceiving);
        EXPECT_EQ(rig.outcomes[0].code, 0);
        ASSERT_TRUE(rig.modem.WaitFarEnd(60s));
        EXPECT_EQ(rig.modem.Result().Completion, 0) << rig.modem.Result().CompletionText;
        EXPECT_EQ(rig.modem.Result().PagesTx, 1);
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader((rig.dir.Path() / "in" / "FAX00001.fxi").string(), h), 0);
        EXPECT_EQ(h.PageCount, 1);
        rig.server.SetMonitorIncoming(false);
    }
}

}  // namespace
}  // namespace vl
