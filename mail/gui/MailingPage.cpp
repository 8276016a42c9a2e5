/*
 * Shows one contact's mailing list memberships and received mailings, and writes the user's
 * changes back to the book. SetSelectedContact() stores the contact and MailingShow() rebuilds
 * both views from the book, so anything that changes lists, contacts or history elsewhere has to
 * call one of them. Check marks change Members at once, while history rows carry positions in
 * SentMails that are used to display or delete an entry. The filling_ flag keeps the views' own
 * signals from being taken for user actions during a rebuild. A free function adds a group of
 * contacts to a list chosen in TFSend.
 */
#include "mail/gui/MailingPage.h"
#include "core/gui/PlainText.h"

#include "core/Errors.h"
#include "mail/MailHistory.h"
#include "mail/Mailing.h"
#include "mail/gui/MailingListEditor.h"
#include "mail/gui/TextEdge.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vl {

namespace {
// Data role on a history row that holds the mail's position in SentMails. It is valid only until
// entries are removed, after which the rows must be rebuilt.
constexpr int kEntryRole = Qt::UserRole + 1;
}

TMailingPage::TMailingPage(QWidget* parent, TPhoneBook& book) : QWidget(parent), book_(book) {
    setObjectName("Mailing");
    GBMailingList = new QGroupBox(tr("Mailing lists"), this);
    GBMailingList->setObjectName("GBMailingList");
    CLBMailingList = new QListWidget(GBMailingList);
    CLBMailingList->setObjectName("CLBMailingList");
    (new QVBoxLayout(GBMailingList))->addWidget(CLBMailingList);

    GBMailingHistory = new QGroupBox(tr("History"), this);
    GBMailingHistory->setObjectName("GBMailingHistory");
    LVHistory = new QTreeWidget(GBMailingHistory);
    LVHistory->setObjectName("LVHistory");
    LVHistory->setRootIsDecorated(false);
    LVHistory->setUniformRowHeights(true);
    LVHistory->setHeaderLabels({tr("Message List")});
    LVHistory->header()->setStretchLastSection(true);
    LVHistory->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LVHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LVHistory->installEventFilter(this);
    (new QVBoxLayout(GBMailingHistory))->addWidget(LVHistory);

    LObject = new QLabel(tr("Object :"), this);
    LObject->setObjectName("LObject");
    LObjDef = new QLabel(this);
    LObjDef->setObjectName("LObjDef");
    // Subject and attachment names are shown literally; by default a label would render text that
    // looks like markup.
    LObjDef->setTextFormat(Qt::PlainText);
    LAttachment = new QLabel(tr("Attachments :"), this);
    LAttachment->setObjectName("LAttachment");
    LAttDef = new QLabel(this);
    LAttDef->setObjectName("LAttDef");
    LAttDef->setTextFormat(Qt::PlainText);
    EMessage = new QTextBrowser(this);
    EMessage->setObjectName("EMessage");
    // A click on a link in a stored message must not make the browser load it in place of the
    // message.
    EMessage->setOpenLinks(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(GBMailingList, 0, 0);
    grid->addWidget(GBMailingHistory, 0, 1);
    auto* labels = new QGridLayout;
    labels->addWidget(LObject, 0, 0);
    labels->addWidget(LObjDef, 0, 1);
    labels->addWidget(LAttachment, 1, 0);
    labels->addWidget(LAttDef, 1, 1);
    labels->setColumnStretch(1, 1);
    grid->addLayout(labels, 1, 0, 1, 2);
    grid->addWidget(EMessage, 2, 0, 1, 2);
    grid->setRowStretch(0, 2);
    grid->setRowStretch(2, 3);

    // itemChanged is also sent when code sets flags or check states, which is why the handler
    // tests filling_.
    connect(CLBMailingList, &QListWidget::itemChanged, this, &TMailingPage::CLBMailingListClickCheck);
    connect(LVHistory, &QTreeWidget::itemSelectionChanged, this, &TMailingPage::LVHistorySelectItem);
    OnError = [this](const QString& text) { PlainMessageBox(this, QMessageBox::Critical, windowTitle(), text); };
}

void TMailingPage::SetSelectedContact(int32_t contactIndex) {
    contact_ = book_.ValidContact(contactIndex) ? contactIndex : -1;
    MailingShow();
}

void TMailingPage::ClearMessage() {
    EMessage->clear();
    LAttDef->clear();
    LObjDef->clear();
}

void TMailingPage::MailingShow() {
    // Checked again here because the book may have changed since the contact was set, for example
    // through a deletion.
    if (!book_.ValidContact(contact_)) contact_ = -1;
    // Setting the flags and check states below sends itemChanged. Without this flag, filling the
    // list would write memberships back into the book.
    filling_ = true;
    CLBMailingList->clear();
    for (const auto& list : book_.MailingLists) {
        auto* item = new QListWidgetItem(FromStored(list.Name), CLBMailingList);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        const bool member = contact_ >= 0
            && std::find(list.Members.begin(), list.Members.end(), contact_) != list.Members.end();
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
    }
    LVHistory->clear();
    if (contact_ >= 0) {
        for (int e = 0; e < book_.SentMailCount(); ++e) {
            const TSendMessages& mail = book_.SentMails[static_cast<size_t>(e)];
            // There is one row for each matching recipient entry, so a mail that names the contact
            // twice gives two rows with the same position.
            for (int32_t r : mail.Recipients) {
                if (r != contact_) continue;
                auto* row = new QTreeWidgetItem(LVHistory);
                // The text is put together in the stored encoding, hence the single-byte escape,
                // and converted as a whole. The space after the escape also ends it, as a hex
                // digit there would be read as part of it.
                row->setText(0, FromStored("Message du " + mail.Date + " \xe0 " + mail.Time));
                row->setData(0, kEntryRole, e);
            }
        }
    }
    // The rebuilt history has no selected row, so the message shown before no longer belongs to
    // anything.
    ClearMessage();
    filling_ = false;
}

void TMailingPage::CLBMailingListClickCheck(QListWidgetItem* item) {
    if (filling_ || !item) return;
    // Rows follow MailingLists order, so the row number is the list's position. Items are not
    // editable, which leaves the check mark as what a user can change.
    const int k = CLBMailingList->row(item);
    if (contact_ < 0 || k < 0 || k >= book_.MailingListCount()) return;
    if (item->checkState() == Qt::Checked)
        book_.MailingLists[static_cast<size_t>(k)].Members.push_back(contact_);
    else
        RemoveMailingListMember(book_, k, contact_);
    book_.BookModified = true;
    if (OnBookModified) OnBookModified();
}

void TMailingPage::LVHistorySelectItem() {
    if (!HistoryViewsReady || filling_) return;
    // Several rows can be selected; the message shown is that of the current one.
    QTreeWidgetItem* row = LVHistory->currentItem();
    if (!row) return;
    const int e = row->data(0, kEntryRole).toInt();
    if (e < 0 || e >= book_.SentMailCount()) return;
    const TSendMessages& mail = book_.SentMails[static_cast<size_t>(e)];
    EMessage->setHtml(FromStored(mail.Body));
    LObjDef->setText(FromStored(mail.Subject));
    std::string names;
    // The separator follows each name, the last one too: "a.txt" and "b.txt" give "a.txt , b.txt ,
    // ".
    for (const auto& name : mail.Attachments) names += name + " , ";
    LAttDef->setText(FromStored(names));
}

void TMailingPage::DeleteSelectedHistory() {
    std::vector<int> positions;
    // The positions are collected before anything is deleted, because the rows hold numbers that
    // the deletion makes stale. They follow the selection, so they need not be sorted, and a mail
    // listed twice can appear twice.
    for (QTreeWidgetItem* row : LVHistory->selectedItems()) positions.push_back(row->data(0, kEntryRole).toInt());
    if (positions.empty()) return;
    try {
        DeleteMailHistoryEntries(book_, positions);
    } catch (const std::exception& e) {
        if (OnError) OnError(QString::fromStdString(e.what()));
    }
    // History selection is switched off during the rebuild, and the earlier value is put back
    // because the main window may have had it off already.
    const bool ready = HistoryViewsReady;
    HistoryViewsReady = false;
    MailingShow();
    HistoryViewsReady = ready;
    if (book_.BookModified && OnBookModified) OnBookModified();
}

bool TMailingPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LVHistory && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        DeleteSelectedHistory();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

int AddCheckedToMailingList(QWidget* owner, TPhoneBook& book, const std::vector<int32_t>& checkedContacts,
                            const std::function<void(QDialog&)>& translate,
                            const std::function<void(QDialog&)>& showModal) {
    // The chooser copies the list names when it is built, so the lists must not change while it is
    // open, or the returned index would point to another list.
    TFSend chooser(owner, book);
    if (translate) translate(chooser);
    if (showModal)
        showModal(chooser);
    else
        chooser.exec();
    const int k = chooser.ItemIndex();
    // Covers a cancelled chooser as well as an OK in a book without lists.
    if (k < 0 || k >= book.MailingListCount()) return -1;
    // The mark is set as soon as a list is chosen, whatever checkedContacts holds. No callback is
    // called here, so refreshing the display is left to the caller, which can tell by a result
    // other than -1.
    book.BookModified = true;
    AddMembersToMailingList(book, k, checkedContacts);
    return k;
}

} // namespace vl
