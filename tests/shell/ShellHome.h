#pragma once
// The program folder of the fax front-end's window tests: the program's files copied
// into the test's own folder, which also holds the settings and everything the program
// writes (the fax job folder among them); and the main window started on a book with
// the fax front-end plugged in, no printers and no exit question.
#include "core/ProgramFolder.h"
#include "core/TempDir.h"
#include "shell/gui/MainWindow.h"
#include "core/gui/Startup.h"
#include "faxdesk/gui/PlugFaxDesk.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vl::test {

inline void EnterShellHome(const TempDir& home) {
    SetProgramFolder(home.Path().string());
    ::setenv("VELLICHORUM_HOME", home.Path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home.Path() / "data").c_str(), 1);
    for (const char* folder : {"files", "languages", "help"})
        std::filesystem::copy(std::filesystem::path(VL_SOURCE_DIR) / folder, home.Path() / folder,
                              std::filesystem::copy_options::recursive);
}

inline void LeaveShellHome() {
    SetProgramFolder("");
    ::unsetenv("VELLICHORUM_HOME");
}

// The window, shown and with its start-up run, on bookFile; beforeShow sees
// it plugged, before its start-up.
inline std::unique_ptr<TFVellichorum> StartFaxDeskWindow(
    const std::string& bookFile, const std::function<void(TFVellichorum&)>& beforeShow = {}) {
    auto window = std::make_unique<TFVellichorum>(QStringList{QString::fromStdString(bookFile)});
    PlugMainWindow(*window);
    PlugFaxDesk(*window, *window);
    window->PrinterNames = [] { return QStringList(); };
    window->ExitPrompt = [](QWidget*) { return 7; };
    if (beforeShow) beforeShow(*window);
    window->show();
    QApplication::processEvents();
    return window;
}

} // namespace vl::test
