#pragma once
// The category editor: add, rename, reorder and delete the categories of the
// open book. Row r of the list stands for category r + 1 (category 0 is fixed).
#include "core/PhoneBook.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;

namespace vl {

class TFCatEdit : public QDialog {
    Q_OBJECT
public:
    TFCatEdit(QWidget* owner, TPhoneBook& book);

    QListWidget* JvImageListBox1 = nullptr;
    QPushButton* CorelButton2 = nullptr;  // Delete
    QPushButton* CorelButton3 = nullptr;  // Add
    QToolButton* FlatSpeedButton5 = nullptr;  // Move up
    QToolButton* FlatSpeedButton6 = nullptr;  // Move down
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Image1 = nullptr;
    QPushButton* CorelButton4 = nullptr;  // Close

    // Called after every change of names, icons or numbers (the main window refreshes
    // its category lists and tree).
    std::function<void()> OnCategoriesChanged;
    // Asks for a picture file; the default shows the open-picture dialog.
    std::function<QString()> OnChoosePicture;
    // Shows an error text to the user; the default is a message box.
    std::function<void(const QString&)> OnError;

    // The editor's actions, also used by tests.
    void AddPicture(const QString& fileName);
    void ChooseRow(int row);
    void MoveUp();
    void MoveDown();
    void DeleteChosen();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ReadSavedCategories();
    void RebuildList(int chooseRow);
    void ShowPreview(int category);
    void Rename(const QString& text);
    int ChosenCategory() const;
    void Changed();

    TPhoneBook& book_;
    bool filling_ = false;
};

// The category chooser of the change-category command: item k is category k.
class TFChangeCategorie : public QDialog {
    Q_OBJECT
public:
    TFChangeCategorie(QWidget* owner, const TPhoneBook& book);
    QComboBox* ICBChangeCat = nullptr;
    QPushButton* BOk = nullptr;
    QPushButton* BCancel = nullptr;
    QLabel* Label1 = nullptr;
    int ChosenCategory() const;
};

} // namespace vl
