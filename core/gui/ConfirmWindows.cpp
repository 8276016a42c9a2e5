/*
 * Builds a modal question window with Yes, No and a check box, and derives the delete and undo
 * windows from it. Every way out passes through done with mrYes or mrNo, so AskYes needs a single
 * comparison. The check box writes through a reference to the caller's setting, which must
 * therefore outlive the window. The delete window is built with only a stem of its question, so
 * SetQuestion belongs before AskYes.
 */
#include "core/gui/ConfirmWindows.h"
#include "core/gui/PlainText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace vl {

TFYesNoConfirmation::TFYesNoConfirmation(QWidget* owner, bool& confirmFlag, const QString& objectName,
                                         const QString& caption, const QString& question)
    : QDialog(owner), confirmFlag_(confirmFlag) {
    setObjectName(objectName);
    setWindowTitle(caption);
    auto* icon = new QLabel(this);
    icon->setObjectName("Image1");
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    // The question names contacts as the book holds them: as written.
    Label1 = PlainLabel(new QLabel(question, this));
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    CheckBox1 = new QCheckBox(tr("Do not ask confirmation again"), this);
    CheckBox1->setObjectName("CheckBox1");
    CorelButton1 = new QPushButton(tr("Yes"), this);
    CorelButton1->setObjectName("CorelButton1");
    // Enter answers Yes unless the focus is on another button.
    CorelButton1->setDefault(true);
    CorelButton2 = new QPushButton(tr("No"), this);
    CorelButton2->setObjectName("CorelButton2");

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(Label1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(CheckBox1);
    buttons->addStretch(1);
    buttons->addWidget(CorelButton1);
    buttons->addWidget(CorelButton2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setMinimumWidth(380);

    // The box and the setting are opposites: ticking stores false, unticking stores true again.
    // The write does not wait for an answer, so a ticked box counts even when the answer is No.
    connect(CheckBox1, &QCheckBox::toggled, this, [this](bool on) { confirmFlag_ = !on; });
    connect(CorelButton1, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(CorelButton2, &QPushButton::clicked, this, [this] { done(mrNo); });
}

// QDialog's own reject would end the window with 0, which is neither of the two answers.
void TFYesNoConfirmation::reject() { done(mrNo); }

bool TFYesNoConfirmation::AskYes() { return exec() == mrYes; }

TFDeleteConfirmation::TFDeleteConfirmation(QWidget* owner, bool& confirmDelete)
    : TFYesNoConfirmation(owner, confirmDelete, "FDeleteConfirmation", tr("Confirmation"),
                          tr("Are you sure you want to delete : ")) {}

void TFDeleteConfirmation::SetQuestion(int selectedCount, const QString& mainText, const QString& secondText) {
    // Only a count of exactly 1 names the contact; any other count, 0 included, takes
    // DeleteString2 and ignores both names. DeleteString ends in a blank, so "Ann" and "Smith"
    // give "Are you sure you want to delete Ann Smith?".
    Label1->setText(selectedCount == 1 ? DeleteString + mainText + " " + secondText + "?" : DeleteString2);
}

TFConfirmUndo::TFConfirmUndo(QWidget* owner, bool& confirmUndo)
    : TFYesNoConfirmation(owner, confirmUndo, "FConfirmUndo", tr("Confirmation"),
                          tr("Are you sure you want to ...")) {}

} // namespace vl
