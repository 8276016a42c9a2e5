// Sends whose modem never stops talking and never gets anywhere, played by
// the scripted modem: lines that are none of the answers a state waits for,
// and far-end frames that are never the last of an answer. Each would re-arm
// the state's wait for ever; the call must end by itself, with the error of
// the wait that ran out: the dial wait before the answer, T.30's T1 for a
// Class 2 phase B and for a Class 1 DIS (its listens answered by a carrier
// and no frame), T4 and T2 for the whole answer to a Class 1 training or
// post-page message.
#include "Class1Script.h"
#include "EventLoop.h"
#include "FaxTestUtil.h"
#include "ScriptedModem.h"
#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

using namespace std::chrono_literals;
using SM = vltest::ScriptedModem;
using Steps = std::vector<SM::Step>;
using test::App;
using test::RunUntil;

Steps Join(std::initializer_list<Steps> parts)
{
    Steps all;
    for (const Steps& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// `body` again and again, for far longer than any of the sender's waits and
// than the test waits for the call's end.
Steps Forever(const Steps& body)
{
    Steps all;
    for (int i = 0; i < 200; ++i)
        all.insert(all.end(), body.begin(), body.end());
    return all;
}

Steps Class1ToDial()
{
    return {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"),         SM::Reply("OK"),
            SM::Expect("AT+FTM=?"),            SM::Reply("24,48,72,73,74,96,97,98"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"),         SM::Reply("OK"),
            SM::Expect("ATDT77")};
}

// The answer up to the DIS, the TSI and DCS, the training check.
Steps Class1ToTrainingAnswer()
{
    TFaxModemSet all;
    all.V27ter = all.V29 = true;
    TFaxDisBytes dis = BuildDis(all, 9600);
    const std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    const std::string disFrame =
        std::string("\xFF\x13\x80", 3) + std::string(reinterpret_cast<const char*>(dis.b), 4);
    return Join({Class1ToDial(),
                 {SM::Reply("CONNECT"), SM::Frame(csi), SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"),
                  SM::Frame(disFrame)},
                 test::DteFrames(2), test::DataPhase("96")});
}

// One more frame of an answer that is not its last (a CSI), each asked for
// by the sender; the modem takes its time to look for the next request.
Steps EndlessFrames()
{
    const std::string csi = std::string("\xFF\x03\x40", 3) + std::string(20, ' ');
    return Forever({SM::SkipTo("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(csi), SM::Pause(1000)});
}

Steps Class2ToDial()
{
    return {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
            SM::Expect("AT+FLID=*"),           SM::Reply("OK"), SM::Expect("AT+FDIS=*"),   SM::Reply("OK"),
            SM::Expect("ATDT77")};
}

Steps Class20ToDial()
{
    return {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2.0"), SM::Reply("OK"),
            SM::Expect("AT+FLI=*"),            SM::Reply("OK"), SM::Expect("AT+FLO=2"),      SM::Reply("OK"),
            SM::Expect("AT+FNR=1,1,1,0"),      SM::Reply("OK"), SM::Expect("AT+FIS=*"),      SM::Reply("OK"),
            SM::Expect("ATDT77")};
}

class SenderWaitBounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        dir_ = testing::TempDir() + "/sender_wait_bounds_" + std::to_string(::getpid());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        file_ = dir_ + "/page.fxi";
        ASSERT_EQ(test::WriteFxi(file_, {test::ChartRaster(1728, 60, 1)}, 1728, false), 0);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    struct Case {
        const char* name;
        TFaxClass cls;
        Steps script;
        int32_t error;  // the call's error, which its finish carries (0: sent)
        int confirmed = 0;  // pages the far end took
    };

    // Every case's call at once, each on its own modem, so that the bounds are
    // waited for once whatever the number of cases.
    template <size_t N>
    void RunAll(const Case (&cases)[N])
    {
        struct Call {
            std::unique_ptr<SM> modem;
            std::unique_ptr<TTelComPort> port;
            std::unique_ptr<TTelSendFax> fax;
            std::vector<int32_t> errors;
            int32_t finish = 1;
            bool finished = false;
        };
        std::vector<std::unique_ptr<Call>> calls;
        for (const Case& c : cases) {
            auto call = std::make_unique<Call>();
            Call& k = *call;
            k.modem = std::make_unique<SM>(c.script);
            k.port = std::make_unique<TTelComPort>();
            k.port->SetComNumber(7);
            k.port->SetDevicePathForTesting(k.modem->SlavePath());
            k.port->SetTapiMode(tmOff);
            k.fax = std::make_unique<TTelSendFax>();
            k.fax->SetComPort(k.port.get());
            k.port->SetOpen(true);
            k.fax->SetFaxClass(c.cls);
            k.fax->SetDesiredBPS(9600);
            k.fax->SetDialWait(15);
            k.fax->SetPhoneNumber("77");
            k.fax->SetFaxFile(file_);
            k.fax->OnFaxError = [&k](TTelCustomAbstractFax*, int32_t e) { k.errors.push_back(e); };
            k.fax->OnFaxFinish = [&k](TTelCustomAbstractFax*, int32_t e) {
                k.finish = e;
                k.finished = true;
            };
            calls.push_back(std::move(call));
        }
        for (auto& k : calls)
            k->fax->BeginTransmit();
        RunUntil([&] { return std::all_of(calls.begin(), calls.end(), [](const auto& k) { return k->finished; }); },
                 200s);
        for (size_t i = 0; i < N; ++i) {
            const Case& c = cases[i];
            Call& k = *calls[i];
            SCOPED_TRACE(c.name);
            EXPECT_TRUE(k.finished) << "the call never ended: " << ::testing::PrintToString(k.modem->Commands());
            if (!k.finished)
                continue;
            EXPECT_EQ(k.finish, c.error) << ::testing::PrintToString(k.errors);
            if (c.error == 0) {
                EXPECT_TRUE(k.errors.empty()) << ::testing::PrintToString(k.errors);
            } else {
                EXPECT_FALSE(k.errors.empty());
                if (!k.errors.empty()) {
                    EXPECT_EQ(k.errors.front(), c.error) << ::testing::PrintToString(k.errors);
                }
            }
            EXPECT_EQ(k.fax->PagesConfirmed(), c.confirmed);
            // The sender gave up; the modem would have gone on.
            EXPECT_FALSE(k.modem->Done()) << ::testing::PrintToString(k.modem->Commands());
        }
        for (auto& k : calls)
            k->port->SetOpen(false);
    }

    std::string dir_;
    std::string file_;
};

TEST_F(SenderWaitBounds, AModemThatNeverGetsAnywhereEndsTheCall)
{
    const Steps ringing = Forever({SM::Pause(1000), SM::Reply("RINGING")});
    // A Class 2 page sent, the modem asked for the far end's word on it.
    const Steps afterPage =
        Join({SM::Class2CallToPage("77"), {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2")}});
    const Case cases[] = {
        {"Class 1, lines before the answer", fcClass1, Join({Class1ToDial(), ringing}), kErrFaxNoAnswer},
        {"Class 1, the answer to the training never ends", fcClass1,
         Join({Class1ToTrainingAnswer(), EndlessFrames()}), kErrFatalTimeout},
        {"Class 1, the answer to the page never ends", fcClass1,
         Join({Class1ToTrainingAnswer(), test::FarFrame(0x84), test::DataPhase("96"), test::DteFrames(1),
               EndlessFrames()}),
         kErrFatalTimeout},
        // Each listen answered CONNECT and OK with no frame: no frame ever
        // comes, and the sender's counts and waits run out (T1 for the DIS).
        {"Class 1, each listen for the DIS a carrier without a frame", fcClass1,
         Join({Class1ToDial(), {SM::Reply("CONNECT"), SM::AnswerUntil("CONNECT\r\n\r\nOK", "ATH")}}),
         kErrFaxNoAnswer},
        {"Class 1, each listen for the answer to the training a carrier without a frame", fcClass1,
         Join({Class1ToTrainingAnswer(), {SM::AnswerUntil("CONNECT\r\n\r\nOK", "ATH")}}), kErrTooManyErrors},
        {"Class 2, lines before the connection", fcClass2, Join({Class2ToDial(), ringing}), kErrFaxNoAnswer},
        {"Class 2, the far end's identity again and again", fcClass2,
         Join({Class2ToDial(), {SM::Reply("+FCON")}, Forever({SM::Pause(1000), SM::Reply("+FCSI:\"1234\"")})}),
         kErrFatalTimeout},
        {"Class 2, OK to every AT+FDT", fcClass2,
         Join({Class2ToDial(), {SM::Reply("+FCON"), SM::Reply("+FDIS:0,3,0,2,0,0,0,0"), SM::Reply("OK")},
               Forever({SM::SkipTo("AT+FDT"), SM::Pause(1000), SM::Reply("OK")})}),
         kErrFatalTimeout},
        {"Class 2, the page's status again and again", fcClass2,
         Join({afterPage, Forever({SM::Pause(1000), SM::Reply("+FPTS:1")})}), kErrFatalTimeout, 1},
        {"Class 2, the hang-up report again and again after the last page", fcClass2,
         Join({afterPage, {SM::Reply("+FPTS:1")}, Forever({SM::Pause(1000), SM::Reply("+FHNG:0")})}), 0, 1},
        {"Class 2.0, the rejected page's status again and again", fcClass2_0,
         Join({Class20ToDial(),
               {SM::Reply("+FCO"), SM::Reply("+FCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDT"),
                SM::Reply("CONNECT"), SM::ReceiveData(), SM::Pause(500), SM::Reply("ERROR"),
                SM::Expect("AT+FPS?")},
               Forever({SM::Pause(1000), SM::Reply("+FPS:2")})}),
         kErrFatalTimeout},
    };
    RunAll(cases);
}

}  // namespace
}  // namespace vl
