/*
 * Builds and changes the faxing lists of a phone book and lets the user pick one of them. The
 * editor works straight on the caller's book: add and edit open the list dialog through
 * OnShowDialog, read its fields back when it returns, store the list, then update its row and
 * report through Modified(). Rows are added and removed in step with FaxingLists, so a row number
 * doubles as the list index. Selecting a list fills the contacts view, whose rows carry the
 * contact number needed to remove them. The chooser only reads the book and hands back an index.
 */
#include "faxdesk/gui/FaxingListEditor.h"
#include "core/gui/LanguageApplier.h"

#include "core/gui/ErrorGuard.h"
#include "faxdesk/FaxingLists.h"
#include "mail/gui/TextEdge.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vl {

namespace {

// Kept on column 0 of a member row: the contact number RemoveFaxingListMember takes, so a removal
// depends on neither the row's position nor its name.
constexpr int kMemberIndexRole = Qt::UserRole + 1;

// Makes the flat, read-only table that both editor views use. The parent owns the result. Widths
// pair with titles by position, and a column without a width keeps Qt's default.
QTreeWidget* ReportView(QWidget* parent, const char* name, const QStringList& titles, const QList<int>& widths) {
    auto* view = new QTreeWidget(parent);
    view->setObjectName(name);
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setAlternatingRowColors(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHeaderLabels(titles);
    for (int i = 0; i < widths.size(); ++i) view->setColumnWidth(i, widths[i]);
    return view;
}

} // namespace

// ---------------------------------------------------------------- TFNewFaxList

TFNewFaxList::TFNewFaxList(QWidget* owner) : QDialog(owner) {
    setObjectName("FNewFaxList");
    setWindowTitle(tr("New Faxing List"));
    auto label = [this](const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    // All four text fields are made here, which is how each one gets GuardStoredText; a field
    // created another way would miss it.
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        e->setMinimumWidth(260);
        GuardStoredText(e);
        return e;
    };
    LName = label(tr("Name : "), "LName");
    LDescription = label(tr("Description :"), "LDescription");
    LCover = label(tr("Fax cover :"), "LCover");
    LHeader = label(tr("Fax Header :"), "LHeader");
    EName = edit("EName");
    EDescription = edit("EDescription");
    EFaxCover = edit("EFaxCover");
    BFaxCover = new QToolButton(this);
    BFaxCover->setObjectName("BFaxCover");
    BFaxCover->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    EHeader = edit("EHeader");
    BOk = new QPushButton(tr("Ok"), this);
    BOk->setObjectName("BOk");
    BOk->setDefault(true);
    BCancel = new QPushButton(tr("Cancel"), this);
    BCancel->setObjectName("BCancel");

    auto* cover = new QHBoxLayout;
    cover->setContentsMargins(0, 0, 0, 0);
    cover->addWidget(EFaxCover, 1);
    cover->addWidget(BFaxCover);
    auto* form = new QFormLayout;
    form->addRow(LName, EName);
    form->addRow(LDescription, EDescription);
    form->addRow(LCover, cover);
    form->addRow(LHeader, EHeader);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BOk);
    buttons->addWidget(BCancel);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addStretch(1);
    top->addLayout(buttons);
    // Grows beyond 393 x 191 only where the contents ask for more: a size hint of 420 x 180 gives
    // 420 x 191.
    resize(std::max(393, sizeHint().width()), std::max(191, sizeHint().height()));

    // This hook and OnRefused get working defaults here and are looked up at the click, so they
    // can be replaced at any time after construction.
    ChooseCoverFile = [this](const QString& current) {
        return QFileDialog::getOpenFileName(this, windowTitle(), current, tr("Text files (*.txt)"));
    };
    OnRefused = [this](const QString& text) { ShowMessageBox(this, text); };
    connect(BOk, &QPushButton::clicked, this, &TFNewFaxList::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &TFNewFaxList::BCancelClick);
    connect(BFaxCover, &QToolButton::clicked, this, &TFNewFaxList::EFaxCoverButtonClick);
}

void TFNewFaxList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    EName->setFocus();
}

// Only the test trims the name: three blanks are refused, but a name with blanks around it is
// accepted and stays in the field as typed.
void TFNewFaxList::BOkClick() {
    // A list is known by its name: without one the dialog stays and says why.
    if (EName->text().trimmed().isEmpty()) {
        if (OnRefused) OnRefused(UiQText(kTxtFaxingListNeedsName));
        EName->setFocus();
        return;
    }
    accept();
}

// The fields are emptied before reject(), so code that runs as the dialog finishes already sees
// the empty name.
void TFNewFaxList::BCancelClick() {
    EName->clear();
    EDescription->clear();
    EFaxCover->clear();
    reject();
}

// A cancelled choice comes back empty and leaves the earlier cover in place, and so does an unset
// ChooseCoverFile.
void TFNewFaxList::EFaxCoverButtonClick() {
    const QString chosen = ChooseCoverFile ? ChooseCoverFile(EFaxCover->text()) : QString();
    if (chosen.isEmpty()) return;
    // The name is tried in the stored form before it reaches the field, so a refused file leaves
    // the old text standing.
    if (!ToStored(chosen)) {
        if (OnRefused)
            OnRefused(UiQText(kTxtFileNameRefused, {chosen}));
        return;
    }
    EFaxCover->setText(chosen);
}

// ------------------------------------------------------- TFFaxingListEditor

TFFaxingListEditor::TFFaxingListEditor(QWidget* owner, TPhoneBook& book) : QDialog(owner), book_(book) {
    // The book is held by reference and must outlive the editor.
    setObjectName("FFaxingListEditor");
    setWindowTitle(tr("Faxing List Editor"));

    TBToolbar1 = new QToolBar(this);
    TBToolbar1->setObjectName("TBToolbar1");
    TBToolbar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    TBToolbar1->setIconSize(QSize(20, 20));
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
    // Titles and widths follow the column numbers that FillRow writes; a new column has to be
    // added in both places.
    JvFaxList = ReportView(GBLists, "JvFaxList", {tr("Name"), tr("Description"), tr("Fax header"), tr("Cover page")},
                           {150, 200, 200, 240});
    // SelectedList() looks at the first selected row only, and edit, delete and the member view
    // all rely on that one index.
    JvFaxList->setSelectionMode(QAbstractItemView::SingleSelection);
    (new QVBoxLayout(GBLists))->addWidget(JvFaxList);

    GBContacts = new QGroupBox(tr("Contacts"), this);
    GBContacts->setObjectName("GBContacts");
    LBFaxContacts = ReportView(GBContacts, "LBFaxContacts", {tr("Name"), tr("Fax Number")}, {300, 316});
    LBFaxContacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
    LBFaxContacts->installEventFilter(this);
    (new QVBoxLayout(GBContacts))->addWidget(LBFaxContacts);

    auto* top = new QVBoxLayout(this);
    top->setMenuBar(TBToolbar1);
    top->addWidget(GBLists, 1);
    top->addWidget(GBContacts, 1);
    // The toolbar's height is added to 426, so the two groups keep their room whatever its style:
    // a toolbar 30 high gives 456.
    resize(798, 426 + TBToolbar1->sizeHint().height());

    connect(TBIAdd, &QAction::triggered, this, &TFFaxingListEditor::TBIAddClick);
    connect(TBIEdit, &QAction::triggered, this, &TFFaxingListEditor::TBIEditClick);
    connect(TBIDelete, &QAction::triggered, this, &TFFaxingListEditor::TBIDeleteClick);
    connect(TBIExit, &QAction::triggered, this, &QDialog::accept);
    connect(JvFaxList, &QTreeWidget::itemSelectionChanged, this, &TFFaxingListEditor::JvFaxListSelectItem);
    // The slot takes no arguments, so the clicked item is dropped and the selected row is the one
    // edited.
    connect(JvFaxList, &QTreeWidget::itemDoubleClicked, this, &TFFaxingListEditor::TBIEditClick);

    // The result code of exec() is dropped; add and edit judge by the text left in EName.
    OnShowDialog = [](TFNewFaxList& dialog) { dialog.exec(); };
    // Filled here already, so the rows can be used before the window is shown.
    FormShow();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. A refill would then drop the selection and the members on view, so only a show made by
// the program reloads the lists.
void TFFaxingListEditor::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TFFaxingListEditor::FillRow(QTreeWidgetItem* row, const TFaxingList& list) {
    row->setText(0, FromStored(list.Name));
    row->setText(1, FromStored(list.Description));
    row->setText(2, FromStored(list.FaxHeader));
    row->setText(3, FromStored(list.CoverFile));
}

// Rebuilds the rows in the order of the vector, which is what ties row k to list k. JvFaxList is
// silent meanwhile, so JvFaxListSelectItem() does not run and the contacts view has to be emptied
// by hand.
void TFFaxingListEditor::FormShow() {
    const QSignalBlocker blocker(JvFaxList);
    JvFaxList->clear();
    LBFaxContacts->clear();
    for (const auto& list : book_.FaxingLists) FillRow(new QTreeWidgetItem(JvFaxList), list);
}

int TFFaxingListEditor::SelectedList() const {
    const auto selected = JvFaxList->selectedItems();
    if (selected.isEmpty()) return -1;
    const int k = JvFaxList->indexOfTopLevelItem(selected.first());
    // The view can briefly hold more rows than the book has lists, as in TBIDeleteClick() between
    // the erase and the removal of the row. With 3 lists, row 2 is returned and row 3 counts as no
    // selection.
    return k < book_.FaxingListCount() ? k : -1;
}

// The flag is set before the hook runs, so a hook that reads BookModified already sees the change.
void TFFaxingListEditor::Modified() {
    book_.BookModified = true;
    if (OnBookModified) OnBookModified();
}

void TFFaxingListEditor::TBIAddClick() {
    TFNewFaxList dialog(this);
    if (OnTranslateDialog) OnTranslateDialog(dialog, "newfaxlist");
    // Emptied after the translation hook, so no text it may leave in these two fields is taken for
    // input.
    dialog.EName->clear();
    dialog.EDescription->clear();
    OnShowDialog(dialog);
    if (dialog.EName->text().isEmpty()) return;
    TFaxingList list;
    list.Name = StoredOf(dialog.EName);
    list.Description = StoredOf(dialog.EDescription);
    list.FaxHeader = StoredOf(dialog.EHeader);
    list.CoverFile = StoredOf(dialog.EFaxCover);
    // The list goes to the end of the vector and its row to the end of the view, so both get the
    // same index: 4 if there were 4 lists before.
    book_.FaxingLists.push_back(list);
    const QSignalBlocker blocker(JvFaxList);
    FillRow(new QTreeWidgetItem(JvFaxList), list);
    Modified();
}

void TFFaxingListEditor::TBIEditClick() {
    const int k = SelectedList();
    if (k < 0) return;
    // This reference points into the vector and is used again after the dialog, so the hooks must
    // not add or remove lists in between.
    TFaxingList& list = book_.FaxingLists[static_cast<size_t>(k)];
    TFNewFaxList dialog(this);
    if (OnTranslateDialog) {
        OnTranslateDialog(dialog, "newfaxlist");
        // The edit key comes second so that its texts can replace those shared with the add
        // dialog.
        OnTranslateDialog(dialog, "editfaxlist");
    } else {
        dialog.setWindowTitle(tr("Edit Faxing List"));
    }
    dialog.EName->setText(FromStored(list.Name));
    dialog.EDescription->setText(FromStored(list.Description));
    dialog.EFaxCover->setText(FromStored(list.CoverFile));
    dialog.EHeader->setText(FromStored(list.FaxHeader));
    OnShowDialog(dialog);
    if (dialog.EName->text().isEmpty()) return;
    // Starting from a copy keeps what the dialog does not show, such as Members. The copy also
    // allows the comparison below: if all texts come back the same, the book is not marked as
    // modified.
    TFaxingList edited = list;
    edited.Name = StoredOf(dialog.EName);
    edited.Description = StoredOf(dialog.EDescription);
    edited.FaxHeader = StoredOf(dialog.EHeader);
    edited.CoverFile = StoredOf(dialog.EFaxCover);
    if (edited == list) return;
    list = std::move(edited);
    FillRow(JvFaxList->topLevelItem(k), list);
    Modified();
}

void TFFaxingListEditor::TBIDeleteClick() {
    const int k = SelectedList();
    if (k < 0) return;
    book_.FaxingLists.erase(book_.FaxingLists.begin() + k);
    {
        // Taking out the selected row can make the view select a neighbour. The signal is held
        // back and that selection dropped, so a second Delete List does nothing until the user
        // picks a list again.
        const QSignalBlocker blocker(JvFaxList);
        delete JvFaxList->takeTopLevelItem(k);
        JvFaxList->clearSelection();
    }
    // No selection signal got through above, so the members of the deleted list are cleared here.
    LBFaxContacts->clear();
    Modified();
}

void TFFaxingListEditor::JvFaxListSelectItem() { ShowMembers(SelectedList()); }

// With no list selected listIndex is -1, which goes to FaxingListMemberRows as it is; the view
// shows whatever rows come back.
void TFFaxingListEditor::ShowMembers(int listIndex) {
    LBFaxContacts->clear();
    for (const TFaxMemberRow& member : FaxingListMemberRows(book_, listIndex)) {
        auto* row = new QTreeWidgetItem(LBFaxContacts);
        row->setText(0, FromStored(member.Name));
        row->setText(1, FromStored(member.Fax));
        // Only the name is greyed. The row of a deleted contact can still be selected and removed
        // like the others.
        if (member.Deleted) row->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        row->setData(0, kMemberIndexRole, member.Contact);
    }
}

// The loop changes the book only; the rows stay put until ShowMembers() rebuilds them. Since
// removal goes by contact number, rows 1 and 3 can be taken out in turn without correcting the 3.
void TFFaxingListEditor::RemoveSelectedMembers() {
    const int k = SelectedList();
    if (k < 0 || LBFaxContacts->selectedItems().isEmpty()) return;
    for (int r = 0; r < LBFaxContacts->topLevelItemCount(); ++r) {
        QTreeWidgetItem* row = LBFaxContacts->topLevelItem(r);
        if (row->isSelected()) RemoveFaxingListMember(book_, k, row->data(0, kMemberIndexRole).toInt());
    }
    Modified();
    ShowMembers(k);
}

bool TFFaxingListEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LBFaxContacts && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        // The key is used up even when no member is selected, so the tree view does not get it.
        RemoveSelectedMembers();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Closing by the window frame comes through here twice, because QDialog's closeEvent() calls
// reject() and so done(). The flag lets the first call pass, and OnClosed runs at most once in the
// editor's life.
void TFFaxingListEditor::Closed() {
    if (closed_) return;
    closed_ = true;
    if (OnClosed) OnClosed();
}

// The base class goes first, so the dialog is hidden and its result set before OnClosed runs.
void TFFaxingListEditor::done(int result) {
    QDialog::done(result);
    Closed();
}

void TFFaxingListEditor::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    // An ignored close event leaves the editor open and must not be reported.
    if (event->isAccepted()) Closed();
}

// ---------------------------------------------------------------- TFSendToFax

TFSendToFax::TFSendToFax(QWidget* owner, const TPhoneBook& book) : QDialog(owner) {
    setObjectName("FSendToFax");
    setWindowTitle(tr("Send"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    Label1 = new QLabel(tr("Choose a faxing list :"), this);
    Label1->setObjectName("Label1");
    CBListFax = new QComboBox(this);
    CBListFax->setObjectName("CBListFax");
    CBListFax->setMinimumWidth(240);
    // Names are added in book order, so a combo index is a list index as long as the lists stay
    // unchanged while the chooser is open. Lists of the same name are told apart by position.
    for (const auto& list : book.FaxingLists) CBListFax->addItem(FromStored(list.Name));
    // With no lists the index is -1, so even OK then reports no choice.
    CBListFax->setCurrentIndex(book.FaxingLists.empty() ? -1 : 0);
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
    top->addWidget(CBListFax);
    top->addSpacing(8);
    top->addLayout(buttons);
    setFixedSize(sizeHint());
    connect(Bok, &QPushButton::clicked, this, &TFSendToFax::BokClick);
    connect(Bcancel, &QPushButton::clicked, this, &TFSendToFax::BcancelClick);
}

void TFSendToFax::BokClick() { accept(); }

void TFSendToFax::BcancelClick() {
    CBListFax->setCurrentIndex(-1);
    reject();
}

// The result is tested because a dialog closed without Bcancel still has an entry selected. With
// the second list showing, OK gives 1, while closing the window gives -1.
int TFSendToFax::ItemIndex() const { return result() == QDialog::Accepted ? CBListFax->currentIndex() : -1; }

} // namespace vl
