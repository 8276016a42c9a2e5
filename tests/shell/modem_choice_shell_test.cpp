// Choosing the modem through the real main window, offscreen: the Modem page of
// Preferences shows the chosen port with a button that opens "Select Port" (the
// choice lands in registry.ini), and a fax queued with no modem set up says so
// at once, offers "Select Port" and waits in the queue without an attempt.
#include "faxdesk/gui/PlugFaxDesk.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/FaxesManager.h"

#include "comm/SerialPortList.h"
#include "comm/TelComPort.h"
#include "comm/gui/ComSelectDialog.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/Registry.h"
#include "core/Settings.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PreferencesWindow.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/TelAbstractFax.h"
#include "fax/FaxFraming.h"
#include "fax/FaxImage.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSessionFiles.h"
#include "faxdesk/FaxLogs.h"
#include "comm/ResultCodes.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include "EventWait.h"
#include "FaxDeskShell.h"
#include "FieldTyping.h"
#include "PtyPair.h"
#include "QtTestApp.h"
#include "ScriptedModem.h"
#include "ScriptedCalls.h"
#include "ShellHome.h"
#include "faxdesk/TestFaxes.h"
#include "fax/FaxTestUtil.h"

#include <QAction>
#include <QApplication>
#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

using namespace vl;

namespace {

using test::Class2PageData;
using test::WaitUntil;

class ModemChoiceShellTest : public test::FaxDeskShellTest {
protected:
    void SetUp() override {
        FaxDeskShellTest::SetUp();
        {
            IniFile ini(SettingsFileName());
            ini.WriteBool("MailFax", "Monitor", false);
        }
        // The system's serial devices: one, a pseudo-terminal.
        std::filesystem::create_directories(devRoot);
        std::filesystem::create_symlink(pty.SlavePath(), devRoot + "/ttyUSB0");
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        window->SerialDeviceRoot = devRoot;
        window->ExecDialog = [this](QDialog& dialog) {
            dialogs << dialog.metaObject()->className();
            if (!answer) return static_cast<int>(QDialog::Rejected);
            return answer(dialog);
        };
    }
    // Answers "Select Port": OK on the first entry, or Cancel.
    static int AnswerSelectPort(QDialog& dialog, bool choose) {
        auto* form = dynamic_cast<TComSelectForm*>(&dialog);
        EXPECT_NE(form, nullptr);
        if (!form) return QDialog::Rejected;
        EXPECT_EQ(form->windowTitle(), "Select Port");
        if (!choose) return QDialog::Rejected;
        EXPECT_EQ(form->PortCount(), 1);
        return QDialog::Accepted;
    }
    // A quick fax to one number through the compose window.
    void QuickFax(const std::function<int(QDialog&)>& afterCompose) {
        answer = [this, afterCompose](QDialog& dialog) -> int {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            if (!compose) return afterCompose(dialog);
            dialog.show();
            compose->EFaxNumber->setText("5551234");
            compose->Edit->setPlainText("Short note.");
            compose->BtnSendMail2->trigger();
            return dialog.result();
        };
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    }
    // The modem's device: the system's ttyUSB0 made to stand for `device`
    // (plugging a modem in, or another in its place).
    void Plug(const std::string& device) {
        const std::string link = devRoot + "/ttyUSB0";
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device, link);
    }
    // Ticks "Answer incoming faxes" in Preferences (or unticks it), through
    // the window, and says OK.
    void TickAnsweringInPreferences(bool ticked = true) {
        answer = [ticked](QDialog& dialog) { return test::OkWithAnswering(dialog, ticked); };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        answer = nullptr;
    }
    // Preferences' Mail and fax page shows "Answer incoming faxes" enabled and
    // ticked as given; OK is pressed on it.
    void OkWithAnsweringShown(bool enabled, bool ticked) {
        bool shown = false;
        answer = [&](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            prefs->ShowPage(TFPreference::pgMail);
            EXPECT_EQ(prefs->CBMonitor->isEnabled(), enabled);
            EXPECT_EQ(prefs->CBMonitor->isChecked(), ticked);
            shown = true;
            prefs->CorelButtonOkClick();
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        answer = nullptr;
        EXPECT_TRUE(shown);
    }
    // The modem chosen earlier: COM1, on ttyUSB0.
    void ChooseModemOnCom1() {
        Registry registry;
        registry.WriteString(kSerialCommKey, "COM1", devRoot + "/ttyUSB0");
        registry.WriteString(kModemClassKey, "AttachedTo", "COM1");
    }
    // A job of one page to 5551234, due a second ago; its file name.
    std::string DueJob(const std::string& name) {
        const std::string image = home.File(name + ".fxi");
        EXPECT_EQ(test::WriteBandedFax(image, {200}, {20}, false), 0);
        const std::string job = UserDataFolder() + "/" + name + ".fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = "5551234";
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(image, "", "", "Clients", job, r);
        return job;
    }
    // The faxes manager shows one fax on hold, its row's tooltip saying why,
    // and none failed.
    void ExpectOneHeldRowSaying(const QString& why) {
        bool managed = false;
        answer = [&](QDialog& dialog) -> int {
            auto* manager = dynamic_cast<TFFaxesManager*>(&dialog);
            EXPECT_NE(manager, nullptr);
            if (!manager) return QDialog::Rejected;
            manager->show();
            manager->PageControl1->setCurrentIndex(1);
            QApplication::processEvents();
            EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), 1);
            if (manager->LVOnHold->topLevelItemCount() == 1) {
                // The row's own line first (held or tried before, and its attempts), then why every fax waits.
                const QString tip = manager->LVOnHold->topLevelItem(0)->toolTip(1);
                EXPECT_TRUE(tip == why || tip.endsWith("\n" + why)) << tip.toStdString() << "\nwhy: " << why.toStdString();
                EXPECT_TRUE(tip == why || tip.section('\n', 0, 0).contains(QRegularExpression("[0-9] (of|sur) [0-9]")))
                    << tip.toStdString();
            }
            EXPECT_EQ(manager->LVError->topLevelItemCount(), 0);
            managed = true;
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
        EXPECT_TRUE(managed);
        answer = nullptr;
    }
    std::vector<std::string> JobFiles() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(UserDataFolder()))
            if (e.path().extension() == ".fxj") out.push_back(e.path().string());
        return out;
    }

    std::string devRoot = home.File("dev");
    vltest::PtyPair pty;
    QStringList dialogs;
    std::function<int(QDialog&)> answer;
};

TEST_F(ModemChoiceShellTest, ThePreferencesModemPageShowsThePortAndSelectsIt) {
    Start();
    ASSERT_FALSE(window->ModemFound);
    EXPECT_EQ(window->TelComPort->ComNumber(), 0);
    bool shown = false;
    answer = [&](QDialog& dialog) -> int {
        if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) return AnswerSelectPort(*form, true);
        auto* prefs = dynamic_cast<TFPreference*>(&dialog);
        EXPECT_NE(prefs, nullptr);
        if (!prefs) return QDialog::Rejected;
        prefs->show();
        prefs->ShowPage(TFPreference::pgModem);
        auto* label = prefs->findChild<QLabel*>("LModemPort");
        EXPECT_NE(label, nullptr);
        if (!label) return QDialog::Rejected;
        EXPECT_EQ(label->text(), "Port");
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(prefs->LModemPortName->text(), "No modem chosen");
        EXPECT_EQ(prefs->BSelectPort->text(), "Select Port...");
        EXPECT_TRUE(prefs->BSelectPort->isEnabled());
        EXPECT_FALSE(prefs->RadioGroup1->isEnabled());
        prefs->BSelectPort->click();
        const QString device = QString::fromStdString(devRoot + "/ttyUSB0");
        EXPECT_EQ(prefs->LModemPortName->text(), "COM1 (" + device + ")");
        EXPECT_TRUE(prefs->RadioGroup1->isEnabled());
        shown = true;
        return QDialog::Rejected;
    };
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(dialogs, (QStringList{"vl::TFPreference", "vl::TComSelectForm"}));
    // The choice is the modem's port, recorded in registry.ini, and the port has it.
    EXPECT_TRUE(window->ModemFound);
    EXPECT_EQ(window->ModemPort, 0);
    EXPECT_EQ(window->TelComPort->ComNumber(), 1);
    const Registry registry;
    EXPECT_EQ(registry.ReadString(kModemClassKey, "AttachedTo").value_or(""), "COM1");
    EXPECT_EQ(registry.ReadString(kSerialCommKey, "COM1").value_or(""), devRoot + "/ttyUSB0");
    EXPECT_NE(TryReadWholeFile(registry.FileName()).value_or("").find("AttachedTo"), std::string::npos);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ModemChoiceShellTest, SelectPortFromPreferencesStandsOnTheModemsPortAndAsksForIt) {
    // Two serial devices: COM1 and COM2.
    vltest::PtyPair second;
    std::filesystem::create_symlink(second.SlavePath(), devRoot + "/ttyUSB1");
    Start();
    struct Shown {
        QString current;
        QString label1;
        bool label2Shown;
    };
    std::vector<Shown> shown;
    int pick = -1;  // the entry chosen before OK; -1 leaves the one it stands on
    answer = [&](QDialog& dialog) -> int {
        if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) {
            form->show();
            auto* combo = form->findChild<QComboBox*>("PortComboBox");
            shown.push_back({combo->currentText(), form->findChild<QLabel*>("Label1")->text(),
                             form->findChild<QLabel*>("Label2")->isVisible()});
            if (pick >= 0) combo->setCurrentIndex(pick);
            return QDialog::Accepted;  // OK, the default button
        }
        test::PressSelectPort(dialog);
        return QDialog::Rejected;
    };
    pick = 1;
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    ASSERT_EQ(window->TelComPort->ComNumber(), 2);
    pick = -1;
    ASSERT_TRUE(window->RunCommand("PrefClick"));
    ASSERT_EQ(shown.size(), 2u);
    const QString asks = UiQText(kTxtChooseModemPort);
    EXPECT_EQ(asks.toStdString(), "Choose the serial port your modem is on.");
    // No modem yet: the first entry; then the modem's own port, which OK keeps.
    EXPECT_EQ(shown[0].current.toStdString(), "COM1");
    EXPECT_EQ(shown[1].current.toStdString(), "COM2");
    for (const Shown& s : shown) {
        EXPECT_EQ(s.label1.toStdString(), asks.toStdString());
        EXPECT_FALSE(s.label2Shown);
    }
    EXPECT_EQ(window->TelComPort->ComNumber(), 2);
    EXPECT_EQ(window->ModemPort, 1);
    EXPECT_EQ(Registry().ReadString(kModemClassKey, "AttachedTo").value_or(""), "COM2");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ModemChoiceShellTest, SelectPortFromTheModemGoneMessageStandsOnTheMissingModem) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    // The modem was chosen on COM2, a second device now unplugged; COM1 is there.
    vltest::PtyPair modem;
    const std::string modemDevice = devRoot + "/ttyUSB1";
    std::filesystem::create_symlink(modem.SlavePath(), modemDevice);
    {
        Registry registry;
        registry.WriteString(kSerialCommKey, "COM2", modemDevice);
        registry.WriteString(kModemClassKey, "AttachedTo", "COM2");
    }
    Start();
    ASSERT_TRUE(window->ModemFound);
    ASSERT_EQ(window->ModemPort, 1);
    std::filesystem::remove(modemDevice);
    QStringList listed;
    QString standsOn, device;
    QuickFax([&](QDialog& dialog) -> int {
        if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) {
            form->show();
            auto* combo = form->findChild<QComboBox*>("PortComboBox");
            for (int i = 0; i < combo->count(); ++i) listed << combo->itemText(i);
            standsOn = combo->currentText();
            device = form->findChild<QLabel*>("DeviceLabel")->text();
            return QDialog::Accepted;  // OK, the default button
        }
        auto* box = dynamic_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (!box) return QDialog::Rejected;
        box->findChild<QPushButton*>("SelectPortButton")->click();
        return QDialog::Rejected;
    });
    EXPECT_EQ(dialogs, (QStringList{"vl::TFWriteMail", "QMessageBox", "vl::TComSelectForm"}));
    // The missing modem is listed, marked in the interface's language, and chosen.
    EXPECT_EQ(UiText(kTxtModemPortMissing), "%1 (absent)");
    EXPECT_EQ(listed.join('|').toStdString(), "COM1|COM2 (absent)");
    EXPECT_EQ(standsOn.toStdString(), "COM2 (absent)");
    EXPECT_EQ(device.toStdString(), modemDevice);
    // OK kept the modem where it was.
    EXPECT_TRUE(window->ModemFound);
    EXPECT_EQ(window->ModemPort, 1);
    EXPECT_EQ(window->TelComPort->ComNumber(), 2);
    const Registry registry;
    EXPECT_EQ(registry.ReadString(kModemClassKey, "AttachedTo").value_or(""), "COM2");
    EXPECT_EQ(registry.ReadString(kSerialCommKey, "COM2").value_or(""), modemDevice);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ModemChoiceShellTest, AFaxWithoutAModemSaysSoAtOnceAndWaitsInTheQueue) {
    Start();
    // The first time: "Select Port" opens by itself; cancelled, the message
    // says that the fax waits, and offers "Select Port".
    QString said;
    QuickFax([&](QDialog& dialog) -> int {
        if (dynamic_cast<TComSelectForm*>(&dialog)) return AnswerSelectPort(dialog, false);
        auto* box = dynamic_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (!box) return QDialog::Rejected;
        said = box->text();
        EXPECT_NE(box->findChild<QPushButton*>("SelectPortButton"), nullptr);
        return QMessageBox::Ok;
    });
    EXPECT_EQ(dialogs, (QStringList{"vl::TFWriteMail", "vl::TComSelectForm", "QMessageBox"}));
    EXPECT_EQ(said.toStdString(), UiText(kTxtNoModemForFaxes, {"Preferences, Modem, Port"}));
    EXPECT_TRUE(said.startsWith("No modem is set up")) << said.toStdString();

    // The fax is queued and stays so: a query makes no attempt at it.
    std::vector<std::string> jobs = JobFiles();
    ASSERT_EQ(jobs.size(), 1u);
    window->TelFaxServer->QueryJobsNow();
    QApplication::processEvents();
    ASSERT_EQ(JobFiles(), jobs);
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recipients;
    TTelFaxJobHandler::ReadJobFile(jobs[0], header, recipients);
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].Attempts, 0);
    EXPECT_FALSE(window->TelComPort->Open());
    // The faxes manager shows it held.
    bool managed = false;
    answer = [&](QDialog& dialog) -> int {
        auto* manager = dynamic_cast<TFFaxesManager*>(&dialog);
        EXPECT_NE(manager, nullptr);
        if (!manager) return QDialog::Rejected;
        manager->show();
        manager->PageControl1->setCurrentIndex(1);
        QApplication::processEvents();
        EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), 1);
        if (manager->LVOnHold->topLevelItemCount() == 1) {
            EXPECT_EQ(manager->LVOnHold->topLevelItem(0)->text(1), "5551234");
        }
        EXPECT_EQ(manager->LVError->topLevelItemCount(), 0);
        managed = true;
        return QDialog::Rejected;
    };
    ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
    EXPECT_TRUE(managed);

    // The next fax: only the message, whose button opens "Select Port".
    dialogs.clear();
    QuickFax([&](QDialog& dialog) -> int {
        if (dynamic_cast<TComSelectForm*>(&dialog)) return AnswerSelectPort(dialog, false);
        auto* box = dynamic_cast<QMessageBox*>(&dialog);
        EXPECT_NE(box, nullptr);
        if (!box) return QDialog::Rejected;
        box->findChild<QPushButton*>("SelectPortButton")->click();
        return QDialog::Rejected;
    });
    EXPECT_EQ(dialogs, (QStringList{"vl::TFWriteMail", "QMessageBox", "vl::TComSelectForm"}));
    EXPECT_EQ(JobFiles().size(), 2u);
    EXPECT_FALSE(window->ModemFound);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ModemChoiceShellTest, AChosenModemThatIsNotThereIsSaidInTheInterfacesLanguage) {
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    // The modem was chosen before: COM1, the pseudo-terminal.
    ChooseModemOnCom1();
    Start();
    ASSERT_TRUE(window->ModemFound);
    const auto panelText = [this] {
        const QString panel = window->PanelText(3);
        return panel.mid(panel.indexOf(": ") + 2);
    };
    // The other program's hold on the device.
    TTelComPort holder;
    holder.SetComNumber(7);
    holder.SetDevicePathForTesting(pty.SlavePath());
    holder.SetTapiMode(tmOff);
    struct Case {
        const char* name;
        std::function<void()> make;
        int16_t code;
    };
    const Case cases[] = {
        {"unplugged", [&] { std::filesystem::remove(devRoot + "/ttyUSB0"); }, 2001},
        {"held by another program",
         [&] {
             std::filesystem::create_symlink(pty.SlavePath(), devRoot + "/ttyUSB0");
             holder.SetOpen(true);
         },
         2008},
    };
    size_t faxes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const QString expected =
            UiQText(kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText("French", c.code))});
        EXPECT_TRUE(expected.startsWith(QString::fromStdString("Le modem sur COM1 (" + devRoot + "/ttyUSB0) ne peut pas")))
            << expected.toStdString();
        // Send: the fax is queued, the window closes, and the user hears why it waits.
        dialogs.clear();
        QString said;
        QuickFax([&](QDialog& dialog) -> int {
            auto* box = dynamic_cast<QMessageBox*>(&dialog);
            EXPECT_NE(box, nullptr);
            if (!box) return QDialog::Rejected;
            said = box->text();
            EXPECT_NE(box->findChild<QPushButton*>("SelectPortButton"), nullptr);
            return QMessageBox::Ok;
        });
        ++faxes;
        EXPECT_EQ(dialogs, (QStringList{"vl::TFWriteMail", "QMessageBox"}));
        EXPECT_EQ(said.toStdString(), expected.toStdString());
        // The fax status panel says it at the queue's look, once per change;
        // longer than the panel is wide, it is whole in the panel's tooltip.
        auto* panel = window->findChild<QLabel*>("StatusPanel3");
        ASSERT_NE(panel, nullptr);
        const int panelWidth = panel->width();
        window->TelFaxServer->QueryJobsNow();
        QApplication::processEvents();
        EXPECT_EQ(panelText().toStdString(), expected.toStdString());
        EXPECT_GT(panel->fontMetrics().horizontalAdvance(panel->text()), panel->contentsRect().width());
        EXPECT_EQ(panel->toolTip().toStdString(), window->PanelText(3).toStdString());
        EXPECT_EQ(panel->width(), panelWidth);
        window->SetPanelText(3, "");
        window->TelFaxServer->QueryJobsNow();
        QApplication::processEvents();
        EXPECT_EQ(window->PanelText(3).toStdString(), "");
        // Queued, no attempt counted.
        const std::vector<std::string> jobs = JobFiles();
        ASSERT_EQ(jobs.size(), faxes);
        for (const std::string& job : jobs) {
            TFaxJobHeaderRec header;
            std::vector<TFaxRecipientRec> recipients;
            TTelFaxJobHandler::ReadJobFile(job, header, recipients);
            ASSERT_EQ(recipients.size(), 1u);
            EXPECT_EQ(recipients[0].Attempts, 0);
            EXPECT_EQ(recipients[0].Status, kRecipientPending);
        }
        // "Send now" on the held fax says it too.
        dialogs.clear();
        said.clear();
        answer = [&](QDialog& dialog) -> int {
            if (auto* box = dynamic_cast<QMessageBox*>(&dialog)) {
                said = box->text();
                return QMessageBox::Ok;
            }
            auto* manager = dynamic_cast<TFFaxesManager*>(&dialog);
            EXPECT_NE(manager, nullptr);
            if (!manager) return QDialog::Rejected;
            manager->show();
            manager->PageControl1->setCurrentIndex(1);
            QApplication::processEvents();
            EXPECT_EQ(manager->LVOnHold->topLevelItemCount(), static_cast<int>(faxes));
            // Each held row says why the fax waits.
            for (int i = 0; i < manager->LVOnHold->topLevelItemCount(); ++i)
            {
                // The row's own line first (held, and its attempts), then why every fax waits.
                const QString tip = manager->LVOnHold->topLevelItem(i)->toolTip(1);
                EXPECT_TRUE(tip == expected || tip.endsWith("\n" + expected)) << tip.toStdString() << "\nwhy: " << expected.toStdString();
                EXPECT_TRUE(tip == expected || tip.section('\n', 0, 0).contains(QRegularExpression("[0-9] (of|sur) [0-9]")))
                    << tip.toStdString();
            }
            if (manager->LVOnHold->topLevelItemCount() > 0) manager->LVOnHold->topLevelItem(0)->setSelected(true);
            manager->BTSendNow->click();
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
        EXPECT_EQ(dialogs, (QStringList{"vl::TFFaxesManager", "QMessageBox"}));
        EXPECT_EQ(said.toStdString(), expected.toStdString());
    }
    holder.SetOpen(false);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The modem pulled out while a page is being sent (the other end of its
// pseudo-terminal closes, so its device goes): the cut call is one attempt
// like any failed call, due again after the retry wait; the status line says
// in the interface's language that the modem is gone (its tooltip holds the
// whole text, the panel keeps its width), as does the held row; the queue's
// looks spend nothing while it is missing, and the fax goes once the modem is
// back and its retry is due, not before.
TEST_F(ModemChoiceShellTest, AModemPulledOutMidCallSpendsOneAttemptAndItsFaxWaitsForTheRetry) {
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> prep = SM::Class2CallToPage("5551234");
    std::vector<SM::Step> pulled = prep;
    pulled.insert(pulled.end(), {SM::Pause(300), SM::HangUp()});
    std::vector<SM::Step> sent = prep;
    sent.insert(sent.end(), {SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"),
                             SM::Reply("+FHNG:0"), SM::Reply("OK")});
    auto modem = std::make_unique<SM>(pulled);
    Plug(modem->SlavePath());
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    ChooseModemOnCom1();
    Start();
    ASSERT_TRUE(window->ModemFound);
    TTelFaxServer* server = window->TelFaxServer;
    server->SetFaxClass(fcClass2);
    server->SetDialAttempts(3);
    server->SetDialRetryWait(3);
    auto* panel = window->findChild<QLabel*>("StatusPanel3");
    ASSERT_NE(panel, nullptr);
    const int panelWidth = panel->width();
    const auto panelText = [this] {
        const QString text = window->PanelText(3);
        return text.mid(text.indexOf(": ") + 2);
    };
    const std::string job = DueJob("F_pulled");
    const auto recipient = [&] {
        TFaxRecipientRec onFile;
        EXPECT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, onFile), 0);
        return onFile;
    };

    server->QueryJobsNow();
    ASSERT_TRUE(WaitUntil([&] { return server->PortErrorCode() != 0; }, 60000))
        << ::testing::PrintToString(modem->Commands());
    const TDateTime cutAt = Now();
    const QString expected =
        UiQText(kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText("French", 2001))});
    EXPECT_TRUE(expected.startsWith(QString::fromStdString("Le modem sur COM1 (" + devRoot + "/ttyUSB0) ne peut pas")))
        << expected.toStdString();
    EXPECT_FALSE(window->TelComPort->Open());
    ASSERT_TRUE(WaitUntil([&] { return recipient().Attempts == 1; }, 5000));
    EXPECT_EQ(recipient().Status, kRecipientPending);
    const TDateTime retryAt = recipient().SendTime;
    EXPECT_NEAR(retryAt, cutAt + 3.0 / 86400, 1.0 / 86400);
    // While the modem is away, the port's notice is followed by what its going
    // did to the call: the attempt spent, and when the next one comes.
    const QString spent = UiQText(kTxtFaxToBeTriedAgain, {Win1252ToQString(FaxErrorText("French", kErrAbortNoCarrier)),
                                                         QString::number(kErrAbortNoCarrier), "1", "3",
                                                         QString::fromStdString(TimeToStr(retryAt))});
    EXPECT_TRUE(spent.contains("tentative 1 sur 3")) << spent.toStdString();
    const QString withRetry =
        QString::fromStdString(JoinSentences(expected.toStdString(), spent.toStdString()));
    EXPECT_EQ(panelText().toStdString(), withRetry.toStdString());
    // Two sentences, each closed: the retry's too.
    EXPECT_TRUE(panelText().startsWith(expected + " " + spent)) << panelText().toStdString();
    EXPECT_TRUE(panelText().endsWith(TimeToStr(retryAt).c_str() + QString("."))) << panelText().toStdString();
    EXPECT_EQ(panel->toolTip().toStdString(), window->PanelText(3).toStdString());
    EXPECT_EQ(panel->width(), panelWidth);

    // Missing, it is said once (its notice stands), and the queue's looks
    // spend nothing.
    int portErrorsTold = 0;
    {
        auto told = server->OnFaxServerPortError;
        server->OnFaxServerPortError = [&, told](TTelCustomFaxServer* s, int32_t code) {
            ++portErrorsTold;
            told(s, code);
        };
    }
    for (int i = 0; i < 3; ++i) {
        server->QueryJobsNow();
        QApplication::processEvents();
    }
    test::ProcessEventsFor(1500);  // the look a second after the call
    EXPECT_EQ(portErrorsTold, 0);
    EXPECT_EQ(panelText().toStdString(), withRetry.toStdString());
    EXPECT_EQ(recipient().Status, kRecipientPending);
    EXPECT_EQ(recipient().Attempts, 1);
    // The held row says why.
    ExpectOneHeldRowSaying(expected);

    // Plugged in again: not redialled before its retry is due, then it goes.
    // Once the port opens, the line says that the attempt was spent and when
    // the retry comes, in the interface's language.
    const auto commands = modem->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "ATDT5551234"), 1) << ::testing::PrintToString(commands);
    QStringList atOpening;
    auto portError = server->OnFaxServerPortError;
    server->OnFaxServerPortError = [&, portError](TTelCustomFaxServer* s, int32_t code) {
        portError(s, code);
        if (code == 0) atOpening << panelText();
    };
    modem = std::make_unique<SM>(sent);
    Plug(modem->SlavePath());
    ASSERT_TRUE(WaitUntil([&] { return !FileExists(job); }, 60000))
        << ::testing::PrintToString(modem->Commands()) << ::testing::PrintToString(modem->Faults());
    ASSERT_EQ(atOpening.size(), 1);
    EXPECT_TRUE(atOpening[0].startsWith(QString::fromUtf8("Fax pas encore envoyé"))) << atOpening[0].toStdString();
    EXPECT_TRUE(atOpening[0].contains(QString::fromStdString(TimeToStr(retryAt)))) << atOpening[0].toStdString();
    EXPECT_TRUE(atOpening[0].contains("tentative 1 sur 3")) << atOpening[0].toStdString();
    EXPECT_GE(Now(), retryAt);
    EXPECT_EQ(server->PortErrorCode(), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// With "Answer incoming faxes" on, the modem pulled out while the program
// waits for a call: no error of a call is said and answering is not switched
// off. The status line says, in the interface's language, that the modem is
// gone and that answering resumes with its port; Preferences shows the box
// ticked and OK keeps Monitor=1; once the modem is back, answering resumes
// by itself.
TEST_F(ModemChoiceShellTest, AModemPulledOutWhileAnsweringIsAnsweredAgainOnceItIsBack) {
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> waiting = SM::Class2AnswerSetUp();
    std::vector<SM::Step> pulled = waiting;
    pulled.insert(pulled.end(), {SM::Pause(500), SM::HangUp()});
    auto modem = std::make_unique<SM>(pulled);
    Plug(modem->SlavePath());
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    ChooseModemOnCom1();
    Start();
    ASSERT_TRUE(window->ModemFound);
    TTelFaxServer* server = window->TelFaxServer;
    server->SetFaxClass(fcClass2);
    server->SetSendQueryInterval(1);
    std::vector<std::string> fatal;
    auto fatalHandler = server->OnFaxServerFatalError;
    server->OnFaxServerFatalError = [&](TTelCustomFaxServer* s, TFaxServerMode m, int32_t code, int32_t hangup) {
        fatal.push_back(std::to_string(m) + " " + std::to_string(code));
        fatalHandler(s, m, code, hangup);
    };
    // "Answer incoming faxes" ticked in Preferences.
    ASSERT_NO_FATAL_FAILURE(TickAnsweringInPreferences());
    ASSERT_TRUE(server->MonitorIncoming());
    ASSERT_TRUE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", false));

    ASSERT_TRUE(WaitUntil([&] { return server->PortErrorCode() != 0; }, 60000))
        << ::testing::PrintToString(modem->Commands()) << ::testing::PrintToString(modem->Faults());
    test::ProcessEventsFor(300);
    EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
    EXPECT_TRUE(server->MonitorIncoming());
    EXPECT_FALSE(window->TelComPort->Open());
    const QString expected =
        UiQText(kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText("French", 2001))}) +
        " " + UiQText(kTxtAnsweringWaitsForPort);
    EXPECT_TRUE(expected.endsWith(QString::fromUtf8("La réception des fax entrants reprend dès que son port s'ouvre.")))
        << expected.toStdString();
    const QString text = window->PanelText(3);
    EXPECT_EQ(text.mid(text.indexOf(": ") + 2).toStdString(), expected.toStdString());

    // Preferences shows what the program does, and OK keeps it.
    ASSERT_NO_FATAL_FAILURE(OkWithAnsweringShown(true, true));
    EXPECT_TRUE(server->MonitorIncoming());
    EXPECT_TRUE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", false));

    // Back: answering resumes by itself at the next look.
    modem = std::make_unique<SM>(waiting);
    Plug(modem->SlavePath());
    ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem->Commands().size() >= 7; }, 60000))
        << ::testing::PrintToString(modem->Commands()) << ::testing::PrintToString(modem->Faults());
    EXPECT_EQ(server->PortErrorCode(), 0);
    EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    server->SetMonitorIncoming(false);
}

// With "Answer incoming faxes" on, the modem pulled out while the program
// waits for a call, in English and in French: the status line says that the
// modem is gone and that answering resumes with its port. Answering is then
// unticked in Preferences: the sentence about answering goes at once (the
// notice says what is true now), the rest of the notice stands. With answering
// off and no fax due, the modem plugged in again: the queue's next look tries
// the port (opens and closes it), and the notice ends.
TEST_F(ModemChoiceShellTest, ThePortsNoticeFollowsTheAnsweringBoxAndEndsWhenTheModemIsBack) {
    using SM = vltest::ScriptedModem;
    std::vector<SM::Step> pulled = SM::Class2AnswerSetUp();
    pulled.insert(pulled.end(), {SM::Pause(500), SM::HangUp()});
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        auto modem = std::make_unique<SM>(pulled);
        Plug(modem->SlavePath());
        {
            IniFile ini(SettingsFileName());
            ini.WriteString("Preferences", "Language", language);
            ini.WriteBool("MailFax", "Monitor", false);
        }
        ChooseModemOnCom1();
        Start();
        ASSERT_TRUE(window->ModemFound);
        TTelFaxServer* server = window->TelFaxServer;
        server->SetFaxClass(fcClass2);
        auto* panel = window->findChild<QLabel*>("StatusPanel3");
        ASSERT_NE(panel, nullptr);
        const auto panelText = [this] { return window->PanelText(3).section(": ", 1, -1); };
        ASSERT_NO_FATAL_FAILURE(TickAnsweringInPreferences());
        ASSERT_TRUE(server->MonitorIncoming());
        server->SetSendQueryInterval(1);
        ASSERT_TRUE(WaitUntil([&] { return server->PortErrorCode() != 0; }, 60000))
            << ::testing::PrintToString(modem->Commands()) << ::testing::PrintToString(modem->Faults());
        test::ProcessEventsFor(300);
        const QString notice =
            UiQText(kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText(language, 2001))});
        const QString waits = UiQText(kTxtAnsweringWaitsForPort);
        if (std::string(language) == "French") {
            EXPECT_EQ(waits.toStdString(), "La réception des fax entrants reprend dès que son port s'ouvre.");
        }
        EXPECT_EQ(panelText().toStdString(), (notice + " " + waits).toStdString());

        // Unticked: the notice no longer says that answering resumes.
        ASSERT_NO_FATAL_FAILURE(TickAnsweringInPreferences(false));
        ASSERT_FALSE(server->MonitorIncoming());
        EXPECT_FALSE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", true));
        QApplication::processEvents();
        EXPECT_EQ(panelText().toStdString(), notice.toStdString());
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));
        // The queue's looks with the modem still away change nothing.
        server->SetSendQueryInterval(1);
        test::ProcessEventsFor(2500);
        EXPECT_EQ(panelText().toStdString(), notice.toStdString());
        EXPECT_FALSE(window->TelComPort->Open());

        // Back, with no fax due and answering off: the next look finds it.
        SM back({});
        Plug(back.SlavePath());
        ASSERT_TRUE(WaitUntil([&] { return server->PortErrorCode() == 0; }, 60000)) << panelText().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return !window->TelComPort->Open(); }, 10000));
        EXPECT_FALSE(panelText().contains(notice)) << panelText().toStdString();
        EXPECT_EQ(panel->toolTip(), window->PanelText(3));
        EXPECT_FALSE(server->MonitorIncoming());
        EXPECT_TRUE(back.Commands().empty()) << ::testing::PrintToString(back.Commands());
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        window.reset();
        modem.reset();
    }
}

// With "Answer incoming faxes" on and the modem chosen, its port not opening
// when the program starts (its device not plugged in yet, or held by another
// program): answering waits for the port, as it does for a modem pulled out
// later. So it does when "Answer incoming faxes" is ticked in Preferences, or
// the modem's port chosen in "Select Port", while the modem is not plugged
// in. The status line says why the modem cannot be used and that answering
// resumes when its port opens; Preferences shows the box ticked and OK keeps
// Monitor=1; once the port can be opened, the queue's look opens it, the next
// call is answered and its fax stored and logged.
TEST_F(ModemChoiceShellTest, AModemWhosePortOpensAfterTheStartAnswersTheNextCall) {
    using SM = vltest::ScriptedModem;
    // The page the caller sends, and the call as a Class 2 modem plays it.
    const std::string sent = home.File("sent.fxi");
    ASSERT_EQ(test::WriteBandedFax(sent, {120}, {30}, false), 0);
    std::vector<SM::Step> script = SM::Class2AnswerSetUp();
    script.insert(script.end(),
                  {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"), SM::Reply("+FTSI:\"CALLER 7\""),
                   SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("CONNECT"),
                   SM::ExpectByte(0x12), SM::Raw(Class2PageData(sent)), SM::Reply("+FPTS:1"), SM::Reply("+FET:2"),
                   SM::Reply("OK"), SM::Expect("AT+FDR"), SM::Reply("+FHNG:0"), SM::Reply("OK")});
    // Answering armed again after the call.
    const std::vector<SM::Step> again = SM::Class2AnswerSetUp();
    script.insert(script.end(), again.begin(), again.end());
    const std::string log = home.File("Friendsrfax.log");

    // When answering comes to wait for the port.
    enum class When { AtTheStart, TickedInPreferences, PortChosen };
    struct Case {
        const char* name;
        bool held;     // the device is there, another program holds it
        int16_t code;  // why the port would not open
        When when;
    };
    for (const Case& c : {Case{"not plugged in", false, 2001, When::AtTheStart},
                          Case{"held by another program", true, 2008, When::AtTheStart},
                          Case{"ticked in Preferences, not plugged in", false, 2001, When::TickedInPreferences},
                          Case{"its port chosen, not plugged in", false, 2001, When::PortChosen}}) {
        SCOPED_TRACE(c.name);
        SM modem(script);
        TTelComPort holder;
        holder.SetComNumber(7);
        holder.SetTapiMode(tmOff);
        if (c.held) {
            Plug(modem.SlavePath());
            holder.SetDevicePathForTesting(modem.SlavePath());
            holder.SetOpen(true);
        } else if (c.when == When::PortChosen) {
            Plug(modem.SlavePath());  // until "Select Port" has listed it
        } else {
            std::filesystem::remove(devRoot + "/ttyUSB0");
        }
        {
            IniFile ini(SettingsFileName());
            ini.WriteBool("MailFax", "Monitor", c.when != When::TickedInPreferences);
            ini.WriteInteger("MailFax", "SendQueryInterval", 10);
        }
        // No modem chosen yet when its port is chosen below.
        std::filesystem::remove(Registry::DefaultFileName());
        if (c.when != When::PortChosen) ChooseModemOnCom1();
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        EXPECT_TRUE(window->SetupErrors().isEmpty()) << window->SetupErrors().join("; ").toStdString();
        if (c.when == When::TickedInPreferences) {
            EXPECT_FALSE(server->MonitorIncoming());
            ASSERT_NO_FATAL_FAILURE(TickAnsweringInPreferences());
        } else if (c.when == When::PortChosen) {
            EXPECT_FALSE(window->ModemFound);
            EXPECT_FALSE(server->MonitorIncoming());
            // "Select Port" from Preferences' Modem page lists the modem; it
            // is pulled out before OK.
            answer = [this](QDialog& dialog) -> int {
                if (auto* form = dynamic_cast<TComSelectForm*>(&dialog)) {
                    const int chosen = AnswerSelectPort(*form, true);
                    std::filesystem::remove(devRoot + "/ttyUSB0");
                    return chosen;
                }
                test::PressSelectPort(dialog);
                return QDialog::Rejected;
            };
            ASSERT_TRUE(window->RunCommand("PrefClick"));
            answer = nullptr;
            EXPECT_EQ(window->TelComPort->ComNumber(), 1);
        }
        ASSERT_TRUE(window->ModemFound);
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_FALSE(window->TelComPort->Open());
        EXPECT_EQ(server->PortErrorCode(), -c.code);
        const QString waits = UiQText(kTxtAnsweringWaitsForPort);
        EXPECT_EQ(waits.toStdString(), "Answering incoming faxes resumes when its port opens.");
        const QString expected =
            UiQText(kTxtModemUnavailable, {window->ModemPortText(), Win1252ToQString(FaxErrorText("English", c.code))}) +
            " " + waits;
        const auto panelText = [this] { return window->PanelText(3).section(": ", 1, -1); };
        EXPECT_EQ(panelText().toStdString(), expected.toStdString());

        // Preferences shows what the program does, and OK keeps it.
        ASSERT_NO_FATAL_FAILURE(OkWithAnsweringShown(true, true));
        EXPECT_TRUE(server->MonitorIncoming());
        EXPECT_TRUE(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", false));

        // The queue looks every second (the spin box of Preferences goes down to 10).
        server->SetSendQueryInterval(1);
        server->SetFaxClass(fcClass2);
        std::vector<std::string> fatal;
        auto fatalHandler = server->OnFaxServerFatalError;
        server->OnFaxServerFatalError = [&](TTelCustomFaxServer* s, TFaxServerMode m, int32_t code, int32_t hangup) {
            fatal.push_back(std::to_string(m) + " " + std::to_string(code));
            fatalHandler(s, m, code, hangup);
        };
        // The port can be opened: the call is answered, and answering armed again.
        if (c.held) holder.SetOpen(false);
        else Plug(modem.SlavePath());
        ASSERT_TRUE(WaitUntil([&] { return modem.Done() && server->ReceiveArmed(); }, 60000))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(fatal.empty()) << ::testing::PrintToString(fatal);
        EXPECT_EQ(server->PortErrorCode(), 0);
        EXPECT_TRUE(server->MonitorIncoming());
        // The fax is stored in the book's folder and logged.
        ASSERT_TRUE(WaitUntil([&] { return FileExists(log) && !ReadReceivedFaxLog(log).empty(); }, 10000));
        const std::vector<TFaxLogRecu> records = ReadReceivedFaxLog(log);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(std::filesystem::path(records[0].FaxFile).parent_path(), std::filesystem::path(home.Path()));
        FaxFileHeader header;
        ASSERT_EQ(ReadFaxFileHeader(records[0].FaxFile, header), 0) << records[0].FaxFile;
        EXPECT_EQ(header.PageCount, 1);
        test::Raster got, want;
        ASSERT_EQ(test::ReadPage(records[0].FaxFile, 1, got), 0);
        ASSERT_EQ(test::ReadPage(sent, 1, want), 0);
        EXPECT_EQ(got, want);
        // The port's notice ended with the wait.
        EXPECT_FALSE(panelText().contains(waits)) << panelText().toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        std::filesystem::remove(records[0].FaxFile);
        std::filesystem::remove(log);
    }
}

// With "Answer incoming faxes" on, answering does not wait where there is no
// port to wait for: with no modem chosen it stays off (the Mail and fax page
// shows the stored setting in a disabled box, and OK keeps it). With a modem
// that is there but fails (its port opens at the start, but it answers its
// set-up commands with "ERROR") answering stays wanted and waits for the
// modem: the box stays ticked, and the status line names the port and the
// command refused, and says that calls are not answered until it works.
// Neither says that answering waits for the port.
TEST_F(ModemChoiceShellTest, WithoutAPortAnsweringIsOffAtTheStartAndWithAFailingModemItWaits) {
    using SM = vltest::ScriptedModem;
    struct Case {
        const char* name;
        bool chosen;         // a modem is chosen
        bool boxEnabled;     // the Mail and fax page's "Answer incoming faxes"
        bool boxTicked;
    };
    for (const Case& c : {Case{"no modem chosen", false, false, true},
                          Case{"a modem that fails its set-up", true, true, true}}) {
        SCOPED_TRACE(c.name);
        SM modem({});  // every command answered "ERROR"
        Plug(modem.SlavePath());
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", true);
        if (c.chosen) ChooseModemOnCom1();  // the first case runs before any choice
        Start();
        ASSERT_EQ(window->ModemFound, c.chosen);
        TTelFaxServer* server = window->TelFaxServer;
        if (c.chosen) {
            // The port opens and the modem is set up, which fails.
            ASSERT_TRUE(WaitUntil([&] { return server->ModemFailure().Failing && !modem.Commands().empty(); }, 60000))
                << ::testing::PrintToString(modem.Commands());
            EXPECT_EQ(modem.Commands().front(), "ATE0Q0V1X4S0=0S2=43");
            EXPECT_EQ(server->PortErrorCode(), 0);
            // The modem's failure, told as such.
            EXPECT_EQ(server->LastOutcome().Kind, TFaxResultKind::ModemFailed);
            EXPECT_EQ(server->LastOutcome().Said, TFaxSaid::ModemFailed);
        } else {
            EXPECT_FALSE(server->MonitorIncoming());
            EXPECT_EQ(server->PortErrorCode(), kErrNoPortSelected);
        }
        test::ProcessEventsFor(300);
        EXPECT_EQ(server->MonitorIncoming(), c.chosen);
        EXPECT_FALSE(server->ReceiveArmed());
        const QString text = window->PanelText(3).section(": ", 1, -1);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_FALSE(text.contains(UiQText(kTxtAnsweringWaitsForPort))) << text.toStdString();
        if (c.chosen) {
            // Said with the port and the command refused, and that calls
            // wait for the modem; it stands through the routine events.
            EXPECT_EQ(text.toStdString(),
                      JoinSentences(UiText(kTxtModemRefusedSetUp,
                                           {window->ModemPortText().toStdString(), "ATE0Q0V1X4S0=0S2=43"}),
                                    UiText(kTxtAnsweringWaitsForModem)));
            server->OnFaxServerPortOpenClose(server, false);
            server->OnFaxServerLog(server, 0, lcServerPollingStarted);
            server->OnFaxServerStatus(server, fsmReceiving, false, false, kFaxWaiting);
            EXPECT_EQ(window->PanelText(3).section(": ", 1, -1), text);
        }
        ASSERT_NO_FATAL_FAILURE(OkWithAnsweringShown(c.boxEnabled, c.boxTicked));
        EXPECT_EQ(IniFile(SettingsFileName()).ReadBool("MailFax", "Monitor", !c.boxTicked), c.boxTicked);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        window.reset();
    }
}

// With "Answer incoming faxes" on, in English and in French: each standing
// notice (the faxes held for the dial prefix, a sent fax's record kept only in
// memory, a fax that came in and could not be stored) is followed by the
// sentence that says answering goes on, and stays on the status line and in
// its tooltip through the fax server's routine events that used to replace
// it (the port closed and opened, OK, waiting for a call, answering started);
// what ends it (the prefix mended, the record written, the next call) lets
// the routine lines show again.
TEST_F(ModemChoiceShellTest, WithAnsweringOnEachNoticeStandsThroughTheRoutineEvents) {
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> waiting = SM::Class2AnswerSetUp();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        SM modem(waiting);
        Plug(modem.SlavePath());
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        // Ticked below, once the modem's class is set (the last round's OK kept it).
        IniFile(SettingsFileName()).WriteBool("MailFax", "Monitor", false);
        ChooseModemOnCom1();
        Start();
        ASSERT_TRUE(window->ModemFound);
        TTelFaxServer* server = window->TelFaxServer;
        TTelFaxServerManager* manager = window->TelFaxServerManager;
        ASSERT_NE(manager, nullptr);
        auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_NE(events, nullptr);
        auto* panel = window->findChild<QLabel*>("StatusPanel3");
        ASSERT_NE(panel, nullptr);
        server->SetFaxClass(fcClass2);
        ASSERT_NO_FATAL_FAILURE(TickAnsweringInPreferences());
        ASSERT_TRUE(server->MonitorIncoming());
        ASSERT_TRUE(WaitUntil([&] { return server->ReceiveArmed() && modem.Commands().size() >= 7; }, 60000))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        const QString goesOn = UiQText(kTxtAnsweringGoesOn);
        if (std::string(language) == "French") {
            EXPECT_EQ(goesOn.toStdString(), "Les fax entrants sont toujours reçus.");
        }
        const auto shown = [&] { return window->PanelText(3).section(": ", 1, -1); };
        // The events that used to replace a notice, through the server's own handlers.
        const auto routine = [&] {
            server->OnFaxServerPortOpenClose(server, false);
            server->OnFaxServerPortOpenClose(server, true);
            server->OnFaxServerStatus(server, fsmReceiving, true, false, 0);
            for (int second = 0; second < 3; ++second)
                server->OnFaxServerStatus(server, fsmReceiving, false, false, kFaxWaiting);
            server->OnFaxServerLog(server, 0, lcServerMonitoringStarted);
            QApplication::processEvents();
        };
        TTelReceiveFax* receive = server->ReceiveFax();
        ASSERT_NE(receive, nullptr);
        const std::string job = UserDataFolder() + "/F_kept.fxj";
        TFaxSendResult kept;
        kept.JobFile = job;
        struct Notice {
            const char* what;
            std::function<void()> raise;
            std::function<void()> end;
        } notices[] = {
            {"the dial prefix",
             [&] {
                 server->SetDialPrefix("+1");
                 server->OnFaxServerDialPrefixHold(server, true);
             },
             [&] {
                 server->SetDialPrefix("00");
                 server->OnFaxServerDialPrefixHold(server, false);
             }},
            {"the record in memory", [&] { events->TelFaxServerManagerResultNotWritten(job, 0, ENOSPC, false); },
             [&] {
                 manager->OnResultWritten(manager, kept);
                 QApplication::processEvents();
             }},
            {"the fax not stored",
             [&] {
                 receive->Receiver()->NotStored = kErrDiskFull;
                 server->OnFaxServerLog(server, lfaxReceiveFail, lcServerNone);
                 receive->Receiver()->NotStored = 0;
                 server->OnFaxServerFatalError(server, fsmReceiving, kErrAbortNoCarrier, 0);
             },
             [&] {
                 bool accept = true;
                 server->OnFaxServerAccept(server, accept);
                 server->OnFaxServerFinish(server, fsmReceiving, kErrCancelRequested);
             }},
        };
        const QString expected[] = {
            UiQText(kTxtFaxesHeldForDialPrefix,
                    {"+1", QString::fromStdString(PreferencesPlace(
                               language, {"FPreferences.TVMailFax", "FPreferences.MailFax.Dialprefix"}))}),
            UiQText(kTxtFaxSentRecordInMemory,
                    {QString::fromStdString(job), UiQText(kTxtDiskFull)}),
            UiQText(kTxtReceivedFaxNotStored,
                    {QString::fromStdString(receive->DestinationDir()),
                     Win1252ToQString(FaxErrorText(language, static_cast<int16_t>(kErrDiskFull)))}),
        };
        for (size_t i = 0; i < std::size(notices); ++i) {
            SCOPED_TRACE(notices[i].what);
            notices[i].raise();
            routine();
            EXPECT_EQ(shown().toStdString(), JoinSentences(expected[i].toStdString(), goesOn.toStdString()));
            EXPECT_EQ(panel->toolTip(), window->PanelText(3));
            notices[i].end();
            routine();
            EXPECT_FALSE(shown().contains(expected[i])) << shown().toStdString();
            EXPECT_FALSE(shown().contains(goesOn)) << shown().toStdString();
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
    }
}

// A dial prefix that holds a "+" (kept from an earlier version's settings)
// holds every fax: nothing is dialled and no attempt spent; the status line
// says so once, and so do the held rows; once the prefix is mended, the fax
// goes.
TEST_F(ModemChoiceShellTest, ADialPrefixWithAPlusHoldsTheFaxesAndSaysSo) {
    using SM = vltest::ScriptedModem;
    SM modem({SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
              SM::Expect("AT+FLID=*"), SM::Reply("OK"), SM::Expect("AT+FDIS=*"), SM::Reply("OK"),
              SM::Expect("ATDT005551234"), SM::Reply("+FCON"), SM::Reply("+FDCS:0,3,0,2,0,0,0,0"), SM::Reply("OK"),
              SM::Expect("AT+FDT"), SM::Reply("CONNECT"), SM::Raw("\x11"), SM::ReceiveData(), SM::Reply("OK"),
              SM::Expect("AT+FET=2"), SM::Reply("+FPTS:1"), SM::Reply("+FHNG:0"), SM::Reply("OK")});
    Plug(modem.SlavePath());
    ChooseModemOnCom1();
    Start();
    TTelFaxServer* server = window->TelFaxServer;
    server->SetFaxClass(fcClass2);
    server->SetDialPrefix("+1");
    const std::string job = DueJob("F_prefix");

    const QString expected = UiQText(kTxtFaxesHeldForDialPrefix, {"+1", "Preferences, Mail and fax, Dial prefix"});
    EXPECT_TRUE(expected.startsWith("The dial prefix +1 holds")) << expected.toStdString();
    server->QueryJobsNow();
    QApplication::processEvents();
    const QString text = window->PanelText(3);
    EXPECT_EQ(text.mid(text.indexOf(": ") + 2).toStdString(), expected.toStdString());
    window->SetPanelText(3, "");
    server->QueryJobsNow();
    test::ProcessEventsFor(1200);
    EXPECT_EQ(window->PanelText(3).toStdString(), "");  // said once
    TFaxRecipientRec onFile;
    ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, onFile), 0);
    EXPECT_EQ(onFile.Status, kRecipientPending);
    EXPECT_EQ(onFile.Attempts, 0);
    EXPECT_TRUE(modem.Commands().empty()) << ::testing::PrintToString(modem.Commands());
    ExpectOneHeldRowSaying(expected);

    // Mended: the fax goes with the new prefix.
    server->SetDialPrefix("00");
    server->QueryJobsNow();
    ASSERT_TRUE(WaitUntil([&] { return !FileExists(job); }, 60000))
        << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}


// The texts that say why faxes are held send the user to the setting by the
// Preferences window's own captions in the user's language: its title, the
// page as its tree shows it and the field's label. Said on the held row.
TEST_F(ModemChoiceShellTest, HeldTextsNameTheSettingAsThePreferencesWindowShowsIt) {
    // The texts of the language in force go back to English for the tests after this one.
    const TextTables english = Texts();
    struct Case {
        const char* language;
        const char* prefix;  // "" for none: held for want of a modem
        const char* title;
        const char* page;
        const char* field;   // object name of the field's label
        const char* label;
        const char* place;   // as the held text names it
    };
    const Case cases[] = {
        {"English", "+1", "Preferences", "Mail and fax", "LDialPrefix", "Dial prefix",
         "(Preferences, Mail and fax, Dial prefix; "},
        {"French", "+1", "Pr\u00e9f\u00e9rences", "Courrier et fax", "LDialPrefix", "Pr\u00e9fixe de num\u00e9rotation",
         "(Pr\u00e9f\u00e9rences, Courrier et fax, Pr\u00e9fixe de num\u00e9rotation ; "},
        {"English", "", "Preferences", "Modem", "LModemPort", "Port", "(Preferences, Modem, Port)."},
        {"French", "", "Pr\u00e9f\u00e9rences", "Modem", "LModemPort", "Port", "(Pr\u00e9f\u00e9rences, Modem, Port)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.field);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        Start();
        if (*c.prefix) window->TelFaxServer->SetDialPrefix(c.prefix);
        const std::string job = DueJob("F_held");
        const QString held = window->HeldFaxReason();
        EXPECT_TRUE(held.contains(QString::fromUtf8(c.place))) << held.toStdString();
        ExpectOneHeldRowSaying(held);
        // The window reads so.
        bool shown = false;
        answer = [&](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            EXPECT_EQ(prefs->windowTitle().toStdString(), c.title);
            QStringList pages;
            for (QTreeWidgetItemIterator it(prefs->findChild<QTreeWidget*>("JvTreeView1")); *it; ++it)
                pages << (*it)->text(0);
            EXPECT_TRUE(pages.contains(QString::fromUtf8(c.page))) << pages.join('|').toStdString();
            auto* label = prefs->findChild<QLabel*>(c.field);
            EXPECT_NE(label, nullptr);
            if (label) {
                EXPECT_EQ(label->text().toStdString(), c.label);
            }
            shown = true;
            return QDialog::Rejected;
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        EXPECT_TRUE(shown);
        answer = nullptr;
        window.reset();
        std::filesystem::remove(job);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    Texts() = english;
}

// A dial prefix kept from an earlier version's settings with a "+", a
// look-alike of it or a letter the modem does not dial: opening Preferences
// says nothing; OK refuses it on the page that holds it, with the focus in it
// and a message that names the dial prefix, and writes nothing; mended there,
// OK takes it and so does the fax server.
TEST_F(ModemChoiceShellTest, PreferencesRefusesAKeptDialPrefixWhereItStands) {
    const QString refused = UiQText(kTxtDialPrefixNoPlus);
    const struct {
        const char* what;
        std::string stored;
    } cases[] = {
        {"a plus", "+1"},
        {"a full-width plus, stored in UTF-8", "\xEF\xBC\x8B" "1"},
        {"a letter the modem does not dial", "1x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile(SettingsFileName()).WriteString("MailFax", "DialPrefix", c.stored);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        ASSERT_EQ(server->DialPrefix(), c.stored);
        messages.clear();
        bool shown = false;
        answer = [&](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            QApplication::processEvents();
            EXPECT_TRUE(messages.isEmpty()) << "said on opening: " << messages.join('|').toStdString();
            EXPECT_EQ(prefs->CurrentPage(), TFPreference::pgUser);
            EXPECT_FALSE(prefs->EPrefix->isVisible());
            prefs->EName->setText("Ada");
            prefs->CorelButtonOk->click();
            QApplication::processEvents();
            EXPECT_NE(prefs->result(), QDialog::Accepted);
            EXPECT_EQ(messages, QStringList{refused});
            EXPECT_EQ(prefs->CurrentPage(), TFPreference::pgMail);
            EXPECT_TRUE(prefs->EPrefix->isVisible());
            EXPECT_EQ(prefs->focusWidget(), prefs->EPrefix);
            EXPECT_FALSE(IniFile(SettingsFileName()).ValueExists("User", "Name"));
            EXPECT_EQ(IniFile(SettingsFileName()).ReadString("MailFax", "DialPrefix", "?"), c.stored);
            // Mended where it stands.
            messages.clear();
            prefs->EPrefix->selectAll();
            QTest::keyClicks(prefs->EPrefix, "00");
            EXPECT_EQ(prefs->EPrefix->text(), "00");
            prefs->CorelButtonOk->click();
            EXPECT_EQ(prefs->result(), QDialog::Accepted);
            shown = true;
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        EXPECT_TRUE(shown);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        EXPECT_EQ(server->DialPrefix(), "00");
        EXPECT_EQ(IniFile(SettingsFileName()).ReadString("MailFax", "DialPrefix", "?"), "00");
        EXPECT_EQ(IniFile(SettingsFileName()).ReadString("User", "Name", "?"), "Ada");
        window.reset();
        IniFile(SettingsFileName()).DeleteKey("User", "Name");
    }
}

// The dial prefix is no longer than the fax server keeps: the key that would
// pass it is refused at the field and said in the user's language, and what
// the field holds reaches the fax server whole.
TEST_F(ModemChoiceShellTest, TheDialPrefixFieldRefusesMoreThanTheServerKeeps) {
    const TextTables english = Texts();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        const QString told = UiQText(kTxtDialPrefixTooLong, {"40"});
        EXPECT_TRUE(told.startsWith(std::string(language) == "French"
                                        ? QStringLiteral(u"Le préfixe de numérotation ne peut pas contenir plus de 40")
                                        : QStringLiteral("The dial prefix can hold at most 40")))
            << told.toStdString();
        const QString longest = QString(36, u'0') + " (9)";
        bool shown = false;
        answer = [&](QDialog& dialog) -> int {
            auto* prefs = dynamic_cast<TFPreference*>(&dialog);
            EXPECT_NE(prefs, nullptr);
            if (!prefs) return QDialog::Rejected;
            prefs->show();
            prefs->ShowPage(TFPreference::pgMail);
            QApplication::processEvents();
            prefs->EPrefix->setFocus();
            test::FieldMessageWatch message(prefs->EPrefix);
            test::TypeKeyByKey(prefs->EPrefix, longest + "1");
            EXPECT_EQ(prefs->EPrefix->text(), longest);
            EXPECT_EQ(message.Shown(), 1);
            EXPECT_EQ(message.Text(), told);
            prefs->CorelButtonOk->click();
            EXPECT_EQ(prefs->result(), QDialog::Accepted);
            shown = true;
            return prefs->result();
        };
        ASSERT_TRUE(window->RunCommand("PrefClick"));
        EXPECT_TRUE(shown);
        EXPECT_EQ(window->TelFaxServer->DialPrefix(), longest.toStdString());
        window.reset();
        IniFile(SettingsFileName()).DeleteKey("MailFax", "DialPrefix");
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

} // namespace
