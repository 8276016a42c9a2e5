/*
 * Checks the fax server, its manager and the driver interface, first through their properties
 * alone and then through whole sends against a scripted modem. In the send tests a job file goes
 * into a folder the manager watches, the server takes it from there and dials through a port
 * opened on the modem's device path, and the result is read back from the finish code and from the
 * job's recipient record. Polling is switched off in those tests, so a job starts only at
 * QueryJobsNow, and RunUntil must then process events for the result to arrive. Each test creates
 * App before any component.
 */
#include "comm/ResultCodes.h"
#include "EventWait.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "core/DialCharacters.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "FaxTestUtil.h"
#include "JobTestUtil.h"
#include "ScriptedModem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace vl {
namespace {

struct App {
    App() {
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps references to argc and argv, so they must live as long as the
            // application does. All three are static and last to the end of the process, and later
            // tests find the existing instance.
            static int argc = 1;
            static char name[] = "fax_server_test";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
    }
};

TEST(FaxServer, DefaultsAndLimits) {
    App app;
    TTelFaxServer server;
    EXPECT_EQ(server.DialAttempts(), 3);
    EXPECT_EQ(server.DialRetryWait(), 60);
    EXPECT_EQ(server.SendQueryInterval(), 30);
    EXPECT_TRUE(server.QueryTimerActive());
    // The interval is set in seconds and the timer runs in milliseconds: 30 becomes 30000.
    EXPECT_EQ(server.QueryTimerInterval(), 30000);
    EXPECT_FALSE(server.MonitorIncoming());
    EXPECT_EQ(server.FaxFileExt(), "FXI");

    // Text that is too long is cut without an error: 30 characters become 20 here, and 50 become
    // 40 for the dial prefix below.
    server.SetStationID(std::string(30, 'S'));
    EXPECT_EQ(server.StationID(), std::string(20, 'S'));
    server.SetDialPrefix(std::string(50, '9'));
    EXPECT_EQ(server.DialPrefix(), std::string(40, '9'));

    // PrintOnReceive needs a fax printer.
    server.SetPrintOnReceive(true);
    EXPECT_FALSE(server.PrintOnReceive());
    QObject printer;
    server.SetFaxPrinter(&printer);
    server.SetPrintOnReceive(true);
    EXPECT_TRUE(server.PrintOnReceive());
    // Taking the printer away also clears the flag, so PrintOnReceive cannot stay on without a
    // printer.
    server.SetFaxPrinter(nullptr);
    EXPECT_FALSE(server.PrintOnReceive());
}

TEST(FaxServer, DestinationDirGetsOneClosingSeparator) {
    App app;
    TTelFaxServer server;
    // Pairs of input and stored value. A separator already present is not doubled, an empty path
    // stays empty instead of becoming the root, and in a quoted path the separator goes inside the
    // closing quote.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/u/books", "/home/u/books/"},
        {"/home/u/books/", "/home/u/books/"},
        {"", ""},
        {"\"/a b\"", "\"/a b/\""},
    };
    for (const auto& [in, out] : cases) {
        server.SetDestinationDir(in);
        EXPECT_EQ(server.DestinationDir(), out) << in;
    }
}

TEST(FaxServer, SendQueryIntervalLogsAndDrivesTheTimer) {
    App app;
    TTelFaxServer server;
    std::vector<TFaxServerLogCode> codes;
    server.OnFaxServerLog = [&](TTelCustomFaxServer*, int, TFaxServerLogCode code) { codes.push_back(code); };
    server.SetSendQueryInterval(30);  // unchanged: nothing
    server.SetSendQueryInterval(0);
    EXPECT_FALSE(server.QueryTimerActive());
    server.SetSendQueryInterval(45);
    EXPECT_TRUE(server.QueryTimerActive());
    EXPECT_EQ(server.QueryTimerInterval(), 45000);
    // Exactly two entries: going to 0 logs the stop and going to 45 logs the start. The first call
    // repeats the default of 30 and must add nothing.
    EXPECT_EQ(codes, (std::vector<TFaxServerLogCode>{lcServerPollingStopped, lcServerPollingStarted}));
}

TEST(FaxServer, MonitoringStaysOffWhenThePortCannotOpen) {
    App app;
    TTelFaxServer server;
    // With no port assigned the call throws, and the property must still read false afterwards,
    // not keep the value asked for.
    EXPECT_THROW(server.SetMonitorIncoming(true), EPortNotAssigned);
    EXPECT_FALSE(server.MonitorIncoming());

    QObject owner;
    auto* port = new TTelComPort(&owner);
    port->SetComNumber(1);
    port->SetDevicePathForTesting("/dev/no-such-serial-port");
    // Built after the port and with the same owner, so it finds the port without a SetComPort
    // call.
    auto* placed = new TTelFaxServer(&owner);
    EXPECT_EQ(placed->ComPort(), port);  // taken from the owner
    EXPECT_THROW(placed->SetMonitorIncoming(true), ETelException);
    EXPECT_FALSE(placed->MonitorIncoming());
    server.SetMonitorIncoming(false);  // unchanged: nothing
    EXPECT_FALSE(server.MonitorIncoming());
}

TEST(FaxServer, ManagerAndDriverInterfaceHoldTheirNames) {
    App app;
    TTelFaxServerManager manager;
    EXPECT_EQ(manager.JobFileExt(), "FXJ");
    test::ScratchDir dir;
    manager.SetMonitorDir(dir.Path().string());
    EXPECT_EQ(manager.MonitorDir(), dir.Path().string() + "/");

    TTelFaxDriverInterface driver;
    EXPECT_EQ(driver.FileName(), "C:\\DEFAULT.FXI");
    // The handler runs inside DoDocStart, which lets it replace the default file name before the
    // document is written.
    driver.OnDocStart = [](TTelFaxDriverInterface* d) { d->SetFileName("/tmp/x.fxi"); };
    int ends = 0;
    driver.OnDocEnd = [&](TTelFaxDriverInterface*) { ++ends; };
    driver.DoDocStart("letter.doc");
    driver.DoDocEnd();
    EXPECT_EQ(driver.DocName(), "letter.doc");
    EXPECT_EQ(driver.FileName(), "/tmp/x.fxi");
    EXPECT_EQ(ends, 1);
}

// Processes events in slices of 2 ms until the condition holds or the time is up. The condition is
// evaluated once more for the result, so one met in the last slice still counts; it must therefore
// be free of side effects.
bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) vl::test::ProcessEventsFor(2);
    return done();
}

// A user-interface thread that is busy right after a send starts (a big book
// loading, a print) must not decide the send: the number is dialled whatever
// the stall, and a job is never taken for sent unless it was.
TEST(FaxServer, AStalledWindowNeverTurnsASendIntoSent) {
    App app;
    using SM = vltest::ScriptedModem;
    // The run without a stall is the control: both must end in the same result.
    for (int stallMs : {0, 4000}) {
        SCOPED_TRACE("stall " + std::to_string(stallMs) + " ms");
        SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                  SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                  SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                  SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
                  SM::Expect("ATDT5550100"), SM::Reply("BUSY"),
                  SM::Expect("ATH*"), SM::Reply("OK")});
        test::ScratchDir dir;
        // The watched folder is kept apart from source.fxi, so it holds nothing but the job.
        std::filesystem::create_directory(dir.Path() / "jobs");
        const std::string folder = (dir.Path() / "jobs").string() + "/";
        const std::string source = dir / "source.fxi";
        ASSERT_EQ(test::WriteFxi(source, {test::ChartRaster(1728, 40, 1)}, 1728, false), 0);
        const std::string job = folder + "j.fxj";
        // Times are in days, so 1.0 / 86400 is one second: the job is already due when the server
        // looks.
        TTelFaxJobHandler::CreateJobFile(source, "", "j", "me", job, test::Recipient("5550100", Now() - 1.0 / 86400));

        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        port.SetTapiMode(tmOff);
        TTelFaxServerManager mgr;
        mgr.SetJobFileExt("fxj");
        // Makes a wrong success visible: a job taken for sent would be deleted, and the check that
        // its file still exists would fail.
        mgr.SetDeleteOnComplete(true);
        mgr.SetMonitorDir(folder);
        TTelFaxServer server;
        server.SetComPort(&port);
        server.SetServerManager(&mgr);
        server.SetSendQueryInterval(0);
        server.SetFaxClass(fcClass2);
        std::vector<int32_t> finishes;
        // Both ways a session can end feed the same list, so comparing it with a single code also
        // catches a second report for the same send.
        server.OnFaxServerFinish = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code) { finishes.push_back(code); };
        server.OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
            finishes.push_back(code);
        };

        server.QueryJobsNow();
        // The send must be under way before the sleep, or the stall would test nothing.
        ASSERT_TRUE(server.Busy());
        std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));  // the window answers nothing
        ASSERT_TRUE(RunUntil([&] { return !finishes.empty(); }, 60000))
            << ::testing::PrintToString(modem.Commands());
        const std::vector<std::string> commands = modem.Commands();
        EXPECT_NE(std::find(commands.begin(), commands.end(), "ATDT5550100"), commands.end())
            << ::testing::PrintToString(commands);
        EXPECT_EQ(finishes, std::vector<int32_t>{kErrFaxBusy});
        ASSERT_TRUE(std::filesystem::exists(job));
        TFaxRecipientRec r;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, r), 0);
        // One of the default three attempts is used up, so the recipient stays pending for a later
        // try.
        EXPECT_EQ(r.Status, kRecipientPending);
        EXPECT_EQ(r.Attempts, 1);
        EXPECT_EQ(r.LastError, kErrFaxBusy);
        EXPECT_FALSE(server.Busy());
    }
}

// A number reaches the modem's dial command only as its dial characters and
// only whole. One laid out for a reader (blanks every few digits) is dialled
// with every digit, however many characters its layout takes; one whose dial
// string is longer than a modem takes is not dialled at all, and its recipient
// ends with a result that says so, not sent cut.
TEST(FaxServer, ANumberIsDialledWholeOrNotAtAll) {
    App app;
    using SM = vltest::ScriptedModem;
    std::string digits;
    // Gives 3074185296 and repeats, so neighbouring digits differ and a lost or swapped one
    // changes the dial string.
    for (size_t i = 0; i < kMaxDialCharacters; ++i) digits += static_cast<char>('0' + (i * 7 + 3) % 10);
    std::string laidOut;  // 36 digits in groups of four: 44 characters
    for (size_t i = 0; i < digits.size(); i += 4) laidOut += (i ? " " : "") + digits.substr(i, 4);
    // If the layout fitted the limit, the test could not tell counting digits from counting
    // characters.
    ASSERT_GT(laidOut.size(), kMaxDialCharacters);
    const std::string tooLong = laidOut + "9";  // 37 digits: "ATDT" and they pass the command line

    // The script has one dial for three jobs: only the laid-out number without a prefix may reach
    // it, with its blanks removed.
    SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
              SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FLID=*"), SM::Reply("OK"),
              SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
              SM::Expect("ATDT" + digits), SM::Reply("BUSY"),
              SM::Expect("ATH*"), SM::Reply("OK")});
    test::ScratchDir dir;
    std::filesystem::create_directory(dir.Path() / "jobs");
    const std::string folder = (dir.Path() / "jobs").string() + "/";
    const std::string source = dir / "source.fxi";
    ASSERT_EQ(test::WriteFxi(source, {test::ChartRaster(1728, 40, 1)}, 1728, false), 0);
    TTelComPort port;
    port.SetComNumber(7);
    port.SetDevicePathForTesting(modem.SlavePath());
    port.SetTapiMode(tmOff);
    TTelFaxServerManager mgr;
    mgr.SetJobFileExt("fxj");
    mgr.SetMonitorDir(folder);
    TTelFaxServer server;
    server.SetComPort(&port);
    server.SetServerManager(&mgr);
    server.SetSendQueryInterval(0);
    server.SetFaxClass(fcClass2);
    // With a single attempt the busy number has no retries left that could mix with the later
    // jobs.
    server.SetDialAttempts(1);
    std::vector<int32_t> finishes;
    server.OnFaxServerFinish = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code) { finishes.push_back(code); };
    server.OnFaxServerFatalError = [&](TTelCustomFaxServer*, TFaxServerMode, int32_t code, int32_t) {
        finishes.push_back(code);
    };

    const std::string refused = folder + "long.fxj";
    TTelFaxJobHandler::CreateJobFile(source, "", "long", "me", refused, test::Recipient(tooLong, Now() - 1.0 / 86400));
    server.QueryJobsNow();
    // Waits for the idle state as well as the code, so that the next QueryJobsNow does not meet a
    // busy server.
    ASSERT_TRUE(RunUntil([&] { return !finishes.empty() && !server.Busy(); }, 60000));
    EXPECT_EQ(finishes, std::vector<int32_t>{kErrFaxNumberTooLong});
    TFaxRecipientRec r;
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(refused, 0, r), 0);
    // Done here means that no further try follows, not that the fax went out; LastError carries
    // the reason, and the number stays in the record uncut.
    EXPECT_EQ(r.Status, kRecipientDone);
    EXPECT_EQ(r.Attempts, 1);
    EXPECT_EQ(r.LastError, kErrFaxNumberTooLong);
    EXPECT_EQ(r.PhoneNumber, tooLong);

    const std::string dialled = folder + "whole.fxj";
    TTelFaxJobHandler::CreateJobFile(source, "", "whole", "me", dialled, test::Recipient(laidOut, Now() - 1.0 / 86400));
    server.QueryJobsNow();
    // The list is never cleared between jobs, so a size of 2 marks the end of the second one.
    ASSERT_TRUE(RunUntil([&] { return finishes.size() == 2 && !server.Busy(); }, 60000))
        << ::testing::PrintToString(modem.Commands());
    const std::vector<std::string> commands = modem.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "ATDT" + digits), commands.end())
        << ::testing::PrintToString(commands);
    EXPECT_EQ(finishes.back(), kErrFaxBusy);
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(dialled, 0, r), 0);
    EXPECT_EQ(r.LastError, kErrFaxBusy);

    // The dial prefix goes on the same command line: with it, the number that
    // was dialled above no longer fits, and is refused before any dial.
    server.SetDialPrefix("0");
    // The prefix and 36 digits make 37 dial characters, one more than fits.
    const std::string prefixed = folder + "prefixed.fxj";
    TTelFaxJobHandler::CreateJobFile(source, "", "prefixed", "me", prefixed, test::Recipient(laidOut, Now() - 1.0 / 86400));
    server.QueryJobsNow();
    ASSERT_TRUE(RunUntil([&] { return finishes.size() == 3 && !server.Busy(); }, 60000))
        << ::testing::PrintToString(modem.Commands());
    EXPECT_EQ(finishes.back(), kErrFaxNumberTooLong);
    // An unchanged command count shows that the refusal came before anything was sent to the
    // modem, setup commands included.
    EXPECT_EQ(modem.Commands().size(), commands.size()) << ::testing::PrintToString(modem.Commands());
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(prefixed, 0, r), 0);
    EXPECT_EQ(r.Status, kRecipientDone);
    EXPECT_EQ(r.LastError, kErrFaxNumberTooLong);
    // The record keeps the number as it was entered, with its blanks and without the prefix.
    EXPECT_EQ(r.PhoneNumber, laidOut);
}

} // namespace
} // namespace vl
