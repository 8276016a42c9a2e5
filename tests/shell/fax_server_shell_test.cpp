// The fax server in the real main window, offscreen: without a modem the program
// starts normally and the fax status panel says why, and each of the server's
// events reaches the window's handlers (status panel 3, the received-fax log).
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/PlugFaxDesk.h"
#include "faxdesk/gui/FaxLogWindow.h"
#include "faxdesk/gui/FaxRoute.h"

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
#include "core/gui/PreferencesWindow.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/FaxModem.h"
#include "fax/FaxModemLine.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/TelFaxPrinter.h"

#include "EventWait.h"
#include "FaxDeskShell.h"
#include "QtTestApp.h"
#include "ScriptedModem.h"
#include "core/TempDir.h"
#include "ScriptedCalls.h"
#include "ShellHome.h"
#include "faxdesk/TestFaxes.h"
#include "EventWait.h"
#include "ScriptedModem.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPrinter>
#include <QCheckBox>
#include <QSpinBox>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vl;

namespace {

using test::WaitUntil;

class FaxServerShellTest : public test::FaxDeskShellTest {
protected:
    void SetUp() override {
        FaxDeskShellTest::SetUp();
        ASSERT_EQ(test::WriteBandedFax(received, {120, 80}, {10, 40}, true), 0);
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_NE(events, nullptr);
    }
    // The panel's text without its "<milliseconds>: " lead.
    QString Panel() const { return window->PanelText(3).section(": ", 1, -1); }

    std::string received = home.File("FAX00001.fxi");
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
    // Answering waits for the port.
    EXPECT_TRUE(window->TelFaxServer->MonitorIncoming());
    EXPECT_FALSE(window->TelComPort->Open());
    // The panel names the failure to open the port and says that answering
    // waits for it, and no message box stops the start.
    EXPECT_FALSE(window->PanelText(3).isEmpty());
    EXPECT_TRUE(Panel().endsWith(" " + UiQText(kTxtAnsweringWaitsForPort))) << Panel().toStdString();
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

// A busy line through the window's own fax server, against a scripted Class 2
// modem: an attempt that is to be tried again says so on the status line (the
// result, the attempt, the time of the next try) and nowhere "failed"; the
// retry that goes through ends the batch, whose fax log window shows the fax
// sent. With no attempt left, the busy line is the failure it always was. A
// job that another program holds locked when the attempt ends gets its retry
// time later, but the line names that time all the same.
TEST_F(FaxServerShellTest, ABusyLineToBeTriedAgainSaysSoAndFailedIsKeptForTheLast) {
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> busy = SM::Class2BusyCall("5550100");
    const std::vector<SM::Step> sent = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                        SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                        SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                                        SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
                                        SM::Expect("ATDT5550100"), SM::Reply("+FCON"),
                                        SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
                                        SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"),
                                        SM::ReceiveData(), SM::Reply("OK"),
                                        SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0"),
                                        SM::Reply("OK")};
    struct Case {
        const char* name;
        int16_t attempts;
        bool retried;         // the busy attempt is followed by one that goes through
        bool lockedAtFinish;  // another program holds the job when the busy attempt ends
    };
    for (const Case& c : {Case{"attempts left", 2, true, false}, Case{"the last attempt", 1, false, false},
                          Case{"attempts left, the job locked at the finish", 2, true, true}}) {
        SCOPED_TRACE(c.name);
        std::vector<SM::Step> script = busy;
        if (c.retried) script.insert(script.end(), sent.begin(), sent.end());
        SM modem(script);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        server->SetFaxClass(fcClass2);
        server->SetDialAttempts(c.attempts);
        server->SetDialRetryWait(60);
        // The lines each log and finish event leaves in the panel.
        QStringList lines;
        int finishes = 0;
        auto log = server->OnFaxServerLog;
        server->OnFaxServerLog = [&, log](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
            log(s, code, serverCode);
            lines << Panel();
        };
        auto finish = server->OnFaxServerFinish;
        server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            finish(s, mode, code);
            lines << Panel();
            ++finishes;
        };
        const std::string image = home.File("F_busy.fxi");
        ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
        const std::string job = UserDataFolder() + "/F_busy.fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = "5550100";
        r.HeaderRecipient = "Ann Lee";
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);
        auto* route = window->findChild<TFaxRoute*>("FaxRoute");
        ASSERT_NE(route, nullptr);
        route->Batch.Begin();
        route->Batch.FaxQueuedCount = 1;
        route->Batch.JobCovers[job] = "";
        auto runUntil = [](const std::function<bool()>& done) {
            QElapsedTimer t;
            t.start();
            while (!done() && t.elapsed() < 60000) test::ProcessEventsFor(5);
            return done();
        };

        server->QueryJobsNow();
        int lockFd = -1;
        if (c.lockedAtFinish) {
            // Taken already: the lock holds the result of the attempt out of the job.
            lockFd = ::open(job.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(lockFd, 0);
            ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        }
        ASSERT_TRUE(runUntil([&] { return finishes == 1; })) << ::testing::PrintToString(modem.Commands());
        const QString said = Panel();
        if (lockFd >= 0) {
            EXPECT_EQ(server->ResultsWaiting(), 1u);
            ::close(lockFd);
            ASSERT_TRUE(runUntil([&] { return server->ResultsWaiting() == 0; }));
        }
        if (c.retried) {
            TFaxRecipientRec waiting;
            ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, waiting), 0);
            EXPECT_EQ(waiting.Status, kRecipientPending);
            EXPECT_EQ(said.toStdString(),
                      "Fax not sent yet: Line busy (error -8064), attempt 1 of 2; next try at " +
                          TimeToStr(waiting.SendTime));
            for (const QString& line : lines) EXPECT_FALSE(line.contains("failed (error")) << line.toStdString();
            EXPECT_FALSE(lines.contains("Fax log: Fax failed")) << lines.join('|').toStdString();
            EXPECT_EQ(window->findChild<TFFaxLog*>(), nullptr);
            // The port let go a second later, nothing more being due, leaves the
            // line, tooltip included.
            ASSERT_TRUE(runUntil([&] { return !window->TelComPort->Open(); }));
            QApplication::processEvents();
            EXPECT_EQ(Panel().toStdString(), said.toStdString());
            auto* panel = window->findChild<QLabel*>("StatusPanel3");
            ASSERT_NE(panel, nullptr);
            EXPECT_EQ(panel->toolTip().toStdString(), window->PanelText(3).toStdString());
            // Nor do the routine events of the server (the port opened and
            // closed, OK, waiting for a call), through its own handlers.
            const QString standing = window->PanelText(3);
            server->OnFaxServerPortOpenClose(server, true);
            server->OnFaxServerStatus(server, fsmReceiving, true, false, 0);
            server->OnFaxServerStatus(server, fsmReceiving, false, false, kFaxWaiting);
            server->OnFaxServerPortOpenClose(server, false);
            EXPECT_EQ(window->PanelText(3).toStdString(), standing.toStdString());
            EXPECT_EQ(panel->toolTip().toStdString(), standing.toStdString());
            // Its time come ("Send now"), the retry goes through.
            TTelFaxJobHandler::RescheduleRecipient(job, 0, Now() - 1.0 / 86400, false);
            server->QueryJobsNow();
            ASSERT_TRUE(runUntil([&] { return finishes == 2; }))
                << ::testing::PrintToString(modem.Faults()) << ::testing::PrintToString(modem.Commands())
                << " busy " << server->Busy() << " lines " << lines.join('|').toStdString();
            EXPECT_EQ(Panel(), "Fax : sent successfully");
        } else {
            EXPECT_EQ(Panel(), "Fax : sent failed (error -8064) Line busy");
        }
        QApplication::processEvents();
        EXPECT_FALSE(FileExists(job));
        auto* report = window->findChild<TFFaxLog*>();
        ASSERT_NE(report, nullptr);
        const QString text = report->RELog->toPlainText();
        EXPECT_TRUE(text.contains("Fax number : 5550100")) << text.toStdString();
        EXPECT_TRUE(text.contains(c.retried ? "Fax result : OK" : "Fax result : Line busy")) << text.toStdString();
        report->close();
        window.reset();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    }
}

// With answering on, the busy line's retry notice (followed by the sentence
// that says answering goes on) stands on the status line and in its tooltip
// through the server's own routine events once the receive waits for a call
// again after the send: the port, "OK", waiting for a call. In English and in
// French.
TEST_F(FaxServerShellTest, WithAnsweringOnABusyLineToBeTriedAgainStandsWhileAnsweringWaits) {
    using SM = vltest::ScriptedModem;
    // The receive set up to answer, as each arming of it does.
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> busy = SM::Class2BusyCall("5550100");
    // The waiting receive makes room for the send: it hangs up.
    const std::vector<SM::Step> makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
    std::vector<SM::Step> script = answer;
    script.insert(script.end(), makeRoom.begin(), makeRoom.end());
    script.insert(script.end(), busy.begin(), busy.end());
    script.insert(script.end(), answer.begin(), answer.end());
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        SM modem(script);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        server->SetFaxClass(fcClass2);
        // The scripted modem stands for the one found at the start.
        window->ModemFound = true;
        // Answering on, two attempts a minute apart: through Preferences.
        window->ExecDialog = [](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            prefs->CBMonitor->setChecked(true);
            prefs->SEDialAttempts->setValue(2);
            prefs->SERetryWait->setValue(60);
            prefs->CorelButtonOkClick();
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;
        ASSERT_TRUE(server->MonitorIncoming());
        ASSERT_EQ(server->DialAttempts(), 2);
        const auto runUntil = [](const std::function<bool()>& done) { return WaitUntil(done, 60000); };
        ASSERT_TRUE(runUntil([&] { return server->ReceiveArmed() && modem.Commands().size() >= 7; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());

        auto* panel = window->findChild<QLabel*>("StatusPanel3");
        ASSERT_NE(panel, nullptr);
        // What the panel and its tooltip hold after each event of the server
        // from the busy attempt's finish on.
        struct Seen {
            std::string event, text, tip;
        };
        std::vector<Seen> seen;
        int finishes = 0, waiting = 0;
        const auto note = [&](const std::string& event) {
            if (finishes > 0)
                seen.push_back({event, window->PanelText(3).toStdString(), panel->toolTip().toStdString()});
        };
        auto log = server->OnFaxServerLog;
        server->OnFaxServerLog = [&, log](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
            log(s, code, serverCode);
            note("log " + std::to_string(code) + "/" + std::to_string(int(serverCode)));
        };
        auto status = server->OnFaxServerStatus;
        server->OnFaxServerStatus = [&, status](TTelCustomFaxServer* s, TFaxServerMode mode, bool first, bool last,
                                                uint16_t code) {
            status(s, mode, first, last, code);
            if (finishes > 0 && mode == fsmReceiving && code == kFaxWaiting) ++waiting;
            note("status " + std::to_string(int(mode)) + "/" + std::to_string(code));
        };
        auto port = server->OnFaxServerPortOpenClose;
        server->OnFaxServerPortOpenClose = [&, port](TTelCustomFaxServer* s, bool opening) {
            port(s, opening);
            note(opening ? "port opened" : "port closed");
        };
        auto finish = server->OnFaxServerFinish;
        server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            finish(s, mode, code);
            ++finishes;
            note("finish " + std::to_string(code));
        };

        const std::string image = home.File("F_busy.fxi");
        ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
        const std::string job = UserDataFolder() + "/F_busy.fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = "5550100";
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);
        server->QueryJobsNow();
        ASSERT_TRUE(runUntil([&] { return finishes == 1; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        TFaxRecipientRec retry;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, retry), 0);
        ASSERT_EQ(retry.Status, kRecipientPending);
        // The answering sentence is a sentence of its own.
        const QString expected = QString::fromStdString(JoinSentences(
            UiText(kTxtFaxToBeTriedAgain, {Win1252ToUtf8(FaxErrorText(language, -8064)), "-8064", "1", "2",
                                           TimeToStr(retry.SendTime)}),
            UiText(kTxtAnsweringGoesOn)));
        if (std::string(language) == "French")
            EXPECT_TRUE(expected.endsWith(". Les fax entrants sont toujours reçus.")) << expected.toStdString();
        else
            EXPECT_EQ(expected.toStdString(), "Fax not sent yet: Line busy (error -8064), attempt 1 of 2; next try at " +
                                                  TimeToStr(retry.SendTime) + ". Incoming faxes are still answered.");
        // Answering set up again after the send, and waiting for a call.
        ASSERT_TRUE(runUntil([&] { return modem.Done() && server->ReceiveArmed() && waiting >= 2; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(server->MonitorIncoming());
        ASSERT_FALSE(seen.empty());
        for (const Seen& s : seen) {
            SCOPED_TRACE(s.event);
            EXPECT_EQ(QString::fromStdString(s.text).section(": ", 1, -1).toStdString(), expected.toStdString());
            EXPECT_EQ(s.tip, s.text);
        }
        // Nor do the routine events the port and answering tell at other
        // times, through the server's own handlers.
        seen.clear();
        server->OnFaxServerPortOpenClose(server, false);
        server->OnFaxServerPortOpenClose(server, true);
        server->OnFaxServerStatus(server, fsmReceiving, true, false, 0);
        server->OnFaxServerStatus(server, fsmReceiving, false, false, kFaxWaiting);
        server->OnFaxServerLog(server, 0, lcServerMonitoringStarted);
        QApplication::processEvents();
        ASSERT_EQ(seen.size(), 5u);
        for (const Seen& s : seen) {
            SCOPED_TRACE(s.event);
            EXPECT_EQ(QString::fromStdString(s.text).section(": ", 1, -1).toStdString(), expected.toStdString());
            EXPECT_EQ(s.tip, s.text);
        }
        EXPECT_EQ(Panel().toStdString(), expected.toStdString());
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        std::filesystem::remove(job);
    }
}

// An unanswered call ("NO CARRIER" while a Class 1 modem connects) with an
// attempt left says so as a busy line does, and the next try comes by itself
// at the time the line names, long before the next poll of the queue; the
// last attempt is the failure.
TEST_F(FaxServerShellTest, AnUnansweredCallIsTriedAgainWhenItSays) {
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> call = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                        SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                        SM::Expect("AT+FTM=?"), SM::Reply("24,48,72,96"), SM::Reply("OK"),
                                        SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
                                        SM::Expect("ATDT5550100"), SM::Reply("NO CARRIER"),
                                        SM::Expect("+++"), SM::Reply("OK"),
                                        SM::Expect("ATH0"), SM::Reply("OK")};
    std::vector<SM::Step> script = call;
    script.insert(script.end(), call.begin(), call.end());
    SM modem(script);
    Start();
    TTelFaxServer* server = window->TelFaxServer;
    server->SetSendQueryInterval(600);
    window->TelComPort->SetComNumber(7);
    window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
    server->SetFaxClass(fcClass1);
    server->SetDialAttempts(2);
    server->SetDialRetryWait(1);
    QStringList lines;
    int finishes = 0;
    auto log = server->OnFaxServerLog;
    server->OnFaxServerLog = [&, log](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
        log(s, code, serverCode);
        lines << Panel();
    };
    auto finish = server->OnFaxServerFinish;
    server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
        finish(s, mode, code);
        lines << Panel();
        ++finishes;
    };
    auto fatal = server->OnFaxServerFatalError;
    server->OnFaxServerFatalError = [&, fatal](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code, int32_t h) {
        fatal(s, mode, code, h);
        lines << Panel();
        ++finishes;
    };
    const std::string image = home.File("F_nocarrier.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
    const std::string job = UserDataFolder() + "/F_nocarrier.fxj";
    TFaxRecipientRec r;
    r.PhoneNumber = "5550100";
    r.SendTime = Now() - 1.0 / 86400;
    TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);

    server->QueryJobsNow();
    ASSERT_TRUE(WaitUntil([&] { return finishes == 1; }, 60000)) << ::testing::PrintToString(modem.Commands());
    const QString said = Panel();
    TFaxRecipientRec waiting;
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, waiting), 0);
    EXPECT_EQ(waiting.Status, kRecipientPending);
    EXPECT_EQ(waiting.Attempts, 1);
    EXPECT_EQ(said.toStdString(),
              "Fax not sent yet: Failed to connect to the remote fax (error -8068), attempt 1 of 2; next try at " +
                  TimeToStr(waiting.SendTime));
    EXPECT_FALSE(lines.contains("Fax log: Fax failed")) << lines.join('|').toStdString();

    // Nobody asks the queue: the retry comes when it is due.
    ASSERT_TRUE(WaitUntil([&] { return finishes == 2; }, 60000))
        << ::testing::PrintToString(modem.Commands()) << " lines " << lines.join('|').toStdString();
    EXPECT_EQ(Panel().toStdString(), "Fax : sent failed (error -8068) Failed to connect to the remote fax");
    // Done with its last attempt, the job goes to the fax log.
    QApplication::processEvents();
    EXPECT_FALSE(FileExists(job));
    const auto commands = modem.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5550100"), 2) << ::testing::PrintToString(commands);
    EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    window.reset();
}

TEST_F(FaxServerShellTest, ClosingWhileTheRoundHangsUpRunsNoOtherEventAndWaitsForTheRound) {
    // A modem that answers ERROR to every command line.
    vltest::ScriptedModem modem({});
    Start();
    TTelComPort* port = window->TelComPort;
    port->SetDevicePathForTesting(modem.SlavePath());
    port->SetComNumber(1);
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    TTelBaseDispatcher* d = port->Dispatcher();
    ASSERT_NE(d, nullptr);
    // The receive fax holds the port as a session does.
    window->TelFaxServer->ReceiveFax()->PrepareFaxPort();

    // The rounds of a session that refused a call: the first hangs up, every
    // later one asks the modem again, which answers ERROR, and comes back.
    std::atomic<bool> hangingUp{false}, hungUp{false}, askedToEnd{false};
    std::atomic<int> errors{0};
    const int32_t timer = d->AddTimerTrigger();
    ASSERT_GT(timer, 0);
    const int key = 0;
    d->RegisterMethodTriggerHandler(&key, [&, d, timer](uint32_t msg, uint32_t wParam, int32_t) {
        if (msg != TriggerMsgTimer || static_cast<int32_t>(wParam) != timer) return;
        if (!hungUp) {
            hangingUp = true;
            ReceiverHangUp(*d);
            askedToEnd = d->ReleaseWanted();
            hungUp = true;
        } else {
            TDispatcherModemLine line(*d);
            std::string info;
            if (!SendModemCommandWait(line, "ATH", info, std::chrono::milliseconds(2000))) ++errors;
        }
        d->SetTimerTrigger(timer, 0, true);
    });
    d->SetTimerTrigger(timer, 0, true);
    ASSERT_TRUE(WaitUntil([&] { return hangingUp.load(); }, 10000));
    ASSERT_FALSE(hungUp.load()) << "the hang-up pauses for seconds: the close starts during it";

    // An event of the program's own, posted before the close: a close that frees
    // the fax components must not run it.
    QObject context;
    bool delivered = false;
    QMetaObject::invokeMethod(&context, [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(delivered) << "an event ran while the fax components were freed";
    EXPECT_EQ(window->TelFaxServer, nullptr);
    // The server's end waited for the round to finish (nothing freed under it)
    // and asked it to end at once.
    EXPECT_TRUE(hungUp.load());
    EXPECT_TRUE(askedToEnd.load());
    QApplication::processEvents();
    EXPECT_TRUE(delivered);
    // The port still runs its rounds against the modem's ERROR until it goes.
    EXPECT_TRUE(WaitUntil([&] { return errors.load() > 0; }, 10000));
    d->DeregisterMethodTriggerHandler(&key);
    window.reset();
}

TEST_F(FaxServerShellTest, TheFaxServerGoesBeforeTheComponentsItsEndStillUses) {
    Start();
    std::vector<std::string> gone;
    for (QObject* component : std::initializer_list<QObject*>{window->TelComPort, window->TelFaxServerManager,
                                                             window->TelFaxServer})
        QObject::connect(component, &QObject::destroyed,
                         [&gone, name = component->objectName().toStdString()] { gone.push_back(name); });
    // Freed without a close: the window's components go as it ends.
    window.reset();
    ASSERT_EQ(gone.size(), 3u);
    EXPECT_EQ(gone[0], "TelFaxServer");
}

} // namespace
