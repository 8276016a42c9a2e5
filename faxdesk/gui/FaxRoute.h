#pragma once
// The main window's end of printing to fax: the driver interface's document
// start and end, the compose window's fax Send (its page drawn straight into
// fax pages, then the same document start and end), the Write fax and Quick
// fax commands, and the recording of finished recipients in the fax logs.
#include "core/DateTime.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxSubmission.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <set>
#include <string>

namespace vl {

class TFChooseFaxingList;
class TMainFrame;
struct TFaxComponents;
class TFWriteMail;
class TTelFaxClient;
class TTelFaxDriverInterface;
struct TFaxJobHeaderRec;
struct TFaxRecipientRec;

class TFaxRoute : public QObject {
    Q_OBJECT
public:
    TFaxRoute(TMainFrame& window, TFaxComponents& fax);

    // The batch of the latest submission.
    TFaxBatch Batch;
    // Fax log records a full disk refused, written once there is room.
    TFaxLogBacklog LogBacklog;
    // True while the compose window of the Quick fax command is open.
    bool QuickFaxOpen = false;

    // The fax client the jobs are written through (the main window's
    // "TelFaxClient").
    TTelFaxClient* Client() const { return client_; }
    // Writes one job file; when it raises, no file of that job is left. The
    // fax client's by default.
    std::function<void(const TFaxJobSpec&)> WriteJob;
    // Asks the fax server to look at its queue at once.
    std::function<void()> QueryJobsNow;
    // The pages of the fax just sent (for the fax report).
    std::function<int32_t()> SentPages;
    // The fax server's station identifier.
    std::function<std::string()> StationID;
    std::function<TDateTime()> Clock = [] { return Now(); };
    // The folder of the job files (with its separator).
    std::string JobFolder;
    // Shows the chooser; returns its result (QDialog::Accepted to fax).
    std::function<int(TFChooseFaxingList&)> RunChooser;
    // After a submission (the faxing tab refreshes).
    std::function<void()> OnSubmitted;
    // A submission failed: the message.
    std::function<void(const QString&)> OnError;
    // A finished batch: the fax log window (called after the event that finished it).
    std::function<void()> OnBatchComplete;
    // Fax log lines began to wait for room (the notice: kTxtFaxLogLinesWait,
    // also said once with the message of the refused write) / every waiting
    // line is written, so the notice ends.
    std::function<void(const QString& notice)> OnLogLinesWaiting;
    std::function<void()> OnLogLinesWritten;

    // Handlers of the driver interface.
    void DocStart(TTelFaxDriverInterface* sender);
    void DocEnd(TTelFaxDriverInterface* sender);
    // The driver started a document and never ended it: the user is told.
    void DocNotEnded(const std::string& docName, const std::string& fileName);
    // The compose window's Send in a fax mode.
    void SendComposedFax(TFWriteMail& compose);
    // The commands.
    void WriteFaxClick();
    void TBQuickFaxClick();
    // A contact's fax button: the compose window for that one number.
    void FaxNumberClick(const std::string& number);
    // A recipient whose result is final. Returns whether the job's last error
    // may be cleared (the fax log holds the result).
    bool RecipientComplete(const TFaxCompletion& completion);
    // The job queue's recipient-complete event: the logs are written and, once
    // the fax log holds the result, the recipient's last error is cleared (so
    // the finished job file can go).
    void ManagerRecipientComplete(const std::string& jobFile, const TFaxJobHeaderRec& header,
                                  TFaxRecipientRec& recipient);

private:
    void Submit(TTelFaxDriverInterface* sender);
    void OpenCompose(bool singleNumber, const std::string& number = {});

    TMainFrame& window_;
    TFaxComponents& fax_;
    TTelFaxClient* client_;
    std::set<std::string> handedOut_;
    // Tries the kept fax log records again while there are some.
    QTimer* logRetry_ = nullptr;
    // The lines began to wait since the last message: it says so.
    bool logNoticeDue_ = false;
    static constexpr int kLogRetryMs = 5000;
};

} // namespace vl
