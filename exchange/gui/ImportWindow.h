#pragma once
// TFImport: the import window. Reads a delimited text file into checkable rows
// with one column per value; clicking a column's header gives it the field caption
// chosen in ComboBox1; OK appends one contact per checked row to the book.
#include "exchange/DelimitedImport.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace vl {

class TMainFrame;

class TFImport : public QDialog {
    Q_OBJECT
public:
    explicit TFImport(TMainFrame& main);

    QLineEdit* JvFilenameEdit1;
    QToolButton* BrowseButton;
    QLineEdit* Edit1;
    QCheckBox* CBQuoted;
    QComboBox* ComboBox1;
    QComboBox* ICBCatImport;
    QTreeWidget* ListView1;
    QPushButton* CorelButton2;  // OK
    QPushButton* CorelButton1;  // Cancel

    void FormShow();
    void JvFilenameEdit1Change();
    void ListView1ColumnClick(int column);
    void CorelButton2Click();
    void CorelButton1Click() { reject(); }

    // The captions given to the columns (empty: not assigned).
    std::vector<std::string> ColumnCaptions() const;
    const ImportTable& Table() const { return table_; }
    // The number of contacts the last OK appended.
    int Imported() const { return imported_; }

    // Asks for the file to import; a file dialog unless replaced (tests).
    std::function<QString()> ChooseFile;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FillList();

    TMainFrame& main_;
    ImportTable table_;
    std::vector<std::string> captions_;
    int imported_ = 0;
    bool shown_ = false;
};

} // namespace vl
