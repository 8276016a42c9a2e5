// Printing to fax through the real main window, offscreen: a document handed
// over on the fax printer's socket (as the printer's backend does) with the
// chooser, and the compose window's fax pages for faxing lists and for one
// number; the jobs, counters, history and fax pages each route makes. The job
// files the fax client writes are compared byte for byte with the ones a
// Python struct peer writes from the same description, and a result recorded
// by the job queue goes into the fax log and the report.
#include "faxdesk/FaxHistory.h"
#include "core/TextCodec.h"
#include "core/DialCharacters.h"
#include "core/FaxNumber.h"
#include "faxdesk/gui/FaxPreview.h"
#include "faxdesk/gui/FaxingPage.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/ChooseFaxingList.h"
#include "faxdesk/gui/FaxRoute.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "core/FileIO.h"
#include "core/HistoryFiles.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/Registry.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "fax/FaxDriverChannel.h"
#include "fax/FaxImage.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxLogWindow.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include "FieldTyping.h"
#include "QtTestApp.h"
#include "SmallFileSystem.h"
#include "fax/FaxTestUtil.h"
#include "fax/JobTestUtil.h"
#include "OrdinaryUser.h"

#include <QMessageBox>
#include <QAbstractButton>
#include <QToolButton>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimeEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>

using namespace vl;

namespace {

TEnreg Contact(const char* first, const char* surname, const char* fax) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    c.Fax = fax;
    return c;
}

// The fixed moments: the clock of the program and the compose window's
// "send later" time (made when used: the date functions are not ready while
// statics are set up).
TDateTime FixedNow() { return EncodeDate(2026, 12, 13) + EncodeTime(14, 5, 30); }
TDateTime FixedLater() { return EncodeDate(2026, 12, 14) + EncodeTime(8, 30, 0); }

const char* const kStation = "+1 555 0100";

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void RunPeer(const char* script, const QStringList& args) {
    QProcess peer;
    // The job file peer lives with the fax front-end's tests.
    peer.start("python3", QStringList{QStringLiteral(VL_SOURCE_DIR "/tests/faxdesk/") + script} + args);
    ASSERT_TRUE(peer.waitForFinished(60000));
    ASSERT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
}

// Where two byte strings first differ, for the failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at " +
           std::to_string(i);
}

QString Text(const std::string& stored) { return Win1252ToQString(stored); }

// A job file as it should be on disk.
struct WantRecipient {
    std::string Number, Header, Recipient;
    TDateTime Time;
};
struct WantJob {
    std::string JobFile, Sender, Cover, Image;
    std::vector<WantRecipient> Recipients;
};

class FaxRouteShellTest : public ::testing::Test {
protected:
    // The chooser's answer that sends the document to the first faxing list.
    static void ChooseTheFirstList(QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        dialog.show();
        chooser->CLBFaxingLists->item(0)->setCheckState(Qt::Checked);
        chooser->Button1->click();
    }
    void SetUp() override {
        test::App();
        SetProgramFolder(home.Path().string());
        ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
        // The job folder is in the user's data folder.
        ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
        ::setenv("VELLICHORUM_RUNTIME_DIR", home.File("run").c_str(), 1);
        for (const char* folder : {"files", "languages", "help"})
            std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                                  std::filesystem::copy_options::recursive);
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });
        TPhoneBook book;
        book.Contacts = {Contact("Ann", "Lee", "0101"), Contact("Bo", "Ng", "0202"), Contact("Cy", "Durr", "0303"),
                         Contact("Di", "Egg", "0404")};
        WriteFileAtomically(cover, "Dear client,\r\nplease find our offer.\r\n");
        book.FaxingLists = {{"Clients", "paying", {0, 2}, "ACME", cover}, {"Press", "", {3, 0}, "", ""}};
        SavePhoneBook(bookFile, book);
        SaveHistoryFiles(bookFile, book);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        SetProgramFolder("");
        ::unsetenv("VELLICHORUM_RUNTIME_DIR");
        ::unsetenv("XDG_DATA_HOME");
    }

    void Start() {
        // A modem is set up (its device is not there): faxes are only queued here.
        Registry().WriteString(kModemClassKey, "AttachedTo", "COM12");
        window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
        PlugMainWindow(*window);
        PlugFaxDesk(*window, *window);
        window->PrinterNames = [] { return QStringList(); };
        window->ExitPrompt = [](QWidget*) { return 7; };
        window->ExecDialog = [this](QDialog& dialog) {
            // The modem's device is not there: each queued fax is followed by the
            // window that says so.
            if (dialog.objectName() == "NoModemBox") {
                modemNotices << qobject_cast<QMessageBox*>(&dialog)->text();
                return static_cast<int>(QMessageBox::Ok);
            }
            if (!answer) return static_cast<int>(QDialog::Rejected);
            answer(dialog);
            return dialog.result();
        };
        window->show();
        QApplication::processEvents();
        ASSERT_TRUE(window->SetupDone());
        route = window->findChild<TFaxRoute*>("FaxRoute");
        ASSERT_NE(route, nullptr);
        route->Clock = [] { return FixedNow(); };
        window->TelFaxServer->SetStationID(kStation);
        // The jobs go through the fax client as in use; the test also keeps what was asked for.
        ASSERT_TRUE(route->WriteJob);
        route->WriteJob = [this, write = route->WriteJob](const TFaxJobSpec& job) {
            jobs.push_back(job);
            write(job);
        };
        // The fax server's query and page count are bound; the test counts the queries.
        ASSERT_TRUE(route->QueryJobsNow);
        ASSERT_TRUE(route->SentPages);
        EXPECT_EQ(route->SentPages(), 0);
        route->QueryJobsNow = [this] { ++queries; };
        ASSERT_TRUE(window->TelFaxDriverInterface->Listening());
        auto handler = window->TelFaxDriverInterface->OnDocEnd;
        window->TelFaxDriverInterface->OnDocEnd = [this, handler](TTelFaxDriverInterface* sender) {
            handler(sender);
            ++docEnds;
        };
    }

    // What the printer's backend does: document start, the fax pages written
    // where the program said, document end.
    std::string PrintDocument(const std::string& title) {
        const std::string socket = window->TelFaxDriverInterface->SocketPath();
        const int endsBefore = docEnds;
        std::atomic<int> stage{0};
        std::string answer, error;
        std::thread driver([&] {
            TDriverMessage reply;
            if (SendDriverMessage(socket, deDocStart, title, true, 20000, reply, error)) answer = reply.Text;
            stage = 1;
            while (stage != 2) QThread::msleep(2);
            TDriverMessage none;
            SendDriverMessage(socket, deDocEnd, answer, false, 0, none, error);
            stage = 3;
        });
        auto pump = [](auto done) {
            for (int i = 0; i < 20000 && !done(); ++i) {
                QApplication::processEvents();
                QThread::msleep(1);
            }
        };
        pump([&] { return stage == 1; });
        test::Raster page(100, test::Line(1728 / 8, 0xF0));
        EXPECT_EQ(test::WriteFxi(answer, {page}, 1728, true), 0) << answer;
        stage = 2;
        pump([&] { return stage == 3; });
        driver.join();
        // The end's handler runs once its message is read.
        pump([&] { return docEnds > endsBefore; });
        EXPECT_GT(docEnds, endsBefore);
        return answer;
    }

    // The job file on disk equals the one the peer writes from the description.
    void ExpectJobFile(const WantJob& want) {
        QJsonArray recipients;
        for (const WantRecipient& r : want.Recipients)
            recipients.append(QJsonObject{{"number", Text(r.Number)},
                                          {"header", Text(r.Header)},
                                          {"recipient", Text(r.Recipient)},
                                          {"send_time", r.Time}});
        const QJsonObject description{{"sender", Text(want.Sender)},
                                      {"cover", QString::fromStdString(want.Cover)},
                                      {"image", QString::fromStdString(want.Image)},
                                      {"recipients", recipients}};
        const std::string json = home.File("job.json"), expected = home.File("expected.fxj");
        WriteFileAtomically(json, QJsonDocument(description).toJson().toStdString());
        RunPeer("fax_jobs.py", {"expect", QString::fromStdString(json), QString::fromStdString(expected)});
        const std::string file = Bytes(want.JobFile), peer = Bytes(expected);
        ASSERT_TRUE(FileExists(want.JobFile)) << want.JobFile;
        EXPECT_TRUE(file == peer) << want.JobFile << ": " << FirstDifference(file, peer);
        // The client's own reader agrees on the count.
        TFaxJobHeaderRec header;
        std::vector<TFaxRecipientRec> records;
        TTelFaxJobHandler::ReadJobFile(want.JobFile, header, records);
        EXPECT_EQ(records.size(), want.Recipients.size());
    }

    // Runs the compose window of a command: `fill` sets it up, the fax is sent
    // at the fixed later moment.
    void ComposeAndSend(const char* command, const std::function<void(TFWriteMail&)>& fill) {
        bool composed = false;
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            composed = true;
            dialog.show();
            fill(*compose);
            compose->CBSend->setCurrentIndex(1);
            compose->DatePicker->setDate(QDate(2026, 12, 14));
            compose->TimePicker->setTime(QTime(8, 30, 0));
            compose->BtnSendMail2->trigger();
        };
        ASSERT_TRUE(window->RunCommand(command));
        ASSERT_TRUE(composed);
    }

    std::string JobFile(const std::string& name) { return home.File("data/Vellichorum/" + name); }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    std::string cover = home.File("clients-cover.txt");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
    TFaxRoute* route = nullptr;
    std::function<void(QDialog&)> answer;
    // What the window said after queued faxes about the modem that is not there.
    QStringList modemNotices;
    std::vector<TFaxJobSpec> jobs;
    int queries = 0;
    int docEnds = 0;
};

TEST_F(FaxRouteShellTest, PrintedDocumentGoesToTheListsChosenInTheChooser) {
    Start();
    int choosers = 0;
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        ++choosers;
        dialog.show();
        EXPECT_EQ(chooser->windowTitle(), "Recipient");  // as the language file names it
        ASSERT_EQ(chooser->CLBFaxingLists->count(), 2);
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
    EXPECT_EQ(jobs[0].JobFileName, home.File("data/Vellichorum/F_12_13_26 14_05.fxj"));
    EXPECT_EQ(jobs[0].FaxFileName, image);
    EXPECT_EQ(jobs[0].Sender, "Clients");
    ASSERT_EQ(jobs[0].Recipients.size(), 2u);
    EXPECT_EQ(jobs[0].Recipients[1].PhoneNumber, "0303");
    EXPECT_EQ(jobs[0].Recipients[1].HeaderRecipient, "Cy Durr");
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(queries, 1);
    EXPECT_TRUE(window->Book().SentFaxes.empty());  // the chooser keeps no history

    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), "Clients", cover, image,
                   {{"0101", "ACME", "Ann Lee", FixedNow()}, {"0303", "ACME", "Cy Durr", FixedNow()}}});

    // A second document in the same minute gets a name of its own; Cancel queues nothing.
    answer = [](QDialog& dialog) { dialog.reject(); };
    EXPECT_EQ(PrintDocument("Second.pdf"), home.File("F_12_13_26 14_05-2.fxi"));
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_FALSE(FileExists(JobFile("F_12_13_26 14_05-2.fxj")));
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(queries, 1);

    // A third one, no list checked: the typed number only, with nothing of the
    // first job (its sender, cover page or recipients).
    answer = [](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        dialog.show();
        chooser->EFaxNumber->setText("0999");
        chooser->Button1->click();
    };
    const std::string third = PrintDocument("Third.pdf");
    EXPECT_EQ(third, home.File("F_12_13_26 14_05-3.fxi"));
    ExpectJobFile({JobFile("F_12_13_26 14_05-3.fxj"), kStation, "", third, {{"0999", kStation, "", FixedNow()}}});
    EXPECT_EQ(route->Batch.FaxQueuedCount, 1);
    EXPECT_EQ(queries, 2);
    // The first job is still there, as it was written.
    EXPECT_TRUE(FileExists(JobFile("F_12_13_26 14_05.fxj")));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

TEST_F(FaxRouteShellTest, ComposeWindowFaxesItsPageToTheCheckedLists) {
    Start();
    ComposeAndSend("WriteFaxClick", [](TFWriteMail& compose) {
        EXPECT_TRUE(compose.BtnSendMail2->isEnabled());
        ASSERT_EQ(compose.CLBDestinataires->count(), 2);
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose.CLBDestinataires->item(1)->setCheckState(Qt::Checked);
        compose.Edit->setPlainText(QString("A fax page of the compose window.\n").repeated(120));
    });
    EXPECT_FALSE(window->ComposeFax.ComposeWindowOpen());
    const std::string image = home.File("F_12_13_26 14_05.fxi");
    // The page drawn in process: fine fax pages, the text on them, more than one page for 120 lines.
    FaxFileHeader header;
    ASSERT_EQ(ReadFaxFileHeader(image, header), 0);
    EXPECT_GE(header.PageCount, 2);
    test::Raster lines;
    ASSERT_EQ(test::ReadPage(image, 1, lines), 0);
    EXPECT_EQ(lines.size(), 2292u);
    size_t black = 0;
    for (const auto& l : lines)
        for (uint8_t b : l) black += std::popcount(b);
    EXPECT_GT(black, 10000u);

    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].Sender, "Clients");
    EXPECT_EQ(jobs[1].Sender, "Press");
    EXPECT_EQ(jobs[1].JobFileName, home.File("data/Vellichorum/F_12_13_26 14_05~2.fxj"));
    EXPECT_EQ(route->Batch.FaxQueuedCount, 4);
    EXPECT_EQ(queries, 0);  // the compose window's jobs wait for the next query
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    const TSendFaxes& h = window->Book().SentFaxes[0];
    EXPECT_EQ(h.Date, "12 13 26");
    EXPECT_EQ(h.Time, "14 05");
    EXPECT_EQ(h.Recipients, (std::vector<int32_t>{0, 2, 3, 0}));
    EXPECT_EQ(h.FaxFile, image);
    EXPECT_TRUE(FileExists(FaxHistoryFileName(bookFile)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();

    // Each list its own job file: its sender, its cover page or none, its header
    // or the station's, all due at the time the window set.
    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), "Clients", cover, image,
                   {{"0101", "ACME", "Ann Lee", FixedLater()}, {"0303", "ACME", "Cy Durr", FixedLater()}}});
    ExpectJobFile({JobFile("F_12_13_26 14_05~2.fxj"), "Press", "", image,
                   {{"0404", kStation, "Di Egg", FixedLater()}, {"0101", kStation, "Ann Lee", FixedLater()}}});
}

TEST_F(FaxRouteShellTest, QuickFaxGoesToTheTypedNumberWithoutHistory) {
    Start();
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        EXPECT_TRUE(route->QuickFaxOpen);
        compose->EFaxNumber->setText("5551234");
        compose->EFaxHeader->setText("From the desk");
        compose->Edit->setPlainText("Short note.");
        compose->BtnSendMail2->trigger();
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    EXPECT_FALSE(route->QuickFaxOpen);
    // The chosen modem's device is not there: the window says the fax waits for it.
    ASSERT_EQ(modemNotices.size(), 1);
    EXPECT_TRUE(modemNotices[0].startsWith("The modem on COM12")) << modemNotices[0].toStdString();
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].Recipients.size(), 1u);
    EXPECT_EQ(jobs[0].Recipients[0].PhoneNumber, "5551234");
    EXPECT_EQ(jobs[0].Recipients[0].HeaderLine, "From the desk");
    EXPECT_EQ(jobs[0].Recipients[0].HeaderRecipient, "Quick Fax");
    EXPECT_TRUE(window->Book().SentFaxes.empty());
    const TDateTime sentAt = jobs[0].Recipients[0].ScheduledTime;  // "send now": the moment of Send
    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), kStation, "", home.File("F_12_13_26 14_05.fxi"),
                   {{"5551234", "From the desk", "Quick Fax", sentAt}}});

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
    QApplication::processEvents();
    auto* button = window->findChild<QAbstractButton*>("FlatSpeedButton3");
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        EXPECT_EQ(compose->EFaxNumber->text(), "0303");
        compose->EFaxHeader->clear();
        compose->ECoverFileName->setText(QString::fromStdString(cover));
        compose->Edit->setPlainText("For Cy.");
        compose->CBSend->setCurrentIndex(1);
        compose->DatePicker->setDate(QDate(2026, 12, 14));
        compose->TimePicker->setTime(QTime(8, 30, 0));
        compose->BtnSendMail2->trigger();
    };
    button->click();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Recipients[0].PhoneNumber, "0303");
    EXPECT_EQ(jobs[0].Recipients[0].HeaderRecipient, "Cy Durr");
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    EXPECT_EQ(window->Book().SentFaxes[0].Recipients, (std::vector<int32_t>{2}));
    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), kStation, cover, home.File("F_12_13_26 14_05.fxi"),
                   {{"0303", kStation, "Cy Durr", FixedLater()}}});
    EXPECT_EQ(queries, 0);
}

} // namespace

namespace {

TEST_F(FaxRouteShellTest, TwoDocumentsInARowShareNothing) {
    Start();
    // First a list with a cover page and a header of its own...
    ComposeAndSend("WriteFaxClick", [](TFWriteMail& compose) {
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose.Edit->setPlainText("For the clients.");
    });
    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), "Clients", cover, home.File("F_12_13_26 14_05.fxi"),
                   {{"0101", "ACME", "Ann Lee", FixedLater()}, {"0303", "ACME", "Cy Durr", FixedLater()}}});
    // ...then, in the same minute, a quick fax: one recipient, the station as
    // sender and header, no cover page.
    ComposeAndSend("TBQuickFaxClick", [](TFWriteMail& compose) {
        compose.EFaxNumber->setText("5550000");
        compose.Edit->setPlainText("Quick one.");
    });
    ExpectJobFile({JobFile("F_12_13_26 14_05-2.fxj"), kStation, "", home.File("F_12_13_26 14_05-2.fxi"),
                   {{"5550000", kStation, "Quick Fax", FixedLater()}}});
    // The fax client holds nothing of the first document either.
    const TTelFaxClient* client = route->Client();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(window->findChild<TTelFaxClient*>("TelFaxClient"), client);
    EXPECT_EQ(client->CoverFileName(), "");
    EXPECT_EQ(client->Sender(), kStation);
    EXPECT_EQ(route->Batch.FaxQueuedCount, 1);
    EXPECT_EQ(route->Batch.JobCovers.size(), 1u);
}

TEST_F(FaxRouteShellTest, AListLongerThanAJobCanHoldGoesOnInFurtherJobFiles) {
    TPhoneBook book;
    TFaxingList list{"Everyone", "", {}, "", ""};
    for (int i = 0; i < 300; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "555%04d", i);
        book.Contacts.push_back(Contact("P", std::to_string(i).c_str(), number));
        list.Members.push_back(i);
    }
    book.FaxingLists = {list};
    SavePhoneBook(bookFile, book);
    SaveHistoryFiles(bookFile, book);
    Start();
    ComposeAndSend("WriteFaxClick", [](TFWriteMail& compose) {
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose.Edit->setPlainText("To all.");
    });
    const std::string image = home.File("F_12_13_26 14_05.fxi");
    WantJob first{JobFile("F_12_13_26 14_05.fxj"), "Everyone", "", image, {}};
    WantJob second{JobFile("F_12_13_26 14_05~2.fxj"), "Everyone", "", image, {}};
    for (int i = 0; i < 300; ++i) {
        char number[16];
        std::snprintf(number, sizeof number, "555%04d", i);
        (i < 255 ? first : second).Recipients.push_back({number, kStation, "P " + std::to_string(i), FixedLater()});
    }
    ExpectJobFile(first);
    ExpectJobFile(second);
    EXPECT_FALSE(FileExists(JobFile("F_12_13_26 14_05~3.fxj")));
    EXPECT_EQ(route->Batch.FaxQueuedCount, 300);
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    EXPECT_EQ(window->Book().SentFaxes[0].Recipients.size(), 300u);
}

TEST_F(FaxRouteShellTest, ResultsTheJobQueueRecordsGoIntoTheFaxLogAndTheReport) {
    Start();
    answer = ChooseTheFirstList;
    const std::string image = PrintDocument("Offer.pdf");
    const std::string job = JobFile("F_12_13_26 14_05.fxj");
    ASSERT_TRUE(FileExists(job));

    // The fax log window shows beside the others, not modally.
    const auto logWindows = [&] {
        int shown = 0;
        for (const TFFaxLog* log : window->findChildren<TFFaxLog*>()) shown += log->isVisible() ? 1 : 0;
        return shown;
    };
    answer = [&](QDialog& dialog) {
        ADD_FAILURE() << "a window run modally: " << dialog.objectName().toStdString();
        dialog.reject();
    };
    TTelFaxServerManager* manager = window->TelFaxServerManager;
    ASSERT_TRUE(manager->Monitoring());
    manager->SetClock([] { return FixedNow() + 1.0 / 24; });
    const int16_t results[] = {0, -8050};  // sent; failed after the last attempt
    const char* const numbers[] = {"0101", "0303"};
    for (int i = 0; i < 2; ++i) {
        TFaxRecipientRec taken;
        std::string jobFile, faxFile, coverFile;
        ASSERT_TRUE(manager->TakeNextJob(window->TelFaxServer, taken, jobFile, faxFile, coverFile));
        EXPECT_EQ(jobFile, job);
        EXPECT_EQ(taken.PhoneNumber, numbers[i]);
        manager->RemoveTemporaryFiles(faxFile, coverFile);
        manager->RecordRecipientResult(jobFile, static_cast<uint16_t>(i), results[i], true);
        // The fax log window waits until the event is over.
        EXPECT_EQ(logWindows(), 0);
        QApplication::processEvents();
    }
    EXPECT_EQ(logWindows(), 1);
    EXPECT_EQ(route->Batch.FaxCompletedCount, 2);
    // Both results are in the fax log, so the finished job file is gone, the failed recipient's too.
    EXPECT_FALSE(FileExists(job));
    EXPECT_TRUE(FileExists(image));

    QJsonArray done;
    const char* const names[] = {"Ann Lee", "Cy Durr"};
    for (int i = 0; i < 2; ++i)
        done.append(QJsonObject{{"sender", "Clients"},
                                {"number", numbers[i]},
                                {"recipient", names[i]},
                                {"fax", QString::fromStdString(image)},
                                {"cover", QString::fromStdString(cover)},
                                {"header", "ACME"},
                                {"result", results[i]},
                                {"sent_at", FixedNow()},
                                {"pages", 0},
                                {"reported_at", FixedNow()}});
    const std::string json = home.File("done.json"), prefix = home.File("expected");
    WriteFileAtomically(json, QJsonDocument(done).toJson().toStdString());
    RunPeer("fax_logs.py", {"expect", QString::fromStdString(json), QString::fromStdString(prefix)});
    const std::string log = Bytes(FaxLogFileName(bookFile)), peerLog = Bytes(prefix + "fax.log");
    EXPECT_TRUE(log == peerLog) << FirstDifference(log, peerLog);
    const std::string report = Bytes(FaxReportFileName(bookFile)), peerReport = Bytes(prefix + ".rsd");
    EXPECT_TRUE(report == peerReport) << FirstDifference(report, peerReport);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// A book in a folder that is not the user's own (a team folder, a shared
// drive): the fax printer writes the image only into a folder of the job's
// owner, so the program names it in the user's data folder, and the fax log
// finds it there. A document whose start was answered but whose end never
// comes (the printer gave it up) is told.
TEST_F(FaxRouteShellTest, ABookInSomeoneElsesFolderHasItsFaxesNamedInTheUsersOwn) {
    // The program's user is root here (CI runs so); the book's folder belongs
    // to another user.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the book's folder to another user";
    ASSERT_EQ(::chown(home.Path().c_str(), 65534, 65534), 0);
    Start();
    answer = ChooseTheFirstList;
    const std::string image = PrintDocument("Offer.pdf");
    EXPECT_EQ(image, JobFile("F_12_13_26 14_05.fxi"));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].FaxFileName, image);
    EXPECT_FALSE(FileExists(home.File("F_12_13_26 14_05.fxi")));

    // The result goes into the fax log with the image where it is.
    TFaxCompletion done;
    done.JobFile = jobs[0].JobFileName;
    done.JobSender = "Clients";
    done.PhoneNumber = "0101";
    done.LastError = 0;
    done.SendTime = FixedNow();
    EXPECT_TRUE(route->RecipientComplete(done));
    const std::vector<TFaxLog> log = ReadFaxLog(FaxLogFileName(bookFile));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].FaxFile, image);

    // The printer asks for a name and gives the document up.
    window->TelFaxDriverInterface->DocEndTimeoutMs = 1;
    TDriverMessage reply;
    std::string error, named;
    std::thread driver([&] {
        if (SendDriverMessage(window->TelFaxDriverInterface->SocketPath(), deDocStart, "Minutes", true, 20000, reply,
                              error))
            named = reply.Text;
    });
    for (int i = 0; i < 20000 && messages.isEmpty(); ++i) {
        QApplication::processEvents();
        QThread::msleep(1);
    }
    driver.join();
    EXPECT_EQ(named, JobFile("F_12_13_26 14_05-2.fxi")) << error;
    EXPECT_EQ(messages, QStringList{QString::fromStdString(
                            "The fax printer started the document \"Minutes\" but never finished it: the fax image " +
                            named + " was not written and nothing was faxed. Print the document again.")});
    EXPECT_EQ(jobs.size(), 1u);
    EXPECT_EQ(docEnds, 1);
}

// Fax log lines a full disk refuses wait for room: the window says so once,
// with the write's error, that closing the program now loses them; the status
// line says it until they are written, and drops it then.
TEST_F(FaxRouteShellTest, LinesWaitingForRoomAreToldOnceAndTheNoticeEndsWhenTheyAreWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system takes root";
    Start();
    const std::string folder = home.File("full");
    test::SmallFileSystem small;
    ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 262144));
    const std::string filler = folder + "/filler";
    ASSERT_NO_FATAL_FAILURE(test::SmallFileSystem::FillUp(filler));
    window->Book().PhoneBookFileName = folder + "/Friends.kxd";
    const QString notice = UiQText(kTxtFaxLogLinesWait);
    const auto said = [&] {
        return static_cast<int>(std::count_if(messages.begin(), messages.end(),
                                              [&](const QString& m) { return m.contains(notice); }));
    };
    TFaxCompletion done;
    done.JobSender = "Clients";
    done.SendTime = FixedNow();
    for (const char* number : {"0101", "0303"}) {
        done.JobFile = JobFile(std::string("F_") + number + ".fxj");
        done.PhoneNumber = number;
        EXPECT_FALSE(route->RecipientComplete(done));  // the job keeps its result meanwhile
        QApplication::processEvents();
    }
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages[0].contains("Disk full")) << messages[0].toStdString();
    EXPECT_EQ(said(), 1) << messages.join("\n").toStdString();
    EXPECT_TRUE(window->PanelText(3).contains(notice)) << window->PanelText(3).toStdString();

    std::filesystem::remove(filler);
    EXPECT_TRUE(route->LogBacklog.Flush());
    EXPECT_FALSE(window->PanelText(3).contains(notice));
    const std::vector<TFaxLog> log = ReadFaxLog(FaxLogFileName(window->Book().PhoneBookFileName));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].FaxNumber, "0101");
    EXPECT_EQ(log[1].FaxNumber, "0303");
    EXPECT_EQ(said(), 1);
}

TEST_F(FaxRouteShellTest, JobsThatCannotBeWrittenLeaveNothingBehindAndKeepTheImage) {
    Start();
    // The job folder is not a folder: the chooser's document is not queued.
    route->JobFolder = bookFile + "/";
    answer = ChooseTheFirstList;
    const std::string image = PrintDocument("Offer.pdf");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Fax jobs cannot be written")) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(image))) << messages[0].toStdString();
    EXPECT_TRUE(FileExists(image));
    EXPECT_EQ(route->Batch.FaxQueuedCount, 0);
    EXPECT_EQ(queries, 0);

    // The second list's job fails: the first list's job file goes again, no
    // history is kept and the compose window stays open to try again.
    route->JobFolder = JobFile("");
    messages.clear();
    route->WriteJob = [write = route->WriteJob](const TFaxJobSpec& job) {
        if (job.JobFileName.ends_with("~2.fxj")) throw EInOutError(28, "Disk full");
        write(job);
    };
    ComposeAndSend("WriteFaxClick", [this](TFWriteMail& compose) {
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose.CLBDestinataires->item(1)->setCheckState(Qt::Checked);
        compose.Edit->setPlainText("Two lists.");
        QObject::connect(compose.BtnSendMail2, &QAction::triggered, &compose, [this, &compose] {
            EXPECT_TRUE(compose.isVisible());
            EXPECT_EQ(messages.size(), 1);
        });
    });
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Disk full")) << messages[0].toStdString();
    const std::string second = home.File("F_12_13_26 14_05-2.fxi");
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(second))) << messages[0].toStdString();
    EXPECT_TRUE(FileExists(second));
    EXPECT_FALSE(FileExists(JobFile("F_12_13_26 14_05-2.fxj")));
    EXPECT_FALSE(FileExists(JobFile("F_12_13_26 14_05-2~2.fxj")));
    EXPECT_TRUE(window->Book().SentFaxes.empty());
    EXPECT_EQ(route->Batch.FaxQueuedCount, 0);
}

} // namespace

namespace {

TEST_F(FaxRouteShellTest, AServerThatCannotQueryNowLeavesTheJobsQueued) {
    Start();
    route->QueryJobsNow = [this] {
        ++queries;
        throw Exception("The fax port cannot be opened");
    };
    answer = [](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        dialog.show();
        chooser->CLBFaxingLists->item(1)->setCheckState(Qt::Checked);
        chooser->Button1->click();
    };
    const std::string image = PrintDocument("Offer.pdf");
    EXPECT_EQ(queries, 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("cannot be opened")) << messages[0].toStdString();
    ExpectJobFile({JobFile("F_12_13_26 14_05.fxj"), "Press", "", image,
                   {{"0404", kStation, "Di Egg", FixedNow()}, {"0101", kStation, "Ann Lee", FixedNow()}}});
    EXPECT_EQ(route->Batch.FaxQueuedCount, 2);
    EXPECT_EQ(route->Batch.JobCovers.count(JobFile("F_12_13_26 14_05.fxj")), 1u);
}

} // namespace

namespace {

// The book, its fax images and a faxing list's cover page in folders whose
// names are not ASCII. The list names its cover, and the sent-fax history and
// the fax log name their files, as stored texts (Windows-1252); the files are
// found by their UTF-8 names all the same.
class FaxRouteWideFolderTest : public FaxRouteShellTest {
protected:
    void SetUp() override {
        FaxRouteShellTest::SetUp();
        std::filesystem::create_directories(home.File("B\u00fccher"));
        bookFile = home.File("B\u00fccher/Friends.kxd");
        cover = home.File("B\u00fccher/Deckblatt f\u00fcr Kunden.txt");
        WriteFileAtomically(cover, "Dear client,\r\nplease find our offer.\r\n");
        TPhoneBook book;
        book.Contacts = {Contact("Ann", "Lee", "0101"), Contact("Bo", "Ng", "0202")};
        book.FaxingLists = {{"Clients", "paying", {0, 1}, "ACME", *Utf8ToWin1252(cover)}};
        SavePhoneBook(bookFile, book);
        SaveHistoryFiles(bookFile, book);
    }
};

TEST_F(FaxRouteWideFolderTest, StoredFileNamesFindTheirFilesAndShowWhole) {
    Start();
    ComposeAndSend("WriteFaxClick", [](TFWriteMail& compose) {
        compose.CLBDestinataires->item(0)->setCheckState(Qt::Checked);
        compose.Edit->setPlainText("An offer.");
    });
    const std::string image = home.File("B\u00fccher/F_12_13_26 14_05.fxi");
    ASSERT_TRUE(FileExists(image));
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].CoverFileName, cover);  // the list's cover page found and sent
    ASSERT_EQ(window->Book().SentFaxes.size(), 1u);
    EXPECT_EQ(window->Book().SentFaxes[0].FaxFile, *Utf8ToWin1252(image));

    // The faxing tab shows the fax itself, not the placeholder of a deleted one.
    auto* page = window->findChild<TFaxingPage*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(0));
    QApplication::processEvents();
    ASSERT_EQ(page->LVFaxHistory->topLevelItemCount(), 1);
    page->LVFaxHistory->setCurrentItem(page->LVFaxHistory->topLevelItem(0));
    QApplication::processEvents();
    ASSERT_NE(page->FaxViewer, nullptr);
    EXPECT_EQ(page->FaxViewer->FileName().toStdString(), image);

    // Both recipients fail for good: the fax log names the files as stored texts.
    answer = [](QDialog& dialog) { dialog.reject(); };
    TTelFaxServerManager* manager = window->TelFaxServerManager;
    manager->SetClock([] { return FixedNow() + 2; });
    for (uint16_t i = 0; i < 2; ++i) {
        TFaxRecipientRec taken;
        std::string jobFile, faxFile, coverFile;
        ASSERT_TRUE(manager->TakeNextJob(window->TelFaxServer, taken, jobFile, faxFile, coverFile));
        manager->RemoveTemporaryFiles(faxFile, coverFile);
        manager->RecordRecipientResult(jobFile, i, -8050, true);
        QApplication::processEvents();
    }
    const auto log = ReadFaxLog(FaxLogFileName(bookFile));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].FaxFile, *Utf8ToWin1252(image));
    EXPECT_EQ(log[0].Cover, *Utf8ToWin1252(cover));

    // The faxes manager shows the names whole, shows the fax, and a resend
    // sends the cover page again.
    int managed = 0;
    answer = [&](QDialog& dialog) {
        auto* m = qobject_cast<TFFaxesManager*>(&dialog);
        if (!m) return dialog.reject();
        ++managed;
        m->show();
        m->PageControl1->setCurrentIndex(2);
        ASSERT_EQ(m->LVError->topLevelItemCount(), 2);
        EXPECT_EQ(m->LVError->topLevelItem(0)->text(3), "F_12_13_26 14_05.fxi");
        EXPECT_EQ(m->LVError->topLevelItem(0)->text(4), QString::fromUtf8("Deckblatt f\u00fcr Kunden.txt"));
        m->LVError->setCurrentItem(m->LVError->topLevelItem(0));
        QApplication::processEvents();
        EXPECT_EQ(m->FaxViewer->FileName().toStdString(), image);
        EXPECT_TRUE(m->StatusPanel->text().endsWith(QString::fromStdString(image))) << m->StatusPanel->text().toStdString();
        m->LVError->clearSelection();
        m->LVError->topLevelItem(0)->setSelected(true);
        m->BtResendError->click();
        dialog.reject();
    };
    ASSERT_TRUE(window->RunCommand("TBSIManageFaxClick"));
    EXPECT_EQ(managed, 1);
    const std::string resent = JobFile("F_12_13_26 14_05.fxj");
    ASSERT_TRUE(FileExists(resent));
    const std::string coverCopy = home.File("cover-out.txt");
    ASSERT_TRUE(TTelFaxJobHandler::ExtractCoverText(resent, coverCopy));
    EXPECT_EQ(ReadWholeFile(coverCopy), "Dear client,\r\nplease find our offer.\r\n");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// One rule for typing a fax number, in the compose window's number field and in
// the chooser's, met as a user types at normal speed (each key its own event,
// the event loop run between keys) and pastes (Ctrl+V). Digits, blanks,
// brackets, "-", "/", ".", "," for a pause, "*" and "#" go in; any other key is dropped
// without a word. A "+" or a look-alike of it is refused with a message at the
// field (no modal box) that leaves the keys typed after it to the field and
// stays up while they are typed. A paste keeps one number as written, any
// blank becoming a space and a label before it going; one holding a "+" (drawn
// by any character) is refused whole, since the rest would call another
// subscriber, and so is one whose digits are not one number (a label's digit,
// an extension, a second line), said at the field. A key that would make the
// number longer than a modem dials whole, or longer as written than a fax job
// keeps, is refused and said. A number the
// program put there is kept as set. The number goes into the job as typed.
struct NumberEntry {
    const char* what;
    QString preset;  // put there by the program first
    QString typed;
    QString pasted;  // after the typing; none when empty
    QString kept;
    std::optional<ProgramText> told;  // the message that came up, once
    QString toldWith = {};            // what it names (else the limit it says)
};

const NumberEntry kNumberEntries[] = {
    {"a number in words", {}, "1-800-FLOWERS", {}, "1-800-", std::nullopt},
    {"a French keyboard's number row without Shift", {}, QStringLiteral(u"&\u00E9\"'(-\u00E8_\u00E7\u00E0"), {},
     "(-", std::nullopt},
    {"an extension", {}, "555-1234 x12", {}, "555-1234 12", std::nullopt},
    {"dots", {}, "555.123.4567", {}, "555.123.4567", std::nullopt},
    {"a no-break space", {}, QStringLiteral(u"01\u00A045"), {}, "01 45", std::nullopt},
    {"every character the field takes", {}, "0049 (30) 555-12,34#*", {}, "0049 (30) 555-12,34#*", std::nullopt},
    {"a plus", {}, "+1 555 123 4567", {}, "1 555 123 4567", kTxtFaxNumberNoPlus},
    {"a full-width plus", {}, QStringLiteral(u"\uFF0B49 30"), {}, "49 30", kTxtFaxNumberNoPlus},
    {"a small plus", {}, QStringLiteral(u"\uFE6249"), {}, "49", kTxtFaxNumberNoPlus},
    {"a superscript plus", {}, QStringLiteral(u"\u207A49"), {}, "49", kTxtFaxNumberNoPlus},
    {"a heavy plus", {}, QStringLiteral(u"00\u279549"), {}, "0049", kTxtFaxNumberNoPlus},
    {"pasted with no-break spaces", {}, {}, QStringLiteral(u"01\u00A045\u00A067\u00A089\u00A001"), "01 45 67 89 01",
     std::nullopt},
    {"pasted with narrow and thin spaces and a tab", {}, {}, QStringLiteral(u"01\u202F45\u200967\t89"),
     "01 45 67 89", std::nullopt},
    {"pasted with dots", {}, {}, "555.123.4567", "5551234567", std::nullopt},
    {"pasted with slashes", {}, {}, "030/123/4567", "0301234567", std::nullopt},
    {"pasted with its label", {}, {}, "Fax: 555 123 4567", "555 123 4567", std::nullopt},
    {"pasted in full-width digits", {}, {}, QStringLiteral(u"\uFF10\uFF11 \uFF12"), "01 2", std::nullopt},
    {"pasted after typing", {}, "0049 ", "(30) 123-45", "0049 (30) 123-45", std::nullopt},
    {"pasted with a plus", {}, "00", "+1 555 123 4567", "00", kTxtFaxNumberNoPlus},
    {"pasted with a full-width plus", {}, {}, QStringLiteral(u"\uFF0B49 30 1234567"), "", kTxtFaxNumberNoPlus},
    {"pasted in words only", {}, "1", "Fax", "1", std::nullopt},
    {"pasted with a digit in its label", {}, "0", "Fax 2: 01 45 67 89 01", "0", kTxtFaxNumberNotOne},
    {"pasted with an extension", {}, {}, "555-123-4567 ext. 89", "", kTxtFaxNumberNotOne},
    {"pasted from a signature", {}, {}, "Tel 01 45 67 89 00\nFax 01 45 67 89 01", "", kTxtFaxNumberNotOne},
    {"pasted with an invisible plus", {}, {}, QStringLiteral(u"\u206433 1 45 67 89 01"), "", kTxtFaxNumberNoPlus},
    {"pasted with a Hebrew alternative plus", {}, {}, QStringLiteral(u"\uFB2933 1 45"), "", kTxtFaxNumberNoPlus},
    {"pasted with a plus-minus", {}, {}, QStringLiteral(u"\u00B133 1 45"), "", kTxtFaxNumberNoPlus},
    {"pasted with a label, en dashes and a thin space", {}, {}, QStringLiteral(u"Fax : 01\u201345\u200967"),
     "01-45 67", std::nullopt},
    {"typed past the longest dial string", {}, QString(qsizetype(kMaxDialCharacters) + 1, u'5'), {},
     QString(qsizetype(kMaxDialCharacters), u'5'), kTxtFaxNumberTooLong},
    {"pasted past the longest dial string", {}, QString(30, u'5'), "1234 5678 901", QString(30, u'5'),
     kTxtFaxNumberTooLong},
    {"laid out longer than forty characters", {}, "(0049) (30) - 1234 - 5678 - 9012 - 3456 7890 - 12", {},
     "(0049) (30) - 1234 - 5678 - 9012 - 3456 7890 - 12", std::nullopt},
    {"typed past what a job keeps", {}, "0033 (0)1 45 67 89 01 , , , , , , , , , , 1234 5678", {},
     "0033 (0)1 45 67 89 01 , , , , , , , , , , 1234 567", kTxtFaxNumberTextTooLong},
    {"pasted past what a job keeps", {}, "0033 (0)1 45 67 89 01 , , , , , , , , , , ", "1234 5678",
     "0033 (0)1 45 67 89 01 , , , , , , , , , , ", kTxtFaxNumberTextTooLong},
    {"pasted two numbers joined by a comma", {}, {}, "01 45 67 89 01, 01 45 67 89 02", "", kTxtFaxNumberNotOne},
    // An area code set off by a slash, as many write it: one number typed or
    // pasted; two numbers joined by a slash stay refused.
    {"an area code set off by a slash", {}, "0221 / 123 45 67", {}, "0221 / 123 45 67", std::nullopt},
    {"pasted with an area code set off by a slash", {}, {}, "0221 / 123 45 67", "0221  123 45 67", std::nullopt},
    {"pasted with an area code set off from the rest whole", {}, {}, "030 / 1234567", "030  1234567",
     std::nullopt},
    {"pasted after typing its area code", {}, "030 ", "/ 1234567", "030 1234567", std::nullopt},
    // What a paste sets apart from the field's number is judged with it: a
    // second number after a slash or a list's comma is refused, never glued on.
    {"pasted as a second number after a slash", {}, "12345 ", "/ 12346", "12345 ", kTxtFaxNumberNotOne},
    {"pasted as a second number after a slash without blanks", {}, "0145678901", "/0145678902", "0145678901",
     kTxtFaxNumberNotOne},
    {"pasted as a second number after a comma", {}, "01 45 67 89 01", ", 01 45 67 89 02", "01 45 67 89 01",
     kTxtFaxNumberNotOne},
    {"pasted with pairs set off by a dot and a blank", {}, {}, "01. 45. 67. 89. 01", "01 45 67 89 01", std::nullopt},
    {"pasted two numbers joined by a slash", {}, {}, "01 45 67 89 01 / 01 45 67 89 02", "", kTxtFaxNumberNotOne},
    {"pasted two local numbers joined by a slash", {}, {}, "12345 / 12346", "", kTxtFaxNumberNotOne},
    {"pasted with a count after it", {}, {}, "01 45 67 89 01 (2)", "", kTxtFaxNumberNotOne},
    {"pasted with a heavy greek cross", {}, {}, QStringLiteral(u"\u271A33 1 45 67 89 01"), "",
     kTxtFaxNumberSignTouching, QStringLiteral(u"\u271A")},
    {"pasted after N and a degree sign", {}, {}, QStringLiteral(u"N\u00B001 45 67 89 01"), "",
     kTxtFaxNumberSignTouching, QStringLiteral(u"\u00B0")},
    {"pasted with a superscript digit", {}, {}, QStringLiteral(u"01 45 67 89 01\u00B2"), "", kTxtFaxNumberOddDigit,
     QStringLiteral(u"\u00B2")},
    {"pasted in superscript digits", {}, {}, QStringLiteral(u"\u00B9\u00B2\u00B3 4567"), "", kTxtFaxNumberOddDigit,
     QStringLiteral(u"\u00B9\u00B2\u00B3")},
    {"a number with a plus the program put there", "+49 30 1", "23", {}, "+49 30 123", std::nullopt},
};

TEST_F(FaxRouteShellTest, BothNumberFieldsTakeNumbersAsTypedAndPasted) {
    Start();
    const QString number = "0049 (30) 555-12,34#*";
    auto enter = [&](QLineEdit* edit) {
        test::FieldMessageWatch message(edit);
        for (const NumberEntry& c : kNumberEntries) {
            SCOPED_TRACE(c.what);
            edit->setText(c.preset);
            edit->setFocus();
            test::TypeKeyByKey(edit, c.typed);
            if (!c.pasted.isEmpty()) test::PasteWithKeys(edit, c.pasted);
            EXPECT_EQ(edit->text(), c.kept);
            // The user's number, mended as it went in, is still unsent text.
            if (c.kept != c.preset) {
                EXPECT_TRUE(edit->isModified());
            }
            EXPECT_EQ(message.Shown(), c.told ? 1 : 0);
            const size_t limit = c.told == kTxtFaxNumberTextTooLong ? kMaxFaxNumberText : kMaxDialCharacters;
            const QString value = c.toldWith.isEmpty() ? QString::number(limit) : c.toldWith;
            EXPECT_EQ(message.Text(), c.told ? UiQText(*c.told, {value}) : QString());
            message.Reset();
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            messages.clear();
        }
        edit->clear();
        test::TypeKeyByKey(edit, number);
    };
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        enter(compose->EFaxNumber);
        compose->Edit->setPlainText("Abroad.");
        compose->BtnSendMail2->trigger();
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        dialog.show();
        enter(chooser->EFaxNumber);
        chooser->Button1->click();
    };
    PrintDocument("Abroad.pdf");
    ASSERT_EQ(jobs.size(), 2u);
    for (const TFaxJobSpec& job : jobs) {
        ASSERT_EQ(job.Recipients.size(), 1u);
        EXPECT_EQ(job.Recipients[0].PhoneNumber, number.toStdString());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// Typed key by key, a fax number field keeps the slash and the dots the user
// lays the number out with, and its whole text is judged as a paste is when
// the user leaves the field (Tab) and when they send: two numbers typed as one
// are said at the field with the paste's message, read there through the
// accessibility tree, once, and the window stays open with nothing queued nor
// dialled; one number laid out with a slash leaves no word and goes as typed.
// In a contact's Fax field (left only), and in Quick Fax and in the chooser
// the fax printer opens from the main window,
// in English and French.
struct TypedNumber {
    const char* what;
    QString typed;
    bool one;  // one number
};

const TypedNumber kTypedNumbers[] = {
    {"two local numbers joined by a slash", "12345 / 12346", false},
    {"two numbers joined by a slash without blanks", "0145678901/0145678902", false},
    {"two numbers of pairs joined by a slash without blanks", "01 45 67 89 01/01 45 67 89 02", false},
    {"other last digits after a slash", "0221 1234567/68", false},
    {"two numbers joined by a dash", "555 123 4567 - 555 123 4568", false},
    {"two numbers joined by a comma", "01 45 67 89 01, 01 45 67 89 02", false},
    {"two numbers joined by a dot", "01 45 67 89 01. 01 45 67 89 02", false},
    {"an area code set off by a slash", "0221 / 123 45 67", true},
    {"an area code set off by a slash without blanks", "030/1234567", true},
    {"pairs set off by dots", "01.45.67.89.01", true},
    {"two whole numbers joined by a dash without blanks", "0145678901-0145678902", false},
    {"groups set off by dashes", "555-123-4567", true},
};

class TypedNumberTest : public FaxRouteShellTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedNumberTest, TwoNumbersTypedAsOneAreRefusedWhenTheFieldIsLeftOrSent) {
    const TextTables english = Texts();
    const QString sent = "0221 / 123 45 67";
    {
        const char* language = GetParam();
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        const QString notOne = UiQText(kTxtFaxNumberNotOne);
        EXPECT_TRUE(notOne.contains(std::string(language) == "French" ? QStringLiteral(u"collé ou tapé")
                                                                      : QStringLiteral("pasted or typed")))
            << notOne.toStdString();
        // Types the number key by key and leaves the field with Tab: said once
        // at the field when it is not one number, nothing said otherwise; the
        // text stays as typed.
        auto typeAndLeave = [&](QLineEdit* edit, const TypedNumber& c, test::FieldMessageWatch& message,
                                const QString& own) {
            edit->clear();
            edit->setFocus();
            test::TypeKeyByKey(edit, c.typed);
            EXPECT_EQ(edit->text(), c.typed);
            EXPECT_EQ(message.Shown(), 0);
            QTest::keyClick(edit, Qt::Key_Tab);
            QApplication::processEvents();
            EXPECT_FALSE(edit->hasFocus());
            EXPECT_EQ(message.Shown(), c.one ? 0 : 1);
            EXPECT_EQ(test::DescriptionReadAt(edit), c.one ? own : notOne);
            EXPECT_EQ(edit->text(), c.typed);
        };
        // A contact's Fax field, in the main window, takes the same rule when
        // the user leaves it; the number stays as typed, for the user to mend.
        {
            window->activateWindow();
            QApplication::processEvents();
            ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(0));
            QApplication::processEvents();
            auto* fax = window->findChild<QLineEdit*>("FlatEdit10");
            ASSERT_NE(fax, nullptr);
            const TEnreg& contact = window->Book().Contacts[0];
            test::FieldMessageWatch message(fax);
            const QString own = test::DescriptionReadAt(fax);
            for (const TypedNumber& c : {kTypedNumbers[0], kTypedNumbers[1], kTypedNumbers[7]}) {
                SCOPED_TRACE(std::string("contact's Fax field: ") + c.what);
                typeAndLeave(fax, c, message, own);
                EXPECT_EQ(QString::fromStdString(contact.Fax), c.typed);
                message.TimeRunsOut();
                message.Reset();
            }
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        }
        // `send` asks the window to send, as the user does.
        auto judge = [&](QDialog& dialog, QLineEdit* edit, const std::function<void()>& send) {
            // (No QTest wait here: it would delete the fax printer's finished
            // connection under the hand-off that opened the chooser.)
            dialog.show();
            dialog.activateWindow();
            QApplication::processEvents();
            ASSERT_TRUE(dialog.isActiveWindow());
            test::FieldMessageWatch message(edit);
            edit->setFocus();
            const QString own = test::DescriptionReadAt(edit);
            for (const TypedNumber& c : kTypedNumbers) {
                SCOPED_TRACE(c.what);
                typeAndLeave(edit, c, message, own);
                if (!c.one) {
                    // Sent from the field once that message has gone: said
                    // once more (leaving the field for the button and the
                    // button judging it say it once), and the focus is back
                    // in the field to mend the number.
                    message.TimeRunsOut();
                    edit->setFocus();
                    send();
                    EXPECT_TRUE(dialog.isVisible());
                    EXPECT_NE(dialog.result(), QDialog::Accepted);
                    EXPECT_TRUE(edit->hasFocus());
                    EXPECT_EQ(edit->text(), c.typed);
                    EXPECT_EQ(message.Shown(), 2);
                    EXPECT_EQ(message.Text(), notOne);
                    EXPECT_EQ(test::DescriptionReadAt(edit), notOne);
                }
                EXPECT_TRUE(jobs.empty());
                message.Reset();
            }
            EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
            edit->clear();
            edit->setFocus();
            test::TypeKeyByKey(edit, sent);
            send();
        };
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            compose->Edit->setPlainText("Two numbers.");
            judge(dialog, compose->EFaxNumber, [&] { compose->BtnSendMail2->trigger(); });
        };
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
        QApplication::processEvents();
        ASSERT_EQ(jobs.size(), 1u);
        const TFaxJobSpec quick = jobs[0];
        jobs.clear();
        answer = [&](QDialog& dialog) {
            auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
            ASSERT_NE(chooser, nullptr);
            // Clicked as a user clicks it: the field is left for the button first.
            judge(dialog, chooser->EFaxNumber, [&] {
                QTest::mouseClick(chooser->Button1, Qt::LeftButton);
                QApplication::processEvents();
            });
        };
        PrintDocument("Two numbers.pdf");
        ASSERT_EQ(jobs.size(), 1u);
        jobs.push_back(quick);
        for (const TFaxJobSpec& job : jobs) {
            ASSERT_EQ(job.Recipients.size(), 1u);
            EXPECT_EQ(job.Recipients[0].PhoneNumber, sent.toStdString());
        }
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

INSTANTIATE_TEST_SUITE_P(InEachLanguage, TypedNumberTest, ::testing::Values("English", "French"));

// On a display server a window becomes active in its own time: events run
// until it is. (Not a test wait: that runs the deferred deletes, which a
// dialog shown from inside a handler must not see.)
bool UntilActive(QWidget* window) {
    for (int i = 0; i < 5000 && !window->isActiveWindow(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return window->isActiveWindow();
}

// text pasted into field by the middle button, clicked at `at`, from the
// window system's selection.
void PasteSelection(QWidget* field, const QString& text, QPoint at) {
    QApplication::clipboard()->setText(text, QClipboard::Selection);
    QTest::mouseClick(field, Qt::MiddleButton, Qt::NoModifier, at);
    QApplication::processEvents();
}

// text dragged over field and dropped at `at`.
void DropText(QWidget* field, const QString& text, QPointF at) {
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(field, &drop);
    QApplication::processEvents();
}

// text committed into field by an input method.
void CommitText(QWidget* field, const QString& text) {
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QApplication::sendEvent(field, &typed);
    QApplication::processEvents();
}

// A contact's number fields take digits from the keyboard only (a fax number's
// the blank and "/" it is laid out with too), and hold only
// what that filter lets in: a paste by Shift+Insert, by the context menu's
// Paste, by the middle button (where the window system keeps a selection), a
// drop or an input method's letters leave the field and the contact's record
// as they were, as Ctrl+V does. Typed digits, Backspace and the context menu's
// Undo still work. Through the main window's Fax field.
TEST_F(FaxRouteShellTest, AContactsFaxFieldHoldsOnlyWhatItsKeyFilterLetsIn) {
    Start();
    window->activateWindow();
    ASSERT_TRUE(UntilActive(window.get()));
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(0));
    QApplication::processEvents();
    auto* fax = window->findChild<QLineEdit*>("FlatEdit10");
    ASSERT_NE(fax, nullptr);
    ASSERT_EQ(fax->text(), "0101");
    fax->setFocus();
    fax->end(false);
    const TEnreg& contact = window->Book().Contacts[0];
    // The context menu as the user opens it, and one of its items chosen.
    auto chooseInContextMenu = [&](const QString& item) {
        QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), fax->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(fax, &event);
        QApplication::processEvents();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions())
            if (a->text().startsWith(item)) chosen = a;
        ASSERT_NE(chosen, nullptr) << item.toStdString();
        if (chosen->isEnabled()) QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
        if (menu->isVisible()) menu->close();
        QApplication::processEvents();
    };
    struct Channel {
        const char* how;
        std::function<void()> paste;
        bool needsSelection = false;
    };
    const Channel channels[] = {
        {"Ctrl+V", [&] { test::PasteWithKeys(fax, "999"); }},
        {"Shift+Insert",
         [&] {
             QApplication::clipboard()->setText("999");
             QTest::keyClick(fax, Qt::Key_Insert, Qt::ShiftModifier);
             QApplication::processEvents();
         }},
        {"the context menu's Paste",
         [&] {
             QApplication::clipboard()->setText("999");
             chooseInContextMenu(QStringLiteral("&Paste"));
         }},
        {"the middle button",
         [&] { PasteSelection(fax, "999", QPoint(4, fax->height() / 2)); },
         true},
        {"a drop", [&] { DropText(fax, "999", QPointF(4, fax->height() / 2.0)); }},
        {"an input method's letters", [&] { CommitText(fax, "1a2"); }},
    };
    for (const Channel& c : channels) {
        SCOPED_TRACE(c.how);
        if (c.needsSelection && !QApplication::clipboard()->supportsSelection()) continue;
        c.paste();
        EXPECT_EQ(fax->text(), "0101");
        EXPECT_EQ(contact.Fax, "0101");
        EXPECT_TRUE(fax->hasFocus());
    }
    // What the filter lets in still goes in, and the user's own undo puts back
    // what the field held.
    fax->end(false);
    test::TypeKeyByKey(fax, "2x-3");
    EXPECT_EQ(fax->text(), "010123");
    QTest::keyClick(fax, Qt::Key_Backspace);
    QApplication::processEvents();
    EXPECT_EQ(contact.Fax, "01012");
    chooseInContextMenu(QStringLiteral("&Undo"));
    EXPECT_EQ(fax->text(), "010123");
    EXPECT_EQ(contact.Fax, "010123");
    // A paste after the undo is refused all the same.
    test::PasteWithKeys(fax, "999");
    QTest::keyClick(fax, Qt::Key_Insert, Qt::ShiftModifier);
    QApplication::processEvents();
    EXPECT_EQ(fax->text(), "010123");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
}

// The roads a user pastes by, each into `field`: the paste keys, the context
// menu's Paste, the middle button (where the window system keeps a
// selection), a drop and an input method's text.
struct PasteRoad {
    const char* how;
    std::function<void(QLineEdit* field, const QString& text)> paste;
    bool needsSelection = false;
    bool typesOneCharacter = false;  // one character by this road is typed
};

// The context menu's Paste, as a line edit names it in the user's language.
QString PasteCaption() { return QCoreApplication::translate("QLineEdit", "&Paste"); }

// The context menu of `field` as the user opens it; `item` chosen in it when
// it is enabled. Returns whether it was.
bool ChooseInContextMenu(QLineEdit* field, const QString& item) {
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2), field->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(field, &event);
    QApplication::processEvents();
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    EXPECT_NE(menu, nullptr);
    if (!menu) return false;
    QAction* chosen = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().startsWith(item)) chosen = a;
    EXPECT_NE(chosen, nullptr) << item.toStdString();
    const bool enabled = chosen && chosen->isEnabled();
    if (enabled) QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
    if (menu->isVisible()) menu->close();
    QApplication::processEvents();
    return enabled;
}

const PasteRoad kPasteRoads[] = {
    {"Ctrl+V", [](QLineEdit* field, const QString& text) { test::PasteWithKeys(field, text); }},
    {"Shift+Insert",
     [](QLineEdit* field, const QString& text) {
         QApplication::clipboard()->setText(text);
         QTest::keyClick(field, Qt::Key_Insert, Qt::ShiftModifier);
         QApplication::processEvents();
     }},
    {"the context menu's Paste",
     [](QLineEdit* field, const QString& text) {
         QApplication::clipboard()->setText(text);
         ChooseInContextMenu(field, PasteCaption());
     }},
    {"the middle button",
     [](QLineEdit* field, const QString& text) {
         PasteSelection(field, text, QPoint(field->width() - 4, field->height() / 2));
     },
     true},
    {"a drop",
     [](QLineEdit* field, const QString& text) {
         DropText(field, text, QPointF(field->width() - 4, field->height() / 2.0));
     }},
    {"an input method's text", [](QLineEdit* field, const QString& text) { CommitText(field, text); },
     false, true},
};

// What is pasted into a number field, and what Quick Fax's and the chooser's
// field make of it by the paste's rule: the number kept, or the message said.
struct PastedText {
    const char* what;
    QString pasted;
    QString kept;                     // after "0" the user typed
    std::optional<ProgramText> told;  // said once, read at the field
    QString toldWith = {};
};

const PastedText kPastedTexts[] = {
    {"two numbers joined by a slash", "12345/12346", "0", kTxtFaxNumberNotOne},
    {"two whole numbers joined by a dash", "0145678901-0145678902", "0", kTxtFaxNumberNotOne},
    {"a number after N and a degree sign", QStringLiteral(u"N\u00B001 45 67 89 01"), "0",
     kTxtFaxNumberSignTouching, QStringLiteral(u"\u00B0")},
    {"a number with a plus", "+33 1 45 67 89 01", "0", kTxtFaxNumberNoPlus},
    {"one number", "145678901", "0145678901", std::nullopt},
    {"one number laid out with dashes", "1-45-67-89-01", "01-45-67-89-01", std::nullopt},
    {"one number after its label", "Fax: 1 45 67 89 01", "01 45 67 89 01", std::nullopt},
    {"one digit", "1", "01", std::nullopt},
    {"a letter", "x", "0", std::nullopt},
};

// A field has one rule whatever road a paste takes into it. In Quick Fax's
// number field and the chooser's (which the fax printer opens), every road
// (the paste keys, the context menu, the middle button, a drop, an input
// method's text) goes through the paste's rule: one number is kept as written,
// its label dropped, and what is not one number (a second number after a slash
// or a dash, a sign touching it, a "+") is refused and said at the field, read
// there through the accessibility tree, in the user's language. In a contact's
// fax and phone fields, where the paste keys do nothing, every road does
// nothing and says nothing, also with a number the field held before; the
// context menu's Paste is not offered there. Keys typed keep their filter.
class PasteRoadTest : public FaxRouteShellTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PasteRoadTest, EveryRoadIntoANumberFieldFollowsTheFieldsOneRule) {
    const TextTables english = Texts();
    const char* language = GetParam();
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
    Start();
    const bool selection = QApplication::clipboard()->supportsSelection();
    // A contact's fax and phone fields, in the main window.
    window->activateWindow();
    ASSERT_TRUE(UntilActive(window.get()));
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(0));
    QApplication::processEvents();
    const TEnreg& contact = window->Book().Contacts[0];
    for (const char* name : {"FlatEdit10", "FlatEdit8"}) {
        auto* field = window->findChild<QLineEdit*>(name);
        ASSERT_NE(field, nullptr);
        const bool fax = std::string(name) == "FlatEdit10";
        const auto& stored = fax ? contact.Fax : contact.Phone1;
        test::FieldMessageWatch message(field);
        field->setFocus();
        const QString own = test::DescriptionReadAt(field);
        // Not offered, with a number on the clipboard.
        QApplication::clipboard()->setText("0145678901");
        EXPECT_FALSE(ChooseInContextMenu(field, PasteCaption())) << name;
        for (const PasteRoad& road : kPasteRoads) {
            if (road.needsSelection && !selection) continue;
            for (const PastedText& c : kPastedTexts) {
                SCOPED_TRACE(std::string(name) + ", " + road.how + ": " + c.what);
                // The user types what the field takes of the text, takes it
                // back, and pastes the text.
                field->setFocus();
                QTest::keyClick(field, Qt::Key_End);
                QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
                QTest::keyClick(field, Qt::Key_Backspace);
                test::TypeKeyByKey(field, c.pasted);
                const QString typed = field->text();
                for (qsizetype i = 0; i < typed.size(); ++i) QTest::keyClick(field, Qt::Key_Backspace);
                QApplication::processEvents();
                ASSERT_EQ(field->text(), "");
                road.paste(field, c.pasted);
                // An input method's one character is a key typed: the key
                // filter lets a digit in.
                const QString kept = road.typesOneCharacter && c.pasted.size() == 1 && c.pasted[0].isDigit()
                                         ? c.pasted
                                         : QString();
                EXPECT_EQ(field->text(), kept);
                EXPECT_EQ(QString::fromStdString(std::string(stored)), kept);
                EXPECT_TRUE(field->hasFocus());
                EXPECT_EQ(message.Shown(), 0);
                EXPECT_EQ(test::DescriptionReadAt(field), own);
            }
        }
        // The keys typed keep their filter.
        test::TypeKeyByKey(field, "01 x/2");
        EXPECT_EQ(field->text(), fax ? "01 /2" : "012");
        EXPECT_EQ(QString::fromStdString(std::string(stored)), field->text());
        // The copy and cut keys that type no character do nothing there either.
        QApplication::clipboard()->setText("5");
        QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Insert, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Delete, Qt::ShiftModifier);
        QApplication::processEvents();
        EXPECT_EQ(field->text(), fax ? "01 /2" : "012");
        EXPECT_EQ(QApplication::clipboard()->text(), "5");
        message.TimeRunsOut();
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    messages.clear();

    // Quick Fax's field and the chooser's: every road goes through the paste's rule.
    const QString sent = "0145678901";
    auto judge = [&](QDialog& dialog, QLineEdit* edit) {
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(UntilActive(&dialog));
        test::FieldMessageWatch message(edit);
        edit->setFocus();
        const QString own = test::DescriptionReadAt(edit);
        for (const PasteRoad& road : kPasteRoads) {
            if (road.needsSelection && !selection) continue;
            for (const PastedText& c : kPastedTexts) {
                SCOPED_TRACE(std::string(road.how) + ": " + c.what);
                edit->clear();
                edit->setFocus();
                test::TypeKeyByKey(edit, "0");
                road.paste(edit, c.pasted);
                EXPECT_EQ(edit->text(), c.kept);
                EXPECT_TRUE(edit->hasFocus());
                EXPECT_EQ(message.Shown(), c.told ? 1 : 0);
                const QString said = c.told ? UiQText(*c.told, {c.toldWith}) : QString();
                EXPECT_EQ(message.Text(), said);
                EXPECT_EQ(test::DescriptionReadAt(edit), c.told ? said : own);
                message.TimeRunsOut();
                message.Reset();
            }
        }
        EXPECT_TRUE(jobs.empty());
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        edit->clear();
        edit->setFocus();
        test::TypeKeyByKey(edit, "0");
        kPasteRoads[0].paste(edit, sent.mid(1));
    };
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        compose->Edit->setPlainText("Pasted.");
        judge(dialog, compose->EFaxNumber);
        compose->BtnSendMail2->trigger();
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    QApplication::processEvents();
    ASSERT_EQ(jobs.size(), 1u);
    const TFaxJobSpec quick = jobs[0];
    jobs.clear();
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        judge(dialog, chooser->EFaxNumber);
        chooser->Button1->click();
    };
    PrintDocument("Pasted.pdf");
    ASSERT_EQ(jobs.size(), 1u);
    jobs.push_back(quick);
    for (const TFaxJobSpec& job : jobs) {
        ASSERT_EQ(job.Recipients.size(), 1u);
        EXPECT_EQ(job.Recipients[0].PhoneNumber, sent.toStdString());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
    window.reset();
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

INSTANTIATE_TEST_SUITE_P(InEachLanguage, PasteRoadTest, ::testing::Values("English", "French"));

// The message a number field gives for a "+" is for the user typing there, and
// in the way of nothing else: the keys typed next leave it, it goes after a few
// seconds, and a click meant for a control it lies over (Quick Fax's formatting
// bar under its number field, the chooser's buttons) reaches that control and
// ends it. While it
// shows, a screen reader finds it as the field's description, walking the
// window's accessibility tree; the field's own description comes back after it.
TEST_F(FaxRouteShellTest, TheNumberFieldsMessageIsInTheWayOfNothingAndIsReadAtTheField) {
    Start();
    const QString noPlus = UiQText(kTxtFaxNumberNoPlus);
    // Returns how many controls the message lay over.
    auto check = [&](QDialog& dialog, QLineEdit* edit) -> size_t {
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        edit->setFocus();
        test::FieldMessageWatch message(edit);
        const QString own = test::DescriptionReadAt(edit);
        EXPECT_NE(own, "(not in the tree)");
        test::TypeKeyByKey(edit, "+");
        EXPECT_EQ(message.Text().toStdString(), noPlus.toStdString());
        EXPECT_EQ(test::DescriptionReadAt(edit).toStdString(), noPlus.toStdString());
        test::TypeKeyByKey(edit, "0");
        EXPECT_EQ(message.Text().toStdString(), noPlus.toStdString());
        EXPECT_EQ(test::DescriptionReadAt(edit).toStdString(), noPlus.toStdString());
        EXPECT_GE(message.StaysUpMs(), 3000);
        EXPECT_LE(message.StaysUpMs(), 15000);
        message.TimeRunsOut();
        EXPECT_EQ(message.Text().toStdString(), "");
        EXPECT_EQ(test::DescriptionReadAt(edit).toStdString(), own.toStdString());
        EXPECT_TRUE(edit->hasFocus());

        test::TypeKeyByKey(edit, "+");
        EXPECT_EQ(message.Text().toStdString(), noPlus.toStdString());
        const std::vector<QWidget*> under = test::ControlsUnder(&dialog, message.Area(), edit);
        if (!under.empty()) {
            const QRect area = message.Area();
            EXPECT_TRUE(test::ClickReaches(&dialog, under.front(), area)) << under.front()->objectName().toStdString();
            EXPECT_EQ(message.Text().toStdString(), "");
            EXPECT_EQ(test::DescriptionReadAt(edit).toStdString(), own.toStdString());
        }
        EXPECT_EQ(edit->text().toStdString(), "0");
        EXPECT_TRUE(messages.isEmpty()) << messages.join("\n").toStdString();
        messages.clear();
        return under.size();
    };
    size_t coveredInQuickFax = 0, coveredInChooser = 0;
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        coveredInQuickFax = check(dialog, compose->EFaxNumber);
        compose->OnAskBeforeClosing = [](const QString&) { return int(QMessageBox::Discard); };
        dialog.reject();
    };
    ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
    // Quick Fax's number field has its formatting bar right below it and the
    // other fields above it: there is no free room at the field.
    EXPECT_GT(coveredInQuickFax, 0u);
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        coveredInChooser = check(dialog, chooser->EFaxNumber);
        dialog.reject();
    };
    // The chooser as the fax printer's road opens it, from the main window
    // (here without the printer's hand-off around it).
    {
        TFChooseFaxingList chooser(window.get(), window->Book());
        ApplyLanguage(&chooser, window->Config().Language, "choosefaxinglist");
        window->RunDialog(chooser);
    }
    // Nor is there in the chooser, between its lists and its buttons.
    EXPECT_GT(coveredInChooser, 0u);
}

// Where the compose window starts: the quick fax with its number field, which has
// nothing in it yet, so what is typed first is the number; a fax to a list or to a
// contact's number with the body.
TEST_F(FaxRouteShellTest, TheComposeWindowStartsWhereTheFirstThingIsToBeTyped) {
    Start();
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(2));
    QApplication::processEvents();
    auto* faxButton = window->findChild<QAbstractButton*>("FlatSpeedButton3");
    ASSERT_NE(faxButton, nullptr);
    struct Case {
        const char* name;
        std::function<void()> open;
        bool inNumber;
    };
    const Case cases[] = {
        {"quick fax", [&] { ASSERT_TRUE(window->RunCommand("TBQuickFaxClick")); }, true},
        {"write a fax", [&] { ASSERT_TRUE(window->RunCommand("WriteFaxClick")); }, false},
        {"contact's fax", [&] { faxButton->click(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool shown = false;
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            shown = true;
            const QString number = compose->EFaxNumber->text();
            dialog.show();
            dialog.activateWindow();
            QApplication::processEvents();
            QWidget* start = compose->focusWidget();
            EXPECT_EQ(start, c.inNumber ? static_cast<QWidget*>(compose->EFaxNumber)
                                        : static_cast<QWidget*>(compose->Edit));
            if (start) QTest::keyClicks(start, "5551234");
            EXPECT_EQ(compose->EFaxNumber->text(), c.inNumber ? QString("5551234") : number);
            EXPECT_EQ(compose->Edit->toPlainText(), c.inNumber ? QString() : QString("5551234"));
            compose->OnAskBeforeClosing = [](const QString&) { return int(QMessageBox::Discard); };
            dialog.reject();
        };
        c.open();
        EXPECT_TRUE(shown);
    }
    EXPECT_TRUE(jobs.empty());
}

// The user data folder holds the job folder, faxes and traces: the program makes
// it the user's alone, also one an earlier version made open to others.
TEST_F(FaxRouteShellTest, TheUserDataFolderIsTheUsersAlone) {
    const std::string data = UserDataFolder();
    std::filesystem::create_directories(data);
    ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
    Start();
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// A number that holds a "+" anyway (pasted into a contact) is never dialled,
// for a modem would skip the "+" and call a national number of someone else:
// its send stops with a message that names the number, nothing is queued and
// the fax image printed for it is removed.
TEST_F(FaxRouteShellTest, ANumberWithAPlusIsNotSent) {
    const std::string abroad = "+49 (30) 123-4567";
    Start();
    window->Book().Contacts[2].Fax = abroad;
    ASSERT_TRUE(window->findChild<ContactTree*>()->FocusContact(2));
    QApplication::processEvents();
    auto* button = window->findChild<QAbstractButton*>("FlatSpeedButton3");
    ASSERT_NE(button, nullptr);
    const QString refused = UiQText(kTxtFaxNumberWithPlus, {QString::fromStdString(abroad)});
    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        EXPECT_EQ(compose->EFaxNumber->text().toStdString(), abroad);
        compose->Edit->setPlainText("For Cy.");
        compose->BtnSendMail2->trigger();
        QApplication::processEvents();
        compose->OnAskBeforeClosing = [](const QString&) { return int(QMessageBox::Discard); };
        dialog.reject();
    };
    button->click();
    QApplication::processEvents();
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(messages.contains(refused)) << messages.join("\n").toStdString();
    EXPECT_TRUE(window->Book().SentFaxes.empty());
    // The fax image printed for the send goes with it.
    for (const auto& entry : std::filesystem::directory_iterator(home.Path()))
        EXPECT_NE(entry.path().extension(), ".fxi") << entry.path();
}

// A number longer, as written, than a fax job keeps (put into the field by
// the program, which the field keeps as set) is never cut: a key typed into
// the field is refused there and said, and its send stops with a message that
// names the number, nothing queued; in the user's language.
TEST_F(FaxRouteShellTest, ANumberLongerThanAJobKeepsIsNotCutButRefused) {
    const QString number = "0033 (0)1 45 67 89 01 , , , , , , , , , , 1234 5678";
    ASSERT_GT(size_t(number.size()), kMaxFaxNumberText);
    const TextTables english = Texts();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        const bool french = std::string(language) == "French";
        const QString refused = UiQText(kTxtFaxNumberLongerThanJob, {number, "50"});
        EXPECT_TRUE(refused.contains(french ? QStringLiteral(u"caractères que garde une tâche de fax")
                                            : QStringLiteral("characters a fax job keeps")))
            << refused.toStdString();
        const QString told = UiQText(kTxtFaxNumberTextTooLong, {"50"});
        EXPECT_TRUE(told.startsWith(french ? QStringLiteral(u"Un numéro de fax ne peut pas contenir plus de 50 caractères")
                                           : QStringLiteral("A fax number can hold at most 50 characters")))
            << told.toStdString();
        messages.clear();
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            dialog.show();
            QLineEdit* edit = compose->EFaxNumber;
            edit->setText(number);
            {
                test::FieldMessageWatch message(edit);
                edit->setFocus();
                edit->end(false);
                test::TypeKeyByKey(edit, "9");
                EXPECT_EQ(edit->text(), number);
                EXPECT_EQ(message.Shown(), 1);
                EXPECT_EQ(message.Text(), told);
            }
            compose->Edit->setPlainText("Abroad.");
            compose->BtnSendMail2->trigger();
            QApplication::processEvents();
            compose->OnAskBeforeClosing = [](const QString&) { return int(QMessageBox::Discard); };
            dialog.reject();
        };
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
        QApplication::processEvents();
        EXPECT_TRUE(jobs.empty());
        EXPECT_TRUE(messages.contains(refused)) << messages.join("\n").toStdString();
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

// Faxing lists with nobody to fax to: the chooser and the compose window say so and
// stay open; nothing is queued and no history is written.
TEST_F(FaxRouteShellTest, ListsWithNobodyToFaxSayWhyNothingIsSent) {
    Start();
    // A list without members and one whose only member has no fax number.
    window->Book().Contacts.push_back(Contact("Ed", "Fox", ""));
    window->Book().FaxingLists.push_back({"Empty", "", {}, "", ""});
    window->Book().FaxingLists.push_back({"No fax", "", {4}, "", ""});
    const QString nobody = UiQText(kTxtFaxListsWithoutNumbers);
    const QString unchecked = UiQText(kTxtCheckFaxingLists);

    bool stayed = false;
    answer = [&](QDialog& dialog) {
        auto* chooser = dynamic_cast<TFChooseFaxingList*>(&dialog);
        ASSERT_NE(chooser, nullptr);
        dialog.show();
        ASSERT_EQ(chooser->CLBFaxingLists->count(), 4);
        chooser->CLBFaxingLists->item(2)->setCheckState(Qt::Checked);
        chooser->CLBFaxingLists->item(3)->setCheckState(Qt::Checked);
        chooser->Button1->click();
        stayed = chooser->isVisible() && chooser->result() != QDialog::Accepted;
        ASSERT_EQ(messages, QStringList{nobody});
        // A typed number is someone to send to.
        chooser->EFaxNumber->setText("0999");
        chooser->Button1->click();
    };
    PrintDocument("Nobody.pdf");
    EXPECT_TRUE(stayed);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].Recipients[0].PhoneNumber, "0999");
    jobs.clear();
    messages.clear();

    answer = [&](QDialog& dialog) {
        auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
        ASSERT_NE(compose, nullptr);
        dialog.show();
        compose->Edit->setPlainText("For nobody.");
        compose->BtnSendMail2->trigger();  // no list checked
        compose->CLBDestinataires->item(2)->setCheckState(Qt::Checked);
        compose->CLBDestinataires->item(3)->setCheckState(Qt::Checked);
        compose->BtnSendMail2->trigger();  // lists without anyone to fax
        EXPECT_TRUE(compose->isVisible());
        EXPECT_NE(compose->result(), QDialog::Accepted);
        compose->Edit->document()->setModified(false);
        compose->close();
    };
    ASSERT_TRUE(window->RunCommand("WriteFaxClick"));
    EXPECT_EQ(messages, (QStringList{unchecked, nobody}));
    EXPECT_TRUE(jobs.empty());
    EXPECT_TRUE(window->Book().SentFaxes.empty());
    EXPECT_FALSE(FileExists(home.File("F_12_13_26 14_05-2.fxi")));  // no page drawn for nobody
}

// Quick Fax writes its fax pages beside the phone book. A book on a read-only
// stick, or in a folder of the user's that they may not write: the window
// says which file cannot be written and why, in the user's language, and not
// the text of the fax engine's code for it, which is also the serial port's
// refusal ("the port is in use or not allowed"). Nothing is queued and the
// compose window stays open with the page.
TEST_F(FaxRouteShellTest, QuickFaxBesideABookItsFolderRefusesNamesTheFilesReason) {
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
        // The user's own folder (a stick is mounted for the user who plugs it in).
        if (::geteuid() == 0) {
            ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        std::optional<test::ReadOnlyFolder> stick;
        if (c.readOnlyStick) {
            stick.emplace(folder);
            ASSERT_TRUE(stick->ReadOnly()) << "a read-only bind mount takes root: run the tests as root, as CI does";
        } else {
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);  // they may read it, not write it
        }
        Start();
        window->Book().PhoneBookFileName = folder + "/Friends.kxd";
        messages.clear();
        bool stayedOpen = false;
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            dialog.show();
            compose->EFaxNumber->setText("5551234");
            compose->Edit->setPlainText("Short note.");
            {
                test::AsOrdinaryUser user;
                ASSERT_TRUE(user.Ordinary() || c.readOnlyStick);
                compose->BtnSendMail2->trigger();
            }
            stayedOpen = compose->isVisible();
            dialog.reject();
        };
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
        EXPECT_TRUE(stayedOpen);
        const QString image = QString::fromStdString(folder + "/F_12_13_26 14_05.fxi");
        const QString reason = UiQText(c.readOnlyStick ? kTxtFileSystemReadOnly : kTxtFilePermissionDenied);
        ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        EXPECT_EQ(messages[0], UiQText(kTxtFaxFileNotWritten, {image, reason}));
        const QString port = Win1252ToQString(FaxErrorText(c.language, int16_t(kErrAccessDenied)));
        EXPECT_FALSE(messages[0].contains(port)) << messages[0].toStdString();
        EXPECT_TRUE(jobs.empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder));
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
    if (sticksSkipped) GTEST_SKIP() << "the read-only stick's cases: a read-only bind mount takes root";
}

// A cover page the user may not read (another user's file) named in Quick
// Fax: nothing is queued, and the window names the cover and why, in the
// user's language, not the serial port's refusal; the fax image is kept,
// and said so.
TEST_F(FaxRouteShellTest, ACoverTheUserMayNotReadIsNamedWithItsReason) {
    const TextTables english = Texts();
    const std::string theirs = home.File("their-cover.txt");
    WriteFileAtomically(theirs, "Private\r\n");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);  // neither the user's nor root's
        ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
        ASSERT_EQ(::chmod(home.Path().c_str(), 0755), 0);
    } else {
        ASSERT_EQ(::chmod(theirs.c_str(), 0), 0);
    }
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        // The book in a folder of the user's, where the fax image goes.
        const std::string folder = home.File(std::string("mine-") + language);
        std::filesystem::create_directories(folder);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        }
        Start();
        window->Book().PhoneBookFileName = folder + "/Friends.kxd";
        messages.clear();
        answer = [&](QDialog& dialog) {
            auto* compose = dynamic_cast<TFWriteMail*>(&dialog);
            ASSERT_NE(compose, nullptr);
            dialog.show();
            compose->EFaxNumber->setText("5551234");
            compose->ECoverFileName->setText(QString::fromStdString(theirs));
            compose->Edit->setPlainText("Short note.");
            {
                test::AsOrdinaryUser user;
                ASSERT_TRUE(user.Ordinary());
                compose->BtnSendMail2->trigger();
            }
            dialog.reject();
        };
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
        ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        const QString said = UiQText(kTxtFaxFileNotRead, {QString::fromStdString(theirs), UiQText(kTxtFilePermissionDenied)});
        EXPECT_EQ(messages[0], UiQText(kTxtFaxJobsNotWritten, {said, QString::fromStdString(folder + "/F_12_13_26 14_05.fxi")}));
        const QString port = Win1252ToQString(FaxErrorText(language, int16_t(kErrAccessDenied)));
        EXPECT_FALSE(messages[0].contains(port)) << messages[0].toStdString();
        EXPECT_FALSE(FileExists(JobFile("F_12_13_26 14_05.fxj")));  // nothing queued
        EXPECT_TRUE(FileExists(folder + "/F_12_13_26 14_05.fxi"));
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

// Printing to fax with the phone book on a read-only stick: the program names
// the fax image beside the book, the printer's backend cannot create it there
// and gives the document up. The window says which file and why, in the
// user's language (printing again would not help), and not the serial port's
// refusal.
TEST_F(FaxRouteShellTest, PrintingBesideABookOnAReadOnlyStickNamesTheFilesReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    const TextTables english = Texts();
    for (const char* language : {"English", "French"}) {
        SCOPED_TRACE(language);
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        const std::string folder = home.File(std::string("stick-") + language);
        std::filesystem::create_directories(folder);
        test::ReadOnlyFolder stick(folder);
        ASSERT_TRUE(stick.ReadOnly()) << "a read-only bind mount takes root: run the tests as root, as CI does";
        Start();
        window->Book().PhoneBookFileName = folder + "/Friends.kxd";
        window->TelFaxDriverInterface->DocEndTimeoutMs = 1;
        messages.clear();
        TDriverMessage reply;
        std::string error, named;
        int created = 0, refusal = 0;
        std::thread driver([&] {
            if (!SendDriverMessage(window->TelFaxDriverInterface->SocketPath(), deDocStart, "Offer", true, 20000, reply,
                                   error))
                return;
            named = reply.Text;
            // What the backend does with the name: a new file of the user's.
            created = ::open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            refusal = errno;
            if (created >= 0) ::close(created);
        });
        for (int i = 0; i < 20000 && messages.isEmpty(); ++i) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
        driver.join();
        ASSERT_EQ(named, folder + "/F_12_13_26 14_05.fxi") << error;
        EXPECT_LT(created, 0);
        EXPECT_EQ(refusal, EROFS);
        ASSERT_EQ(messages.size(), 1) << messages.join('|').toStdString();
        EXPECT_EQ(messages[0], UiQText(kTxtFaxDocumentFolderRefused, {QStringLiteral("Offer"), QString::fromStdString(named),
                                                                      UiQText(kTxtFileSystemReadOnly)}));
        const QString port = Win1252ToQString(FaxErrorText(language, int16_t(kErrAccessDenied)));
        EXPECT_FALSE(messages[0].contains(port)) << messages[0].toStdString();
        EXPECT_TRUE(jobs.empty());
        window.reset();
    }
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "English");
    Texts() = english;
}

// The compose window of Write a fax and of Quick fax says fax in its title, in
// the language of the interface.
TEST_F(FaxRouteShellTest, TheComposeWindowWritingAFaxIsTitledSo) {
    for (const char* language : {"English", "French"}) {
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", language);
        Start();
        const QString want = std::string(language) == "English" ? "Write a fax" : "Ecrire un fax";
        QStringList titles;
        answer = [&](QDialog& dialog) {
            titles << dialog.windowTitle();
            dialog.reject();
        };
        ASSERT_TRUE(window->RunCommand("WriteFaxClick"));
        ASSERT_TRUE(window->RunCommand("TBQuickFaxClick"));
        EXPECT_EQ(titles, (QStringList{want, want})) << language;
        window.reset();
    }
}

} // namespace
