// The faxes manager through the real main window's "Manage faxes" command,
// offscreen: its pages from the fax logs and the job folder on disk, every
// command against those files, and the viewer's controls.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "core/FileIO.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/TelFaxPrinter.h"
#include "fax/gui/TelFaxViewer.h"

#include "QtTestApp.h"
#include "core/TempDir.h"
#include "TestFaxes.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>

using namespace vl;

namespace {

// Gives each test a fresh temporary folder with a phone book, both fax logs and the images they
// name. SetUp writes these before Start opens the window on the book; Manage then hands the open
// dialog to the test body. A test has to write its job files after Start, because jobFolder is
// empty until then.
class FaxesManagerShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("VELLICHORUM_HOME", home.Path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // What the program writes (the fax job folder) stays in the test's own folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        ASSERT_EQ(test::WriteBandedFax(sentImage, {100, 90}, {10, 20}, true), 0);
        // Three pages, 60, 70 and 80 high; the export test tells the pages apart by these heights.
        ASSERT_EQ(test::WriteBandedFax(receivedImage, {60, 70, 80}, {5, 6, 7}, true), 0);
        TPhoneBook book;
        SavePhoneBook(bookFile, book);
        // One failed record between two good ones, all naming the same image, so that deletes and
        // resends meet a shared file.
        log = {Log("0101", 0), Log("0202", -8064), Log("0303", 0)};
        SaveSentFaxLog(FaxLogFileName(bookFile), log);
        SaveReceivedFaxLog(ReceivedFaxLogFileName(bookFile), {{"REMOTE", receivedImage, 46371.5}});
    }
    void TearDown() override {
        // The window goes first, while the message handler and the program folder are still in
        // place. The handler captures this fixture, so it has to be taken out before the fixture
        // is destroyed.
        window.reset();
        SetMessageBoxHandler({});
        SetProgramFolder("");
        ::unsetenv("VELLICHORUM_HOME");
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
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugFaxDesk(*window);
        window->PrinterNames = [] { return QStringList(); };
        window->ExitPrompt = [](QWidget*) { return 7; };
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        // Used as a plain prefix: the tests append file names to it without adding a separator.
        jobFolder = window->TelFaxServerManager->MonitorDir();
    }
    // Runs "Manage faxes"; body sees the manager while it is open.
    void Manage(const std::function<void(TFFaxesManager&)>& body) {
        int shown = 0;
        // Takes the place of the modal loop: the body runs while RunCommand is still on the stack,
        // and the dialog then counts as rejected. shown and body are captured by reference, so the
        // command has to open the dialog before it returns.
        window->ExecDialog = [&](QDialog& dialog) {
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
        // Without this count, a command that opened no dialog would skip the checks in the body
        // unnoticed.
        EXPECT_EQ(shown, 1);
    }
    static QStringList Column(QTreeWidget* list, int column) {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
        return out;
    }
    // Rows are positions on the page, not record numbers. The Select flag adds each row to the
    // ones before it, and the last row given ends up current.
    static void Select(QTreeWidget* list, std::initializer_list<int> rows) {
        list->clearSelection();
        for (int r : rows) list->setCurrentItem(list->topLevelItem(r), 0, QItemSelectionModel::Select);
        QApplication::processEvents();
    }

    // Declared first because the paths below are built from it and members are initialised in
    // order of declaration. It is also destroyed after the window.
    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    std::string sentImage = home.File("F_12_13_26 14_05.fxi");
    std::string receivedImage = home.File("FAX00001.fxi");
    std::vector<TFaxLog> log;
    std::string jobFolder;
    QStringList messages;
    int beeps = 0;
    std::unique_ptr<TFVellichorum> window;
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
        // Column 9 holds the record's place in the whole log, not on the page: 0202 has place 1
        // and is on the error page, so 0 is followed by 2.
        EXPECT_EQ(Column(m.LVSend, 9), QStringList({"0", "2"}));
        EXPECT_EQ(Column(m.LVSend, 3), QStringList({"F_12_13_26 14_05.fxi", "F_12_13_26 14_05.fxi"}));
        // The pages are numbered 0 sent, 1 waiting, 2 failed and 3 received.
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

TEST_F(FaxesManagerShellTest, ResendAndErrorsResendWriteOneJobPerFax) {
    Start();
    Manage([&](TFFaxesManager& m) {
        // Both rows name the same image, so they become two recipients of one job, which is named
        // after the image with the extension fxj.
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
        // The two recipients already in the job plus the failed one. A job written anew would give
        // 1, and a read that added to the reused vector would give 5.
        EXPECT_EQ(recipients.size(), 3u);
        EXPECT_EQ(m.LVError->topLevelItemCount(), 0);
    });
    // The failed record left the fax log at once.
    const auto left = ReadFaxLog(FaxLogFileName(bookFile));
    // Resending takes only the failed record out of the log; the two good ones stay although they
    // were queued again too.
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
    // r is reused, so 0998 becomes the second recipient with the same far send time as the first.
    r.PhoneNumber = "0998";
    TTelFaxJobHandler::AppendRecipient(job, r);
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(1);
        Select(m.LVOnHold, {1});
        m.BTSendNow->click();
        TFaxRecipientRec read;
        // Recipients count from 0, so 1 is the 0998 on the second row. Send now has to bring its
        // time below the 50000 it was created with.
        ASSERT_EQ(TTelFaxJobHandler::ReadRecipient(job, 1, read), 0);
        EXPECT_LT(read.SendTime, 50000);
        EXPECT_EQ(read.Status, kRecipientPending);

        Select(m.LVOnHold, {0});
        m.BTDeleteHold->click();
        EXPECT_EQ(Column(m.LVOnHold, 1), QStringList({"0998"}));
        // With 0999 gone, 0998 has moved up to row 0. Stopping this last recipient also removes
        // the job file, as the check after Manage shows.
        Select(m.LVOnHold, {0});
        m.BTDeleteHold->click();
        EXPECT_EQ(m.LVOnHold->topLevelItemCount(), 0);
    });
    EXPECT_FALSE(FileExists(job));
}

TEST_F(FaxesManagerShellTest, DeletesRewriteTheLogsAndRemoveOnlyUnusedImages) {
    Start();
    Manage([&](TFFaxesManager& m) {
        Select(m.LVSend, {0});
        m.BTDelete->click();
        // 0303 was record 2 and becomes 1 once 0101 is gone. The page has to renumber, or the
        // number would no longer match the rewritten log.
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
    // Printing goes to a PDF file, so the print command needs no printer and can be checked by
    // that file.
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

        // 400 and 25 are the ends of the zoom range: one step further beeps and leaves the
        // percentage alone.
        m.N400PercentItem->trigger();
        m.ZoomInItem->trigger();
        EXPECT_EQ(m.ZoomPercent, 400);
        EXPECT_EQ(beeps, 1);
        m.N25PercentItem->trigger();
        m.ZoomOutItem->trigger();
        EXPECT_EQ(m.ZoomPercent, 25);
        EXPECT_EQ(beeps, 2);
        // A step is 25 points, so four steps from 25 pass 50, 75 and 100 and end at 125.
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
        // From page 1 the three clicks give 2, 3 and 3 again. Page 3 has to stay on show for the
        // export check below.
        m.SBNext->click();
        m.SBNext->click();
        m.SBNext->click();
        EXPECT_EQ(m.FaxViewer->GetActivePage(), 3u);
        EXPECT_EQ(m.StatusPanel->text().toStdString(), "  Viewing page 3 of 3 in " + receivedImage);

        const std::string out = home.File("out.png");
        // Page 1 takes the given name; the later pages get their number before the extension.
        m.ExportPages(out);
        const int heights[] = {60, 70, 80};
        const std::string names[] = {out, home.File("out2.png"), home.File("out3.png")};
        // Page 3 is on show and turned by 90 degrees, so its height of 80 is found as the width of
        // the image. Pages 1 and 2 come out upright.
        for (int i = 0; i < 3; ++i) {
            const QImage page(QString::fromStdString(names[i]));
            ASSERT_FALSE(page.isNull()) << names[i];
            // The page on show comes turned by the viewer's rotation.
            EXPECT_EQ(i == 2 ? page.width() : page.height(), heights[i]) << names[i];
        }
        m.PrintFaxItem->trigger();

        m.CloseItem->trigger();
        EXPECT_TRUE(m.FaxViewer->FileName().isEmpty());
        EXPECT_EQ(m.StatusPanel->text(), "  No file loaded");
        EXPECT_FALSE(m.ZoomInItem->isEnabled());
    });
    EXPECT_TRUE(FileExists(pdf));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(FaxesManagerShellTest, AFinishedReceiveRefreshesTheOpenManager) {
    Start();
    auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
    ASSERT_NE(events, nullptr);
    Manage([&](TFFaxesManager& m) {
        m.PageControl1->setCurrentIndex(3);
        EXPECT_EQ(m.LVReceived->topLevelItemCount(), 1);
        // Reports a finished receive with result 0 and the image the log already names. The list
        // has to grow from one row to two while the dialog stays open, so a repeated image does
        // not merge the rows.
        events->TelFaxServerFaxServerFinish(fsmReceiving, 0, receivedImage, "SECOND");
        EXPECT_EQ(m.LVReceived->topLevelItemCount(), 2);
    });
}

} // namespace
