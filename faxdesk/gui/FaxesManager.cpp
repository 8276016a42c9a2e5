/*
 * Builds and runs the dialog that lists sent, held, failed and received faxes on four tabs, above
 * a viewer for the fax of the current row. A tab is filled from the logs or the job folder each
 * time it is shown, and its rows carry the index by which a command finds the record or recipient
 * again. Deleting from a log, and resending from Errors, first read the log again to see that
 * those indexes still fit, then change it, save it and rebuild the page. Held jobs are changed in
 * their job files, with callbacks of the context linking to the queue.
 */
#include "faxdesk/gui/FaxesManager.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PlainText.h"
#include "fax/TelFaxJobHandler.h"
#include "fax/TelFaxServerManager.h"
#include "fax/gui/TelFaxPrinter.h"
#include "fax/gui/TelFaxViewer.h"
#include "faxdesk/FaxServerStatus.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

namespace vl {

TFFaxesManager* FFaxesManager = nullptr;

namespace {

// Fill stores these on column 0 of every row. kIndexRole is a position in the fax log on Sent and
// Errors and in the received list on Received, but on On hold it is the recipient's number within
// its job.
constexpr int kIndexRole = Qt::UserRole;
constexpr int kStatusRole = Qt::UserRole + 1;
constexpr int kFaxRole = Qt::UserRole + 2;
constexpr int kJobRole = Qt::UserRole + 3;

// For text in Windows-1252, such as the language file's captions and the cells of the rows. Paths,
// notes and UiText results are UTF-8 and go through QString::fromStdString instead; mixing the two
// garbles accents, since é is the one byte E9 here and the two bytes C3 A9 there.
QString Q(const std::string& s) { return Win1252ToQString(s); }

} // namespace

// The parts are built in the order they need each other: the menu first, because ClearFaxView at
// the end disables its zoom and rotation actions; PageControl1 before BuildPage, which adds its
// tab there; the signals of tabs, lists and buttons once the viewer they act on exists. Widgets
// made without a parent get one when a splitter or layout takes them in.
TFFaxesManager::TFFaxesManager(QWidget* owner, TFaxesManagerContext context)
    : QDialog(owner), context_(std::move(context)) {
    setObjectName("FFaxesManager");
    setWindowTitle("Faxes Manager");
    resize(931, 625);
    Beep = [] { QApplication::beep(); };
    BuildMenu();

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    // Sent and Errors show records of the same log, so they share these columns. The number is a
    // width in pixels, and 0 makes BuildPage hide the column, as for Index.
    const std::vector<std::pair<const char*, int>> sentColumns = {
        {"Sender", 120}, {"Fax Number", 90}, {"Recipient", 120}, {"Fax file", 120}, {"Cover", 120},
        {"Header", 120}, {"Result", 70},     {"Date", 70},        {"Hour", 70},     {"Index", 0}};
    // The order of the four BuildPage calls sets the tab numbers: Sent 0, On hold 1, Errors 2,
    // Received 3. RebuildActivePage and DeleteFaxItemClick switch on these numbers, so adding or
    // moving a page means changing both.
    TSSent = BuildPage("TSSent", "Sent", LVSend, "LVSend", sentColumns,
                       {{&BTPrintFax, {"BTPrintFax", "Print fax"}}, {&BTResendFax, {"BTResendFax", "Resend fax"}},
                        {&BTDelete, {"BTDelete", "Delete"}}, {&BTExport, {"BTExport", "Export to image"}},
                        {&BTExit, {"BTExit", "Exit"}}});
    TSOnhold = BuildPage("TSOnhold", "On hold", LVOnHold, "LVOnHold",
                         {{"Sender", 180}, {"Fax Number", 150}, {"Recipient", 150}, {"Date", 90}, {"Hour", 90},
                          {"Job Filename", 140}, {"Job Id", 110}},
                         {{&BTPrintHold, {"BTPrintHold", "Print fax"}}, {&BTSendNow, {"BTSendNow", "Send now"}},
                          {&BTDeleteHold, {"BTDeleteHold", "Stop"}}, {&BtExportHold, {"BtExportHold", "Export to image"}},
                          {&BTExitHold, {"BTExitHold", "Exit"}}});
    LBadJobs = new QLabel(TSOnhold);
    LBadJobs->setObjectName("LBadJobs");
    LBadJobs->setWordWrap(true);
    LBadJobs->setTextFormat(Qt::PlainText);
    LBadJobs->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    LBadJobs->setFocusPolicy(Qt::StrongFocus);  // read by screen readers in the tab order
    LBadJobs->hide();
    // BuildPage gives each page a QVBoxLayout with the toolbar at 0 and the list at 1; inserting
    // at 1 puts the label between them and moves the list to 2. The cast relies on that layout
    // type.
    static_cast<QVBoxLayout*>(TSOnhold->layout())->insertWidget(1, LBadJobs);
    TSError = BuildPage("TSError", "Errors", LVError, "LVError", sentColumns,
                        {{&BTPrintError, {"BTPrintError", "Print fax"}},
                         {&BtResendError, {"BtResendError", "Resend fax"}},
                         {&BTDeleteError, {"BTDeleteError", "Delete"}},
                         {&BTExportError, {"BTExportError", "Export to image"}},
                         {&BTExitError, {"BTExitError", "Exit"}}});
    TSReceived = BuildPage("TSReceived", "Received", LVReceived, "LVReceived",
                           {{"Sender", 200}, {"Fax file", 250}, {"Date", 150}, {"Hour", 150}, {"Pages", 90}, {"Index", 0}},
                           {{&BTPrintReceived, {"BTPrintReceived", "Print fax"}},
                            {&BTDeleteReceived, {"BTDeleteReceived", "Delete"}},
                            {&BTExportReceived, {"BTExportReceived", "Export to image"}},
                            {&BTExitReceived, {"BTExitReceived", "Exit"}}});

    FaxViewer = new TTelFaxViewer;
    FaxViewer->setObjectName("FaxViewer");
    FaxViewer->SetScaling(false);
    // The fax's file name and why it came in part, read from the file: as written.
    StatusPanel = PlainLabel(new QLabel);
    StatusPanel->setObjectName("StatusPanel");
    SBPrev = new QPushButton("< Prev");
    SBPrev->setObjectName("SBPrev");
    SBNext = new QPushButton("Next >");
    SBNext->setObjectName("SBNext");
    auto* status = new QHBoxLayout(StatusPanel);
    status->setContentsMargins(0, 0, 4, 0);
    status->addStretch();
    status->addWidget(SBPrev);
    status->addWidget(SBNext);
    // A label works out its size from its own text, not from a layout placed inside it, so the
    // height that keeps the two buttons from being cut off is set by hand.
    StatusPanel->setMinimumHeight(SBPrev->sizeHint().height() + 4);

    auto* lower = new QWidget;
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->addWidget(FaxViewer, 1);
    lowerLayout->addWidget(StatusPanel);
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName("Splitter1");
    Splitter1->addWidget(PageControl1);
    Splitter1->addWidget(lower);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(MainMenu);
    layout->addWidget(Splitter1);

    // Connected only now because the first addTab already makes tab 0 current and emits
    // currentChanged; an earlier connection would have run ClearFaxView before FaxViewer existed.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        PageControl1Change();
        RebuildActivePage();
    });
    for (QTreeWidget* list : {LVSend, LVOnHold, LVError, LVReceived})
        connect(list, &QTreeWidget::currentItemChanged, this,
                [this, list](QTreeWidgetItem* item) { ShowRowFax(list, item); });
    // The handlers may throw, as ThrowResendError and ExportPages do, and an exception must not
    // leave a slot and pass through Qt's event loop. A new button whose handler can fail should be
    // connected through this too.
    auto bind = [this](QAbstractButton* b, void (TFFaxesManager::*handler)()) {
        connect(b, &QAbstractButton::clicked, this, [this, handler] { RunGuarded(this, [&] { (this->*handler)(); }); });
    };
    for (QToolButton* b : {BTPrintFax, BTPrintHold, BTPrintError, BTPrintReceived})
        bind(b, &TFFaxesManager::PrintFaxItemClick);
    for (QToolButton* b : {BTExport, BtExportHold, BTExportError, BTExportReceived})
        bind(b, &TFFaxesManager::BTExportClick);
    for (QToolButton* b : {BTExit, BTExitHold, BTExitError, BTExitReceived})
        connect(b, &QAbstractButton::clicked, this, &QDialog::close);
    bind(BTResendFax, &TFFaxesManager::BTResendFaxClick);
    bind(BtResendError, &TFFaxesManager::BtResendErrorClick);
    bind(BTSendNow, &TFFaxesManager::BTSendNowClick);
    bind(BTDeleteHold, &TFFaxesManager::BTDeleteHoldClick);
    bind(BTDelete, &TFFaxesManager::BTDeleteClick);
    bind(BTDeleteError, &TFFaxesManager::BTDeleteErrorClick);
    bind(BTDeleteReceived, &TFFaxesManager::BTDeleteReceivedClick);
    bind(SBPrev, &TFFaxesManager::PrevClick);
    bind(SBNext, &TFFaxesManager::NextClick);
    // The caption follows the page on show, and viewer errors are told.
    connect(FaxViewer, &TTelCustomFaxViewer::pageChanged, this, [this] { UpdatePageCaption(); });
    connect(FaxViewer, &TTelCustomFaxViewer::viewerError, this, [this](int32_t code) {
        ShowMessageBox(this, Q(FormatText(vl::Texts().ViewerErrorCaption(), {code})));
    });
    // Sets the starting state: no fax loaded, zoom and rotation disabled, the caption saying so.
    // It needs the menu actions, the viewer and StatusPanel, hence its place at the end.
    ClearFaxView();
}

TFFaxesManager::~TFFaxesManager() = default;

void TFFaxesManager::BuildMenu() {
    MainMenu = new QMenuBar(this);
    MainMenu->setObjectName("MainMenu");
    auto action = [this](QMenu* menu, const char* name, const char* caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(name);
        return a;
    };
    QMenu* file = MainMenu->addMenu("File");
    file->setObjectName("FileItem");
    PrintSetupItem = action(file, "PrintSetupItem", "Print setup");
    PrintFaxItem = action(file, "PrintFaxItem", "Print fax");
    DeleteFaxItem = action(file, "DeleteFaxItem", "Delete Fax");
    CloseItem = action(file, "CloseItem", "Close");
    QMenu* view = MainMenu->addMenu("View");
    view->setObjectName("ViewItem");
    ZoomInItem = action(view, "ZoomInItem", "Zoom in");
    ZoomOutItem = action(view, "ZoomOutItem", "Zoom out");
    view->addSeparator();
    // Addresses of the member pointers, so that the loop can fill each member with its new action.
    // The order has to match percents below, entry by entry.
    QAction** zoom[] = {&N25PercentItem, &N50PercentItem, &N75PercentItem,
                        &N100PercentItem, &N200PercentItem, &N400PercentItem};
    const int percents[] = {25, 50, 75, 100, 200, 400};
    for (int i = 0; i < 6; ++i) {
        const std::string name = "N" + std::to_string(percents[i]) + "PercentItem";
        const std::string caption = std::to_string(percents[i]) + "%";
        *zoom[i] = action(view, name.c_str(), caption.c_str());
        (*zoom[i])->setCheckable(true);
        // A copy for each turn of the loop: the lambda outlives the loop and needs its own
        // percentage.
        const int p = percents[i];
        connect(*zoom[i], &QAction::triggered, this, [this, p] { SetZoom(p); });
        // SetZoom, UncheckZoomItems and SetZoomItemsEnabled walk this list, so an action missing
        // from it would be neither ticked nor disabled with the others.
        zoomItems_.emplace_back(p, *zoom[i]);
    }
    view->addSeparator();
    NoRotateItem = action(view, "NoRotateItem", "No rotation");
    Rotate90Item = action(view, "Rotate90Item", "Rotate 90 degrees");
    Rotate180item = action(view, "Rotate180item", "Rotate 180 degrees");
    Rotate270Item = action(view, "Rotate270Item", "Rotate 270 degrees");
    // The position is the number of quarter turns passed to SetRotationItem, so Rotate180item at 2
    // gives 180 degrees. SetRotationItem keeps a list in the same order to tick the right item.
    QAction* rotations[] = {NoRotateItem, Rotate90Item, Rotate180item, Rotate270Item};
    for (int q = 0; q < 4; ++q) {
        rotations[q]->setCheckable(true);
        connect(rotations[q], &QAction::triggered, this, [this, q] { RunGuarded(this, [&] { SetRotationItem(q); }); });
    }
    connect(PrintSetupItem, &QAction::triggered, this, [this] { RunGuarded(this, [&] { PrintSetupItemClick(); }); });
    connect(PrintFaxItem, &QAction::triggered, this, [this] { RunGuarded(this, [&] { PrintFaxItemClick(); }); });
    connect(DeleteFaxItem, &QAction::triggered, this, [this] { RunGuarded(this, [&] { DeleteFaxItemClick(); }); });
    connect(CloseItem, &QAction::triggered, this, [this] { CloseItemClick(); });
    connect(ZoomInItem, &QAction::triggered, this, [this] { ZoomInItemClick(); });
    connect(ZoomOutItem, &QAction::triggered, this, [this] { ZoomOutItemClick(); });
}

// Makes one tab, toolbar above list, and hands the created widgets back through the reference list
// and the addresses in buttons, so the caller's members are set once it returns. The buttons do
// nothing until the constructor connects them.
QWidget* TFFaxesManager::BuildPage(
    const char* name, const char* caption, QTreeWidget*& list, const char* listName,
    const std::vector<std::pair<const char*, int>>& columns,
    const std::vector<std::pair<QToolButton**, std::pair<const char*, const char*>>>& buttons) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* toolbar = new QToolBar(page);
    toolbar->setIconSize(QSize(32, 32));
    for (const auto& [slot, text] : buttons) {
        auto* b = new QToolButton(toolbar);
        b->setObjectName(text.first);
        b->setText(text.second);
        toolbar->addWidget(b);
        *slot = b;
    }
    list = new QTreeWidget(page);
    list->setObjectName(listName);
    list->setRootIsDecorated(false);
    // Several rows can be selected at once: the resend, send now, stop and delete commands act on
    // all selected rows, while the viewer, printing and export follow the current row alone.
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAllColumnsShowFocus(true);
    QStringList headers;
    for (const auto& c : columns) headers << c.first;
    list->setHeaderLabels(headers);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        if (columns[static_cast<size_t>(i)].second == 0)
            list->setColumnHidden(i, true);
        else
            list->setColumnWidth(i, columns[static_cast<size_t>(i)].second);
    }
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toolbar);
    layout->addWidget(list);
    PageControl1->addTab(page, caption);
    return page;
}

// ---------------------------------------------------------------- loading

std::string TFFaxesManager::BookFolder() const {
    const size_t slash = context_.BookFileName.find_last_of('/');
    // Keeps the trailing slash, so a file name can be appended directly: "/home/a/book.dat" gives
    // "/home/a/". A name without a slash gives an empty string.
    return slash == std::string::npos ? std::string() : context_.BookFileName.substr(0, slash + 1);
}
std::string TFFaxesManager::FaxLogFile() const { return FaxLogFileName(context_.BookFileName); }
std::string TFFaxesManager::ReceivedLogFile() const { return ReceivedFaxLogFileName(context_.BookFileName); }

TFaxManagerTexts TFFaxesManager::Texts() const {
    // One page lists thousands of records with a few distinct results: each
    // result's text is looked up once per build (and a missing language file
    // is told once, not once a row).
    auto known = std::make_shared<std::map<int, std::string>>();
    const std::string language = context_.Language;
    return {[language, known](int16_t code) {
                // A code and its negative share one entry, so -12 and 12 are looked up once.
                // Widening to int first matters for -32768, whose absolute value does not fit in
                // 16 bits.
                const int key = std::abs(static_cast<int>(code));
                auto it = known->find(key);
                if (it == known->end()) {
                    // With the language file gone, FaxErrorText is called for the first code only;
                    // later codes get that first text back, without another lookup and another
                    // message.
                    if (!known->empty() && !FileExists(LanguageFileName(language)))
                        return known->begin()->second;
                    it = known->emplace(key, FaxErrorText(language, code)).first;
                }
                return it->second;
            },
            [](TDateTime t) { return DateToStr(t); }, [](TDateTime t) { return TimeToStr(t); }};
}

// Reads both logs outside RunGuarded, so a log that cannot be read throws to the caller, whereas
// the later reloads deal with the error themselves. It then fills the Sent page, whichever tab is
// current.
void TFFaxesManager::FormShow() {
    SentFaxLog = ReadFaxLog(FaxLogFile());
    ReceivedFaxLog = ReadReceivedFaxLog(ReceivedLogFile());
    TSSentShow();
}

void TFFaxesManager::Fill(QTreeWidget* list, const std::vector<TFaxManagerRow>& rows) {
    // Without the block, clearing and refilling the list could emit currentItemChanged and make
    // ShowRowFax load a fax in the middle of the rebuild.
    QSignalBlocker block(list);
    list->clear();
    for (const TFaxManagerRow& row : rows) {
        auto* item = new QTreeWidgetItem(list);
        for (size_t c = 0; c < row.Cells.size(); ++c) item->setText(static_cast<int>(c), Q(row.Cells[c]));
        item->setData(0, kIndexRole, row.Index);
        item->setData(0, kStatusRole, row.Status);
        item->setData(0, kFaxRole, QString::fromStdString(row.FaxFile));
        item->setData(0, kJobRole, QString::fromStdString(row.JobFile));
        // What the row says of itself, at each of its cells (a fax received in part).
        if (!row.Note.empty())
            for (int c = 0; c < list->columnCount(); ++c) {
                SetPlainToolTip(item, c, QString::fromStdString(row.Note));
                item->setData(c, Qt::AccessibleDescriptionRole, QString::fromStdString(row.Note));
            }
    }
}

void TFFaxesManager::ReloadSentFaxLog() {
    // If the read throws, the assignment never happens and SentFaxLog keeps the records it had.
    RunGuarded(this, [&] { SentFaxLog = ReadFaxLog(FaxLogFile()); });
}
void TFFaxesManager::ReloadReceivedFaxLog() {
    RunGuarded(this, [&] { ReceivedFaxLog = ReadReceivedFaxLog(ReceivedLogFile()); });
}

namespace {

template <class T>
bool StartsWith(const std::vector<T>& whole, const std::vector<T>& start) {
    // The size is compared first because std::equal takes its length from start and would read
    // past the end of a shorter whole.
    return whole.size() >= start.size() && std::equal(start.begin(), start.end(), whole.begin());
}

} // namespace

// Tells whether the indexes held by the rows still point at the same records. With 10 records
// shown and 12 in the file, the first 10 being equal, indexes 0 to 9 still hold and the result is
// true. If one was removed or changed meanwhile, the page is rebuilt and false tells the caller to
// do nothing, since the selection could now name other faxes.
bool TFFaxesManager::CatchUpSentFaxLog() {
    const std::vector<TFaxLog> shown = SentFaxLog;
    ReloadSentFaxLog();
    if (StartsWith(SentFaxLog, shown)) return true;
    RebuildActivePage();
    return false;
}

// The same check for the received log. BTDeleteReceivedClick calls it with the log's lock held, so
// the records it compares are the ones it then writes back.
bool TFFaxesManager::CatchUpReceivedFaxLog() {
    const std::vector<TFaxLogRecu> shown = ReceivedFaxLog;
    ReloadReceivedFaxLog();
    if (StartsWith(ReceivedFaxLog, shown)) return true;
    RebuildActivePage();
    return false;
}

// Each page is built from the files as they are now: a recipient is on hold
// while its job file lists it as not done, and in Sent or Errors once the fax
// log has its record.
void TFFaxesManager::TSSentShow() {
    ClearFaxView();
    ReloadSentFaxLog();
    // The flag chooses the part of the one log to list: false for the Sent page, true for Errors.
    // Each row keeps its record's position in the whole log, so the first row of Errors may well
    // carry index 7.
    Fill(LVSend, SentPageRows(SentFaxLog, false, Texts()));
}
void TFFaxesManager::TSErrorShow() {
    ClearFaxView();
    ReloadSentFaxLog();
    Fill(LVError, SentPageRows(SentFaxLog, true, Texts()));
}
void TFFaxesManager::TSReceivedShow() {
    ClearFaxView();
    ReloadReceivedFaxLog();
    // A fax whose record waits for room is listed all the same, after the
    // log's, and its row says why it is not in the log yet.
    std::vector<TFaxLogRecu> listed = ReceivedFaxLog;
    if (context_.WaitingReceived)
        for (TFaxLogRecu& r : context_.WaitingReceived()) listed.push_back(std::move(r));
    std::vector<TFaxManagerRow> rows = ReceivedPageRows(listed, Texts());
    // Waiting records were appended after the log's, so an index at or past the log's size marks
    // one. With 5 records in the log and 2 waiting, the rows with index 5 and 6 get the note, on a
    // line of its own when the row already has one.
    for (TFaxManagerRow& row : rows)
        if (row.Index >= static_cast<int32_t>(ReceivedFaxLog.size()))
            row.Note += (row.Note.empty() ? "" : "\n") + UiText(kTxtReceivedRecordWaits);
    Fill(LVReceived, rows);
}

TOnHoldFacts TFFaxesManager::QueueFacts() const {
    // Without a callback the facts stay empty. HeldReason, when set, replaces whatever reason the
    // queue's facts brought.
    TOnHoldFacts facts = context_.QueueFacts ? context_.QueueFacts() : TOnHoldFacts{};
    if (context_.HeldReason) facts.HeldReason = context_.HeldReason().toStdString();
    return facts;
}

void TFFaxesManager::TSOnholdShow() {
    std::vector<std::pair<std::string, std::string>> damaged;
    const TFaxManagerTexts texts = Texts();
    // onHoldRows_ has to stay in step with the list, row i beside item i, because Send now and
    // Stop read the job file and recipient from it by position. It is therefore replaced together
    // with the Fill that follows, and the list must not be sorted or filtered on its own.
    onHoldRows_ = OnHoldPageRows(context_.JobFolder, texts, &damaged);
    Fill(LVOnHold, onHoldRows_);
    JobErrors.clear();
    QStringList lines;
    // Each row says why it waits: a result not yet written into its job, a
    // job that waits for room, the modem or a setting that holds the queue.
    const TOnHoldFacts facts = QueueFacts();
    for (int i = 0; i < LVOnHold->topLevelItemCount() && i < static_cast<int>(onHoldRows_.size()); ++i) {
        QTreeWidgetItem* item = LVOnHold->topLevelItem(i);
        const QString why =
            QString::fromStdString(OnHoldRowNote(onHoldRows_[static_cast<size_t>(i)], facts, texts).Text);
        for (int c = 0; c < LVOnHold->columnCount(); ++c) {
            SetPlainToolTip(item, c, why);
            item->setStatusTip(c, why);
            // What a screen reader says of the row's cells beside their text.
            item->setData(c, Qt::AccessibleDescriptionRole, why);
        }
    }
    // Job files that could not be read have no row to carry a message, so each gets a line in the
    // label above the list, which is hidden when there are none.
    for (const auto& [file, what] : damaged) {
        JobErrors.push_back(UiText(kTxtFaxJobDamaged, {file, what}));
        lines << QString::fromStdString(JobErrors.back());
    }
    LBadJobs->setText(lines.join('\n'));
    LBadJobs->setAccessibleName(LBadJobs->text());
    LBadJobs->setVisible(!lines.isEmpty());
}

// Refills the tab on show from the files. The rows are made anew, so the selection is lost; the
// builders of Sent, Errors and Received also empty the viewer, while TSOnholdShow leaves the fax
// on show.
void TFFaxesManager::RebuildActivePage() {
    switch (PageControl1->currentIndex()) {
    case 0: TSSentShow(); break;
    case 1: TSOnholdShow(); break;
    case 2: TSErrorShow(); break;
    case 3: TSReceivedShow(); break;
    default: break;
    }
}

// Runs before RebuildActivePage on a tab change. On hold depends on it, since TSOnholdShow does
// not clear the viewer and the fax of the previous tab would stay there.
void TFFaxesManager::PageControl1Change() { ClearFaxView(); }

// Returns the stored record indexes, not the row positions, in the order of the rows. The result
// is valid only against the log the rows were built from or one that still begins with it, which
// CatchUpSentFaxLog and CatchUpReceivedFaxLog check.
std::vector<int32_t> TFFaxesManager::SelectedIndexes(QTreeWidget* list) const {
    std::vector<int32_t> indexes;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->isSelected()) indexes.push_back(list->topLevelItem(i)->data(0, kIndexRole).toInt());
    return indexes;
}

// ---------------------------------------------------------------- commands

std::vector<int32_t> TFFaxesManager::Resend(QTreeWidget* list) {
    // The stored full paths of the records, not the book's folder + the names shown.
    const TResendOutcome outcome =
        ResendRecords(SentFaxLog, SelectedIndexes(list), context_.JobFolder, context_.Clock());
    // What was queued before a failure is a batch of its own and goes.
    if (outcome.Queued > 0 && context_.OnResent) context_.OnResent(outcome.JobCovers, outcome.Queued);
    // The error is kept rather than thrown here, so that the caller can first take the records
    // that were queued out of the log. Each caller has to end with ThrowResendError, or the
    // failure would go untold until a later click.
    if (!outcome.Error.empty()) {
        resendError_ = outcome.Error;
    }
    return outcome.Done;
}

void TFFaxesManager::ThrowResendError() {
    if (resendError_.empty()) return;
    // Copied and cleared before the throw, so that the next click does not report the same failure
    // again.
    const std::string text = resendError_;
    resendError_.clear();
    throw Exception(text);
}

// Records resent from Sent stay in the log, so nothing is removed or saved. The indexes are used
// with the SentFaxLog in memory that the rows were built from.
void TFFaxesManager::BTResendFaxClick() {
    Resend(LVSend);
    ThrowResendError();
}

void TFFaxesManager::BtResendErrorClick() {
    // Only the records that were queued again leave the fax log.
    if (!CatchUpSentFaxLog()) return;
    // The steps keep a partial success: records queued before a failure are removed and saved
    // first, the page is rebuilt, and the error is thrown last. Thrown earlier, it would leave
    // queued faxes in Errors, where another click would send them a second time.
    const std::vector<int32_t> done = Resend(LVError);
    if (!done.empty()) {
        RemoveRecords(SentFaxLog, done);
        SaveSentFaxLog(FaxLogFile(), SentFaxLog);
    }
    raise();
    activateWindow();
    TSErrorShow();
    ThrowResendError();
}

void TFFaxesManager::BTSendNowClick() {
    const TDateTime now = context_.Clock();
    // Asked as the click comes: a result written since the page was built
    // no longer holds its row back.
    const TOnHoldFacts facts = QueueFacts();
    const TFaxManagerTexts texts = Texts();
    QStringList refused;
    // Counts every selected row, also those passed over. With 3 rows chosen and 3 refused the
    // queue is left alone; with 2 of 3 refused, or with nothing selected, it is still asked to
    // look.
    int chosen = 0;
    for (int i = 0; i < LVOnHold->topLevelItemCount() && i < static_cast<int>(onHoldRows_.size()); ++i) {
        QTreeWidgetItem* item = LVOnHold->topLevelItem(i);
        if (!item->isSelected()) continue;
        ++chosen;
        // A recipient whose result waits to be written into its job went
        // already (or its attempt is not counted yet): it is not sent now.
        const TOnHoldNote note = OnHoldRowNote(onHoldRows_[static_cast<size_t>(i)], facts, texts);
        if (!note.SendNowRefusal.empty()) {
            refused << QString::fromStdString(note.SendNowRefusal);
            continue;
        }
        // A recipient being sent is left to its session.
        if (item->data(0, kStatusRole).toInt() == kRecipientSending) continue;
        const TFaxManagerRow& row = onHoldRows_[static_cast<size_t>(i)];
        // Caught for each row, so one job that cannot be written does not stop the others.
        // Exceptions of other types end the loop and reach the RunGuarded of the button.
        try {
            TTelFaxJobHandler::RescheduleRecipient(row.JobFile, row.Index, now, true);
        } catch (const EInOutError& e) {
            // A job that cannot be written now (a full disk, a file system
            // made read-only) stays as it was: said as such, not as a bare code.
            const int32_t code = TTelFaxServerManager::WriteErrorOf(e, row.JobFile);
            refused << QString::fromStdString(UiText(
                kTxtSendNowJobNotWritable,
                {Win1252ToUtf8(row.Cells.size() > 1 ? row.Cells[1] : std::string()), row.JobFile,
                 FaxWriteErrorReason(code)}));
        }
    }
    // The page is rebuilt before the message box opens, so the user reads the refusals beside the
    // rows as they now stand.
    TSOnholdShow();
    if (!refused.isEmpty()) ShowMessageBox(this, refused.join('\n'));
    // Nothing left to send: the queue has nothing new to look at.
    if (chosen > 0 && refused.size() == chosen) return;
    // The queue looks at once rather than at its next poll.
    if (context_.QueryJobsNow) context_.QueryJobsNow();
    // Asked last, after the queue has been told to look, and only when at least one chosen row was
    // not refused or none was chosen.
    if (context_.SayIfHeldForModem) context_.SayIfHeldForModem();
}

// Each selected recipient takes one of three ways. If the queue keeps a result for it, the queue
// answers: Stopped is reported like any cancellation, Sent is refused with the reason the result
// is not written yet. If it is being sent, it is left alone. Otherwise it is cancelled in the job
// file here.
void TFFaxesManager::BTDeleteHoldClick() {
    using TStop = TTelFaxServerManager::TKeptResultStop;
    const TOnHoldFacts facts = QueueFacts();
    QStringList refused;
    for (int i = 0; i < LVOnHold->topLevelItemCount() && i < static_cast<int>(onHoldRows_.size()); ++i) {
        QTreeWidgetItem* item = LVOnHold->topLevelItem(i);
        if (!item->isSelected()) continue;
        const TFaxManagerRow& row = onHoldRows_[static_cast<size_t>(i)];
        // Its result waits to be written into its job: the queue stops it with it.
        const TStop kept = context_.StopKeptResult ? context_.StopKeptResult(row.JobFile, row.Index) : TStop::NotKept;
        if (kept == TStop::Stopped && context_.OnRecipientCancelled) context_.OnRecipientCancelled(row.JobFile);
        if (kept == TStop::Sent) {
            // May be null, because the facts were taken before the loop and StopKeptResult answers
            // later; the reason is then built from error 0.
            const TTelFaxServerManager::TKeptResult* sent = KeptResultOf(row, facts);
            refused << QString::fromStdString(
                UiText(kTxtStopFaxSent, {Win1252ToUtf8(row.Cells.size() > 1 ? row.Cells[1] : std::string()),
                                         row.JobFile, FaxWriteErrorReason(sent ? sent->WriteError : 0)}));
        }
        // One being sent is left to its session.
        if (kept != TStop::NotKept || item->data(0, kStatusRole).toInt() == kRecipientSending) continue;
        // On this page Index is the recipient's number in the job, which the job handler takes as
        // one byte.
        TTelFaxJobHandler::CancelJobRecipient(row.JobFile, static_cast<uint8_t>(row.Index));
        if (context_.OnRecipientCancelled) context_.OnRecipientCancelled(row.JobFile);
    }
    // A result that is not empty means job files were removed, and the fax on show may have come
    // from one of them.
    if (!DeleteFinishedJobs(context_.JobFolder).empty()) ClearFaxView();
    TSOnholdShow();
    if (!refused.isEmpty()) ShowMessageBox(this, refused.join('\n'));
}

void TFFaxesManager::BTDeleteClick() {
    if (!CatchUpSentFaxLog()) return;
    // The selection is read after CatchUpSentFaxLog returned true, so its indexes fit the log just
    // read, including records added since the page was built. The shortened log has to be saved
    // before TSSentShow, which reads the file again and would otherwise bring the deleted rows
    // back.
    DeleteSentRecords(SentFaxLog, SelectedIndexes(LVSend), context_.HistoryFaxFiles, context_.OwnFolders);
    SaveSentFaxLog(FaxLogFile(), SentFaxLog);
    TSSentShow();
}

void TFFaxesManager::BTDeleteErrorClick() {
    if (!CatchUpSentFaxLog()) return;
    // Errors and Sent are parts of one log, so the whole SentFaxLog is cut and saved here too, not
    // just the failed records.
    DeleteSentRecords(SentFaxLog, SelectedIndexes(LVError), context_.HistoryFaxFiles, context_.OwnFolders);
    SaveSentFaxLog(FaxLogFile(), SentFaxLog);
    TSErrorShow();
}

void TFFaxesManager::BTDeleteReceivedClick() {
    // No record written by another thread between the read and the write is lost.
    const std::lock_guard lock(ReceivedFaxLogLock());
    if (!CatchUpReceivedFaxLog()) return;
    DeleteReceivedRecords(ReceivedFaxLog, SelectedIndexes(LVReceived), context_.OwnFolders);
    // The lock is held until the method ends, through TSReceivedShow and its WaitingReceived
    // callback. That callback must therefore not wait for a thread that needs the same lock.
    SaveReceivedFaxLog(ReceivedLogFile(), ReceivedFaxLog);
    TSReceivedShow();
}

void TFFaxesManager::DeleteFaxItemClick() {
    switch (PageControl1->currentIndex()) {
    case 0: BTDeleteClick(); break;
    case 1: BTDeleteHoldClick(); break;
    case 2: BTDeleteErrorClick(); break;
    case 3: BTDeleteReceivedClick(); break;
    default: break;
    }
}

// ---------------------------------------------------------------- the viewer

void TFFaxesManager::ShowRowFax(QTreeWidget* list, QTreeWidgetItem* item) {
    // The current item is null when the list has none left.
    if (!item) return;
    // Stays true while the fax is being loaded; each return from here on has to set it back to
    // false.
    ManagerViewLoading = true;
    // SetZoom returns at once when the percentage is unchanged. Resetting to 100 makes the
    // SetZoom(50) below take effect even if the previous fax was also viewed at 50, and lets it
    // tick the 50% item again.
    ZoomPercent = 100;
    UncheckZoomItems();
    UncheckRotationItems();
    std::string file;
    if (list == LVOnHold) {
        const std::string job = item->data(0, kJobRole).toString().toStdString();
        // The job may have finished or been removed since the page was built.
        if (!FileExists(job)) {
            ManagerViewLoading = false;
            return;
        }
        // A job file is not a fax file, so its image is first extracted to TempFaxFile, one file
        // that each held row overwrites. The inner catch turns a write failure into a readable
        // sentence; RunGuarded reports it and returns false.
        if (!RunGuarded(this, [&] {
                try {
                    TTelFaxJobHandler::ExtractFaxImage(job, context_.TempFaxFile);
                } catch (const EInOutError& e) {
                    // Its copy cannot be written (a full disk, a file system
                    // made read-only): said as such, not as a bare code.
                    const int32_t code = TTelFaxServerManager::WriteErrorOf(e, context_.TempFaxFile);
                    throw Exception(UiText(kTxtHeldFaxNotShown,
                                           {job, context_.TempFaxFile, FaxWriteErrorReason(code)}));
                }
            })) {
            ManagerViewLoading = false;
            return;
        }
        file = context_.TempFaxFile;
    } else {
        file = item->data(0, kFaxRole).toString().toStdString();
    }
    bool loaded = false;
    // A missing file and one the viewer cannot load end the same way, with an empty viewer and
    // disabled zoom and rotation.
    if (FileExists(file)) loaded = RunGuarded(this, [&] { FaxViewer->SetFileName(QString::fromStdString(file)); });
    if (!loaded) {
        ClearFaxView();
        ManagerViewLoading = false;
        return;
    }
    SetZoomItemsEnabled(true);
    SetRotationItemsEnabled(true);
    NoRotateItem->setChecked(true);
    SetZoom(50);
    UpdatePageCaption();
    ManagerViewLoading = false;
}

void TFFaxesManager::UpdatePageCaption() {
    if (FaxViewer->FileName().isEmpty()) {
        StatusPanel->setText(Q(vl::Texts().NoFileLoadedCaption()));
        return;
    }
    const std::string name = StoredPathOf(FaxViewer->FileName().toStdString());
    const QString caption = Q(FormatText(vl::Texts().ViewingPageCaption(),
                                         {static_cast<int64_t>(FaxViewer->GetActivePage()),
                                          static_cast<int64_t>(FaxViewer->GetNumPages()), name}));
    // A fax that came in part says so, with why the rest is missing.
    const TFaxInPart inPart = FaxViewer->InPart();
    StatusPanel->setText(inPart == TFaxInPart::Whole
                             ? caption
                             : UiQText(kTxtFaxViewedInPart, {caption, QString::fromStdString(FaxInPartReason(inPart))}));
}

// Unloads the fax by setting an empty name, which is also what printing, export and page turning
// test before they act. The unload is guarded, so a failure there does not keep the page builders
// from going on.
void TFFaxesManager::ClearFaxView() {
    RunGuarded(this, [&] { FaxViewer->SetFileName(QString()); });
    SetZoomItemsEnabled(false);
    SetRotationItemsEnabled(false);
    StatusPanel->setText(Q(vl::Texts().NoFileLoadedCaption()));
    FaxViewer->update();
}

void TFFaxesManager::SetZoomItemsEnabled(bool on) {
    for (auto& [p, a] : zoomItems_) a->setEnabled(on);
    ZoomInItem->setEnabled(on);
    ZoomOutItem->setEnabled(on);
}

void TFFaxesManager::SetRotationItemsEnabled(bool on) {
    for (QAction* a : {NoRotateItem, Rotate90Item, Rotate180item, Rotate270Item}) a->setEnabled(on);
}

void TFFaxesManager::UncheckZoomItems() {
    for (auto& [p, a] : zoomItems_) a->setChecked(false);
}

void TFFaxesManager::UncheckRotationItems() {
    for (QAction* a : {NoRotateItem, Rotate90Item, Rotate180item, Rotate270Item}) a->setChecked(false);
}

// Scales both axes by percent/100, so 75 becomes 75/100, and switches scaling off for 100. The
// menu has items for six values only: at 125, reached with Zoom in, no item is ticked.
void TFFaxesManager::SetZoom(int percent) {
    if (percent == ZoomPercent) return;
    ZoomPercent = percent;
    if (percent != 100) {
        FaxViewer->BeginUpdate();
        FaxViewer->SetScaling(true);
        FaxViewer->SetHorizMult(static_cast<uint32_t>(percent));
        FaxViewer->SetHorizDiv(100);
        FaxViewer->SetVertMult(static_cast<uint32_t>(percent));
        FaxViewer->SetVertDiv(100);
        FaxViewer->EndUpdate();
    } else {
        FaxViewer->SetScaling(false);
    }
    UncheckZoomItems();
    for (auto& [p, a] : zoomItems_)
        if (p == percent) a->setChecked(true);
}

void TFFaxesManager::ZoomInItemClick() {
    // Steps of 25 up to 400: 375 goes to 400, while at 400 the next step would be 425, so it beeps
    // and changes nothing.
    if (ZoomPercent + 25 > 400) {
        if (Beep) Beep();
        return;
    }
    SetZoom(ZoomPercent + 25);
}

void TFFaxesManager::ZoomOutItemClick() {
    // 25 is the lowest step: 50 goes to 25, and from 25 the result would be 0, which would scale
    // the page away.
    if (ZoomPercent - 25 < 25) {
        if (Beep) Beep();
        return;
    }
    SetZoom(ZoomPercent - 25);
}

void TFFaxesManager::SetRotationItem(int quarterTurns) {
    FaxViewer->SetRotation(static_cast<uint32_t>(quarterTurns));
    UncheckRotationItems();
    QAction* items[] = {NoRotateItem, Rotate90Item, Rotate180item, Rotate270Item};
    // The mask keeps the index within the four items, so 4 quarter turns tick the same item as 0.
    items[quarterTurns & 3]->setChecked(true);
}

void TFFaxesManager::PrevClick() {
    if (FaxViewer->FileName().isEmpty()) return;
    // Pages count from 1, so on page 1 nothing moves.
    if (FaxViewer->GetActivePage() > 1) FaxViewer->SetActivePage(FaxViewer->GetActivePage() - 1);
    UpdatePageCaption();
}

void TFFaxesManager::NextClick() {
    if (FaxViewer->FileName().isEmpty()) return;
    // On the last page, 3 of 3 say, 4 <= 3 is false and the page stays.
    if (FaxViewer->GetActivePage() + 1 <= FaxViewer->GetNumPages())
        FaxViewer->SetActivePage(FaxViewer->GetActivePage() + 1);
    UpdatePageCaption();
}

// Prints the fax in the viewer, not the selected rows; for a held fax that is the copy in
// TempFaxFile. The four Print buttons and the menu item all come here.
void TFFaxesManager::PrintFaxItemClick() {
    if (FaxViewer->FileName().isEmpty() || !context_.Printer) return;
    TTelFaxPrinter& printer = *context_.Printer;
    const std::string fax = FaxViewer->FileName().toStdString();
    // Without a printer the job would go nowhere, silently.
    if (!printer.PrinterAvailable()) {
        ShowMessageBox(this, QString::fromStdString(UiText(kTxtNoPrinter, {fax})));
        return;
    }
    printer.SetFileName(FaxViewer->FileName());
    if (!printer.PrintFaxFile()) {
        // The message names where the print was going: the printer for native output, the output
        // file when printing to a file.
        const QString where = printer.Printer().outputFormat() == QPrinter::NativeFormat
                                  ? printer.Printer().printerName()
                                  : printer.Printer().outputFileName();
        ShowMessageBox(this, QString::fromStdString(UiText(kTxtFaxNotPrinted, {fax, where.toStdString()})));
    }
}

void TFFaxesManager::PrintSetupItemClick() {
    if (context_.Printer) context_.Printer->ChoosePrintRange();
}

void TFFaxesManager::BTExportClick() {
    if (FaxViewer->FileName().isEmpty()) return;
    // Stays empty when the choice is cancelled, and then nothing is exported.
    QString chosen;
    if (context_.ChooseExportFile) {
        chosen = context_.ChooseExportFile();
    } else {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("Portable Network Graphics (*.png)");
        dialog.setDefaultSuffix("png");
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) chosen = dialog.selectedFiles().first();
    }
    if (!chosen.isEmpty()) ExportPages(chosen.toStdString());
}

// Writes each page of the fax on show to a PNG file of its own and returns their names. The first
// page that fails throws, so later pages are not tried, while the files of earlier pages stay on
// the disk.
std::vector<std::string> TFFaxesManager::ExportPages(const std::string& fileName) {
    std::vector<std::string> written;
    if (FaxViewer->FileName().isEmpty()) return written;
    const uint32_t pages = FaxViewer->GetNumPages();
    for (uint32_t n = 1; n <= pages; ++n) {
        const std::string target = ExportPageFileName(fileName, static_cast<int>(n));
        const QImage page = FaxViewer->GetPageBitmap(n);
        if (page.isNull()) throw EInOutError(101, "The page " + std::to_string(n) + " could not be written to " + target);
        // Opened here, so that a folder that refuses the file (a read-only
        // stick, no permission) or a full disk is said with the file's reason.
        const auto refused = [&](int err) {
            // Takes the error code that belongs to the errno but replaces the text with one naming
            // the page and file, then sets Errno so that a handler can still read the system's
            // reason.
            EInOutError e(EInOutError::FromErrno(err).ErrorCode,
                          UiText(kTxtFaxPageNotExported, {std::to_string(n), target, FileErrorText(err)}));
            e.Errno = err;
            return e;
        };
        // An existing file of that name is emptied and overwritten. The 0666 mode is narrowed by
        // the user's umask, as for ordinary new files.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) throw refused(errno);
        QFile file;
        // AutoCloseHandle gives the descriptor to file, which closes it at the end of each turn of
        // the loop, also when an exception is thrown.
        file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        QImageWriter writer(&file, "png");
        // Cleared so that a value left by an earlier call is not taken for the reason of a failure
        // here.
        errno = 0;
        // The flush pushes Qt's buffer out to the system now; otherwise a full disk might show
        // only when the file closes, where nobody looks at the result.
        if (!writer.write(page) || !file.flush()) {
            // Saved at once, because building the message can change errno. When it is 0 the
            // failure has no system reason, and the plain text below is used.
            const int err = errno;
            if (err != 0) throw refused(err);
            throw EInOutError(101, "The page " + std::to_string(n) + " could not be written to " + target);
        }
        written.push_back(target);
    }
    return written;
}

} // namespace vl
