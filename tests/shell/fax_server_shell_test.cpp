// The fax server in the real main window, offscreen: without a modem the program
// starts normally and the fax status panel says why, and each of the server's
// events reaches the window's handlers (status panel 3, the received-fax log).
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/gui/TelFaxPrinter.h"

#include "QtTestApp.h"
#include "core/TempDir.h"
#include "ShellHome.h"
#include "faxdesk/TestFaxes.h"

#include <QApplication>
#include <QPrinter>

#include <gtest/gtest.h>

#include <filesystem>

using namespace vl;

namespace {

class FaxServerShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        test::EnterShellHome(home);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << QString::fromStdString(text); });
        ASSERT_EQ(test::WriteBandedFax(received, {120, 80}, {10, 40}, true), 0);
        TPhoneBook book;
        SavePhoneBook(bookFile, book);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        test::LeaveShellHome();
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_NE(events, nullptr);
    }
    // The panel's text without its "<milliseconds>: " lead.
    QString Panel() const { return window->PanelText(3).section(": ", 1, -1); }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    std::string received = home.File("FAX00001.fxi");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
    TFaxServerEvents* events = nullptr;
};

TEST_F(FaxServerShellTest, WithoutAModemTheProgramStartsAndThePanelSaysSo) {
    {
        IniFile ini(SettingsFileName());
        ini.WriteBool("MailFax", "Monitor", true);
        ini.WriteInteger("MailFax", "SendQueryInterval", 20);
    }
    Registry().WriteString(kModemClassKey, "AttachedTo", "COM12");  // no such port here
    Start();
    EXPECT_TRUE(window->SetupErrors().isEmpty()) << window->SetupErrors().join("; ").toStdString();
    EXPECT_FALSE(window->TelFaxServer->MonitorIncoming());
    EXPECT_FALSE(window->TelComPort->Open());
    // The panel names the failure to open the port, and no message box stops the start.
    EXPECT_FALSE(window->PanelText(3).isEmpty());
    std::printf("fax status panel: %s\n", window->PanelText(3).toStdString().c_str());
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    // Polling still runs; a query finds nothing and the program stays usable.
    EXPECT_TRUE(window->TelFaxServer->QueryTimerActive());
    window->TelFaxServer->QueryJobsNow();
    EXPECT_TRUE(window->close());
}

TEST_F(FaxServerShellTest, TheServersEventsReachTheWindowsHandlers) {
    Start();
    TTelFaxServer* server = window->TelFaxServer;
    TTelSendFax* tx = server->SendFax();
    TTelReceiveFax* rx = server->ReceiveFax();
    // Each event leaves the line the window's handler writes for it.
    const auto same = [&](const std::function<void()>& fromServer, const std::function<void()>& direct) {
        window->SetPanelText(3, "");
        fromServer();
        const QString viaServer = Panel();
        window->SetPanelText(3, "");
        direct();
        EXPECT_FALSE(viaServer.isEmpty());
        EXPECT_EQ(viaServer, Panel());
    };
    same([&] { tx->OnFaxStatus(tx, true, false); },
         [&] { events->TelFaxServerFaxServerStatus(fsmSending, tx->FaxProgress()); });
    same([&] { tx->OnFaxLog(tx, lfaxTransmitStart); }, [&] { events->TelFaxServerFaxServerLog(lfaxTransmitStart, 0); });
    same([&] { tx->OnFaxFinish(tx, kErrFaxSessionError); },
         [&] { events->TelFaxServerFaxServerFatalError(fsmSending, kErrFaxSessionError, tx->SessionHangupCode()); });
    same([&] { server->OnFaxServerPortOpenClose(server, true); },
         [&] { events->TelFaxServerFaxServerPortOpenClose(true); });
    bool accept = false;
    same([&] { rx->OnFaxAccept(rx, accept); }, [&] { events->TelFaxServerFaxServerAccept(""); });
    EXPECT_TRUE(accept);

    // A received fax is printed when the settings ask for it (here into a PDF
    // file) and recorded in the received-fax log beside the book.
    const std::string pdf = home.File("printed.pdf");
    window->TelFaxPrinter->Printer().setOutputFormat(QPrinter::PdfFormat);
    window->TelFaxPrinter->Printer().setOutputFileName(QString::fromStdString(pdf));
    server->SetPrintOnReceive(true);
    ASSERT_TRUE(server->PrintOnReceive());
    rx->SetFaxFile(received);
    rx->OnFaxFinish(rx, 0);
    EXPECT_GT(std::filesystem::file_size(pdf), 0u);
    const std::string log = TryReadWholeFile(home.File("Friendsrfax.log")).value_or("");
    EXPECT_NE(log.find("FAX00001.fxi"), std::string::npos) << log;
    EXPECT_EQ(server->FaxFile(), received);
    EXPECT_TRUE(window->close());
}

} // namespace
