/*
 * Edits the categories of a phone book in place: changes go into book_ at once, so closing the
 * window neither confirms nor undoes them. Showing the window loads the saved names and icons,
 * then fills the list with no row chosen. Adding, moving and deleting change the book, rebuild the
 * list from it and end in Changed, which marks the book modified and then calls the listener;
 * renaming updates its one row instead. The filling_ flag keeps rows set by code from being
 * handled as user choices. A second, smaller dialog picks one category by number.
 */
#include "core/gui/CategoryEditor.h"
#include "core/gui/LanguageApplier.h"

#include "core/Categories.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/TextCodec.h"
#include "core/gui/AccessibleNames.h"
#include "core/gui/CategoryIcons.h"
#include "core/gui/PlainText.h"

#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vl {

TFCatEdit::TFCatEdit(QWidget* owner, TPhoneBook& book) : QDialog(owner), book_(book) {
    setObjectName("FCatEdit");
    setWindowTitle(tr("Edit categories"));
    JvImageListBox1 = new QListWidget(this);
    JvImageListBox1->setObjectName("JvImageListBox1");
    JvImageListBox1->setIconSize(QSize(16, 16));
    JvImageListBox1->setUniformItemSizes(true);
    JvImageListBox1->setMinimumSize(220, 240);
    CorelButton2 = new QPushButton(tr("Delete"), this);
    CorelButton2->setObjectName("CorelButton2");
    CorelButton3 = new QPushButton(tr("Add"), this);
    CorelButton3->setObjectName("CorelButton3");
    FlatSpeedButton5 = new QToolButton(this);
    FlatSpeedButton5->setObjectName("FlatSpeedButton5");
    FlatSpeedButton5->setArrowType(Qt::UpArrow);
    FlatSpeedButton5->setToolTip(tr("Move up"));
    FlatSpeedButton6 = new QToolButton(this);
    FlatSpeedButton6->setObjectName("FlatSpeedButton6");
    FlatSpeedButton6->setArrowType(Qt::DownArrow);
    FlatSpeedButton6->setToolTip(tr("Move down"));
    // The arrows have no text: a screen reader names them by their tool tips.
    NameAfterToolTip(FlatSpeedButton5);
    NameAfterToolTip(FlatSpeedButton6);
    GroupBox1 = new QGroupBox(tr("Category"), this);
    GroupBox1->setObjectName("GroupBox1");
    Label1 = new QLabel(tr("Name"), GroupBox1);
    Label1->setObjectName("Label1");
    Edit1 = new QLineEdit(GroupBox1);
    Edit1->setObjectName("Edit1");
    NameAfterLabel(Label1, Edit1);
    Image1 = new QLabel(GroupBox1);
    Image1->setObjectName("Image1");
    Image1->setFixedSize(16, 16);
    CorelButton4 = new QPushButton(tr("Close"), this);
    CorelButton4->setObjectName("CorelButton4");

    auto* moves = new QVBoxLayout;
    moves->addStretch(1);
    moves->addWidget(FlatSpeedButton5);
    moves->addWidget(FlatSpeedButton6);
    moves->addStretch(1);
    auto* listRow = new QHBoxLayout;
    listRow->addWidget(JvImageListBox1, 1);
    listRow->addLayout(moves);
    auto* group = new QGridLayout(GroupBox1);
    group->addWidget(Label1, 0, 0);
    group->addWidget(Edit1, 0, 1);
    group->addWidget(Image1, 0, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CorelButton3);
    buttons->addWidget(CorelButton2);
    buttons->addStretch(1);
    buttons->addWidget(CorelButton4);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(listRow);
    layout->addWidget(GroupBox1);
    layout->addLayout(buttons);

    OnChoosePicture = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), tr("Bitmaps (*.bmp *.ico)"));
    };
    OnError = [this](const QString& text) { PlainMessageBox(this, QMessageBox::Critical, windowTitle(), text); };

    connect(CorelButton3, &QPushButton::clicked, this, [this] {
        const QString file = OnChoosePicture ? OnChoosePicture() : QString();
        if (!file.isEmpty()) AddPicture(file);
    });
    connect(CorelButton2, &QPushButton::clicked, this, &TFCatEdit::DeleteChosen);
    connect(FlatSpeedButton5, &QToolButton::clicked, this, &TFCatEdit::MoveUp);
    connect(FlatSpeedButton6, &QToolButton::clicked, this, &TFCatEdit::MoveDown);
    connect(CorelButton4, &QPushButton::clicked, this, &QDialog::accept);
    connect(JvImageListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!filling_) ChooseRow(row);
    });
    // textEdited reports typing alone, not setText, so showing a chosen category's name in
    // ChooseRow does not rename it.
    connect(Edit1, &QLineEdit::textEdited, this, &TFCatEdit::Rename);
}

void TFCatEdit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ReadSavedCategories();
    RebuildList(-1);
}

void TFCatEdit::ReadSavedCategories() {
    // Comes first because the loop below, like RebuildList, indexes the names and icons up to
    // CategoryCount without checking their sizes.
    NormalizeCategories(book_);
    if (book_.PhoneBookFileName.empty()) return;
    const std::string cat = CompanionFileName(book_.PhoneBookFileName, ".cat");
    if (!FileExists(cat)) return;
    // The saved names replace those changed in memory since the last save.
    const IniFile ini(cat);
    // Category 0 is left out. A section's own title, such as "Category 3", is passed as the
    // default name and its number, 3, as the default icon.
    for (int32_t k = 1; k < book_.CategoryCount; ++k) {
        const std::string section = "Category " + std::to_string(k);
        book_.CategoryNames[static_cast<size_t>(k)] = ini.ReadString(section, "Name", section);
        book_.CategoryIcons[static_cast<size_t>(k)] = ini.ReadInteger(section, "IconIndex", k);
    }
}

// Row 0 is category 1, so row 2 gives 3. With no row chosen the result is -1, which cannot be
// mistaken for category 0.
int TFCatEdit::ChosenCategory() const {
    const int row = JvImageListBox1->currentRow();
    return row < 0 ? -1 : row + 1;
}

void TFCatEdit::RebuildList(int chooseRow) {
    // setCurrentRow() would reach ChooseRow through currentRowChanged; the flag mutes that, and
    // the direct call at the end fills the name field and the preview once.
    filling_ = true;
    JvImageListBox1->clear();
    for (int32_t k = 1; k < book_.CategoryCount; ++k)
        JvImageListBox1->addItem(new QListWidgetItem(
            CategoryIcon(book_.ILCategories, book_.CategoryIcons[static_cast<size_t>(k)]),
            QString::fromStdString(Win1252ToUtf8(book_.CategoryNames[static_cast<size_t>(k)]))));
    JvImageListBox1->setCurrentRow(chooseRow);
    filling_ = false;
    if (chooseRow < 0) {
        Edit1->clear();
        Image1->clear();
    } else {
        ChooseRow(chooseRow);
    }
}

void TFCatEdit::ShowPreview(int category) {
    Image1->setPixmap(CategoryIcon(book_.ILCategories, category).pixmap(16, 16));
}

void TFCatEdit::ChooseRow(int row) {
    // Row r needs category r + 1: with a count of 4, rows 0 to 2 pass and row 3 is refused.
    if (row < 0 || row + 1 >= book_.CategoryCount) return;
    // A call from code may come before the list has moved; moving it unmuted would call this
    // method again from within.
    if (JvImageListBox1->currentRow() != row) {
        filling_ = true;
        JvImageListBox1->setCurrentRow(row);
        filling_ = false;
    }
    Edit1->setText(QString::fromStdString(Win1252ToUtf8(book_.CategoryNames[static_cast<size_t>(row + 1)])));
    ShowPreview(row + 1);
}

void TFCatEdit::Rename(const QString& text) {
    const int k = ChosenCategory();
    if (k < 1) {
        Edit1->clear();
        return;
    }
    char32_t bad = 0;
    const auto bytes = Utf8ToWin1252(text.toStdString(), &bad);
    // Names are kept in Windows-1252. One character outside it refuses the whole edit: the field
    // goes back to the stored name and the message shows the character.
    if (!bytes) {
        Edit1->setText(QString::fromStdString(Win1252ToUtf8(book_.CategoryNames[static_cast<size_t>(k)])));
        OnError(UiQText(kTxtCategoryCharacterRefused, {QString::fromUcs4(&bad, 1)}));
        return;
    }
    RenameCategory(book_, k, *bytes);
    // Just this row's text is set: RebuildList would fill Edit1 again through ChooseRow and throw
    // the cursor to the end while the user types.
    JvImageListBox1->item(k - 1)->setText(text);
    Changed();
}

void TFCatEdit::AddPicture(const QString& fileName) {
    std::optional<std::string> png;
    try {
        png = LoadCategoryPicture(fileName);
    } catch (const Exception& e) {
        OnError(QString::fromStdString(e.what()));
        return;
    }
    // No value means the file is neither BMP nor ICO; that ends quietly, while a failed load was
    // reported above.
    if (!png) return;
    if (!AddCategory(book_, std::move(*png))) {
        OnError(UiQText(kTxtCategoryLimit, {QString::number(256)}));
        return;
    }
    // The new category is the last one: with a count of 5 it is number 4 and stands in row 3.
    RebuildList(book_.CategoryCount - 2);
    Edit1->setFocus();
    Edit1->selectAll();
    Changed();
}

void TFCatEdit::MoveUp() {
    const int k = ChosenCategory();
    if (!MoveCategoryUp(book_, k)) return;
    // The choice follows the moved category: number 3 in row 2 becomes number 2 in row 1, which is
    // k - 2. In MoveDown it becomes number 4 in row 3, which is k.
    RebuildList(k - 2);
    Changed();
}

void TFCatEdit::MoveDown() {
    const int k = ChosenCategory();
    if (!MoveCategoryDown(book_, k)) return;
    RebuildList(k);
    Changed();
}

void TFCatEdit::DeleteChosen() {
    if (!DeleteCategory(book_, ChosenCategory())) return;
    // No row stays chosen, so ChosenCategory gives -1 until the user picks a row again.
    RebuildList(-1);
    Changed();
}

void TFCatEdit::Changed() {
    book_.BookModified = true;
    if (OnCategoriesChanged) OnCategoriesChanged();
}

TFChangeCategorie::TFChangeCategorie(QWidget* owner, const TPhoneBook& book) : QDialog(owner) {
    setObjectName("FChangeCategorie");
    setWindowTitle(tr("Change categorie"));
    setWindowFlags(windowFlags() | Qt::Tool);
    Label1 = new QLabel(tr("Choose a categorie"), this);
    Label1->setObjectName("Label1");
    ICBChangeCat = new QComboBox(this);
    ICBChangeCat->setObjectName("ICBChangeCat");
    ICBChangeCat->setIconSize(QSize(16, 16));
    NameAfterLabel(Label1, ICBChangeCat);
    // The book is read here alone and no reference to it is kept, so later changes to the
    // categories do not reach this list.
    FillCategoryCombo(ICBChangeCat, book);
    ICBChangeCat->setCurrentIndex(0);
    BOk = new QPushButton(tr("Ok"), this);
    BOk->setObjectName("BOk");
    BOk->setDefault(true);
    BCancel = new QPushButton(tr("Cancel"), this);
    BCancel->setObjectName("BCancel");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BOk);
    buttons->addWidget(BCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(ICBChangeCat);
    layout->addLayout(buttons);
    setMinimumWidth(260);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Category 0 is in this list, so there is no shift by one as in TFCatEdit. Cancel leaves the combo
// as it was, so the dialog's result has to tell whether the number counts.
int TFChangeCategorie::ChosenCategory() const { return ICBChangeCat->currentIndex(); }

} // namespace vl
