#pragma once
// TFHistory, the call history window: reads the book's call log, drops the
// calls older than the storage setting, shows the rest in age groups (a tree)
// with the calls of the chosen group in a list, dials a listed call again
// through the dial dialog and, when left with "Close", writes the shortened
// log back. Closing it any other way writes nothing, and so does "Close" when
// the log could not be read (at opening or again after a redial).
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <QDialog>

#include <functional>
#include <string>

class QPushButton;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace vl {

class TFHistory : public QDialog {
    Q_OBJECT
public:
    // book: its CallLog is filled here; storageMonths: [History] Storage.
    TFHistory(QWidget* owner, TPhoneBook& book, double storageMonths);

    QTreeWidget* TreeView1 = nullptr;
    QTreeWidget* ListView1 = nullptr;  // report style: Name, Phone number, Date and time, Duration
    QPushButton* CBClose = nullptr;
    QPushButton* CBDial = nullptr;

    // The clock; Now() when empty.
    std::function<TDateTime()> Now;
    // Opens the dial dialog for a call of the list (selector 16), with this
    // window as its owner.
    std::function<void(TFHistory& history, const TLog& call)> OnDial;

    // Loads and groups the log; lists the group added last.
    void FormShow();
    // Lists the calls of a group node.
    void TreeView1Change(QTreeWidgetItem* node);
    void ListView1SelectItem();
    void CBDialClick();
    void CBCloseClick();

    // The group shown in the list (1..14), 0 when none.
    int ShownGroup() const { return shownGroup_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    TDateTime Clock() const;
    // Each column of the list as wide as its header and its cells, in the
    // window's language; the width they take together.
    int FitColumns();
    // The call of the selected row; nullptr when no row is selected.
    const TLog* SelectedCall() const;

    TPhoneBook& book_;
    double storageMonths_;
    int shownGroup_ = 0;
    bool shown_ = false;
    QSplitter* splitter_ = nullptr;
    bool logRead_ = false;  // the log was read: "Close" may write the kept calls back
};

} // namespace vl
