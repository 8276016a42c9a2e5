/*
 * Asks for a fax's recipients, as checked lists or a typed number, and closes as accepted once
 * Button1Click finds the input usable. The constructor ties both inputs to UpdateFaxButton; the
 * first show fills the list widget in book order. An item's row is therefore its list's index,
 * which CheckedLists returns. The book is held by reference: it must outlive the window, and its
 * lists must keep their order while the window is open.
 */
#include "faxdesk/gui/ChooseFaxingList.h"

#include "faxdesk/FaxSubmission.h"

#include "core/gui/ErrorGuard.h"
#include "core/gui/FaxNumberInput.h"
#include "core/gui/LanguageApplier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

TFChooseFaxingList::TFChooseFaxingList(QWidget* owner, const TPhoneBook& book) : QDialog(owner), book_(book) {
    setObjectName("FChooseFaxingList");
    setWindowTitle(tr("Choose recipient"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    Label1 = new QLabel(tr("Choose a faxing List : "), this);
    Label1->setObjectName("Label1");
    CLBFaxingLists = new QListWidget(this);
    CLBFaxingLists->setObjectName("CLBFaxingLists");
    Label2 = new QLabel(tr("or  a fax number :"), this);
    Label2->setObjectName("Label2");
    EFaxNumber = new QLineEdit(this);
    EFaxNumber->setObjectName("EFaxNumber");
    AcceptFaxNumberCharacters(EFaxNumber);
    Label1->setBuddy(CLBFaxingLists);
    Label2->setBuddy(EFaxNumber);
    Button1 = new QPushButton(tr("Fax"), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(tr("Cancel"), this);
    Button2->setObjectName("Button2");
    connect(Button1, &QPushButton::clicked, this, &TFChooseFaxingList::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(CLBFaxingLists, &QListWidget::itemChanged, this, [this] { UpdateFaxButton(); });
    connect(EFaxNumber, &QLineEdit::textChanged, this, [this] { UpdateFaxButton(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(CLBFaxingLists);
    layout->addWidget(Label2);
    layout->addWidget(EFaxNumber);
    layout->addLayout(buttons);
    // Fixed at the layout's size hint but no smaller than 320 by 300: a hint of 280 by 340 gives
    // 320 by 340.
    setFixedSize(sizeHint().expandedTo(QSize(320, 300)));
    UpdateFaxButton();
}

void TFChooseFaxingList::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Filling again at a later show would append the lists twice, and the extra rows would be no
    // list's index.
    if (filled_) return;
    filled_ = true;
    // Setting an item's check state emits itemChanged; as the items all start unchecked, the
    // button's state needs no update here.
    const QSignalBlocker block(CLBFaxingLists);
    for (const TFaxingList& list : book_.FaxingLists) {
        auto* item = new QListWidgetItem(Win1252ToQString(list.Name), CLBFaxingLists);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    // Centred on the parent's window: with its centre at 800, 500 and this window 320 by 300,
    // rect().center() is 159, 149 and the window moves to 641, 351.
    if (QWidget* p = parentWidget()) move(p->window()->frameGeometry().center() - rect().center());
}

std::vector<int> TFChooseFaxingList::CheckedLists() const {
    std::vector<int> checked;
    for (int i = 0; i < CLBFaxingLists->count(); ++i)
        if (CLBFaxingLists->item(i)->checkState() == Qt::Checked) checked.push_back(i);
    return checked;
}

std::string TFChooseFaxingList::TypedNumber() const { return EFaxNumber->text().trimmed().toStdString(); }

void TFChooseFaxingList::Button1Click() {
    // The typed number is used only when no checked list has anyone to send to.
    const std::vector<int> lists = CheckedLists();
    // A number typed as two ("12345 / 12346") is said at the field, never
    // dialled as one.
    if (!FaxNumberFieldHoldsOneNumber(EFaxNumber)) {
        EFaxNumber->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Lists without a number to send to are refused only while the field is blank; with a number
    // typed the window accepts, and CheckedLists still returns those lists beside it.
    if (!lists.empty() && TypedNumber().empty() && CountFaxRecipients(book_, lists) == 0) {
        ShowMessageBox(this, UiQText(kTxtFaxListsWithoutNumbers));
        return;
    }
    accept();
}

void TFChooseFaxingList::UpdateFaxButton() {
    // Trimmed as in TypedNumber, so blanks alone do not enable the button.
    Button1->setEnabled(!CheckedLists().empty() || !EFaxNumber->text().trimmed().isEmpty());
}

} // namespace vl
