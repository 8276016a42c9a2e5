// The fax server trying the set-up of a modem whose failure stands, over a
// scripted modem that has gone silent behind a port that still opens: the
// server's thread turns on while the try waits, and the try ends well however
// it ends: the modem mended (answering armed, the failure's end told), the
// port closed under it, another device chosen for the port (the try's end
// belongs to the port it was tried on, and the look asked for runs on the
// device chosen), or the server going away. Headless, so that the thread
// sanitizer runs it.
#include "comm/PosixSerialDevice.h"
#include "comm/TelComPort.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include "fax/TelFaxJobHandler.h"

#include "EventWait.h"
#include "FaxTestUtil.h"
#include "JobTestUtil.h"
#include "ScriptedModem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {
namespace {

using SM = vltest::ScriptedModem;

const char* const kReset = "ATE0Q0V1X4S0=0S2=43";

void App() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "fax_modem_try_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool WaitUntil(const std::function<bool()>& done, int limitMs = 60000) {
    for (int waited = 0; !done() && waited < limitMs; waited += 10) test::ProcessEventsFor(10);
    return done();
}

// A modem's whole set-up from its reset, its class found by asking it
// (Class 2), then answering armed.
std::vector<SM::Step> SetUpFromItsReset() {
    std::vector<SM::Step> steps = SM::Class2SetUpFoundByAsking();
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    steps.insert(steps.end(), answer.begin(), answer.end());
    return steps;
}

// OtherPortAsked: another device chosen for the port, and a look asked for
// after it (as "Select Port" does); OtherPortWanted: the look asked for
// while the try waits, before the other device is chosen.
enum class End { Mended, PortClosed, OtherPortAsked, OtherPortWanted, ServerGone };

TEST(FaxModemTry, ASilentModemIsTriedWhileTheServersThreadTurns) {
    App();
    // The set-up refused (the reset twice, as while the class is detected)
    // when answering is armed, and by the look after that session.
    const std::vector<SM::Step> refused = {SM::Expect(kReset), SM::Reply("ERROR"), SM::Expect(kReset),
                                           SM::Reply("ERROR")};
    const std::vector<SM::Step> mended = SetUpFromItsReset();
    struct Case {
        const char* name;
        End end;
    };
    for (const Case& c : {Case{"mended", End::Mended}, Case{"port closed", End::PortClosed},
                          Case{"another device chosen, then a look", End::OtherPortAsked},
                          Case{"a look asked for, then another device chosen", End::OtherPortWanted},
                          Case{"server gone", End::ServerGone}}) {
        SCOPED_TRACE(c.name);
        std::vector<SM::Step> script = refused;
        script.insert(script.end(), refused.begin(), refused.end());
        script.push_back(SM::Silent());
        if (c.end == End::Mended) script.insert(script.end(), mended.begin(), mended.end());
        SM modem(script);
        std::unique_ptr<SM> chosen;  // the device chosen for the port
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("vl-modem-try-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "jobs");
        std::filesystem::create_directories(dir / "in");
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        TTelFaxServerManager manager;
        manager.SetJobFileExt("fxj");
        manager.SetMonitorDir((dir / "jobs").string() + "/");
        auto server = std::make_unique<TTelFaxServer>();
        std::vector<TFaxModemFailure> told;
        server->OnFaxServerModemFailure = [&](TTelCustomFaxServer*, const TFaxModemFailure& f) { told.push_back(f); };
        server->SetComPort(&port);
        server->SetServerManager(&manager);
        server->SetDestinationDir((dir / "in").string());
        server->SetFaxClass(fcDetect);
        server->SetSendQueryInterval(3600);
        server->SetMonitorIncoming(true);
        ASSERT_TRUE(WaitUntil([&] { return server->ModemFailure().Failing && modem.Holding() && !port.Open(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        ASSERT_EQ(modem.Commands().size(), 4u);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].Command, kReset);
        EXPECT_FALSE(told[0].Unanswered);

        // A look tries the set-up: the thread turns while the modem is silent.
        int turns = 0;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&] { turns += modem.Commands().size() == 5; });
        counter.start();
        QTimer::singleShot(0, server.get(), [&] { server->QueryJobsNow(); });
        ASSERT_TRUE(WaitUntil([&] { return turns >= 50 || modem.Commands().size() >= 6; }));
        EXPECT_GE(turns, 50) << ::testing::PrintToString(modem.Commands());
        ASSERT_EQ(modem.Commands().size(), 5u) << ::testing::PrintToString(modem.Commands());
        EXPECT_TRUE(server->ModemTryRunning());
        EXPECT_TRUE(port.Open());
        EXPECT_FALSE(server->ReceiveArmed());
        counter.stop();

        switch (c.end) {
        case End::Mended:
            modem.Release();
            ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Done(); }))
                << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            EXPECT_FALSE(server->ModemFailure().Failing);
            ASSERT_EQ(told.size(), 2u);
            EXPECT_FALSE(told[1].Failing);
            EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
            server->SetMonitorIncoming(false);
            break;
        case End::PortClosed:
            // Another port chosen, say: the try gives up, its end is told
            // here, the failure stands, and the port stays closed.
            port.SetOpen(false);
            ASSERT_TRUE(WaitUntil([&] { return !server->ModemTryRunning(); }, 5000));
            test::ProcessEventsFor(100);
            EXPECT_FALSE(port.Open());
            EXPECT_TRUE(server->ModemFailure().Failing);
            EXPECT_TRUE(server->MonitorIncoming());
            EXPECT_FALSE(server->ReceiveArmed());
            EXPECT_EQ(modem.Commands().size(), 5u) << ::testing::PrintToString(modem.Commands());
            {
                // The port's lock went with it: the device is taken again at once.
                PosixSerialDevice other;
                EXPECT_EQ(other.Open(modem.SlavePath()), 0) << other.LastOpenErrno();
            }
            break;
        case End::OtherPortAsked:
        case End::OtherPortWanted: {
            // The device chosen works: it is set up from its reset, and
            // answering armed on it. What the try on the silent one left
            // (its reset unanswered) is not blamed on it, and its port
            // stays open.
            chosen = std::make_unique<SM>(mended);
            SM& other = *chosen;
            if (c.end == End::OtherPortWanted) server->QueryJobsNow();
            port.SetOpen(false);
            port.SetDevicePathForTesting(other.SlavePath());
            port.SetOpen(true);
            if (c.end == End::OtherPortAsked) server->QueryJobsNow();
            ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && other.Done(); }, 20000))
                << ::testing::PrintToString(other.Commands()) << ::testing::PrintToString(other.Faults())
                << ::testing::PrintToString(told.back().Command) << " failing " << told.back().Failing;
            EXPECT_TRUE(port.Open());
            EXPECT_FALSE(server->ModemFailure().Failing);
            ASSERT_EQ(told.size(), 2u) << told.back().Command;
            EXPECT_FALSE(told[1].Failing);
            EXPECT_TRUE(other.Faults().empty()) << ::testing::PrintToString(other.Faults());
            EXPECT_EQ(modem.Commands().size(), 5u) << ::testing::PrintToString(modem.Commands());
            server->SetMonitorIncoming(false);
            test::ProcessEventsFor(100);
            break;
        }
        case End::ServerGone:
            // The server goes while its try waits: the try gives up, and
            // nothing of it is told after.
            server.reset();
            test::ProcessEventsFor(100);
            EXPECT_EQ(told.size(), 1u);
            EXPECT_EQ(modem.Commands().size(), 5u) << ::testing::PrintToString(modem.Commands());
            break;
        }
        server.reset();
        std::filesystem::remove_all(dir);
    }
}

// Answering armed on a modem silent from the start: the receive's own set-up
// waits for the answer to its reset when another device is chosen for the
// port (closed, the other opened, a look asked for). The set-up's end
// belongs to the port it ran on: nothing of it is blamed on the device
// chosen, which is set up and answers.
TEST(FaxModemTry, AnotherDeviceChosenWhileAnsweringsSetUpWaitsIsSetUp) {
    App();
    SM silent({SM::Silent()});
    // Answering's own set-up from the reset: the class found, then armed.
    SM chosen({SM::Expect(kReset), SM::Reply("OK"), SM::Expect("AT+FCLASS=?"), SM::Reply("0,1,2"), SM::Reply("OK"),
               SM::Expect(kReset), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
               SM::Expect("AT+FCR=1"), SM::Reply("OK"), SM::Expect("AT+FLID=*"), SM::Reply("OK"),
               SM::Expect("AT+FAA=0"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
               SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")});
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vl-modem-setup-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "jobs");
    std::filesystem::create_directories(dir / "in");
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(silent.SlavePath());
    TTelFaxServerManager manager;
    manager.SetJobFileExt("fxj");
    manager.SetMonitorDir((dir / "jobs").string() + "/");
    auto server = std::make_unique<TTelFaxServer>();
    std::vector<TFaxModemFailure> told;
    std::vector<int32_t> fatal;
    server->OnFaxServerModemFailure = [&](TTelCustomFaxServer*, const TFaxModemFailure& f) { told.push_back(f); };
    server->OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
        fatal.push_back(code);
    };
    server->SetComPort(&port);
    server->SetServerManager(&manager);
    server->SetDestinationDir((dir / "in").string());
    server->SetFaxClass(fcDetect);
    server->SetSendQueryInterval(3600);
    server->SetMonitorIncoming(true);
    ASSERT_TRUE(WaitUntil([&] { return silent.Commands().size() == 1u; }));
    ASSERT_TRUE(server->ReceiveFax()->SessionSetUpRunning());

    port.SetOpen(false);
    port.SetDevicePathForTesting(chosen.SlavePath());
    port.SetOpen(true);
    server->QueryJobsNow();
    ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && chosen.Done(); }, 20000))
        << ::testing::PrintToString(chosen.Commands()) << ::testing::PrintToString(chosen.Faults())
        << (told.empty() ? std::string() : told.back().Command);
    test::ProcessEventsFor(200);
    EXPECT_TRUE(port.Open());
    EXPECT_FALSE(server->ModemFailure().Failing);
    EXPECT_TRUE(told.empty()) << told.front().Command;
    EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
    EXPECT_TRUE(chosen.Faults().empty()) << ::testing::PrintToString(chosen.Faults()) << ::testing::PrintToString(chosen.Commands());
    server->SetMonitorIncoming(false);
    server.reset();
    std::filesystem::remove_all(dir);
}

// A fax due, and the send's own set-up waiting for the answer to its reset
// on a modem silent from the start, when another device is chosen for the
// port: the send's end belongs to the port it began on. Its recipient goes
// back as it was (no attempt, no hold, no failure told), and the fax goes
// at once on the device chosen (which finds the line busy: one attempt).
TEST(FaxModemTry, AnotherDeviceChosenWhileASendsSetUpWaitsTakesTheFax) {
    App();
    SM silent({SM::Silent()});
    SM chosen(SM::Class2BusyCall("5551234"));
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vl-modem-send-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "jobs");
    std::filesystem::create_directories(dir / "in");
    const std::string image = (dir / "page.fxi").string();
    ASSERT_EQ(test::WriteFxi(image, {test::RandomRaster(1728, 40, 7)}, 1728, false), 0);
    const std::string job = (dir / "jobs" / "due.fxj").string();
    TTelFaxJobHandler::CreateJobFile(image, "", "due", "Us", job, test::Recipient("5551234", Now() - 1.0 / 86400));
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(silent.SlavePath());
    TTelFaxServerManager manager;
    manager.SetJobFileExt("fxj");
    manager.SetMonitorDir((dir / "jobs").string() + "/");
    auto server = std::make_unique<TTelFaxServer>();
    std::vector<TFaxModemFailure> told;
    std::vector<int32_t> finished;
    server->OnFaxServerModemFailure = [&](TTelCustomFaxServer*, const TFaxModemFailure& f) { told.push_back(f); };
    server->OnFaxServerFinish = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code) { finished.push_back(code); };
    server->OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
        finished.push_back(code);
    };
    server->SetComPort(&port);
    server->SetServerManager(&manager);
    server->SetDestinationDir((dir / "in").string());
    server->SetFaxClass(fcClass2);
    server->SetDialAttempts(3);
    server->SetSendQueryInterval(3600);
    server->QueryJobsNow();
    ASSERT_TRUE(WaitUntil([&] { return silent.Commands().size() == 1u; }));
    ASSERT_TRUE(server->Busy());

    port.SetOpen(false);
    port.SetDevicePathForTesting(chosen.SlavePath());
    port.SetOpen(true);
    ASSERT_TRUE(WaitUntil([&] { return chosen.Done() && !finished.empty() && !server->Busy(); }, 30000))
        << ::testing::PrintToString(chosen.Commands()) << ::testing::PrintToString(chosen.Faults())
        << ::testing::PrintToString(finished) << (told.empty() ? std::string() : told.back().Command);
    test::ProcessEventsFor(200);
    EXPECT_TRUE(chosen.Faults().empty()) << ::testing::PrintToString(chosen.Faults());
    EXPECT_EQ(finished, std::vector<int32_t>{kErrFaxBusy});
    EXPECT_TRUE(told.empty()) << told.front().Command;
    EXPECT_FALSE(server->ModemFailure().Failing);
    TFaxRecipientRec onFile;
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, onFile), 0);
    EXPECT_EQ(onFile.Status, kRecipientPending);
    EXPECT_EQ(onFile.Attempts, 1);
    EXPECT_EQ(onFile.LastError, kErrFaxBusy);
    server.reset();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace vl
