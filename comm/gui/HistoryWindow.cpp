/*
 * Fills the call history dialog and keeps three things in step: the calls in book_.CallLog, the
 * age groups in TreeView1 and the rows in ListView1. FormShow reads the log file, gives the kept
 * calls their AgeBucket and builds one node per group. TreeView1Change then turns the chosen node
 * into rows, and SelectedCall leads from a row back to its call for a redial. The write on "Close"
 * depends on FormShow having set logRead_.
 */
#include "comm/gui/HistoryWindow.h"

#include "comm/CallLog.h"
#include "core/Language.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vl {

namespace {

// Set on column 0: the age group on a tree node, and the call's index in book_.CallLog on a list
// row. Captions and cell texts therefore never have to be parsed back.
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kCallRole = Qt::UserRole + 2;

QString Shown(const std::string& text) { return Win1252ToQString(text); }

} // namespace

// The book is held by reference and must outlive the dialog.
TFHistory::TFHistory(QWidget* owner, TPhoneBook& book, double storageMonths)
    : QDialog(owner), book_(book), storageMonths_(storageMonths) {
    setObjectName("FHistory");
    setWindowTitle(QStringLiteral("History"));
    setModal(true);
    resize(640, 400);

    TreeView1 = new QTreeWidget(this);
    TreeView1->setObjectName("TreeView1");
    TreeView1->setHeaderHidden(true);
    TreeView1->setRootIsDecorated(false);
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setRootIsDecorated(false);
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Phone number"), QStringLiteral("Date and time"),
                                QStringLiteral("Duration")});
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setAllColumnsShowFocus(true);
    CBClose = new QPushButton(QStringLiteral("Close"), this);
    CBClose->setObjectName("CBClose");
    CBDial = new QPushButton(QStringLiteral("Dial"), this);
    CBDial->setObjectName("CBDial");
    CBDial->setEnabled(false);
    // Push buttons in a QDialog are auto-default, so Enter pressed in a list would click one of
    // them; with this off it neither dials nor writes the log.
    CBClose->setAutoDefault(false);
    CBDial->setAutoDefault(false);

    splitter_ = new QSplitter(this);
    splitter_->addWidget(TreeView1);
    splitter_->addWidget(ListView1);
    splitter_->setStretchFactor(1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CBDial);
    buttons->addWidget(CBClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter_);
    layout->addLayout(buttons);

    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { TreeView1Change(node); });
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, [this] { ListView1SelectItem(); });
    // Qt does not support exceptions leaving a slot, hence the guard around handlers that reach
    // the log file and the dial dialog.
    connect(CBDial, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CBDialClick(); }); });
    connect(CBClose, &QPushButton::clicked, this, [this] { RunGuarded(this, [this] { CBCloseClick(); }); });
}

void TFHistory::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Show events can come again, for example when a minimised window is restored; only the first
    // one loads the log and widens the window.
    if (shown_) return;
    shown_ = true;
    RunGuarded(this, [this] { FormShow(); });
    // The window opens wide enough for the columns of its rows, in its language.
    const int lacking = FitColumns() - ListView1->viewport()->width();
    if (lacking > 0) {
        // If the columns need 520 pixels and the viewport has 430, the window and the list's pane
        // both grow by 90. The sizes are taken before the resize, since the splitter may share out
        // the new width itself and the 90 would then be added on top.
        QList<int> sizes = splitter_->sizes();
        resize(width() + lacking, height());
        sizes[1] += lacking;
        splitter_->setSizes(sizes);
    }
}

int TFHistory::FitColumns() {
    QHeaderView* header = ListView1->header();
    const QAbstractItemView* view = ListView1;  // where the cells' width is public
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
        // With no rows the cells give no width and the header's hint decides.
        const int needed = std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c));
        header->resizeSection(c, needed);  // the last one still takes the rest of the width
        total += needed;
    }
    return total;
}

// The member Now hides the function of the same name, so the fallback needs its namespace.
TDateTime TFHistory::Clock() const { return Now ? Now() : vl::Now(); }

// Runs at the first show and again after a redial. Everything is reset before the file is read, so
// an exception from the read leaves an empty list, no group and "Dial" disabled.
void TFHistory::FormShow() {
    const int keepGroup = shownGroup_;
    // Until the log has been read, "Close" has nothing to write back: a log
    // that cannot be read is never replaced by the empty list shown for it.
    logRead_ = false;
    book_.CallLog.clear();
    ListView1->clear();
    CBDial->setEnabled(false);
    shownGroup_ = 0;
    {
        // Clearing the tree may change its current item, and the signal would run TreeView1Change
        // in the middle of the reset.
        const QSignalBlocker block(TreeView1);
        TreeView1->clear();
    }
    const std::string fileName = CallLogFileName(book_.PhoneBookFileName);
    // Taken once, so that the storage limit and the age groups are measured from the same moment.
    const TDateTime now = Clock();
    CallLogContent content = ReadCallLogFile(fileName, [&](TDateTime start) {
        // The reader passes only a start time while CallIsKept takes a whole call, so a temporary
        // one carries it.
        TLog call;
        call.Start = start;
        return CallIsKept(call, now, storageMonths_);
    });
    logRead_ = true;
    const CallAgeGrouper groupOf(now);
    for (TLog& call : content.Calls) call.AgeBucket = groupOf(call.Start);
    book_.CallLog = std::move(content.Calls);
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView);
    QTreeWidgetItem* last = nullptr;
    QTreeWidgetItem* keep = nullptr;
    {
        const QSignalBlocker block(TreeView1);
        for (int group : GroupsInOrder(book_.CallLog)) {
            auto* node = new QTreeWidgetItem(TreeView1);
            // Groups count from 1 because 0 means no group is shown; captions count from 0, so
            // group 1 takes caption 0.
            node->setText(0, Shown(Texts().CallAgeCaption(group - 1)));
            node->setData(0, kGroupRole, group);
            node->setIcon(0, icon);
            last = node;
            if (group == keepGroup) keep = node;
        }
    }
    // After a redial the group shown before stays chosen if it still has a node; otherwise the
    // last node is taken. An empty log gives neither, and the list stays empty.
    QTreeWidgetItem* show = keep ? keep : last;
    if (show) {
        // The signal is blocked and the handler called directly below, so the list is filled
        // exactly once, whether or not the current item changes.
        const QSignalBlocker block(TreeView1);
        TreeView1->setCurrentItem(show);
    }
    if (show) TreeView1Change(show);
}

void TFHistory::TreeView1Change(QTreeWidgetItem* node) {
    ListView1->clear();
    CBDial->setEnabled(false);
    shownGroup_ = 0;
    if (!node) return;
    // The node carries its group; two groups with the same caption stay apart.
    const int group = node->data(0, kGroupRole).toInt();
    shownGroup_ = group;
    // The rows are made first and handed to the list at once.
    QList<QTreeWidgetItem*> rows;
    for (size_t i = 0; i < book_.CallLog.size(); ++i) {
        const TLog& call = book_.CallLog[i];
        if (call.AgeBucket != group) continue;
        auto* row = new QTreeWidgetItem;
        row->setText(0, Shown(call.FirstName + " " + call.Surname));
        row->setText(1, Shown(call.PhoneNumber));
        row->setText(2, Shown(DateToStr(call.Start) + " " + TimeToStr(call.Start)));
        row->setText(3, Shown(TimeToStr(call.Duration)));
        // The index counts through the whole log, not the list: if calls 1 and 4 belong to the
        // group, rows 0 and 1 carry 1 and 4. It holds only until book_.CallLog is replaced.
        row->setData(0, kCallRole, static_cast<qulonglong>(i));
        rows.append(row);
    }
    ListView1->addTopLevelItems(rows);
    FitColumns();
    CBDial->setEnabled(false);
}

void TFHistory::ListView1SelectItem() { CBDial->setEnabled(SelectedCall() != nullptr); }

const TLog* TFHistory::SelectedCall() const {
    const QList<QTreeWidgetItem*> rows = ListView1->selectedItems();
    if (rows.isEmpty()) return nullptr;
    const qulonglong i = rows.front()->data(0, kCallRole).toULongLong();
    // FormShow empties the log before the list, so a row's index can briefly lie past the end. The
    // pointer returned goes into the vector and is lost when that changes.
    return i < book_.CallLog.size() ? &book_.CallLog[i] : nullptr;
}

void TFHistory::CBDialClick() {
    const TLog* selected = SelectedCall();
    if (!selected || !OnDial) return;
    // A copy, because the pointer leads into book_.CallLog and must not be relied on while the
    // dial dialog runs.
    const TLog call = *selected;
    OnDial(*this, call);
    // The dial dialog may have appended a call: read the file again so that
    // "Close" keeps it.
    FormShow();
}

void TFHistory::CBCloseClick() {
    // Writes the kept calls of all groups, not just the one listed. A book without a file name has
    // no log to write; an exception from the write skips close() and leaves the window open.
    if (logRead_ && !book_.PhoneBookFileName.empty())
        RewriteCallLog(CallLogFileName(book_.PhoneBookFileName), book_.CallLog);
    close();
}

} // namespace vl
