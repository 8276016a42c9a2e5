#pragma once
// The faxing list windows: the editor (lists and their members), the list
// dialog that enters or changes one list, and the chooser of the Add checked
// items command. Row k of the editor's list always stands for FaxingLists[k].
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
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

// The list dialog. Cancel empties EName, EDescription and EFaxCover (the
// header stays): an empty name tells the caller that nothing is to be stored.
// OK without a name is refused with a message and the dialog stays open.
class TFNewFaxList : public QDialog {
    Q_OBJECT
public:
    explicit TFNewFaxList(QWidget* owner);

    QLabel* LName = nullptr;
    QLabel* LDescription = nullptr;
    QLabel* LCover = nullptr;
    QLabel* LHeader = nullptr;
    QLineEdit* EName = nullptr;
    QLineEdit* EDescription = nullptr;
    QLineEdit* EFaxCover = nullptr;     // the cover page text file
    QToolButton* BFaxCover = nullptr;   // its drop-down: a file dialog
    QLineEdit* EHeader = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;

    // Asks for the cover page file (filter "Text files (*.txt)"); an empty
    // text when the user cancels. Tests replace it.
    std::function<QString(const QString& current)> ChooseCoverFile;
    // A chosen file name the phone book cannot store (a character outside
    // its code page), or OK without a name; the default is a message box.
    std::function<void(const QString& text)> OnRefused;

    void BOkClick();
    void BCancelClick();
    void EFaxCoverButtonClick();

protected:
    void showEvent(QShowEvent* event) override;
};

// The editor. Changes reach the book at once and every change, an edit of a
// list's texts included, marks it modified.
class TFFaxingListEditor : public QDialog {
    Q_OBJECT
public:
    TFFaxingListEditor(QWidget* owner, TPhoneBook& book);

    QToolBar* TBToolbar1 = nullptr;
    QAction* TBIAdd = nullptr;
    QAction* TBIDelete = nullptr;
    QAction* TBIEdit = nullptr;
    QAction* TBIExit = nullptr;
    QGroupBox* GBLists = nullptr;
    QTreeWidget* JvFaxList = nullptr;
    QGroupBox* GBContacts = nullptr;
    QTreeWidget* LBFaxContacts = nullptr;

    // After each change of the book (the main window refreshes its status bar).
    std::function<void()> OnBookModified;
    // When the editor closes (the main window refreshes its faxing tab).
    std::function<void()> OnClosed;
    // Called with every list dialog right after its creation, with its form
    // key ("newfaxlist", then "editfaxlist" for an edit).
    std::function<void(TFNewFaxList&, const char* formKey)> OnTranslateDialog;
    // Shows the list dialog modally; tests replace it to fill the fields.
    std::function<void(TFNewFaxList&)> OnShowDialog;

    void FormShow();
    void TBIAddClick();
    void TBIEditClick();
    void TBIDeleteClick();
    void JvFaxListSelectItem();
    // The Delete key of the member view: removes the selected members.
    void RemoveSelectedMembers();
    // The list a row stands for, -1 when none is selected.
    int SelectedList() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillRow(QTreeWidgetItem* row, const TFaxingList& list);
    void ShowMembers(int listIndex);
    void Modified();
    void Closed();

    TPhoneBook& book_;
    bool closed_ = false;
};

// The list chooser: ItemIndex() after the modal show is the chosen list, -1 none.
class TFSendToFax : public QDialog {
    Q_OBJECT
public:
    TFSendToFax(QWidget* owner, const TPhoneBook& book);

    QLabel* Label1 = nullptr;
    QComboBox* CBListFax = nullptr;
    QPushButton* Bok = nullptr;
    QPushButton* Bcancel = nullptr;

    void BokClick();
    void BcancelClick();
    int ItemIndex() const;
};

} // namespace vl
