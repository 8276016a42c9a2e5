/*
 * Starts the program in a fixed order: application object, single-copy check, main window through
 * StartMainWindow, then the event loop. Plug-ins run between the window's construction and its
 * first show, because that show starts the set-up. RunProgram owns the window, which is destroyed
 * before the single-copy object and the application.
 */
#include "shell/gui/Program.h"

#include "comm/gui/PlugDialing.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/SingleInstance.h"
#include "core/gui/SplashScreen.h"
#include "core/gui/Startup.h"
#include "exchange/gui/PlugExchange.h"
#include "faxdesk/gui/PlugFaxDesk.h"
#include "fax/gui/FaxComponents.h"
#include "mail/gui/PlugMail.h"
#include "shell/gui/MainWindow.h"

#include <QApplication>

namespace vl {

void PlugEveryPart(TFVellichorum& window) {
    PlugMail(window);
    PlugFaxDesk(window, window);
    PlugDialing(window, FaxLineOf(window.TelFaxServer));
    PlugExchange(window);
}

int RunProgram(int argc, char** argv, const MainWindowPlugin& plugMore) {
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName("Vellichorum");
    QApplication::setApplicationDisplayName("Kestrowind");

    SingleInstance instance;
    if (!instance.TryBecomePrimary()) {
        // Another copy runs: it comes to the front, this one opens nothing.
        instance.SendRestore();
        return 0;
    }

    QStringList arguments = QApplication::arguments();
    // Drops the program name: with one phone book given, two entries become one and the book comes
    // first.
    arguments.removeFirst();
    const std::unique_ptr<TFVellichorum> window = StartMainWindow(arguments, [&](TFVellichorum& w) {
        if (plugMore) plugMore(w);
        // Before the first show: its set-up may run a window of its own.
        instance.OnRestore = [&w] { w.ShowMainForm(); };
    });
    return QApplication::exec();
}

std::unique_ptr<TFVellichorum> StartMainWindow(const QStringList& arguments, const MainWindowPlugin& plugMore) {
    InstallLanguageMessageBoxes();
    auto* splash = new TFSplashScreen;
    splash->ShowPainted();

    auto window = std::make_unique<TFVellichorum>(arguments);
    PlugMainWindow(*window);
    // The default argument is an empty function, and calling that would throw
    // std::bad_function_call.
    if (plugMore) plugMore(*window);
    // Must come before show(), whose set-up closes the splash.
    window->SetSplash(splash);
    window->show();
    return window;
}

} // namespace vl
