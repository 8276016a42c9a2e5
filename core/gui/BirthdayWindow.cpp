#include "core/gui/BirthdayWindow.h"

#include "core/ContactTreeLogic.h"
#include "core/TextCodec.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace vl {

namespace {
constexpr int kContactIndexColumn = 3;

// A row of the list that makes its texts when the list asks for them: a big book can
// remind of a birthday for nearly every contact, and four texts made beforehand for each
// of them would cost more than the rest of the window.
class BirthdayItem : public QTreeWidgetItem {
public:
    BirthdayItem(std::shared_ptr<const std::vector<TBirthdayRow>> rows, size_t row)
        : QTreeWidgetItem(UserType), rows_(std::move(rows)), row_(row) {}

    QVariant data(int column, int role) const override {
        if ((role == Qt::DisplayRole || role == Qt::EditRole) && column >= 0 && column <= kContactIndexColumn) {
            const TBirthdayRow& r = (*rows_)[row_];
            switch (column) {
            case 0: return QStringFromWin1252(r.Name);
            case 1: return QString::number(r.Days);
            case 2: return QString::number(r.Age);
            default: return QString::number(r.ContactIndex);
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

private:
    std::shared_ptr<const std::vector<TBirthdayRow>> rows_;
    size_t row_;
};
} // namespace

TFBirthday::TFBirthday(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FBirthday"));
    setWindowTitle(Texts.Title);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("There are the following birthdays: "));
    Label1->setObjectName(QStringLiteral("Label1"));
    JBirthday = new QTreeWidget;
    JBirthday->setObjectName(QStringLiteral("JBirthday"));
    JBirthday->setRootIsDecorated(false);
    // One line a row: the list need not measure each of a big book's rows to lay them out.
    JBirthday->setUniformRowHeights(true);
    JBirthday->setColumnCount(4);
    JBirthday->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Number of days befor birthday"),
                                QStringLiteral("Age"), QStringLiteral("Index")});
    JBirthday->setColumnWidth(0, 135);
    JBirthday->setColumnWidth(1, 215);
    JBirthday->setColumnHidden(kContactIndexColumn, true);
    JBirthday->setSelectionMode(QAbstractItemView::SingleSelection);
    JBirthday->setAllColumnsShowFocus(true);
    connect(JBirthday, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { JBirthdayClick(item); });
    connect(JBirthday, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) { JBirthdayClick(item); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(JBirthday);
    resize(480, 260);
}

void TFBirthday::SetRows(std::vector<TBirthdayRow> rows)
{
    JBirthday->clear();
    // Made without a parent and added in one insertion: one at a time, each row costs
    // the list a model signal and a view update, which a big book makes seconds.
    auto shared = std::make_shared<const std::vector<TBirthdayRow>>(std::move(rows));
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(shared->size()));
    for (size_t k = 0; k < shared->size(); ++k) items.append(new BirthdayItem(shared, k));
    JBirthday->addTopLevelItems(items);
}

void TFBirthday::Clear()
{
    JBirthday->clear();
}

int TFBirthday::RowCount() const
{
    return JBirthday->topLevelItemCount();
}

void TFBirthday::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TFBirthday::FormShow()
{
    setWindowTitle(Texts.Title);
    Label1->setText(Texts.Label);
    QTreeWidgetItem* header = JBirthday->headerItem();
    header->setText(0, Texts.Col0);
    header->setText(1, Texts.Col1);
    header->setText(2, Texts.Col2);
}

void TFBirthday::JBirthdayClick(QTreeWidgetItem* item)
{
    if (!item)
        return;
    bool ok = false;
    const int32_t index = item->text(kContactIndexColumn).toInt(&ok);
    if (ok && OnSelectContact)
        OnSelectContact(index);
}

void TFBirthday::ShowAndRaise()
{
    show();
    raise();
    activateWindow();
}


} // namespace vl
