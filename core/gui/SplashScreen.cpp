#include "core/gui/SplashScreen.h"

#include "core/gui/ShellPictures.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>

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

void TFSplashScreen::ShowPainted(int timeoutMs) {
    show();
    raise();
    QElapsedTimer clock;
    clock.start();
    const QWindow* handle = windowHandle();
    while (handle && !handle->isExposed() && clock.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        if (!handle->isExposed()) QThread::msleep(5);
    }
    // Painted now that it is mapped, and handed to the window system before the
    // load keeps the event loop busy.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace vl
