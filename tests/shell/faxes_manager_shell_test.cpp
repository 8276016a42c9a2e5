// The faxes manager through the real main window's "Manage faxes" command,
// offscreen: its pages from the fax logs and the job folder on disk, every
// command against those files, and the viewer's controls.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/FaxLogWindow.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "comm/ResultCodes.h"
#include "comm/TelComPort.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/FaxFraming.h"
#include "fax/FaxImage.h"
#include "fax/FaxT30.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/TelFaxPrinter.h"
#include "fax/gui/TelFaxViewer.h"

#include "FaxDeskShell.h"
#include "FieldTyping.h"
#include "QtTestApp.h"
#include "ScriptedCalls.h"
#include "ScriptedModem.h"
#include "SmallFileSystem.h"
#include "fax/Class1Script.h"
#include "fax/FaxTestUtil.h"
#include "fax/JobTestUtil.h"
#include "OrdinaryUser.h"
#include "ShellHome.h"
#include "core/TempDir.h"
#include "faxdesk/TestFaxes.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QTextEdit>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>

using namespace vl;
using vl::test::AccessibleNodeTexts;
using vl::test::Column;

namespace {

class FaxesManagerShellTest : public test::ShellHomeTest {
protected:
    void SetUp() override {
        ShellHomeTest::SetUp();
        ASSERT_EQ(test::WriteBandedFax(sentImage, {100, 90}, {10, 20}, true), 0);
        ASSERT_EQ(test::WriteBandedFax(receivedImage, {60, 70, 80}, {5, 6, 7}, true), 0);
        log = {Log("0101", 0), Log("0202", -8064), Log("0303", 0)};
        SaveSentFaxLog(FaxLogFileName(bookFile), log);
        SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{"REMOTE", receivedImage, 46371.5}});
    }
    TFaxLog Log(const std::string& number, int16_t result) const {
        TFaxLog r;
        r.Sender = "Clients";
        r.FaxNumber = number;
        r.Recipient = "To " + number;
        r.FaxFile = sentImage;
        r.Header = "ACME";
        r.Result = result;
        r.SentAt = 46370.5;
        return r;
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        jobFolder = window->TelFaxServerManager->MonitorDir();
        // The queue is asked to look at once by resends and Send now; no modem
        // here, so the asks are counted instead of starting a session.
        route = window->findChild<TFaxRoute*>("FaxRoute");
        ASSERT_NE(route, nullptr);
        route->QueryJobsNow = [this] { ++queries; };
    }
    // The queue and the manager serve folder (made when missing) as their job folder.
    void UseJobFolder(const std::string& folder) {
        std::filesystem::create_directories(folder);
        window->TelFaxServerManager->SetMonitorDir(folder);
        route->JobFolder = window->TelFaxServerManager->MonitorDir();
        jobFolder = route->JobFolder;
    }
    // The windows that said the faxes wait for a modem, by name.
    QStringList modemNotices;
    // Runs "Manage faxes"; body sees the manager while it is open.
    void Manage(const std::function<void(TFFaxesManager&)>& body) {
        int shown = 0;
        window->ExecDialog = [&](QDialog& dialog) {
            // No modem here: Send now says the faxes wait for one (and opens
            // "Select Port" the first time).
            if (dialog.objectName() == "NoModemBox" || dialog.objectName() == "ComSelectForm") {
                modemNotices << dialog.objectName();
                return static_cast<int>(QDialog::Rejected);
            }
            auto* m = qobject_cast<TFFaxesManager*>(&dialog);
            EXPECT_NE(m, nullptr);
            if (m) {
                m->Beep = [this] { ++beeps; };
                m->show();
                QApplication::processEvents();
                body(*m);
                ++shown;
            }
            return static_cast<int>(QDialog::Rejected);
        };
        ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
        EXPECT_EQ(shown, 1);
    }
    static void Select(QTreeWidget* list, std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows) list->setCurrentItem(list->topLevelItem(r), 0, QItemSelectionModel::Select);
        QApplication::processEvents();
    }
    // A job "name" in the job folder whose one recipient (0555) is due now.
    std::string DueJob(const std::string& name) const {
        const std::string job = jobFolder + name;
        TFaxRecipientRec r;
        r.PhoneNumber = "0555";
        r.HeaderRecipient = "To 0555";
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", job, r);
        return job;
    }
    // The queue takes the recipient due, as a send would (what it hands out
    // is removed at once); false when nothing was taken.
    bool TakeDue() {
        TFaxRecipientRec taken;
        std::string file, fax, cover;
        const bool ok = window->TelFaxServerManager->TakeNextJob(nullptr, taken, file, fax, cover);
        window->TelFaxServerManager->RemoveTemporaryFiles(fax, cover);
        return ok;
    }
    // The result of the send of the job's first recipient: a fax that went
    // (code 0) is done; a failed attempt is tried again in an hour.
    static TFaxSendResult SendResult(const std::string& job, int16_t code) {
        TFaxSendResult result;
        result.JobFile = job;
        result.RecipientNum = 0;
        result.ErrorCode = code;
        result.Final = code == 0;
        result.Reschedule = code != 0;
        result.RetryTime = Now() + 1.0 / 24;
        return result;
    }

    std::string sentImage = home.File("F_12_13_26 14_05.fxi");
    std::string receivedImage = home.File("FAX00001.fxi");
    std::vector<TFaxLog> log;
    std::string jobFolder;
    int beeps = 0;
    int queries = 0;
    TFaxRoute* route = nullptr;
};

TEST_F(FaxesManagerShellTest, PagesShowTheLogsAndTheWaitingRecipients) {
    Start();
    TFaxRecipientRec r;
    r.PhoneNumber = "0999";
    r.HeaderRecipient = "Held";
    TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", jobFolder + "F_held.fxj", r);
    Manage([&](TFFaxesManager& m) {
        EXPECT_EQ(m.windowTitle(), "Faxes manager");  // translated from the language file
        EXPECT_EQ(Column(m.LVSend, 1), QStringList({"0101", "0303"}));
        EXPECT_EQ(Column(m.LVSend, 9), QStringList({"0", "2"}));
        EXPECT_EQ(Column(m.LVSend, 3), QStringList({"F_12_13_26 14_05.fxi", "F_12_13_26 14_05.fxi"}));
        m.PageControl1->setCurrentIndex(2);
        EXPECT_EQ(Column(m.LVError, 1), QStringList({"0202"}));
        m.PageControl1->setCurrentIndex(1);
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0999"}));
        EXPECT_EQ(Column(m.LVOnHold, 5), QStringList({QString::fromStdString(jobFolder + "F_held.fxj")}));
        m.PageControl1->setCurrentIndex(3);
        EXPECT_EQ(Column(m.LVReceived, 1), QStringList({"FAX00001.fxi"}));
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Every column of every page is titled by its own caption from the language
// file, and a screen reader reads the same titles from the lists' headers.
TEST_F(FaxesManagerShellTest, EveryColumnHasItsOwnCaptionInEveryLanguage) {
    struct Case {
        const char* language;
        QStringList sent, onHold, received;
    };
    const Case cases[] = {
        {"English",
         {"Sender", "Fax Number", "Recipient", "Fax file", "Cover", "Header", "Result", "Date", "Hour"},
         {"Sender", "Fax Number", "Recipient", "Date", "Hour", "Job Filename", "Job Id"},
         {"Sender", "Fax file", "Date", "Hour", "Pages"}},
        {"French",
         {"Exp\u00e9diteur", "Num\u00e9ro de fax", "Destinataire", "Fichier du fax", "Page de garde",
          "En-t\u00eate", "R\u00e9sultat", "Date", "Heure"},
         {"Exp\u00e9diteur", "Num\u00e9ro de fax", "Destinataire", "Date", "Heure", "Fichier de la t\u00e2che",
          "N\u00b0 de la t\u00e2che"},
         {"Exp\u00e9diteur", "Fichier du fax", "Date", "Heure", "Pages"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        Start();
        Manage([&](TFFaxesManager& m) {
            // The titles of the visible columns, as the header's model gives them to assistive tools.
            auto titles = [](QTreeWidget* list) {
                QStringList out;
                for (int i = 0; i < list->columnCount(); ++i)
                    if (!list->isColumnHidden(i))
                        out << list->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                return out;
            };
            EXPECT_EQ(titles(m.LVSend), c.sent);
            EXPECT_EQ(titles(m.LVError), c.sent);
            EXPECT_EQ(titles(m.LVOnHold), c.onHold);
            EXPECT_EQ(titles(m.LVReceived), c.received);
        });
        window.reset();
    }
}

// Recipients that fail for good send no finish event: after each result the
// open manager still shows every recipient on exactly one page, built from the
// job files and the fax log as they are then (on hold while its job file lists
// it, in Sent or Errors once the log has it, and a job deleted when it went
// through whole is gone from On hold), and so after a restart.
TEST_F(FaxesManagerShellTest, EveryRecipientIsOnExactlyOnePageAfterEachResult) {
    Start();
    const std::string three = jobFolder + "F_three.fxj", one = jobFolder + "F_one.fxj";
    TFaxRecipientRec r;
    for (const char* number : {"0900", "0901", "0902"}) {
        r.PhoneNumber = number;
        r.HeaderRecipient = std::string("To ") + number;
        if (!FileExists(three))
            TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", three, r);
        else
            TTelFaxJobHandler::AppendRecipient(three, r);
    }
    r.PhoneNumber = "0910";
    TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", one, r);
    const QStringList numbers = {"0900", "0901", "0902", "0910"};
    TTelFaxServerManager* queue = window->TelFaxServerManager;
    Manage([&](TFFaxesManager& m) {
        // Where each of the numbers shows when every page is looked at in turn.
        auto pagesOf = [&]() {
            std::map<QString, QStringList> where;
            QTreeWidget* lists[] = {m.LVSend, m.LVOnHold, m.LVError, m.LVReceived};
            for (int page : {0, 2, 3, 1}) {
                m.PageControl1->setCurrentIndex(page);
                for (const QString& n : Column(lists[page], 1))
                    if (numbers.contains(n)) where[n] << m.PageControl1->tabText(page);
            }
            return where;
        };
        m.PageControl1->setCurrentIndex(1);
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0910", "0900", "0901", "0902"}));
        const struct {
            std::string job;
            uint16_t recipient;
            int16_t result;
            QStringList held;
        } results[] = {{three, 0, -8064, {"0910", "0901", "0902"}},
                       {one, 0, 0, {"0901", "0902"}},
                       {three, 1, -8064, {"0902"}},
                       {three, 2, -8064, {}}};
        for (const auto& result : results) {
            SCOPED_TRACE(result.held.join(' ').toStdString());
            queue->RecordRecipientResult(result.job, result.recipient, result.result, true);
            QApplication::processEvents();
            // The page on show is current without being chosen again.
            EXPECT_EQ(Column(m.LVOnHold, 1), result.held);
            for (int i = 0; i < m.LVOnHold->topLevelItemCount(); ++i)
                EXPECT_TRUE(FileExists(m.LVOnHold->topLevelItem(i)->text(5).toStdString()));
            const auto where = pagesOf();
            for (const QString& n : numbers) {
                ASSERT_TRUE(where.count(n)) << n.toStdString() << " is on no page";
                EXPECT_EQ(where.at(n).size(), 1) << n.toStdString() << ": " << where.at(n).join(',').toStdString();
                const QString want = result.held.contains(n) ? "On hold" : n == "0910" ? "Sent" : "Errors";
                EXPECT_EQ(where.at(n).value(0), want) << n.toStdString();
            }
        }
        EXPECT_FALSE(FileExists(one));  // went through whole: deleted
    });
    window.reset();
    Start();
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(2);
        EXPECT_EQ(Column(m.LVError, 1), QStringList({"0202", "0900", "0901", "0902"}));
        m.PageControl1->setCurrentIndex(0);
        EXPECT_EQ(Column(m.LVSend, 1), QStringList({"0101", "0303", "0910"}));
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A damaged job file in the job folder is told once: on the status line when
// the queue first meets it, and on the faxes manager's On hold page, which
// lists the recipients of the sound job files beside it.
TEST_F(FaxesManagerShellTest, ADamagedJobFileIsToldOnTheStatusLineAndInTheManager) {
    Start();
    const std::string bad = jobFolder + "F_bad.fxj";
    WriteFileAtomically(bad, std::string(300, 'x'));
    TFaxRecipientRec r;
    r.PhoneNumber = "0999";
    TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", jobFolder + "F_good.fxj", r);
    TTelFaxServerManager* queue = window->TelFaxServerManager;
    queue->NextDueJob();
    QApplication::processEvents();
    const QString told = window->PanelText(3);
    EXPECT_TRUE(told.contains(QString::fromStdString("The fax job file " + bad + " is damaged"))) << told.toStdString();
    // Met again at every later query, it is not told again.
    window->ShowFaxStatus("next");
    queue->NextDueJob();
    queue->NextDueJob();
    QApplication::processEvents();
    EXPECT_EQ(window->PanelText(3), "next");
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(1);
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0999"}));
        ASSERT_EQ(m.JobErrors.size(), 1u);
        EXPECT_TRUE(m.LBadJobs->isVisible());
        EXPECT_TRUE(m.LBadJobs->text().startsWith(QString::fromStdString("The fax job file " + bad + " is damaged")))
            << m.LBadJobs->text().toStdString();
        EXPECT_EQ(m.LBadJobs->accessibleName(), m.LBadJobs->text());
        // Once it is gone, the page says nothing more of it.
        std::filesystem::remove(bad);
        m.PageControl1->setCurrentIndex(0);
        m.PageControl1->setCurrentIndex(1);
        EXPECT_FALSE(m.LBadJobs->isVisible());
        EXPECT_TRUE(m.JobErrors.empty());
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(FaxesManagerShellTest, ResendAndErrorsResendWriteOneJobPerFax) {
    Start();
    Manage([&](TFFaxesManager& m) {
        Select(m.LVSend, {0, 1});
        m.BTResendFax->click();
        TFaxJobHeaderRec header;
        std::vector<TFaxRecipientRec> recipients;
        TTelFaxJobHandler::ReadJobFile(jobFolder + "F_12_13_26 14_05.fxj", header, recipients);
        ASSERT_EQ(recipients.size(), 2u);
        EXPECT_EQ(header.Sender, "Clients");
        EXPECT_EQ(recipients[0].PhoneNumber, "0101");
        EXPECT_EQ(recipients[1].PhoneNumber, "0303");
        EXPECT_EQ(recipients[1].HeaderLine, "ACME");

        m.PageControl1->setCurrentIndex(2);
        Select(m.LVError, {0});
        m.BtResendError->click();
        TTelFaxJobHandler::ReadJobFile(jobFolder + "F_12_13_26 14_05.fxj", header, recipients);
        EXPECT_EQ(recipients.size(), 3u);
        EXPECT_EQ(m.LVError->topLevelItemCount(), 0);
    });
    // The failed record left the fax log at once.
    const auto left = ReadFaxLog(FaxLogFileName(bookFile));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].FaxNumber, "0101");
    EXPECT_EQ(left[1].FaxNumber, "0303");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(FaxesManagerShellTest, SendNowAndStopActOnTheJobFile) {
    Start();
    const std::string job = jobFolder + "F_held.fxj";
    TFaxRecipientRec r;
    r.PhoneNumber = "0999";
    r.SendTime = 50000;  // far ahead
    TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", job, r);
    r.PhoneNumber = "0998";
    TTelFaxJobHandler::AppendRecipient(job, r);
    // The send query the command asks for is counted, not run: no modem here.
    int queries = 0;
    window->findChild<TFaxRoute*>("FaxRoute")->QueryJobsNow = [&queries] { ++queries; };
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(1);
        Select(m.LVOnHold, {1});
        m.BTSendNow->click();
        TFaxRecipientRec read;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 1, read), 0);
        EXPECT_LT(read.SendTime, 50000);
        EXPECT_EQ(read.Status, kRecipientPending);
        EXPECT_EQ(queries, 1);

        Select(m.LVOnHold, {0});
        m.BTDeleteHold->click();
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0998"}));
        Select(m.LVOnHold, {0});
        m.BTDeleteHold->click();
        EXPECT_EQ(m.LVOnHold->topLevelItemCount(), 0);
    });
    EXPECT_FALSE(FileExists(job));
}

// A batch of three recipients waits (no modem yet); the user stops one in the
// manager, before the others go or after. The batch ends as any other: the fax
// log window shows the two sent, the finished job file is deleted, and the job
// folder keeps nothing of the sends.
TEST_F(FaxesManagerShellTest, StoppingAHeldRecipientLetsItsBatchFinish) {
    struct Case {
        const char* name;
        int sentBeforeStop;   // sends before the Stop
        QString stopped;      // the number stopped
        QStringList sent;
    };
    const Case cases[] = {{"stopped first", 0, "0901", {"0900", "0902"}},
                          {"stopped last", 2, "0902", {"0900", "0901"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        const std::string job = jobFolder + "F_batch.fxj";
        TFaxRecipientRec r;
        for (const char* number : {"0900", "0901", "0902"}) {
            r.PhoneNumber = number;
            r.HeaderRecipient = std::string("To ") + number;
            if (!FileExists(job))
                TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", job, r);
            else
                TTelFaxJobHandler::AppendRecipient(job, r);
        }
        route->Batch.Begin();
        route->Batch.FaxQueuedCount = 3;
        route->Batch.JobCovers[job] = "";
        // The modem chosen, the queue sends what is due, as the fax server does.
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        QStringList sent;
        auto send = [&] {
            TFaxRecipientRec taken;
            std::string file, fax, cover;
            ASSERT_TRUE(queue->TakeNextJob(nullptr, taken, file, fax, cover));
            EXPECT_EQ(file, job);
            EXPECT_TRUE(FileExists(fax));
            sent << QString::fromStdString(taken.PhoneNumber);
            queue->RemoveTemporaryFiles(fax, cover);
            queue->RecordRecipientResult(file, taken.Index, 0, false);
            QApplication::processEvents();
        };
        for (int i = 0; i < c.sentBeforeStop; ++i) send();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            const int row = static_cast<int>(Column(m.LVOnHold, 1).indexOf(c.stopped));
            ASSERT_GE(row, 0);
            Select(m.LVOnHold, {row});
            m.BTDeleteHold->click();
            EXPECT_FALSE(Column(m.LVOnHold, 1).contains(c.stopped));
        });
        QApplication::processEvents();
        while (sent.size() < 2) send();
        EXPECT_EQ(sent, c.sent);

        EXPECT_FALSE(FileExists(job));
        for (const auto& entry : std::filesystem::directory_iterator(jobFolder))
            EXPECT_NE(entry.path().filename().string().rfind(".faxtemp-", 0), 0u) << entry.path();
        const auto logs = window->findChildren<TFFaxLog*>();
        ASSERT_EQ(logs.size(), 1);
        EXPECT_TRUE(logs[0]->isVisible());
        const QString text = logs[0]->RELog->toPlainText();
        for (const QString& number : c.sent) EXPECT_TRUE(text.contains("Fax number : " + number)) << text.toStdString();
        EXPECT_FALSE(text.contains(c.stopped)) << text.toStdString();
        EXPECT_EQ(ReadFaxReport(FaxReportFileName(bookFile)).size(), 2u);
        logs[0]->close();
        window.reset();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    }
}

TEST_F(FaxesManagerShellTest, DeletesRewriteTheLogsAndRemoveOnlyUnusedImages) {
    Start();
    Manage([&](TFFaxesManager& m) {
        Select(m.LVSend, {0});
        m.BTDelete->click();
        EXPECT_EQ(Column(m.LVSend, 9), QStringList({"1"}));
        EXPECT_TRUE(FileExists(sentImage));  // still named by two records
        m.PageControl1->setCurrentIndex(3);
        Select(m.LVReceived, {0});
        m.BTDeleteReceived->click();
        EXPECT_EQ(m.LVReceived->topLevelItemCount(), 0);
    });
    EXPECT_EQ(ReadFaxLog(FaxLogFileName(bookFile)).size(), 2u);
    EXPECT_TRUE(ReadReceivedFaxLog(ReceivedFaxLogFileName(bookFile)).empty());
    EXPECT_FALSE(FileExists(receivedImage));
}

TEST_F(FaxesManagerShellTest, TheViewerZoomsTurnsPagesPrintsAndExports) {
    Start();
    const std::string pdf = home.File("fax.pdf");
    window->TelFaxPrinter->Printer().setOutputFormat(QPrinter::PdfFormat);
    window->TelFaxPrinter->Printer().setOutputFileName(QString::fromStdString(pdf));
    Manage([&](TFFaxesManager& m) {
        EXPECT_FALSE(m.N50PercentItem->isEnabled());
        m.PageControl1->setCurrentIndex(3);
        Select(m.LVReceived, {0});
        EXPECT_EQ(m.FaxViewer->FileName().toStdString(), receivedImage);
        EXPECT_EQ(m.StatusPanel->text().toStdString(), "  Viewing page 1 of 3 in " + receivedImage);
        EXPECT_TRUE(m.N50PercentItem->isChecked());
        EXPECT_TRUE(m.NoRotateItem->isChecked());
        EXPECT_EQ(m.ZoomPercent, 50);
        EXPECT_TRUE(m.FaxViewer->Scaling());
        EXPECT_EQ(m.FaxViewer->HorizMult(), 50u);

        m.N400PercentItem->trigger();
        m.ZoomInItem->trigger();
        EXPECT_EQ(m.ZoomPercent, 400);
        EXPECT_EQ(beeps, 1);
        m.N25PercentItem->trigger();
        m.ZoomOutItem->trigger();
        EXPECT_EQ(m.ZoomPercent, 25);
        EXPECT_EQ(beeps, 2);
        m.ZoomInItem->trigger();  // 50
        m.ZoomInItem->trigger();  // 75
        m.ZoomInItem->trigger();  // 100: scaling off
        EXPECT_TRUE(m.N100PercentItem->isChecked());
        EXPECT_FALSE(m.FaxViewer->Scaling());
        m.ZoomInItem->trigger();  // 125: no item checked
        EXPECT_EQ(m.ZoomPercent, 125);
        for (QAction* a : {m.N25PercentItem, m.N50PercentItem, m.N100PercentItem, m.N200PercentItem})
            EXPECT_FALSE(a->isChecked());

        m.Rotate90Item->trigger();
        EXPECT_EQ(m.FaxViewer->Rotation(), 1u);
        EXPECT_TRUE(m.Rotate90Item->isChecked());
        EXPECT_FALSE(m.NoRotateItem->isChecked());

        m.SBPrev->click();
        EXPECT_EQ(m.FaxViewer->GetActivePage(), 1u);
        m.SBNext->click();
        m.SBNext->click();
        m.SBNext->click();
        EXPECT_EQ(m.FaxViewer->GetActivePage(), 3u);
        EXPECT_EQ(m.StatusPanel->text().toStdString(), "  Viewing page 3 of 3 in " + receivedImage);

        const std::string out = home.File("out.png");
        m.ExportPages(out);
        const int heights[] = {60, 70, 80};
        const std::string names[] = {out, home.File("out2.png"), home.File("out3.png")};
        for (int i = 0; i < 3; ++i) {
            const QImage page(QString::fromStdString(names[i]));
            ASSERT_FALSE(page.isNull()) << names[i];
            // The page on show comes turned by the viewer's rotation.
            EXPECT_EQ(i == 2 ? page.width() : page.height(), heights[i]) << names[i];
            // Each picture is the whole 1728-pixel page, though its ink (a
            // band) ends at pixel 1500.
            EXPECT_EQ(i == 2 ? page.height() : page.width(), 1728) << names[i];
            EXPECT_EQ(page.depth(), 1) << names[i];
        }
        m.PrintFaxItem->trigger();

        m.CloseItem->trigger();
        EXPECT_TRUE(m.FaxViewer->FileName().isEmpty());
        EXPECT_EQ(m.StatusPanel->text(), "  No file loaded");
        EXPECT_FALSE(m.ZoomInItem->isEnabled());
    });
    EXPECT_TRUE(FileExists(pdf));
    // The job is titled with the fax's own name (what a print queue lists).
    QProcess info;
    info.start("pdfinfo", {QString::fromStdString(pdf)});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(infoText.contains(QRegularExpression(R"(Title:\s+FAX00001\.fxi\n)"))) << infoText.toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Print fax with nowhere to print to says so, in the interface's language,
// and prints nothing: no printer installed at all (the print system knows
// none), or a printer that does not take the job.
TEST_F(FaxesManagerShellTest, PrintFaxSaysWhenTheFaxCannotBePrinted) {
    // A print system that knows no printer.
    qputenv("CUPS_SERVER", QByteArray::fromStdString(home.File("no-cups.sock")));
    const std::string unwritable = home.File("no such folder/fax.pdf");
    struct Case {
        const char* Language;
        bool NoPrinter;
        QString Message;
    } cases[] = {
        {"English", true, "No printer is installed: the fax %1 cannot be printed."},
        {"French", true, "Aucune imprimante n'est install\u00e9e : le fax %1 ne peut pas \u00eatre imprim\u00e9."},
        {"English", false, "The printer %2 did not take the fax %1: it was not printed."},
        {"French", false, "L'imprimante %2 n'a pas pris le fax %1 : il n'a pas \u00e9t\u00e9 imprim\u00e9."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Language) + (c.NoPrinter ? " no printer" : " printer refuses"));
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.Language);
        Start();
        QPrinter& printer = window->TelFaxPrinter->Printer();
        if (c.NoPrinter) {
            ASSERT_FALSE(window->TelFaxPrinter->PrinterAvailable()) << printer.printerName().toStdString();
        } else {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(unwritable));
        }
        messages.clear();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(3);
            Select(m.LVReceived, {0});
            m.PrintFaxItem->trigger();
        });
        EXPECT_EQ(messages, QStringList{QString(c.Message).arg(QString::fromStdString(receivedImage),
                                                                QString::fromStdString(unwritable))});
        EXPECT_FALSE(FileExists(unwritable));
        window.reset();
    }
    qunsetenv("CUPS_SERVER");
}

TEST_F(FaxesManagerShellTest, AFinishedReceiveRefreshesTheOpenManager) {
    Start();
    auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
    ASSERT_NE(events, nullptr);
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(3);
        EXPECT_EQ(m.LVReceived->topLevelItemCount(), 1);
        const std::string second = home.File("FAX00002.fxi");
        ASSERT_EQ(test::WriteBandedFax(second, {60}, {5}, true), 0);
        events->TelFaxServerFaxServerFinish(fsmReceiving, 0, second, "SECOND");
        EXPECT_EQ(m.LVReceived->topLevelItemCount(), 2);
    });
}

} // namespace

namespace {

// Resend takes the record's own paths (a cover outside the book's folder, an
// image in the folder of received faxes), starts a new batch of what it queued
// and asks the queue to look at once.
TEST_F(FaxesManagerShellTest, ResendUsesTheRecordsPathsAndStartsANewBatch) {
    const std::string elsewhere = home.File("covers");
    std::filesystem::create_directories(elsewhere);
    const std::string cover = elsewhere + "/cover.txt";
    WriteFileAtomically(cover, "Dear reader");
    log[0].Cover = cover;
    log[2].Cover = cover;
    SaveSentFaxLog(FaxLogFileName(bookFile), log);
    Start();
    route->Batch.FaxQueuedCount = 7;
    route->Batch.FaxCompletedCount = 5;
    route->Batch.FaxReportStarted = true;
    Manage([&](TFFaxesManager& m) {
        Select(m.LVSend, {0, 1});
        m.BTResendFax->click();
    });
    const std::string job = jobFolder + "F_12_13_26 14_05.fxj";
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(route->Batch.FaxCompletedCount, 0);
    EXPECT_FALSE(route->Batch.FaxReportStarted);
    EXPECT_EQ(route->Batch.JobCovers, (std::map<std::string, std::string>{{job, cover}}));
    const std::string coverCopy = home.File("cover-out.txt");
    ASSERT_TRUE(TTelFaxJobHandler::ExtractCoverText(job, coverCopy));
    EXPECT_EQ(ReadWholeFile(coverCopy), "Dear reader");
    const std::string imageCopy = home.File("image-out.fxi");
    TTelFaxJobHandler::ExtractFaxImage(job, imageCopy);
    EXPECT_EQ(ReadWholeFile(imageCopy), ReadWholeFile(sentImage));
    // Resending leaves the Sent page's records in the fax log.
    EXPECT_EQ(ReadFaxLog(FaxLogFileName(bookFile)), log);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A failed fax whose image is gone cannot be queued: the error is shown, its
// record stays in the fax log, and the rows before it are queued and leave it.
TEST_F(FaxesManagerShellTest, AnErrorsResendStopsAtAMissingImageAndKeepsItsRecord) {
    const std::string gone = home.File("F_gone.fxi");
    TFaxLog lost = Log("0404", -8050);
    lost.FaxFile = gone;
    log.push_back(lost);
    SaveSentFaxLog(FaxLogFileName(bookFile), log);
    Start();
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(2);
        ASSERT_EQ(Column(m.LVError, 1), QStringList({"0202", "0404"}));
        Select(m.LVError, {0, 1});
        m.BtResendError->click();
        EXPECT_EQ(Column(m.LVError, 1), QStringList({"0404"}));
        EXPECT_EQ(Column(m.LVError, 9), QStringList({"2"}));
    });
    EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(route->Batch.FaxQueuedCount, 1);
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recipients;
    TTelFaxJobHandler::ReadJobFile(jobFolder + "F_12_13_26 14_05.fxj", header, recipients);
    ASSERT_EQ(recipients.size(), 1u);
    EXPECT_EQ(recipients[0].PhoneNumber, "0202");
    EXPECT_FALSE(FileExists(jobFolder + "F_gone.fxj"));
    const auto left = ReadFaxLog(FaxLogFileName(bookFile));
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].FaxNumber, "0101");
    EXPECT_EQ(left[1].FaxNumber, "0303");
    EXPECT_EQ(left[2].FaxNumber, "0404");
}

// A logged number that holds a "+" (from a job queued before the number fields
// refused it) is never queued again: Resend on the Sent and on the Errors page
// refuses it as a send does, naming the number, and queues nothing else of the
// selection; its Errors row says why it failed, with the number.
TEST_F(FaxesManagerShellTest, ResendRefusesANumberWithAPlus) {
    const std::string abroad = "+49 (30) 123-4567";
    log.push_back(Log(abroad, 0));
    log.push_back(Log(abroad, static_cast<int16_t>(kErrFaxNumberWithPlus)));
    SaveSentFaxLog(FaxLogFileName(bookFile), log);
    Start();
    const QString refused = UiQText(kTxtFaxNumberWithPlus, {QString::fromStdString(abroad)});
    Manage([&](TFFaxesManager& m) {
        ASSERT_EQ(Column(m.LVSend, 1), QStringList({"0101", "0303", QString::fromStdString(abroad)}));
        Select(m.LVSend, {0, 2});
        m.BTResendFax->click();
        m.PageControl1->setCurrentIndex(2);
        ASSERT_EQ(Column(m.LVError, 1), QStringList({"0202", QString::fromStdString(abroad)}));
        const QString why = m.LVError->topLevelItem(1)->text(6);
        EXPECT_TRUE(why.contains(QString::fromStdString(abroad))) << why.toStdString();
        EXPECT_TRUE(why.contains("international access prefix")) << why.toStdString();
        Select(m.LVError, {0, 1});
        m.BtResendError->click();
        EXPECT_EQ(Column(m.LVError, 1), QStringList({"0202", QString::fromStdString(abroad)}));
    });
    EXPECT_EQ(messages, QStringList({refused, refused}));
    EXPECT_EQ(queries, 0);
    EXPECT_FALSE(FileExists(jobFolder + "F_12_13_26 14_05.fxj"));
    EXPECT_EQ(ReadFaxLog(FaxLogFileName(bookFile)), log);
}

// Every recipient not yet done is listed, whatever the header's hint says; a
// recipient being sent is left to its session by Send now and Stop.
TEST_F(FaxesManagerShellTest, HeldJobsShowEveryPendingRecipientAndSparesTheOneBeingSent) {
    Start();
    const std::string job = jobFolder + "F_held.fxj";
    TFaxRecipientRec r;
    r.SendTime = 50000;
    for (const char* number : {"0900", "0901", "0902", "0903"}) {
        r.PhoneNumber = number;
        if (!FileExists(job))
            TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", job, r);
        else
            TTelFaxJobHandler::AppendRecipient(job, r);
    }
    TTelFaxJobHandler::SetRecipientStatus(job, 1, kRecipientSending);
    TTelFaxJobHandler::SetRecipientStatus(job, 2, kRecipientDone);
    std::string bytes = ReadWholeFile(job);
    bytes[76] = 3;  // NextRecipient past the pending first one
    WriteFileAtomically(job, bytes);
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(1);
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0900", "0901", "0903"}));
        EXPECT_EQ(Column(m.LVOnHold, 6), QStringList({"0", "1", "3"}));
        // Viewing a held job shows its fax, copied out of the job file.
        Select(m.LVOnHold, {2});
        EXPECT_EQ(m.FaxViewer->GetNumPages(), 2u);
        Select(m.LVOnHold, {0, 1, 2});
        m.BTSendNow->click();
        EXPECT_EQ(queries, 1);
        Select(m.LVOnHold, {0, 1, 2});
        m.BTDeleteHold->click();
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0901"}));
    });
    TFaxJobHeaderRec header;
    std::vector<TFaxRecipientRec> recipients;
    TTelFaxJobHandler::ReadJobFile(job, header, recipients);
    ASSERT_EQ(recipients.size(), 4u);
    EXPECT_EQ(recipients[1].Status, kRecipientSending);
    EXPECT_EQ(recipients[1].SendTime, 50000);  // not rescheduled
    EXPECT_EQ(recipients[1].LastError, 0);     // not cancelled
    EXPECT_LT(recipients[0].SendTime, 50000);
    EXPECT_EQ(recipients[0].Status, kRecipientDone);
    EXPECT_EQ(recipients[0].LastError, -6005);
    EXPECT_EQ(recipients[3].Status, kRecipientDone);
    EXPECT_EQ(recipients[3].LastError, -6005);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A job the queue could not take for want of room (a full disk, a file system
// made read-only) says so on its On hold row, with why, in the user's
// language, above the reason every fax waits (no modem here).
TEST_F(FaxesManagerShellTest, AJobWaitingForRoomSaysWhyOnItsRow) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    // The texts of the language in force go back to English for the tests after this one.
    const TextTables english = Texts();
    struct Case {
        const char* language;
        bool diskFull;  // else read-only
        const char* why;
    };
    const Case cases[] = {{"English", true, "Disk full"},
                          {"English", false, "Read-only file system"},
                          {"French", true, "Disque plein"},
                          {"French", false, "Syst\u00e8me de fichiers en lecture seule"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.diskFull ? " disk full" : " read-only"));
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        // A job folder of its own, so that nothing else of the program's is short of room.
        const std::string folder = home.File("jobs");
        test::SmallFileSystem small;
        if (c.diskFull) {
            ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 256 * 1024));
        }
        Start();
        UseJobFolder(folder);
        const std::string job = jobFolder + "F_room.fxj";
        TFaxRecipientRec r;
        r.PhoneNumber = "0777";
        r.SendTime = Now() - 1.0 / 86400;
        TTelFaxJobHandler::CreateJobFile(sentImage, "", "", "Press", job, r);
        std::optional<test::ReadOnlyFolder> readOnly;
        if (c.diskFull) {
            test::SmallFileSystem::FillUp(jobFolder + "filler");
        } else {
            readOnly.emplace(jobFolder);
            ASSERT_TRUE(readOnly->ReadOnly());
        }
        TFaxRecipientRec taken;
        std::string file, fax, cover;
        EXPECT_FALSE(window->TelFaxServerManager->TakeNextJob(nullptr, taken, file, fax, cover));
        QApplication::processEvents();
        const QString expected =
            UiQText(kTxtFaxJobWaitsForRoom, {QString::fromStdString(job), QString::fromUtf8(c.why)}) + "\n" +
            window->HeldFaxReason();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
            QTreeWidgetItem* row = m.LVOnHold->topLevelItem(0);
            EXPECT_EQ(row->toolTip(1).toStdString(), expected.toStdString());
            EXPECT_EQ(row->statusTip(4).toStdString(), expected.toStdString());
            EXPECT_TRUE(row->toolTip(0).contains(QString::fromUtf8(c.why))) << row->toolTip(0).toStdString();
            // Send now cannot write the job either: it says why, and the job is left as it was.
            messages.clear();
            Select(m.LVOnHold, {0});
            m.BTSendNow->click();
            EXPECT_EQ(messages.join('|').toStdString(),
                      UiText(kTxtSendNowJobNotWritable, {"0777", job, c.why}));
        });
        EXPECT_EQ(queries, 0);
        TFaxRecipientRec after;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, after), 0);
        EXPECT_EQ(after.SendTime, r.SendTime);
        EXPECT_EQ(after.Status, kRecipientPending);
        window.reset();
        readOnly.reset();
        std::filesystem::remove(job);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    }
    Texts() = english;
}

// A fax sent (or an attempt made) whose result could not be written into its
// job (its folder made read-only) is not offered to be sent again: its On hold
// row says what went and that its record waits, in the user's language, and
// Send now refuses it with that, dialling nothing and leaving the job as it is.
TEST_F(FaxesManagerShellTest, ASendWhoseResultWaitsIsNotSentAgainFromOnHold) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    // The texts of the language in force go back to English for the tests after this one.
    const TextTables english = Texts();
    struct Case {
        const char* name;
        const char* language;
        int16_t code;         // of the send
        bool spare;           // the kept result may go to the spare folder (on disk)
        ProgramText row, refusal;
        const char* says;     // in the row, in the language's own words
        ProgramText line;     // the status line's notice
    };
    const Case cases[] = {
        {"sent, on disk", "English", 0, true, kTxtHeldFaxSent, kTxtSendNowFaxSent, "Sent: this fax went",
         kTxtFaxSentRecordWaiting},
        {"sent, in memory", "English", 0, false, kTxtHeldFaxSentInMemory, kTxtSendNowFaxSent, "in memory only",
         kTxtFaxSentRecordInMemory},
        {"sent, French", "French", 0, true, kTxtHeldFaxSent, kTxtSendNowFaxSent, "Envoy\u00e9 : ce fax est parti",
         kTxtFaxSentRecordWaiting},
        {"sent, French, in memory", "French", 0, false, kTxtHeldFaxSentInMemory, kTxtSendNowFaxSent,
         "qu'en m\u00e9moire", kTxtFaxSentRecordInMemory},
        {"busy, kept", "English", -8064, true, kTxtHeldResultWaiting, kTxtSendNowResultWaiting, "Line busy",
         kTxtFaxResultRecordWaiting},
        {"busy, in memory", "English", -8064, false, kTxtHeldResultWaitingInMemory, kTxtSendNowResultWaiting,
         "in memory only", kTxtFaxResultRecordInMemory},
        {"busy, French, in memory", "French", -8064, false, kTxtHeldResultWaitingInMemory, kTxtSendNowResultWaiting,
         "Ligne occup\u00e9e", kTxtFaxResultRecordInMemory},
    };
    test::TempDir spare;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        Start();
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        // Here the job folder is the user's data and configuration folder: the
        // kept results may go to another, or to none.
        queue->SetSpareResultsFolder(c.spare ? spare.Path().string() : std::string());
        if (!c.spare) queue->SetRuntimeResultsFolder(std::string());
        const std::string job = DueJob("F_went.fxj");
        ASSERT_TRUE(TakeDue());
        TFaxRecipientRec before;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, before), 0);

        std::optional<test::ReadOnlyFolder> readOnly;
        readOnly.emplace(jobFolder);
        ASSERT_TRUE(readOnly->ReadOnly());
        EXPECT_FALSE(queue->RecordSendResult(SendResult(job, c.code)));
        EXPECT_EQ(queue->PendingResultsOnDisk(), c.spare);
        QApplication::processEvents();

        const QString why = UiQText(kTxtFileSystemReadOnly);
        const QString resultText =
            QString::fromStdString(Win1252ToUtf8(WithFaxNumber(FaxErrorText(c.language, c.code), "0555")));
        const QString rowText = c.code == 0 ? UiQText(c.row, {why}) : UiQText(c.row, {resultText, why});
        // Its fax cannot be shown either: it is copied out into the same folder.
        const std::string copy = UserDataFolder() + "/tempfxi.fxi";
        const QString jobName = QString::fromStdString(job);
        const QString notShown = UiQText(kTxtHeldFaxNotShown, {jobName, QString::fromStdString(copy), why});
        const QString refusal = c.code == 0 ? UiQText(c.refusal, {"0555", jobName, why})
                                            : UiQText(c.refusal, {"0555", resultText, jobName, why});
        // The status line says where the record is kept as the row does: in
        // memory only, where that is so.
        const QString inMemory =
            QString::fromUtf8(std::string(c.language) == "French" ? "qu'en m\u00e9moire" : "in memory only");
        const QString line = window->PanelText(3);
        EXPECT_TRUE(line.contains(UiQText(c.line, {jobName, why}))) << line.toStdString();
        EXPECT_EQ(line.contains(inMemory), !c.spare) << line.toStdString();
        EXPECT_EQ(rowText.contains(inMemory), !c.spare) << rowText.toStdString();
        messages.clear();
        modemNotices.clear();
        queries = 0;
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
            QTreeWidgetItem* row = m.LVOnHold->topLevelItem(0);
            EXPECT_EQ(row->toolTip(1).toStdString(), rowText.toStdString());
            EXPECT_TRUE(row->toolTip(1).contains(QString::fromUtf8(c.says))) << row->toolTip(1).toStdString();
            Select(m.LVOnHold, {0});
            m.BTSendNow->click();
            EXPECT_EQ(messages.join('|').toStdString(), (notShown + "|" + refusal).toStdString());
            EXPECT_EQ(m.LVOnHold->topLevelItemCount(), 1);
        });
        // Not sent again: the queue was not asked, no modem was called for,
        // and the job is as the send left it.
        EXPECT_EQ(queries, 0);
        EXPECT_TRUE(modemNotices.isEmpty()) << modemNotices.join('|').toStdString();
        TFaxRecipientRec after;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, after), 0);
        EXPECT_EQ(after.Status, kRecipientSending);
        EXPECT_EQ(after.SendTime, before.SendTime);
        EXPECT_EQ(after.Attempts, before.Attempts);
        EXPECT_FALSE(TakeDue());
        window.reset();
        readOnly.reset();
        // The next case starts with nothing of this one's send.
        for (const std::string& left : {job, jobFolder + kPendingResultsFileName,
                                        spare.File(kPendingResultsFileName)})
            std::filesystem::remove(left);
        messages.clear();
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    }
    Texts() = english;
}

// Stop on an On hold row whose send result waits to be written into its job
// (its folder made read-only as the send ended). A failed attempt, which would
// have the fax tried again, is stopped with its result: the row says so at
// once, and once the job can be written it holds the stop (done, cancelled,
// the attempt counted), so the fax is not tried again, even past its retry
// time; the other recipient of the job is left as it was. A fax that went
// cannot be stopped, which is said with why its record waits; its record is
// then written as it was.
TEST_F(FaxesManagerShellTest, StopOnARowWhoseResultWaitsIsHonouredOnceTheResultIsWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    struct Case {
        const char* name;
        int16_t code;  // of the send
    };
    const Case cases[] = {{"busy", -8064}, {"sent", 0}};
    test::TempDir spare;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        queue->SetSpareResultsFolder(spare.Path().string());
        const std::string job = DueJob("F_stop.fxj");
        TFaxRecipientRec later;
        later.PhoneNumber = "0666";
        later.SendTime = Now() + 1;  // tomorrow
        TTelFaxJobHandler::AppendRecipient(job, later);
        ASSERT_TRUE(TakeDue());
        TFaxRecipientRec before;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, before), 0);
        ASSERT_EQ(before.Status, kRecipientSending);

        std::optional<test::ReadOnlyFolder> readOnly;
        readOnly.emplace(jobFolder);
        ASSERT_TRUE(readOnly->ReadOnly());
        EXPECT_FALSE(queue->RecordSendResult(SendResult(job, c.code)));
        QApplication::processEvents();

        const QString why = UiQText(kTxtFileSystemReadOnly);
        const QString jobName = QString::fromStdString(job);
        // Its fax cannot be shown as the row is chosen: it is copied out into the same folder.
        const QString notShown =
            UiQText(kTxtHeldFaxNotShown, {jobName, QString::fromStdString(UserDataFolder() + "/tempfxi.fxi"), why});
        messages.clear();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 2);
            Select(m.LVOnHold, {0});
            m.BTDeleteHold->click();
            const QString said = c.code == 0 ? notShown + "|" + UiQText(kTxtStopFaxSent, {"0555", jobName, why})
                                             : notShown;
            EXPECT_EQ(messages.join('|').toStdString(), said.toStdString());
            // The job is as the send left it until it can be written.
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 2);
            // The stopped attempt's result where the stop names it, the write error apart.
            const QString busy =
                QString::fromStdString(Win1252ToUtf8(WithFaxNumber(FaxErrorText("English", -8064), "0555")));
            const QString says =
                c.code == 0 ? UiQText(kTxtHeldFaxSent, {why}) : UiQText(kTxtHeldFaxStopped, {busy, why});
            EXPECT_EQ(m.LVOnHold->topLevelItem(0)->toolTip(1).toStdString(), says.toStdString());
        });
        TFaxRecipientRec after;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, after), 0);
        EXPECT_EQ(after.Status, kRecipientSending);

        // Writable again, and past the retry time the failed attempt had.
        readOnly.reset();
        queue->SetClock([] { return Now() + 2.0 / 24; });
        EXPECT_FALSE(TakeDue());
        EXPECT_EQ(queue->PendingResults(), 0u);
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, after), 0);
        EXPECT_EQ(after.Status, kRecipientDone);
        EXPECT_EQ(after.LastError, c.code == 0 ? 0 : kErrCancelRequested);
        EXPECT_EQ(after.Attempts, before.Attempts + 1);
        TFaxRecipientRec other;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 1, other), 0);
        EXPECT_EQ(other.Status, kRecipientPending);
        EXPECT_EQ(other.Attempts, 0);
        window.reset();
        for (const std::string& left : {job, jobFolder + kPendingResultsFileName,
                                        spare.File(SpareResultsFileName(jobFolder))})
            std::filesystem::remove(left);
        messages.clear();
    }
}

// A failed attempt whose job another program holds locked as the send ends,
// on a job folder with no room left for the list of kept results: where the
// result is kept is what the status line and the On hold row say. With a
// spare folder to take the list it waits on disk; with none it is kept in
// memory only, and both say that closing the program before the job is free
// would send the fax again. Once the job is free the result is written.
TEST_F(FaxesManagerShellTest, AResultWaitingOnALockedJobSaysWhereItIsKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    struct Case {
        const char* name;
        bool spare;
        ProgramText line, row;
    };
    const Case cases[] = {
        {"kept on disk", true, kTxtFaxResultWaiting, kTxtHeldResultWaiting},
        {"kept in memory only", false, kTxtFaxResultWaitingInMemory, kTxtHeldResultWaitingInMemory},
    };
    test::TempDir spare;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        test::SmallFileSystem small;
        ASSERT_NO_FATAL_FAILURE(small.Mount(home.File("small jobs"), 1 << 20));
        UseJobFolder(home.File("small jobs") + "/");
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        queue->SetSpareResultsFolder(c.spare ? spare.Path().string() : std::string());
        queue->SetRuntimeResultsFolder(std::string());
        queue->SetResultLockWaitMs(0);
        const std::string job = DueJob("F_locked.fxj");
        ASSERT_TRUE(TakeDue());

        test::LockHolder lock(job, -1);
        ASSERT_TRUE(lock.Locked());
        test::SmallFileSystem::FillUp(jobFolder + "filler");
        EXPECT_FALSE(queue->RecordSendResult(SendResult(job, -8064)));
        EXPECT_TRUE(queue->ResultWaitsForLock());
        EXPECT_EQ(queue->PendingResultsOnDisk(), c.spare);
        QApplication::processEvents();
        const QString jobName = QString::fromStdString(job);
        EXPECT_TRUE(window->PanelText(3).contains(UiQText(c.line, {jobName}))) << window->PanelText(3).toStdString();

        const QString busy = QString::fromStdString(Win1252ToUtf8(WithFaxNumber(FaxErrorText("English", -8064), "0555")));
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
            EXPECT_EQ(m.LVOnHold->topLevelItem(0)->toolTip(1).toStdString(),
                      UiQText(c.row, {busy, UiQText(kTxtFaxJobInUse)}).toStdString());
        });
        lock.Release();
        std::filesystem::remove(jobFolder + "filler");
        EXPECT_EQ(queue->WritePendingResults(), 0u);
        TFaxRecipientRec after;
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, after), 0);
        EXPECT_EQ(after.Status, kRecipientPending);
        EXPECT_EQ(after.LastError, -8064);
        window.reset();
        std::filesystem::remove(spare.File(SpareResultsFileName(jobFolder)));
        messages.clear();
    }
}

// A sent fax's record kept only in the user's runtime folder (neither the
// job folder, made read-only, nor a spare folder takes it): the status line
// and the On hold row say what would send the fax again, by where that folder
// is. In the session's runtime folder ($XDG_RUNTIME_DIR), which goes when the
// user logs out, a logout or a restart; in one of /tmp, a restart only.
TEST_F(FaxesManagerShellTest, ARecordKeptInTheRuntimeFolderSaysWhatWouldLoseIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    struct Case {
        const char* name;
        bool session;
        ProgramText line, row;
    };
    const Case cases[] = {
        {"the session's folder", true, kTxtFaxSentRecordUntilLogout, kTxtHeldFaxSentUntilLogout},
        {"a folder of /tmp", false, kTxtFaxSentRecordUntilReboot, kTxtHeldFaxSentUntilReboot},
    };
    // The environment goes back as it was, whatever the test meets.
    struct RestoreRuntimeDir {
        std::optional<std::string> saved;
        ~RestoreRuntimeDir() { saved ? ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }
    } restore{std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                              : std::nullopt};
    test::TempDir session, elsewhere;
    ASSERT_EQ(::chmod(session.Path().c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", session.Path().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start();
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        const std::string runtime = (c.session ? session.Path() : elsewhere.Path()).string() + "/Vellichorum";
        std::filesystem::create_directories(runtime);
        queue->SetSpareResultsFolder(std::string());
        queue->SetRuntimeResultsFolder(runtime);
        const std::string job = DueJob("F_runtime.fxj");
        ASSERT_TRUE(TakeDue());

        std::optional<test::ReadOnlyFolder> readOnly;
        readOnly.emplace(jobFolder);
        ASSERT_TRUE(readOnly->ReadOnly());
        EXPECT_FALSE(queue->RecordSendResult(SendResult(job, 0)));
        EXPECT_EQ(queue->PendingResultsRecord(), TTelFaxServerManager::TResultsRecord::RuntimeFolder);
        QApplication::processEvents();
        const QString why = UiQText(kTxtFileSystemReadOnly);
        EXPECT_TRUE(window->PanelText(3).contains(UiQText(c.line, {QString::fromStdString(job), why})))
            << window->PanelText(3).toStdString();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
            EXPECT_EQ(m.LVOnHold->topLevelItem(0)->toolTip(1).toStdString(), UiQText(c.row, {why}).toStdString());
        });
        window.reset();
        readOnly.reset();
        std::filesystem::remove(job);
        std::filesystem::remove_all(runtime);
        messages.clear();
    }
}

namespace {

using C1Steps = std::vector<vltest::ScriptedModem::Step>;

// The fax server's Class 1 answering set up (each arming of it).
C1Steps Class1AnswerSetUp() {
    using SM = vltest::ScriptedModem;
    return {SM::Expect("ATE0Q0V1X4S0=0S2=43"), SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK"),
            SM::Expect("AT+FCLASS=1"), SM::Reply("OK"), SM::Expect("AT+FRM=?"), SM::Reply("24,48,72,96"),
            SM::Reply("OK"), SM::Expect("AT+FCLASS=1"), SM::Reply("OK")};
}

// The Class 1 caller's DCS (9,600 bit/s) and its training.
C1Steps Class1DcsAndTraining() {
    using SM = vltest::ScriptedModem;
    const TFaxDisBytes b = BuildDcs(TFaxModulation{kMod9600, false}, false, false, 0, false, true);
    const std::string dcs = std::string("\xFF\x13\x83", 3) + std::string(reinterpret_cast<const char*>(b.b), 4);
    return {SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(dcs), SM::Expect("AT+FRM=96"),
            SM::Reply("CONNECT"), SM::Raw(std::string(1800, '\0') + "\x10\x03"), SM::Reply("NO CARRIER")};
}

// A Class 1 call from "CALLER ONE" rung and answered up to the receiver's
// CFR to the training.
C1Steps Class1CallToPage() {
    using SM = vltest::ScriptedModem;
    std::string id = "CALLER ONE" + std::string(10, ' ');
    std::reverse(id.begin(), id.end());  // the identity's last character first
    const std::string tsi = std::string("\xFF\x03\x43", 3) + id;
    C1Steps v = {SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("CONNECT"), SM::ReceiveData(), SM::Reply("CONNECT"),
                 SM::ReceiveData(), SM::Reply("OK"), SM::Expect("AT+FRH=3"), SM::Reply("CONNECT"), SM::Frame(tsi)};
    for (const C1Steps& more : {Class1DcsAndTraining(), test::DteFrames(1)})
        v.insert(v.end(), more.begin(), more.end());
    return v;
}

// Page 1 of the fax image as a Class 1 modem hands it over: its first `rows`
// coded rows only (the carrier lost after them, -1: whole), or spoilt by the
// line in its middle third; then the sender's post-page message and our answer.
C1Steps Class1Page(const std::string& fxi, int rows, bool spoilt, uint8_t post) {
    using SM = vltest::ScriptedModem;
    TFaxSendFile f;
    EXPECT_EQ(f.Open(fxi, "FXI"), 0);
    EXPECT_EQ(f.SeekPage(1), 0);
    std::string lines, record;
    for (int i = 0; (rows < 0 || i < rows) && f.ReadLineRecord(record) > 0; ++i) lines += record;
    std::string data;
    AppendDleStuffed(data, lines);
    data += "\x10\x03";
    if (spoilt)
        for (size_t i = data.size() / 3; i < 2 * data.size() / 3; i += 3)
            if (data[i] != '\x10' && data[i - 1] != '\x10' && (data[i] ^ 0x24) != '\x10')
                data[i] = char(data[i] ^ 0x24);
    C1Steps v = {SM::Expect("AT+FRM=96"), SM::Reply("CONNECT"), SM::Raw(data), SM::Reply("NO CARRIER")};
    for (const C1Steps& more : {test::FarFrame(post | 1), test::DteFrames(1)})
        v.insert(v.end(), more.begin(), more.end());
    return v;
}

} // namespace

// A receive cut short after some of its fax came in, through the window's own
// fax server over a scripted Class 2 modem: the caller hanging up after the
// first page, and the disk of the received faxes' folder filling during the
// second. Over a scripted Class 1 modem, a fax the receiver found in part (a
// page cut short each time it came, kept so; a spoilt page asked for again)
// whose caller's line then goes dead: the receiver's reason is the one said,
// listed and kept in the file, not the dead line's. What came is kept in its
// file (the page the disk cut is not), the
// call ends with its finish, whose result says why it ended, the received-fax
// log holds the fax and the faxes manager's Received list shows it; answering
// goes on and the modem is set up for the next call. The status line names
// the pages stored and why the rest is missing (not a reception that failed,
// nor a fax not stored), and so do the Received list's row and the viewer, as
// assistive tools read them, in English and in French.
TEST_F(FaxesManagerShellTest, AReceiveCutShortIsLoggedAndListedWithWhatCame) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    using SM = vltest::ScriptedModem;
    const std::string small = home.File("small.fxi"), large = home.File("large.fxi");
    ASSERT_EQ(test::WriteBandedFax(small, {200}, {20}, true), 0);
    ASSERT_EQ(test::WriteBandedFax(large, {2200}, {100}, true), 0);
    const std::string first = test::Class2PageData(small), second = test::Class2PageData(large);
    // The first page fits in the one block the small disk has left, the second does not.
    ASSERT_LT(first.size(), 3000u);
    ASSERT_GT(second.size(), 8192u);
    // (Class 1 rows: a page cut short, asked for again, cut short again and
    // kept; a spoilt page asked for again; each time the line goes dead next.)
    enum Cut { HangUp, DiskFills, ModemError, CutShortThenDead, SpoiltThenDead };
    struct Case {
        const char* name;
        const char* language;
        Cut cut;
        int32_t result;
        bool answering;  // goes on
        int documents;   // of one page each, before the cut
        TFaxInPart inPart;  // what the last fax's file says of itself
    };
    const Case cases[] = {
        {"the caller hangs up after the first page", "English", HangUp, kErrFaxSessionError, true, 1,
         TFaxInPart::FarHungUp},
        {"the caller hangs up after the first page", "French", HangUp, kErrFaxSessionError, true, 1,
         TFaxInPart::FarHungUp},
        {"the disk fills during the second page", "English", DiskFills, kErrDiskFull, true, 1, TFaxInPart::DiskFilled},
        {"the disk fills during the second page", "French", DiskFills, kErrDiskFull, true, 1, TFaxInPart::DiskFilled},
        // ERROR after a page is the call's too: what came is logged, and
        // answering goes on.
        {"the modem answers ERROR after the first page", "English", ModemError, kErrFaxBadModemResult, true, 1,
         TFaxInPart::CallEnded},
        // Each document of the call is a fax of its own: each is logged, the
        // last one in part.
        {"the caller hangs up after a second document", "English", HangUp, kErrFaxSessionError, true, 2,
         TFaxInPart::FarHungUp},
        // What the receiver found stands over the dead line that ended the call.
        {"a page cut short twice and kept, then the line dead", "English", CutShortThenDead, kErrAbortNoCarrier, true,
         1, TFaxInPart::PageCutShort},
        {"a page cut short twice and kept, then the line dead", "French", CutShortThenDead, kErrAbortNoCarrier, true,
         1, TFaxInPart::PageCutShort},
        // (The receiver, hearing only the dead line's refusals where it
        // awaits the page again, ends the call with too many errors.)
        {"a spoilt page asked for again, then the line dead", "English", SpoiltThenDead, kErrTooManyErrors, true, 1,
         TFaxInPart::PageMissing},
    };
    const std::string class1Image = home.File("class1.fxi");
    ASSERT_EQ(test::WriteFxi(class1Image, {test::ChartRaster(1728, 120, 3)}, 1728, false), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.language);
        const bool french = std::string(c.language) == "French";
        const auto U = [](const char* text) { return QString::fromUtf8(text); };
        const bool class1 = c.cut == CutShortThenDead || c.cut == SpoiltThenDead;
        const std::vector<SM::Step> answer = class1 ? Class1AnswerSetUp() : SM::Class2AnswerSetUp();
        std::vector<SM::Step> script = answer;
        if (class1) {
            // Each command refused at once once the line is dead, until the hang-up.
            const std::vector<SM::Step> dead = {SM::AnswerUntil("ERROR", "ATH"), SM::Reply("OK")};
            std::vector<std::vector<SM::Step>> parts = {{SM::Pause(1500)}, Class1CallToPage()};
            if (c.cut == CutShortThenDead)
                parts.insert(parts.end(), {Class1Page(class1Image, 60, false, kFcfMPS), Class1DcsAndTraining(),
                                           test::DteFrames(1), Class1Page(class1Image, 80, false, kFcfMPS)});
            else
                parts.push_back(Class1Page(class1Image, -1, true, kFcfMPS));
            parts.push_back(dead);
            if (c.answering) parts.push_back(answer);
            for (const auto& part : parts) script.insert(script.end(), part.begin(), part.end());
        } else {
            script.insert(script.end(),
                          {SM::Pause(1500), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                           SM::Reply("+FTSI:\"CALLER ONE\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"),
                           SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(first)});
            for (int d = 2; d <= c.documents; ++d)  // another document follows
                script.insert(script.end(), {SM::Reply("+FPTS:1"), SM::Reply("+FET:1"), SM::Reply("OK"),
                                             SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12),
                                             SM::Raw(first)});
            script.insert(script.end(),
                          {SM::Reply("+FPTS:1"), SM::Reply("+FET:0"), SM::Reply("OK"), SM::Expect("AT+FDR")});
            if (c.cut == DiskFills) {
                script.insert(script.end(), {SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(second)});
            } else {
                // The caller is gone, or the modem failed.
                script.push_back(SM::Reply(c.cut == HangUp ? "+FHNG:50" : "ERROR"));
            }
            // Hung up; then, the session over, answering is armed again.
            script.insert(script.end(), {SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")});
            if (c.answering) script.insert(script.end(), answer.begin(), answer.end());
        }

        const std::string in =
            home.File("in-" + std::to_string(c.cut) + "-" + std::to_string(c.documents) + "-" + c.language);
        std::filesystem::create_directories(in);
        test::SmallFileSystem disk;
        if (c.cut == DiskFills) {
            ASSERT_NO_FATAL_FAILURE(disk.Mount(in, 64 * 1024));
            std::ofstream(in + "/spare") << 's';
            ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(in + "/filler"));
            std::filesystem::remove(in + "/spare");
        }
        SM modem(script);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        server->SetFaxClass(class1 ? fcClass1 : fcClass2);
        window->ModemFound = true;
        server->SetDestinationDir(in);
        int ends = 0;  // finishes and fatal errors
        int32_t endCode = 0;
        QString atLog;  // the status line once the call's fax was closed, before its finish
        auto logged = server->OnFaxServerLog;
        server->OnFaxServerLog = [&, logged](TTelCustomFaxServer* s, int code, TFaxServerLogCode serverCode) {
            if (logged) logged(s, code, serverCode);
            if (code == lfaxReceiveFail) atLog = window->PanelText(3);
        };
        auto finish = server->OnFaxServerFinish;
        server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            if (finish) finish(s, mode, code);
            ++ends;
            endCode = code;
        };
        auto fatal = server->OnFaxServerFatalError;
        server->OnFaxServerFatalError = [&, fatal](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code,
                                                   int32_t hangup) {
            if (fatal) fatal(s, mode, code, hangup);
            ++ends;
            endCode = -code;  // told apart from a finish
        };
        server->SetMonitorIncoming(true);
        ASSERT_TRUE(test::WaitUntil([&] {
            return ends == 1 && modem.Done() && (c.answering ? server->ReceiveArmed() : !server->MonitorIncoming());
        })) << ::testing::PrintToString(modem.Commands())
            << ::testing::PrintToString(modem.Faults());
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        // Why the call ended (by its finish, or by the modem's failure), and answering.
        EXPECT_EQ(endCode, c.answering ? c.result : -c.result);
        EXPECT_EQ(server->MonitorIncoming(), c.answering);
        // What came, in its files: a page each.
        const std::vector<TFaxLogRecu> received = ReadReceivedFaxLog(ReceivedFaxLogFileName(bookFile));
        ASSERT_EQ(received.size(), 1u + c.documents);
        QStringList senders{"REMOTE"}, names{"FAX00001.fxi"};
        for (int d = 1; d <= c.documents; ++d) {
            const std::string fax = in + "/FAX0000" + std::to_string(d) + ".fxi";
            FaxFileHeader header;
            ASSERT_EQ(ReadFaxFileHeader(fax, header), 0);
            EXPECT_EQ(header.PageCount, 1);
            // Logged in order, after the fax the log held already.
            EXPECT_EQ(received[d].Sender, "CALLER ONE");
            EXPECT_EQ(LocalPathOf(received[d].FaxFile), fax);
            senders << "CALLER ONE";
            names << QString::fromStdString(std::filesystem::path(fax).filename().string());
        }
        const std::string fax = in + "/FAX0000" + std::to_string(c.documents) + ".fxi";
        // The file keeps why, for the next start's list too.
        FaxFileHeader lastHeader;
        ASSERT_EQ(ReadFaxFileHeader(fax, lastHeader), 0);
        EXPECT_EQ(int(lastHeader.InPart()), int(c.inPart));
        // Why the rest is missing, as each place says it.
        QString why, sentence;
        if (c.cut == HangUp) {
            why = french ? U("le télécopieur qui l'envoyait a raccroché avant la suite")
                         : U("the sending machine hung up before the rest");
            sentence = french ? U("1 page de ce fax a été enregistrée ; ") + why + "."
                              : "1 page of this fax was stored; " + why + ".";
        } else if (c.cut == DiskFills) {
            why = french ? U("le disque s'est rempli avant la suite") : U("the disk filled before the rest");
            sentence = french ? U("1 page de ce fax a été enregistrée dans ") + QString::fromStdString(in) + "/ ; " +
                                    why + " : Disque plein."
                              : "1 page of this fax was stored in " + QString::fromStdString(in) + "/; " + why +
                                    ": Disk full.";
        } else if (class1) {
            if (c.cut == CutShortThenDead)
                why = french ? U("une page que la ligne a coupée à chaque envoi a été gardée telle qu'elle est arrivée")
                             : U("a page the line cut short each time it was sent was kept as it came");
            else
                why = U("a page spoilt on the line was not sent again");
            sentence = french ? U("1 page de ce fax a été enregistrée ; ") + why + "."
                              : "1 page of this fax was stored; " + why + ".";
        } else {
            why = U("the call ended before the rest");
        }
        // The status line: the log's line when the fax was closed, then the
        // finish, which stands as the news until the next call, followed by
        // the sentence that says answering goes on. Not a reception that
        // failed, nor a fax that could not be stored.
        if (c.cut != ModemError) {
            const QString failed = Win1252ToQString(vl::Texts().FaxStatusText(15));
            ASSERT_FALSE(failed.isEmpty());
            EXPECT_TRUE(atLog.contains(sentence)) << atLog.toStdString();
            EXPECT_TRUE(window->PanelText(3).endsWith(
                QString::fromStdString(JoinSentences(sentence.toStdString(), UiText(kTxtAnsweringGoesOn)))))
                << window->PanelText(3).toStdString();
            for (const QString& shown : {atLog, window->PanelText(3)}) {
                EXPECT_FALSE(shown.contains(failed)) << shown.toStdString();
                EXPECT_FALSE(shown.contains(french ? U("n'a pas pu être enregistré") : U("could not be stored")))
                    << shown.toStdString();
            }
        }
        // And listed, with its pages, in part, and why; the viewer says it too.
        const QString inPart = french ? U("1, en partie") : U("1, in part");
        const QString note = (french ? U("Ce fax est arrivé en partie : ") : U("This fax came in part: ")) + why + ".";
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(3);
            EXPECT_EQ(Column(m.LVReceived, 0), senders);
            EXPECT_EQ(Column(m.LVReceived, 1), names);
            QStringList pages{"3"};  // the fax logged before, whole
            for (int d = 1; d < c.documents; ++d) pages << "1";
            pages << inPart;
            EXPECT_EQ(Column(m.LVReceived, 4), pages);
            Select(m.LVReceived, {c.documents});
            EXPECT_EQ(m.FaxViewer->FileName().toStdString(), fax);
            const QStringList texts = AccessibleNodeTexts(&m);
            // The row's cells, each with what the row says of itself.
            EXPECT_TRUE(texts.contains(inPart + " | " + note)) << texts.join('\n').toStdString();
            EXPECT_TRUE(texts.contains("FAX0000" + QString::number(c.documents) + ".fxi | " + note));
            // The viewer's page text: page 1 of 1, in part.
            const QString viewing =
                (french ? U("Page 1 sur 1 de ") : U("Viewing page 1 of 1 in ")) +
                QString::fromStdString(fax) + (french ? U(" (en partie : ") : U(" (in part: ")) + why + ")";
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(viewing); }))
                << viewing.toStdString() << "\n" << texts.join('\n').toStdString();
            // A whole fax says nothing of the kind.
            Select(m.LVReceived, {0});
            EXPECT_FALSE(m.StatusPanel->text().contains(french ? U("en partie") : U("in part")))
                << m.StatusPanel->text().toStdString();
        });
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
        SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{"REMOTE", receivedImage, 46371.5}});
    }
}

// A fax whose second page the disk could not take, received by the window's
// own fax server into the book's folder (where the received-fax log lies too)
// while that disk stays full: the first fax of the folder, and one whose log
// holds a fax already. The file is cut back to its whole page, and the user is
// told one thing: the status line with the pages stored and why the rest is
// missing, no box saying the fax could not be stored. Where the cut leaves
// room, the call's fax is logged and listed in part at once and after a
// restart; where it does not (the first page fills what the disk had), the
// record waits, the status line says so with the rest, and it is written and
// listed once the disk has room. While it waits, the Received list shows the
// fax all the same, its row saying that its log line waits; a quit meanwhile
// loses nothing (the next start lists it from its own file); and a record
// its disk then refuses for good (the file system made read-only) is said as
// not listed, not as written. In English and French.
TEST_F(FaxesManagerShellTest, AFaxTheDiskFilledDuringIsListedWhileTheDiskStaysFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    using SM = vltest::ScriptedModem;
    const std::string ownBook = bookFile;
    struct Case {
        const char* language;
        bool logThere;  // the folder's received-fax log holds a fax already
        // Lines of the two pages (about 6 bytes each): the first fits in the
        // 12 KB left, the second does not. Its last bytes, fewer than one
        // write, are refused when the page is over.
        unsigned firstLines, secondLines;
        // The second page comes in parts of this many bytes, each written
        // before the next comes (0: at once).
        size_t part;
        bool roomAfterCut;  // the cut leaves room for the record
        // While the record waits, its disk is made read-only: it can never be written.
        bool refusedForGood = false;
    };
    const Case cases[] = {
        {"English", false, 200, 2000, 4500, true},
        {"English", true, 200, 2000, 4500, true},
        {"French", false, 200, 2000, 4500, true},
        {"French", true, 200, 2000, 4500, true},
        // The first page holds the three blocks the disk had.
        {"English", false, 1500, 600, 0, false},
        {"French", true, 1500, 600, 0, false},
        {"English", true, 1500, 600, 0, false, true},
        {"French", false, 1500, 600, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + (c.logThere ? ", a log there" : ", the folder's first fax") +
                     (c.roomAfterCut ? ", room after the cut" : ", no room after the cut") +
                     (c.refusedForGood ? ", then refused for good" : ""));
        const bool french = std::string(c.language) == "French";
        const auto U = [](const char* text) { return QString::fromUtf8(text); };
        const std::string small = home.File("page1.fxi"), large = home.File("page2.fxi");
        ASSERT_EQ(test::WriteBandedFax(small, {c.firstLines}, {20}, true), 0);
        ASSERT_EQ(test::WriteBandedFax(large, {c.secondLines}, {100}, true), 0);
        const std::string first = test::Class2PageData(small), second = test::Class2PageData(large);
        const size_t head = kFaxFirstPageOfs + 2 * kFaxPageHeaderSize;
        ASSERT_LT(first.size() + head, 12u * 1024);
        // Written whole, the parts before the last fit; the last one does not.
        const size_t lastPart = c.part ? second.size() % c.part : second.size();
        ASSERT_LT(lastPart, 4096u);
        ASSERT_LE(first.size() + head + (second.size() - lastPart), 12u * 1024);
        ASSERT_GT(first.size() + head + second.size(), 12u * 1024);
        const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
        std::vector<SM::Step> script = answer;
        script.insert(script.end(),
                      {SM::Pause(1500), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                       SM::Reply("+FTSI:\"CALLER FULL\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"),
                       SM::Expect("AT+FDR"), SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(first),
                       SM::Reply("+FPTS:1"), SM::Reply("+FET:0"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                       SM::Reply("CONNECT"), SM::ExpectByte(0x12)});
        for (size_t at = 0; at < second.size(); at += c.part ? c.part : second.size()) {
            if (at > 0) script.push_back(SM::Pause(500));
            script.push_back(SM::Raw(second.substr(at, c.part ? c.part : second.size())));
        }
        // The last bytes go to the disk when the page is over: its status comes first.
        script.insert(script.end(), {SM::Reply("+FPTS:1"), SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK")});
        script.insert(script.end(), answer.begin(), answer.end());
        SM modem(script);

        const std::string folder = home.File(std::string("full-") + c.language + (c.logThere ? "-log-" : "-") +
                                             (c.roomAfterCut ? "room" : "none") + (c.refusedForGood ? "-ro" : ""));
        test::SmallFileSystem disk;
        ASSERT_NO_FATAL_FAILURE(disk.Mount(folder, 64 * 1024));
        bookFile = folder + "/Book.kxd";
        TPhoneBook book;
        SavePhoneBook(bookFile, book);
        const std::string logFile = ReceivedFaxLogFileName(bookFile);
        std::vector<TFaxLogRecu> before;
        if (c.logThere) {
            before.push_back({"REMOTE", receivedImage, 46371.5});
            SaveReceivedFaxLog(logFile, before);
        }
        // 12 KB left.
        std::ofstream(folder + "/spare") << std::string(12 * 1024, 's');
        ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(folder + "/filler"));
        std::filesystem::remove(folder + "/spare");

        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        server->SetFaxClass(fcClass2);
        window->ModemFound = true;
        // Received faxes go beside the book.
        ASSERT_EQ(server->DestinationDir(), folder + "/");
        int ends = 0;
        auto finish = server->OnFaxServerFinish;
        server->OnFaxServerFinish = [&, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            if (finish) finish(s, mode, code);
            ++ends;
        };
        auto fatal = server->OnFaxServerFatalError;
        server->OnFaxServerFatalError = [&, fatal](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code,
                                                   int32_t hangup) {
            if (fatal) fatal(s, mode, code, hangup);
            ++ends;
        };
        server->SetMonitorIncoming(true);
        ASSERT_TRUE(test::WaitUntil([&] { return ends == 1 && modem.Done() && server->ReceiveArmed(); }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        QApplication::processEvents();

        // The file holds its first page and nothing after it.
        const std::string fax = folder + "/FAX00001.fxi";
        FaxFileHeader header;
        ASSERT_EQ(ReadFaxFileHeader(fax, header), 0);
        EXPECT_EQ(header.PageCount, 1);
        {
            std::ifstream in(fax, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            ASSERT_GE(bytes.size(), size_t(kFaxFirstPageOfs + kFaxPageHeaderSize));
            FaxPageHeader page =
                FaxPageHeader::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()) + kFaxFirstPageOfs);
            EXPECT_EQ(bytes.size(), size_t(kFaxFirstPageOfs + kFaxPageHeaderSize + page.ImgLength));
        }
        // One thing said: the pages stored and why the rest is missing (and,
        // without room, that its record waits for some).
        const QString sentence =
            french ? U("1 page de ce fax a été enregistrée dans ") + QString::fromStdString(folder) +
                         U("/ ; le disque s'est rempli avant la suite : Disque plein.")
                   : "1 page of this fax was stored in " + QString::fromStdString(folder) +
                         "/; the disk filled before the rest: Disk full.";
        EXPECT_TRUE(window->PanelText(3).contains(sentence)) << window->PanelText(3).toStdString();
        EXPECT_EQ(window->PanelText(3).contains(UiQText(kTxtReceivedRecordWaits)), !c.roomAfterCut)
            << window->PanelText(3).toStdString();
        EXPECT_FALSE(window->PanelText(3).contains(french ? U("n'a pas pu être enregistré") : U("could not be stored")))
            << window->PanelText(3).toStdString();
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
        const QString inPart = french ? U("1, en partie") : U("1, in part");
        QStringList names, pages;
        if (c.logThere) {
            names << QString::fromStdString(std::filesystem::path(receivedImage).filename().string());
            pages << "3";
        }
        names << "FAX00001.fxi";
        pages << inPart;
        if (!c.roomAfterCut) {
            // Not yet in the log; listed all the same, its row saying why it
            // is not in the log yet; and so after a quit and a start with the
            // disk still full.
            EXPECT_EQ(ReadReceivedFaxLog(logFile).size(), before.size());
            for (const bool restarted : {false, true}) {
                SCOPED_TRACE(restarted ? "started again, the disk still full" : "while its record waits");
                if (restarted) {
                    server->SetMonitorIncoming(false);
                    window.reset();
                    Start();
                    server = window->TelFaxServer;
                    // The start's look for faxes no record lists runs off the window thread.
                    auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
                    ASSERT_NE(events, nullptr);
                    ASSERT_TRUE(test::WaitUntil([&] { return !events->ListingUnlistedFaxes(); }));
                    EXPECT_TRUE(window->PanelText(3).contains(UiQText(kTxtReceivedRecordWaits)))
                        << window->PanelText(3).toStdString();
                }
                Manage([&](TFFaxesManager& m) {
                    m.PageControl1->setCurrentIndex(3);
                    QApplication::processEvents();
                    EXPECT_EQ(Column(m.LVReceived, 1), names);
                    EXPECT_EQ(Column(m.LVReceived, 4), pages);
                    const QStringList texts = AccessibleNodeTexts(&m);
                    const QString note =
                        (french ? U("Ce fax est arrivé en partie : le disque s'est rempli avant la suite.")
                                : U("This fax came in part: the disk filled before the rest.")) +
                        "\n" + UiQText(kTxtReceivedRecordWaits);
                    EXPECT_TRUE(texts.contains("FAX00001.fxi | " + note)) << texts.join('\n').toStdString();
                });
                EXPECT_EQ(ReadReceivedFaxLog(logFile).size(), before.size());
            }
            if (c.refusedForGood) {
                // The disk made read-only: the record can never be written
                // now. Said, with the fax, the log and why; not as written.
                ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                    << std::strerror(errno);
                const QString lost =
                    UiQText(kTxtReceivedRecordLost, {QString::fromStdString(folder + "/FAX00001.fxi"),
                                                     QString::fromStdString(logFile),
                                                     QString::fromStdString(FileErrorText(EROFS))});
                EXPECT_TRUE(test::WaitUntil([&] { return window->PanelText(3).contains(lost); }))
                    << window->PanelText(3).toStdString();
                EXPECT_FALSE(window->PanelText(3).contains(UiQText(kTxtReceivedRecordWaits)))
                    << window->PanelText(3).toStdString();
                EXPECT_EQ(ReadReceivedFaxLog(logFile).size(), before.size());
                // Writable again, with room: the next start lists it.
                ASSERT_EQ(::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << std::strerror(errno);
                std::filesystem::remove(folder + "/filler");
                server->SetMonitorIncoming(false);
                window.reset();
                Start();
                server = window->TelFaxServer;
            } else {
                std::filesystem::remove(folder + "/filler");
            }
            ASSERT_TRUE(test::WaitUntil([&] { return ReadReceivedFaxLog(logFile).size() > before.size(); }));
            QApplication::processEvents();
            EXPECT_FALSE(window->PanelText(3).contains(UiQText(kTxtReceivedRecordWaits)))
                << window->PanelText(3).toStdString();
        } else {
            // The disk is as full as the call left it: nothing was removed to make room.
            EXPECT_TRUE(std::filesystem::exists(folder + "/filler"));
        }
        // Logged, after what the log held.
        const std::vector<TFaxLogRecu> received = ReadReceivedFaxLog(logFile);
        ASSERT_EQ(received.size(), before.size() + 1);
        EXPECT_EQ(received.back().Sender, "CALLER FULL");
        EXPECT_EQ(LocalPathOf(received.back().FaxFile), fax);

        // Listed in the Received list now, and after a restart.
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a restart" : "at once");
            if (restarted) {
                server->SetMonitorIncoming(false);
                window.reset();
                Start();
                server = window->TelFaxServer;
            }
            Manage([&](TFFaxesManager& m) {
                m.PageControl1->setCurrentIndex(3);
                EXPECT_EQ(Column(m.LVReceived, 1), names);
                EXPECT_EQ(Column(m.LVReceived, 4), pages);
            });
        }
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        messages.clear();
        window.reset();
    }
    bookFile = ownBook;
}

// A fax that comes in while the folder of received faxes refuses it (a stick
// made read-only): the notice on the status line names the file's reason, not
// the serial port's refusal that the fax engine's code for it also stands for.
// No file and no record is left.
TEST_F(FaxesManagerShellTest, AFaxItsReadOnlyFolderRefusedSaysTheFilesReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    using SM = vltest::ScriptedModem;
    const std::vector<SM::Step> answer = SM::Class2AnswerSetUp();
    std::vector<SM::Step> script = answer;
    script.insert(script.end(),
                  {SM::Pause(1500), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                   SM::Reply("+FTSI:\"CALLER RO\""), SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"),
                   SM::Expect("+++"), SM::Expect("ATH"), SM::Reply("OK"), SM::Expect("AT+FCLASS=2"), SM::Reply("OK"),
                   SM::Expect("AT+FDCC=1,*"), SM::Reply("OK")});
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        const std::string in = home.File(std::string("stick-") + language);
        std::filesystem::create_directories(in);
        test::ReadOnlyFolder readOnly(in);
        ASSERT_TRUE(readOnly.ReadOnly());
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        SM modem(script);
        Start();
        TTelFaxServer* server = window->TelFaxServer;
        window->TelComPort->SetComNumber(7);
        window->TelComPort->SetDevicePathForTesting(modem.SlavePath());
        server->SetFaxClass(fcClass2);
        window->ModemFound = true;
        server->SetDestinationDir(in);
        server->SetMonitorIncoming(true);
        ASSERT_TRUE(test::WaitUntil([&] { return modem.Done() && server->ReceiveFax()->NotStoredError() != 0; }))
            << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        test::ProcessEventsFor(200);
        EXPECT_TRUE(modem.Faults().empty()) << ::testing::PrintToString(modem.Faults());
        EXPECT_EQ(server->ReceiveFax()->NotStoredErrno(), EROFS);
        const QString notice =
            UiQText(kTxtReceivedFaxNotStored, {QString::fromStdString(in + "/"), UiQText(kTxtFileSystemReadOnly)});
        const QString shown = window->PanelText(3);
        EXPECT_TRUE(shown.contains(notice)) << shown.toStdString() << "\n" << notice.toStdString();
        const QString port = Win1252ToQString(FaxErrorText(language, int16_t(kErrAccessDenied)));
        EXPECT_FALSE(shown.contains(port)) << shown.toStdString();
        EXPECT_TRUE(std::filesystem::is_empty(in));
        EXPECT_EQ(ReadReceivedFaxLog(ReceivedFaxLogFileName(bookFile)).size(), 1u);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
        server->SetMonitorIncoming(false);
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
}

// "Delete" on the On hold page stops a failed attempt whose result waits to
// be written into its job (its folder made read-only): where the stop is kept
// is what its row says. Kept on disk (a spare folder) it is final; kept in
// the user's runtime folder a logout or a restart, or a restart only, would
// dial the fax again, and kept in memory only closing the program would: the
// row says so, as the texts of a kept record do, with the attempt's result
// (busy) where the stop names it and the write error apart. Every text names
// the button as the window shows it, in English and in French.
TEST_F(FaxesManagerShellTest, AStopThatNoPlaceKeepsOnDiskSaysWhatWouldDialTheFaxAgain) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    enum Place { Spare, SessionRuntime, TmpRuntime, Memory };
    struct Case {
        const char* name;
        Place place;
        ProgramText row;
    };
    const Case cases[] = {
        {"kept in a spare folder", Spare, kTxtHeldFaxStopped},
        {"kept in the session's runtime folder", SessionRuntime, kTxtHeldFaxStoppedUntilLogout},
        {"kept in a runtime folder of /tmp", TmpRuntime, kTxtHeldFaxStoppedUntilReboot},
        {"kept in memory only", Memory, kTxtHeldFaxStoppedInMemory},
    };
    struct RestoreRuntimeDir {
        std::optional<std::string> saved;
        ~RestoreRuntimeDir() { saved ? ::setenv("XDG_RUNTIME_DIR", saved->c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }
    } restore{std::getenv("XDG_RUNTIME_DIR") ? std::optional<std::string>(std::getenv("XDG_RUNTIME_DIR"))
                                              : std::nullopt};
    test::TempDir spare, session, elsewhere;
    ASSERT_EQ(::chmod(session.Path().c_str(), 0700), 0);
    ::setenv("XDG_RUNTIME_DIR", session.Path().c_str(), 1);
    for (const char* language : {"English", "French"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(language) + ", " + c.name);
            IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
            Start();
            TTelFaxServerManager* queue = window->TelFaxServerManager;
            const std::string runtime =
                c.place == SessionRuntime ? session.Path().string() + "/Vellichorum"
                : c.place == TmpRuntime   ? elsewhere.Path().string() + "/Vellichorum"
                                          : std::string();
            if (!runtime.empty()) std::filesystem::create_directories(runtime);
            queue->SetSpareResultsFolder(c.place == Spare ? spare.Path().string() : std::string());
            queue->SetRuntimeResultsFolder(runtime);
            const std::string job = DueJob("F_kept_stop.fxj");
            ASSERT_TRUE(TakeDue());

            std::optional<test::ReadOnlyFolder> readOnly;
            readOnly.emplace(jobFolder);
            ASSERT_TRUE(readOnly->ReadOnly());
            EXPECT_FALSE(queue->RecordSendResult(SendResult(job, -8064)));
            QApplication::processEvents();
            const QString why = UiQText(kTxtFileSystemReadOnly);
            const QString busy =
                QString::fromStdString(Win1252ToUtf8(WithFaxNumber(FaxErrorText(language, -8064), "0555")));
            messages.clear();
            Manage([&](TFFaxesManager& m) {
                m.PageControl1->setCurrentIndex(1);
                ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
                Select(m.LVOnHold, {0});
                m.BTDeleteHold->click();
                ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
                const QString says = m.LVOnHold->topLevelItem(0)->toolTip(1);
                EXPECT_EQ(says.toStdString(), UiQText(c.row, {busy, why}).toStdString());
                // Final only where a restart of the program keeps it.
                const QString final = std::string(language) == "English" ? "this fax is not sent again"
                                                                         : "ce fax ne sera pas envoyé de nouveau";
                EXPECT_EQ(says.contains(final), c.place == Spare) << says.toStdString();
                const QString again = std::string(language) == "English" ? "the fax would be sent again"
                                                                         : "le fax sera envoyé de nouveau";
                EXPECT_EQ(says.contains(again), c.place != Spare) << says.toStdString();
                // The button as the window shows it.
                const QString button = m.BTDeleteHold->text().remove('&');
                EXPECT_EQ(button.toStdString(), std::string(language) == "English" ? "Delete" : "Supprimer");
                const QString named = std::string(language) == "English" ? "\"" + button + "\""
                                                                         : QString("« ") + button + " »";
                EXPECT_TRUE(says.contains(named)) << says.toStdString();
                // Send now refuses it, naming the button too.
                Select(m.LVOnHold, {0});
                messages.clear();
                m.BTSendNow->click();
                ASSERT_EQ(messages.size(), 1);
                EXPECT_TRUE(messages[0].contains(named)) << messages[0].toStdString();
            });
            window.reset();
            readOnly.reset();
            for (const std::string& left : {job, jobFolder + kPendingResultsFileName,
                                            spare.File(SpareResultsFileName(jobFolder))})
                std::filesystem::remove(left);
            if (!runtime.empty()) std::filesystem::remove_all(runtime);
            messages.clear();
        }
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
}

// A send that went cannot be stopped: "Delete" says so, naming itself as the
// window shows it, in English and in French.
TEST_F(FaxesManagerShellTest, AStopOfASentFaxNamesTheButtonAsTheWindowShowsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    test::TempDir spare;
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        TTelFaxServerManager* queue = window->TelFaxServerManager;
        queue->SetSpareResultsFolder(spare.Path().string());
        const std::string job = DueJob("F_sent_stop.fxj");
        ASSERT_TRUE(TakeDue());
        std::optional<test::ReadOnlyFolder> readOnly;
        readOnly.emplace(jobFolder);
        ASSERT_TRUE(readOnly->ReadOnly());
        EXPECT_FALSE(queue->RecordSendResult(SendResult(job, 0)));
        QApplication::processEvents();
        messages.clear();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(1);
            ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
            Select(m.LVOnHold, {0});
            messages.clear();
            m.BTDeleteHold->click();
            const QString button = m.BTDeleteHold->text().remove('&');
            const QString named = std::string(language) == "English" ? "\"" + button + "\"" : QString("« ") + button + " »";
            ASSERT_EQ(messages.size(), 1);
            EXPECT_TRUE(messages[0].contains(named)) << messages[0].toStdString();
            EXPECT_EQ(messages[0].toStdString(),
                      UiQText(kTxtStopFaxSent, {"0555", QString::fromStdString(job), UiQText(kTxtFileSystemReadOnly)})
                          .toStdString());
        });
        window.reset();
        readOnly.reset();
        for (const std::string& left : {job, jobFolder + kPendingResultsFileName,
                                        spare.File(SpareResultsFileName(jobFolder))})
            std::filesystem::remove(left);
        messages.clear();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
}

// Deleting a record deletes its fax image only when it is a fax image in the
// book's folder (or another folder of the program's own) that neither the log
// nor the sent-fax history still names. Files named by a damaged or hostile
// log elsewhere are left alone.
TEST_F(FaxesManagerShellTest, DeleteRemovesNoFileOutsideTheProgramsFoldersOrStillNamed) {
    const std::string outside = home.File("elsewhere");
    std::filesystem::create_directories(outside);
    const std::string foreign = outside + "/F_foreign.fxi";
    std::filesystem::copy_file(sentImage, foreign);
    const std::string notAFax = home.File("notes.fxi");
    WriteFileAtomically(notAFax, "plain text, not a fax");
    const std::string historyImage = home.File("F_history.fxi");
    std::filesystem::copy_file(sentImage, historyImage);
    const std::string ownImage = home.File("F_own.fxi");
    std::filesystem::copy_file(sentImage, ownImage);
    const std::string sharedLog = home.File("Friendsfax.log");
    std::vector<TFaxLog> records;
    for (const std::string& file : {foreign, notAFax, historyImage, ownImage, bookFile}) {
        TFaxLog r = Log("0101", 0);
        r.FaxFile = file;
        records.push_back(r);
    }
    SaveSentFaxLog(FaxLogFileName(bookFile), records);
    TPhoneBook book;
    book.Contacts.resize(1);
    book.Contacts[0].FirstName = "Ann";
    TSendFaxes sent;
    sent.Recipients = {0};
    sent.Date = "12 13 26";
    sent.Time = "14 05";
    sent.FaxFile = historyImage;
    book.SentFaxes.push_back(sent);
    SaveBookFamily(bookFile, book);
    Start();
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    Manage([&](TFFaxesManager& m) {
        ASSERT_EQ(m.LVSend->topLevelItemCount(), 5);
        Select(m.LVSend, {0, 1, 2, 3, 4});
        m.BTDelete->click();
        EXPECT_EQ(m.LVSend->topLevelItemCount(), 0);
    });
    EXPECT_TRUE(ReadFaxLog(FaxLogFileName(bookFile)).empty());
    EXPECT_TRUE(FileExists(foreign));
    EXPECT_TRUE(FileExists(notAFax));
    EXPECT_TRUE(FileExists(historyImage));
    EXPECT_TRUE(FileExists(bookFile));
    EXPECT_FALSE(FileExists(ownImage));
}

// The page of sent faxes from the menu's Delete Fax, and a book without a fax
// log shows empty pages.
TEST_F(FaxesManagerShellTest, DeleteFaxItemDeletesOnTheActivePageAndAMissingLogShowsNothing) {
    Start();
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(2);
        Select(m.LVError, {0});
        m.DeleteFaxItem->trigger();
        EXPECT_EQ(m.LVError->topLevelItemCount(), 0);
    });
    ASSERT_EQ(ReadFaxLog(FaxLogFileName(bookFile)).size(), 2u);
    std::filesystem::remove(FaxLogFileName(bookFile));
    Manage([&](TFFaxesManager& m) {
        EXPECT_EQ(m.LVSend->topLevelItemCount(), 0);
        m.PageControl1->setCurrentIndex(2);
        EXPECT_EQ(m.LVError->topLevelItemCount(), 0);
        EXPECT_TRUE(m.SentFaxLog.empty());
    });
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

} // namespace

namespace {

// A received fax the user may not read (another user's file): showing it
// says which file cannot be read and why, in the user's language, not that
// the fax is damaged, nor the serial port's refusal that the fax engine's
// code for it also stands for. The viewer is cleared and the next fax shows.
TEST_F(FaxesManagerShellTest, AFaxTheUserMayNotReadSaysTheFilesReason) {
    const TextTables english = Texts();
    const std::string theirs = home.File("FAX00002.fxi");
    ASSERT_EQ(test::WriteBandedFax(theirs, {60}, {5}, true), 0);
    ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);  // neither the user's nor root's
    } else {
        ASSERT_EQ(::chmod(theirs.c_str(), 0), 0);
    }
    SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{"THEIRS", theirs, 46371.5}, {"REMOTE", receivedImage, 46371.7}});
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        messages.clear();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(3);
            ASSERT_EQ(m.LVReceived->topLevelItemCount(), 2);
            // The program keeps its home the user's alone; the other user's file is in it.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
            }
            {
                test::AsOrdinaryUser user;
                ASSERT_TRUE(user.Ordinary());
                Select(m.LVReceived, {0});

            }
            EXPECT_TRUE(m.FaxViewer->FileName().isEmpty());
            Select(m.LVReceived, {1});
            EXPECT_EQ(m.FaxViewer->GetNumPages(), 3u);
        });
        ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        EXPECT_EQ(messages[0], UiQText(kTxtFaxFileNotRead, {QString::fromStdString(theirs), UiQText(kTxtFilePermissionDenied)}));
        const QString port = Win1252ToQString(FaxErrorText(language, int16_t(kErrAccessDenied)));
        EXPECT_FALSE(messages[0].contains(port)) << messages[0].toStdString();
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

// Exporting a fax's pages into a folder that refuses them (a read-only stick,
// or a folder of the user's they may not write): the window names the file
// and why, in the user's language, and nothing is written.
TEST_F(FaxesManagerShellTest, ExportIntoAFolderThatRefusesItNamesTheFilesReason) {
    const TextTables english = Texts();
    struct Case {
        const char* language;
        bool readOnlyStick;  // else a folder of the user's without write permission
    };
    // A read-only stick is a read-only bind mount, which takes root.
    bool sticksSkipped = false;
    for (const Case& c : {Case{"English", true}, Case{"French", true}, Case{"English", false}, Case{"French", false}}) {
        SCOPED_TRACE(std::string(c.language) + (c.readOnlyStick ? " read-only stick" : " no permission"));
        if (c.readOnlyStick && ::geteuid() != 0) {
            sticksSkipped = true;
            continue;
        }
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        const std::string folder = home.File(std::string(c.readOnlyStick ? "stick-" : "mine-") + c.language);
        std::filesystem::create_directories(folder);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        std::optional<test::ReadOnlyFolder> stick;
        if (c.readOnlyStick) {
            stick.emplace(folder);
            ASSERT_TRUE(stick->ReadOnly()) << "a read-only bind mount takes root: run the tests as root, as CI does";
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
        Start();
        messages.clear();
        const std::string target = folder + "/pages.png";
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(3);
            Select(m.LVReceived, {0});
            ASSERT_EQ(m.FaxViewer->GetNumPages(), 3u);
            // The program keeps its home the user's alone; the folder is in it.
            if (::geteuid() == 0) {
                ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
            }
            bool chosen = false;
            QTimer::singleShot(0, &m, [&] {
                auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                dialog->selectFile(QString::fromStdString(target));
                chosen = true;
                static_cast<QDialog*>(dialog)->accept();
            });
            test::AsOrdinaryUser user;
            ASSERT_TRUE(user.Ordinary() || c.readOnlyStick);
            m.BTExportReceived->click();
            EXPECT_TRUE(chosen);
        });
        ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        const QString reason = UiQText(c.readOnlyStick ? kTxtFileSystemReadOnly : kTxtFilePermissionDenied);
        EXPECT_EQ(messages[0], UiQText(kTxtFaxPageNotExported, {"1", QString::fromStdString(target), reason}));
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
    if (sticksSkipped) GTEST_SKIP() << "the read-only stick's cases: a read-only bind mount takes root";
}

// A received fax whose sender and folder hold what looks like markup (a far
// machine names itself, the user names the folder): the Received row, the
// viewer's line and what a screen reader reads of them say both as written,
// nothing hidden after "<!--", no heading, no picture. In English and in
// French.
TEST_F(FaxesManagerShellTest, ASendersNameAndAFoldersNameAreShownAsWritten) {
    const std::string folder = home.File("<h1>faxes <img src=x>");
    std::filesystem::create_directories(folder);
    const std::string fax = folder + "/FAX00007.fxi";
    std::filesystem::copy_file(receivedImage, fax);
    const std::string sender = "<b><!--0145678901";
    SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{sender, fax, 46371.5}});
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        Manage([&](TFFaxesManager& m) {
            m.PageControl1->setCurrentIndex(3);
            ASSERT_EQ(m.LVReceived->topLevelItemCount(), 1);
            Select(m.LVReceived, {0});
            const QString viewing =
                Win1252ToQString(FormatText(vl::Texts().ViewingPageCaption(), {int64_t(1), int64_t(3), fax}));
            EXPECT_EQ(m.StatusPanel->text(), viewing);
            QAccessibleInterface* line = test::FindAccessible(QAccessible::queryAccessibleInterface(&m), m.StatusPanel);
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(QAccessible::Name), viewing);
            const QStringList read = AccessibleNodeTexts(&m);
            EXPECT_TRUE(std::any_of(read.begin(), read.end(),
                                    [&](const QString& t) { return t.startsWith(QString::fromStdString(sender) + " | "); }))
                << read.join('\n').toStdString();
        });
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
}

// A fax image that was moved away, or a damaged one, clears the viewer; the
// page stays usable and the next good fax shows.
TEST_F(FaxesManagerShellTest, AMissingOrDamagedFaxClearsTheViewerAndThePageStaysUsable) {
    const std::string damaged = home.File("FAX00002.fxi");
    WriteFileAtomically(damaged, "FXI10\x1a but nothing after the signature");
    SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{"GONE", home.File("FAX00009.fxi"), 46371.5},
                                                          {"BAD", damaged, 46371.6},
                                                          {"REMOTE", receivedImage, 46371.7}});
    Start();
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(3);
        ASSERT_EQ(m.LVReceived->topLevelItemCount(), 3);
        Select(m.LVReceived, {2});
        EXPECT_EQ(m.FaxViewer->GetNumPages(), 3u);
        for (int row : {0, 1}) {
            Select(m.LVReceived, {row});
            EXPECT_TRUE(m.FaxViewer->FileName().isEmpty()) << row;
            EXPECT_EQ(m.StatusPanel->text(), "  No file loaded") << row;
            EXPECT_FALSE(m.N50PercentItem->isEnabled()) << row;
            m.ZoomInItem->trigger();
            m.SBNext->click();
        }
        Select(m.LVReceived, {2});
        EXPECT_EQ(m.StatusPanel->text().toStdString(), "  Viewing page 1 of 3 in " + receivedImage);
        // Nothing on show, nothing exported.
        m.CloseItem->trigger();
        EXPECT_TRUE(m.ExportPages(home.File("none.png")).empty());
        EXPECT_FALSE(FileExists(home.File("none.png")));
    });
    // The damaged file is told once; the missing one is simply not shown.
    EXPECT_EQ(messages.size(), 1) << messages.join('|').toStdString();
}

} // namespace

namespace {

// A fax the fax server holds without dialling it (the dial prefix holds a
// "+", the modem's port will not open) says so on its On hold row: that it
// is held, why, as the Errors page words the reason, and the attempts it has
// had of those the server makes; a fax tried before and due again says its
// attempts and the last one's result. In its tooltip and in what a screen
// reader reads of each of its cells, in English and in French; the columns
// stay those the window declares.
struct HeldRowCase {
    const char* what;
    const char* prefix;     // the dial prefix in the settings
    bool portMissing;       // the modem's port names a device that is not there
    bool query;             // the server looks at the queue (and holds the fax)
    int16_t note;           // what the row's record says after it
    ProgramText told;
};

const HeldRowCase kHeldRows[] = {
    {"held for the dial prefix", "+33", false, true, static_cast<int16_t>(-kErrFaxDialPrefixWithPlus),
     kTxtHeldFaxNotDialled},
    {"held for the port", "", true, true, static_cast<int16_t>(-kErrCommNotOpen), kTxtHeldFaxNotDialled},
    {"busy before, due again", "", false, false, static_cast<int16_t>(kErrFaxBusy), kTxtHeldFaxTriedBefore},
};

} // namespace

TEST_F(FaxesManagerShellTest, AHeldFaxSaysOnItsRowThatItIsHeldWhyAndItsAttempts) {
    const TextTables english = Texts();
    for (const char* language : {"English", "French"}) {
        for (const HeldRowCase& c : kHeldRows) {
            SCOPED_TRACE(std::string(language) + ", " + c.what);
            {
                IniFile ini(SettingsFileName());
                ini.WriteString("Preferences", "Language", language);
                ini.WriteString("MailFax", "DialPrefix", c.prefix);
                ini.WriteBool("MailFax", "Monitor", false);
            }
            ASSERT_NO_FATAL_FAILURE(Start());
            TTelFaxServer* server = window->TelFaxServer;
            server->SetDialAttempts(3);
            if (c.portMissing) {
                window->TelComPort->SetComNumber(7);
                window->TelComPort->SetDevicePathForTesting(home.File("no-such-modem"));
                window->ModemFound = true;
            }
            // One attempt made already, busy; due again now.
            const std::string job = DueJob("F_held.fxj");
            ASSERT_TRUE(TakeDue());
            TFaxSendResult busy = SendResult(job, static_cast<int16_t>(kErrFaxBusy));
            ASSERT_TRUE(window->TelFaxServerManager->RecordSendResult(busy));
            TTelFaxJobHandler::RescheduleRecipient(job, 0, Now() - 1.0 / 86400, false);
            if (c.query) server->QueryJobsNow();
            QApplication::processEvents();
            TFaxRecipientRec held;
            ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 0, held), 0);
            ASSERT_EQ(held.Status, kRecipientPending);
            ASSERT_EQ(held.Attempts, 1);
            ASSERT_EQ(held.LastError, c.note);
            const QString why = Win1252ToQString(WithFaxNumber(FaxErrorText(language, c.note), "0555"));
            const QString expected = UiQText(c.told, {why, "1", "3"});
            Manage([&](TFFaxesManager& m) {
                m.PageControl1->setCurrentIndex(1);
                QApplication::processEvents();
                ASSERT_EQ(m.LVOnHold->topLevelItemCount(), 1);
                ASSERT_EQ(m.LVOnHold->columnCount(), 7);
                QTreeWidgetItem* row = m.LVOnHold->topLevelItem(0);
                EXPECT_EQ(row->text(1), "0555");
                for (int column = 0; column < m.LVOnHold->columnCount(); ++column)
                    EXPECT_TRUE(row->toolTip(column).contains(expected))
                        << column << ": " << row->toolTip(column).toStdString() << "\nexpected: "
                        << expected.toStdString();
                // Read as a screen reader reads the list: the number's cell and its description.
                const QStringList read = AccessibleNodeTexts(&m);
                EXPECT_TRUE(read.filter(QRegularExpression("^0555 \\| ")).size() == 1 &&
                            read.filter(QRegularExpression("^0555 \\| "))[0].contains(expected))
                    << read.join('\n').toStdString()
                    << "\nexpected: " << expected.toStdString();
            });
            window.reset();
            std::filesystem::remove(job);
            IniFile(SettingsFileName()).WriteString("MailFax", "DialPrefix", "");
        }
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}
