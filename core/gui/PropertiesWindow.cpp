/*
 * Builds a dialog of three caption and value rows and fills the values from a phone book. The
 * constructor leaves the values blank, and nothing here follows the book afterwards, so Fill has
 * to run before the dialog is shown and again when the book changes.
 */
#include "core/gui/PropertiesWindow.h"

#include "core/PhoneBook.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PlainText.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace vl {

TFProperties::TFProperties(QWidget* owner) : QDialog(owner) {
    setObjectName("FProperties");
    setWindowTitle("Properties");
    setMinimumSize(430, 81);
    auto make = [this](const char* name, const QString& text) {
        auto* label = new QLabel(text, this);
        label->setObjectName(name);
        return label;
    };
    Label1 = make("Label1", "Name");
    Label2 = make("Label2", "Size");
    Label3 = make("Label3", "Format");
    Label4 = make("Label4", "");
    Label5 = make("Label5", "");
    Label6 = make("Label6", "");
    // The book's file name and its header's text: as written.
    for (QLabel* value : {Label4, Label5, Label6}) PlainLabel(value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* grid = new QGridLayout(this);
    grid->setColumnMinimumWidth(0, 64);
    grid->setColumnStretch(1, 1);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Label4, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(Label5, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(Label6, 2, 1);
}

std::string BookSizeText(const std::string& fileName) {
    const QFileInfo info(QString::fromStdString(fileName));
    // Read from the disk at each call, so edits not yet saved don't count. A folder gives -1 just
    // as a missing file does, while a file of 2048 bytes gives "2048 bytes".
    const qint64 size = info.exists() && info.isFile() ? info.size() : -1;
    return std::to_string(size) + " bytes";
}

void TFProperties::Fill(const TPhoneBook& book) {
    if (book.PhoneBookFileName.empty()) {
        Label4->setText("NA");
        Label5->setText("NA");
        Label6->setText("NA");
        return;
    }
    Label4->setText(QString::fromStdString(book.PhoneBookFileName));
    Label5->setText(QString::fromStdString(BookSizeText(book.PhoneBookFileName)));
    // The header goes through the Windows-1252 conversion, as fromStdString, used for the name
    // above, would read its bytes as UTF-8.
    Label6->setText(Win1252ToQString(book.BookHeaderText));
}

} // namespace vl
