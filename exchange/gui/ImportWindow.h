#pragma once
// TFImport: the import window. Reads a delimited text file into checkable rows
// with one column per value; clicking a column's header (or Enter on a cell of the
// column, or its context menu, from the mouse, the context-menu key or Shift+F10)
// gives it the field caption chosen in ComboBox1; OK appends one contact per
// checked row to the book. Enter presses the focused button, and no other.
//
// The list shows the first kShownRows rows of the file; the file is read again
// as a whole when OK imports it, the rows not shown with their checks as read.
// OK imports only the file that was shown: one changed since (its size or its
// modification time, or another file at its name) is said and shown again.
#include "exchange/DelimitedImport.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>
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
    // Tells one version of a file from another without reading it.
    struct FileStamp {
        uint64_t Device = 0;
        uint64_t Inode = 0;
        int64_t Size = 0;
        int64_t ModifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> StampOf(const std::string& path);

    void FillList();
    std::string FilePath() const;
    ImportOptions Options(size_t keepRows) const;
    // The file read, and its stamp when it did not change while it was read.
    ImportTable ReadFile(size_t keepRows, std::optional<FileStamp>& stamp) const;
    // Says why reading stopped early, if it did.
    void SayStop(const ImportTable& table);
    void AssignColumn(int column, const QString& caption);
    void ShowColumnMenu(int column, const QPoint& globalPos);
    // The menu of the current cell's column, beside the cell (from the keyboard).
    void ShowCurrentColumnMenu();

    TMainFrame& main_;
    ImportTable table_;
    std::optional<FileStamp> shownStamp_;  // the file the list shows
    std::vector<std::string> captions_;
    int imported_ = 0;
    bool shown_ = false;
};

} // namespace vl
