/*
 * Builds a fixed-size about dialog with a title, a picture and two buttons. OK closes it through
 * accept, while Credits runs a callback supplied by the owner.
 */
#include "core/gui/AboutWindow.h"

#include "core/gui/ShellPictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vl {

TFAbout::TFAbout(QWidget* owner) : QDialog(owner) {
    setObjectName("FAbout");
    setWindowTitle("About");
    setFixedSize(396, 422);

    Label1 = new QLabel("Kestrowind 1.21", this);
    Label1->setObjectName("Label1");
    QFont font("Comic Sans MS");
    // A pixel size, unlike a point size, does not depend on the screen's DPI, which suits the
    // fixed window.
    font.setPixelSize(24);
    Label1->setFont(font);
    Label1->setAlignment(Qt::AlignCenter);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(AboutPicture(QSize(361, 271)));
    Image1->setAlignment(Qt::AlignCenter);

    CorelButton1 = new QPushButton("OK", this);
    CorelButton1->setObjectName("CorelButton1");
    CorelButton1->setDefault(true);
    CorelButton2 = new QPushButton("Credits", this);
    CorelButton2->setObjectName("CorelButton2");
    connect(CorelButton1, &QPushButton::clicked, this, &QDialog::accept);
    connect(CorelButton2, &QPushButton::clicked, this, [this] {
        // Tested at each click, so the callback may be set after construction or left empty.
        if (OnCredits) OnCredits();
    });

    auto* buttons = new QHBoxLayout;
    // The stretch takes the spare width and pushes both buttons to the right.
    buttons->addStretch();
    buttons->addWidget(CorelButton2);
    buttons->addWidget(CorelButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Image1, 1);
    layout->addLayout(buttons);
}

} // namespace vl
