#pragma once
// The program's entry: one running copy, the splash, the main window and the
// message loop.
#include <QStringList>

#include <functional>
#include <memory>

namespace vl {

class MainWindowCommands;
class TFVellichorum;

// Plugs into the main window the pieces of libraries that build on the core
// (mail, fax front-end, exchange); the program's entry point passes it.
using MainWindowPlugin = std::function<void(TFVellichorum&)>;

// The start-up after the application object and the single-copy check: the message
// boxes in the interface language, the splash, and the main window with every part
// plugged in, shown. Its first show runs the set-up, which opens the book the first
// argument names (or the book open at the last exit) and closes the splash; on return
// the window is up with its contact tree filled.
std::unique_ptr<TFVellichorum> StartMainWindow(const QStringList& arguments, const MainWindowPlugin& plugMore = {});

// Runs the program; returns its exit code. A second copy only asks the first
// to restore its window and returns 0.
int RunProgram(int argc, char** argv, const MainWindowPlugin& plugMore = {});

// Gives the main window the pieces other parts of the program provide (the
// contact tree and detail editor, the phone book reader, the book and contact
// commands, ...). The commands object is a child of the window.
MainWindowCommands& PlugMainWindow(TFVellichorum& window);

} // namespace vl
