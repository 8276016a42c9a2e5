/*
 * Shows one contact's place in the faxing lists as check boxes, and its sent faxes with a page
 * preview below. SetSelectedContact() sets contact_ and FaxingListShow() rebuilds both views from
 * the book with their signals blocked. From then on a toggled box changes the members of that
 * list, and a selected history row loads its file into the viewer. HistoryViewsReady switches that
 * loading on or off, and FaxViewLoading holds back the history view's keys while it runs.
 * AddCheckedToFaxingList() stands apart from the page and adds several contacts to a list chosen
 * in a dialog.
 */
#include "faxdesk/gui/FaxingPage.h"
#include "core/gui/PlainText.h"

#include "core/FileIO.h"
#include "core/TextCodec.h"
#include "faxdesk/FaxHistory.h"
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxingLists.h"
#include "faxdesk/gui/FaxPreview.h"
#include "faxdesk/gui/FaxingListEditor.h"
#include "mail/gui/TextEdge.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vl {

namespace {
// An index into SentFaxes, not a row number: a contact's first row may stand for record 7.
// Deleting records can shift these indexes, so the rows are rebuilt afterwards.
constexpr int kRecordRole = Qt::UserRole + 1;
// The check state a list's box was last filled or toggled to: itemChanged also
// fires for other changes of the item, which must not touch membership.
constexpr int kShownCheckRole = Qt::UserRole + 2;
// The page of a history fax, 30 % both ways.
constexpr int kHistoryScaleMult = 30;
constexpr int kHistoryScaleDiv = 100;
} // namespace

TFaxingPage::TFaxingPage(QWidget* parent, TPhoneBook& book, IFaxPreview* preview)
    : QWidget(parent), book_(book) {
    // The book is held by reference and must outlive the page.
    setObjectName("FaxingListPage");
    GBFaxingLists = new QGroupBox(tr("Faxing lists"), this);
    GBFaxingLists->setObjectName("GBFaxingLists");
    CLBFaxingList = new QListWidget(GBFaxingLists);
    CLBFaxingList->setObjectName("CLBFaxingList");
    CLBFaxingList->setUniformItemSizes(true);
    (new QVBoxLayout(GBFaxingLists))->addWidget(CLBFaxingList);

    GBFaxes = new QGroupBox(tr("History"), this);
    GBFaxes->setObjectName("GBFaxes");
    LVFaxHistory = new QTreeWidget(GBFaxes);
    LVFaxHistory->setObjectName("LVFaxHistory");
    LVFaxHistory->setRootIsDecorated(false);
    LVFaxHistory->setUniformRowHeights(true);
    LVFaxHistory->setHeaderLabels({tr("Faxes List")});
    LVFaxHistory->header()->setStretchLastSection(true);
    LVFaxHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LVFaxHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LVFaxHistory->installEventFilter(this);
    (new QVBoxLayout(GBFaxes))->addWidget(LVFaxHistory);

    // A preview passed in takes the place of the default viewer. Its widget becomes a child of the
    // page, so Qt deletes the widget together with the page.
    FaxViewer = preview ? preview : new TFaxViewerPreview;
    FaxViewer->Widget()->setParent(this);
    FaxViewer->Widget()->setObjectName("FaxViewer");
    // The starting scale differs between the two directions, 33/100 and 30/100; showing a history
    // fax replaces it with 30/100 for both.
    FaxViewer->SetScale(33, 100, 30, 100);

    auto* top = new QHBoxLayout;
    top->addWidget(GBFaxingLists);
    top->addWidget(GBFaxes);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top, 2);
    layout->addWidget(FaxViewer->Widget(), 3);

    connect(CLBFaxingList, &QListWidget::itemChanged, this, &TFaxingPage::CLBFaxingListClickCheck);
    connect(LVFaxHistory, &QTreeWidget::itemSelectionChanged, this, &TFaxingPage::LVFaxHistorySelectItem);
    OnError = [this](const QString& text) { PlainMessageBox(this, QMessageBox::Critical, windowTitle(), text); };
}

// An index the book does not accept becomes -1, no contact, which leaves every box unchecked.
void TFaxingPage::SetSelectedContact(int32_t contactIndex) {
    contact_ = book_.ValidContact(contactIndex) ? contactIndex : -1;
    FaxingListShow();
}

void TFaxingPage::ClearViewer() {
    FaxViewer->LoadFile(QString());
    FaxViewer->Repaint();
}

void TFaxingPage::FaxingListShow() {
    // Tested again because the book may have changed since the contact was set.
    if (!book_.ValidContact(contact_)) contact_ = -1;
    // Filling must not run the check box and selection handlers.
    const QSignalBlocker lists(CLBFaxingList);
    const QSignalBlocker history(LVFaxHistory);
    CLBFaxingList->clear();
    LVFaxHistory->clear();
    // The selection handler is silent during the refill, so the page of the earlier contact is
    // taken out of the viewer here.
    ClearViewer();
    for (const TFaxingList& list : book_.FaxingLists) {
        auto* item = new QListWidgetItem(FromStored(list.Name), CLBFaxingList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        const bool member = contact_ >= 0 && IsFaxingListMember(list, contact_);
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
        // Must agree with the box set just above: CLBFaxingListClickCheck() takes a difference
        // between the two for a toggle.
        item->setData(kShownCheckRole, member);
    }
    for (int r : FaxHistoryRowsOf(book_, contact_)) {
        auto* row = new QTreeWidgetItem(LVFaxHistory);
        row->setText(0, QString::fromStdString(FaxHistoryCaption(book_.SentFaxes[static_cast<size_t>(r)])));
        row->setData(0, kRecordRole, r);
    }
}

// Acts only when the box differs from the state kept in the item. Box on and state false adds the
// contact and sets the state to true; a later signal with both true returns early. As the state
// starts from real membership, a tick adds a contact that was not yet in the list.
void TFaxingPage::CLBFaxingListClickCheck(QListWidgetItem* item) {
    if (!item) return;
    const int k = CLBFaxingList->row(item);
    if (contact_ < 0 || k < 0 || k >= book_.FaxingListCount()) return;
    const bool checked = item->checkState() == Qt::Checked;
    if (checked == item->data(kShownCheckRole).toBool()) return;
    {
        // setData() emits itemChanged itself, so without the blocker this handler would be entered
        // again from within.
        const QSignalBlocker blocker(CLBFaxingList);
        item->setData(kShownCheckRole, checked);
    }
    if (checked)
        book_.FaxingLists[static_cast<size_t>(k)].Members.push_back(contact_);
    else
        RemoveFaxingListMember(book_, k, contact_);
    book_.BookModified = true;
    if (OnBookModified) OnBookModified();
}

void TFaxingPage::LVFaxHistorySelectItem() {
    if (!HistoryViewsReady) return;
    // Several rows can be selected at once; the current one decides which page is shown.
    QTreeWidgetItem* row = LVFaxHistory->currentItem();
    if (!row) return;
    const int r = row->data(0, kRecordRole).toInt();
    if (r < 0 || r >= book_.SentFaxCount()) return;
    const std::string& faxFile = book_.SentFaxes[static_cast<size_t>(r)].FaxFile;
    // The fax's own file comes first, then FaxDeletedFile if that exists. With neither the name
    // stays empty and nothing is loaded.
    QString file;
    // The stored path is Windows-1252 text; the file system's names are UTF-8.
    if (const std::string path = LocalPathOf(faxFile); !path.empty() && FileExists(path))
        file = QString::fromStdString(path);
    else if (!FaxDeletedFile.empty() && FileExists(FaxDeletedFile))
        file = QString::fromStdString(FaxDeletedFile);
    if (file.isEmpty()) {
        FaxViewer->Repaint();
        return;
    }
    FaxViewLoading = true;
    // Clears the flag on every way out, a throw from LoadFile() included. Left set, it would make
    // eventFilter() swallow all keys of the history view.
    auto done = qScopeGuard([this] { FaxViewLoading = false; });
    FaxViewer->LoadFile(file);
    FaxViewer->SetScale(kHistoryScaleMult, kHistoryScaleDiv, kHistoryScaleMult, kHistoryScaleDiv);
}

void TFaxingPage::DeleteSelectedHistory() {
    // The record indexes are copied out first, because the refill below deletes the rows that hold
    // them.
    std::vector<int> records;
    for (QTreeWidgetItem* row : LVFaxHistory->selectedItems()) records.push_back(row->data(0, kRecordRole).toInt());
    if (records.empty()) return;
    try {
        DeleteFaxHistoryEntries(book_, records);
    } catch (const std::exception& e) {
        // After a failure the work goes on, so the views are still rebuilt from what the book
        // holds now.
        if (OnError) OnError(QString::fromStdString(e.what()));
    }
    const bool ready = HistoryViewsReady;
    HistoryViewsReady = false;
    FaxingListShow();
    // The former value is put back rather than true, so a page that was not ready stays that way.
    HistoryViewsReady = ready;
    // The flag is only read here, so a change made earlier and still marked also triggers the
    // hook.
    if (book_.BookModified && OnBookModified) OnBookModified();
}

bool TFaxingPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LVFaxHistory && event->type() == QEvent::KeyPress) {
        // All keys are dropped during a load, not just Delete, so the selection cannot be moved or
        // records deleted by key until it ends.
        if (FaxViewLoading) return true;
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteSelectedHistory();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Returns the index of the chosen list, or -1 if none was chosen and the book is untouched. A
// showModal hook has to end the chooser with accept(), since ItemIndex() gives -1 otherwise. No
// change hook is called, so refreshing any view is up to the caller.
int AddCheckedToFaxingList(QWidget* owner, TPhoneBook& book, const std::vector<int32_t>& checkedContacts,
                           const std::function<void(QDialog&)>& translate,
                           const std::function<void(QDialog&)>& showModal) {
    TFSendToFax chooser(owner, book);
    if (translate) translate(chooser);
    if (showModal)
        showModal(chooser);
    else
        chooser.exec();
    const int k = chooser.ItemIndex();
    if (k < 0 || k >= book.FaxingListCount()) return -1;
    // Set before the members are added, and also when checkedContacts is empty.
    book.BookModified = true;
    AddMembersToFaxingList(book, k, checkedContacts);
    return k;
}

} // namespace vl
