#pragma once
// The program's entry: one running copy, the splash, the main window with every
// part plugged in, and the message loop.
#include <QStringList>

#include <functional>
#include <memory>

namespace vl {

class TFVellichorum;

// Plugs more into the main window after the frame's own parts.
using MainWindowPlugin = std::function<void(TFVellichorum&)>;

// Every part of the program: mail, the fax front-end, dialing and exchange.
void PlugEveryPart(TFVellichorum& window);

// The start-up after the application object and the single-copy check: the message
// boxes in the interface language, the splash, and the main window with every part
// plugged in, shown. Its first show runs the set-up, which opens the book the first
// argument names (or the book open at the last exit) and closes the splash; on return
// the window is up with its contact tree filled.
std::unique_ptr<TFVellichorum> StartMainWindow(const QStringList& arguments, const MainWindowPlugin& plugMore = {});

// Runs the program; returns its exit code. A second copy only asks the first
// to restore its window and returns 0.
int RunProgram(int argc, char** argv, const MainWindowPlugin& plugMore = PlugEveryPart);

} // namespace vl
