#pragma once
// The main window's handlers of the fax server's events: every event becomes
// lines or notices of status panel 3 (TFaxStatusLine decides what shows); a finished receive is recorded in the received-fax
// log and, when the settings ask for it, forwarded by mail as one picture;
// an open faxes manager is refreshed.
//
// Forwards run one at a time on a worker thread (the received fax is already
// logged by then), so a slow mail server never holds the fax server or the
// window; the outcome comes back to the user-interface thread.
#include "faxdesk/FaxForward.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxServerStatus.h"
#include "faxdesk/FaxStatusLine.h"
#include "faxdesk/FaxesManagerModel.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QTimer;

namespace vl {

class TMainFrame;
struct TFaxComponents;

class TFaxServerEvents : public QObject {
    Q_OBJECT
public:
    TFaxServerEvents(TMainFrame& window, TFaxComponents& fax);
    ~TFaxServerEvents() override;

    // Where the picture of a forwarded fax is written ("picture.png").
    std::string PictureFile;
    int SmtpPort = 25;
    int ConnectTimeoutMs = 15000;
    // After a finished event (mode): the faxes manager, when open, reloads.
    std::function<void(int mode)> OnFaxesManagerRefresh;
    // After each forward, on the user-interface thread.
    std::function<void(const TFaxForwardOutcome&)> OnForwardDone;
    std::function<TDateTime()> Clock = [] { return Now(); };

    // The handlers, with the events' arguments.
    void TelFaxServerFaxServerPortOpenClose(bool opening);
    void TelFaxServerFaxServerAccept(const std::string& remoteStationID);
    // A call answered failed before any of its fax was stored: said with its
    // caller (when it gave its identity) and why, standing until the next call;
    // nothing is logged, and answering goes on.
    void TelFaxServerFaxServerCallFailed(int32_t errorCode, const std::string& remoteStationID);
    void TelFaxServerFaxServerFatalError(int mode, int32_t errorCode, int32_t hangupCode);
    void TelFaxServerFaxServerFinish(int mode, int32_t errorCode, const std::string& faxFile,
                                     const std::string& remoteStationID);
    void TelFaxServerFaxServerLog(int logCode, int serverCode);
    // first and last: the session's first and last status.
    void TelFaxServerFaxServerStatus(int mode, int32_t status, bool first = false, bool last = false);
    // A job file of the queue that cannot be read (the queue tells each file
    // once): said on the status line, and an open faxes manager reloads. A
    // file error (err, an errno) is said in the interface language.
    void TelFaxServerManagerBadJob(const std::string& jobFile, const std::string& message, int err = 0);
    // The result of a send waits for its job file, which another program
    // holds: said on the status line (the job is not damaged, and the fax it
    // sent is not sent again). When the result is kept in memory only
    // (onDisk false), the line says that closing the program before the file
    // is free would send the fax again. Each recipient's is a notice of its
    // own (recipientNum; -1: the job's).
    void TelFaxServerManagerResultWaiting(const std::string& jobFile, bool onDisk = true, int32_t recipientNum = -1);
    // The result of a send (sendResult, 0 for a fax that went) cannot be
    // written into its job now (writeError, the errno of the write: no room,
    // a file system made read-only, say): said on the status line with
    // the reason. A fax that went is not sent again when its record is kept
    // on disk (onDisk); when it is kept in memory only, the line says that
    // closing the program before it is written would send it again.
    // Each recipient's record is a notice of its own (recipientNum; -1: the job's).
    void TelFaxServerManagerResultNotWritten(const std::string& jobFile, int32_t sendResult, int32_t writeError,
                                             bool onDisk = true, int32_t recipientNum = -1);
    // A job cannot be taken for sending now for want of room to write
    // (writeError): said once on the status line; the fax waits.
    void TelFaxServerManagerJobWaitsForRoom(const std::string& jobFile, int32_t writeError);
    // The record of a fax that went (its job cannot be written now:
    // writeError) is kept only in the user's runtime folder: said on the
    // status line, with the restart of the machine that would send it again,
    // and the logout too where the folder goes with the session (untilLogout).
    void TelFaxServerManagerSentRecordUntilReboot(const std::string& jobFile, int32_t writeError,
                                                  bool untilLogout = false, int32_t recipientNum = -1);
    // A recipient of the job left being sent by the program's last run waits
    // on a list of send results that cannot be read (err, an errno): said once
    // on the status line.
    void TelFaxServerManagerResultsListUnreadable(const std::string& jobFile, int err);
    // The kept result of a send was written into its job (or its job is gone).
    void TelFaxServerManagerResultWritten(const std::string& jobFile, int32_t recipientNum = -1);
    // A job that waited for room was taken.
    void TelFaxServerManagerRoomWaitOver(const std::string& jobFile);
    // The modem's port would not open (text, UTF-8, says why and what waits):
    // it stands until the port opens (PortOpened). While answering is on, the
    // status line adds that answering resumes with the port.
    void ShowPortNotice(const QString& text);
    void PortOpened();
    // The modem failed its set-up (text, UTF-8, says what failed and that the
    // faxes wait): it stands until the modem works again (ModemWorks). While
    // answering is on, the status line adds that calls are not answered until
    // then.
    void ShowModemNotice(const QString& text);
    void ModemWorks();
    // The faxes are held for the dial prefix (text, UTF-8), or no more (held false).
    void DialPrefixHold(bool held, const QString& text);

    // Answering could not be switched on (text, UTF-8: the modem is there but
    // failed): it stands until answering starts.
    void AnsweringNotStarted(const QString& text);
    // The fax printer's documents go to another copy of the program (text,
    // UTF-8): it stands while this one runs.
    void FaxPrinterNotServed(const QString& text);
    // The notices of jobs are looked at again: a retry whose recipient was
    // stopped, is done or whose job is gone, and a job waiting for room that
    // is gone or no longer in the queue's folder, end. After each look of the
    // queue and each change the faxes manager makes.
    void CheckNotices();

    // Fax log lines wait for room (notice, UTF-8): it stands until they are
    // written (LogLinesWritten).
    void LogLinesWaiting(const std::string& notice);
    void LogLinesWritten();

    // The received faxes of the fax server's folder that no record lists (a
    // kill during their receive or before their record, a quit while it
    // waited for room) are listed from their own headers: their records are
    // written into the book's received-fax log now, or once there is room.
    // At start and when the book's folder is chosen. The look and the
    // records' write (one write for them all) run on a thread of their own,
    // so the window never waits for them; the files a stop left without a
    // page are removed.
    void ListUnlistedFaxes();
    // Whether that look is under way.
    bool ListingUnlistedFaxes() const { return scan_.joinable(); }
    // On the look's thread as it begins (a test holds it there).
    std::function<void()> OnUnlistedScanStarts;
    // On this thread once what the look did is taken in.
    std::function<void()> OnUnlistedFaxesListed;
    // The records of book's received-fax log that wait for room, oldest first:
    // the faxes manager lists them after the log's.
    std::vector<TFaxLogRecu> WaitingRecords(const std::string& book) const;

    // Forwards still queued or running.
    int PendingForwards() const { return static_cast<int>(queue_.size()) + (worker_.joinable() ? 1 : 0); }

private:
    TFaxStatusSource Source();
    // An event with its lines in the language file's encoding (Windows-1252),
    // or in UTF-8: the status line's rule decides what shows.
    void Tell(TFaxEvent event, const std::vector<std::string>& lines, const TFaxNoticeKey& key = {});
    void TellUtf8(TFaxEvent event, const std::vector<std::string>& lines, const TFaxNoticeKey& key = {});
    // A notice (UTF-8) for key.
    void Raise(TFaxNotice kind, const TFaxNoticeKey& key, const std::string& text);
    // Whether the queue keeps a stop of key's recipient, not yet written into
    // its job in place of the failed attempt's result.
    bool KeptResultEndsRecipient(const TFaxNoticeKey& key) const;
    // The job and recipient of the send under way (or just ended).
    TFaxNoticeKey SendKey() const;
    // The panel and its tooltip get what the status line shows now.
    void Refresh();
    // Whether the fax server answers incoming calls now.
    bool Answering() const;
    // "Waiting for incoming faxes" while answering is on.
    void ShowAnsweringGoesOn(const TFaxStatusSource& source);
    // The send that failed (during its session, or just finished) when it is
    // to be tried again: the attempt, of how many, and the next try as its
    // job file holds it. None when it was the last attempt.
    std::optional<TFaxRetry> RetryOfSend(bool duringSession) const;
    // The result texts of a receive: E, but the file's reason for the
    // failure that kept its fax from being stored.
    std::function<std::string(int16_t)> ReceiveResultSource(const TFaxStatusSource& source) const;
    // The faxes of the receive that ended with faxFile: the files its call
    // stored, in order, when faxFile is the last of them; else faxFile alone.
    std::vector<std::string> CallFaxesEndingWith(const std::string& faxFile) const;
    // The call's fax cut short, with why, when file is the last the call
    // stored and its document was not closed whole; none otherwise. result:
    // the call's result so far.
    std::optional<TFaxReceivedInPart> CutFax(const std::string& file, int32_t result) const;
    // The sentence of a fax cut short, and its file marked with why, so that
    // the Received list and the viewer say it.
    std::string MarkInPart(const TFaxStatusSource& source, const std::string& file, const TFaxReceivedInPart& fax);
    // Appends the received fax to the book's received-fax log; a file error
    // is shown (with the folder of a fax the disk refused). A log whose disk
    // has no room keeps the record waiting (WriteWaitingRecords), said on the
    // status line after `told`, what the line says of that fax already.
    // receivedAt: when it came (0: now).
    void RecordReceived(const TFaxStatusSource& source, const std::string& faxFile, const std::string& remoteStationID,
                        const std::string& told = {}, TDateTime receivedAt = 0);
    // Writes the records that wait, oldest first, up to the first one its
    // disk refuses again; true when none is left. One refused for good (its
    // folder gone, no right to write there) is said as not listed.
    bool WriteWaitingRecords();
    // The retry of the records that wait for room, and its notice (after `told`).
    void WaitForRoom(const std::string& book, const std::string& told);
    // What the look for unlisted faxes did, back on this thread.
    void UnlistedFaxesListed(const std::string& book, const TUnlistedListing& listing);
    void Forward(const std::string& faxFile);
    void StartNextForward();
    void ForwardFinished(const TFaxForwardOutcome& outcome);

    TMainFrame& window_;
    TFaxComponents& fax_;
    std::deque<TFaxForwardRequest> queue_;
    std::thread worker_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool languageMissingShown_ = false;
    TFaxStatusLine line_;
    QString written_;  // what Refresh last wrote on the panel
    // The last file of the receive whose document was closed whole (its log
    // said so): a call cut later, before the next document's first page, did
    // not cut it.
    std::string wholeFile_;
    // Received faxes whose record a disk without room refused, in the order
    // they came: written once there is some, tried again every
    // kRecordRetryMs. In memory only, which the notice says.
    struct WaitingRecord {
        std::string Book;
        std::string Sender;
        std::string FaxFile;
        double ReceivedAt = 0;
    };
    std::deque<WaitingRecord> waitingRecords_;
    QTimer* recordRetry_ = nullptr;
    // The look for unlisted faxes, and whether another is asked for behind it.
    std::thread scan_;
    bool scanAgain_ = false;

public:
    static constexpr int kRecordRetryMs = 5000;
};

} // namespace vl
