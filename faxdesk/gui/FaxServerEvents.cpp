#include "faxdesk/gui/FaxServerEvents.h"

#include "comm/gui/DialDialog.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "fax/FaxSession.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/FaxComponents.h"
#include "mail/NetText.h"

#include <cstring>
#include <QApplication>
#include <QPushButton>

#include <algorithm>

namespace vl {

TFaxServerEvents::TFaxServerEvents(TMainFrame& window, TFaxComponents& fax)
    : QObject(&window), window_(window), fax_(fax) {
    PictureFile = UserPath("picture.png");
}

TFaxServerEvents::~TFaxServerEvents() {
    queue_.clear();
    if (worker_.joinable()) worker_.join();
}

TFaxStatusSource TFaxServerEvents::Source() {
    const std::string language = window_.Config().Language;
    TFaxStatusSource source = FaxStatusSourceOf(Texts(), language);
    // Without a language file every result text is message 10; it is shown
    // once, not once for each event of a live session.
    if (!FileExists(LanguageFileName(language))) {
        source.E = [this](int16_t) {
            if (!languageMissingShown_) {
                languageMissingShown_ = true;
                ShowLanguageMessage(10);
            }
            return Texts().Message(10);
        };
    }
    return source;
}

void TFaxServerEvents::Show(const std::vector<std::string>& lines) {
    retryShown_ = false;
    for (const std::string& line : lines)
        window_.ShowFaxStatus(Win1252ToQString(FaxStatusPanelText(line, SystemUptimeMs())));
}

bool TFaxServerEvents::Answering() const { return fax_.TelFaxServer && fax_.TelFaxServer->MonitorIncoming(); }

void TFaxServerEvents::ShowAnsweringGoesOn(const TFaxStatusSource& source) {
    // The same line as when answering starts.
    if (Answering()) Show(LogLines(source, 0, lcServerMonitoringStarted, 0));
}

void TFaxServerEvents::TelFaxServerFaxServerPortOpenClose(bool opening) {
    const TFaxStatusSource source = Source();
    // The port let go after a send (nothing more due now) does not hide when
    // the send is tried again.
    if (opening || !retryShown_) Show(PortOpenCloseLines(source, opening));
    if (!opening) ShowAnsweringGoesOn(source);
    if (!opening) {
        if (Fdial && Fdial->CorelButton1) Fdial->CorelButton1->setEnabled(true);
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

void TFaxServerEvents::TelFaxServerFaxServerAccept(const std::string& remoteStationID) {
    notStored_.clear();
    Show(AcceptLines(Source(), remoteStationID));
}

void TFaxServerEvents::TelFaxServerFaxServerFatalError(int mode, int32_t errorCode, int32_t hangupCode) {
    Show(FatalErrorLines(Source(), mode, errorCode, hangupCode));
    if (mode == fsmReceiving) ShowNotStoredLast();
}

std::optional<TFaxRetry> TFaxServerEvents::RetryOfSend(bool duringSession) const {
    const TTelFaxServer* server = fax_.TelFaxServer;
    if (!server || server->FaxMode() != fsmSending || server->JobFile().empty()) return std::nullopt;
    TFaxRetry retry;
    // The attempt is counted when its session is over.
    retry.Attempt = server->Recipient().Attempts + (duringSession ? 1 : 0);
    retry.Attempts = server->DialAttempts();
    if (retry.Attempt >= retry.Attempts) return std::nullopt;  // the last: it failed
    const TDateTime now = fax_.TelFaxServerManager ? fax_.TelFaxServerManager->Current() : Clock();
    TDateTime next = now;  // another failure than a busy line or no answer goes at the next query
    if (!duringSession) {
        TFaxRecipientRec record;
        try {
            if (TTelFaxJobHandler::ReadRecipient(server->JobFile(), server->RecipientNum(), record) == 0 &&
                record.Status == kRecipientDone)
                return std::nullopt;  // stopped meanwhile
        } catch (const std::exception&) {
        }
        // The server's own time: a job locked now gets it only later.
        next = std::max(next, server->NextTryTime());
    }
    retry.NextTryText = NextTryText(next, now);
    return retry;
}

void TFaxServerEvents::TelFaxServerFaxServerLog(int logCode, int serverCode) {
    const TFaxStatusSource source = Source();
    if (logCode == lfaxTransmitFail && fax_.TelFaxServer && fax_.TelFaxServer->SessionBusy()) {
        if (const auto retry = RetryOfSend(true)) {
            Show(RetryLogLines(source, *retry));
            return;
        }
    }
    const int32_t interval = fax_.TelFaxServer ? fax_.TelFaxServer->SendQueryInterval() : 30;
    Show(LogLines(source, logCode, serverCode, interval));
    if (logCode == lfaxReceiveStart || (logCode == 0 && serverCode == lcServerMonitoringStarted)) notStored_.clear();
    // A fax the disk would not take: where and why, after the log's line.
    if (logCode == lfaxReceiveFail && fax_.TelFaxServer && fax_.TelFaxServer->ReceiveFax()) {
        const TTelReceiveFax& receive = *fax_.TelFaxServer->ReceiveFax();
        if (const int32_t failure = receive.NotStoredError()) {
            notStored_ = NotStoredText(source, receive.DestinationDir(), failure);
            ShowNotStoredAgain();
        }
    }
}

void TFaxServerEvents::ShowNotStoredAgain() {
    if (!notStored_.empty())
        window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(notStored_, SystemUptimeMs())));
}

void TFaxServerEvents::ShowNotStoredLast() {
    ShowNotStoredAgain();
    // Said once: the lines of what comes next (waiting for a call) are true again.
    notStored_.clear();
}

void TFaxServerEvents::TelFaxServerFaxServerStatus(int mode, int32_t status) {
    Show(StatusLines(Source(), mode, status));
    if (mode == fsmReceiving) ShowNotStoredAgain();
}

void TFaxServerEvents::TelFaxServerManagerBadJob(const std::string& jobFile, const std::string& message) {
    // Another user's job file is refused, not damaged: said as such.
    const std::string text = TTelFaxServerManager::IsForeignJobFile(jobFile) ? UiText(kTxtFaxJobNotOwn, {jobFile})
                                                                            : UiText(kTxtFaxJobDamaged, {jobFile, message});
    window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(text, SystemUptimeMs())));
    if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(fsmSending);
}

void TFaxServerEvents::TelFaxServerManagerResultWaiting(const std::string& jobFile) {
    window_.ShowFaxStatus(
        QString::fromStdString(FaxStatusPanelText(UiText(kTxtFaxResultWaiting, {jobFile}), SystemUptimeMs())));
}

namespace {

// Why a file could not be written, in the user's words.
std::string WriteErrorText(const TFaxStatusSource& source, int32_t writeError) {
    if (writeError == TTelFaxServerManager::kWriteErrorReadOnly) return UiText(kTxtFileSystemReadOnly);
    // The language file's text of the error is Windows-1252; the program text is UTF-8.
    return Win1252ToQString(source.E(static_cast<int16_t>(writeError))).toStdString();
}

} // namespace

void TFaxServerEvents::TelFaxServerManagerResultNotWritten(const std::string& jobFile, int32_t sendResult,
                                                           int32_t writeError, bool onDisk) {
    const std::string reason = WriteErrorText(Source(), writeError);
    const ProgramText id = sendResult != 0 ? kTxtFaxResultRecordWaiting
                           : onDisk        ? kTxtFaxSentRecordWaiting
                                           : kTxtFaxSentRecordInMemory;
    window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(UiText(id, {jobFile, reason}), SystemUptimeMs())));
}

void TFaxServerEvents::TelFaxServerManagerJobWaitsForRoom(const std::string& jobFile, int32_t writeError) {
    const std::string text = UiText(kTxtFaxJobWaitsForRoom, {jobFile, WriteErrorText(Source(), writeError)});
    window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(text, SystemUptimeMs())));
}

void TFaxServerEvents::TelFaxServerManagerSentRecordUntilReboot(const std::string& jobFile, int32_t writeError) {
    const std::string text = UiText(kTxtFaxSentRecordUntilReboot, {jobFile, WriteErrorText(Source(), writeError)});
    window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(text, SystemUptimeMs())));
}

void TFaxServerEvents::TelFaxServerManagerResultsListUnreadable(const std::string& jobFile, int err) {
    const std::string text = UiText(kTxtFaxResultsListUnreadable, {jobFile, std::strerror(err)});
    window_.ShowFaxStatus(QString::fromStdString(FaxStatusPanelText(text, SystemUptimeMs())));
}

void TFaxServerEvents::TelFaxServerFaxServerFinish(int mode, int32_t errorCode, const std::string& faxFile,
                                                   const std::string& remoteStationID) {
    TFaxStatusSource source = Source();
    if (mode == fsmSending && fax_.TelFaxServer) {
        // A result that names the recipient's number says it.
        source.E = [e = source.E, number = fax_.TelFaxServer->PhoneNumber()](int16_t code) {
            return WithFaxNumber(e(code), number);
        };
    }
    // A session cut by its modem going away waits for the port (the faxes to
    // send as answering): the line the port's failure left says so, and stays.
    const bool heldForPort = errorCode != 0 && fax_.TelFaxServer && fax_.TelFaxServer->PortErrorCode() != 0;
    const auto retry = mode == fsmSending && errorCode != 0 ? RetryOfSend(false) : std::nullopt;
    if (!heldForPort) Show(retry ? RetryFinishLines(source, errorCode, *retry) : FinishLines(source, mode, errorCode));
    retryShown_ = retry && !heldForPort;
    if (mode == fsmSending) {
        if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(mode);
        return;
    }
    if (mode != fsmReceiving) return;
    if (errorCode == 0) Show({ReceivedLine(source, faxFile)});
    // The record first: whatever the forward meets, the received fax is logged.
    RunGuarded(&window_, [&] {
        RecordReceivedFax(window_.Book().PhoneBookFileName, remoteStationID, faxFile, Clock());
    });
    if (!heldForPort) {
        // A receive ends, answering does not: the last line says that it goes on.
        ShowAnsweringGoesOn(source);
        ShowNotStoredLast();
    }
    if (errorCode == 0 && window_.Config().ForwardFax) Forward(faxFile);
    if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(mode);
}

void TFaxServerEvents::Forward(const std::string& faxFile) {
    const Settings& settings = window_.Config();
    const std::string now = DateToStr(Clock()) + " " + TimeToStr(Clock());
    TFaxForwardRequest request;
    request.FaxFile = faxFile;
    MakePrivateFolder(UserDataFolder());
    request.PictureFile = PictureFile;
    request.ForwardEMail = settings.ForwardEMail;
    // A null sender is refused by many servers: the user's own address, when valid.
    if (IsValidMailboxAddress(settings.UserIdentity.EMail)) request.SenderAddress = settings.UserIdentity.EMail;
    request.Subject = ForwardSubject(Source(), now);
    request.BodyLine = "Fax received : " + now;
    request.SmtpHost = settings.SmtpHost;
    request.SmtpPort = SmtpPort;
    request.ConnectTimeoutMs = ConnectTimeoutMs;
    queue_.push_back(std::move(request));
    StartNextForward();
}

void TFaxServerEvents::StartNextForward() {
    if (worker_.joinable() || queue_.empty()) return;
    TFaxForwardRequest request = std::move(queue_.front());
    queue_.pop_front();
    worker_ = std::thread([this, request = std::move(request)] {
        const TFaxForwardOutcome outcome = ForwardReceivedFax(request);
        QMetaObject::invokeMethod(this, [this, outcome] { ForwardFinished(outcome); }, Qt::QueuedConnection);
    });
}

void TFaxServerEvents::ForwardFinished(const TFaxForwardOutcome& outcome) {
    if (worker_.joinable()) worker_.join();
    if (!outcome.PictureAttached) ShowMessageBox(&window_, Win1252ToQString(Texts().FaxStatusText(30)));
    if (outcome.Failure == TFaxForwardFailure::Socket) {
        ShowMessageBox(&window_, Win1252ToQString(Texts().Message(15)));
    } else if (outcome.Failure != TFaxForwardFailure::None) {
        ShowMessageBox(&window_, Win1252ToQString(Texts().Message(15)) + "\n" + QString::fromStdString(outcome.Reason));
    }
    if (OnForwardDone) OnForwardDone(outcome);
    StartNextForward();
}

} // namespace vl
