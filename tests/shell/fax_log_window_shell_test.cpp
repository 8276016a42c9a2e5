// The fax log window through the real main window's "Resend faxes" command,
// offscreen: its text from the book's fax report and its print to PDF, read
// back with poppler's pdftotext.
#include "faxdesk/gui/FaxLogWindow.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/PlugFaxDesk.h"
#include "fax/TelFaxJobHandler.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/StoredData.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "faxdesk/FaxLogs.h"

#include "faxdesk/MailPeers.h"
#include "FaxDeskShell.h"
#include "QtTestApp.h"
#include "ShellHome.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <filesystem>

using namespace vl;

namespace {

// Drives the fax log window inside a running main window and compares what it shows with known
// records. Records reach it in two ways: written straight to a report file before the window
// opens, or produced by handing recipient completions to the route's batch. The window is then
// reached through the command, where the ExecDialog hook stands in for the modal run, or as a
// child of the main window once a batch has ended. Settings and language strings are written
// before the main window starts, and events are processed before results are read.
class FaxLogWindowShellTest : public test::ShellHomeTest {
protected:
    // The base set-up runs first because the paths below come from its home folder. The two result
    // texts are keyed by the positive code, so a failure of -8050 is looked up as "8050".
    void SetUp() override {
        ShellHomeTest::SetUp();
        IniFile lang(home.File("languages/English.lang"));
        lang.WriteString("FaxErrorCode", "0", "Fax sent");
        lang.WriteString("FaxErrorCode", "8050", "Line busy");
        IniFile ini(SettingsFileName());
        ini.WriteString("User", "Company", "ACME");
        ini.WriteString("User", "Name", "Jo Doe");
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
    }
    // Builds the report field by field: six strings, the page count, the date and time, then the
    // result. The order must match what the window's reader expects, since a swapped field would
    // shift everything after it. Recipient, fax file and header are the same in both records.
    void WriteReport() {
        std::string out;
        auto rec = [&out](const char* sender, const char* number, const char* cover, int32_t pages, uint32_t result) {
            for (const char* t : {sender, number, "Ann Lee", "/b/F_1.fxi", cover, "ACME fax"}) AppendStoredText(out, t);
            AppendInt32(out, pages);
            AppendStoredDateTime(out, 46370.5);
            AppendInt32(out, static_cast<int32_t>(result));
        };
        rec("Clients", "0101", "", 2, 0);
        // 57486 is -8050 kept in 16 unsigned bits (65536 - 8050), so this record checks that the
        // stored form still finds the text "Line busy".
        rec("Press", "0202", "/c/cover.txt", 1, 57486);
        WriteFileAtomically(home.File("Friends.rsd"), out);
    }
    // Runs the command; inspect sees the window while it is shown.
    void RunFaxLog(const std::function<void(TFFaxLog&)>& inspect) {
        int shown = 0;
        // Replaces the modal run: the dialog is shown, inspected and reported as rejected, so no
        // nested event loop waits for a user. Another kind of dialog fails the cast and leaves the
        // count at 0.
        window->ExecDialog = [&](QDialog& dialog) {
            auto* log = qobject_cast<TFFaxLog*>(&dialog);
            EXPECT_NE(log, nullptr);
            if (log) {
                log->show();
                QApplication::processEvents();
                inspect(*log);
                ++shown;
            }
            return static_cast<int>(QDialog::Rejected);
        };
        ASSERT_TRUE(window->RunCommand("TBErrorousClick"));
        // Exactly one run proves that inspect was called; without this, a command that opened
        // nothing would pass with its checks skipped.
        EXPECT_EQ(shown, 1);
    }
};

TEST_F(FaxLogWindowShellTest, ShowsTheReportAndPrintsIt) {
    WriteReport();
    Start();
    const std::string pdf = home.File("log.pdf");
    QString text;
    RunFaxLog([&](TFFaxLog& log) {
        EXPECT_EQ(log.windowTitle(), "Fax log");
        EXPECT_TRUE(log.RELog->isReadOnly());
        text = log.RELog->toPlainText();
        // Must be set before the click below, because printing asks it to prepare the printer. It
        // sends the output to a PDF file, so no real printer is needed.
        log.PreparePrinter = [&pdf](QPrinter& printer) {
            EXPECT_EQ(printer.docName(), "Fax log");
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(QString::fromStdString(pdf));
        };
        log.BtprintLog->click();
    });
    const QString sep(49, '_');
    const QStringList want = {
        "ACME", "Jo Doe", "", "", "  ", "",
        sep, "Fax N: 1", "Sender : Clients", "Fax number : 0101", "Recipient's name : Ann Lee",
        "Fax file : /b/F_1.fxi", "Fax cover : ", "Fax header : ACME fax", "Number of pages : 2",
        QString::fromStdString("Date and time : " + DateToStr(46370.5) + " " + TimeToStr(46370.5)),
        "Fax result : Fax sent", sep, "",
        sep, "Fax N: 2", "Sender : Press", "Fax number : 0202", "Recipient's name : Ann Lee",
        "Fax file : /b/F_1.fxi", "Fax cover : /c/cover.txt", "Fax header : ACME fax", "Number of pages : 1",
        QString::fromStdString("Date and time : " + DateToStr(46370.5) + " " + TimeToStr(46370.5)),
        "Fax result : Line busy", sep, ""};
    EXPECT_EQ(text.split('\n'), want);
    const std::string printed = test::RunPython({"-c",
        "import subprocess,sys; sys.stdout.write(subprocess.run(['pdftotext','-layout','" + pdf +
        "','-'],capture_output=True,text=True).stdout)"});
    // Searches for single lines rather than comparing the whole text, since the layout mode may
    // add spacing and page breaks.
    for (const char* line : {"ACME", "Fax N: 1", "Sender : Clients", "Fax result : Line busy", "Fax N: 2"})
        EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(FaxLogWindowShellTest, WithoutAReportTheWindowIsEmpty) {
    Start();
    // Company and name are set here, yet nothing is expected: without a report even the heading is
    // left out.
    RunFaxLog([](TFFaxLog& log) { EXPECT_TRUE(log.RELog->toPlainText().isEmpty()); });
}

TEST_F(FaxLogWindowShellTest, AtTheEndOfABatchItShowsBesideTheWindowBeingTypedInAtItsFirstRecord) {
    // No identity: the heading is blank lines.
    {
        // Overrides the identity from SetUp, and must do so before Start.
        IniFile ini(SettingsFileName());
        ini.WriteString("User", "Company", "");
        ini.WriteString("User", "Name", "");
    }
    Start();
    auto* route = window->findChild<TFaxRoute*>("FaxRoute");
    ASSERT_NE(route, nullptr);
    // The user types in a dialog while the batch ends.
    QDialog typing(window.get());
    auto* edit = new QLineEdit(&typing);
    typing.show();
    typing.activateWindow();
    edit->setFocus();
    QApplication::processEvents();
    // Confirms that the focus really landed in the edit; otherwise the later focus checks would
    // prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // A window run modally would take the focus: none may be.
    int modalRuns = 0;
    window->ExecDialog = [&modalRuns](QDialog& dialog) {
        ++modalRuns;
        dialog.show();
        QApplication::processEvents();
        return static_cast<int>(QDialog::Rejected);
    };
    constexpr int kRecipients = 12;
    route->Batch.Begin();
    // The count equals the number of completions sent below, so the twelfth is the one that
    // finishes the batch.
    route->Batch.FaxQueuedCount = kRecipients;
    route->Batch.JobCovers[home.File("F_12_13_26 14_05.fxj")] = "";
    for (int i = 0; i < kRecipients; ++i) {
        TFaxJobHeaderRec header;
        header.Sender = "Clients";
        TFaxRecipientRec recipient;
        recipient.PhoneNumber = "0101" + std::to_string(i);
        recipient.HeaderRecipient = "Ann Lee";
        // Even indexes succeed and odd ones are busy: 0 gives 0, 1 gives -8050, so six of each.
        recipient.LastError = i % 2 ? -8050 : 0;
        route->ManagerRecipientComplete(home.File("F_12_13_26 14_05.fxj"), header, recipient);
        QApplication::processEvents();
    }
    QApplication::processEvents();
    EXPECT_EQ(modalRuns, 0);
    auto* log = window->findChild<TFFaxLog*>();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_FALSE(log->isModal());
    // The dialog keeps the focus; typing goes on there.
    EXPECT_EQ(QApplication::activeWindow(), &typing);
    EXPECT_EQ(QApplication::focusWidget(), edit);
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(edit->text(), "abc");
    // The view starts at the first record, not at the blank heading.
    ASSERT_GT(log->RELog->verticalScrollBar()->maximum(), 0);
    // Takes the text block under the view's top left corner, which shows where the view is
    // scrolled to.
    const QTextBlock top = log->RELog->cursorForPosition(QPoint(2, 2)).block();
    // Block 6 is the separator above the first record, after the six heading lines (0 to 5), which
    // are there even with no identity.
    EXPECT_EQ(top.blockNumber(), 6);
    EXPECT_EQ(top.next().text(), "Fax N: 1");
    // A later batch refreshes the same window.
    route->Batch.Begin();
    route->Batch.FaxQueuedCount = 1;
    route->Batch.JobCovers[home.File("F_12_13_26 14_06.fxj")] = "";
    TFaxJobHeaderRec header;
    TFaxRecipientRec recipient;
    recipient.PhoneNumber = "0202";
    route->ManagerRecipientComplete(home.File("F_12_13_26 14_06.fxj"), header, recipient);
    QApplication::processEvents();
    EXPECT_EQ(window->findChildren<TFFaxLog*>().size(), 1);
    log->close();
    QApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// The window still open from a batch of one book shows, at the end of a batch
// of the book opened since, the report of the book open now.
TEST_F(FaxLogWindowShellTest, AWindowStillOpenShowsTheReportOfTheBookOpenNow) {
    Start();
    auto* route = window->findChild<TFaxRoute*>("FaxRoute");
    ASSERT_NE(route, nullptr);
    // Runs a whole batch of one fax: begins it, registers its job, then reports its only recipient
    // as complete. The number also names the job file, so the two calls use different jobs.
    auto finish = [&](const std::string& number) {
        const std::string job = home.File("F_" + number + ".fxj");
        route->Batch.Begin();
        route->Batch.FaxQueuedCount = 1;
        route->Batch.JobCovers[job] = "";
        TFaxJobHeaderRec header;
        header.Sender = "Clients";
        TFaxRecipientRec recipient;
        recipient.PhoneNumber = number;
        route->ManagerRecipientComplete(job, header, recipient);
        QApplication::processEvents();
    };
    finish("0101");
    auto* log = window->findChild<TFFaxLog*>();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->RELog->toPlainText().contains("Fax number : 0101"));

    const std::string other = home.File("Other.kxd");
    TPhoneBook otherBook;
    // An empty book is saved first so that there is a file to open; the check after opening makes
    // sure the switch took place before the next batch ends.
    SavePhoneBook(other, otherBook);
    window->OnRecentFile(other);
    ASSERT_EQ(window->Book().PhoneBookFileName, other);
    finish("0202");
    ASSERT_EQ(window->findChildren<TFFaxLog*>().size(), 1);
    const QString text = log->RELog->toPlainText();
    EXPECT_TRUE(text.contains("Fax number : 0202")) << text.toStdString();
    // The first number must be gone altogether: the window is refilled from the new book's report,
    // not added to.
    EXPECT_FALSE(text.contains("0101")) << text.toStdString();
    // The report is named after the book, Other.kxd giving Other.rsd, and holds only the second
    // fax.
    EXPECT_EQ(ReadFaxReport(home.File("Other.rsd")).size(), 1u);
    log->close();
    QApplication::processEvents();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// With no book open the window shows the report that the fax server's
// completions wrote (in the user data folder), not a ".rsd" that happens to lie
// in the process's current folder.
TEST_F(FaxLogWindowShellTest, WithoutABookTheWindowReadsTheReportTheServerWrote) {
    TFaxReportRecord record;
    record.Sender = "Clients";
    record.FaxNumber = "0707";
    record.Recipient = "Ann Lee";
    record.FaxFile = "/b/F_7.fxi";
    record.ReportedAt = 46370.5;
    AppendFaxReport(FaxReportFileName(""), record, true);
    const std::string elsewhere = home.File("cwd");
    std::filesystem::create_directories(elsewhere);
    record.FaxNumber = "0999";
    // The decoy: an empty book name with the extension added would give ".rsd", which resolves
    // against the current folder. Its number, 0999, tells the two reports apart.
    AppendFaxReport(elsewhere + "/.rsd", record, true);
    const std::filesystem::path before = std::filesystem::current_path();
    // Entered before the window is built, so a relative report name would find the decoy.
    std::filesystem::current_path(elsewhere);
    // Built by hand because Start would open the fixture's book, and this case needs none.
    window = std::make_unique<TFVellichorum>(QStringList{});
    PlugMainWindow(*window);
    PlugFaxDesk(*window, *window);
    window->PrinterNames = [] { return QStringList(); };
    window->ExitPrompt = [](QWidget*) { return 7; };
    window->show();
    QApplication::processEvents();
    ASSERT_TRUE(window->Book().PhoneBookFileName.empty());
    QString text;
    RunFaxLog([&](TFFaxLog& log) { text = log.RELog->toPlainText(); });
    // The current folder belongs to the whole process, so it is put back before the texts are
    // checked.
    std::filesystem::current_path(before);
    EXPECT_TRUE(text.contains("Fax number : 0707")) << text.toStdString();
    EXPECT_FALSE(text.contains("0999")) << text.toStdString();
}

} // namespace
