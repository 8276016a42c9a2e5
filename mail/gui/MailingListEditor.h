#pragma once
// The mailing list windows: the editor (lists and their members), the list
// dialog that enters or changes one list, and the chooser of the Add checked
// items command. Row k of the editor's list always stands for MailingLists[k].
#include "core/PhoneBook.h"

#include <QDialog>
#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

// The list dialog. Cancel empties EName and EDescription: an empty name tells
// the caller that nothing is to be stored.
class TFNewList : public QDialog {
    Q_OBJECT
public:
    explicit TFNewList(QWidget* owner);

    QLabel* LName = nullptr;
    QLabel* LDescription = nullptr;
    QLabel* LSender = nullptr;
    QLabel* LReturnAdress = nullptr;
    QLabel* LType = nullptr;
    QLineEdit* EName = nullptr;
    QLineEdit* EDescription = nullptr;
    QLineEdit* ESenderAdress = nullptr;
    QLineEdit* EReturnAdress = nullptr;
    QComboBox* CBContentType = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    void BOkClick();
    void BCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The editor. Changes reach the book at once and every change marks it modified.
class TFMailingListEditor : public QDialog {
    Q_OBJECT
public:
    TFMailingListEditor(QWidget* owner, TPhoneBook& book);

    QToolBar* TBToolbar1 = nullptr;
    QAction* TBIAdd = nullptr;
    QAction* TBIDelete = nullptr;
    QAction* TBIEdit = nullptr;
    QAction* TBIExit = nullptr;
    QGroupBox* GBLists = nullptr;
    QTreeWidget* JvLList = nullptr;
    QGroupBox* GBContacts = nullptr;
    QTreeWidget* LBContacts = nullptr;

    // After each change of the book (the main window refreshes its status bar).
    std::function<void()> OnBookModified;
    // When the editor closes (the main window refreshes its Mailing page).
    std::function<void()> OnClosed;
    // Called with every list dialog right after its creation, with its form key
    // ("newlist", then "editmaillist" for an edit) so the opener can translate it.
    std::function<void(TFNewList&, const char* formKey)> OnTranslateDialog;
    // Shows the list dialog modally; tests replace it to fill the fields.
    std::function<void(TFNewList&)> OnShowDialog;

    void FormShow();
    void TBIAddClick();
    void TBIEditClick();
    void TBIDeleteClick();
    void JvLList1SelectItem();
    // The Delete key of the member view: removes the selected members.
    void RemoveSelectedMembers();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRow(QTreeWidgetItem* row, const TMailingList& list);
    void ShowMembers(int listIndex);
    int SelectedList() const;
    void Modified();

    TPhoneBook& book_;
    bool refresh_ = true;
    bool closed_ = false;
};

// The list chooser: ItemIndex() after the modal show is the chosen list, -1 none.
class TFSend : public QDialog {
    Q_OBJECT
public:
    TFSend(QWidget* owner, const TPhoneBook& book);

    QLabel* Label1 = nullptr;
    QComboBox* CBList = nullptr;
    QPushButton* Bok = nullptr;
    QPushButton* Bcancel = nullptr;

    void BokClick();
    void BcancelClick();
    int ItemIndex() const;
};

} // namespace vl
