#pragma once
// TFImport: the import window. Reads a delimited text file into checkable rows
// with one column per value; clicking a column's header (or Enter on a cell of the
// column, or its context menu) gives it the field caption chosen in ComboBox1; OK
// appends one contact per checked row to the book.
//
// The list shows the first kShownRows rows of the file; the file is read again
// as a whole when OK imports it, the rows not shown with their checks as read.
#include "exchange/DelimitedImport.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace vl {

class TMainFrame;

class TFImport : public QDialog {
    Q_OBJECT
public:
    explicit TFImport(TMainFrame& main);

    static constexpr size_t kShownRows = 1000;
    // At most this many lines are imported: more than an address book holds.
    static constexpr size_t kMaxImportLines = 100'000;
    // The limits a file is read with (tests lower them).
    ImportLimits Limits;

    QLineEdit* JvFilenameEdit1;
    QToolButton* BrowseButton;
    QLineEdit* Edit1;
    QCheckBox* CBQuoted;
    QComboBox* ComboBox1;
    QComboBox* ICBCatImport;
    QTreeWidget* ListView1;
    QLabel* LabelRows;  // how many of the file's rows are shown
    QPushButton* CorelButton2;  // OK
    QPushButton* CorelButton1;  // Cancel

    void FormShow();
    void JvFilenameEdit1Change();
    void ListView1ColumnClick(int column);
    // The context menu of a column: the field captions, the column's own checked.
    QMenu* ColumnMenu(int column);
    void CorelButton2Click();
    void CorelButton1Click() { reject(); }

    // The captions given to the columns (empty: not assigned).
    std::vector<std::string> ColumnCaptions() const;
    // The rows shown, as read.
    const ImportTable& Table() const { return table_; }
    // The number of contacts the last OK appended.
    int Imported() const { return imported_; }

    // Asks for the file to import; a file dialog unless replaced (tests).
    std::function<QString()> ChooseFile;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FillList();
    ImportOptions Options(size_t keepRows) const;
    ImportTable ReadFile(size_t keepRows) const;
    void AssignColumn(int column, const QString& caption);
    void ShowColumnMenu(int column, const QPoint& globalPos);

    TMainFrame& main_;
    ImportTable table_;
    std::vector<std::string> captions_;
    int imported_ = 0;
    bool shown_ = false;
};

} // namespace vl
