// The fax status panel of the real main window through whole calls of the
// window's own fax server, against a scripted Class 2 modem, offscreen: what
// the panel and its tooltip hold after each of the server's events while a
// notice stands (a fax the full disk refused, a send to be tried again) and
// once what it says stops being true (the next call, the fax stopped or gone),
// and a send cut by its modem's going. In English and in French.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"
#include "fax/FaxFraming.h"
#include "fax/FaxSessionFiles.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "shell/gui/MainWindow.h"

#include "EventWait.h"
#include "FaxDeskShell.h"
#include "FieldTyping.h"
#include "QtTestApp.h"
#include "ScriptedModem.h"
#include "ScriptedCalls.h"
#include "ShellHome.h"
#include "SmallFileSystem.h"
#include "WindowTexts.h"
#include "core/TempDir.h"
#include "faxdesk/TestFaxes.h"
#include "fax/JobTestUtil.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QScopeGuard>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sys/mount.h>
#include <unistd.h>

using namespace vl;

namespace {

using SM = vltest::ScriptedModem;

using test::Class2PageData;
using test::WaitUntil;

// A notice followed by the sentence that says answering goes on, a sentence
// of its own.
bool IsNoticeWithAnswering(const QString& shown, const QString& notice) {
    return shown.toStdString() == JoinSentences(notice.toStdString(), UiText(kTxtAnsweringGoesOn));
}

class FaxStatusCallsShellTest : public test::FaxDeskShellTest {
protected:
    void Start(const char* language) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        panel = window->findChild<QLabel*>("StatusPanel3");
        ASSERT_NE(panel, nullptr);
        seen.clear();
        finishes = 0;
    }
    // The scripted modem on the window's port, standing for the one found at
    // the start.
    void UseModem(const SM& modem) {
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        window->TelFaxServer->SetFaxClass(fcClass2);
        window->ModemFound = true;
    }
    // "Answer incoming faxes", the dial attempts and the wait between them,
    // through Preferences and its OK.
    void SetInPreferences(bool answering, int attempts, int retryWait) {
        window->ExecDialog = [=](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            prefs->CBMonitor->setChecked(answering);
            prefs->SEDialAttempts->setValue(attempts);
            prefs->SERetryWait->setValue(retryWait);
            prefs->CorelButtonOkClick();
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;
        ASSERT_EQ(window->TelFaxServer->MonitorIncoming(), answering);
        ASSERT_EQ(window->TelFaxServer->DialAttempts(), attempts);
    }
    // From now on every event of the server is recorded with what the panel
    // and its tooltip hold after the window's handler ran.
    void Record() {
        TTelFaxServer* server = window->TelFaxServer;
        const auto note = [this](std::string event, int status = -1) {
            seen.push_back({std::move(event), window->PanelText(3), panel->toolTip(), status});
        };
        auto status = server->OnFaxServerStatus;
        server->OnFaxServerStatus = [=](TTelCustomFaxServer* s, TFaxServerMode mode, bool first, bool last,
                                        uint16_t code) {
            if (status) status(s, mode, first, last, code);
            note("status mode " + std::to_string(int(mode)) + " code " + std::to_string(code) +
                     (first ? " first" : "") + (last ? " last" : ""),
                 code);
        };
        auto log = server->OnFaxServerLog;
        server->OnFaxServerLog = [=](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
            if (log) log(s, code, serverCode);
            note("log " + std::to_string(code) + "/" + std::to_string(int(serverCode)));
        };
        auto finish = server->OnFaxServerFinish;
        server->OnFaxServerFinish = [=, this](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            if (finish) finish(s, mode, code);
            ++finishes;
            finishCode = code;
            note("finish mode " + std::to_string(int(mode)) + " code " + std::to_string(code));
        };
        auto fatal = server->OnFaxServerFatalError;
        server->OnFaxServerFatalError = [=](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code,
                                            int32_t hangup) {
            if (fatal) fatal(s, mode, code, hangup);
            note("fatal error mode " + std::to_string(int(mode)) + " code " + std::to_string(code) + " hang-up " +
                 std::to_string(hangup));
        };
        auto port = server->OnFaxServerPortOpenClose;
        server->OnFaxServerPortOpenClose = [=](TTelCustomFaxServer* s, bool opening) {
            if (port) port(s, opening);
            note(opening ? "port opened" : "port closed");
        };
        auto accept = server->OnFaxServerAccept;
        server->OnFaxServerAccept = [=](TTelCustomFaxServer* s, bool& yes) {
            if (accept) accept(s, yes);
            note("accept");
        };
        auto portError = server->OnFaxServerPortError;
        server->OnFaxServerPortError = [=](TTelCustomFaxServer* s, int32_t code) {
            if (portError) portError(s, code);
            note("port error " + std::to_string(code));
        };
    }
    // The receive's waiting statuses recorded from index `from` on.
    int WaitingSince(size_t from) const {
        int n = 0;
        for (size_t i = from; i < seen.size(); ++i)
            n += seen[i].event.rfind("status mode " + std::to_string(int(fsmReceiving)) + " ", 0) == 0 &&
                 seen[i].status == kFaxWaiting;
        return n;
    }
    // Whether a status event with this code was recorded.
    bool StatusSeen(int code) const {
        return std::any_of(seen.begin(), seen.end(), [code](const Seen& s) { return s.status == code; });
    }
    // The recorded events, one a line, with the panel after each.
    std::string Sequence(size_t from = 0) const {
        std::string out;
        for (size_t i = from; i < seen.size(); ++i)
            out += "  " + std::to_string(i) + " " + seen[i].event + "  | " + seen[i].text.toStdString() +
                   (seen[i].tip == seen[i].text ? "" : "  [tooltip: " + seen[i].tip.toStdString() + "]") + "\n";
        return out;
    }
    // The panel's text without its "<milliseconds>: " lead.
    static QString Said(const QString& text) { return text.section(": ", 1, -1); }
    QString Panel() const { return Said(window->PanelText(3)); }
    // A job of one page to number, due a second ago; its file name.
    std::string DueJob(const std::string& name, const std::string& number) {
        const std::string image = home.File(name + ".fxi");
        EXPECT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
        const std::string job = UserDataFolder() + "/" + name + ".fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = number;
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);
        return job;
    }
    static TFaxRecipientRec RecipientOf(const std::string& job) {
        TFaxRecipientRec onFile;
        EXPECT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, onFile), 0);
        return onFile;
    }

    struct Seen {
        std::string event;
        QString text, tip;
        int status;  // a status event's code; -1 for the other events
    };

    QLabel* panel = nullptr;
    std::vector<Seen> seen;
    int finishes = 0;
    int32_t finishCode = 0;
};

// With answering on, a fax comes in whose page the full disk refuses: the
// notice that says it was not stored, where and why (followed by the sentence
// that says answering goes on) stands on the panel and in its tooltip from the
// moment it is raised, through the modem's waiting for the next call, also
// once there is room again; the next call's own lines show, and once that call
// ends the notice is no longer the news. So it is when the window, busy, never
// heard the next call's first events (its answer, its acceptance, its file
// begun): the finish of the fax stored ends the notice.
TEST_F(FaxStatusCallsShellTest, AFaxTheFullDiskRefusedStandsWhileAnsweringWaitsForTheNextCall) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    const std::string image = home.File("incoming.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {2200}, {100}, true), 0);
    const std::string page = Class2PageData(image);
    // More than the one block the disk has left once the file's header is in.
    ASSERT_GT(page.size(), 8192u);
    const auto call = [&](const std::string& caller) {
        return std::vector<SM::Step>{SM::Reply("RING"),
                                     SM::Expect("ATA"),
                                     SM::Reply("+FCON"),
                                     SM::Reply("+FTSI:\"" + caller + "\""),
                                     SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                     SM::Reply("OK"),
                                     SM::Expect("AT+FDR"),
                                     SM::Reply("CONNECT"),
                                     SM::ExpectByte(0x12),
                                     SM::Raw(page)};
    };
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    std::vector<SM::Step> script = answer;
    script.push_back(SM::Pause(1500));
    // The first call: the receive gives up on the page it cannot store, hangs
    // up and sets the modem up for the next call.
    for (const SM::Step& s : call("CALLER ONE")) script.push_back(s);
    for (const SM::Step& s : {SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"),
                              SM::Reply("OK"), SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")})
        script.push_back(s);
    // Idle until the test lets the second call come: it is stored.
    script.push_back(SM::Hold());
    for (const SM::Step& s : call("CALLER TWO")) script.push_back(s);
    for (const SM::Step& s : {SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                              SM::Reply("+FHNG:0"), SM::Reply("OK")})
        script.push_back(s);
    // Answering armed again after the call.
    script.insert(script.end(), answer.begin(), answer.end());

    struct Case {
        const char* language;
        bool firstEventsMissed;  // the window hears none of the next call's first events
    };
    for (const Case& c : {Case{"English", false}, Case{"French", true}}) {
        const char* language = c.language;
        SCOPED_TRACE(std::string(language) + (c.firstEventsMissed ? ", the next call's first events missed" : ""));
        // The folder the faxes come into: a small disk with one block left.
        const std::string full = home.File(std::string("in-") + language);
        test::SmallFileSystem small;
        ASSERT_NO_FATAL_FAILURE(small.Mount(full, 64 * 1024));
        std::ofstream(full + "/spare") << 's';
        ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(full + "/filler"));
        std::filesystem::remove(full + "/spare");

        SM modem(script);
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        server->SetDestinationDir(full);
        ASSERT_EQ(server->ReceiveFax()->DestinationDir(), full + "/");
        Record();
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 2, 60));

        // The first call, and the modem waiting for the next.
        size_t notStoredAt = 0;
        int32_t failure = 0;
        const auto failed = [&] {
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i].event.rfind("log " + std::to_string(lfaxReceiveFail) + "/", 0) == 0) {
                    notStoredAt = i;
                    failure = server->ReceiveFax()->NotStoredError();
                    return true;
                }
            return false;
        };
        ASSERT_TRUE(WaitUntil([&] { return failed() && modem.Holding() && WaitingSince(notStoredAt) >= 3; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        EXPECT_EQ(failure, kErrDiskFull);
        const QString notice =
            UiQText(kTxtReceivedFaxNotStored, {QString::fromStdString(server->ReceiveFax()->DestinationDir()),
                                               Win1252ToQString(FaxErrorText(language, int16_t(failure)))});
        if (std::string(language) == "English")
            EXPECT_EQ(notice.toStdString(), "A fax that came in could not be stored in " + full +
                                                "/: Disk full. The sending machine was not told it arrived.");
        else
            EXPECT_TRUE(notice.contains("Disque plein")) << notice.toStdString();

        // Room again: the fax is lost all the same, the notice still the news.
        std::filesystem::remove(full + "/filler");
        const size_t freedAt = seen.size();
        ASSERT_TRUE(WaitUntil([&] { return WaitingSince(freedAt) >= 3; })) << Sequence();

        // The next call.
        const size_t nextCallAt = seen.size();
        if (c.firstEventsMissed) {
            // The events that begin a call go by unseen: neither the window
            // nor the record here hears them.
            auto status = server->OnFaxServerStatus;
            server->OnFaxServerStatus = [=](TTelCustomFaxServer* s, TFaxServerMode mode, bool first, bool last,
                                            uint16_t code) {
                if (FaxStatusEvent(mode, code, first, last) != TFaxEvent::CallComesIn) status(s, mode, first, last, code);
            };
            auto log = server->OnFaxServerLog;
            server->OnFaxServerLog = [=](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
                if (FaxLogEvent(code, serverCode) != TFaxEvent::ReceiveBegins) log(s, code, serverCode);
            };
            server->OnFaxServerAccept = nullptr;
        }
        modem.Release();
        size_t endedAt = 0;
        ASSERT_TRUE(WaitUntil([&] {
            if (finishes == 0) return false;
            for (size_t i = nextCallAt; i < seen.size(); ++i)
                if (seen[i].event.rfind("finish", 0) == 0) endedAt = i;
            return modem.Done() && server->ReceiveArmed() && WaitingSince(endedAt) >= 2;
        })) << ::testing::PrintToString(modem.Commands())
            << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", language, Sequence().c_str());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());

        // Raised with the log's line of the failed receive, the notice stands
        // through every event until the next call, tooltip included.
        for (size_t i = notStoredAt; i < nextCallAt; ++i) {
            SCOPED_TRACE("event " + std::to_string(i) + ": " + seen[i].event);
            EXPECT_TRUE(IsNoticeWithAnswering(Said(seen[i].text), notice))
                << "shown: " << Said(seen[i].text).toStdString() << "\nnotice: " << notice.toStdString();
            EXPECT_EQ(seen[i].tip.toStdString(), seen[i].text.toStdString());
        }
        // The next call's own lines show: it is answered.
        const QString answering = Win1252ToQString(FaxErrorText(language, int16_t(kFaxAnswering)));
        bool answeringShown = false;
        for (size_t i = nextCallAt; i < endedAt; ++i) answeringShown |= Said(seen[i].text).contains(answering);
        if (!c.firstEventsMissed) {
            EXPECT_TRUE(answeringShown) << answering.toStdString() << "\n" << Sequence(nextCallAt);
        }
        EXPECT_EQ(finishCode, 0);
        // Once it has ended, the fax lost before is no longer said.
        for (size_t i = endedAt; i < seen.size(); ++i) {
            SCOPED_TRACE("event " + std::to_string(i) + ": " + seen[i].event);
            EXPECT_FALSE(seen[i].text.contains(notice)) << seen[i].text.toStdString();
            EXPECT_EQ(seen[i].tip.toStdString(), seen[i].text.toStdString());
        }
        EXPECT_FALSE(window->PanelText(3).contains(notice));
        // The second fax is stored on the disk that had room again.
        EXPECT_EQ(server->FaxFile().rfind(full + "/", 0), 0u) << server->FaxFile();
        EXPECT_TRUE(FileExists(server->FaxFile())) << server->FaxFile();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
    }
}

// A send cut by its modem's going (pulled out while the page goes, plugged in
// again five seconds later): while the modem is away, the panel says both that
// the modem cannot be used and that the attempt was spent, with when the next
// try comes.
TEST_F(FaxStatusCallsShellTest, ASendCutByItsModemsGoingSaysTheRetryBesideThePortsNotice) {
    const std::string devRoot = home.File("dev");
    std::filesystem::create_directories(devRoot);
    const std::string link = devRoot + "/ttyUSB0";
    const auto plug = [&](const std::string& device) {
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device, link);
    };
    const std::vector<SM::Step> prep = SM::Class2CallToPage("5551234");
    std::vector<SM::Step> pulled = prep;
    // Pulled out once the panel says the page is being sent.
    pulled.insert(pulled.end(), {SM::Hold(), SM::HangUp()});
    std::vector<SM::Step> sent = prep;
    sent.insert(sent.end(), {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"),
                             SM::Reply("+FHNG:0"), SM::Reply("OK")});
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        auto modem = std::make_unique<SM>(pulled);
        plug(modem->SlavePath());
        {
            Registry registry;
            registry.WriteString(kSerialCommKey, "COM1", link);
            registry.WriteString(kModemClassKey, "AttachedTo", "COM1");
            IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        }
        ASSERT_NO_FATAL_FAILURE(Start(language));
        window->SerialDeviceRoot = devRoot;
        ASSERT_TRUE(window->ModemFound);
        TTelFaxServer* server = window->TelFaxServer;
        server->SetFaxClass(fcClass2);
        server->SetDialAttempts(3);
        server->SetDialRetryWait(10);
        Record();
        const std::string job = DueJob(std::string("F_pulled_") + language, "5551234");

        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return StatusSeen(kFaxSendingPage); }))
            << ::testing::PrintToString(modem->Commands()) << "\n"
            << Sequence();
        modem->Release();
        ASSERT_TRUE(WaitUntil([&] { return server->PortErrorCode() != 0 && finishes == 1; }))
            << ::testing::PrintToString(modem->Commands()) << "\n"
            << Sequence();
        ASSERT_TRUE(WaitUntil([&] { return RecipientOf(job).Attempts == 1; }));
        const TFaxRecipientRec waiting = RecipientOf(job);
        ASSERT_EQ(waiting.Status, kRecipientPending);
        const QString portNotice = UiQText(
            kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText(language, 2001))});
        const QString retry = UiQText(
            kTxtFaxToBeTriedAgain,
            {Win1252ToQString(WithFaxNumber(FaxErrorText(language, int16_t(finishCode)), "5551234")),
             QString::number(finishCode), "1", "3", QString::fromStdString(TimeToStr(waiting.SendTime))});

        // Away for five seconds: what the panel says, looked at as the
        // program runs.
        QStringList away;
        const QDateTime back = QDateTime::currentDateTime().addSecs(5);
        while (QDateTime::currentDateTime() < back) {
            away << window->PanelText(3);
            test::ProcessEventsFor(250);
        }
        EXPECT_FALSE(window->TelComPort->Open());
        EXPECT_EQ(RecipientOf(job).Attempts, 1);
        away.removeDuplicates();
        for (const QString& text : away) {
            EXPECT_TRUE(text.contains(portNotice)) << text.toStdString() << "\nport notice: " << portNotice.toStdString();
            EXPECT_TRUE(text.contains(retry)) << text.toStdString() << "\nretry: " << retry.toStdString();
        }
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));

        // Plugged in again: once the port opens the retry is said, and the fax
        // goes when it is due.
        const size_t pluggedAt = seen.size();
        modem = std::make_unique<SM>(sent);
        plug(modem->SlavePath());
        ASSERT_TRUE(WaitUntil([&] { return !FileExists(job); }))
            << ::testing::PrintToString(modem->Commands()) << ::testing::PrintToString(modem->Faults()) << "\n"
            << Sequence();
        bool retrySaid = false;
        for (size_t i = pluggedAt; i < seen.size(); ++i) retrySaid |= Said(seen[i].text) == retry;
        EXPECT_TRUE(retrySaid) << retry.toStdString() << "\n" << Sequence(pluggedAt);
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", language, Sequence().c_str());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        window.reset();
        messages.clear();
    }
}

// A send met a busy line and is to be tried again: its notice stands. The
// fax is then stopped in the faxes manager, or its job file is deleted from
// the job folder: the notice no longer promises a next try, at the latest
// once the queue has looked again. With answering off and on. A job folder
// that is away (the share it is on unmounted) holds its job all the same: the
// notice stands through the queue's looks, and once the share is back the
// job is there, its retry to come.
TEST_F(FaxStatusCallsShellTest, ABusySendStoppedOrGoneNoLongerPromisesTheNextTry) {
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> busy = SM::Class2BusyCall("5550100");
    // The waiting receive makes room for the send: it hangs up.
    const std::vector<SM::Step> makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
    enum class Then { StoppedInManager, FileDeleted, FolderAway };
    struct Case {
        const char* name;
        bool answering;
        Then then;
    };
    // The job folder on a share: a folder of its own mounted on the user's
    // folder, which holds the job folder.
    const std::string share = home.File("share");
    const auto mountShare = [&] {
        ASSERT_EQ(::mount(share.c_str(), UserDataFolder().c_str(), nullptr, MS_BIND, nullptr), 0)
            << "cannot mount " << share << " on " << UserDataFolder() << ": " << std::strerror(errno)
            << (::geteuid() != 0 ? " (mounting takes root: run the tests as root, as CI does)" : "");
    };
    // The share is a bind mount, which takes root.
    bool shareSkipped = false;
    for (const Case& c : {Case{"answering off, stopped in the faxes manager", false, Then::StoppedInManager},
                          Case{"answering off, the job file deleted", false, Then::FileDeleted},
                          Case{"answering on, stopped in the faxes manager", true, Then::StoppedInManager},
                          Case{"answering on, the job file deleted", true, Then::FileDeleted},
                          Case{"answering off, the job folder's share unmounted", false, Then::FolderAway}}) {
        SCOPED_TRACE(c.name);
        const bool away = c.then == Then::FolderAway;
        if (away && ::geteuid() != 0) {
            shareSkipped = true;
            continue;
        }
        if (away) {
            std::filesystem::create_directories(share);
            std::filesystem::permissions(share, std::filesystem::perms::owner_all);
            std::filesystem::create_directories(UserDataFolder());
            // The user's folder, the job folder with it, is on the share.
            for (const auto& entry : std::filesystem::directory_iterator(UserDataFolder()))
                if (entry.path() != share)
                    std::filesystem::copy(entry.path(), share + "/" + entry.path().filename().string(),
                                          std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing);
            ASSERT_NO_FATAL_FAILURE(mountShare());
        }
        const auto unmount = qScopeGuard([&] {
            if (away) ::umount2(UserDataFolder().c_str(), MNT_DETACH);
        });
        std::vector<SM::Step> script;
        if (c.answering) {
            script = answer;
            script.insert(script.end(), makeRoom.begin(), makeRoom.end());
        }
        script.insert(script.end(), busy.begin(), busy.end());
        if (c.answering) script.insert(script.end(), answer.begin(), answer.end());
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start("English"));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(c.answering, 2, 60));
        if (c.answering) {
            ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Commands().size() >= 7; }))
                << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        }
        Record();
        const std::string job = DueJob("F_busy", "5550100");
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 1; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        const TFaxRecipientRec waiting = RecipientOf(job);
        ASSERT_EQ(waiting.Status, kRecipientPending);
        const QString retry =
            UiQText(kTxtFaxToBeTriedAgain, {Win1252ToQString(FaxErrorText("English", -8064)), "-8064", "1", "2",
                                            QString::fromStdString(TimeToStr(waiting.SendTime))});
        // The modem done with: the port let go, or answering waiting again.
        ASSERT_TRUE(WaitUntil([&] {
            return modem.Done() && (c.answering ? server->ReceiveArmed() : !window->TelComPort->Open());
        })) << ::testing::PrintToString(modem.Commands())
            << ::testing::PrintToString(modem.Faults());
        test::ProcessEventsFor(1500);
        ASSERT_TRUE(Panel().startsWith(retry)) << Panel().toStdString() << "\n" << Sequence();

        const size_t stoppedAt = seen.size();
        if (away) {
            // The share goes: the job folder is the empty folder under it.
            ASSERT_EQ(::umount2(UserDataFolder().c_str(), MNT_DETACH), 0) << std::strerror(errno);
            EXPECT_FALSE(FileExists(job));
            for (int look = 0; look < 3; ++look) {
                server->QueryJobsNow();
                test::ProcessEventsFor(500);
            }
            EXPECT_TRUE(Panel().startsWith(retry)) << Panel().toStdString() << "\n" << Sequence(stoppedAt);
            EXPECT_EQ(panel->toolTip(), window->PanelText(3));
            // Back: the job is there, still to be tried again.
            ASSERT_NO_FATAL_FAILURE(mountShare());
            server->QueryJobsNow();
            test::ProcessEventsFor(500);
            ASSERT_TRUE(FileExists(job));
            EXPECT_EQ(RecipientOf(job).Status, kRecipientPending);
            EXPECT_EQ(RecipientOf(job).Attempts, 1);
            EXPECT_TRUE(Panel().startsWith(retry)) << Panel().toStdString() << "\n" << Sequence(stoppedAt);
            EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            window.reset();
            messages.clear();
            continue;
        }
        if (c.then == Then::StoppedInManager) {
            bool managed = false;
            window->ExecDialog = [&](QDialog& dialog) -> int {
                auto* manager = dynamic_cast<TFFaxesManager*>(&dialog);
                EXPECT_NE(manager, nullptr);
                if (!manager) return QDialog::Rejected;
                manager->show();
                manager->PageControl1->setCurrentIndex(1);
                QApplication::processEvents();
                EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), 1);
                if (manager->LVOnHold->topLevelItemCount() == 1) {
                    manager->LVOnHold->clearSelection();
                    manager->LVOnHold->setCurrentItem(manager->LVOnHold->topLevelItem(0), 0,
                                                      QItemSelectionModel::Select);
                    QApplication::processEvents();
                    manager->BTDeleteHold->click();
                    EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), 0);
                }
                managed = true;
                return QDialog::Rejected;
            };
            ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
            window->ExecDialog = nullptr;
            EXPECT_TRUE(managed);
        } else {
            ASSERT_TRUE(std::filesystem::remove(job));
        }
        QApplication::processEvents();
        const QString afterStop = Panel();
        // The queue's next look.
        server->QueryJobsNow();
        test::ProcessEventsFor(1500);
        std::printf("[%s] after the stop: %s\n  after the next look: %s\n  events:\n%s", c.name,
                    afterStop.toStdString().c_str(), Panel().toStdString().c_str(), Sequence().c_str());
        EXPECT_FALSE(FileExists(job));
        EXPECT_FALSE(Panel().contains(retry)) << Panel().toStdString() << "\n" << Sequence(stoppedAt);
        EXPECT_FALSE(panel->toolTip().contains(retry)) << panel->toolTip().toStdString();
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
    }
    if (shareSkipped) GTEST_SKIP() << "the unmounted share's case: a bind mount takes root";
}

// A busy send whose job another program holds as the call ends: its result is
// kept, and the retry it promises stands under the notice of the kept result.
// Stopped then in the faxes manager, the stop takes the kept result's place
// and is written once the job is free, with no look of the queue between. From
// the stop on, the panel never again says that the fax is tried again, not
// even for the moment between the stop's being written and the queue's next
// look. In English and French.
TEST_F(FaxStatusCallsShellTest, AStopWrittenInPlaceOfAKeptResultNeverShowsTheRetryAgain) {
    // The texts of the language in force go back to English for the tests after this one.
    const TextTables english = Texts();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::vector<SM::Step> script = SM::Class2BusyCall("5550100");
        // The call holds at its dial until the job is held by the other program.
        const auto dial = std::find_if(script.begin(), script.end(),
                                       [](const SM::Step& step) { return step.text == "ATDT5550100"; });
        ASSERT_NE(dial, script.end());
        script.insert(dial + 1, SM::Hold());
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        queue->SetResultLockWaitMs(0);
        UseModem(modem);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(false, 2, 60));
        Record();
        const std::string job = DueJob("F_held", "5550100");
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        test::LockHolder lock(job, -1);
        ASSERT_TRUE(lock.Locked());
        modem.Release();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 1 && queue->PendingResults() == 1; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        ASSERT_TRUE(WaitUntil([&] { return modem.Done() && !window->TelComPort->Open(); }));
        test::ProcessEventsFor(300);
        // The retry it promises.
        const QString mark(QChar(1));
        const QString retryStart = UiQText(kTxtFaxToBeTriedAgain, {mark, mark, mark, mark, mark}).section(mark, 0, 0);
        ASSERT_FALSE(retryStart.isEmpty());
        ASSERT_TRUE(Panel().startsWith(retryStart)) << Panel().toStdString() << "\n" << Sequence();

        // Every text the panel shows from the stop on.
        QStringList shown;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (shown.isEmpty() || shown.back() != Panel()) shown << Panel();
        });
        bool managed = false;
        window->ExecDialog = [&](QDialog& dialog) -> int {
            auto* manager = dynamic_cast<TFFaxesManager*>(&dialog);
            EXPECT_NE(manager, nullptr);
            if (!manager) return QDialog::Rejected;
            manager->show();
            manager->PageControl1->setCurrentIndex(1);
            QApplication::processEvents();
            EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), 1);
            if (manager->LVOnHold->topLevelItemCount() == 1) {
                manager->LVOnHold->clearSelection();
                manager->LVOnHold->setCurrentItem(manager->LVOnHold->topLevelItem(0), 0, QItemSelectionModel::Select);
                QApplication::processEvents();
                manager->BTDeleteHold->click();
                shown << Panel();
                watch.start(5);
            }
            managed = true;
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
        window->ExecDialog = nullptr;
        EXPECT_TRUE(managed);
        QApplication::processEvents();
        shown << Panel();
        // What stands now: the stop kept until the job is free.
        EXPECT_TRUE(Panel().startsWith(UiQText(kTxtFaxResultWaiting, {QString::fromStdString(job)})))
            << Panel().toStdString();
        ASSERT_EQ(queue->KeptResults().size(), 1u);
        EXPECT_TRUE(queue->KeptResults().front().Stopped);
        // The job free again: the stop is written by the server's own retry
        // of what it keeps, well before the queue's next look.
        lock.Release();
        ASSERT_TRUE(WaitUntil([&] { return queue->PendingResults() == 0; }));
        test::ProcessEventsFor(500);
        shown << Panel();
        watch.stop();
        // Written: the recipient is done (its job, done with, deleted).
        EXPECT_TRUE(!FileExists(job) || RecipientOf(job).Status == kRecipientDone);
        for (const QString& text : shown)
            EXPECT_FALSE(text.contains(retryStart)) << text.toStdString() << "\nshown from the stop on:\n"
                                                    << shown.join('\n').toStdString();
        EXPECT_FALSE(panel->toolTip().contains(retryStart)) << panel->toolTip().toStdString();
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        window.reset();
        messages.clear();
        std::filesystem::remove(job);
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

// With answering on, a send whose call fails for the call's own reasons (a
// person answers, no dial tone, the far machine hangs up in the page) spends
// its attempt and is tried again only after the retry wait, said as such
// beside the sentence that answering goes on; a call that rings in while the
// send sets the modem up (a RING before the OK of each set-up command) is not
// taken for a failed set-up: the fax goes, no attempt spent. In every case
// answering goes on: a fax machine that calls next is answered and its fax
// stored.
TEST_F(FaxStatusCallsShellTest, ACallsFaultIsTriedAgainAfterTheWaitAndAnsweringGoesOn) {
    const std::string number = "5550199";
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
    const std::vector<SM::Step> hangUp = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH0"), SM::Reply("OK")};
    const std::vector<SM::Step> prep = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"),
                                        SM::Reply("OK"), SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                                        SM::Expect("AT+FDIS=*"), SM::Reply("OK")};
    const auto join = [](std::initializer_list<std::vector<SM::Step>> parts) {
        std::vector<SM::Step> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    // The set-up with a call ringing in before each OK.
    std::vector<SM::Step> ringingPrep;
    for (const SM::Step& step : prep) {
        if (step.kind == SM::Step::Kind::Reply) ringingPrep.push_back(SM::Reply("RING"));
        ringingPrep.push_back(step);
    }
    const std::vector<SM::Step> toPage = {SM::Expect("ATDT" + number), SM::Reply("+FCON"),
                                          SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDT"),
                                          SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData()};
    const std::string image = home.File("incoming.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, true), 0);
    const std::vector<SM::Step> incoming = {
        SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"), SM::Reply("+FTSI:\"NEXT CALLER\""),
        SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
        SM::ExpectByte(0x12), SM::Raw(Class2PageData(image)), SM::Reply("+FPTS:1"), SM::Reply("+FET:2"),
        SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")};
    struct Case {
        const char* name;
        std::vector<SM::Step> send;  // the send's dialogue, from its set-up to its hang-up
        int32_t result;              // 0: sent
    };
    const std::vector<Case> cases = {
        {"a person answers", join({prep, {SM::Expect("ATDT" + number), SM::Reply("VOICE")}, hangUp}), kErrFaxVoiceCall},
        {"no dial tone", join({prep, {SM::Expect("ATDT" + number), SM::Reply("NO DIALTONE")}, hangUp}),
         kErrFaxNoDialTone},
        {"the far machine hangs up in the page", join({prep, toPage, {SM::Reply("+FHNG:50")}, hangUp}),
         kErrFaxBadModemResult},
        {"a call rings in during the set-up", join({ringingPrep, toPage,
                                                    {SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"),
                                                     SM::Reply("+FHNG:0"), SM::Reply("OK")}}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Answering, making room for the send, the send, answering again;
        // the next call when the test lets it come, and answering after it.
        SM modem(join({answer, makeRoom, c.send, answer, {SM::Hold()}, incoming, answer}));
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start("English"));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        const std::string in = home.File("in");
        std::filesystem::create_directories(in);
        server->SetDestinationDir(in);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Commands().size() >= 7; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        Record();
        const std::string job = DueJob("F_call", number);
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 1; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        const TDateTime finishedAt = Now();
        EXPECT_EQ(finishCode, c.result);
        // Answering set up again after the send, waiting for the next call.
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding() && server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        EXPECT_TRUE(server->MonitorIncoming());
        for (const Seen& s : seen) EXPECT_EQ(s.event.rfind("fatal", 0), std::string::npos) << Sequence();
        if (c.result == 0) {
            // Sent at the first attempt: the ring cost nothing.
            EXPECT_FALSE(FileExists(job));
        } else {
            // One attempt spent, the next after the retry wait.
            const TFaxRecipientRec waiting = RecipientOf(job);
            EXPECT_EQ(waiting.Status, kRecipientPending);
            EXPECT_EQ(waiting.Attempts, 1);
            EXPECT_EQ(waiting.LastError, static_cast<int16_t>(c.result));
            EXPECT_NEAR(waiting.SendTime, finishedAt + 60.0 / 86400, 5.0 / 86400);
            const QString retry =
                UiQText(kTxtFaxToBeTriedAgain,
                        {Win1252ToQString(WithFaxNumber(FaxErrorText("English", int16_t(c.result)), number)),
                         QString::number(c.result), "1", "3", QString::fromStdString(TimeToStr(waiting.SendTime))});
            EXPECT_TRUE(IsNoticeWithAnswering(Panel(), retry))
                << Panel().toStdString() << "\nretry: " << retry.toStdString() << "\n" << Sequence();
        }
        // A fax machine calls: answered, its fax stored.
        modem.Release();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 2 && modem.Done() && server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        EXPECT_EQ(finishCode, 0);
        EXPECT_EQ(server->FaxFile().rfind(in + "/", 0), 0u) << server->FaxFile();
        EXPECT_TRUE(FileExists(server->FaxFile())) << server->FaxFile();
        EXPECT_TRUE(server->MonitorIncoming());
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", c.name, Sequence().c_str());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
        std::filesystem::remove_all(in);
        std::filesystem::remove(job);
    }
}

// With answering on and two faxes of three attempts each due, a modem that
// answers ERROR to its class command in a send's set-up has failed: neither
// fax spends an attempt, both are held, answering stays ticked (and in the
// settings) but waits, and one notice says so, naming the port and the
// command it refused, through the looks that try its set-up again and the
// routine events. Once the modem takes its set-up again, the notice ends by
// itself, both faxes go, answering is armed, and a fax machine calling is
// answered and its fax stored. In English and in French.
TEST_F(FaxStatusCallsShellTest, AModemThatRefusesItsSetUpHoldsTheQueueAndAnsweringUntilItWorks) {
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> makeRoom = {SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH"), SM::Reply("OK")};
    // A send's set-up refused: it hangs up.
    const std::vector<SM::Step> refused = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                           SM::Expect("AT+FCLASS=2"), SM::Reply("ERROR"),
                                           SM::Expect("+++"), SM::Reply("OK"), SM::Expect("ATH0"), SM::Reply("OK")};
    // The look's try of the set-up, refused, and taken.
    const std::vector<SM::Step> tryRefused = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                              SM::Expect("AT+FCLASS=2"), SM::Reply("ERROR")};
    const std::vector<SM::Step> tryTaken = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                            SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                            SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                            SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                                            SM::Expect("AT+FAA=0"), SM::Reply("OK")};
    const std::vector<SM::Step> sent = [] {
        std::vector<SM::Step> steps = SM::Class2CallToPage("5550123");
        steps.insert(steps.end(), {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"),
                                   SM::Reply("+FHNG:0"), SM::Reply("OK")});
        return steps;
    }();
    const std::string image = home.File("incoming.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, true), 0);
    const std::vector<SM::Step> call = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                        SM::Reply("+FTSI:\"CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                        SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
                                        SM::ExpectByte(0x12), SM::Raw(Class2PageData(image)),
                                        SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"),
                                        SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")};
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::vector<SM::Step> script = answer;
        for (const auto* part : {&makeRoom, &refused, &tryRefused}) script.insert(script.end(), part->begin(), part->end());
        script.push_back(SM::Hold());  // the modem mended
        for (const auto* part : {&tryTaken, &sent, &sent, &answer}) script.insert(script.end(), part->begin(), part->end());
        script.push_back(SM::Hold());  // a fax machine calls
        for (const auto* part : {&call, &answer}) script.insert(script.end(), part->begin(), part->end());
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        const std::string in = home.File(std::string("in-") + language);
        std::filesystem::create_directories(in);
        server->SetDestinationDir(in);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        // The looks come when the test asks for them (and one after each session).
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Commands().size() >= 7; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        Record();
        const std::string first = DueJob(std::string("F_held1_") + language, "5550123");
        const std::string second = DueJob(std::string("F_held2_") + language, "5550123");
        server->QueryJobsNow();
        // The send refused, then the look after it tries the set-up: refused still.
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding() && !window->TelComPort->Open(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        test::ProcessEventsFor(300);
        EXPECT_EQ(server->LastOutcome().Kind, TFaxResultKind::ModemFailed);
        for (const std::string& job : {first, second}) {
            const TFaxRecipientRec r = RecipientOf(job);
            EXPECT_EQ(r.Status, kRecipientPending) << job;
            EXPECT_EQ(r.Attempts, 0) << job;
        }
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_FALSE(server->ReceiveArmed());
        EXPECT_TRUE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", false));
        const QString notice = QString::fromStdString(JoinSentences(
            UiText(kTxtModemRefusedSetUp, {window->ModemPortText().toStdString(), "AT+FCLASS=2"}),
            UiText(kTxtAnsweringWaitsForModem)));
        if (std::string(language) == "English")
            EXPECT_EQ(notice.toStdString(),
                      "The modem on " + window->ModemPortText().toStdString() +
                          " refused its set-up (AT+FCLASS=2): the faxes wait in the queue, held, and go by themselves "
                          "once it works. Incoming calls are not answered until it works; answering resumes by "
                          "itself then.");
        else
            EXPECT_TRUE(notice.contains(QString::fromUtf8("a refusé sa mise en route (AT+FCLASS=2)")) &&
                        notice.contains(QString::fromUtf8("Les appels entrants ne reçoivent pas de réponse")))
                << notice.toStdString();
        EXPECT_EQ(Panel(), notice) << Sequence();
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));
        // Said once the send failed, and standing through every event after it.
        size_t from = seen.size();
        for (size_t i = 0; i < seen.size(); ++i)
            if (seen[i].event.rfind("fatal", 0) == 0) from = std::min(from, i);
        ASSERT_LT(from, seen.size()) << Sequence();
        for (size_t i = from; i < seen.size(); ++i) EXPECT_EQ(Said(seen[i].text), notice) << i << "\n" << Sequence();
        server->OnFaxServerPortOpenClose(server, false);
        server->OnFaxServerLog(server, 0, lcServerPollingStarted);
        EXPECT_EQ(Panel(), notice);

        // The modem takes its set-up again: both faxes go, answering is armed,
        // and the notice has ended.
        const size_t mended = seen.size();
        modem.Release();
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding() && !FileExists(first) && !FileExists(second) &&
                                           server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence(mended);
        EXPECT_FALSE(server->ModemFailure().Failing);
        EXPECT_FALSE(Panel().contains(notice.left(20))) << Panel().toStdString();
        // A fax machine calls: answered, its fax stored.
        finishes = 0;
        modem.Release();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 1 && modem.Done() && server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence(mended);
        EXPECT_EQ(finishCode, 0);
        EXPECT_TRUE(FileExists(server->FaxFile())) << server->FaxFile();
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", language, Sequence().c_str());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
    }
}

// With answering on, a call that fails before any page, after which the
// modem refuses its re-arm: the receive ends in the held state, said (not a
// silent loop of re-arms); unticking answering keeps the notice without its
// answering sentence, and ticking it while the modem still refuses keeps the
// box ticked, waiting for the modem, said. The modem taking its set-up again
// arms answering, ends the notice, and the next call is answered. In English
// and in French.
TEST_F(FaxStatusCallsShellTest, AReceiveWhoseReArmFailsEndsHeldAndTickingAnsweringWaitsForTheModem) {
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> tryRefused = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                              SM::Expect("AT+FCLASS=2"), SM::Reply("ERROR")};
    const std::vector<SM::Step> tryTaken = {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"),
                                            SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                                            SM::Expect("AT+FCR=1"), SM::Reply("OK"),
                                            SM::Expect("AT+FLID=*"), SM::Reply("OK"),
                                            SM::Expect("AT+FAA=0"), SM::Reply("OK")};
    // The call fails at its answer; the receive hangs up and re-arms, which
    // the modem refuses; it hangs up again.
    const std::vector<SM::Step> failedCall = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("ERROR"),
                                              SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK"),
                                              SM::Expect("AT+FCLASS=2"), SM::Reply("ERROR"),
                                              SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")};
    const std::string image = home.File("incoming.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, true), 0);
    const std::vector<SM::Step> call = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                        SM::Reply("+FTSI:\"CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                        SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
                                        SM::ExpectByte(0x12), SM::Raw(Class2PageData(image)),
                                        SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"),
                                        SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")};
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::vector<SM::Step> script = answer;
        script.push_back(SM::Hold());  // the call comes
        // The look after the receive tries the set-up: refused still.
        for (const auto* part : {&failedCall, &tryRefused}) script.insert(script.end(), part->begin(), part->end());
        script.push_back(SM::Hold());  // answering unticked, then ticked again: tried at once
        script.insert(script.end(), tryRefused.begin(), tryRefused.end());
        script.push_back(SM::Hold());  // the modem mended
        for (const auto* part : {&tryTaken, &answer, &call, &answer}) script.insert(script.end(), part->begin(), part->end());
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        const std::string in = home.File(std::string("in-rearm-") + language);
        std::filesystem::create_directories(in);
        server->SetDestinationDir(in);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Holding(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        Record();
        modem.Release();
        // The receive ends, held, said.
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding() && !server->ReceiveArmed() &&
                                           server->ModemFailure().Failing; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        test::ProcessEventsFor(300);
        EXPECT_FALSE(server->ReceiveArmed());
        EXPECT_TRUE(server->MonitorIncoming());
        const std::string said = UiText(kTxtModemRefusedSetUp, {window->ModemPortText().toStdString(), "AT+FCLASS=2"});
        const QString notice = QString::fromStdString(JoinSentences(said, UiText(kTxtAnsweringWaitsForModem)));
        EXPECT_EQ(Panel(), notice) << Sequence();
        if (std::string(language) == "French") {
            EXPECT_TRUE(notice.contains(QString::fromUtf8("Le modem sur "))) << notice.toStdString();
        }

        // Unticked: the notice alone; ticked while the modem still refuses
        // its set-up: the box stays ticked, kept in the settings, and the
        // notice says that calls wait for the modem.
        modem.Release();
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(false, 3, 60));
        server->SetSendQueryInterval(3600);
        EXPECT_EQ(Panel().toStdString(), said);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] { return modem.Holding(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        test::ProcessEventsFor(300);
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_FALSE(server->ReceiveArmed());
        EXPECT_TRUE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", false));
        EXPECT_EQ(Panel(), notice) << Sequence();
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));
        // The box as Preferences shows it.
        window->ExecDialog = [&](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (prefs) {
                prefs->show();
                EXPECT_TRUE(prefs->CBMonitor->isChecked());
            }
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;

        // Mended: the next look arms answering; the notice ends; a call is answered.
        modem.Release();
        finishes = 0;
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return finishes == 1 && modem.Done() && server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << Sequence();
        EXPECT_EQ(finishCode, 0);
        EXPECT_FALSE(server->ModemFailure().Failing);
        EXPECT_FALSE(Panel().contains(QString::fromStdString(said).left(20))) << Panel().toStdString();
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", language, Sequence().c_str());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
    }
}

} // namespace

// A number that fits its job but, with the dial prefix before it, not the
// modem's dial command is never dialled: its fax goes to Errors at once, and
// the panel says so at once, naming the number and the limit as the Errors
// page does, and keeps saying it through the port's closing and the queue's
// later looks (no retry is promised for it). So it is for a number holding a
// "+". With answering off and on, in English and in French.
TEST_F(FaxStatusCallsShellTest, ANumberTheModemCannotDialIsSaidAtOnceAndStands) {
    struct Case {
        const char* name;
        std::string prefix;
        std::string number;
        int32_t result;
    };
    const std::vector<Case> cases = {
        {"too long with the prefix", "0000000000", "01 23 45 67 89 01 23 45 67 89 01 23 45 67 89",
         kErrFaxNumberTooLong},
        {"with a plus", "", "+33 1 45 67 89 01", kErrFaxNumberWithPlus},
    };
    const auto join = [](std::initializer_list<std::vector<SM::Step>> parts) {
        std::vector<SM::Step> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    for (const Case& c : cases) {
        for (const char* language : {"English", "French"}) {
            for (const bool answering : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + language + (answering ? ", answering" : ""));
                // Answering waits on: the send that never dials takes no room.
                SM modem(answering ? join({answer, {SM::Hold()}}) : std::vector<SM::Step>{});
                {
                    IniFile ini(SettingsFileName());
                    ini.WriteBool("MailFax", "Monitor", false);
                    ini.WriteString("MailFax", "DialPrefix", c.prefix);
                }
                ASSERT_NO_FATAL_FAILURE(Start(language));
                TTelFaxServer* server = window->TelFaxServer;
                ASSERT_EQ(server->DialPrefix(), c.prefix);
                UseModem(modem);
                ASSERT_NO_FATAL_FAILURE(SetInPreferences(answering, 3, 60));
                if (answering) {
                    ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Holding(); }))
                        << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
                }
                Record();
                const std::string job = DueJob("F_undialable", c.number);
                server->QueryJobsNow();
                ASSERT_TRUE(WaitUntil([&] { return finishes == 1; })) << Sequence();
                EXPECT_EQ(finishCode, c.result);
                const size_t finishedAt = seen.size() - 1;
                // The queue looks again and, with answering off, lets the port go.
                ASSERT_TRUE(WaitUntil([&] {
                    return answering ? server->ReceiveArmed() && modem.Holding() : !window->TelComPort->Open();
                })) << Sequence();
                test::ProcessEventsFor(1500);
                const QString why =
                    Win1252ToQString(WithFaxNumber(FaxErrorText(language, int16_t(c.result)), c.number));
                for (size_t i = finishedAt; i < seen.size(); ++i) {
                    EXPECT_TRUE(Said(seen[i].text).contains(why))
                        << "after " << seen[i].event << ": " << seen[i].text.toStdString() << "\n"
                        << why.toStdString() << "\n" << Sequence();
                    EXPECT_EQ(seen[i].tip, seen[i].text);
                }
                EXPECT_TRUE(Panel().contains(why)) << Panel().toStdString() << "\n" << why.toStdString();
                // Its sentence is closed, whether the one that says answering goes on follows or not.
                EXPECT_TRUE(answering ? Panel().contains(why + ". ") : Panel().endsWith(why + "."))
                    << Panel().toStdString();
                EXPECT_EQ(panel->toolTip(), window->PanelText(3));
                if (answering) {
                    EXPECT_TRUE(Panel().contains(UiQText(kTxtAnsweringGoesOn))) << Panel().toStdString();
                    EXPECT_TRUE(server->MonitorIncoming());
                }
                EXPECT_FALSE(FileExists(job));  // final at once: its record is in the fax log's Errors
                EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
                for (const std::string& command : modem.Commands())
                    EXPECT_EQ(command.rfind("ATD", 0), std::string::npos) << command;
                EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
                server->SetMonitorIncoming(false);
                window.reset();
                messages.clear();
                std::filesystem::remove(job);
            }
        }
    }
}

// A fax machine calls, names itself and hangs up before its first page: the
// panel says, right after the call's own lines and in the order the call
// sent its events, that the call from that caller ended before any page came
// and why, and keeps saying it (read as a screen reader reads the panel)
// while the receive waits again; nothing goes into the received-fax log.
// With answering on, answering goes on: the next call is answered and its fax
// stored and logged, alone. With answering switched off during the call, the
// receive stops once the call is over. In English and in French.
TEST_F(FaxStatusCallsShellTest, AReceivedCallThatFailsBeforeAnyPageIsSaidWithItsCallerAndWhy) {
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> rearm = {SM::Expect("AT+FCLASS=2"), SM::Reply("OK"), SM::Expect("AT+FDCC=1,*"),
                                         SM::Reply("OK")};
    // The caller names itself, then hangs up before its page (held before
    // the hang-up, so that the test can untick answering during the call).
    const std::vector<SM::Step> failing = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                           SM::Reply("+FTSI:\"FAR CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                           SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Hold(), SM::Reply("+FHNG:70"),
                                           SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")};
    const std::string image = home.File("incoming.fxi");
    ASSERT_EQ(test::WriteBandedFax(image, {200}, {20}, true), 0);
    const std::vector<SM::Step> good = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                        SM::Reply("+FTSI:\"NEXT CALLER\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                        SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
                                        SM::ExpectByte(0x12), SM::Raw(Class2PageData(image)), SM::Reply("+FPTS:1"),
                                        SM::Reply("+FET:2"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                                        SM::Reply("+FHNG:0"), SM::Reply("OK")};
    const auto join = [](std::initializer_list<std::vector<SM::Step>> parts) {
        std::vector<SM::Step> out;
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    for (const char* language : {"English", "French"}) {
        for (const bool keepAnswering : {true, false}) {
            SCOPED_TRACE(std::string(language) + (keepAnswering ? ", answering on" : ", answering unticked in the call"));
            // Unticked, the receive re-armed after the call is cancelled: it
            // hangs up, whatever of its set-up it had sent.
            SM modem(keepAnswering
                         ? join({answer, {SM::Hold()}, failing, rearm, {SM::Hold()}, good, answer})
                         : join({answer, {SM::Hold()}, failing, {SM::SkipTo("ATH"), SM::Reply("OK")}}));
            IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
            ASSERT_NO_FATAL_FAILURE(Start(language));
            TTelFaxServer* server = window->TelFaxServer;
            UseModem(modem);
            const std::string in = home.File(std::string("in-failed-") + language + (keepAnswering ? "-on" : "-off"));
            std::filesystem::create_directories(in);
            server->SetDestinationDir(in);
            ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
            server->SetSendQueryInterval(3600);
            ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Holding(); }))
                << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            Record();
            auto callFailed = server->OnFaxServerCallFailed;
            server->OnFaxServerCallFailed = [&, callFailed](TTelCustomFaxServer* s, int32_t code,
                                                            const std::string& id) {
                if (callFailed) callFailed(s, code, id);
                seen.push_back({"call failed " + std::to_string(code) + " " + id, window->PanelText(3),
                                panel->toolTip(), -1});
            };
            const std::string receivedLog = ReceivedFaxLogFileName(bookFile);
            std::filesystem::remove(receivedLog);

            // The call comes; it is in its pre-page dialogue when the test
            // (answering unticked meanwhile) lets the caller hang up.
            modem.Release();
            ASSERT_TRUE(WaitUntil([&] {
                const std::vector<std::string> commands = modem.Commands();
                return modem.Holding() && std::find(commands.begin(), commands.end(), "AT+FDR") != commands.end();
            })) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            if (!keepAnswering) {
                ASSERT_NO_FATAL_FAILURE(SetInPreferences(false, 3, 60));
                server->SetSendQueryInterval(3600);
            }
            const size_t hangUpAt = seen.size();
            modem.Release();
            const QString why = Win1252ToQString(FaxErrorText(language, int16_t(kErrFaxSessionError)));
            const QString failed =
                UiQText(kTxtFaxCallFailedFrom, {"FAR CALLER", why, QString::number(kErrFaxSessionError)});
            const auto saidAt = [&](size_t from) -> std::optional<size_t> {
                for (size_t i = from; i < seen.size(); ++i)
                    if (Said(seen[i].text).contains(failed)) return i;
                return std::nullopt;
            };
            ASSERT_TRUE(WaitUntil([&] {
                return saidAt(hangUpAt).has_value() &&
                       (keepAnswering ? server->ReceiveArmed() && modem.Holding() : modem.Done());
            })) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
                << failed.toStdString() << "\n" << Sequence();
            test::ProcessEventsFor(1500);
            // Said once the call's own lines are over, and standing after.
            const size_t said = *saidAt(0);
            const auto before = [&](const std::string& event) {
                return std::any_of(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(said),
                                   [&](const Seen& s) { return s.event == event; });
            };
            EXPECT_TRUE(before("accept")) << Sequence();
            EXPECT_TRUE(before("log " + std::to_string(lfaxReceiveFail) + "/0")) << Sequence();
            EXPECT_EQ(seen[said].event, "call failed " + std::to_string(kErrFaxSessionError) + " FAR CALLER")
                << Sequence();
            for (size_t i = said; i < seen.size(); ++i)
                EXPECT_TRUE(Said(seen[i].text).contains(failed)) << seen[i].event << "\n" << Sequence();
            for (const Seen& s : seen) {
                EXPECT_EQ(s.event.rfind("finish", 0), std::string::npos) << Sequence();
                EXPECT_EQ(s.event.rfind("fatal", 0), std::string::npos) << Sequence();
            }
            if (keepAnswering) {
                EXPECT_TRUE(IsNoticeWithAnswering(Panel(), failed)) << Panel().toStdString() << "\n" << Sequence();
            } else {
                EXPECT_EQ(Panel(), failed) << Sequence();
            }
            EXPECT_EQ(panel->toolTip(), window->PanelText(3));
            QAccessibleInterface* read =
                test::FindAccessible(QAccessible::queryAccessibleInterface(window.get()), panel);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(read->text(QAccessible::Name).contains(failed)) << read->text(QAccessible::Name).toStdString();
            EXPECT_FALSE(FileExists(receivedLog)) << "a call that brought nothing is not logged";
            EXPECT_EQ(server->MonitorIncoming(), keepAnswering);
            EXPECT_EQ(server->ReceiveArmed(), keepAnswering);

            if (keepAnswering) {
                // The next call is answered: its fax stored and logged, alone.
                finishes = 0;
                modem.Release();
                ASSERT_TRUE(WaitUntil([&] { return finishes == 1 && modem.Done() && server->ReceiveArmed(); }))
                    << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults())
                    << "\n" << Sequence();
                EXPECT_EQ(finishCode, 0);
                EXPECT_TRUE(FileExists(server->FaxFile())) << server->FaxFile();
                const std::vector<TFaxLogRecu> logged = ReadReceivedFaxLog(receivedLog);
                ASSERT_EQ(logged.size(), 1u);
                EXPECT_EQ(logged[0].FaxFile, server->FaxFile());
                EXPECT_FALSE(Panel().contains(failed)) << "the next call is the news\n" << Sequence();
            }
            EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
            std::printf("[%s] the server's events and the fax status panel after each:\n%s", language,
                        Sequence().c_str());
            EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
            server->SetMonitorIncoming(false);
            window.reset();
            messages.clear();
            std::filesystem::remove_all(in);
        }
    }
}

// A caller gone in its first frames, before it names itself: at the answer
// (the modem's NO CARRIER), or once connected (its hang-up report before its
// identity). The panel says that a call ended before any page came, its
// caller unnamed, and why, and keeps saying it (as a screen reader reads the
// panel) through the statuses the receive tells after the call, the answer's
// among them. With answering on, the receive waits for the next call; with
// answering unticked during the call, it stops once the call is over.
TEST_F(FaxStatusCallsShellTest, ACallerGoneBeforeItNamesItselfIsSaidUnnamed) {
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> rearm = {SM::Expect("AT+FCLASS=2"), SM::Reply("OK"), SM::Expect("AT+FDCC=1,*"),
                                         SM::Reply("OK")};
    struct Case {
        const char* name;
        std::vector<SM::Step> gone;  // what the modem says once the test lets the caller go
        int32_t result;
        const char* language;
        bool keepAnswering;
    };
    const std::vector<SM::Step> noCarrier = {SM::Reply("NO CARRIER")};
    const std::vector<SM::Step> hangUpReport = {SM::Reply("+FCON"), SM::Reply("+FHNG:70")};
    const Case cases[] = {
        {"no carrier at the answer", noCarrier, kErrAbortNoCarrier, "English", true},
        {"no carrier at the answer", noCarrier, kErrAbortNoCarrier, "French", false},
        {"a hang-up report before its name", hangUpReport, kErrFaxSessionError, "French", true},
        {"a hang-up report before its name", hangUpReport, kErrFaxSessionError, "English", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.language +
                     (c.keepAnswering ? ", answering on" : ", answering unticked in the call"));
        std::vector<SM::Step> script = answer;
        script.insert(script.end(), {SM::Hold(), SM::Reply("RING"), SM::Expect("ATA"), SM::Hold()});
        script.insert(script.end(), c.gone.begin(), c.gone.end());
        script.insert(script.end(), {SM::SkipTo("ATH"), SM::Reply("OK")});
        if (c.keepAnswering) {
            script.insert(script.end(), rearm.begin(), rearm.end());
            script.push_back(SM::Hold());
        } else {
            // The re-arm after the call is cancelled: it hangs up, whatever
            // of its set-up it had sent.
            script.insert(script.end(), {SM::SkipTo("ATH"), SM::Reply("OK")});
        }
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start(c.language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Holding(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        Record();
        auto callFailed = server->OnFaxServerCallFailed;
        server->OnFaxServerCallFailed = [&, callFailed](TTelCustomFaxServer* s, int32_t code, const std::string& id) {
            if (callFailed) callFailed(s, code, id);
            seen.push_back({"call failed " + std::to_string(code) + " " + id, window->PanelText(3), panel->toolTip(), -1});
        };
        // The call comes and is answered; the caller goes.
        modem.Release();
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> commands = modem.Commands();
            return modem.Holding() && !commands.empty() && commands.back() == "ATA";
        })) << ::testing::PrintToString(modem.Commands());
        if (!c.keepAnswering) {
            ASSERT_NO_FATAL_FAILURE(SetInPreferences(false, 3, 60));
            server->SetSendQueryInterval(3600);
        }
        const size_t goneAt = seen.size();
        modem.Release();
        const QString why = Win1252ToQString(FaxErrorText(c.language, int16_t(c.result)));
        const QString failed = UiQText(kTxtFaxCallFailed, {why, QString::number(c.result)});
        const auto saidAt = [&]() -> std::optional<size_t> {
            for (size_t i = goneAt; i < seen.size(); ++i)
                if (Said(seen[i].text).contains(failed)) return i;
            return std::nullopt;
        };
        ASSERT_TRUE(WaitUntil([&] {
            return saidAt().has_value() && (c.keepAnswering ? server->ReceiveArmed() && modem.Holding() : modem.Done());
        })) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults()) << "\n"
            << failed.toStdString() << "\n" << Sequence();
        // The receive's statuses after the call: the answer's told again, waiting.
        const size_t said = *saidAt();
        ASSERT_TRUE(WaitUntil([&] { return !c.keepAnswering || WaitingSince(said) >= 2; })) << Sequence();
        for (size_t i = said; i < seen.size(); ++i)
            EXPECT_TRUE(Said(seen[i].text).contains(failed)) << seen[i].event << "\n" << Sequence();
        const QString shown = c.keepAnswering
                                  ? QString::fromStdString(JoinSentences(failed.toStdString(), UiText(kTxtAnsweringGoesOn)))
                                  : failed;
        EXPECT_EQ(Panel(), shown) << Sequence();
        QAccessibleInterface* read = test::FindAccessible(QAccessible::queryAccessibleInterface(window.get()), panel);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(Said(read->text(QAccessible::Name)), shown);
        EXPECT_EQ(server->MonitorIncoming(), c.keepAnswering);
        EXPECT_EQ(server->ReceiveArmed(), c.keepAnswering);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        std::printf("[%s] the server's events and the fax status panel after each:\n%s", c.language, Sequence().c_str());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
    }
}

// Callers whose identities (the 20 characters a far machine chooses) look
// like markup call one after another, each naming itself and hanging up
// before its page. The panel, its tooltip as it shows and what a screen
// reader reads of both say each identity as the caller wrote it, in the
// call's own line as in the sentence that says the call ended before any page
// came: nothing hidden after "<!--", no heading, no picture. In English and
// in French.
TEST_F(FaxStatusCallsShellTest, ACallersIdentityIsShownAsWrittenNeverAsMarkup) {
    // Each ends with a digit, as the engine keeps an identity (it drops
    // what trails its last letter or digit, the closing quote with it).
    const std::vector<std::string> callers = {"<b><!--0145678901", "<h1>URGENT call 112", "<img src=x>0145"};
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    const std::vector<SM::Step> rearm = {SM::Expect("AT+FCLASS=2"), SM::Reply("OK"), SM::Expect("AT+FDCC=1,*"),
                                         SM::Reply("OK")};
    std::vector<SM::Step> script = answer;
    for (const std::string& caller : callers) {
        script.insert(script.end(), {SM::Hold(), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                     SM::Reply("+FTSI:\"" + caller + "\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"),
                                     SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("+FHNG:70"), SM::Expect("+++"),
                                     SM::Expect("ATH"), SM::Reply("OK")});
        script.insert(script.end(), rearm.begin(), rearm.end());
    }
    script.push_back(SM::Hold());
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        SM modem(script);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        ASSERT_NO_FATAL_FAILURE(SetInPreferences(true, 3, 60));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Holding(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        const auto readPanel = [&] {
            QAccessibleInterface* read =
                test::FindAccessible(QAccessible::queryAccessibleInterface(window.get()), panel);
            return read ? std::pair{Said(read->text(QAccessible::Name)), Said(read->text(QAccessible::Description))}
                        : std::pair<QString, QString>{};
        };
        // The call's own line that names it, as read when the window has said it.
        QStringList acceptedRead;
        auto accept = server->OnFaxServerAccept;
        server->OnFaxServerAccept = [&, accept](TTelCustomFaxServer* s, bool& yes) {
            if (accept) accept(s, yes);
            acceptedRead << readPanel().first;
        };
        int failedCalls = 0;
        auto callFailed = server->OnFaxServerCallFailed;
        server->OnFaxServerCallFailed = [&, callFailed](TTelCustomFaxServer* s, int32_t code, const std::string& id) {
            if (callFailed) callFailed(s, code, id);
            ++failedCalls;
        };
        const QString why = Win1252ToQString(FaxErrorText(language, int16_t(kErrFaxSessionError)));
        for (size_t n = 0; n < callers.size(); ++n) {
            const QString caller = QString::fromStdString(callers[n]);
            SCOPED_TRACE(callers[n]);
            modem.Release();
            ASSERT_TRUE(WaitUntil([&] {
                return failedCalls == static_cast<int>(n) + 1 && modem.Holding() && server->ReceiveArmed();
            })) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            test::ProcessEventsFor(300);
            ASSERT_EQ(acceptedRead.size(), static_cast<int>(n) + 1);
            EXPECT_TRUE(acceptedRead.back().endsWith(caller)) << acceptedRead.back().toStdString();
            const QString failed = UiQText(kTxtFaxCallFailedFrom, {caller, why, QString::number(kErrFaxSessionError)});
            const QString shown =
                QString::fromStdString(JoinSentences(failed.toStdString(), UiText(kTxtAnsweringGoesOn)));
            EXPECT_EQ(Panel(), shown);
            const auto [name, description] = readPanel();
            EXPECT_EQ(name, shown);
            EXPECT_EQ(description, shown);
            // The tip, escaped into a paragraph, reads its no-break spaces (the
            // French colon's) as spaces.
            EXPECT_EQ(Said(test::ShownToolTip(panel)), QString(shown).replace(QChar::Nbsp, u' '));
        }
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        messages.clear();
    }
}
