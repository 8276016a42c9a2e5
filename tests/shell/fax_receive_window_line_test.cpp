// A fax received in real time through the real main window, offscreen, with
// answering on: the soft modem's far end calls, the received-fax log names the
// caller's station id, and the fax status panel ends saying that answering
// goes on.
#include "faxdesk/gui/FaxServerEvents.h"
#include "EventWait.h"

#include "comm/ResultCodes.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "faxdesk/FaxLogs.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"

#include "FaxTiff.h"
#include "QtTestApp.h"
#include "ShellHome.h"
#include "SoftFaxModem.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace vl;

namespace {

bool RunUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limitMs) vl::test::ProcessEventsFor(2);
    return done();
}

TEST(FaxReceiveWindowLine, AReceivedFaxNamesItsCallerAndAnsweringGoesOn) {
    test::App();
    test::TempDir home;
    test::EnterShellHome(home);
    QStringList messages;
    SetMessageBoxHandler([&messages](QWidget*, const QString& text) { messages << text; });
    SetLanguageMessageSink([&messages](const std::string& text) { messages << QString::fromStdString(text); });

    const std::string tiff = home.File("far.tif");
    ASSERT_TRUE(vltest::WriteFaxTiff(tiff, {vltest::PatternPage(1728, false, 120, 1)}));
    vltest::SoftFaxModem::Options options;
    options.TxTiff = tiff;
    options.FarIdent = "+33 1 23 45 67";
    vltest::SoftFaxModem modem(options);
    Registry().WriteString(kSerialCommKey, "COM7", modem.SlavePath());
    Registry().WriteString(kModemClassKey, "AttachedTo", "COM7");
    {
        IniFile ini(SettingsFileName());
        ini.WriteBool("MailFax", "Monitor", true);
    }
    const std::string bookFile = home.File("Friends.kxd");
    TPhoneBook book;
    SavePhoneBook(bookFile, book);
    {
        auto window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        TTelFaxServer* server = window->TelFaxServer;
        ASSERT_TRUE(server->MonitorIncoming());
        ASSERT_TRUE(RunUntil([&] { return server->ReceiveFax()->FaxProgress() == kFaxWaiting; }, 30000));

        modem.StartIncomingCall(5, 1000);
        const std::string log = home.File("Friendsrfax.log");
        ASSERT_TRUE(RunUntil([&] { return FileExists(log) && !ReadReceivedFaxLog(log).empty(); }, 240000));
        const auto records = ReadReceivedFaxLog(log);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Sender, "+33 1 23 45 67");
        EXPECT_TRUE(FileExists(records[0].FaxFile)) << records[0].FaxFile;

        // Answering is armed again, and the panel's last line says so.
        ASSERT_TRUE(RunUntil([&] { return server->ReceiveArmed(); }, 30000));
        RunUntil([] { return false; }, 3000);
        EXPECT_TRUE(server->MonitorIncoming());
        const auto panel = [&] { return window->PanelText(3).remove(QRegularExpression("^\\d+: ")); };
        // The language file's texts: the server's own, or the waiting receive's status.
        EXPECT_TRUE(panel() == "Fax log: Waiting for incoming faxes" ||
                    panel() == "Fax status (receiving): Waiting for an incoming call")
            << panel().toStdString();
        // Whatever event comes last while answering goes on, the line says so.
        auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_NE(events, nullptr);
        events->TelFaxServerFaxServerFinish(fsmReceiving, 0, records[0].FaxFile, "+33 1 23 45 67");
        EXPECT_EQ(panel(), "Fax log: Waiting for incoming faxes");
        events->TelFaxServerFaxServerPortOpenClose(false);
        EXPECT_EQ(panel(), "Fax log: Waiting for incoming faxes");
        // Once answering is off, a closed port is the last word.
        server->SetMonitorIncoming(false);
        events->TelFaxServerFaxServerPortOpenClose(false);
        EXPECT_EQ(panel(), "Fax port closed");
        events->TelFaxServerFaxServerFinish(fsmReceiving, 0, records[0].FaxFile, "+33 1 23 45 67");
        EXPECT_EQ(panel(), QString::fromStdString("Fax received: " + records[0].FaxFile));
        // The same fax told finished again is listed once.
        EXPECT_EQ(ReadReceivedFaxLog(log).size(), 1u);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_TRUE(window->close());
    }
    SetMessageBoxHandler({});
    SetLanguageMessageSink({});
    test::LeaveShellHome();
}

} // namespace
