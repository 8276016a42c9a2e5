#include "core/gui/SplashScreen.h"

#include "core/gui/ShellPictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace vl {

TFSplashScreen::TFSplashScreen(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("FSplashScreen");
    setFixedSize(400, 300);
    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setGeometry(0, 0, 400, 300);
    image->setPixmap(SplashPicture(QSize(400, 300)));
    // Centred rather than at a fixed screen position: screens differ in size.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

} // namespace vl
