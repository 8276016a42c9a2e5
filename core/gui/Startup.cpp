#include "core/gui/Startup.h"

#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/MainWindow.h"
#include "core/gui/SingleInstance.h"
#include "core/gui/SplashScreen.h"

#include <QApplication>

namespace vl {

void PlugMainWindow(TFVellichorum& window) {
    (void)window;
}

int RunProgram(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorum");
    QApplication::setApplicationDisplayName("Kestrowind");

    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        // Another copy runs: it comes to the front, this one opens nothing.
        instance.SendRestore();
        return 0;
    }

    InstallLanguageMessageBoxes();
    auto* splash = new TFSplashScreen;
    splash->show();
    splash->repaint();
    QApplication::processEvents();

    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    TFVellichorum window(arguments);
    PlugMainWindow(window);
    instance.OnRestore = [&window] { window.ShowMainForm(); };
    window.SetSplash(splash);
    window.show();
    return QApplication::exec();
}

} // namespace vl
