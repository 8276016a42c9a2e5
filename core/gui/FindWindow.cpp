/*
 * Asks for a text and a field and runs the find walk over the book one step at a time. Each
 * showing refills the list and the captions from the texts the owner has set; the button and F3
 * both lead to the same step. A step turns the controls into a query, asks the owner which contact
 * has the focus, walks on from there and hands a hit back through OnFound. The book is held by
 * reference, so it must outlive the window.
 */
#include "core/gui/FindWindow.h"

#include "core/TextCodec.h"
#include "core/gui/BusyScope.h"
#include "ui_FindWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace vl {
namespace {

QString FromWin1252(const std::string& text) { return QString::fromStdString(Win1252ToUtf8(text)); }

} // namespace

TFFind::TFFind(QWidget* owner, const TPhoneBook& book)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::TFFind>()),
      book_(book) {
    ui_->setupUi(this);
    setObjectName(QStringLiteral("FFind"));
    Edit1 = ui_->Edit1;
    combobox1 = ui_->combobox1;
    CheckBox1 = ui_->CheckBox1;
    CorelButton1 = ui_->CorelButton1;
    Label1 = ui_->Label1;
    Label2 = ui_->Label2;
    connect(CorelButton1, &QPushButton::clicked, this, [this] { FindNext(); });
    auto* f3 = new QShortcut(QKeySequence(Qt::Key_F3), this);
    f3->setContext(Qt::WindowShortcut);
    connect(f3, &QShortcut::activated, this, [this] { FindNext(); });
}

TFFind::~TFFind() = default;

void TFFind::showEvent(QShowEvent* event) {
    FillFromTexts();
    if (parentWidget()) move(parentWidget()->window()->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

// Clearing and refilling puts the choice back on entry 0 at each showing, so a field picked
// earlier is not kept; the text in Edit1 is left alone.
void TFFind::FillFromTexts() {
    combobox1->clear();
    for (int p = 0; p < kFindSelectorCount; ++p)
        combobox1->addItem(p < static_cast<int>(FieldCaptions.size()) ? FromWin1252(FieldCaptions[static_cast<size_t>(p)])
                                                                      : QString());
    combobox1->setCurrentIndex(0);
    setWindowTitle(FromWin1252(Texts.Caption));
    Label1->setText(FromWin1252(Texts.Label1));
    Label2->setText(FromWin1252(Texts.Label2));
    CorelButton1->setText(FromWin1252(Texts.Button));
    CheckBox1->setText(FromWin1252(Texts.Checkbox));
}

FindQuery TFFind::Query() const {
    FindQuery q;
    if (auto text = Utf8ToWin1252(Edit1->text().toStdString())) q.Text = std::move(*text);
    // The list has an edit part: what it shows must be an entry to count as chosen.
    const QString shown = combobox1->currentText();
    int selector = combobox1->currentIndex();
    // After typing, the index can still point at the entry chosen before, so it counts only while
    // its text is what the list shows; otherwise an exact search decides and gives -1 for no
    // match.
    if (selector < 0 || combobox1->itemText(selector) != shown) selector = combobox1->findText(shown, Qt::MatchExactly);
    q.Selector = selector;
    q.WholeField = CheckBox1->isChecked();
    q.CategoryFilter = OnCategoryFilter ? OnCategoryFilter() : 0;
    return q;
}

int TFFind::FindNext() {
    const int focused = OnFocusedContact ? OnFocusedContact() : -1;
    int hit = -1;
    {
        // A walk over a big book takes a while.
        BusyScope busy(StatusBarOf(this), BusyText(kTxtSearchingContacts));
        hit = FindNextContact(book_, Query(), focused, busy.Progress());
    }
    // The busy scope has ended by now, so the handler selects and shows the contact outside it.
    if (hit >= 0 && OnFound) OnFound(hit);
    return hit;
}

int FindNext(TFFind* findWindow) { return findWindow ? findWindow->FindNext() : -1; }

} // namespace vl
