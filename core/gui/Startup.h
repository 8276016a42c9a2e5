#pragma once
// The program's entry: one running copy, the splash, the main window and the
// message loop.
#include <QStringList>

#include <functional>

namespace vl {

class MainWindowCommands;
class TFVellichorum;

// Plugs into the main window the pieces of libraries that build on the core
// (mail, fax front-end, exchange); the program's entry point passes it.
using MainWindowPlugin = std::function<void(TFVellichorum&)>;

// Runs the program; returns its exit code. A second copy only asks the first
// to restore its window and returns 0.
int RunProgram(int argc, char** argv, const MainWindowPlugin& plugMore = {});

// Gives the main window the pieces other parts of the program provide (the
// contact tree and detail editor, the phone book reader, the book and contact
// commands, ...). The commands object is a child of the window.
MainWindowCommands& PlugMainWindow(TFVellichorum& window);

} // namespace vl
