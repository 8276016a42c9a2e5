/*
 * Shows birthdays through a table model that holds the rows and makes a cell's text when the view
 * asks for it. SetRows and Clear both swap the model's whole row vector, while FormShow copies
 * Texts into the title, the label and the headers before the window appears. A click or activation
 * goes from the view to JBirthdayClick, which finds the row in the model and passes its contact
 * index to OnSelectContact. Nothing sorts the rows in between, so a view row is also a position in
 * the vector.
 */
#include "core/gui/BirthdayWindow.h"

#include "core/ContactTreeLogic.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <array>

namespace vl {

namespace {
constexpr int kContactIndexColumn = 3;
constexpr int kColumnCount = 4;
} // namespace

// The rows as the list shows them. A big book can remind of a birthday for nearly every
// contact: the texts are made when the list asks for the rows it shows.
class TFBirthday::RowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetRows(std::vector<TBirthdayRow> rows) {
        // The reset encloses the swap: the view drops its old indexes and asks for the row count
        // again, so it keeps none that point past a shorter list.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    const std::vector<TBirthdayRow>& Rows() const { return rows_; }

    void SetHeader(int column, const QString& text) {
        // The column is not checked here and must lie within 0 to 3, the size of header_; the
        // signal makes the view fetch the new text.
        header_[static_cast<size_t>(column)] = text;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumnCount; }

    QVariant data(const QModelIndex& index, int role) const override {
        // Roles such as font or colour get an empty value, which leaves the view its defaults.
        if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() ||
            static_cast<size_t>(index.row()) >= rows_.size())
            return {};
        const TBirthdayRow& r = rows_[static_cast<size_t>(index.row())];
        switch (index.column()) {
        case 0: return QStringFromWin1252(r.Name);
        case 1: return QString::number(r.Days);
        case 2: return QString::number(r.Age);
        case kContactIndexColumn: return QString::number(r.ContactIndex);
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumnCount)
            return header_[static_cast<size_t>(section)];
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    std::vector<TBirthdayRow> rows_;
    std::array<QString, kColumnCount> header_ = {QStringLiteral("Name"), QStringLiteral("Number of days befor birthday"),
                                                 QStringLiteral("Age"), QStringLiteral("Index")};
};

TFBirthday::TFBirthday(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FBirthday"));
    setWindowTitle(Texts.Title);
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);

    Label1 = new QLabel(QStringLiteral("There are the following birthdays: "));
    Label1->setObjectName(QStringLiteral("Label1"));
    rows_ = new RowsModel(this);
    JBirthday = new QTableView;
    JBirthday->setObjectName(QStringLiteral("JBirthday"));
    // The model comes before the column settings below, since the header has no sections to size
    // or hide until a model supplies columns.
    JBirthday->setModel(rows_);
    // A list of one-line rows: the view lays out none of a big book's rows one by one.
    JBirthday->verticalHeader()->hide();
    JBirthday->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // One height for the whole list: a font 16 pixels high gives rows of 20.
    JBirthday->verticalHeader()->setDefaultSectionSize(JBirthday->fontMetrics().height() + 4);
    JBirthday->horizontalHeader()->setHighlightSections(false);
    JBirthday->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    JBirthday->horizontalHeader()->setStretchLastSection(true);
    JBirthday->setShowGrid(false);
    JBirthday->setWordWrap(false);
    JBirthday->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JBirthday->setColumnWidth(0, 135);
    JBirthday->setColumnWidth(1, 215);
    JBirthday->setColumnHidden(kContactIndexColumn, true);
    JBirthday->setSelectionMode(QAbstractItemView::SingleSelection);
    JBirthday->setSelectionBehavior(QAbstractItemView::SelectRows);
    connect(JBirthday, &QTableView::clicked, this, [this](const QModelIndex& index) { JBirthdayClick(index); });
    connect(JBirthday, &QTableView::activated, this, [this](const QModelIndex& index) { JBirthdayClick(index); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(JBirthday);
    resize(480, 260);
}

void TFBirthday::SetRows(std::vector<TBirthdayRow> rows)
{
    rows_->SetRows(std::move(rows));
}

void TFBirthday::Clear()
{
    rows_->SetRows({});
}

int TFBirthday::RowCount() const
{
    return rows_->rowCount();
}

QString TFBirthday::CellText(int row, int column) const
{
    // index() gives an invalid index for a cell outside the table, which data() answers with an
    // empty value, so the result is an empty string.
    return rows_->data(rows_->index(row, column), Qt::DisplayRole).toString();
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
    rows_->SetHeader(0, Texts.Col0);
    rows_->SetHeader(1, Texts.Col1);
    rows_->SetHeader(2, Texts.Col2);
}

void TFBirthday::JBirthdayClick(const QModelIndex& index)
{
    // An index of another model could carry a row number that means nothing here, hence the model
    // check besides the range.
    if (!index.isValid() || index.model() != rows_ || static_cast<size_t>(index.row()) >= rows_->Rows().size())
        return;
    if (OnSelectContact)
        OnSelectContact(rows_->Rows()[static_cast<size_t>(index.row())].ContactIndex);
}

void TFBirthday::ShowAndRaise()
{
    // A window already visible gets no show event from this, so changed Texts then wait for the
    // next real show or a direct FormShow call.
    show();
    raise();
    activateWindow();
}

} // namespace vl
