#include "faxdesk/gui/FaxServerEvents.h"

#include "comm/gui/DialDialog.h"
#include "comm/ResultCodes.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/TextCodec.h"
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
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxesManagerModel.h"
#include "mail/NetText.h"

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

void TFaxServerEvents::Show(const std::vector<std::string>& lines, TLines how) {
    const int64_t stamp = SystemUptimeMs();
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = Win1252ToUtf8(lines[i]);
        const bool first = i == 0, last = i + 1 == lines.size();
        switch (how) {
        case TLines::Routine: line_.Routine(text, stamp); break;
        case TLines::Line: line_.Line(text, stamp); break;
        case TLines::CallBegins:
            if (first) line_.CallBegins(text, stamp);
            else line_.Progress(text, stamp);
            break;
        case TLines::Progress: line_.Progress(text, stamp); break;
        case TLines::CallEnds:
            if (last) line_.CallEnds(text, stamp);
            else line_.Line(text, stamp);
            break;
        }
        Refresh();
    }
}

void TFaxServerEvents::Raise(TFaxNotice kind, const std::string& key, const std::string& text) {
    line_.Raise(kind, key, text, SystemUptimeMs());
    Refresh();
}

void TFaxServerEvents::End(TFaxNotice kind, const std::string& key) {
    line_.End(kind, key);
    Refresh();
}

void TFaxServerEvents::Refresh() {
    line_.SetAnswering(Answering(), UiText(kTxtAnsweringGoesOn));
    const QString shown = QString::fromStdString(line_.Text());
    // Nothing to show: what the panel holds is left, unless it is a notice
    // of this line that has ended.
    if (shown.isEmpty() && (written_.isEmpty() || window_.PanelText(3) != written_)) return;
    // A notice standing through an event is not written again.
    if (window_.PanelText(3) != shown) window_.ShowFaxStatus(shown);
    written_ = shown;
}

bool TFaxServerEvents::Answering() const { return fax_.TelFaxServer && fax_.TelFaxServer->MonitorIncoming(); }

void TFaxServerEvents::ShowAnsweringGoesOn(const TFaxStatusSource& source) {
    // The same line as when answering starts.
    if (Answering()) Show(LogLines(source, 0, lcServerMonitoringStarted, 0), TLines::Routine);
}

void TFaxServerEvents::TelFaxServerFaxServerPortOpenClose(bool opening) {
    const TFaxStatusSource source = Source();
    if (opening) line_.End(TFaxNotice::PortHeld);
    else line_.NoCall();
    Show(PortOpenCloseLines(source, opening), TLines::Routine);
    if (!opening) ShowAnsweringGoesOn(source);
    if (!opening) {
        if (Fdial && Fdial->CorelButton1) Fdial->CorelButton1->setEnabled(true);
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

void TFaxServerEvents::ShowPortNotice(const QString& text) {
    // A call its modem's going cut may end with no event of its own.
    line_.NoCall();
    Raise(TFaxNotice::PortHeld, {}, text.toStdString());
}

void TFaxServerEvents::PortOpened() { End(TFaxNotice::PortHeld); }

void TFaxServerEvents::DialPrefixHold(bool held, const QString& text) {
    if (held && !text.isEmpty()) Raise(TFaxNotice::DialPrefixHeld, {}, text.toStdString());
    else End(TFaxNotice::DialPrefixHeld);
}

void TFaxServerEvents::TelFaxServerFaxServerAccept(const std::string& remoteStationID) {
    // The next call came in: the fax lost before it is no longer the news.
    line_.End(TFaxNotice::NotStored);
    Show(AcceptLines(Source(), remoteStationID), TLines::CallBegins);
}

void TFaxServerEvents::TelFaxServerFaxServerFatalError(int mode, int32_t errorCode, int32_t hangupCode) {
    Show(FatalErrorLines(Source(), mode, errorCode, hangupCode), TLines::CallEnds);
}

std::optional<TFaxRetry> TFaxServerEvents::RetryOfSend(bool duringSession) const {
    const TTelFaxServer* server = fax_.TelFaxServer;
    // At the finish the event's mode is the send's: a modem that went has left
    // the server idle by then.
    if (!server || (duringSession && server->FaxMode() != fsmSending) || server->JobFile().empty())
        return std::nullopt;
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

namespace {

// The receive's statuses of a call under way (the others: waiting for one).
bool IsCallStatus(int32_t status) {
    switch (status) {
    case kFaxAnswering:
    case kFaxIncoming:
    case kFaxSessionParams:
    case kFaxGotRemoteID:
    case kFaxGettingPage:
    case kFaxGettingPageEnd:
    case kFaxGettingDocEnd:
    case kFaxGettingHangup:
    case kFaxGotHangup:
    case kFaxPageOK:
    case kFaxPageError: return true;
    default: return false;
    }
}

} // namespace

void TFaxServerEvents::TelFaxServerFaxServerLog(int logCode, int serverCode) {
    const TFaxStatusSource source = Source();
    if (logCode == lfaxTransmitFail && fax_.TelFaxServer && fax_.TelFaxServer->SessionBusy()) {
        if (const auto retry = RetryOfSend(true)) {
            Show(RetryLogLines(source, *retry), TLines::Progress);
            return;
        }
    }
    const int32_t interval = fax_.TelFaxServer ? fax_.TelFaxServer->SendQueryInterval() : 30;
    TLines how = TLines::Progress;
    if (logCode == 0) {
        how = TLines::Routine;
    } else if (logCode == lfaxTransmitStart) {
        line_.End(TFaxNotice::Retry);  // the retry begins, or a newer send overtakes it
        how = TLines::CallBegins;
    } else if (logCode == lfaxReceiveStart) {
        line_.End(TFaxNotice::NotStored);
        how = TLines::CallBegins;
    }
    Show(LogLines(source, logCode, serverCode, interval), how);
    // A fax the disk would not take: where and why, after the log's line.
    if (logCode == lfaxReceiveFail && fax_.TelFaxServer && fax_.TelFaxServer->ReceiveFax()) {
        const TTelReceiveFax& receive = *fax_.TelFaxServer->ReceiveFax();
        if (const int32_t failure = receive.NotStoredError())
            Raise(TFaxNotice::NotStored, {}, NotStoredText(source, receive.DestinationDir(), failure));
    }
}

void TFaxServerEvents::TelFaxServerFaxServerStatus(int mode, int32_t status) {
    if (mode == fsmSending) {
        if (line_.InCall()) {
            Show(StatusLines(Source(), mode, status), TLines::Progress);
        } else {
            // A send's session begins: the retry said before is under way (or overtaken).
            line_.End(TFaxNotice::Retry);
            Show(StatusLines(Source(), mode, status), TLines::CallBegins);
        }
        return;
    }
    if (mode == fsmReceiving && IsCallStatus(status) && !line_.InCall()) {
        // A call comes in: the fax lost before it is no longer the news.
        line_.End(TFaxNotice::NotStored);
        Show(StatusLines(Source(), mode, status), TLines::CallBegins);
        return;
    }
    Show(StatusLines(Source(), mode, status), TLines::Progress);
}

void TFaxServerEvents::TelFaxServerManagerBadJob(const std::string& jobFile, const std::string& message) {
    // Another user's job file is refused, not damaged: said as such.
    const std::string text = TTelFaxServerManager::IsForeignJobFile(jobFile) ? UiText(kTxtFaxJobNotOwn, {jobFile})
                                                                            : UiText(kTxtFaxJobDamaged, {jobFile, message});
    line_.Line(text, SystemUptimeMs());
    Refresh();
    if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(fsmSending);
}

void TFaxServerEvents::TelFaxServerManagerResultWaiting(const std::string& jobFile, bool onDisk) {
    Raise(TFaxNotice::Record, jobFile, UiText(onDisk ? kTxtFaxResultWaiting : kTxtFaxResultWaitingInMemory, {jobFile}));
}

namespace {

// Why a file could not be written, in the user's words.
std::string WriteErrorText(const TFaxStatusSource&, int32_t writeError) { return FaxWriteErrorReason(writeError); }

} // namespace

void TFaxServerEvents::TelFaxServerManagerResultNotWritten(const std::string& jobFile, int32_t sendResult,
                                                           int32_t writeError, bool onDisk) {
    const std::string reason = WriteErrorText(Source(), writeError);
    const ProgramText id = sendResult != 0 ? kTxtFaxResultRecordWaiting
                           : onDisk        ? kTxtFaxSentRecordWaiting
                                           : kTxtFaxSentRecordInMemory;
    Raise(TFaxNotice::Record, jobFile, UiText(id, {jobFile, reason}));
}

void TFaxServerEvents::TelFaxServerManagerResultWritten(const std::string& jobFile) {
    End(TFaxNotice::Record, jobFile);
}

void TFaxServerEvents::TelFaxServerManagerJobWaitsForRoom(const std::string& jobFile, int32_t writeError) {
    Raise(TFaxNotice::RoomWait, jobFile, UiText(kTxtFaxJobWaitsForRoom, {jobFile, WriteErrorText(Source(), writeError)}));
}

void TFaxServerEvents::TelFaxServerManagerRoomWaitOver(const std::string& jobFile) {
    End(TFaxNotice::RoomWait, jobFile);
}

void TFaxServerEvents::LogLinesWaiting(const std::string& notice) { Raise(TFaxNotice::LogLinesWait, {}, notice); }

void TFaxServerEvents::LogLinesWritten() { End(TFaxNotice::LogLinesWait); }

void TFaxServerEvents::TelFaxServerManagerSentRecordUntilReboot(const std::string& jobFile, int32_t writeError,
                                                                bool untilLogout) {
    Raise(TFaxNotice::Record, jobFile,
          UiText(untilLogout ? kTxtFaxSentRecordUntilLogout : kTxtFaxSentRecordUntilReboot,
                 {jobFile, WriteErrorText(Source(), writeError)}));
}

void TFaxServerEvents::TelFaxServerManagerResultsListUnreadable(const std::string& jobFile, int err) {
    // Told once: the job's send waits on the list, whatever stands.
    line_.Line(UiText(kTxtFaxResultsListUnreadable, {jobFile, FileErrorText(err)}), SystemUptimeMs());
    Refresh();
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
    // send as answering): the port's notice stands over these lines until it
    // opens, and then the retry shows.
    const bool heldForPort =
        errorCode != 0 && fax_.TelFaxServer && fax_.TelFaxServer->LastOutcome().Said == TFaxSaid::ModemGone;
    const auto retry = mode == fsmSending && errorCode != 0 ? RetryOfSend(false) : std::nullopt;
    if (retry) {
        const std::vector<std::string> lines = RetryFinishLines(source, errorCode, *retry);
        Show(lines, TLines::CallEnds);
        // Stands until the retry begins.
        Raise(TFaxNotice::Retry, {}, Win1252ToUtf8(lines.back()));
    } else {
        Show(FinishLines(source, mode, errorCode), TLines::CallEnds);
    }
    if (mode == fsmSending) {
        if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(mode);
        return;
    }
    if (mode != fsmReceiving) return;
    if (errorCode == 0) Show({ReceivedLine(source, faxFile)}, TLines::Line);
    // The record first: whatever the forward meets, the received fax is logged.
    RunGuarded(&window_, [&] {
        try {
            RecordReceivedFax(window_.Book().PhoneBookFileName, remoteStationID, faxFile, Clock());
        } catch (const EInOutError& e) {
            // The disk that refused the fax refuses its record too: said as the
            // status line says it, with the folder.
            const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
            if (receive && receive->NotStoredError())
                throw EInOutError(e.ErrorCode,
                                  NotStoredText(source, receive->DestinationDir(), receive->NotStoredError()));
            const std::string log = ReceivedFaxLogFileName(window_.Book().PhoneBookFileName);
            throw EInOutError(e.ErrorCode, log + ": " + e.what());
        }
    });
    // A receive ends, answering does not: the last line says that it goes on.
    if (!heldForPort) ShowAnsweringGoesOn(source);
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
