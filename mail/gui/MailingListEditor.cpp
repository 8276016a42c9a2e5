/*
 * Lets the user create, change and delete mailing lists, drop members from them, and pick one list
 * for another command. The editor works directly on the TPhoneBook it refers to: a command finds
 * the selected row, changes the MailingLists entry at the same position, updates the view and
 * reports through Modified(). Selecting a list fills the member view, whose rows carry contact
 * indexes for a later removal. Adding and editing go through TFNewList, which only holds text; the
 * editor copies its fields into the book after the dialog returns. The refresh_ flag mutes the
 * selection handler while rows and book are out of step.
 */
#include "mail/gui/MailingListEditor.h"

#include "core/gui/AccessibleNames.h"
#include "mail/Mailing.h"
#include "mail/gui/TextEdge.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vl {

namespace {

// Data role on column 0 of a member row that holds the contact's index in the book, so a removal
// does not depend on the row's position or text.
constexpr int kMemberIndexRole = Qt::UserRole + 1;

QTreeWidget* ReportView(QWidget* parent, const char* name, const QStringList& titles, const QList<int>& widths) {
    auto* view = new QTreeWidget(parent);
    view->setObjectName(name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHeaderLabels(titles);
    // Widths go by column position and must follow setHeaderLabels, which creates the columns; a
    // width for a column that does not exist yet is ignored.
    for (int i = 0; i < widths.size(); ++i) view->setColumnWidth(i, widths[i]);
    return view;
}

} // namespace

// ---------------------------------------------------------------- TFNewList

TFNewList::TFNewList(QWidget* owner) : QDialog(owner) {
    setObjectName("FNewList");
    setWindowTitle(tr("New mailing List"));
    auto label = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMinimumWidth(260);
        GuardStoredText(e);
        return e;
    };
    LName = label(tr("Name : "), "LName");
    LDescription = label(tr("Description :"), "LDescription");
    LSender = label(tr("Sender adress :"), "LSender");
    LReturnAdress = label(tr("Return adress : "), "LReturnAdress");
    LType = label(tr("Content type : "), "LType");
    EName = edit("EName");
    EDescription = edit("EDescription");
    ESenderAdress = edit("ESenderAdress");
    EReturnAdress = edit("EReturnAdress");
    CBContentType = new QComboBox(this);
    CBContentType->setObjectName("CBContentType");
    // The order matters: TBIEditClick selects entry 0 for text/plain and entry 1 for everything
    // else, and the entry's text is stored as the list's content type.
    CBContentType->addItems({"text/plain", "text/html"});
    CBContentType->setCurrentIndex(0);
    BOk = new QPushButton(tr("Ok"), this);
    BOk->setObjectName("BOk");
    BOk->setDefault(true);
    BCancel = new QPushButton(tr("Cancel"), this);
    BCancel->setObjectName("BCancel");

    auto* form = new QFormLayout;
    form->addRow(LName, EName);
    form->addRow(LDescription, EDescription);
    form->addRow(LSender, ESenderAdress);
    form->addRow(LReturnAdress, EReturnAdress);
    form->addRow(LType, CBContentType);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BOk);
    buttons->addWidget(BCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addSpacing(8);
    top->addLayout(buttons);
    // Has to come after the layouts are filled, because the size hint is computed from them.
    setFixedSize(sizeHint());
    NameFormFields(this);

    connect(BOk, &QPushButton::clicked, this, &TFNewList::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &TFNewList::BCancelClick);
}

void TFNewList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EName->setFocus();
}

void TFNewList::BOkClick() { accept(); }

void TFNewList::BCancelClick() {
    // The callers look at EName after the dialog returns, so emptying it here is what turns Cancel
    // into "store nothing", also for an edit that started with a filled name.
    EName->clear();
    EDescription->clear();
    reject();
}

// ------------------------------------------------------- TFMailingListEditor

TFMailingListEditor::TFMailingListEditor(QWidget* owner, TPhoneBook& book) : QDialog(owner), book_(book) {
    setObjectName("FMailingListEditor");
    setWindowTitle(tr("Mailing lists editor"));

    TBToolbar1 = new QToolBar(this);
    TBToolbar1->setObjectName("TBToolbar1");
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TBToolbar1->setIconSize(QSize(20, 20));
    // Creates a toolbar action with one of the style's standard icons; the toolbar owns it.
    auto action = [this](QStyle::StandardPixmap icon, const QString& text, const char* name) {
        auto* a = TBToolbar1->addAction(style()->standardIcon(icon), text);
        a->setObjectName(name);
        return a;
    };
    TBIAdd = action(QStyle::SP_FileDialogNewFolder, tr("Add List"), "TBIAdd");
    TBIDelete = action(QStyle::SP_TrashIcon, tr("Delete List"), "TBIDelete");
    TBIEdit = action(QStyle::SP_FileDialogDetailedView, tr("Edit list"), "TBIEdit");
    TBToolbar1->addSeparator();
    TBIExit = action(QStyle::SP_DialogCloseButton, tr("Exit"), "TBIExit");

    GBLists = new QGroupBox(tr("Lists"), this);
    GBLists->setObjectName("GBLists");
    JvLList = ReportView(GBLists, "JvLList",
                         {tr("Name"), tr("Description"), tr("Sender adress"), tr("Return adress"), tr("Content type")},
                         {150, 200, 176, 160, 100});
    // With at most one row selected, SelectedList() can take the first selected item as the one
    // the commands act on.
    JvLList->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(GBLists))->addWidget(JvLList);
    NameAfterGroupBox(GBLists, JvLList);

    GBContacts = new QGroupBox("GBContacts", this);
    GBContacts->setObjectName("GBContacts");
    LBContacts = ReportView(GBContacts, "LBContacts", {tr("Name"), tr("Email")}, {400, 387});
    LBContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The Delete key reaches the editor through eventFilter(), because key presses go to the
    // focused member view and not to the dialog.
    LBContacts->installEventFilter(this);
    (new QVBoxLayout(GBContacts))->addWidget(LBContacts);
    NameAfterGroupBox(GBContacts, LBContacts);

    auto* top = new QVBoxLayout(this);
    // Placed as the layout's menu bar, the toolbar spans the top of the dialog outside the content
    // margins.
    top->setMenuBar(TBToolbar1);
    top->addWidget(GBLists, 1);
    top->addWidget(GBContacts, 1);
    resize(820, 560);

    connect(TBIAdd, &QAction::triggered, this, &TFMailingListEditor::TBIAddClick);
    connect(TBIEdit, &QAction::triggered, this, &TFMailingListEditor::TBIEditClick);
    connect(TBIDelete, &QAction::triggered, this, &TFMailingListEditor::TBIDeleteClick);
    connect(TBIExit, &QAction::triggered, this, &QDialog::accept);
    connect(JvLList, &QTreeWidget::itemSelectionChanged, this, &TFMailingListEditor::JvLList1SelectItem);
    // The slot takes no arguments, so the clicked item and column are dropped; the edit works on
    // the selected row.
    connect(JvLList, &QTreeWidget::itemDoubleClicked, this, &TFMailingListEditor::TBIEditClick);

    // The add and edit commands call OnShowDialog without testing it, so it needs a target at all
    // times; a replacement must return only when the fields are final.
    OnShowDialog = [](TFNewList& dialog) { dialog.exec(); };
    // Fills the view already at construction, so the lists can be used before the dialog is first
    // shown; showEvent() fills it again from the book's state at that time.
    FormShow();
}

void TFMailingListEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Refilling then would lose the selection and the member view.
    if (!event->spontaneous()) FormShow();
}

void TFMailingListEditor::FillRow(QTreeWidgetItem* row, const TMailingList& list) {
    row->setText(0, FromStored(list.Name));
    row->setText(1, FromStored(list.Description));
    row->setText(2, FromStored(list.SenderAddress));
    row->setText(3, FromStored(list.ReturnAddress));
    row->setText(4, FromStored(list.ContentType));
}

// Rebuilds the list view from the book in MailingLists order, which makes row k stand for entry k.
// The selection is lost and the member view ends empty. While refresh_ is false, selection signals
// from the clearing and filling do not reach ShowMembers().
void TFMailingListEditor::FormShow() {
    refresh_ = false;
    JvLList->clear();
    LBContacts->clear();
    for (const auto& list : book_.MailingLists) FillRow(new QTreeWidgetItem(JvLList), list);
    refresh_ = true;
}

// Returns the selected row, which is also the position in MailingLists, or -1 when nothing is
// selected. Callers must test for -1 before they use it as an index.
int TFMailingListEditor::SelectedList() const {
    const auto selected = JvLList->selectedItems();
    if (selected.isEmpty()) return -1;
    return JvLList->indexOfTopLevelItem(selected.first());
}

// Call this after the book has been changed, since the callback may read the new state.
void TFMailingListEditor::Modified() {
    book_.BookModified = true;
    if (OnBookModified) OnBookModified();
}

void TFMailingListEditor::TBIAddClick() {
    TFNewList dialog(this);
    if (OnTranslateDialog) OnTranslateDialog(dialog, "newlist");
    // Cleared after the translation callback and before the show, so a name found afterwards was
    // entered while the dialog was shown.
    dialog.EName->clear();
    dialog.EDescription->clear();
    OnShowDialog(dialog);
    if (dialog.EName->text().isEmpty()) return;
    TMailingList list;
    list.Name = StoredOf(dialog.EName);
    list.Description = StoredOf(dialog.EDescription);
    list.SenderAddress = StoredOf(dialog.ESenderAdress);
    list.ReturnAddress = StoredOf(dialog.EReturnAdress);
    list.ContentType = dialog.CBContentType->currentText().toStdString();
    book_.MailingLists.push_back(list);
    // An item created with the view as parent is appended at the end, just as push_back does with
    // the list, so rows and entries stay aligned.
    FillRow(new QTreeWidgetItem(JvLList), list);
    Modified();
}

void TFMailingListEditor::TBIEditClick() {
    const int k = SelectedList();
    if (k < 0 || k >= book_.MailingListCount()) return;
    TMailingList& list = book_.MailingLists[static_cast<size_t>(k)];
    TFNewList dialog(this);
    if (OnTranslateDialog) {
        OnTranslateDialog(dialog, "newlist");
        OnTranslateDialog(dialog, "editmaillist");
    } else {
        dialog.setWindowTitle(tr("Edit mailing List"));
    }
    dialog.EName->setText(FromStored(list.Name));
    dialog.EDescription->setText(FromStored(list.Description));
    dialog.ESenderAdress->setText(FromStored(list.SenderAddress));
    dialog.EReturnAdress->setText(FromStored(list.ReturnAddress));
    // A stored type other than text/plain, an empty one included, is shown as text/html.
    dialog.CBContentType->setCurrentIndex(list.ContentType == "text/plain" ? 0 : 1);
    OnShowDialog(dialog);
    if (dialog.EName->text().isEmpty()) return;
    // Working on a copy keeps what the dialog does not show, the Members above all, and leaves the
    // old values in place for the comparison below.
    TMailingList edited = list;
    edited.Name = StoredOf(dialog.EName);
    edited.Description = StoredOf(dialog.EDescription);
    edited.SenderAddress = StoredOf(dialog.ESenderAdress);
    edited.ReturnAddress = StoredOf(dialog.EReturnAdress);
    edited.ContentType = dialog.CBContentType->currentText().toStdString();
    // Confirming without a change must not mark the book as modified.
    if (edited == list) return;
    list = std::move(edited);
    FillRow(JvLList->topLevelItem(k), list);
    Modified();
}

void TFMailingListEditor::TBIDeleteClick() {
    const int k = SelectedList();
    // Between the erase and the removal of the row, the view has one row more than the book. With
    // lists A, B and C and B deleted, C is already entry 1 but still row 2, so a selection signal
    // in that gap would look up the wrong entry; refresh_ suppresses it.
    refresh_ = false;
    if (k >= 0 && k < book_.MailingListCount()) {
        book_.MailingLists.erase(book_.MailingLists.begin() + k);
        // takeTopLevelItem only detaches the row and passes its ownership to the caller, hence the
        // delete.
        delete JvLList->takeTopLevelItem(k);
        Modified();
    }
    LBContacts->clear();
    refresh_ = true;
}

void TFMailingListEditor::JvLList1SelectItem() {
    if (!refresh_) return;
    ShowMembers(SelectedList());
}

// Refills the member view in the order of the list's Members. An index of -1 or one past the end
// leaves the view empty, which is how a lost selection is shown.
void TFMailingListEditor::ShowMembers(int listIndex) {
    LBContacts->clear();
    if (listIndex < 0 || listIndex >= book_.MailingListCount()) return;
    for (int32_t c : book_.MailingLists[static_cast<size_t>(listIndex)].Members) {
        auto* row = new QTreeWidgetItem(LBContacts);
        if (book_.ValidContact(c)) {
            const TEnreg& contact = book_.Contacts[static_cast<size_t>(c)];
            row->setText(0, FromStored(contact.FirstName + " " + contact.Surname));
            row->setText(1, FromStored(contact.EMail1));
        }
        // Set for invalid contacts too: a member index the book does not have appears as a blank
        // row, but can still be selected and removed.
        row->setData(0, kMemberIndexRole, c);
    }
}

// Removes by contact index while walking the rows. The view stays untouched during the loop, so r
// remains right although Members shrinks; ShowMembers() rebuilds the rows only at the end.
void TFMailingListEditor::RemoveSelectedMembers() {
    const int k = SelectedList();
    if (k < 0 || LBContacts->selectedItems().isEmpty()) return;
    for (int r = 0; r < LBContacts->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = LBContacts->topLevelItem(r);
        if (row->isSelected()) RemoveMailingListMember(book_, k, row->data(0, kMemberIndexRole).toInt());
    }
    Modified();
    ShowMembers(k);
}

bool TFMailingListEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBContacts && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        RemoveSelectedMembers();
        // The key counts as handled even when no member was selected, so it goes no further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Accepting and rejecting both end here. The base call hides the dialog first, and closed_ makes
// sure OnClosed runs once, since closing the window can pass through both done() and closeEvent().
// The flag is not reset, so one editor object reports a single close.
void TFMailingListEditor::done(int result) {
    QDialog::done(result);
    if (!closed_) {
        closed_ = true;
        if (OnClosed) OnClosed();
    }
}

void TFMailingListEditor::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // The base class may refuse the close, in which case the event is no longer accepted and the
    // editor is still open.
    if (event->isAccepted() && !closed_) {
        closed_ = true;
        if (OnClosed) OnClosed();
    }
}

// ---------------------------------------------------------------- TFSend

TFSend::TFSend(QWidget* owner, const TPhoneBook& book) : QDialog(owner) {
    setObjectName("FSend");
    setWindowTitle(tr("Send"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    Label1 = new QLabel(tr("Choose a mailing list :"), this);
    Label1->setObjectName("Label1");
    CBList = new QComboBox(this);
    CBList->setObjectName("CBList");
    CBList->setMinimumWidth(240);
    NameAfterLabel(Label1, CBList);
    // Entries are added in book order, so the combo box index is the position in MailingLists.
    for (const auto& list : book.MailingLists) CBList->addItem(FromStored(list.Name));
    CBList->setCurrentIndex(book.MailingLists.empty() ? -1 : 0);
    Bok = new QPushButton(tr("OK"), this);
    Bok->setObjectName("Bok");
    Bok->setDefault(true);
    Bcancel = new QPushButton(tr("Cancel"), this);
    Bcancel->setObjectName("Bcancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Bok);
    buttons->addWidget(Bcancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Label1);
    top->addWidget(CBList);
    top->addSpacing(8);
    top->addLayout(buttons);
    setFixedSize(sizeHint());
    connect(Bok, &QPushButton::clicked, this, &TFSend::BokClick);
    connect(Bcancel, &QPushButton::clicked, this, &TFSend::BcancelClick);
}

void TFSend::BokClick() { accept(); }

void TFSend::BcancelClick() {
    CBList->setCurrentIndex(-1);
    reject();
}

// Gives -1 before the dialog has been accepted, and also after OK when the book has no lists,
// since the combo box then has no current entry. Choosing the third list and pressing OK gives 2.
int TFSend::ItemIndex() const { return result() == QDialog::Accepted ? CBList->currentIndex() : -1; }

} // namespace vl
