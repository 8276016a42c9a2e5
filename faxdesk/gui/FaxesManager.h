#pragma once
// TFFaxesManager, the faxes manager: the sent and failed faxes of the fax
// log, the recipients waiting in the job folder and the received faxes, each
// on its page, with a fax viewer below them. From it the user resends, sends
// at once, stops, deletes, prints, views and exports faxes.
#include "faxdesk/FaxesManagerModel.h"

#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QLabel;
class QMenuBar;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

class TTelFaxPrinter;
class TTelFaxViewer;

struct TFaxesManagerContext {
    std::string BookFileName;           // the open book ("" for none)
    std::string JobFolder;              // the job files' folder, with its separator
    std::string TempFaxFile;            // where a held job's fax is copied to be shown
    std::vector<std::string> OwnFolders;  // folders whose fax images the manager may delete
    std::vector<std::string> HistoryFaxFiles;  // images the sent-fax history still names
    std::string Language;
    TTelFaxPrinter* Printer = nullptr;  // the main window's fax printer
    std::function<TDateTime()> Clock = [] { return Now(); };
    // After a resend wrote its jobs: the jobs with the cover each was written
    // with, and how many recipients were queued (a new batch).
    std::function<void(const std::vector<std::pair<std::string, std::string>>& jobCovers, int queued)> OnResent;
    // Asks the fax server to look at its queue at once (after Send now).
    std::function<void()> QueryJobsNow;
    // After Stop took a waiting recipient of this job file off the queue.
    std::function<void(const std::string& jobFile)> OnRecipientCancelled;
    // Stop on a recipient whose send result the queue keeps (not yet written
    // into its job, which holds it as being sent): the queue's answer.
    std::function<TTelFaxServerManager::TKeptResultStop(const std::string& jobFile, int32_t recipient)>
        StopKeptResult;
    // After Send now's query: says when the faxes stay held for want of a modem
    // (none chosen, or the chosen one not there).
    std::function<void()> SayIfHeldForModem;
    // Why waiting faxes are held for want of a modem ("" when the modem can be
    // used): shown on the On hold page and on each waiting row.
    std::function<QString()> HeldReason;
    // What the fax server knows of the waiting faxes beyond their job files:
    // jobs that wait for room, send results not yet written into their jobs.
    std::function<TOnHoldFacts()> QueueFacts;
    // The records of the book's received-fax log that wait for room: the
    // Received page lists their faxes after the log's.
    std::function<std::vector<TFaxLogRecu>()> WaitingReceived;
    // The file an export goes to ("" to cancel); the default asks with a file dialog.
    std::function<QString()> ChooseExportFile;
};

class TFFaxesManager : public QDialog {
    Q_OBJECT
public:
    TFFaxesManager(QWidget* owner, TFaxesManagerContext context);
    ~TFFaxesManager() override;

    // ---- data ----
    std::vector<TFaxLog> SentFaxLog;
    std::vector<TFaxLogRecu> ReceivedFaxLog;
    bool ManagerViewLoading = false;
    int ZoomPercent = 0;
    // The job files that cannot be read, as the On hold page last found them:
    // one line each, shown above its list.
    std::vector<std::string> JobErrors;

    // ---- widgets ----
    QMenuBar* MainMenu = nullptr;
    QAction *PrintSetupItem, *PrintFaxItem, *DeleteFaxItem, *CloseItem;
    QAction *ZoomInItem, *ZoomOutItem;
    QAction *N25PercentItem, *N50PercentItem, *N75PercentItem, *N100PercentItem, *N200PercentItem, *N400PercentItem;
    QAction *NoRotateItem, *Rotate90Item, *Rotate180item, *Rotate270Item;
    QTabWidget* PageControl1 = nullptr;
    QWidget *TSSent, *TSOnhold, *TSError, *TSReceived;
    QTreeWidget *LVSend, *LVOnHold, *LVError, *LVReceived;
    QLabel* LBadJobs = nullptr;  // On hold: the damaged job files
    QToolButton *BTPrintFax, *BTResendFax, *BTDelete, *BTExport, *BTExit;
    QToolButton *BTPrintHold, *BTSendNow, *BTDeleteHold, *BtExportHold, *BTExitHold;
    QToolButton *BTPrintError, *BtResendError, *BTDeleteError, *BTExportError, *BTExitError;
    QToolButton *BTPrintReceived, *BTDeleteReceived, *BTExportReceived, *BTExitReceived;
    QSplitter* Splitter1 = nullptr;
    TTelFaxViewer* FaxViewer = nullptr;
    QLabel* StatusPanel = nullptr;
    QPushButton *SBPrev, *SBNext;

    // ---- loading and pages ----
    void FormShow();
    void TSSentShow();
    void TSOnholdShow();
    void TSErrorShow();
    void TSReceivedShow();
    // Rebuilds the page on show (0 Sent, 1 On hold, 2 Errors, 3 Received).
    void RebuildActivePage();
    void PageControl1Change();

    // ---- commands ----
    void BTResendFaxClick();
    void BtResendErrorClick();
    void BTSendNowClick();
    // Stop: the selected waiting recipients are taken off the queue. One whose
    // send result waits to be written into its job is stopped with it (the
    // stop is written in place of a failed attempt's result, so the fax is
    // not tried again); one whose fax went already cannot be, which is said.
    void BTDeleteHoldClick();
    void BTDeleteClick();
    void BTDeleteErrorClick();
    void BTDeleteReceivedClick();
    void DeleteFaxItemClick();

    // ---- the viewer's controls ----
    void ClearFaxView();
    void CloseItemClick() { ClearFaxView(); }
    void SetZoom(int percent);
    void ZoomInItemClick();
    void ZoomOutItemClick();
    void SetRotationItem(int quarterTurns);
    void PrevClick();
    void NextClick();
    void PrintFaxItemClick();
    void PrintSetupItemClick();
    void BTExportClick();
    // Writes every page of the fax on show as PNG pictures: page 1 as fileName,
    // page n as its name less ".png" + n + ".png". Returns the files written.
    std::vector<std::string> ExportPages(const std::string& fileName);
    // Shows the fax of a row (the current row of the page's list).
    void ShowRowFax(QTreeWidget* list, QTreeWidgetItem* item);

    // Beeps (zoom past its bounds); tests count them.
    std::function<void()> Beep;

private:
    void BuildMenu();
    QWidget* BuildPage(const char* name, const char* caption, QTreeWidget*& list, const char* listName,
                       const std::vector<std::pair<const char*, int>>& columns,
                       const std::vector<std::pair<QToolButton**, std::pair<const char*, const char*>>>& buttons);
    void Fill(QTreeWidget* list, const std::vector<TFaxManagerRow>& rows);
    std::vector<int32_t> SelectedIndexes(QTreeWidget* list) const;
    // Queues the selected rows again; returns the log positions queued. A
    // failure is kept for ThrowResendError.
    std::vector<int32_t> Resend(QTreeWidget* list);
    void ThrowResendError();
    void SetZoomItemsEnabled(bool on);
    void SetRotationItemsEnabled(bool on);
    void UncheckZoomItems();
    void UncheckRotationItems();
    void UpdatePageCaption();
    TFaxManagerTexts Texts() const;
    // What the On hold rows say of themselves comes from.
    TOnHoldFacts QueueFacts() const;
    // The fax log as the disk holds it now. Records are only ever appended
    // behind the ones read before, so the rows built from the records in
    // memory still name the same records after it.
    void ReloadSentFaxLog();
    void ReloadReceivedFaxLog();
    // Before a command changes a log: takes in what was appended to it since
    // the page was built. False (and the page built anew) when the file no
    // longer starts with the records shown, whose positions then say nothing.
    bool CatchUpSentFaxLog();
    bool CatchUpReceivedFaxLog();
    std::string FaxLogFile() const;
    std::string ReceivedLogFile() const;
    std::string BookFolder() const;

    // What the On hold page shows, a row for each of its items in order.
    std::vector<TFaxManagerRow> onHoldRows_;
    TFaxesManagerContext context_;
    std::string resendError_;
    std::vector<std::pair<int, QAction*>> zoomItems_;
};

// The faxes manager while "Manage faxes" shows it; none otherwise.
extern TFFaxesManager* FFaxesManager;

} // namespace vl
