/*
 * Builds a frame of two text lists with six buttons between them and moves texts from one list to
 * the other. The buttons and a double-click in either list end in the click methods, which hand
 * both lists to MoveSelected or MoveAll in the wanted direction, or reorder the right-hand list in
 * place. The lists are the only record of what is chosen: Fill starts them afresh, and Chosen
 * reads the right-hand one from top to bottom.
 */
#include "exchange/gui/ExchangeListBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, const QString& hint, QStyle::StandardPixmap icon,
                        const QString& text) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setIcon(parent->style()->standardIcon(icon));
    // The button draws only its icon, so this text is not seen on it; the tool tip tells the user
    // what it does.
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return b;
}

} // namespace

TFExchangeListBox::TFExchangeListBox(QWidget* parent) : QFrame(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* top = new QWidget(this);
    top->setObjectName("PanelTop");
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    Label1 = new QLabel(QStringLiteral("Availables fields:"), top);
    Label1->setObjectName("Label1");
    Label2 = new QLabel(QStringLiteral("Fields to export:"), top);
    Label2->setObjectName("Label2");
    topLayout->addWidget(Label1, 1);
    topLayout->addSpacing(40);
    topLayout->addWidget(Label2, 1);
    outer->addWidget(top);

    auto* body = new QHBoxLayout;
    outer->addLayout(body, 1);
    auto* left = new QWidget(this);
    left->setObjectName("PanelLeft");
    (new QVBoxLayout(left))->setContentsMargins(0, 0, 0, 0);
    LBSource = new QListWidget(left);
    LBSource->setObjectName("LBSource");
    left->layout()->addWidget(LBSource);

    auto* center = new QWidget(this);
    center->setObjectName("PanelCenter");
    auto* centerLayout = new QVBoxLayout(center);
    centerLayout->setContentsMargins(0, 0, 0, 0);
    FlatSpeedButton2 = MakeButton(center, "FlatSpeedButton2", "Add", QStyle::SP_ArrowRight, ">");
    FlatSpeedButton3 = MakeButton(center, "FlatSpeedButton3", "Remove", QStyle::SP_ArrowLeft, "<");
    FlatSpeedButton4 = MakeButton(center, "FlatSpeedButton4", "Add all", QStyle::SP_MediaSeekForward, ">>");
    FlatSpeedButton1 = MakeButton(center, "FlatSpeedButton1", "Remouve all", QStyle::SP_MediaSeekBackward, "<<");
    FlatSpeedButton5 = MakeButton(center, "FlatSpeedButton5", "Move up", QStyle::SP_ArrowUp, "^");
    FlatSpeedButton6 = MakeButton(center, "FlatSpeedButton6", "Move down", QStyle::SP_ArrowDown, "v");
    centerLayout->addStretch();
    for (QToolButton* b : {FlatSpeedButton2, FlatSpeedButton3, FlatSpeedButton4, FlatSpeedButton1, FlatSpeedButton5,
                           FlatSpeedButton6})
        centerLayout->addWidget(b);
    centerLayout->addStretch();

    auto* right = new QWidget(this);
    right->setObjectName("PanelRight");
    (new QVBoxLayout(right))->setContentsMargins(0, 0, 0, 0);
    LBDestination = new QListWidget(right);
    LBDestination->setObjectName("LBDestination");
    right->layout()->addWidget(LBDestination);

    body->addWidget(left, 1);
    body->addWidget(center);
    body->addWidget(right, 1);

    for (QListWidget* list : {LBSource, LBDestination}) {
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        // Sorting would undo Move up and Move down, and Chosen has to return the order the user
        // made.
        list->setSortingEnabled(false);
    }
    connect(FlatSpeedButton2, &QToolButton::clicked, this, [this] { FlatSpeedButton2Click(); });
    connect(FlatSpeedButton3, &QToolButton::clicked, this, [this] { FlatSpeedButton3Click(); });
    connect(FlatSpeedButton4, &QToolButton::clicked, this, [this] { FlatSpeedButton4Click(); });
    connect(FlatSpeedButton1, &QToolButton::clicked, this, [this] { FlatSpeedButton1Click(); });
    connect(FlatSpeedButton5, &QToolButton::clicked, this, [this] { FlatSpeedButton5Click(); });
    connect(FlatSpeedButton6, &QToolButton::clicked, this, [this] { FlatSpeedButton6Click(); });
    // The double-click has already made the item current and selected, so the handler for the
    // button finds it without being told which one it was.
    connect(LBSource, &QListWidget::itemDoubleClicked, this, [this] { FlatSpeedButton2Click(); });
    connect(LBDestination, &QListWidget::itemDoubleClicked, this, [this] { FlatSpeedButton3Click(); });
}

// Moves one text and appends it at the end of the other list, so a field taken back does not
// return to its old place. A current row alone is not enough: a list can have a current row that
// is not selected, and then nothing moves.
void TFExchangeListBox::MoveSelected(QListWidget* from, QListWidget* to) {
    const int i = from->currentRow();
    if (i < 0 || !from->currentItem() || !from->currentItem()->isSelected()) return;
    // takeItem hands the item over to the caller, so it has to be deleted here once its text is
    // copied.
    QListWidgetItem* item = from->takeItem(i);
    to->addItem(item->text());
    delete item;
    // Row i now holds the item that followed, so repeated clicks work down the list. Of three
    // rows, taking row 1 selects the old row 2; taking row 2, the last, selects row 1.
    if (from->count() > i) from->setCurrentRow(i);
    else if (from->count() > 0) from->setCurrentRow(i - 1);
}

void TFExchangeListBox::MoveAll(QListWidget* from, QListWidget* to) {
    // The count is read before the loop because the source shrinks with each step; taking row 0
    // every time keeps the order.
    const int n = from->count();
    for (int k = 0; k < n; ++k) {
        QListWidgetItem* item = from->takeItem(0);
        to->addItem(item->text());
        delete item;
    }
}

void TFExchangeListBox::FlatSpeedButton2Click() { MoveSelected(LBSource, LBDestination); }
void TFExchangeListBox::FlatSpeedButton3Click() { MoveSelected(LBDestination, LBSource); }
void TFExchangeListBox::FlatSpeedButton4Click() { MoveAll(LBSource, LBDestination); }
void TFExchangeListBox::FlatSpeedButton1Click() { MoveAll(LBDestination, LBSource); }

void TFExchangeListBox::FlatSpeedButton5Click() {
    const int i = LBDestination->currentRow();
    // Covers both no current row (-1) and the top row, which cannot go higher.
    if (i <= 0 || !LBDestination->currentItem()->isSelected()) return;
    QListWidgetItem* item = LBDestination->takeItem(i);
    LBDestination->insertItem(i - 1, item);
    LBDestination->setCurrentRow(i - 1);
}

void TFExchangeListBox::FlatSpeedButton6Click() {
    const int i = LBDestination->currentRow();
    if (i < 0 || i + 1 >= LBDestination->count() || !LBDestination->currentItem()->isSelected()) return;
    QListWidgetItem* item = LBDestination->takeItem(i);
    // With the item out, the rows below have moved up by one, so i + 1 lies behind the old
    // neighbour: A B C with row 0 taken is B C, and inserting at 1 gives B A C.
    LBDestination->insertItem(i + 1, item);
    LBDestination->setCurrentRow(i + 1);
}

void TFExchangeListBox::Fill(const QStringList& items) {
    LBSource->clear();
    LBDestination->clear();
    LBSource->addItems(items);
}

QStringList TFExchangeListBox::Chosen() const {
    QStringList chosen;
    for (int i = 0; i < LBDestination->count(); ++i) chosen << LBDestination->item(i)->text();
    return chosen;
}

} // namespace vl
