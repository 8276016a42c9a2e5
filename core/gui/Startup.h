#pragma once
// The frame's own parts: the contact tree, the detail editor and the book and
// contact commands.
namespace vl {

class MainWindowCommands;
class TMainFrame;

// Gives the main window the pieces other parts of the program provide (the
// contact tree and detail editor, the phone book reader, the book and contact
// commands, ...). The commands object is a child of the window.
MainWindowCommands& PlugMainWindow(TMainFrame& window);

} // namespace vl
