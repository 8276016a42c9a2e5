#pragma once
// The find window: the text to find, the field to search and "Whole field
// only". Each press of its button (or F3) runs one step of the find walk from
// the contact focused in the main window's tree; a hit is handed to the main
// window, which selects and shows the contact behind the still open window.
#include "core/Find.h"

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TFFind;
}

namespace vl {

class TFFind : public QDialog {
    Q_OBJECT
public:
    TFFind(QWidget* owner, const TPhoneBook& book);
    ~TFFind() override;

    QLineEdit* Edit1 = nullptr;        // the text to find
    QComboBox* combobox1 = nullptr;    // the field: FieldCaptions entries 0 to 47
    QCheckBox* CheckBox1 = nullptr;    // "Whole field only"
    QPushButton* CorelButton1 = nullptr;  // "Find next"
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;

    // Put on the window each time it is shown (Windows-1252). Field captions
    // beyond the end of the vector show as empty entries, so a position in the
    // list always names the same field.
    std::vector<std::string> FieldCaptions;
    TFindDialogTexts Texts;

    // From the main window. OnFocusedContact: the contact index of the tree's
    // focused item, -1 for a group item or none. OnCategoryFilter: the chosen
    // item of the category filter (0 every category). OnFound: select and
    // focus contact i in the tree, show it (ListClick) and open its group.
    std::function<int()> OnFocusedContact;
    std::function<int()> OnCategoryFilter;
    std::function<void(int)> OnFound;

    // The controls as a query. A field typed into the list that names no entry
    // gives selector -1, which finds nothing; a text the code page cannot hold
    // gives an empty text, which also finds nothing.
    FindQuery Query() const;

    // One find step; returns the contact found (already handed to OnFound) or -1.
    int FindNext();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillFromTexts();

    std::unique_ptr<Ui::TFFind> ui_;
    const TPhoneBook& book_;
};

// The main window's find-next step (its hidden Button1 and the F3 key): one
// step of the open find window, nothing when findWindow is null. Returns the
// contact found or -1. The find window binds F3 itself as well, since a modal
// window keeps the main window's keys from reaching it.
int FindNext(TFFind* findWindow);

} // namespace vl
