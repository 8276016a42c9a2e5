#pragma once
// The pictures of the shell's windows (splash, about, toolbar buttons), drawn
// at run time so that the program carries no picture files of its own.
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vl {

QPixmap SplashPicture(QSize size);
QPixmap AboutPicture(QSize size);
// The program's icon (window, tray).
QIcon ProgramIcon();
// The picture of a command by its toolbar button name ("TBNew").
QIcon CommandIcon(const QString& buttonName);

} // namespace vl
