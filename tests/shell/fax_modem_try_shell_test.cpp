// A modem that says nothing, behind a port that still opens, in the real main
// window offscreen: while its failure stands, the looks of the queue try its
// set-up again, and the window's event loop keeps turning all the while (a
// look started from the queue's timer, or answering ticked in Preferences);
// the window closes while a try runs; a modem mended during the silence is
// taken up by itself. A modem silent from the start with a fax due at the
// first look is named by the command it did not answer; its first set-up
// (answering ticked, a fax due) holds no window either. In English and in
// French. Another port chosen in Preferences while a try waits on the silent
// modem takes the modem on it at once, and nothing of the old try is told.
#include "faxdesk/FaxStatusLine.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/Registry.h"
#include "comm/SerialPortList.h"
#include "comm/gui/ComSelectDialog.h"
#include "core/Settings.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"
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
#include "faxdesk/TestFaxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vl;

namespace {

using SM = vltest::ScriptedModem;
using test::WaitUntil;

// The reset every set-up begins with (sent twice while the class is detected).
const char* const kReset = "ATE0Q0V1X4S0=0S2=43";

class FaxModemTryShellTest : public test::FaxDeskShellTest {
protected:
    void Start(const char* language) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        ASSERT_NE(window->findChild<QLabel*>("StatusPanel3"), nullptr);
    }
    // The scripted modem on the window's port, its class found by asking it.
    void UseModem(const SM& modem) {
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        window->TelFaxServer->SetFaxClass(fcDetect);
        window->ModemFound = true;
    }
    // The fax status panel without its "<time>: " lead.
    QString Panel() const { return window->PanelText(3).section(": ", 1, -1); }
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
    // The notice of a modem that did not answer its set-up's command.
    std::string SilentNotice(const std::string& command, bool answering) const {
        const std::string said = UiText(kTxtModemSilentSetUp, {window->ModemPortText().toStdString(), command});
        return answering ? JoinSentences(said, UiText(kTxtAnsweringWaitsForModem)) : said;
    }
};

// The failure stands (the modem refused its set-up when answering was
// ticked), then the modem goes silent. A look of the queue, or answering
// ticked again, tries its set-up: between the try's first command and its
// second (the reset sent twice) the window's event loop turns on, and a menu
// of the window opens. Then either the window closes while the try runs, or
// the modem, mended, answers the rest of the try: the failure ends by itself,
// answering is armed and the notice is gone.
TEST_F(FaxModemTryShellTest, TryingASilentModemKeepsTheWindowTurning) {
    // The set-up of answering, once the class is known (Class 2).
    const std::vector<SM::Step> refused = {SM::Expect(kReset), SM::Reply("ERROR"), SM::Expect(kReset),
                                           SM::Reply("ERROR")};
    // What a mended modem answers from the try's second reset on: its
    // classes, its set-up, then answering armed by the look after it.
    const std::vector<SM::Step> mended = [] {
        std::vector<SM::Step> steps = SM::Class2SetUpFoundByAsking();
        const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
        steps.insert(steps.end(), answer.begin(), answer.end());
        return steps;
    }();
    enum class How { Look, Ticked };
    enum class Then { Close, Mend };
    struct Case {
        const char* language;
        How how;
        Then then;
    };
    for (const Case& c : {Case{"English", How::Look, Then::Close}, Case{"French", How::Ticked, Then::Close},
                          Case{"English", How::Ticked, Then::Mend}, Case{"French", How::Look, Then::Mend}}) {
        SCOPED_TRACE(std::string(c.language) + (c.how == How::Look ? ", a look" : ", answering ticked") +
                     (c.then == Then::Close ? ", closed meanwhile" : ", mended meanwhile"));
        // Refused when answering is ticked, and by the look after that session.
        std::vector<SM::Step> script = refused;
        script.insert(script.end(), refused.begin(), refused.end());
        script.push_back(SM::Silent());
        if (c.then == Then::Mend) script.insert(script.end(), mended.begin(), mended.end());
        SM modem(script);
        ASSERT_NO_FATAL_FAILURE(Start(c.language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        // The looks come when the test asks for them.
        server->SetSendQueryInterval(3600);
        ASSERT_NO_FATAL_FAILURE(TickAnswering(true));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] {
            return server->ModemFailure().Failing && modem.Holding() && !window->TelComPort->Open();
        })) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        ASSERT_EQ(modem.Commands().size(), 4u) << ::testing::PrintToString(modem.Commands());
        if (c.how == How::Ticked) {
            ASSERT_NO_FATAL_FAILURE(TickAnswering(false));
            server->SetSendQueryInterval(3600);
        }
        test::ProcessEventsFor(200);
        ASSERT_FALSE(window->TelComPort->Open());
        const size_t before = modem.Commands().size();

        // The try starts from the event loop, as the timer's look or the
        // Preferences' OK would start it.
        int turns = 0;
        bool menuOpened = false;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&] {
            // Only while the try waits for its first command's answer.
            if (modem.Commands().size() != before + 1) return;
            ++turns;
            if (turns == 5) {
                // A menu of the window opens meanwhile.
                QMenu* menu = window->findChild<QMenu*>();
                if (menu) {
                    menu->popup(window->mapToGlobal(QPoint(10, 10)));
                    menuOpened = menu->isVisible();
                    menu->hide();
                }
            }
        });
        counter.start();
        QTimer::singleShot(0, window.get(), [&] {
            if (c.how == How::Look) server->QueryJobsNow();
            else TickAnswering(true);
        });
        ASSERT_TRUE(WaitUntil([&] { return turns >= 50 || modem.Commands().size() >= before + 2; }))
            << ::testing::PrintToString(modem.Commands());
        EXPECT_GE(turns, 50) << "the window stood still while the modem's set-up was tried: "
                             << ::testing::PrintToString(modem.Commands());
        EXPECT_TRUE(menuOpened);
        ASSERT_EQ(modem.Commands().size(), before + 1) << ::testing::PrintToString(modem.Commands());
        EXPECT_EQ(modem.Commands().back(), kReset);
        EXPECT_TRUE(server->ModemFailure().Failing);
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_FALSE(server->ReceiveArmed());
        counter.stop();

        if (c.then == Then::Close) {
            // The window closes while the try waits for the modem: the try
            // gives up, nothing is left running.
            window.reset();
            test::ProcessEventsFor(100);
            EXPECT_EQ(modem.Commands().size(), before + 1) << ::testing::PrintToString(modem.Commands());
        } else {
            // Mended: the try's second reset is answered, the set-up goes
            // through; the failure ends and answering is armed by itself.
            modem.Release();
            ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Done(); }))
                << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
            EXPECT_FALSE(server->ModemFailure().Failing);
            EXPECT_FALSE(Panel().contains(QString::fromStdString(UiText(kTxtAnsweringWaitsForModem))))
                << Panel().toStdString();
            EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
            server->SetMonitorIncoming(false);
            window.reset();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
    }
}

// Silent from the start, answering on, a fax due at the first look: the
// notice names the command the modem did not answer (its reset), never the
// port the failed set-up closed; the fax is held, no attempt spent. The
// window closes while the look's try of the modem runs.
TEST_F(FaxModemTryShellTest, AModemSilentFromTheStartIsNamedByTheCommandItLeftUnanswered) {
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        SM modem({SM::Silent()});
        ASSERT_NO_FATAL_FAILURE(Start(language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        server->SetSendQueryInterval(3600);
        const std::string job = DueJob(std::string("F_silent_") + language, "5550123");
        ASSERT_NO_FATAL_FAILURE(TickAnswering(true));
        server->SetSendQueryInterval(3600);
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return server->ModemFailure().Failing && !server->Busy(); }, 120000))
            << ::testing::PrintToString(modem.Commands());
        test::ProcessEventsFor(300);
        EXPECT_EQ(server->ModemFailure().Command, kReset) << server->ModemFailure().Code;
        EXPECT_TRUE(server->ModemFailure().Unanswered);
        EXPECT_EQ(Panel().toStdString(), SilentNotice(kReset, true));
        if (std::string(language) == "English")
            EXPECT_EQ(Panel().toStdString(),
                      "The modem on " + window->ModemPortText().toStdString() + " did not answer its set-up (" +
                          kReset + "): the faxes wait in the queue, held, and go by themselves once it works. "
                                   "Incoming calls are not answered until it works; answering resumes by itself then.");
        else
            EXPECT_TRUE(Panel().contains(QString::fromUtf8("(") + kReset + ")") &&
                        Panel().contains(QString::fromUtf8("Les appels entrants ne reçoivent pas de réponse")))
                << Panel().toStdString();
        EXPECT_EQ(RecipientOf(job).Status, kRecipientPending);
        EXPECT_EQ(RecipientOf(job).Attempts, 0);
        // Its row on the faxes manager's On hold page names the command as
        // the notice does (in its tooltip, and as a screen reader reads its cells).
        const std::string held = UiText(
            kTxtHeldFaxNotDialled,
            {UiText(kTxtModemSilentCommand, {window->ModemPortText().toStdString(), kReset}), "0", "3"});
        int managed = 0;
        window->ExecDialog = [&](QDialog& dialog) {
            auto* m = qobject_cast<TFFaxesManager*>(&dialog);
            EXPECT_NE(m, nullptr);
            if (!m) return static_cast<int>(QDialog::Rejected);
            m->show();
            m->PageControl1->setCurrentIndex(1);
            QApplication::processEvents();
            EXPECT_EQ(m->LVOnHold->topLevelItemCount(), 1);
            if (QTreeWidgetItem* row = m->LVOnHold->topLevelItem(0)) {
                EXPECT_TRUE(row->toolTip(1).toStdString().starts_with(held))
                    << row->toolTip(1).toStdString() << "\nexpected: " << held << "\nlast error "
                    << RecipientOf(job).LastError;
                EXPECT_TRUE(row->data(1, Qt::AccessibleDescriptionRole).toString().toStdString().starts_with(held));
            }
            ++managed;
            return static_cast<int>(QDialog::Rejected);
        };
        ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
        window->ExecDialog = nullptr;
        EXPECT_EQ(managed, 1);
        window.reset();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
        std::filesystem::remove(job);
    }
}

// A modem silent from the start, before any set-up of it ever ran: answering
// ticked in Preferences right after start-up, or a fax due at the first look
// of the queue. While the session's own set-up waits for the modem's answer to
// its first command, the window's event loop turns on and a menu of the window
// opens. Then either the set-up runs out and the failure is told as always
// (the fax held, no attempt spent), or the window closes while it waits.
TEST_F(FaxModemTryShellTest, TheFirstSetUpOfASilentModemKeepsTheWindowTurning) {
    enum class How { Ticked, DueFax };
    enum class Then { Fails, Close };
    struct Case {
        const char* language;
        How how;
        Then then;
    };
    for (const Case& c : {Case{"English", How::Ticked, Then::Fails}, Case{"French", How::DueFax, Then::Fails},
                          Case{"English", How::DueFax, Then::Close}, Case{"French", How::Ticked, Then::Close}}) {
        SCOPED_TRACE(std::string(c.language) + (c.how == How::Ticked ? ", answering ticked" : ", a fax due") +
                     (c.then == Then::Fails ? ", runs out" : ", closed meanwhile"));
        SM modem({SM::Silent()});
        ASSERT_NO_FATAL_FAILURE(Start(c.language));
        TTelFaxServer* server = window->TelFaxServer;
        UseModem(modem);
        server->SetSendQueryInterval(3600);
        const std::string job =
            c.how == How::DueFax ? DueJob(std::string("F_first_") + c.language, "5550123") : std::string();

        int turns = 0;
        bool menuOpened = false;
        QTimer counter;
        counter.setInterval(0);
        QObject::connect(&counter, &QTimer::timeout, [&] {
            // Only while the set-up waits for its first command's answer.
            if (modem.Commands().size() != 1) return;
            ++turns;
            if (turns == 5) {
                QMenu* menu = window->findChild<QMenu*>();
                if (menu) {
                    menu->popup(window->mapToGlobal(QPoint(10, 10)));
                    menuOpened = menu->isVisible();
                    menu->hide();
                }
            }
        });
        counter.start();
        QTimer::singleShot(0, window.get(), [&] {
            if (c.how == How::Ticked) TickAnswering(true);
            else server->QueryJobsNow();
        });
        ASSERT_TRUE(WaitUntil([&] { return turns >= 50 || modem.Commands().size() >= 2; }, 120000))
            << ::testing::PrintToString(modem.Commands());
        EXPECT_GE(turns, 50) << "the window stood still while the modem was first set up: "
                             << ::testing::PrintToString(modem.Commands());
        EXPECT_TRUE(menuOpened);
        ASSERT_EQ(modem.Commands().size(), 1u) << ::testing::PrintToString(modem.Commands());
        EXPECT_EQ(modem.Commands().back(), kReset);
        EXPECT_FALSE(server->ModemFailure().Failing);
        counter.stop();

        if (c.then == Then::Close) {
            // The set-up gives up at once; nothing more goes to the modem.
            window.reset();
            test::ProcessEventsFor(100);
            EXPECT_EQ(modem.Commands().size(), 1u) << ::testing::PrintToString(modem.Commands());
        } else {
            ASSERT_TRUE(WaitUntil([&] { return server->ModemFailure().Failing && !server->Busy(); }, 120000))
                << ::testing::PrintToString(modem.Commands());
            test::ProcessEventsFor(300);
            EXPECT_EQ(server->ModemFailure().Command, kReset) << server->ModemFailure().Code;
            EXPECT_TRUE(server->ModemFailure().Unanswered);
            EXPECT_EQ(Panel().toStdString(), SilentNotice(kReset, c.how == How::Ticked));
            EXPECT_EQ(server->MonitorIncoming(), c.how == How::Ticked);
            EXPECT_FALSE(server->ReceiveArmed());
            if (!job.empty()) {
                EXPECT_EQ(RecipientOf(job).Status, kRecipientPending);
                EXPECT_EQ(RecipientOf(job).Attempts, 0);
            }
            window.reset();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
    }
}

// The modem on COM1 refused its set-up and has gone silent; the user, told
// that it does not answer, chooses the right port, COM2, in Preferences
// (Select Port...) while a look's try still waits on the silent one. The
// modem on COM2 is set up from its reset and answering is armed on it; the
// failure's end is told, the old try's give-up ("... unanswered") is never
// blamed on the new port, and the port stays open.
TEST_F(FaxModemTryShellTest, AnotherPortChosenWhileATryWaitsTakesTheModemOnIt) {
    const std::vector<SM::Step> refused = {SM::Expect(kReset), SM::Reply("ERROR"), SM::Expect(kReset),
                                           SM::Reply("ERROR")};
    // The modem on the port chosen: its classes, its set-up, then answering armed.
    const std::vector<SM::Step> working = [] {
        std::vector<SM::Step> steps = SM::Class2SetUpFoundByAsking();
        const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
        steps.insert(steps.end(), answer.begin(), answer.end());
        return steps;
    }();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        std::vector<SM::Step> script = refused;
        script.insert(script.end(), refused.begin(), refused.end());
        script.push_back(SM::Silent());
        SM silent(script);
        SM chosen(working);
        // The system's serial devices: the silent modem's, chosen as COM1, and the other's.
        const std::string devRoot = home.File(std::string("dev-") + language);
        std::filesystem::create_directories(devRoot);
        std::filesystem::create_symlink(silent.SlavePath(), devRoot + "/ttyUSB0");
        std::filesystem::create_symlink(chosen.SlavePath(), devRoot + "/ttyUSB1");
        std::filesystem::remove(Registry::DefaultFileName());
        {
            Registry registry;
            registry.WriteString(kSerialCommKey, "COM1", devRoot + "/ttyUSB0");
            registry.WriteString(kModemClassKey, "AttachedTo", "COM1");
        }
        ASSERT_NO_FATAL_FAILURE(Start(language));
        window->SerialDeviceRoot = devRoot;
        TTelFaxServer* server = window->TelFaxServer;
        ASSERT_TRUE(window->ModemFound);
        ASSERT_EQ(window->TelComPort->ComNumber(), 1);
        server->SetFaxClass(fcDetect);
        server->SetSendQueryInterval(3600);
        ASSERT_NO_FATAL_FAILURE(TickAnswering(true));
        server->SetSendQueryInterval(3600);
        ASSERT_TRUE(WaitUntil([&] {
            return server->ModemFailure().Failing && silent.Holding() && !window->TelComPort->Open();
        })) << ::testing::PrintToString(silent.Commands()) << ::testing::PrintToString(silent.Faults());
        ASSERT_EQ(silent.Commands().size(), 4u) << ::testing::PrintToString(silent.Commands());

        // A look of the queue tries the silent modem again.
        server->QueryJobsNow();
        ASSERT_TRUE(WaitUntil([&] { return silent.Commands().size() == 5u; }));
        ASSERT_TRUE(server->ModemTryRunning());
        ASSERT_TRUE(window->TelComPort->Open());

        // What the server tells of the modem from here on.
        std::vector<TFaxModemFailure> told;
        auto failureHandler = server->OnFaxServerModemFailure;
        server->OnFaxServerModemFailure = [&](TTelCustomFaxServer* s, const TFaxModemFailure& f) {
            told.push_back(f);
            if (failureHandler) failureHandler(s, f);
        };
        // Preferences, Modem, "Select Port...": COM2, the other device, and OK.
        QString portShown;
        window->ExecDialog = [&](QDialog& dialog) -> int {
            if (auto* form = dynamic_cast<TComSelectForm*>(&dialog))
                return test::ChoosePortDevice(*form, devRoot + "/ttyUSB1");
            auto* prefs = test::PressSelectPort(dialog);
            if (!prefs) return QDialog::Rejected;
            portShown = prefs->LModemPortName->text();
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        window->ExecDialog = nullptr;
        EXPECT_EQ(window->TelComPort->ComNumber(), 2);
        EXPECT_EQ(portShown, window->ModemPortText());

        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && chosen.Done(); }, 30000))
            << ::testing::PrintToString(chosen.Commands()) << ::testing::PrintToString(chosen.Faults())
            << Panel().toStdString();
        EXPECT_TRUE(chosen.Faults().empty()) << ::testing::PrintToString(chosen.Faults());
        EXPECT_TRUE(window->TelComPort->Open());
        EXPECT_FALSE(server->ModemFailure().Failing);
        // Only the failure's end is told: nothing of the command the silent
        // modem left unanswered.
        ASSERT_EQ(told.size(), 1u) << told.back().Command;
        EXPECT_FALSE(told[0].Failing);
        EXPECT_EQ(silent.Commands().size(), 5u) << ::testing::PrintToString(silent.Commands());
        test::ProcessEventsFor(300);
        EXPECT_FALSE(Panel().contains(kReset)) << Panel().toStdString();
        EXPECT_FALSE(Panel().contains(QString::fromStdString(UiText(kTxtAnsweringWaitsForModem))))
            << Panel().toStdString();
        // The status line says that calls are awaited on the modem chosen.
        EXPECT_EQ(Panel(), std::string(language) == "English"
                               ? QStringLiteral("Fax status (receiving): Waiting for an incoming call")
                               : QString::fromUtf8("État du fax (réception): Attente d'un appel entrant"));
        server->SetMonitorIncoming(false);
        window.reset();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
    }
}

} // namespace
