#pragma once
// The faxing tab of the main window: for the contact focused in the tree, the
// faxing lists it belongs to (a check list the user can change) and the faxes
// it was sent, with a preview of the one selected. The main window embeds it
// in its page "FaxingList".
#include "core/PhoneBook.h"

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QTreeWidget;

namespace vl {

class IFaxPreview;

class TFaxingPage : public QWidget {
    Q_OBJECT
public:
    // preview: where the selected fax is shown; the fax viewer when null.
    TFaxingPage(QWidget* parent, TPhoneBook& book, IFaxPreview* preview = nullptr);

    QGroupBox* GBFaxingLists = nullptr;
    QListWidget* CLBFaxingList = nullptr;
    QGroupBox* GBFaxes = nullptr;
    QTreeWidget* LVFaxHistory = nullptr;
    IFaxPreview* FaxViewer = nullptr;

    // The focused contact of the tree, -1 for none (a letter group item, no
    // selection, or an index the book does not have). Refills the tab.
    void SetSelectedContact(int32_t contactIndex);
    int32_t SelectedContact() const { return contact_; }

    // History row selection acts only while this is set (the main window's
    // flag, set at the end of its start-up).
    bool HistoryViewsReady = true;
    // Set while a history fax is being loaded into the preview.
    bool FaxViewLoading = false;

    // The placeholder image shown for a history record whose fax is gone
    // (the program folder's "FaxDeleted.fxi"); empty for none.
    std::string FaxDeletedFile;

    // After each change of the book (the main window refreshes its status bar).
    std::function<void()> OnBookModified;
    // Shows an error text (a failed rewrite of the history file); the default
    // is a message box.
    std::function<void(const QString&)> OnError;

    void FaxingListShow();
    void CLBFaxingListClickCheck(QListWidgetItem* item);
    void LVFaxHistorySelectItem();
    // The Delete key of the history: removes the records of the selected rows
    // and rewrites the history file.
    void DeleteSelectedHistory();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearViewer();

    TPhoneBook& book_;
    int32_t contact_ = -1;
};

// The Add checked items to a faxing list command: asks for a list with the
// chooser (translate is called right after its creation) and appends the
// checked contacts (tree order) that are not yet members. Marks the book
// modified when a list was chosen. Returns the chosen list, or -1 when the
// chooser was cancelled or there is no list (nothing changes).
int AddCheckedToFaxingList(QWidget* owner, TPhoneBook& book, const std::vector<int32_t>& checkedContacts,
                           const std::function<void(QDialog&)>& translate = {},
                           const std::function<void(QDialog&)>& showModal = {});

} // namespace vl
