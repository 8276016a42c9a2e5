// Class 1 calls on a line that damages frames, played by the scripted modem:
// a frame whose check failed comes as the frame and then ERROR (T.31). The
// sender listens again for a damaged DIS, sends the DCS and the training
// again when their answer was damaged, and the post-page message again when
// its answer was; only after three sends without an answer does the call
// fail, and then with the protocol's error, not the modem's.
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "Class1Script.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxFraming.h"
#include "fax/FaxSender.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
using test::App;
using test::RunUntil;

class Class1Repeats : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/class1_repeats_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/page.fxi";
        ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 1)}, 1728, false), 0);
    }
    // The call up to the far end's CSI, and its DIS (damaged first when asked).
    std::vector<SM::Step> CallToDis(bool disDamaged)
    {
        TFaxModemSet all;
        all.V27ter = all.V29 = true;
        TFaxDisBytes dis = BuildDis(all, 9600);
        std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
        std::string disFrame = std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
        std::vector<SM::Step> s = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
                                   SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                   SM::Expect("ATDT77"), SM::Reply("CONNECT"), SM::Frame(csi)};
        if (disDamaged) {
            s.push_back(SM::Expect("AT+FRH=3"));
            s.push_back(SM::Reply("CONNECT"));
            s.push_back(SM::Frame(disFrame, /*badFcs=*/true));
        }
        s.push_back(SM::Expect("AT+FRH=3"));
        s.push_back(SM::Reply("CONNECT"));
        s.push_back(SM::Frame(disFrame));
        return s;
    }
    static void Add(std::vector<SM::Step>& script, const std::vector<SM::Step>& more)
    {
        script.insert(script.end(), more.begin(), more.end());
    }
    // "AT+FRH=3" answered by a damaged frame of the far end.
    static std::vector<SM::Step> DamagedFrame(uint8_t fcf)
    {
        return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(test::Class1Frame(fcf), true)};
    }
    struct Run {
        int32_t finish = 1;
        std::vector<int32_t> errors;
        int confirmed = 0;
    };
    Run Send(SM& modem)
    {
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        TTelSendFax fax;
        fax.SetComPort(&port);
        port.SetOpen(true);
        fax.SetFaxClass(fcClass1);
        fax.SetDesiredBPS(9600);
        fax.SetPhoneNumber("77");
        fax.SetFaxFile(file_);
        Run run;
        bool finished = false;
        fax.OnFaxError = [&](TTelCustomAbstractFax*, int32_t c) { run.errors.push_back(c); };
        fax.OnFaxFinish = [&](TTelCustomAbstractFax*, int32_t c) {
            run.finish = c;
            finished = true;
        };
        fax.BeginTransmit();
        EXPECT_TRUE(RunUntil([&] { return finished; }, 90s)) << ::testing::PrintToString(modem.Commands());
        run.confirmed = fax.PagesConfirmed();
        return run;
    }
    std::string dir_;
    std::string file_;
};

// Each phase's answer damaged once: the DIS, the CFR after the training, the
// MCF after the page. Each command goes again and the fax is sent.
TEST_F(Class1Repeats, ASendRepeatsEachCommandWhoseAnswerTheLineDamaged)
{
    std::vector<SM::Step> script = CallToDis(/*disDamaged=*/true);
    Add(script, test::DteFrames(2));      // TSI, DCS
    Add(script, test::DataPhase("96"));   // training check
    Add(script, DamagedFrame(0x84));      // CFR, damaged
    Add(script, test::DteFrames(1));      // DCS again
    Add(script, test::DataPhase("96"));   // training again
    Add(script, test::FarFrame(0x84));    // CFR
    Add(script, test::DataPhase("96"));   // the page
    Add(script, test::DteFrames(1));      // EOP
    Add(script, DamagedFrame(0x8C));      // MCF, damaged
    Add(script, test::DteFrames(1));      // EOP again
    Add(script, test::FarFrame(0x8C));    // MCF
    Add(script, test::DteFrames(1));      // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(run.confirmed, 1);
    auto data = modem.ReceivedData();
    // TSI, DCS, TCF, DCS, TCF, page, EOP, EOP, DCN.
    ASSERT_EQ(data.size(), 9u);
    EXPECT_EQ(uint8_t(data[1][2]), 0x83);  // DCS
    EXPECT_EQ(uint8_t(data[3][2]), 0x83);  // DCS again
    EXPECT_EQ(uint8_t(data[6][2]), 0x2F);  // EOP
    EXPECT_EQ(uint8_t(data[7][2]), 0x2F);  // EOP again
    EXPECT_EQ(uint8_t(data[8][2]), 0xFB);  // DCN
}

// The far end asks for a repeat (CRP) of the DCS, then of the post-page
// message: each goes again.
TEST_F(Class1Repeats, ASendAnswersACrpWithItsCommandAgain)
{
    std::vector<SM::Step> script = CallToDis(false);
    Add(script, test::DteFrames(2));
    Add(script, test::DataPhase("96"));
    Add(script, test::FarFrame(kFcfCRP));
    Add(script, test::DteFrames(1));      // DCS again
    Add(script, test::DataPhase("96"));
    Add(script, test::FarFrame(0x84));
    Add(script, test::DataPhase("96"));
    Add(script, test::DteFrames(1));      // EOP
    Add(script, test::FarFrame(kFcfCRP));
    Add(script, test::DteFrames(1));      // EOP again
    Add(script, test::FarFrame(0x8C));
    Add(script, test::DteFrames(1));      // DCN
    script.push_back(SM::Expect("ATH"));
    script.push_back(SM::Reply("OK"));
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, 0) << ::testing::PrintToString(run.errors);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_EQ(run.confirmed, 1);
}

// Three sends of the DCS and the training whose answers all came damaged:
// the call fails as the protocol's, never as the modem's (-8061).
TEST_F(Class1Repeats, ASendWhoseRepeatsAreSpentFailsWithTheProtocolsError)
{
    std::vector<SM::Step> script = CallToDis(false);
    Add(script, test::DteFrames(2));
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            Add(script, test::DteFrames(1));
        Add(script, test::DataPhase("96"));
        Add(script, DamagedFrame(0x84));
    }
    SM modem(script);
    Run run = Send(modem);
    EXPECT_EQ(run.finish, kErrTooManyErrors) << ::testing::PrintToString(run.errors);
    EXPECT_EQ(run.confirmed, 0);
    // Exactly three DCS went out.
    int dcs = 0;
    for (const std::string& d : modem.ReceivedData())
        dcs += d.size() > 2 && uint8_t(d[2]) == 0x83;
    EXPECT_EQ(dcs, 3);
}

}  // namespace
}  // namespace vl
