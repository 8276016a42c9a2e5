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
#include "fax/FaxImage.h"
#include "fax/FaxJobTrust.h"
#include "fax/FaxSession.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/FaxComponents.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxesManagerModel.h"
#include "mail/NetErrorText.h"
#include "mail/NetText.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

namespace vl {

TFaxServerEvents::TFaxServerEvents(TMainFrame& window, TFaxComponents& fax)
    : QObject(&window), window_(window), fax_(fax) {
    PictureFile = UserPath("picture.png");
}

TFaxServerEvents::~TFaxServerEvents() {
    queue_.clear();
    if (worker_.joinable()) worker_.join();
    // Its result, posted to this object, goes with it.
    if (scan_.joinable()) scan_.join();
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

void TFaxServerEvents::Tell(TFaxEvent event, const std::vector<std::string>& lines, const TFaxNoticeKey& key) {
    // Whichever recipient's send it is, one refused before is no longer the news.
    if (event == TFaxEvent::SendBegins) line_.Tell(TFaxEvent::AnySendBegins);
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const std::string& line : lines) texts.push_back(Win1252ToUtf8(line));
    TellUtf8(event, texts, key);
}

void TFaxServerEvents::TellUtf8(TFaxEvent event, const std::vector<std::string>& lines, const TFaxNoticeKey& key) {
    line_.Tell(event, lines, SystemUptimeMs(), key, [this] { Refresh(); });
}

void TFaxServerEvents::Raise(TFaxNotice kind, const TFaxNoticeKey& key, const std::string& text) {
    line_.Raise(kind, key, text, SystemUptimeMs());
    Refresh();
}

void TFaxServerEvents::Refresh() {
    // The sentences follow the answering box as it is now.
    line_.SetAnswering(Answering(), UiText(kTxtAnsweringGoesOn), UiText(kTxtAnsweringWaitsForPort),
                       UiText(kTxtAnsweringWaitsForModem));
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
    if (Answering()) Tell(TFaxEvent::AnsweringStarted, LogLines(source, 0, lcServerMonitoringStarted, 0));
}

void TFaxServerEvents::TelFaxServerFaxServerPortOpenClose(bool opening) {
    const TFaxStatusSource source = Source();
    Tell(opening ? TFaxEvent::PortOpened : TFaxEvent::PortClosed, PortOpenCloseLines(source, opening));
    if (!opening) ShowAnsweringGoesOn(source);
    if (!opening) {
        if (Fdial && Fdial->CorelButton1) Fdial->CorelButton1->setEnabled(true);
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

void TFaxServerEvents::ShowPortNotice(const QString& text) {
    line_.Raise(TFaxNotice::PortHeld, {}, text.toStdString(), SystemUptimeMs());
    // A call its modem's going cut may end with no event of its own.
    TellUtf8(TFaxEvent::PortFailed, {});
}

void TFaxServerEvents::PortOpened() { TellUtf8(TFaxEvent::PortOpened, {}); }

void TFaxServerEvents::ShowModemNotice(const QString& text) { Raise(TFaxNotice::ModemFailing, {}, text.toStdString()); }

void TFaxServerEvents::ModemWorks() { TellUtf8(TFaxEvent::ModemWorks, {}); }

void TFaxServerEvents::DialPrefixHold(bool held, const QString& text) {
    if (held && !text.isEmpty()) Raise(TFaxNotice::DialPrefixHeld, {}, text.toStdString());
    else TellUtf8(TFaxEvent::DialPrefixMended, {});
}

void TFaxServerEvents::AnsweringNotStarted(const QString& text) { Raise(TFaxNotice::AnsweringOff, {}, text.toStdString()); }

void TFaxServerEvents::FaxPrinterNotServed(const QString& text) {
    Raise(TFaxNotice::PrinterNotServed, {}, text.toStdString());
}

void TFaxServerEvents::CheckNotices() {
    const TTelFaxServerManager* queue = fax_.TelFaxServerManager;
    // The queue's no more: a job gone, or in a folder it does not serve now.
    // Gone is the queue's word: a folder that is away (a share unmounted) or
    // cannot be looked into now keeps its notices.
    const auto left = [queue](const std::string& job) -> std::optional<TFaxEvent> {
        if (!queue) return std::nullopt;
        if (queue->JobIsGone(job)) return TFaxEvent::JobGone;
        if (!queue->MonitorDir().empty() && !SameFolder(FolderOf(job), queue->MonitorDir()))
            return TFaxEvent::JobFolderLeft;
        return std::nullopt;
    };
    for (const TFaxNoticeKey& key : line_.Keys(TFaxNotice::RoomWait))
        if (const auto event = key.Job.empty() ? std::nullopt : left(key.Job)) TellUtf8(*event, {}, {key.Job});
    for (const TFaxNoticeKey& key : line_.Keys(TFaxNotice::Retry)) {
        if (key.Job.empty()) continue;
        if (const auto event = left(key.Job)) {
            TellUtf8(*event, {}, {key.Job});
            continue;
        }
        // Stopped, or done by other means: no retry comes. A job that cannot
        // be read now keeps its notice.
        if (KeptResultEndsRecipient(key)) {
            TellUtf8(TFaxEvent::RecipientStopped, {}, key);
            continue;
        }
        TFaxRecipientRec record;
        try {
            if (key.Recipient >= 0 && TTelFaxJobHandler::ReadRecipient(key.Job, key.Recipient, record) == 0 &&
                record.Status == kRecipientDone)
                TellUtf8(TFaxEvent::RecipientStopped, {}, key);
        } catch (const std::exception&) {
        }
    }
}

bool TFaxServerEvents::KeptResultEndsRecipient(const TFaxNoticeKey& key) const {
    const TTelFaxServerManager* queue = fax_.TelFaxServerManager;
    if (!queue || key.Recipient < 0) return false;
    // Its job still says it is being sent: the stop waits to be written into it.
    for (const TTelFaxServerManager::TKeptResult& kept : queue->KeptResults())
        if (kept.Stopped && kept.Result.JobFile == key.Job && kept.Result.RecipientNum == key.Recipient) return true;
    return false;
}

void TFaxServerEvents::TelFaxServerFaxServerAccept(const std::string& remoteStationID) {
    Tell(TFaxEvent::Accept, AcceptLines(Source(), remoteStationID));
}

void TFaxServerEvents::TelFaxServerFaxServerFatalError(int mode, int32_t errorCode, int32_t hangupCode) {
    TFaxStatusSource source = Source();
    if (mode == fsmReceiving) source.E = ReceiveResultSource(source);
    // A modem that failed its set-up has told that first: its notice
    // stands over these lines until it works again.
    Tell(TFaxEvent::FatalError, FatalErrorLines(source, mode, errorCode, hangupCode));
    const TTelFaxServer* server = fax_.TelFaxServer;
    // What the call stored before its modem failed is logged and listed too
    // (the server is idle by now: the receive names it), the fax it cut as one
    // that came in part.
    if (mode == fsmReceiving && server && server->ReceiveFax() && server->ReceiveFax()->CallStored()) {
        const TTelReceiveFax& receive = *server->ReceiveFax();
        std::string told;
        if (const auto cut = CutFax(receive.CallFaxFile(), errorCode))
            told = MarkInPart(source, receive.CallFaxFile(), *cut);
        wholeFile_.clear();
        for (const std::string& file : CallFaxesEndingWith(receive.CallFaxFile()))
            RecordReceived(source, file, receive.RemoteStationID(), told);
        if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(mode);
    }
}

void TFaxServerEvents::TelFaxServerFaxServerCallFailed(int32_t errorCode, const std::string& remoteStationID) {
    // A fax the disk or its folder refused is said already, with where and why.
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    if (receive && receive->NotStoredError() != 0) return;
    TFaxStatusSource source = Source();
    source.E = ReceiveResultSource(source);
    std::string caller = Win1252ToUtf8(remoteStationID);
    const auto first = caller.find_first_not_of(" \"");
    caller = first == std::string::npos ? std::string() : caller.substr(first, caller.find_last_not_of(" \"") - first + 1);
    const std::string why = Win1252ToUtf8(source.E(static_cast<int16_t>(errorCode & 0xFFFF)));
    const std::string code = std::to_string(errorCode);
    const std::string text = caller.empty() ? UiText(kTxtFaxCallFailed, {why, code})
                                            : UiText(kTxtFaxCallFailedFrom, {caller, why, code});
    // The call is over; what it came to stands while the receive waits for
    // the next one, which ends it.
    TellUtf8(TFaxEvent::ReceiveFinish, {text});
    Raise(TFaxNotice::NotStored, {}, text);
}

std::vector<std::string> TFaxServerEvents::CallFaxesEndingWith(const std::string& faxFile) const {
    // A call that brought several documents stored a file for each, the
    // finish names the last.
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    std::vector<std::string> files = receive ? receive->CallStoredFiles() : std::vector<std::string>();
    if (files.empty() || files.back() != faxFile) return {faxFile};
    return files;
}

std::optional<TFaxReceivedInPart> TFaxServerEvents::CutFax(const std::string& file, int32_t result) const {
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    if (!receive || file.empty() || file == wholeFile_) return std::nullopt;
    const std::vector<std::string> stored = receive->CallStoredFiles();
    if (stored.empty() || stored.back() != file) return std::nullopt;
    TFaxReceivedInPart fax;
    FaxFileHeader header;
    const bool read = ReadFaxFileHeader(file, header) == 0;
    if (read) fax.Pages = header.PageCount;
    fax.Result = result;
    fax.Folder = receive->DestinationDir();
    fax.NotStored = receive->NotStoredError();
    fax.NotStoredErrno = receive->NotStoredErrno();
    // The receive closed the file saying why it came in part (a page missing
    // or cut short, the disk, another port...), which knows more than the
    // call's result: it stands. Only a file that says it is whole (or cannot
    // be read, or was never closed) takes its reason from the call.
    const TFaxInPart said = read ? header.InPart() : TFaxInPart::Whole;
    fax.Why = said != TFaxInPart::Whole && said != TFaxInPart::Interrupted
                  ? said
                  : FaxInPartOf(result, fax.NotStored, fax.NotStoredErrno, receive->SessionHangupCode());
    return fax;
}

std::string TFaxServerEvents::MarkInPart(const TFaxStatusSource& source, const std::string& file,
                                         const TFaxReceivedInPart& fax) {
    // Said all the same when the mark cannot be written (the file gone meanwhile).
    MarkFaxFileInPart(file, fax.Why);
    return ReceivedInPartText(source, fax);
}

std::function<std::string(int16_t)> TFaxServerEvents::ReceiveResultSource(const TFaxStatusSource& source) const {
    // A fax the disk or its folder refused says the file's reason, not the
    // text of its code (-5 is the port's refusal).
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    if (!receive || receive->NotStoredError() == 0 || receive->NotStoredErrno() == 0) return source.E;
    return [source, notStored = receive->NotStoredError(), err = receive->NotStoredErrno()](int16_t code) {
        return ReceiveResultText(source, code, notStored, err);
    };
}

void TFaxServerEvents::RecordReceived(const TFaxStatusSource& source, const std::string& faxFile,
                                      const std::string& remoteStationID, const std::string& told,
                                      TDateTime receivedAt) {
    const std::string book = window_.Book().PhoneBookFileName;
    const TDateTime now = receivedAt != 0 ? receivedAt : Clock();
    // Behind the records that wait: the log keeps the order they came in.
    if (!waitingRecords_.empty()) {
        waitingRecords_.push_back({book, remoteStationID, faxFile, now});
        WriteWaitingRecords();
        return;
    }
    RunGuarded(&window_, [&] {
        try {
            RecordReceivedFax(book, remoteStationID, faxFile, now);
            // Listed: the next start has nothing to list of it.
            MarkFaxFileRecorded(faxFile);
        } catch (const EInOutError& e) {
            // No room for it now (the disk the fax filled holds the log too):
            // it waits and is written once there is some, which the status
            // line says after what it says of the fax.
            if (e.Passing()) {
                waitingRecords_.push_back({book, remoteStationID, faxFile, now});
                WaitForRoom(book, told);
                return;
            }
            // The disk that refused the fax refuses its record too: said as the
            // status line says it, with the folder.
            const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
            if (receive && receive->NotStoredError())
                throw EInOutError(e.ErrorCode, NotStoredText(source, receive->DestinationDir(),
                                                             receive->NotStoredError(), receive->NotStoredErrno()));
            const std::string log = ReceivedFaxLogFileName(book);
            throw EInOutError(e.ErrorCode, log + ": " + e.what());
        }
    });
}

void TFaxServerEvents::WaitForRoom(const std::string& book, const std::string& told) {
    if (!recordRetry_) {
        recordRetry_ = new QTimer(this);
        recordRetry_->setInterval(kRecordRetryMs);
        QObject::connect(recordRetry_, &QTimer::timeout, this, [this] { WriteWaitingRecords(); });
    }
    recordRetry_->start();
    // A quit meanwhile does not lose it: the next start lists the fax from its own file.
    Raise(TFaxNotice::LogLinesWait, ReceivedFaxLogFileName(book),
          told.empty() ? UiText(kTxtReceivedRecordWaits) : JoinSentences(told, UiText(kTxtReceivedRecordWaits)));
}

bool TFaxServerEvents::WriteWaitingRecords() {
    std::set<std::string> done;
    // Records refused for good: the fax, its log and why.
    std::vector<std::array<std::string, 3>> lost;
    while (!waitingRecords_.empty()) {
        const WaitingRecord& record = waitingRecords_.front();
        const std::string log = ReceivedFaxLogFileName(record.Book);
        try {
            RecordReceivedFax(record.Book, record.Sender, record.FaxFile, record.ReceivedAt);
            MarkFaxFileRecorded(record.FaxFile);
        } catch (const EInOutError& e) {
            if (e.Passing()) break;  // still no room: the rest waits behind it
            // Nowhere to go (its book's folder gone, say): not kept for ever,
            // and not said as written.
            lost.push_back({record.FaxFile, log, e.Errno != 0 ? FileErrorText(e.Errno) : std::string(e.what())});
        } catch (const std::exception& e) {
            lost.push_back({record.FaxFile, log, e.what()});
        }
        done.insert(log);
        waitingRecords_.pop_front();
    }
    // A log none of whose records waits any more: its notice ends.
    for (const std::string& log : done)
        if (std::none_of(waitingRecords_.begin(), waitingRecords_.end(),
                         [&](const WaitingRecord& r) { return ReceivedFaxLogFileName(r.Book) == log; }))
            TellUtf8(TFaxEvent::LogLinesWritten, {}, TFaxNoticeKey(log));
    for (const auto& [file, log, why] : lost)
        Raise(TFaxNotice::NotStored, TFaxNoticeKey(file), UiText(kTxtReceivedRecordLost, {file, log, why}));
    if (!done.empty() && OnFaxesManagerRefresh) OnFaxesManagerRefresh(fsmReceiving);
    if (!waitingRecords_.empty()) return false;
    if (recordRetry_) recordRetry_->stop();
    return true;
}

std::vector<TFaxLogRecu> TFaxServerEvents::WaitingRecords(const std::string& book) const {
    std::vector<TFaxLogRecu> records;
    const std::string log = ReceivedFaxLogFileName(book);
    for (const WaitingRecord& r : waitingRecords_)
        if (ReceivedFaxLogFileName(r.Book) == log) records.push_back({r.Sender, StoredPathOf(r.FaxFile), r.ReceivedAt});
    return records;
}

void TFaxServerEvents::ListUnlistedFaxes() {
    // One look at a time; one asked for meanwhile follows it (the folder may have changed).
    if (scan_.joinable()) {
        scanAgain_ = true;
        return;
    }
    const TTelFaxServer* server = fax_.TelFaxServer;
    if (!server || server->DestinationDir().empty()) return;
    const std::string book = window_.Book().PhoneBookFileName;
    // Not the faxes of a call under way, nor those whose records wait already.
    std::vector<std::string> skip;
    if (const TTelReceiveFax* receive = server->ReceiveFax()) {
        skip = receive->CallStoredFiles();
        if (!receive->FaxFile().empty()) skip.push_back(receive->FaxFile());
    }
    for (const WaitingRecord& r : waitingRecords_) skip.push_back(r.FaxFile);
    // The look and the records' write run on a thread of their own: a folder
    // of thousands of faxes, or a slow disk, never holds the window; what
    // they did comes back to this thread.
    scan_ = std::thread([this, folder = server->DestinationDir(), book, skip = std::move(skip)] {
        if (OnUnlistedScanStarts) OnUnlistedScanStarts();
        auto listing = std::make_shared<TUnlistedListing>();
        try {
            *listing = ListUnlistedReceivedFaxes(folder, ReceivedFaxLogFileName(book), skip);
        } catch (const std::exception&) {
            listing->LogUnreadable = true;
        }
        QMetaObject::invokeMethod(this, [this, book, listing] { UnlistedFaxesListed(book, *listing); },
                                  Qt::QueuedConnection);
    });
}

void TFaxServerEvents::UnlistedFaxesListed(const std::string& book, const TUnlistedListing& listing) {
    if (scan_.joinable()) scan_.join();
    if (listing.Error) {
        try {
            std::rethrow_exception(listing.Error);
        } catch (const EInOutError& e) {
            if (e.Passing()) {
                // No room now: they wait in order, and are written once there is some.
                for (const TFaxLogRecu& r : listing.NotWritten)
                    waitingRecords_.push_back({book, r.Sender, LocalPathOf(r.FaxFile), r.ReceivedAt});
                WaitForRoom(book, {});
            } else {
                const std::string log = ReceivedFaxLogFileName(book);
                RunGuarded(&window_, [&] { throw EInOutError(e.ErrorCode, log + ": " + e.what()); });
            }
        } catch (const std::exception&) {
        }
    }
    if ((!listing.Written.empty() || !listing.NotWritten.empty()) && OnFaxesManagerRefresh)
        OnFaxesManagerRefresh(fsmReceiving);
    if (std::exchange(scanAgain_, false)) {
        ListUnlistedFaxes();
        return;
    }
    if (OnUnlistedFaxesListed) OnUnlistedFaxesListed();
}

std::optional<TFaxRetry> TFaxServerEvents::RetryOfSend(bool duringSession) const {
    const TTelFaxServer* server = fax_.TelFaxServer;
    // At the finish the event's mode is the send's: a modem that went has left
    // the server idle by then.
    if (!server || (duringSession && server->FaxMode() != fsmSending) || server->JobFile().empty())
        return std::nullopt;
    // Done for good whatever attempts are left (its number cannot be dialled): no retry comes.
    if (!duringSession && server->LastOutcome().Final) return std::nullopt;
    TFaxRetry retry;
    // The attempt is counted when its session is over.
    retry.Attempt = server->Recipient().Attempts + (duringSession ? 1 : 0);
    retry.Attempts = server->DialAttempts();
    if (retry.Attempt >= retry.Attempts) return std::nullopt;  // the last: it failed
    const TDateTime now = fax_.TelFaxServerManager ? fax_.TelFaxServerManager->Current() : Clock();
    TDateTime next = now;  // a result due again at once (the modem failed) goes at the next query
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

TFaxNoticeKey TFaxServerEvents::SendKey() const {
    const TTelFaxServer* server = fax_.TelFaxServer;
    if (!server || server->JobFile().empty()) return {};
    return {server->JobFile(), server->RecipientNum()};
}

void TFaxServerEvents::TelFaxServerFaxServerLog(int logCode, int serverCode) {
    const TFaxStatusSource source = Source();
    const TFaxEvent event = FaxLogEvent(logCode, serverCode);
    if (logCode == lfaxTransmitFail && fax_.TelFaxServer && fax_.TelFaxServer->SessionBusy()) {
        if (const auto retry = RetryOfSend(true)) {
            Tell(event, RetryLogLines(source, *retry));
            return;
        }
    }
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    if (receive && (logCode == lfaxReceiveFail || logCode == lfaxReceiveOk)) {
        // The fax this log closes, as the log entry tells it however late it comes.
        const std::string file = receive->FaxFile();
        const int32_t failure = receive->NotStoredError();
        if (logCode == lfaxReceiveOk && failure == 0) {
            wholeFile_ = file;
        } else if (const auto cut = CutFax(file, receive->SessionErrorCode())) {
            // Some of it was stored: its pages and why the rest is missing,
            // not a reception that failed, nor a fax that was not stored. It
            // stands as the news until the next call (the finish says it anew
            // with the call's result).
            const std::string text = ReceivedInPartText(source, *cut);
            TellUtf8(event, {Win1252ToUtf8(source.S(16)) + text});
            Raise(TFaxNotice::NotStored, {}, text);
            return;
        }
    }
    const int32_t interval = fax_.TelFaxServer ? fax_.TelFaxServer->SendQueryInterval() : 30;
    Tell(event, LogLines(source, logCode, serverCode, interval), event == TFaxEvent::SendBegins ? SendKey() : TFaxNoticeKey());
    // A fax the disk would not take: where and why, after the log's line.
    if (receive && (logCode == lfaxReceiveFail || logCode == lfaxReceiveOk)) {
        if (const int32_t failure = receive->NotStoredError())
            Raise(TFaxNotice::NotStored, {},
                  NotStoredText(source, receive->DestinationDir(), failure, receive->NotStoredErrno()));
    }
}

void TFaxServerEvents::TelFaxServerFaxServerStatus(int mode, int32_t status, bool first, bool last) {
    const TFaxEvent event = line_.StatusEvent(mode, status, first, last);
    Tell(event, StatusLines(Source(), mode, status), event == TFaxEvent::SendBegins ? SendKey() : TFaxNoticeKey());
}

void TFaxServerEvents::TelFaxServerManagerBadJob(const std::string& jobFile, const std::string& message, int err) {
    // Another user's job file is refused, not damaged: said as such.
    const std::string text = TTelFaxServerManager::IsForeignJobFile(jobFile)
                                 ? UiText(kTxtFaxJobNotOwn, {jobFile})
                                 : UiText(kTxtFaxJobDamaged, {jobFile, err != 0 ? FileErrorText(err) : message});
    TellUtf8(TFaxEvent::JobRefused, {text});
    if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(fsmSending);
}

void TFaxServerEvents::TelFaxServerManagerResultWaiting(const std::string& jobFile, bool onDisk, int32_t recipientNum) {
    Raise(TFaxNotice::Record, {jobFile, recipientNum},
          UiText(onDisk ? kTxtFaxResultWaiting : kTxtFaxResultWaitingInMemory, {jobFile}));
}

namespace {

// Why a file could not be written, in the user's words.
std::string WriteErrorText(int32_t writeError) { return FaxWriteErrorReason(writeError); }

} // namespace

void TFaxServerEvents::TelFaxServerManagerResultNotWritten(const std::string& jobFile, int32_t sendResult,
                                                           int32_t writeError, bool onDisk, int32_t recipientNum) {
    const std::string reason = WriteErrorText(writeError);
    const ProgramText id = sendResult != 0 ? (onDisk ? kTxtFaxResultRecordWaiting : kTxtFaxResultRecordInMemory)
                           : onDisk        ? kTxtFaxSentRecordWaiting
                                           : kTxtFaxSentRecordInMemory;
    Raise(TFaxNotice::Record, {jobFile, recipientNum}, UiText(id, {jobFile, reason}));
}

void TFaxServerEvents::TelFaxServerManagerResultWritten(const std::string& jobFile, int32_t recipientNum) {
    TellUtf8(TFaxEvent::ResultWritten, {}, {jobFile, recipientNum});
}

void TFaxServerEvents::TelFaxServerManagerJobWaitsForRoom(const std::string& jobFile, int32_t writeError) {
    Raise(TFaxNotice::RoomWait, jobFile, UiText(kTxtFaxJobWaitsForRoom, {jobFile, WriteErrorText(writeError)}));
}

void TFaxServerEvents::TelFaxServerManagerRoomWaitOver(const std::string& jobFile) {
    TellUtf8(TFaxEvent::RoomWaitOver, {}, {jobFile});
}

void TFaxServerEvents::LogLinesWaiting(const std::string& notice) { Raise(TFaxNotice::LogLinesWait, {}, notice); }

void TFaxServerEvents::LogLinesWritten() { TellUtf8(TFaxEvent::LogLinesWritten, {}); }

void TFaxServerEvents::TelFaxServerManagerSentRecordUntilReboot(const std::string& jobFile, int32_t writeError,
                                                                bool untilLogout, int32_t recipientNum) {
    Raise(TFaxNotice::Record, {jobFile, recipientNum},
          UiText(untilLogout ? kTxtFaxSentRecordUntilLogout : kTxtFaxSentRecordUntilReboot,
                 {jobFile, WriteErrorText(writeError)}));
}

void TFaxServerEvents::TelFaxServerManagerResultsListUnreadable(const std::string& jobFile, int err) {
    // Told once: the job's send waits on the list, whatever stands.
    TellUtf8(TFaxEvent::ResultsListUnreadable, {UiText(kTxtFaxResultsListUnreadable, {jobFile, FileErrorText(err)})});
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
    if (mode == fsmReceiving) source.E = ReceiveResultSource(source);
    // A session cut by its modem going away waits for the port (the faxes to
    // send as answering): the port's notice stands over these lines until it
    // opens, followed by the retry, which says the attempt it spent.
    const bool heldForPort =
        errorCode != 0 && fax_.TelFaxServer && fax_.TelFaxServer->LastOutcome().Said == TFaxSaid::ModemGone;
    const auto retry = mode == fsmSending && errorCode != 0 ? RetryOfSend(false) : std::nullopt;
    const TTelReceiveFax* receive = fax_.TelFaxServer ? fax_.TelFaxServer->ReceiveFax() : nullptr;
    const bool stored = mode == fsmReceiving && errorCode == 0 && !(receive && receive->NotStoredError());
    const TFaxEvent event = mode == fsmSending ? TFaxEvent::SendFinish
                            : stored           ? TFaxEvent::ReceiveStored
                                               : TFaxEvent::ReceiveFinish;
    // A receive cut short after some of its fax was stored: its pages and
    // why the rest is missing, said and kept in the fax's file.
    const auto cut = mode == fsmReceiving && receive && receive->CallStored() &&
                             (errorCode != 0 || receive->NotStoredError() != 0)
                         ? CutFax(faxFile, errorCode)
                         : std::nullopt;
    if (mode == fsmReceiving) wholeFile_.clear();
    std::string told;  // what the status line says of the fax cut short
    if (retry) {
        const std::vector<std::string> lines = RetryFinishLines(source, errorCode, *retry);
        Tell(event, lines);
        // Stands until the retry begins, or its recipient is stopped or gone.
        Raise(TFaxNotice::Retry, SendKey(), Win1252ToUtf8(lines.back()));
    } else if (cut) {
        const std::string text = MarkInPart(source, faxFile, *cut);
        TellUtf8(event, {text});
        Raise(TFaxNotice::NotStored, {}, text);
        told = text;
    } else if (mode == fsmSending && errorCode != 0 && fax_.TelFaxServer &&
               fax_.TelFaxServer->LastOutcome().Said == TFaxSaid::Refused) {
        // Refused before its dial, for good: why, with the number, stands
        // until another send begins.
        const std::vector<std::string> lines = FinishLines(source, mode, errorCode);
        Tell(event, lines);
        if (!lines.empty()) Raise(TFaxNotice::SendRefused, {}, ClosedSentence(Win1252ToUtf8(lines.back())));
    } else {
        Tell(event, FinishLines(source, mode, errorCode));
    }
    if (mode == fsmSending) {
        if (OnFaxesManagerRefresh) OnFaxesManagerRefresh(mode);
        return;
    }
    if (mode != fsmReceiving) return;
    if (errorCode == 0) Tell(TFaxEvent::Received, {ReceivedLine(source, faxFile)});
    // The record first: whatever the forward meets, the received fax is
    // logged, with every other document its call brought before it.
    for (const std::string& file : CallFaxesEndingWith(faxFile)) RecordReceived(source, file, remoteStationID, told);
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
        // What failed, in the user's words, under the language file's message.
        const std::string why = NetErrorText(outcome.Net);
        ShowMessageBox(&window_, Win1252ToQString(Texts().Message(15)) +
                                     (why.empty() ? QString() : "\n" + QString::fromStdString(why)));
    } else if (outcome.Failure != TFaxForwardFailure::None) {
        ShowMessageBox(&window_, Win1252ToQString(Texts().Message(15)) + "\n" + QString::fromStdString(outcome.Reason));
    }
    if (OnForwardDone) OnForwardDone(outcome);
    StartNextForward();
}

} // namespace vl
