// The fax server's events in the real main window, offscreen: the lines of
// status panel 3, the received-fax log beside the book and the forward of a
// received fax to a real SMTP server (aiosmtpd on loopback).
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/StoredData.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "comm/ResultCodes.h"
#include "fax/FaxReceiver.h"
#include "fax/FaxSession.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"

#include "faxdesk/MailPeers.h"
#include "QtTestApp.h"
#include "ShellHome.h"
#include "faxdesk/TestFaxes.h"

#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace vl;

namespace {

class FaxEventsShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        test::EnterShellHome(home);
        // Result texts for two codes.
        IniFile lang(home.File("languages/English.lang"));
        lang.WriteString("FaxErrorCode", "4801", "Dialing");
        lang.WriteString("FaxErrorCode", "8050", "Line busy");
        SetMessageBoxHandler([this](QWidget*, const QString& text) { messages << text; });
        SetLanguageMessageSink([this](const std::string& text) { messages << Win1252ToQString(text); });
        ASSERT_EQ(test::WriteBandedFax(twoPages, {120, 80}, {10, 40}, true), 0);
        ASSERT_EQ(test::WriteBandedFax(threePages, {60, 70, 50}, {5, 20, 30}, false), 0);
        TPhoneBook book;
        SavePhoneBook(bookFile, book);
    }
    void TearDown() override {
        window.reset();
        SetMessageBoxHandler({});
        SetLanguageMessageSink({});
        test::LeaveShellHome();
    }
    void Start() {
        window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_NE(events, nullptr);
        events->ConnectTimeoutMs = 5000;
        events->OnForwardDone = [this](const TFaxForwardOutcome& o) { forwards.push_back(o); };
        events->OnFaxesManagerRefresh = [this](int mode) { refreshes.push_back(mode); };
    }
    // The panel's line less its "<milliseconds>: " lead.
    QString Panel() const {
        const QString text = window->PanelText(3);
        static const QRegularExpression lead("^\\d+: ");
        EXPECT_TRUE(lead.match(text).hasMatch()) << text.toStdString();
        return QString(text).remove(lead);
    }
    void WaitForForwards() {
        QTRY_VERIFY_WITH_TIMEOUT(events->PendingForwards() == 0, 60000);
        QApplication::processEvents();
    }
    std::string ReceivedLog() const { return TryReadWholeFile(home.File("Friendsrfax.log")).value_or(""); }

    test::TempDir home;
    std::string bookFile = home.File("Friends.kxd");
    std::string twoPages = home.File("FAX00001.fxi");
    std::string threePages = home.File("FAX00002.fxi");
    QStringList messages;
    std::unique_ptr<TFVellichorum> window;
    TFaxServerEvents* events = nullptr;
    std::vector<TFaxForwardOutcome> forwards;
    std::vector<int> refreshes;
};

TEST_F(FaxEventsShellTest, EachEventLeavesItsLineInTheFaxPanel) {
    Start();
    // From the component itself: the query interval's log events.
    window->TelFaxServer->SetSendQueryInterval(45);
    EXPECT_EQ(Panel(), "Fax log: Fax queue checked every 45 seconds");
    window->TelFaxServer->SetSendQueryInterval(0);
    EXPECT_EQ(Panel(), "Fax log: Fax queue polling stopped");

    struct Case {
        std::function<void()> event;
        const char* line;
    } cases[] = {
        {[&] { events->TelFaxServerFaxServerPortOpenClose(true); }, "Fax port opened"},
        {[&] { events->TelFaxServerFaxServerPortOpenClose(false); }, "Fax port closed"},
        {[&] { events->TelFaxServerFaxServerAccept("+33 1 23 45"); }, "Incoming fax from +33 1 23 45"},
        {[&] { events->TelFaxServerFaxServerStatus(fsmSending, 4801); }, "Fax status (sending): Dialing"},
        {[&] { events->TelFaxServerFaxServerStatus(fsmReceiving, 4802); }, "Fax status (receiving): Dialing"},
        // A code the language file lacks.
        {[&] { events->TelFaxServerFaxServerStatus(fsmReceiving, 4809); }, "Fax status (receiving): Undefined message"},
        {[&] { events->TelFaxServerFaxServerLog(2, 0); }, "Fax log: Fax sent"},
        {[&] { events->TelFaxServerFaxServerLog(0, 3); }, "Fax log: Waiting for incoming faxes"},
        {[&] { events->TelFaxServerFaxServerLog(9, 0); }, "Fax log: "},
        {[&] { events->TelFaxServerFaxServerFinish(fsmSending, 0, "", ""); }, "Fax : sent successfully"},
        {[&] { events->TelFaxServerFaxServerFinish(fsmSending, -8050, "", ""); }, "Fax : sent failed (error -8050) Line busy"},
        // The hang-up line is the one that stays of a fatal error's three.
        {[&] { events->TelFaxServerFaxServerFatalError(fsmSending, -8050, 17); }, "Hang-up code 17"},
    };
    for (const Case& c : cases) {
        c.event();
        EXPECT_EQ(Panel(), c.line);
    }
    EXPECT_EQ(refreshes, (std::vector<int>{fsmSending, fsmSending}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A result waiting for its job, which another program holds: kept on disk,
// or in memory only, where closing the program before the file is free would
// send the fax again.
TEST_F(FaxEventsShellTest, AResultWaitingForItsLockedJobIsToldInTheLanguageFilesWords) {
    IniFile lang(home.File("languages/English.lang"));
    lang.WriteString("Texts", "FaxResultWaiting", "Result of %1 kept for later");
    lang.WriteString("Texts", "FaxResultWaitingInMemory", "Result of %1 kept in memory for later");
    Start();
    ASSERT_NE(window->TelFaxServerManager, nullptr);
    ASSERT_TRUE(window->TelFaxServerManager->OnResultWaiting);
    TFaxSendResult first, second;
    first.JobFile = second.JobFile = "/jobs/a.fxj";
    first.RecipientNum = 0;
    second.RecipientNum = 1;
    window->TelFaxServerManager->OnResultWaiting(window->TelFaxServerManager, first);
    // Not a damaged job: the fax went out.
    EXPECT_EQ(Panel(), "Result of /jobs/a.fxj kept for later");
    events->TelFaxServerManagerResultWaiting("/jobs/b.fxj", false);
    EXPECT_EQ(Panel(), "Result of /jobs/b.fxj kept in memory for later");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // Two recipients of one job, each with its record waiting: the first
    // written leaves the second's standing; the second written ends it.
    window->TelFaxServerManager->OnResultWaiting(window->TelFaxServerManager, second);
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    window->TelFaxServerManager->OnResultWritten(window->TelFaxServerManager, first);
    QApplication::processEvents();
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    EXPECT_EQ(Panel(), "Result of /jobs/a.fxj kept for later");
    window->TelFaxServerManager->OnResultWritten(window->TelFaxServerManager, second);
    QApplication::processEvents();
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    EXPECT_NE(Panel(), "Result of /jobs/a.fxj kept for later");
}

// What the window says of its own start: answering that could not start (the
// modem there but failing) and a fax printer that another copy of the
// program serves stand on the status line through the routine events, as
// notices; answering once started ends the first.
TEST_F(FaxEventsShellTest, WhatTheStartSaysStandsThroughTheRoutineEvents) {
    // A first copy serves the fax printer: the second cannot.
    Start();
    std::unique_ptr<TFVellichorum> first = std::move(window);
    Start();
    const QString printer = Panel();
    EXPECT_TRUE(printer.contains("fax printer")) << printer.toStdString();
    const auto routine = [&] {
        events->TelFaxServerFaxServerPortOpenClose(true);
        events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
        events->TelFaxServerFaxServerLog(0, lcServerPollingStarted);
        events->TelFaxServerFaxServerPortOpenClose(false);
    };
    routine();
    EXPECT_EQ(Panel(), printer);

    events->AnsweringNotStarted("The modem did not answer its set-up.");
    routine();
    EXPECT_EQ(Panel(), "The modem did not answer its set-up.");
    events->TelFaxServerFaxServerLog(0, lcServerMonitoringStarted);
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    EXPECT_FALSE(Panel().contains("set-up")) << Panel().toStdString();
    window.reset();
    first.reset();
}

// A result that finds no room in its job: the fax went, and the panel says
// that its record waits for room, with the reason, in the language file's words,
// after the lines of the send's finish, which come in the same event. A job
// the user may not write says so as a file's reason, never as the modem
// port's "Access denied".
TEST_F(FaxEventsShellTest, AResultThatCannotBeWrittenNowIsToldInTheLanguageFilesWords) {
    IniFile lang(home.File("languages/English.lang"));
    lang.WriteString("Texts", "FaxSentRecordWaiting", "Sent from %1; its record waits: %2");
    lang.WriteString("Texts", "FaxResultRecordWaiting", "Result of %1 waits: %2");
    lang.WriteString("Texts", "DiskFull", "No room left");
    lang.WriteString("Texts", "FilePermissionDenied", "No right to write it");
    Start();
    ASSERT_NE(window->TelFaxServerManager, nullptr);
    ASSERT_TRUE(window->TelFaxServerManager->OnResultNotWritten);
    TFaxSendResult result;
    result.JobFile = "/jobs/a.fxj";
    window->TelFaxServerManager->OnResultNotWritten(window->TelFaxServerManager, result, ENOSPC);
    events->TelFaxServerFaxServerFinish(fsmSending, 0, "", "");
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "Sent from /jobs/a.fxj; its record waits: No room left");
    result.ErrorCode = -8064;  // a busy line: nothing went out
    window->TelFaxServerManager->OnResultNotWritten(window->TelFaxServerManager, result, ENOSPC);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "Result of /jobs/a.fxj waits: No room left");
    result.JobFile = "/jobs/b.fxj";
    window->TelFaxServerManager->OnResultNotWritten(window->TelFaxServerManager, result, EACCES);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "Result of /jobs/b.fxj waits: No right to write it");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A result whose job folder's file system was made read-only is said with a
// reason of its own; one kept in memory only (neither the job folder nor the
// configuration folder could take it) says that the fax would be sent again
// should the program be closed before it is written; a job that cannot be
// taken for want of room says that it waits. All in the language file's words.
TEST_F(FaxEventsShellTest, ARecordKeptInMemoryOrOnAReadOnlyFileSystemIsSaidAsSuch) {
    IniFile lang(home.File("languages/English.lang"));
    lang.WriteString("Texts", "FaxSentRecordWaiting", "Sent from %1; its record waits on disk: %2");
    lang.WriteString("Texts", "FaxSentRecordInMemory", "Sent from %1; its record waits in memory: %2");
    lang.WriteString("Texts", "FileSystemReadOnly", "read-only");
    lang.WriteString("Texts", "FaxJobWaitsForRoom", "%1 waits: %2");
    lang.WriteString("Texts", "DiskFull", "No room left");
    Start();
    TTelFaxServerManager* mgr = window->TelFaxServerManager;
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(mgr->OnResultNotWritten);
    ASSERT_TRUE(mgr->OnJobWaitsForRoom);
    TFaxSendResult result;
    result.JobFile = "/jobs/a.fxj";
    mgr->OnResultNotWritten(mgr, result, EROFS);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "Sent from /jobs/a.fxj; its record waits on disk: read-only");
    events->TelFaxServerManagerResultNotWritten("/jobs/a.fxj", 0, ENOSPC, false);
    EXPECT_EQ(Panel(), "Sent from /jobs/a.fxj; its record waits in memory: No room left");
    mgr->OnJobWaitsForRoom(mgr, "/jobs/b.fxj", ENOSPC);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "/jobs/b.fxj waits: No room left");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// What the queue waits out besides room (too many open files, no memory) is
// said in the interface language too, as the room it waits for is.
TEST_F(FaxEventsShellTest, WhatTheQueueWaitsOutIsSaidInTheInterfaceLanguage) {
    const TextTables english = Texts();
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    Start();
    TTelFaxServerManager* mgr = window->TelFaxServerManager;
    ASSERT_NE(mgr, nullptr);
    ASSERT_TRUE(mgr->OnJobWaitsForRoom);
    ASSERT_TRUE(mgr->OnResultNotWritten);
    const struct Case {
        int err;
        const char* why;  // UTF-8
    } cases[] = {{EMFILE, "Trop de fichiers ouverts"},
                 {ENFILE, "Trop de fichiers ouverts"},
                 {ENOMEM, "M\xC3\xA9moire insuffisante"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const std::string job = "/jobs/f" + std::to_string(c.err) + ".fxj";
        mgr->OnJobWaitsForRoom(mgr, job, c.err);
        QApplication::processEvents();
        EXPECT_EQ(Panel(), UiQText(kTxtFaxJobWaitsForRoom, {QString::fromStdString(job), QString::fromUtf8(c.why)}));
        EXPECT_TRUE(Panel().startsWith(QString::fromUtf8("Le fax du fichier de t\xC3\xA2" "che ")));
        TFaxSendResult result;
        result.JobFile = job;
        mgr->OnResultNotWritten(mgr, result, c.err);
        QApplication::processEvents();
        EXPECT_EQ(Panel(), UiQText(kTxtFaxSentRecordWaiting, {QString::fromStdString(job), QString::fromUtf8(c.why)}));
    }
    // A job file the queue cannot read for a system error is said with it.
    ASSERT_TRUE(mgr->OnBadJob);
    mgr->OnBadJob(mgr, "/jobs/unreadable.fxj", "File access denied", EACCES);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), UiQText(kTxtFaxJobDamaged, {"/jobs/unreadable.fxj", QString::fromUtf8("Permission refus\xC3\xA9" "e")}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    Texts() = english;
}

// A record kept only in the user's runtime folder (the home refused it) says
// that a restart of the machine before it is written would send the fax
// again, and a logout too where the folder goes with the session; a send cut
// short that waits on a list of results that cannot be read is said once the
// queue tells it, with why as a file's error in the user's language (the
// system's words for an error the program has none of its own for). The
// window gives the queue its runtime folder. All in the language file's words.
TEST_F(FaxEventsShellTest, ARecordKeptTillARestartAndAListThatCannotBeReadAreSaid) {
    IniFile lang(home.File("languages/English.lang"));
    lang.WriteString("Texts", "FaxSentRecordUntilReboot", "Sent from %1; its record waits till a restart: %2");
    lang.WriteString("Texts", "FaxSentRecordUntilLogout", "Sent from %1; its record waits till a logout: %2");
    lang.WriteString("Texts", "FaxResultsListUnreadable", "%1 waits on its list: %2");
    lang.WriteString("Texts", "DiskFull", "No room left");
    lang.WriteString("Texts", "FilePermissionDenied", "No right to read it");
    Start();
    TTelFaxServerManager* mgr = window->TelFaxServerManager;
    ASSERT_NE(mgr, nullptr);
    EXPECT_FALSE(mgr->RuntimeResultsFolder().empty());
    events->TelFaxServerManagerSentRecordUntilReboot("/jobs/a.fxj", ENOSPC);
    EXPECT_EQ(Panel(), "Sent from /jobs/a.fxj; its record waits till a restart: No room left");
    events->TelFaxServerManagerSentRecordUntilReboot("/jobs/b.fxj", ENOSPC, true);
    EXPECT_EQ(Panel(), "Sent from /jobs/b.fxj; its record waits till a logout: No room left");
    ASSERT_TRUE(mgr->OnResultsListUnreadable);
    mgr->OnResultsListUnreadable(mgr, "/jobs/c.fxj", EACCES);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), "/jobs/c.fxj waits on its list: No right to read it");
    mgr->OnResultsListUnreadable(mgr, "/jobs/d.fxj", EMFILE);
    QApplication::processEvents();
    EXPECT_EQ(Panel(), QString::fromStdString("/jobs/d.fxj waits on its list: " + std::string(std::strerror(EMFILE))));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A fax that came in and could not be stored (the disk was full) is said on the
// panel with where and why, from the language file, once: it stands through
// the routine lines (answering started, the wait for a call at each of its
// statuses), tooltip included; the lines of its call's end show, and the next
// routine line gives way to it again. The next call's lines (answering,
// negotiating, pages) all show, and the notice is over: the wait shows as it
// is. The record of such a fax that the disk refuses too is a message box
// that names the folder and the reason, as the line does.
TEST_F(FaxEventsShellTest, AFaxThatCouldNotBeStoredIsSaidWithWhereAndWhy) {
    IniFile lang(home.File("languages/English.lang"));
    lang.WriteString("Texts", "ReceivedFaxNotStored", "Not stored in %1 (%2)");
    lang.WriteString("FaxErrorCode", "101", "Disk full");
    lang.WriteString("FaxErrorCode", "4820", "Waiting for an incoming call");
    lang.WriteString("FaxErrorCode", "4822", "Answering");
    lang.WriteString("FaxErrorCode", "4840", "Negotiating");
    lang.WriteString("FaxErrorCode", "4824", "Receiving a page");
    Start();
    TTelReceiveFax* receive = window->TelFaxServer->ReceiveFax();
    ASSERT_NE(receive, nullptr);
    receive->SetDestinationDir("/full/in");
    auto* panel = window->findChild<QLabel*>("StatusPanel3");
    ASSERT_NE(panel, nullptr);
    const QString line = "Not stored in /full/in/ (Disk full)";
    // A receive that failed for another reason says only that.
    events->TelFaxServerFaxServerLog(lfaxReceiveFail, 0);
    EXPECT_NE(Panel(), line);
    receive->Receiver()->NotStored = kErrDiskFull;
    events->TelFaxServerFaxServerLog(lfaxReceiveFail, 0);
    EXPECT_EQ(Panel(), line);
    const QString said = window->PanelText(3);
    events->TelFaxServerFaxServerFatalError(fsmReceiving, kErrAbortNoCarrier, 0);
    EXPECT_EQ(Panel(), "Hang-up code 0");
    for (int second = 0; second < 3; ++second) {
        events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
        EXPECT_EQ(window->PanelText(3), said);
        EXPECT_EQ(panel->toolTip(), said);
    }
    events->TelFaxServerFaxServerLog(0, lcServerMonitoringStarted);
    events->TelFaxServerFaxServerPortOpenClose(false);
    events->TelFaxServerFaxServerPortOpenClose(true);
    EXPECT_EQ(window->PanelText(3), said);
    EXPECT_EQ(panel->toolTip(), said);

    // The next call: its lines show, and the fax lost before is no longer the news.
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxAnswering);
    EXPECT_EQ(Panel(), "Fax status (receiving): Answering");
    events->TelFaxServerFaxServerAccept("NEXT");
    EXPECT_EQ(Panel(), "Incoming fax from NEXT");
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxSessionParams);
    EXPECT_EQ(Panel(), "Fax status (receiving): Negotiating");
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxGettingPage);
    EXPECT_EQ(Panel(), "Fax status (receiving): Receiving a page");
    receive->Receiver()->NotStored = 0;
    events->TelFaxServerFaxServerFinish(fsmReceiving, kErrCancelRequested, "", "");
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    EXPECT_EQ(Panel(), "Fax status (receiving): Waiting for an incoming call");
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // Cut at its end by the modem going, with the disk full: the record fails
    // too (its log cannot be written), and the box says where and why.
    std::filesystem::remove(home.File("Friendsrfax.log"));
    std::filesystem::create_directories(home.File("Friendsrfax.log"));
    receive->Receiver()->NotStored = kErrDiskFull;
    events->TelFaxServerFaxServerLog(lfaxReceiveFail, 0);
    events->TelFaxServerFaxServerFinish(fsmReceiving, kErrAbortNoCarrier, "", "");
    EXPECT_EQ(messages, QStringList{line}) << messages.join('|').toStdString();
    events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
    EXPECT_EQ(Panel(), line);
    receive->Receiver()->NotStored = 0;
}

TEST_F(FaxEventsShellTest, ReceivedFaxesAreLoggedAndForwardedEachWithItsOwnPicture) {
    test::SmtpSink sink;
    Start();
    window->Config().ForwardFax = true;
    window->Config().ForwardEMail = "desk@example.org";
    window->Config().SmtpHost = "127.0.0.1";
    events->SmtpPort = sink.Port();

    events->TelFaxServerFaxServerFinish(fsmReceiving, 0, twoPages, "REMOTE ONE");
    EXPECT_EQ(Panel(), QString::fromStdString("Fax received: " + twoPages));
    events->TelFaxServerFaxServerFinish(fsmReceiving, 0, threePages, "REMOTE TWO");
    // A failed receive is logged, neither named in the panel nor forwarded.
    events->TelFaxServerFaxServerFinish(fsmReceiving, -8050, "", "REMOTE THREE");
    EXPECT_EQ(Panel(), "Fax : received failed (error -8050) Line busy");
    WaitForForwards();

    ASSERT_EQ(forwards.size(), 2u);
    const auto mails = sink.Messages();
    ASSERT_EQ(mails.size(), 2u);
    const int heights[] = {200, 360};
    for (size_t i = 0; i < 2; ++i) {
        const QJsonObject m = test::ParseMailWithPython(mails[i].path);
        EXPECT_EQ(m["content_type"].toString(), "multipart/mixed");
        EXPECT_EQ(m["charset"].toString().toLower(), "iso-8859-1");
        // The language file's text of a received fax, a blank, then the date.
        static const QRegularExpression subject("^Fax received \\d");
        EXPECT_TRUE(subject.match(m["subject"].toString()).hasMatch()) << m["subject"].toString().toStdString();
        const QJsonArray texts = m["texts"].toArray();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].toObject()["text"].toString().startsWith("Fax received : "));
        const QJsonArray attachments = m["attachments"].toArray();
        ASSERT_EQ(attachments.size(), 1);
        EXPECT_EQ(attachments[0].toObject()["filename"].toString(), "picture.png");
        const QImage picture = QImage::fromData(
            QByteArray::fromBase64(attachments[0].toObject()["data"].toString().toLatin1()), "PNG");
        EXPECT_EQ(picture.height(), heights[i]);
    }
    // Three records in the order the faxes came, the failed one with its empty file.
    const std::string log = ReceivedLog();
    for (const char* sender : {"REMOTE ONE", "REMOTE TWO", "REMOTE THREE"})
        EXPECT_NE(log.find(sender), std::string::npos) << sender;
    EXPECT_LT(log.find("REMOTE ONE"), log.find("REMOTE TWO"));
    EXPECT_NE(log.find(threePages), std::string::npos);
    EXPECT_EQ(refreshes, (std::vector<int>{fsmReceiving, fsmReceiving, fsmReceiving}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(FaxEventsShellTest, WithTheMailServerDownBothReceivedFaxesAreStillLogged) {
    int port = 0;
    {
        test::SmtpSink stopped;
        port = stopped.Port();
    }
    // Why the forward failed is said in the interface language.
    IniFile(SettingsFileName()).WriteString("Preferences", "Language", "French");
    Start();
    window->Config().ForwardFax = true;
    window->Config().ForwardEMail = "desk@example.org";
    window->Config().SmtpHost = "127.0.0.1";
    events->SmtpPort = port;
    events->TelFaxServerFaxServerFinish(fsmReceiving, 0, twoPages, "REMOTE ONE");
    events->TelFaxServerFaxServerFinish(fsmReceiving, 0, threePages, "REMOTE TWO");
    // Both are on file before either forward has been tried.
    const std::string log = ReceivedLog();
    ASSERT_GT(log.size(), 8u);
    EXPECT_NE(log.find("REMOTE ONE"), std::string::npos);
    EXPECT_NE(log.find("REMOTE TWO"), std::string::npos);
    WaitForForwards();
    ASSERT_EQ(forwards.size(), 2u);
    for (const auto& f : forwards) EXPECT_EQ(f.Failure, TFaxForwardFailure::Socket);
    const QString failed = QString::fromUtf8("La connexion au serveur de courrier a \xC3\xA9" "chou\xC3\xA9.\n"
                                             "Le serveur de courrier 127.0.0.1 refuse les connexions sur le port ") +
                           QString::number(port) + ".";
    EXPECT_EQ(messages, QStringList({failed, failed}));
    // Polling goes on: the server still answers to its query interval.
    window->TelFaxServer->SetSendQueryInterval(20);
    EXPECT_TRUE(window->TelFaxServer->QueryTimerActive());
    EXPECT_EQ(ReceivedLog(), log);
}

TEST_F(FaxEventsShellTest, WithoutForwardNothingIsMailed) {
    test::SmtpSink sink;
    Start();
    window->Config().ForwardFax = false;
    window->Config().ForwardEMail = "desk@example.org";
    window->Config().SmtpHost = "127.0.0.1";
    events->SmtpPort = sink.Port();
    events->TelFaxServerFaxServerFinish(fsmReceiving, 0, twoPages, "REMOTE ONE");
    WaitForForwards();
    EXPECT_TRUE(forwards.empty());
    EXPECT_TRUE(sink.Messages().empty());
    EXPECT_NE(ReceivedLog().find("REMOTE ONE"), std::string::npos);
}

} // namespace

namespace {

// A job waiting for room that is deleted, or left in a job folder the queue
// no longer serves, no longer waits: its notice ends at the queue's next
// look; one still waiting stands.
TEST_F(FaxEventsShellTest, AWaitForRoomEndsWithItsJobOrItsFolder) {
    Start();
    TTelFaxServerManager* queue = window->TelFaxServerManager;
    ASSERT_NE(queue, nullptr);
    const std::string folder = queue->MonitorDir();
    ASSERT_FALSE(folder.empty());
    const std::string elsewhere = home.File("other-jobs/");
    std::filesystem::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::string job;
        bool deleted;
        bool ends;
    } cases[] = {
        {"a job still waiting", folder + "F_wait.fxj", false, false},
        {"a job deleted", folder + "F_gone.fxj", true, true},
        {"a job of another folder", elsewhere + "F_other.fxj", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(c.job) << "job";
        events->TelFaxServerManagerJobWaitsForRoom(c.job, ENOSPC);
        const QString said = Panel();
        EXPECT_TRUE(said.contains(QString::fromStdString(c.job))) << said.toStdString();
        if (c.deleted) std::filesystem::remove(c.job);
        window->TelFaxServer->QueryJobsNow();
        QApplication::processEvents();
        events->TelFaxServerFaxServerStatus(fsmReceiving, kFaxWaiting);
        EXPECT_EQ(Panel().contains(QString::fromStdString(c.job)), !c.ends) << Panel().toStdString();
        events->TelFaxServerManagerRoomWaitOver(c.job);
        std::filesystem::remove(c.job);
    }
}

} // namespace
