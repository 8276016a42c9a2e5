/*
 * Builds the exit prompt as a label over three buttons, each of which ends the dialog through
 * done() with its own constant, so the caller reads the answer from exec()'s result.
 */
#include "core/gui/ExitWindow.h"

#include "core/gui/ShellPictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

TFExit::TFExit(QWidget* owner) : QDialog(owner) {
    setObjectName("FExit");
    setWindowTitle("Exit");
    setWindowIcon(ProgramIcon());
    setMinimumSize(340, 120);

    Label1 = new QLabel(QString::fromUtf8("Le fichier a été modifié"), this);
    Label1->setObjectName("Label1");
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);

    CorelButton1 = new QPushButton("Yes", this);
    CorelButton1->setObjectName("CorelButton1");
    CorelButton2 = new QPushButton("No", this);
    CorelButton2->setObjectName("CorelButton2");
    CorelButton3 = new QPushButton("Cancel", this);
    CorelButton3->setObjectName("CorelButton3");
    // Enter answers Yes unless another button has the focus.
    CorelButton1->setDefault(true);
    connect(CorelButton1, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(CorelButton2, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(CorelButton3, &QPushButton::clicked, this, [this] { done(kCancel); });

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {CorelButton1, CorelButton2, CorelButton3}) {
        b->setMinimumWidth(75);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    // The stretch of 1 gives the label all spare height, so the buttons stay at the bottom.
    layout->addWidget(Label1, 1);
    layout->addLayout(buttons);
}

// QDialog's own reject() would end with 0, which is none of the three answers a caller compares
// with.
void TFExit::reject() { done(kCancel); }

} // namespace vl
