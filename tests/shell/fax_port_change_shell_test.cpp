// Another port chosen for the modem in the real main window, offscreen
// (Preferences, Modem, "Select Port...", the other device, OK), with
// "Answer incoming faxes" on, at each moment of the desk's work: answering
// waiting for a call, answering's set-up (its reset, its last command), a
// look's try of a modem whose set-up failed, a send's set-up (its reset, the
// commands before its dial), a send's call, a received call. Each
// moment leaves the desk on the modem of the new port: set up, answering
// armed, the fax due sent once (a call cut by the change spends none of its
// recipient's attempts), and the next call on it answered and its fax
// stored. A received call the change cut keeps its first page and is listed
// in part, saying why. In English and in French, over scripted modems.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/SerialPortList.h"
#include "comm/TelComPort.h"
#include "comm/gui/ComSelectDialog.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"
#include "fax/FaxImage.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "shell/gui/MainWindow.h"

#include "EventWait.h"
#include "FaxDeskShell.h"
#include "QtTestApp.h"
#include "ScriptedCalls.h"
#include "ScriptedModem.h"
#include "ShellHome.h"
#include "core/TempDir.h"
#include "fax/FaxTestUtil.h"
#include "faxdesk/TestFaxes.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vl;

namespace {

using SM = vltest::ScriptedModem;
using test::Class2PageData;
using test::AccessibleNodeTexts;
using test::Column;
using test::WaitUntil;

const char* const kReset = "ATE0Q0V1X4S0=0S2=43";
const char* const kNumber = "5551234";

// Where the desk is when the port changes.
enum class Moment {
    AnsweringWaits,  // answering set up on the old modem, waiting for a call
    AnsweringSetUp,  // answering's set-up waits for the old modem's answer to its reset
    AnsweringArms,   // answering's set-up done, its last command not answered yet
    LooksTry,        // the old modem failed its set-up; a look's try waits on it, silent now
    SendSetUp,       // a fax due: its send's set-up waits for the old modem's answer to its reset
    SendBeforeDial,  // the send's set-up talks to the old modem: its parameters not answered yet
    SendCall,        // the send's call under way, its page going out
    ReceiveCall,     // a call answered, its first page stored, the second coming
};

std::vector<SM::Step> Join(std::initializer_list<std::vector<SM::Step>> parts) {
    std::vector<SM::Step> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class FaxPortChangeShellTest : public test::FaxDeskShellTest {
protected:
    void SetUp() override {
        FaxDeskShellTest::SetUp();
        ASSERT_EQ(test::WriteBandedFax(pageOne, {120}, {10}, false), 0);
    }
    // The window on the modem of COM1 (the system's first device), answering
    // off, one attempt for each fax: a call the change cut that spent it
    // leaves nothing to send.
    void Start(const std::string& language, const std::string& first, const std::string& second) {
        std::filesystem::remove_all(devRoot);
        std::filesystem::create_directories(devRoot);
        std::filesystem::create_symlink(first, devRoot + "/ttyUSB0");
        std::filesystem::create_symlink(second, devRoot + "/ttyUSB1");
        std::filesystem::remove(Registry::DefaultFileName());
        {
            Registry registry;
            registry.WriteString(kSerialCommKey, "COM1", devRoot + "/ttyUSB0");
            registry.WriteString(kModemClassKey, "AttachedTo", "COM1");
        }
        {
            IniFile ini(SettingsFileName());
            ini.WriteString("Preferences", "Language", language);
            ini.WriteBool("MailFax", "Monitor", false);
            ini.WriteInteger("MailFax", "DialAttempts", 1);
        }
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        window->SerialDeviceRoot = devRoot;
        ASSERT_TRUE(window->ModemFound);
        ASSERT_EQ(window->TelComPort->ComNumber(), 1);
    }
    // Preferences, Modem, "Select Port...": the second device, OK; then OK.
    void ChooseSecondPort() {
        window->ExecDialog = [this](QDialog& dialog) -> int {
            if (auto* form = dynamic_cast<TComSelectForm*>(&dialog))
                return test::ChoosePortDevice(*form, devRoot + "/ttyUSB1");
            auto* prefs = test::PressSelectPort(dialog);
            if (!prefs) return QDialog::Rejected;
            EXPECT_TRUE(prefs->CBMonitor->isChecked());
            prefs->CorelButtonOkClick();
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;
        ASSERT_EQ(window->TelComPort->ComNumber(), 2);
    }
    // A job of one page to kNumber, due a second ago; its file name.
    std::string DueJob() {
        const std::string image = home.File("due.fxi");
        EXPECT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
        const std::string job = UserDataFolder() + "/Due.fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = kNumber;
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);
        return job;
    }
    // A caller's call of one page (the fax pageOne) and its end, as a Class 2 modem plays it.
    std::vector<SM::Step> CallOfOnePage(const std::string& caller) const {
        return {SM::Reply("RING"),           SM::Expect("ATA"),         SM::Reply("+FCON"),
                SM::Reply("+FTSI:\"" + caller + "\""), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
                SM::Expect("AT+FDR"),        SM::Reply("CONNECT"),      SM::ExpectByte(0x12),
                SM::Raw(Class2PageData(pageOne)), SM::Reply("+FPTS:1"), SM::Reply("+FET:2"),
                SM::Reply("OK"),             SM::Expect("AT+FDR"),      SM::Reply("+FHNG:0"),
                SM::Reply("OK")};
    }
    // The fax status panel without its "<time>: " lead.
    QString Panel() const { return window->PanelText(3).section(": ", 1, -1); }

    std::string devRoot = home.File("dev");
    std::string pageOne = home.File("one.fxi");
};

// Where the desk is, and the interface's language.
struct PortChangeCase {
    const char* language;
    Moment moment;
};

void PrintTo(const PortChangeCase& c, std::ostream* os) { *os << c.language << ", moment " << int(c.moment); }

class FaxPortChangeMomentTest : public FaxPortChangeShellTest,
                                public ::testing::WithParamInterface<PortChangeCase> {};

TEST_P(FaxPortChangeMomentTest, AnotherPortChosenLeavesTheDeskOnItsModem) {
    const PortChangeCase c = GetParam();
    // The set-up of answering, once the class is known (Class 2).
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    // The armed receive makes room for a send: it hangs up.
    const std::vector<SM::Step> makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
    // A set-up refused, its class being found: the reset, sent twice.
    const std::vector<SM::Step> refused = {SM::Expect(kReset), SM::Reply("ERROR"), SM::Expect(kReset),
                                           SM::Reply("ERROR")};
    // The set-up a look tries on a modem while the failure stands, its class found.
    const std::vector<SM::Step> tried = SM::Class2SetUpFoundByAsking();
    // The fax due sent whole on the new modem.
    const std::vector<SM::Step> sent =
        Join({SM::Class2CallToPage(kNumber), {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2"),
                                              SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0"), SM::Reply("OK")}});

    const bool french = std::string(c.language) == "French";
    const bool sends = c.moment == Moment::SendSetUp || c.moment == Moment::SendBeforeDial || c.moment == Moment::SendCall;
    // The old modem, up to where the port changes.
    std::vector<SM::Step> oldScript;
    switch (c.moment) {
    case Moment::AnsweringWaits: oldScript = Join({answer, {SM::Hold()}}); break;
    case Moment::AnsweringSetUp: oldScript = {SM::Expect(kReset), SM::Hold()}; break;
    case Moment::AnsweringArms: oldScript = Join({{answer.begin(), answer.end() - 1}, {SM::Hold()}}); break;
    case Moment::LooksTry: oldScript = Join({refused, refused, {SM::Silent()}}); break;
    case Moment::SendSetUp: oldScript = Join({answer, makeRoom, {SM::Expect(kReset), SM::Hold()}}); break;
    case Moment::SendBeforeDial:
        oldScript = Join({answer, makeRoom,
                          {SM::Expect(kReset), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                           SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FDIS=*"), SM::Hold()}});
        break;
    case Moment::SendCall: oldScript = Join({answer, makeRoom, SM::Class2CallToPage(kNumber), {SM::Hold()}}); break;
    case Moment::ReceiveCall:
        oldScript = Join({answer,
                          {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"), SM::Reply("+FTSI:\"CALLER 5\""),
                           SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                           SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(Class2PageData(pageOne)),
                           SM::Reply("+FPTS:1"), SM::Reply("+FET:0"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                           SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Hold()}});
        break;
    }
    // The new modem: what is due on it, answering set up (held there
    // while the test reads the status line), the next call, answering again.
    const std::vector<SM::Step> newScript =
        Join({c.moment == Moment::LooksTry ? tried : std::vector<SM::Step>(), sends ? sent : std::vector<SM::Step>(),
              answer, {SM::Hold()}, CallOfOnePage("CALLER 6"), answer});
    SM oldModem(oldScript);
    SM newModem(newScript);
    ASSERT_NO_FATAL_FAILURE(Start(c.language, oldModem.SlavePath(), newModem.SlavePath()));
    TTelFaxServer* server = window->TelFaxServer;
    server->SetFaxClass(c.moment == Moment::LooksTry ? fcDetect : fcClass2);
    // The looks come when the desk asks for them, not by the clock.
    server->SetSendQueryInterval(3600);
    ASSERT_NO_FATAL_FAILURE(TickAnswering(true));
    server->SetSendQueryInterval(3600);
    const auto trace = [&] {
        return ::testing::PrintToString(oldModem.Commands()) + "\n" + ::testing::PrintToString(oldModem.Faults()) +
               "\n" + ::testing::PrintToString(newModem.Commands()) + "\n" +
               ::testing::PrintToString(newModem.Faults()) + "\n" + Panel().toStdString();
    };
    std::vector<int32_t> finishes, fatal;
    auto finish = server->OnFaxServerFinish;
    server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
        finishes.push_back(mode == fsmSending ? code : 1000 + code);
        finish(s, mode, code);
    };
    auto fatalHandler = server->OnFaxServerFatalError;
    server->OnFaxServerFatalError = [&, fatalHandler](TTelCustomFaxServer* s, TFaxServerMode m, int32_t code,
                                                      int32_t hangup) {
        fatal.push_back(code);
        fatalHandler(s, m, code, hangup);
    };

    // The desk comes to the moment.
    std::string job;
    const std::string cutFax = home.File("FAX00001.fxi");
    switch (c.moment) {
    case Moment::AnsweringWaits:
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && oldModem.Holding(); })) << trace();
        break;
    case Moment::AnsweringSetUp:
        ASSERT_TRUE(WaitUntil([&] { return oldModem.Holding(); })) << trace();
        ASSERT_TRUE(server->ReceiveFax()->SessionSetUpRunning());
        break;
    case Moment::AnsweringArms:
        ASSERT_TRUE(WaitUntil([&] { return oldModem.Holding(); })) << trace();
        ASSERT_FALSE(server->ReceiveFax()->SessionSetUpRunning());
        break;
    case Moment::LooksTry:
        ASSERT_TRUE(WaitUntil([&] {
            return server->ModemFailure().Failing && oldModem.Holding() && !window->TelComPort->Open();
        })) << trace();
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return oldModem.Commands().size() == 5u; })) << trace();
        ASSERT_TRUE(server->ModemTryRunning());
        break;
    case Moment::SendSetUp:
    case Moment::SendBeforeDial:
    case Moment::SendCall:
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && oldModem.Commands().size() == 7u; }))
            << trace();
        job = DueJob();
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return oldModem.Holding(); })) << trace();
        ASSERT_TRUE(server->Busy());
        break;
    case Moment::ReceiveCall:
        ASSERT_TRUE(WaitUntil([&] { return oldModem.Holding() && server->SessionBusy(); })) << trace();
        break;
    }

    // What the change leads to.
    fatal.clear();
    finishes.clear();
    ASSERT_NO_FATAL_FAILURE(ChooseSecondPort());

    // Answering set up on the new modem (after the fax due, sent once), and
    // the status line says that calls are awaited.
    ASSERT_TRUE(WaitUntil([&] { return newModem.Holding() && server->ReceiveArmed(); })) << trace();
    if (sends) {
        EXPECT_FALSE(FileExists(job)) << "the fax due was not sent";
        ASSERT_EQ(std::count(finishes.begin(), finishes.end(), 0), 1) << ::testing::PrintToString(finishes);
    }
    test::ProcessEventsFor(200);
    if (c.moment == Moment::ReceiveCall) {
        // The cut call's news stands until the next call.
        EXPECT_TRUE(Panel().contains(UiQText(kTxtFaxRestPortChanged))) << trace();
    } else if (!sends) {
        EXPECT_EQ(Panel(), french ? QString::fromUtf8("État du fax (réception): Attente d'un appel entrant")
                                  : QStringLiteral("Fax status (receiving): Waiting for an incoming call"))
            << trace();
    }
    EXPECT_TRUE(server->MonitorIncoming());
    EXPECT_FALSE(server->ModemFailure().Failing);

    // The next call on the new modem is answered and its fax stored.
    newModem.Release();
    ASSERT_TRUE(WaitUntil([&] { return newModem.Done() && server->ReceiveArmed(); })) << trace();
    EXPECT_TRUE(newModem.Faults().empty()) << trace();
    EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
    const std::string log = ReceivedFaxLogFileName(bookFile);
    ASSERT_TRUE(WaitUntil([&] {
        const auto records = ReadReceivedFaxLog(log);
        return std::any_of(records.begin(), records.end(), [](const TFaxLogRecu& r) { return r.Sender == "CALLER 6"; });
    }, 10000)) << trace();
    for (const TFaxLogRecu& r : ReadReceivedFaxLog(log)) {
        if (r.Sender != "CALLER 6") continue;
        test::Raster got, want;
        ASSERT_EQ(test::ReadPage(r.FaxFile, 1, got), 0);
        ASSERT_EQ(test::ReadPage(pageOne, 1, want), 0);
        EXPECT_EQ(got, want);
    }
    // The old modem heard nothing after the change.
    EXPECT_TRUE(oldModem.Faults().empty()) << trace();
    if (sends) {
        const auto dials = [](const std::vector<std::string>& commands) {
            return std::count(commands.begin(), commands.end(), std::string("ATDT") + kNumber);
        };
        EXPECT_EQ(dials(newModem.Commands()), 1) << trace();
        EXPECT_EQ(dials(oldModem.Commands()), c.moment == Moment::SendCall ? 1 : 0) << trace();
    }

    // The call the change cut is listed, its first page kept, in part, saying why.
    const std::vector<TFaxLogRecu> records = ReadReceivedFaxLog(log);
    const bool cutCall = c.moment == Moment::ReceiveCall;
    EXPECT_EQ(records.size(), cutCall ? 2u : 1u);
    if (cutCall) {
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].Sender, "CALLER 5");
        FaxFileHeader header;
        ASSERT_EQ(ReadFaxFileHeader(cutFax, header), 0);
        EXPECT_EQ(header.PageCount, 1);
        EXPECT_EQ(header.InPart(), TFaxInPart::PortChanged);
        const QString note = french ? QString::fromUtf8("Ce fax est arrivé en partie : le port du modem a été "
                                                        "changé pendant l'appel.")
                                    : "This fax came in part: the modem's port was changed during the call.";
        ASSERT_NO_FATAL_FAILURE(test::OnReceivedPage(*window, [&](TFFaxesManager& m) {
            EXPECT_EQ(Column(m.LVReceived, 1), QStringList({"FAX00001.fxi", "FAX00002.fxi"}));
            EXPECT_EQ(Column(m.LVReceived, 4),
                      QStringList({french ? QString::fromUtf8("1, en partie") : "1, in part", "1"}));
            const QStringList texts = AccessibleNodeTexts(&m);
            EXPECT_TRUE(texts.contains("FAX00001.fxi | " + note)) << texts.join('\n').toStdString();
        }));
        window->ExecDialog = nullptr;
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    messages.clear();
    server->SetMonitorIncoming(false);
    window.reset();
    if (oldModem.Holding()) oldModem.Release();
    for (const TFaxLogRecu& r : records) std::filesystem::remove(r.FaxFile);
    std::filesystem::remove(log);
}

const char* MomentName(Moment m) {
    switch (m) {
    case Moment::AnsweringWaits: return "AnsweringWaits";
    case Moment::AnsweringSetUp: return "AnsweringSetUp";
    case Moment::AnsweringArms: return "AnsweringArms";
    case Moment::LooksTry: return "LooksTry";
    case Moment::SendSetUp: return "SendSetUp";
    case Moment::SendBeforeDial: return "SendBeforeDial";
    case Moment::SendCall: return "SendCall";
    case Moment::ReceiveCall: return "ReceiveCall";
    }
    return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(
    EachMoment, FaxPortChangeMomentTest,
    ::testing::Values(PortChangeCase{"English", Moment::AnsweringWaits}, PortChangeCase{"French", Moment::AnsweringWaits},
                      PortChangeCase{"English", Moment::AnsweringSetUp}, PortChangeCase{"French", Moment::AnsweringSetUp},
                      PortChangeCase{"English", Moment::AnsweringArms}, PortChangeCase{"French", Moment::AnsweringArms},
                      PortChangeCase{"English", Moment::LooksTry}, PortChangeCase{"French", Moment::LooksTry},
                      PortChangeCase{"English", Moment::SendSetUp}, PortChangeCase{"French", Moment::SendSetUp},
                      PortChangeCase{"English", Moment::SendBeforeDial}, PortChangeCase{"French", Moment::SendBeforeDial},
                      PortChangeCase{"English", Moment::SendCall}, PortChangeCase{"French", Moment::SendCall},
                      PortChangeCase{"English", Moment::ReceiveCall}, PortChangeCase{"French", Moment::ReceiveCall}),
    [](const ::testing::TestParamInfo<PortChangeCase>& info) {
        return std::string(MomentName(info.param.moment)) + "In" + info.param.language;
    });

} // namespace
