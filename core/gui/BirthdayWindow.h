#pragma once
// The birthday window: the contacts whose birthday is near, shown without
// blocking the main window. It lives as long as the main window; closing it only
// hides it. A click on a row hands its contact index to the main window, which
// selects and shows that contact.
#include "core/Birthday.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLabel;
class QModelIndex;
class QTableView;

namespace vl {

// The window's texts, translated from [Birthday] of the language file.
struct BirthdayTexts {
    QString Label = QStringLiteral("There are the following birthdays");
    QString Title = QStringLiteral("Birthday");
    QString Col0 = QStringLiteral("Name");
    QString Col1 = QStringLiteral("Number of days before birthday");
    QString Col2 = QStringLiteral("Age");
};

class TFBirthday : public QDialog {
    Q_OBJECT
public:
    explicit TFBirthday(QWidget* owner = nullptr);

    QLabel* Label1 = nullptr;
    QTableView* JBirthday = nullptr;  // Name, days, age, hidden contact index

    // Put on the window at every show (FormShow).
    BirthdayTexts Texts;

    // Replaces the rows (a book was read); Clear empties them (a book is opened).
    void SetRows(std::vector<TBirthdayRow> rows);
    void Clear();
    int RowCount() const;
    // The text the list shows in a cell (column 3: the contact index).
    QString CellText(int row, int column) const;

    // The contact index of a row click; the receiver checks it against the book,
    // since a delete may have renumbered the contacts since the book was read.
    std::function<void(int32_t contactIndex)> OnSelectContact;

    void FormShow();
    void JBirthdayClick(const QModelIndex& index);
    // The Tools menu's "Show birthdays": visible and in front, not modal.
    void ShowAndRaise();

protected:
    void showEvent(QShowEvent* event) override;

private:
    class RowsModel;
    RowsModel* rows_ = nullptr;
};

} // namespace vl
