// Printing to fax through the real main window, offscreen: a document handed
// over on the fax printer's socket (as the printer's backend does) with the
// chooser, and the compose window's fax pages for faxing lists and for one
// number; the jobs, counters, history and fax pages each route makes.
#include "faxdesk/FaxHistory.h"
#include "faxdesk/gui/ChooseFaxingList.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/FaxDriverChannel.h"
#include "fax/FaxImage.h"
#include "fax/TelFaxDriverInterface.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include "QtTestApp.h"
#include "fax/FaxTestUtil.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace vl;

namespace {

// Drives the real main window through its fax routes and checks the jobs, counters and history
// each one leaves. The fixture fills a temporary folder with a small book, then Start opens the
// window on it with a fixed clock, a job recorder in place of the job writer and a callback in
// place of modal dialogs. Each test sets that callback first, then prints over the socket, runs a
// command or clicks a button; the callback works the dialog, and the test reads what was recorded.
// Recorders add up within a test, so later steps compare with totals or clear them.
TEnreg Contact(const char* first, const char* surname, const char* fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.Fax = fax;
    return c;
}

class FaxRouteShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        ::setenv("VELLICHORUM_RUNTIME_DIR", home.File("run").c_str(), 1);
        // The window reads its own data from the program folder, so the temporary folder needs
        // copies; the chooser's title checked below comes from a language file.
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        // Message boxes are collected as text, since a real modal box would stop the run; a test
        // can then also require that there were none.
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });
        TPhoneBook book;
        book.Contacts = {Contact("Ann", "Lee", "0101"), Contact("Bo", "Ng", "0202"), Contact("Cy", "Durr", "0303"),
                         Contact("Di", "Egg", "0404")};
        // The numbers are positions in Contacts: Clients is Ann and Cy (0101, 0303), Press is Di
        // and Ann (0404, 0101). Ann is in both lists on purpose, so faxing both shows whether a
        // repeated contact is kept.
        book.FaxingLists = {{"Clients", "paying", {0, 2}, "ACME", ""}, {"Press", "", {3, 0}, "", ""}};
        // The book must be on disk before Start, because the window is given only its path.
        SavePhoneBook(bookFile, book);
        SaveHistoryFiles(bookFile, book);
    }
    void TearDown() override {
        // The window goes first, while the message handlers and the program folder it may use
        // while closing are still set. The handlers capture this fixture, so they are removed
        // before it goes.
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        SetProgramFolder("");
        ::unsetenv("VELLICHORUM_RUNTIME_DIR");
    }

    void Start() {
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugFaxDesk(*window);
        window->PrinterNames = [] { return QStringList(); };
        window->ExitPrompt = [](QWidget*) { return 7; };
        // Stands in for running a dialog modally. The callback must close the dialog itself, by a
        // button or reject, because its result is read as soon as the callback returns; with no
        // callback set, every dialog counts as cancelled.
        window->ExecDialog = [this](QDialog& dialog) {
            if (!answer) return static_cast<int>(QDialog::Rejected);
            answer(dialog);
            return dialog.result();
        };
        window->show();
        QApplication::processEvents();
        // Finding the route and replacing its hooks has to wait until the window is set up, hence
        // the events processed just before.
        ASSERT_TRUE(window->SetupDone());
        route = window->findChild<TFaxRoute*>("FaxRoute");
        ASSERT_NE(route, nullptr);
        // File names and history take their time from here. 14:05:30 on 13 December 2026 gives
        // "F_12_13_26 14_05": the seconds are dropped, so two documents in one test ask for the
        // same name.
        route->Clock = [] { return EncodeDate(2026, 12, 13) + EncodeTime(14, 5, 30); };
        route->WriteJob = [this](const TFaxJobSpec& job) { jobs.push_back(job); };
        route->QueryJobsNow = [this] { ++queries; };
        ASSERT_TRUE(window->TelFaxDriverInterface->Listening());
        // The handler already in place is kept and run first, and the count rises after it. Once
        // docEnds has grown, whatever the handler did, jobs included, is there to check.
        auto handler = window->TelFaxDriverInterface->OnDocEnd;
        window->TelFaxDriverInterface->OnDocEnd = [this, handler](TTelFaxDriverInterface* sender) {
            handler(sender);
            ++docEnds;
        };
    }

    // What the printer's backend does: document start, the fax pages written
    // where the program said, document end.
    std::string PrintDocument(const std::string& title) {
        // Read on the window's own thread before the driver starts, so the driver does not touch
        // the window.
        const std::string socket = window->TelFaxDriverInterface->SocketPath();
        const int endsBefore = docEnds;
        // Hands the work back and forth: 1 means the reply has come, 2 that the page is written, 3
        // that the end has been sent. Being atomic, it also orders the use of the two strings, so
        // the main thread may read the reply once it sees 1.
        std::atomic<int> stage{0};
        // This string hides the fixture's dialog callback of the same name; here it is the image
        // path the program replied with.
        std::string answer, error;
        // The sender waits for a reply that the window gives while its events are processed, so
        // sending from the window's thread would block both sides.
        std::thread driver([&] {
            TDriverMessage reply;
            if (SendDriverMessage(socket, deDocStart, title, true, 20000, reply, error)) answer = reply.Text;
            stage = 1;
            while (stage != 2) QThread::msleep(2);
            TDriverMessage none;
            // The end carries the path from the reply and asks for no answer, so it can return
            // before the window has handled it.
            SendDriverMessage(socket, deDocEnd, answer, false, 0, none, error);
            stage = 3;
        });
        // Keeps the window answering while the driver works. It gives up after 20000 rounds of at
        // least 1 ms, about 20 seconds or more, without failing by itself; the checks after it
        // report what did not happen.
        auto pump = [](auto done) {
            for (int i = 0; i < 20000 && !done(); ++i) {
                QApplication::processEvents();
                QThread::msleep(1);
            }
        };
        pump([&] { return stage == 1; });
        // One page of 100 lines, each 1728 / 8 = 216 bytes.
        test::Raster page(100, test::Line(1728 / 8, 0xF0));
        EXPECT_EQ(test::WriteFxi(answer, {page}, 1728, true), 0) << answer;
        stage = 2;
        pump([&] { return stage == 3; });
        // The thread uses this function's locals by reference, so it has to end before they do.
        driver.join();
        // The end's handler runs once its message is read.
        pump([&] { return docEnds > endsBefore; });
        EXPECT_GT(docEnds, endsBefore);
        return answer;
    }

    // Declared first because bookFile's initialiser uses it; it is also destroyed last, after the
    // window.
    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
    TFaxRoute* route = nullptr;
    std::function<void(QDialog&)> answer;
    std::vector<TFaxJobSpec> jobs;
    int queries = 0;
    int docEnds = 0;
};

TEST_F(FaxRouteShellTest, PrintedDocumentGoesToTheListsChosenInTheChooser) {
    Start();
    int choosers = 0;
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        // A failed ASSERT leaves only this callback, not the test; the dialog then stays
        // unaccepted.
        ASSERT_NE(chooser, nullptr);
        ++choosers;
        dialog.show();
        EXPECT_EQ(chooser->windowTitle(), "Recipient");  // as the language file names it
        ASSERT_EQ(chooser->CLBFaxingLists->count(), 2);
        // With no list checked and no number typed there is no recipient, so the button starts
        // disabled.
        EXPECT_FALSE(chooser->Button1->isEnabled());
        chooser->CLBFaxingLists->item(0)->setCheckState(Qt::Checked);
        chooser->EFaxNumber->setText("0999");  // ignored: a list is checked
        EXPECT_TRUE(chooser->Button1->isEnabled());
        chooser->Button1->click();
    };
    const std::string image = PrintDocument("Offer.pdf");
    EXPECT_EQ(image, home.File("F_12_13_26 14_05.fxi"));
    EXPECT_EQ(window->TelFaxDriverInterface->DocName(), "Offer.pdf");
    EXPECT_EQ(choosers, 1);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].JobFileName, home.File("F_12_13_26 14_05.fxj"));
    EXPECT_EQ(jobs[0].FaxFileName, image);
    EXPECT_EQ(jobs[0].Sender, "Clients");
    ASSERT_EQ(jobs[0].Recipients.size(), 2u);
    EXPECT_EQ(jobs[0].Recipients[1].PhoneNumber, "0303");
    EXPECT_EQ(jobs[0].Recipients[1].HeaderRecipient, "Cy Durr");
    // Counts recipients, not jobs: one job to Clients adds 2.
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(window->Book().SentFaxes.empty());  // the chooser keeps no history

    // A second document in the same minute gets a name of its own; Cancel queues nothing.
    answer = [](QDialog& dialog) { dialog.reject(); };
    EXPECT_EQ(PrintDocument("Second.pdf"), home.File("F_12_13_26 14_05-2.fxi"));
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(queries, 1);
}

TEST_F(FaxRouteShellTest, ComposeWindowFaxesItsPageToTheCheckedLists) {
    Start();
    bool composed = false;
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        composed = true;
        dialog.show();
        EXPECT_TRUE(compose->BtnSendMail2->isEnabled());
        ASSERT_EQ(compose->CLBDestinataires->count(), 2);
        compose->CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose->CLBDestinataires->item(1)->setCheckState(Qt::Checked);
        // Enough lines to run over one page, so that the page break is tested too.
        compose->Edit->setPlainText(QString("A fax page of the compose window.\n").repeated(120));
        compose->BtnSendMail2->trigger();
    };
    ASSERT_TRUE(window->RunCommand("WriteFaxClick"));
    ASSERT_TRUE(composed);
    EXPECT_FALSE(window->ComposeFax.ComposeWindowOpen());
    const std::string image = home.File("F_12_13_26 14_05.fxi");
    // The page drawn in process: fine fax pages, the text on them, more than one page for 120 lines.
    FaxFileHeader header;
    ASSERT_EQ(ReadFaxFileHeader(image, header), 0);
    EXPECT_GE(header.PageCount, 2);
    test::Raster lines;
    ASSERT_EQ(test::ReadPage(image, 1, lines), 0);
    EXPECT_EQ(lines.size(), 2292u);
    // A page has 2292 x 1728 = 3,960,576 dots, so the 10000 asked for is about 0.25 percent: a low
    // bar that a blank page still fails.
    size_t black = 0;
    for (const auto& l : lines)
        for (uint8_t b : l) black += std::popcount(b);
    EXPECT_GT(black, 10000u);

    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].Sender, "Clients");
    EXPECT_EQ(jobs[1].Sender, "Press");
    // Each checked list makes its own job. The second job file takes "~2", unlike the "-2" of a
    // second image in the same minute.
    EXPECT_EQ(jobs[1].JobFileName, home.File("F_12_13_26 14_05~2.fxj"));
    EXPECT_EQ(route->Batch.FaxQueuedCount, 4);
    EXPECT_EQ(queries, 0);  // the compose window's jobs wait for the next query
    // Two jobs, but one sending, so one history record holds both lists.
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    const TSendFaxes& h = window->Book().SentFaxes[0];
    EXPECT_EQ(h.Date, "12 13 26");
    EXPECT_EQ(h.Time, "14 05");
    // The lists are joined in order, {0, 2} then {3, 0}, and Ann's second entry is kept; the
    // queued count of 4 includes her twice as well.
    EXPECT_EQ(h.Recipients, (std::vector<int32_t>{0, 2, 3, 0}));
    EXPECT_EQ(h.FaxFile, image);
    EXPECT_TRUE(FileExists(FaxHistoryFileName(bookFile)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(FaxRouteShellTest, QuickFaxGoesToTheTypedNumberWithoutHistory) {
    Start();
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        // The flag is set only while the window is open; it is checked again after the command
        // returns.
        EXPECT_TRUE(route->QuickFaxOpen);
        compose->EFaxNumber->setText("5551234");
        compose->EFaxHeader->setText("From the desk");
        compose->Edit->setPlainText("Short note.");
        compose->BtnSendMail2->trigger();
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    EXPECT_FALSE(route->QuickFaxOpen);
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].Recipients.size(), 1u);
    EXPECT_EQ(jobs[0].Recipients[0].PhoneNumber, "5551234");
    EXPECT_EQ(jobs[0].Recipients[0].HeaderLine, "From the desk");
    // A typed number has no contact to name, so this fixed text takes the name's place.
    EXPECT_EQ(jobs[0].Recipients[0].HeaderRecipient, "Quick Fax");
    EXPECT_TRUE(window->Book().SentFaxes.empty());

    // Without a number nothing is sent and the window closes.
    jobs.clear();
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        dialog.show();
        compose->BtnSendMail2->trigger();
        EXPECT_FALSE(compose->isVisible());
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    EXPECT_TRUE(jobs.empty());
}

} // namespace

namespace {

TEST_F(FaxRouteShellTest, AContactsFaxButtonFaxesThatNumberWithHistory) {
    Start();
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(2));
    // Lets the window catch up with the newly focused contact before its fax button is looked at.
    QApplication::processEvents();
    auto* button = window->findChild<QAbstractButton*>("FlatSpeedButton3");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        EXPECT_EQ(compose->EFaxNumber->text(), "0303");
        compose->Edit->setPlainText("For Cy.");
        compose->BtnSendMail2->trigger();
    };
    button->click();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Recipients[0].PhoneNumber, "0303");
    EXPECT_EQ(jobs[0].Recipients[0].HeaderRecipient, "Cy Durr");
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    // The number came from a contact, so the sending is recorded under that contact's position, 2,
    // whereas a typed number leaves no record.
    EXPECT_EQ(window->Book().SentFaxes[0].Recipients, (std::vector<int32_t>{2}));
}

} // namespace
