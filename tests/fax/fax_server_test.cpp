#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "JobTestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <vector>

namespace vl {
namespace {

struct App {
    App() {
        if (!QCoreApplication::instance()) {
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
    EXPECT_EQ(server.QueryTimerInterval(), 30000);
    EXPECT_FALSE(server.MonitorIncoming());
    EXPECT_EQ(server.FaxFileExt(), "FXI");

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
    server.SetFaxPrinter(nullptr);
    EXPECT_FALSE(server.PrintOnReceive());
}

TEST(FaxServer, DestinationDirGetsOneClosingSeparator) {
    App app;
    TTelFaxServer server;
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
    EXPECT_EQ(codes, (std::vector<TFaxServerLogCode>{lcServerPollingStopped, lcServerPollingStarted}));
}

TEST(FaxServer, MonitoringStaysOffWhenThePortCannotOpen) {
    App app;
    TTelFaxServer server;
    EXPECT_THROW(server.SetMonitorIncoming(true), EPortNotAssigned);
    EXPECT_FALSE(server.MonitorIncoming());

    QObject owner;
    auto* port = new TTelComPort(&owner);
    port->SetComNumber(1);
    port->SetDevicePathForTesting("/dev/no-such-serial-port");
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
    driver.OnDocStart = [](TTelFaxDriverInterface* d) { d->SetFileName("/tmp/x.fxi"); };
    int ends = 0;
    driver.OnDocEnd = [&](TTelFaxDriverInterface*) { ++ends; };
    driver.DoDocStart("letter.doc");
    driver.DoDocEnd();
    EXPECT_EQ(driver.DocName(), "letter.doc");
    EXPECT_EQ(driver.FileName(), "/tmp/x.fxi");
    EXPECT_EQ(ends, 1);
}

} // namespace
} // namespace vl
