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
#include "faxdesk/FaxServerStatus.h"
#include "faxdesk/FaxStatusLine.h"

#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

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
    void TelFaxServerFaxServerFatalError(int mode, int32_t errorCode, int32_t hangupCode);
    void TelFaxServerFaxServerFinish(int mode, int32_t errorCode, const std::string& faxFile,
                                     const std::string& remoteStationID);
    void TelFaxServerFaxServerLog(int logCode, int serverCode);
    void TelFaxServerFaxServerStatus(int mode, int32_t status);
    // A job file of the queue that cannot be read (the queue tells each file
    // once): said on the status line, and an open faxes manager reloads.
    void TelFaxServerManagerBadJob(const std::string& jobFile, const std::string& message);
    // The result of a send waits for its job file, which another program
    // holds: said on the status line (the job is not damaged, and the fax it
    // sent is not sent again). When the result is kept in memory only
    // (onDisk false), the line says that closing the program before the file
    // is free would send the fax again.
    void TelFaxServerManagerResultWaiting(const std::string& jobFile, bool onDisk = true);
    // The result of a send (sendResult, 0 for a fax that went) cannot be
    // written into its job now (writeError, the errno of the write: no room,
    // a file system made read-only, say): said on the status line with
    // the reason. A fax that went is not sent again when its record is kept
    // on disk (onDisk); when it is kept in memory only, the line says that
    // closing the program before it is written would send it again.
    void TelFaxServerManagerResultNotWritten(const std::string& jobFile, int32_t sendResult, int32_t writeError,
                                             bool onDisk = true);
    // A job cannot be taken for sending now for want of room to write
    // (writeError): said once on the status line; the fax waits.
    void TelFaxServerManagerJobWaitsForRoom(const std::string& jobFile, int32_t writeError);
    // The record of a fax that went (its job cannot be written now:
    // writeError) is kept only in the user's runtime folder: said on the
    // status line, with the restart of the machine that would send it again,
    // and the logout too where the folder goes with the session (untilLogout).
    void TelFaxServerManagerSentRecordUntilReboot(const std::string& jobFile, int32_t writeError,
                                                  bool untilLogout = false);
    // A recipient of the job left being sent by the program's last run waits
    // on a list of send results that cannot be read (err, an errno): said once
    // on the status line.
    void TelFaxServerManagerResultsListUnreadable(const std::string& jobFile, int err);
    // The kept result of a send was written into its job (or its job is gone).
    void TelFaxServerManagerResultWritten(const std::string& jobFile);
    // A job that waited for room was taken.
    void TelFaxServerManagerRoomWaitOver(const std::string& jobFile);
    // The modem's port would not open (text, UTF-8, says why and what waits):
    // it stands until the port opens (PortOpened).
    void ShowPortNotice(const QString& text);
    void PortOpened();
    // The faxes are held for the dial prefix (text, UTF-8), or no more (held false).
    void DialPrefixHold(bool held, const QString& text);

    // Fax log lines wait for room (notice, UTF-8): it stands until they are
    // written (LogLinesWritten).
    void LogLinesWaiting(const std::string& notice);
    void LogLinesWritten();

    // What the panel shows, and the rule that decides it.
    const TFaxStatusLine& StatusLine() const { return line_; }

    // Forwards still queued or running.
    int PendingForwards() const { return static_cast<int>(queue_.size()) + (worker_.joinable() ? 1 : 0); }

private:
    TFaxStatusSource Source();
    // How the lines of an event reach the status line.
    enum class TLines { Routine, Line, CallBegins, Progress, CallEnds };
    // Lines in the language file's encoding (Windows-1252), told in order.
    void Show(const std::vector<std::string>& lines, TLines how);
    // A notice (UTF-8) for key.
    void Raise(TFaxNotice kind, const std::string& key, const std::string& text);
    void End(TFaxNotice kind, const std::string& key = {});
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
};

} // namespace vl
