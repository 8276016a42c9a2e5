#include "faxdesk/gui/PlugFaxDesk.h"

#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/RuntimeFolder.h"
#include "core/gui/ContactTree.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/ContactActions.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/MainFrame.h"
#include "core/gui/MainWindowCommands.h"
#include "faxdesk/FaxServerStatus.h"
#include "faxdesk/gui/FaxPreview.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxLogWindow.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/FaxingListEditor.h"
#include "faxdesk/gui/FaxingPage.h"
#include "faxdesk/gui/FaxRoute.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/TelFaxServer.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/FaxComponents.h"
#include "fax/gui/TelFaxPrinter.h"

#include <QLayout>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace vl {

namespace {

// The detail editor's page named "FaxingList"; a page is added when it has none.
QWidget* FaxingPageHost(QTabWidget* pages) {
    for (int i = 0; i < pages->count(); ++i)
        if (pages->widget(i)->objectName() == QLatin1String("FaxingList")) return pages->widget(i);
    auto* host = new QWidget;
    host->setObjectName("FaxingList");
    pages->addTab(host, QStringLiteral("Faxing"));
    return host;
}

// The contact of the tree's focused item while the tree has it selected;
// -1 for a letter group, no selection or an index the book does not have.
int32_t FocusedContactOf(const QTreeWidget* list, const TPhoneBook& book) {
    const QTreeWidgetItem* item = list ? list->currentItem() : nullptr;
    if (!item || !item->isSelected()) return -1;
    const auto index = ContactTree::ContactIndexOf(item);
    return index && book.ValidContact(*index) ? *index : -1;
}

// The checked contact items in tree order.
std::vector<int32_t> CheckedContactsOf(const QTreeWidget* list, const TPhoneBook& book) {
    std::vector<int32_t> checked;
    if (!list) return checked;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(list), QTreeWidgetItemIterator::Checked); *it; ++it)
        if (const auto index = ContactTree::ContactIndexOf(*it); index && book.ValidContact(*index))
            checked.push_back(*index);
    return checked;
}

void ShowFaxesManager(TMainFrame& window, TFaxComponents& fax, TFaxRoute& route) {
    TFaxesManagerContext context;
    const std::string book = window.Book().PhoneBookFileName;
    context.BookFileName = book;
    context.JobFolder = route.JobFolder.empty() ? UserDataFolder() + "/" : route.JobFolder;
    context.TempFaxFile = UserDataFolder() + "/tempfxi.fxi";
    // Fax images are deleted only from the book's folder, the folder of
    // received faxes and the user data folder.
    context.OwnFolders = {FaxImageFolder(book), UserDataFolder() + "/"};
    if (fax.TelFaxServer && !fax.TelFaxServer->DestinationDir().empty())
        context.OwnFolders.push_back(fax.TelFaxServer->DestinationDir());
    for (const TSendFaxes& sent : window.Book().SentFaxes) context.HistoryFaxFiles.push_back(sent.FaxFile);
    context.Language = window.Config().Language;
    context.Printer = fax.TelFaxPrinter;
    auto query = [&route] {
        if (route.QueryJobsNow) route.QueryJobsNow();
    };
    context.OnResent = [&route, query](const std::vector<std::pair<std::string, std::string>>& jobs, int queued) {
        route.Batch.Begin();
        route.Batch.FaxQueuedCount = queued;
        for (const auto& [job, cover] : jobs) route.Batch.JobCovers[job] = cover;
        query();
    };
    context.QueryJobsNow = query;
    // A recipient stopped is no longer waited for: it may be the one the batch
    // still waited for, and the batch ends as when its last fax went.
    auto* events = window.findChild<TFaxServerEvents*>("FaxServerEvents");
    context.OnRecipientCancelled = [&route, events](const std::string& job) {
        // A retry said for it is no longer to come.
        if (events) events->CheckNotices();
        if (route.Batch.RecipientCancelled(job) && route.OnBatchComplete)
            QTimer::singleShot(0, &route, [&route] {
                if (route.OnBatchComplete) route.OnBatchComplete();
            });
    };
    context.SayIfHeldForModem = [&window] { window.SayFaxesWaitForAModem(); };
    context.HeldReason = [&window] { return window.HeldFaxReason(); };
    context.QueueFacts = [&fax, &window] {
        TOnHoldFacts facts;
        if (fax.TelFaxServer) facts.DialAttempts = fax.TelFaxServer->DialAttempts();
        if (fax.TelFaxServer && fax.TelFaxServer->ModemFailure().Failing) {
            facts.ModemFailureCode = fax.TelFaxServer->ModemFailure().Code;
            facts.ModemFailureReason =
                ModemFailureReason(window.ModemPortText().toStdString(), fax.TelFaxServer->ModemFailure());
        }
        if (const TTelFaxServerManager* queue = fax.TelFaxServerManager) {
            facts.JobsWaitingForRoom = queue->JobsWaitingForRoom();
            facts.KeptResults = queue->KeptResults();
            facts.KeptResultsOnDisk = queue->PendingResultsOnDisk();
            facts.KeptResultsUntilReboot =
                queue->PendingResultsRecord() == TTelFaxServerManager::TResultsRecord::RuntimeFolder;
            facts.KeptResultsUntilLogout =
                facts.KeptResultsUntilReboot &&
                RuntimeFolderLife(queue->RuntimeResultsFolder()) == TRuntimeFolderLife::UntilLogout;
        }
        return facts;
    };
    // Stop on a recipient whose send result waits to be written into its job.
    context.StopKeptResult = [&fax](const std::string& job, int32_t recipient) {
        return fax.TelFaxServerManager ? fax.TelFaxServerManager->StopKeptResult(job, recipient)
                                       : TTelFaxServerManager::TKeptResultStop::NotKept;
    };
    context.WaitingReceived = [events, book] { return events ? events->WaitingRecords(book) : std::vector<TFaxLogRecu>(); };
    TFFaxesManager manager(&window, std::move(context));
    ApplyLanguage(&manager, window.Config().Language, "faxesmanager");
    FFaxesManager = &manager;
    const auto clear = qScopeGuard([] { FFaxesManager = nullptr; });
    manager.FormShow();
    window.RunDialog(manager);
    // What it deleted or stopped no longer stands on the status line.
    if (events) events->CheckNotices();
}

// The open faxes manager shows the logs and the job folder as they are now:
// whatever finished, every page may have changed.
void RefreshFaxesManager() {
    if (!FFaxesManager) return;
    FFaxesManager->FormShow();
    if (FFaxesManager->PageControl1->currentIndex() != 0) FFaxesManager->RebuildActivePage();
}

} // namespace

TFaxingPage* PlugFaxDesk(TMainFrame& window, TFaxComponents& fax) {
    TPhoneBook& book = window.Book();
    QWidget* host = FaxingPageHost(window.JvPageControl1());
    IFaxPreview* preview = FaxPreviewFactory() ? FaxPreviewFactory()(host) : nullptr;
    auto* page = new TFaxingPage(host, book, preview);
    QLayout* layout = host->layout();
    if (!layout) {
        layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(page);
    page->FaxDeletedFile = ProgramPath("FaxDeleted.fxi");
    page->OnBookModified = [&window] { window.UpdateStatusBar(); };

    // The tab shows the focused contact. A rebuild of the tree (a book read, a
    // filter change, deleted contacts) sends no selection signal, so the tab
    // is refilled from the book once the rebuild has finished.
    auto show = [&window, &book, page](bool always) {
        page->HistoryViewsReady = window.HistoryViewsReady;
        const int32_t contact = FocusedContactOf(window.List(), book);
        if (always || contact != page->SelectedContact()) page->SetSelectedContact(contact);
    };
    if (QTreeWidget* list = window.List()) {
        QObject::connect(list, &QTreeWidget::currentItemChanged, page, [show] { show(false); });
        QObject::connect(list, &QTreeWidget::itemSelectionChanged, page, [show] { show(false); });
        QObject::connect(list->model(), &QAbstractItemModel::modelReset, page, [show] { show(true); },
                         Qt::QueuedConnection);
    }

    window.SetCommand("EditFaxClick", [&window, &book, page] {
        const std::string& language = window.Config().Language;
        TFFaxingListEditor editor(&window, book);
        editor.OnBookModified = [&window] { window.UpdateStatusBar(); };
        editor.OnClosed = [page] { page->FaxingListShow(); };
        editor.OnShowDialog = [&window](TFNewFaxList& dialog) { window.RunDialog(dialog); };
        editor.OnTranslateDialog = [&language](TFNewFaxList& dialog, const char* formKey) {
            ApplyLanguage(&dialog, language, formKey);
        };
        ApplyLanguage(&editor, language, "faxinglisteditor");
        window.RunDialog(editor);
    });

    window.SetCommand("AddCheckedToFaxClick", [&window, &book, page] {
        const std::string& language = window.Config().Language;
        const int list = AddCheckedToFaxingList(
            &window, book, CheckedContactsOf(window.List(), book),
            [&language](QDialog& chooser) { ApplyLanguage(&chooser, language, "sendtofax"); },
            [&window](QDialog& chooser) { window.RunDialog(chooser); });
        if (list == -1) return;
        window.UpdateStatusBar();
        page->FaxingListShow();
    });

    // Printing to fax: documents from the fax printer and the compose window's
    // fax pages become fax jobs.
    auto* route = new TFaxRoute(window, fax);
    route->setObjectName("FaxRoute");
    // The job folder is written: it lives in the user data folder (made on a first start;
    // the fax logs of a session without a book go there too).
    MakePrivateFolder(UserDataFolder());
    route->JobFolder = UserDataFolder() + "/";
    route->StationID = [&fax] { return fax.TelFaxServer->StationID(); };
    // Sending starts at once for the chooser's documents and resends.
    route->QueryJobsNow = [&fax] {
        if (fax.TelFaxServer) fax.TelFaxServer->QueryJobsNow();
    };
    route->SentPages = [&fax] {
        return fax.TelFaxServer ? static_cast<int32_t>(fax.TelFaxServer->CurrentPageCount()) : 0;
    };
    route->OnSubmitted = [&window, page, route] {
        window.UpdateStatusBar();
        page->FaxingListShow();
        // Queued without a modem: said at once, not by a failure later.
        if (route->Batch.FaxQueuedCount > 0) window.SayFaxesWaitForAModem();
    };
    route->OnError = [&window](const QString& text) { window.ShowMessage(text); };
    TTelFaxDriverInterface* driver = fax.TelFaxDriverInterface;
    driver->OnDocStart = [route](TTelFaxDriverInterface* sender) { route->DocStart(sender); };
    driver->OnDocEnd = [route](TTelFaxDriverInterface* sender) { route->DocEnd(sender); };
    driver->OnDocNotEnded = [route](TTelFaxDriverInterface*, const std::string& docName, const std::string& file) {
        route->DocNotEnded(docName, file);
    };
    driver->OnHandlerError = [&window](const std::string& text) { window.ShowMessage(QString::fromStdString(text)); };
    // The fax server's events: status panel 3, the received-fax log and the forward.
    auto* events = new TFaxServerEvents(window, fax);
    events->setObjectName("FaxServerEvents");
    try {
        driver->Listen();
    } catch (const std::exception& e) {
        // Another copy of the program serves the fax printer; this one still
        // faxes its own pages. It holds while this copy runs: a notice.
        events->FaxPrinterNotServed(QString::fromStdString(e.what()));
    }
    window.SetCommand("WriteFaxClick", [route] { route->WriteFaxClick(); });
    window.SetCommand("TBQuickFaxClick", [route] { route->TBQuickFaxClick(); });
    // The fax buttons beside a contact's fax numbers.
    if (auto* commands = window.findChild<MainWindowCommands*>(); commands && commands->Actions()) {
        commands->Actions()->SetFaxHandler([&window, route](const std::string& number) {
            try {
                route->FaxNumberClick(number);
            } catch (const std::exception& e) {
                window.ShowMessage(ExceptionText(e.what()));
            }
        });
    }

    // Fax log lines waiting for room: a notice of the status line until they are written.
    route->OnLogLinesWaiting = [events](const QString& notice) { events->LogLinesWaiting(notice.toStdString()); };
    route->OnLogLinesWritten = [events] { events->LogLinesWritten(); };
    if (TTelFaxServer* server = fax.TelFaxServer) {
        server->OnFaxServerLog = [events](TTelCustomFaxServer*, int logCode, TFaxServerLogCode serverCode) {
            events->TelFaxServerFaxServerLog(logCode, serverCode);
        };
        server->OnFaxServerStatus = [events](TTelCustomFaxServer*, TFaxServerMode mode, bool first, bool last,
                                             uint16_t status) {
            events->TelFaxServerFaxServerStatus(mode, status, first, last);
        };
        server->OnFaxServerFinish = [events](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
            events->TelFaxServerFaxServerFinish(mode, code, s->FaxFile(), s->CurrentRemoteStationID());
        };
        server->OnFaxServerFatalError = [events](TTelCustomFaxServer*, TFaxServerMode mode, int32_t code,
                                                 int32_t hangup) {
            events->TelFaxServerFaxServerFatalError(mode, code, hangup);
        };
        server->OnFaxServerPortOpenClose = [events](TTelCustomFaxServer*, bool opening) {
            events->TelFaxServerFaxServerPortOpenClose(opening);
        };
        server->OnFaxServerCallFailed = [events](TTelCustomFaxServer*, int32_t code, const std::string& remoteId) {
            events->TelFaxServerFaxServerCallFailed(code, remoteId);
        };
        server->OnFaxServerAccept = [events](TTelCustomFaxServer* s, bool& accept) {
            accept = true;
            events->TelFaxServerFaxServerAccept(s->CurrentRemoteStationID());
        };
    }

    // The faxes manager ("Manage faxes"); FFaxesManager while it is open.
    window.SetCommand("TBSIManageFaxClick", [&window, &fax, route] { ShowFaxesManager(window, fax, *route); });
    events->OnFaxesManagerRefresh = [](int) { RefreshFaxesManager(); };

    window.SetCommand("TBErrorousClick", [&window] { ShowFaxLogWindow(window); });
    // A finished batch shows its report (the route calls this after the event).
    route->OnBatchComplete = [&window] { ShowFaxLogWindowAside(window); };
    // Each recipient whose result is final goes into the fax log and the report.
    if (TTelFaxServerManager* manager = fax.TelFaxServerManager) {
        manager->OnRecipientComplete = [route](TTelFaxServerManager*, const std::string& jobFile,
                                               const TFaxJobHeaderRec& header, TFaxRecipientRec& recipient) {
            route->ManagerRecipientComplete(jobFile, header, recipient);
            // The faxes manager looks again once the job file has the result
            // too (it is written, or the job deleted, after this event): a
            // fax that failed for good sends no finish event.
            QTimer::singleShot(0, route, [] { RefreshFaxesManager(); });
        };
        manager->OnBadJob = [events](TTelFaxServerManager*, const std::string& jobFile, const std::string& what,
                                     int err) {
            // Told after the queue's scan, which is under way now.
            QTimer::singleShot(0, events,
                               [events, jobFile, what, err] { events->TelFaxServerManagerBadJob(jobFile, what, err); });
        };
        manager->OnResultWaiting = [events](TTelFaxServerManager* m, const TFaxSendResult& result) {
            events->TelFaxServerManagerResultWaiting(result.JobFile, m->PendingResultsOnDisk(), result.RecipientNum);
        };
        manager->OnResultNotWritten = [events](TTelFaxServerManager* m, const TFaxSendResult& result, int32_t error) {
            // Told after the send's finish, whose lines come next and would hide it.
            QTimer::singleShot(0, events,
                               [events, job = result.JobFile, recipient = result.RecipientNum, code = result.ErrorCode,
                                error, onDisk = m->PendingResultsOnDisk(), record = m->PendingResultsRecord(),
                                life = RuntimeFolderLife(m->RuntimeResultsFolder())] {
                                   if (code == 0 && record == TTelFaxServerManager::TResultsRecord::RuntimeFolder)
                                       events->TelFaxServerManagerSentRecordUntilReboot(
                                           job, error, life == TRuntimeFolderLife::UntilLogout, recipient);
                                   else
                                       events->TelFaxServerManagerResultNotWritten(job, code, error, onDisk, recipient);
                                   // The open manager's row says it too.
                                   RefreshFaxesManager();
                               });
        };
        manager->OnResultsListUnreadable = [events](TTelFaxServerManager*, const std::string& jobFile, int err) {
            // Told after the queue's scan, which is under way now.
            QTimer::singleShot(0, events,
                               [events, jobFile, err] { events->TelFaxServerManagerResultsListUnreadable(jobFile, err); });
        };
        // What ends those notices, told in the same order after the event.
        manager->OnResultWritten = [events](TTelFaxServerManager*, const TFaxSendResult& result) {
            QTimer::singleShot(0, events, [events, job = result.JobFile, recipient = result.RecipientNum] {
                events->TelFaxServerManagerResultWritten(job, recipient);
            });
        };
        // Each look of the queue: a retry or a wait for room said before may
        // have stopped being true (the fax stopped, its job deleted, another
        // job folder).
        manager->OnQueried = [events](TTelFaxServerManager*, TTelCustomFaxServer*, const std::string&) {
            QTimer::singleShot(0, events, [events] { events->CheckNotices(); });
        };
        manager->OnRoomWaitOver = [events](TTelFaxServerManager*, const std::string& jobFile) {
            QTimer::singleShot(0, events, [events, jobFile] { events->TelFaxServerManagerRoomWaitOver(jobFile); });
        };
        manager->OnJobWaitsForRoom = [events](TTelFaxServerManager*, const std::string& jobFile, int32_t error) {
            // Told after the queue's scan, which is under way now.
            QTimer::singleShot(0, events,
                               [events, jobFile, error] {
                                   events->TelFaxServerManagerJobWaitsForRoom(jobFile, error);
                                   RefreshFaxesManager();
                               });
        };
    }

    // The tab's check list follows the detail editors' enabled state.
    window.UpdateCommandStates();
    show(true);
    return page;
}

} // namespace vl
