#pragma once
// The Mailing page of the main window: for the contact selected in the tree,
// the mailing lists it belongs to (a check list the user can change) and the
// mailings it received, with the stored document, subject and attachments of
// the one selected. The main window embeds it as its page "Mailing".
#include "core/PhoneBook.h"

#include <QWidget>
#include <functional>
#include <vector>

class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QTextBrowser;
class QTreeWidget;

namespace vl {

class TMailingPage : public QWidget {
    Q_OBJECT
public:
    TMailingPage(QWidget* parent, TPhoneBook& book);

    QGroupBox* GBMailingList = nullptr;
    QListWidget* CLBMailingList = nullptr;
    QGroupBox* GBMailingHistory = nullptr;
    QTreeWidget* LVHistory = nullptr;
    QLabel* LObject = nullptr;
    QLabel* LObjDef = nullptr;
    QLabel* LAttachment = nullptr;
    QLabel* LAttDef = nullptr;
    QTextBrowser* EMessage = nullptr;

    // The contact selected in the tree, or -1 for none (a letter group item or
    // no selection). The main window calls this from its tree selection
    // handler; it refills the page.
    void SetSelectedContact(int32_t contactIndex);
    int32_t SelectedContact() const { return contact_; }

    // History row selection acts only while this is set (the main window sets
    // it at the end of its start-up and clears it on close).
    bool HistoryViewsReady = true;

    // After each change of the book (the main window refreshes its status bar).
    std::function<void()> OnBookModified;
    // Shows an error text (a failed rewrite of the history file); the default
    // is a message box.
    std::function<void(const QString&)> OnError;

    void MailingShow();
    void CLBMailingListClickCheck(QListWidgetItem* item);
    void LVHistorySelectItem();
    // The Delete key of the history: removes the selected entries and rewrites
    // the history file.
    void DeleteSelectedHistory();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ClearMessage();

    TPhoneBook& book_;
    int32_t contact_ = -1;
    bool filling_ = false;
};

// The Add checked items to a mailing list command: asks for a list with the
// chooser (translate is called right after its creation with "send") and
// appends the checked contacts (tree order) that are not yet members. Returns
// the chosen list, or -1 when the chooser was cancelled (nothing changes).
int AddCheckedToMailingList(QWidget* owner, TPhoneBook& book, const std::vector<int32_t>& checkedContacts,
                            const std::function<void(QDialog&)>& translate = {},
                            const std::function<void(QDialog&)>& showModal = {});

} // namespace vl
