#pragma once
// The contact detail editor: the page control "JvPageControl1" whose pages General,
// Buisness and Personal edit the contact focused in the contact tree, plus the (still
// empty) Mailing and FaxingList pages. Every change is written into the record at once.
#include "core/PhoneBook.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QTabWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace vl {

class ContactTree;

// One field editor of the pages: the editor's object name, its label and the record field.
struct DetailField {
    const char* editor;  // "FlatEdit1", "FlatMemo1", "JvDateEdit1", ...
    const char* label;   // "Label1"; nullptr for the comments memo
    const char* caption; // declared label text
    int field;           // field number of TEnreg (core/Enreg.h)
    const char* group;   // object name of its group box
    const char* button;  // action button beside it, nullptr when none
};

// Every text editor of the three pages, in storing order.
const std::vector<DetailField>& DetailFields();

class DetailEditor : public QTabWidget {
    Q_OBJECT
public:
    DetailEditor(TPhoneBook& book, ContactTree& tree, QWidget* parent = nullptr);
    ~DetailEditor() override;

    // Shows the focused contact (the tree's selection change, next/previous, find next).
    void ListClick();
    // Copies every editor into Contacts[contactIndex] and marks the book modified.
    void StoreContactDetails(int32_t contactIndex);
    // Empties every editor (stores nothing while doing so).
    void ClearContactDetails();
    void SetDetailsEnabled(bool enabled);
    // Fills every editor from a record, as ListClick does; callers switch EditingEnabled
    // off around it.
    void FillContactDetails(const TEnreg& contact);

    // The category choice ICBCat: item k = category k.
    QComboBox* ICBCat() const { return icbCat_; }
    // Pages that other parts of the program fill.
    QWidget* MailingPage() const { return mailingPage_; }
    QWidget* FaxingListPage() const { return faxingListPage_; }
    // The birthday's format in the date edit (four-digit years).
    void SetShortDateFormat(const QString& format);
    QString ShortDateFormat() const { return dateFormat_; }

    // Handlers (also called by other commands).
    void FlatEdit1Change(QLineEdit* sender);
    void FlatEdit2Change();
    void ICBCatChange(int index);
    void ListView1Change();
    void CorelButton1Click();
    void CorelButton3Click();
    void TabSheet3Show();

    // Bound by the main window. When OnUpdateCommandStates is not bound, ListClick enables
    // the editors itself for an unlocked contact of an unencrypted book.
    std::function<void()> OnUpdateCommandStates;
    std::function<void()> OnUpdateStatusBar;
    std::function<void()> OnMailingShow;
    std::function<void()> OnFaxingListShow;
    // A typed or pasted character the phone book cannot hold was refused (message text).
    std::function<void(const QString&)> OnInputRefused;

private:
    void BuildPages();
    void StoreFocused();
    void UpdateDeleteButton();
    void NameChanged(int32_t contactIndex, QLineEdit* edit, int field);
    void RefuseInput(QWidget* editor, char32_t character);
    std::optional<int32_t> EditableFocusedContact() const;

    TPhoneBook& book_;
    ContactTree& tree_;
    QComboBox* icbCat_ = nullptr;
    QListWidget* listView1_ = nullptr;
    QPushButton* addButton_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QLineEdit* dateEdit_ = nullptr;
    QToolButton* dateButton_ = nullptr;
    QWidget* mailingPage_ = nullptr;
    QWidget* faxingListPage_ = nullptr;
    QString dateFormat_;
    bool reverting_ = false;
    // Each memo's text as last filled, and the stored bytes it was filled from. A memo
    // shows every CR, LF and CR LF as a line break, so an untouched memo gives its stored
    // bytes back rather than its text written with CR LF.
    std::map<const QPlainTextEdit*, std::pair<QString, std::string>> memoShown_;
};

} // namespace vl
