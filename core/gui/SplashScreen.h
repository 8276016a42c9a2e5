#pragma once
// The window shown while the program starts, closed by the main window's first set-up.
#include <QWidget>

namespace vl {

class TFSplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit TFSplashScreen(QWidget* parent = nullptr);

    // Shows the window and returns once its picture is on the screen. The window
    // system maps a window a little after it is shown and drops what is painted
    // before: without the wait the splash stays black while the book loads.
    // Gives up after timeoutMs on a screen that never maps it.
    void ShowPainted(int timeoutMs = 2000);
};

} // namespace vl
