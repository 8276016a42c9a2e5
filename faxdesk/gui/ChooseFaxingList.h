#pragma once
// "Choose recipient": asked when a document reaches the fax printer while no
// compose window writes a fax. The user checks faxing lists or types one
// number; "Fax" is enabled once either is given. Checked lists of which no
// member has a fax number are refused with a message, the window staying open.
#include "core/PhoneBook.h"

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace vl {

class TFChooseFaxingList : public QDialog {
    Q_OBJECT
public:
    TFChooseFaxingList(QWidget* owner, const TPhoneBook& book);

    QLabel* Label1 = nullptr;
    QListWidget* CLBFaxingLists = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* EFaxNumber = nullptr;
    QPushButton* Button1 = nullptr;  // "Fax"
    QPushButton* Button2 = nullptr;  // "Cancel"

    // The checked lists (indexes into the book's faxing lists), in order.
    std::vector<int> CheckedLists() const;
    std::string TypedNumber() const;
    // "Fax": closes the window when there is someone to send the fax to.
    void Button1Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UpdateFaxButton();
    const TPhoneBook& book_;
    bool filled_ = false;
};

} // namespace vl
