#include "faxdesk/gui/FaxRoute.h"

#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/FaxNumberInput.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainFrame.h"
#include "fax/FaxPrintRender.h"
#include "fax/TelFaxClient.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxDriverInterface.h"
#include "fax/gui/FaxComponents.h"
#include "faxdesk/FaxHistory.h"
#include "faxdesk/gui/ChooseFaxingList.h"
#include "faxdesk/gui/FaxPageRender.h"
#include "mail/gui/HtmlEditor.h"
#include "mail/gui/WriteMail.h"

#include <QAction>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

#include <cerrno>
#include <unistd.h>

namespace vl {

namespace {

std::string Stored(const QString& text) { return Utf8ToWin1252(text.toStdString()).value_or(std::string()); }

// The contact of the tree's focused item; -1 for a letter group or none.
int32_t FocusedContact(TMainFrame& window) {
    const QTreeWidgetItem* item = window.List() ? window.List()->currentItem() : nullptr;
    const auto index = item ? ContactTree::ContactIndexOf(item) : std::nullopt;
    return index && window.Book().ValidContact(*index) ? *index : -1;
}

QString EditorText(TMainFrame& window, const char* name) {
    const auto* edit = window.findChild<QLineEdit*>(name);
    return edit ? edit->text() : QString();
}

} // namespace

TFaxRoute::TFaxRoute(TMainFrame& window, TFaxComponents& fax)
    : QObject(&window), window_(window), fax_(fax), client_(new TTelFaxClient(&window)) {
    client_->setObjectName("TelFaxClient");
    WriteJob = [this](const TFaxJobSpec& job) { WriteFaxJob(*client_, job); };
    LogBacklog.OnLinesWaiting = [this] {
        logNoticeDue_ = true;
        if (OnLogLinesWaiting) OnLogLinesWaiting(UiQText(kTxtFaxLogLinesWait));
    };
    LogBacklog.OnAllWritten = [this] {
        logNoticeDue_ = false;
        if (OnLogLinesWritten) OnLogLinesWritten();
    };
}

void TFaxRoute::DocStart(TTelFaxDriverInterface* sender) {
    // The folder of the book (when it is the user's own: the fax printer
    // writes only there), the image named from the moment with formats of its
    // own; a name of this minute that is taken gets a number.
    const std::string folder = PrintedFaxImageFolder(window_.Book().PhoneBookFileName, ::getuid());
    sender->SetFileName(NameFaxImage(Clock(), folder, JobFolder, handedOut_));
}

void TFaxRoute::DocNotEnded(const std::string& docName, const std::string& fileName) {
    // The printing system names documents in UTF-8, the program's own pages
    // in its code page.
    const QString name = QString::fromUtf8(docName.data(), static_cast<qsizetype>(docName.size()));
    const std::string shown = name.contains(QChar::ReplacementCharacter) ? Win1252ToUtf8(docName) : docName;
    // The printer's backend writes the image as the user: a folder that
    // refuses it (a read-only stick, no permission) is why, and printing
    // again would not help.
    const std::string folder = std::filesystem::path(fileName).parent_path().string();
    const int err = !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) != 0 ? errno : 0;
    const QString text = QString::fromStdString(
        err != 0 && err != ENOENT ? UiText(kTxtFaxDocumentFolderRefused, {shown, fileName, FileErrorText(err)})
                                  : UiText(kTxtFaxDocumentNotEnded, {shown, fileName}));
    if (OnError) OnError(text);
    else qWarning("%s", qPrintable(text));
}

void TFaxRoute::DocEnd(TTelFaxDriverInterface* sender) {
    try {
        Submit(sender);
    } catch (const std::exception& e) {
        if (OnError) OnError(ExceptionText(e.what()));
        else throw;
    }
}

void TFaxRoute::Submit(TTelFaxDriverInterface* sender) {
    TPhoneBook& book = window_.Book();
    TFaxSubmissionInput in;
    in.ImageFile = sender->FileName();
    in.JobFolder = JobFolder;
    in.StationID = StationID ? StationID() : std::string();
    in.Now = Clock();
    in.Clock = Clock;

    // A compose window that writes a mail does not choose the fax's route.
    auto* compose = qobject_cast<TFWriteMail*>(window_.ComposeFax.FWriteMail.data());
    if (compose && compose->ComposeMailMode()) compose = nullptr;
    if (compose) {
        in.ScheduleTime = compose->FaxScheduleTime();
        if (!compose->SingleNumberFax()) {
            in.Route = TSubmissionRoute::ComposeLists;
            in.CheckedLists = compose->CheckedLists();
        } else {
            in.Route = TSubmissionRoute::ComposeNumber;
            in.SingleFaxNumber = compose->SingleFaxNumber();
            in.ComposeHeader = Stored(compose->EFaxHeader->text());
            in.ComposeCover = Stored(compose->ECoverFileName->text());
            if (QuickFaxOpen) {
                const QAction* quick = window_.Item("TBQuickFax");
                in.SingleRecipientName = Stored(quick ? QString(quick->text()).remove('&') : QString());
            } else {
                in.SingleRecipientName =
                    Stored(EditorText(window_, "FlatEdit1") + " " + EditorText(window_, "FlatEdit2"));
            }
            in.NoHistory = window_.ComposeFax.QuickFaxNoHistory;
            in.FocusedContact = FocusedContact(window_);
        }
    } else {
        in.Route = TSubmissionRoute::Chooser;
        TFChooseFaxingList chooser(&window_, book);
        ApplyLanguage(&chooser, window_.Config().Language, "choosefaxinglist");
        const int result = RunChooser ? RunChooser(chooser) : window_.RunDialog(chooser);
        if (result != QDialog::Accepted) return;
        in.CheckedLists = chooser.CheckedLists();
        in.TypedNumber = chooser.TypedNumber();
    }

    const TFaxSubmissionPlan plan = PlanFaxSubmission(book, in);
    // A "+" is never dialled (a modem skips it and calls a national number of
    // someone else), nor is any other character the dial string drops: nothing
    // is queued, the fax image printed for the send goes, and the message names
    // the number. So is a number longer than a job keeps: cut, it would call
    // someone else.
    for (const TFaxJobSpec& job : plan.Jobs)
        for (const TFaxJobRecipient& r : job.Recipients) {
            std::string refused;
            if (FaxNumberIsUndialable(r.PhoneNumber))
                refused = UiText(kTxtFaxNumberWithPlus, {Win1252ToUtf8(r.PhoneNumber)});
            else if (!FaxNumberFitsJob(r.PhoneNumber))
                refused = UiText(kTxtFaxNumberLongerThanJob,
                                 {Win1252ToUtf8(r.PhoneNumber), std::to_string(kMaxFaxNumberText)});
            if (refused.empty()) continue;
            std::error_code ec;
            if (!in.ImageFile.empty()) std::filesystem::remove(in.ImageFile, ec);
            throw Exception(refused);
        }
    // All the document's jobs or none: after a failure the files already
    // written are removed, the fax image stays, and the error says where it is.
    std::vector<std::string> written;
    try {
        for (const TFaxJobSpec& job : plan.Jobs) {
            WriteJob(job);
            written.push_back(job.JobFileName);
        }
    } catch (const std::exception& e) {
        for (const std::string& file : written) {
            std::error_code ec;
            std::filesystem::remove(file, ec);
        }
        throw Exception(UiText(kTxtFaxJobsNotWritten, {e.what(), in.ImageFile}));
    }
    Batch.Begin();
    window_.ComposeFax.FaxReportStarted = false;
    for (const TFaxJobSpec& job : plan.Jobs) {
        Batch.JobCovers[job.JobFileName] = job.CoverFileName;
        Batch.FaxQueuedCount += static_cast<int32_t>(job.Recipients.size());
    }
    if (plan.History) AppendFaxHistory(book, *plan.History);
    if (plan.QueryNow && QueryJobsNow) {
        // The jobs are queued whatever the server answers: a query that cannot
        // run now is reported, and the next timed query sends them.
        try {
            QueryJobsNow();
        } catch (const std::exception& e) {
            if (OnError) OnError(ExceptionText(e.what()));
        }
    }
    if (compose) compose->accept();
    if (OnSubmitted) OnSubmitted();
}

void TFaxRoute::SendComposedFax(TFWriteMail& compose) {
    // Nobody to send to: said over the window, which stays open to choose again.
    if (!compose.SingleNumberFax()) {
        const std::vector<int> lists = compose.CheckedLists();
        if (lists.empty() || CountFaxRecipients(window_.Book(), lists) == 0) {
            ShowMessageBox(&compose, UiQText(lists.empty() ? kTxtCheckFaxingLists : kTxtFaxListsWithoutNumbers));
            return;
        }
    }
    TTelFaxDriverInterface* iface = fax_.TelFaxDriverInterface;
    try {
        // The page drawn into fax pages here, then handed over like a printed one.
        iface->DoDocStart(Stored(compose.windowTitle()));
        const TDateTime now = Clock();
        const QString heading = Win1252ToQString(DateToStr(now) + " " + TimeToStr(now));
        std::string error;
        const std::string station = StationID ? StationID() : std::string();
        if (WriteFaxPages(RenderFaxPages(*compose.Edit->document(), heading), iface->FileName(), station, error) != 0)
            throw Exception(error);
    } catch (const std::exception& e) {
        if (OnError) OnError(ExceptionText(e.what()));
        return;
    }
    iface->DoDocEnd();
}

void TFaxRoute::OpenCompose(bool singleNumber, const std::string& number) {
    TComposeMode mode;
    mode.ComposeMailMode = false;
    mode.SingleNumberFax = singleNumber;
    mode.SingleFaxNumber = number;
    mode.PhoneWord = Win1252ToQString(Texts().Message(9));
    TFWriteMail compose(&window_, window_.Book(), window_.Config(), mode);
    window_.ComposeFax.FWriteMail = &compose;
    window_.ComposeFax.ComposeMailMode = false;
    window_.ComposeFax.SingleNumberFax = singleNumber;
    compose.LanguageMessage = [](int n) { return Win1252ToQString(Texts().Message(n)); };
    compose.OnBookModified = [this] { window_.UpdateStatusBar(); };
    compose.SetSendFax([this](TFWriteMail& w) { SendComposedFax(w); });
    ApplyLanguage(&compose, window_.Config().Language, "writemail");
    ApplyLanguage(&compose, window_.Config().Language, "writefax");
    window_.RunDialog(compose);
}

void TFaxRoute::WriteFaxClick() {
    if (window_.Book().FaxingListCount() == 0) {
        ShowLanguageMessage(14);
        return;
    }
    window_.ComposeFax.QuickFaxNoHistory = false;
    OpenCompose(false);
}

void TFaxRoute::TBQuickFaxClick() {
    window_.ComposeFax.QuickFaxNoHistory = true;
    window_.ComposeFax.SingleFaxNumber.clear();
    QuickFaxOpen = true;
    try {
        OpenCompose(true);
    } catch (...) {
        QuickFaxOpen = false;
        window_.ComposeFax.QuickFaxNoHistory = false;
        throw;
    }
    QuickFaxOpen = false;
    window_.ComposeFax.QuickFaxNoHistory = false;
}

void TFaxRoute::FaxNumberClick(const std::string& number) {
    window_.ComposeFax.QuickFaxNoHistory = false;
    window_.ComposeFax.SingleFaxNumber = number;
    OpenCompose(true, number);
}

bool TFaxRoute::RecipientComplete(const TFaxCompletion& completion) {
    const TFaxCompletionOutcome out =
        RecordFaxCompletion(window_.Book().PhoneBookFileName, Batch, completion, Clock(), &LogBacklog);
    // Records kept for want of room are tried again until they are written.
    if (!LogBacklog.Lines.empty()) {
        if (!logRetry_) {
            logRetry_ = new QTimer(this);
            logRetry_->setInterval(kLogRetryMs);
            QObject::connect(logRetry_, &QTimer::timeout, this, [this] {
                if (LogBacklog.Flush()) logRetry_->stop();
            });
        }
        if (!logRetry_->isActive()) logRetry_->start();
    }
    // A file error is shown after the event too, so the queue records the result first.
    if (!out.Errors.empty() && OnError) {
        QString text;
        for (const std::string& e : out.Errors) text += ExceptionText(e.c_str()) + "\n";
        // Once for each time lines begin to wait: they are lost if the program goes now.
        if (logNoticeDue_ && !LogBacklog.Lines.empty()) text += UiQText(kTxtFaxLogLinesWait);
        logNoticeDue_ = false;
        QTimer::singleShot(0, this, [this, text = text.trimmed()] {
            if (OnError) OnError(text);
        });
    }
    // The fax log window opens after the event that finished the batch.
    if (out.BatchComplete && OnBatchComplete) QTimer::singleShot(0, this, [this] { OnBatchComplete(); });
    return out.Logged;
}

void TFaxRoute::ManagerRecipientComplete(const std::string& jobFile, const TFaxJobHeaderRec& header,
                                         TFaxRecipientRec& recipient) {
    TFaxCompletion c;
    c.JobFile = jobFile;
    c.JobSender = header.Sender;
    c.PhoneNumber = recipient.PhoneNumber;
    c.HeaderRecipient = recipient.HeaderRecipient;
    c.HeaderLine = recipient.HeaderLine;
    c.LastError = recipient.LastError;
    c.SendTime = recipient.SendTime;
    c.Pages = SentPages ? SentPages() : 0;
    if (RecipientComplete(c)) recipient.LastError = 0;
}

} // namespace vl
