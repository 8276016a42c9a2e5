#pragma once
// The window shown while the program starts, closed by the main window's first set-up.
#include <QWidget>

namespace vl {

class TFSplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit TFSplashScreen(QWidget* parent = nullptr);
};

} // namespace vl
