#pragma once
// The whole main window, serial and fax components included, in the frame's test
// home (core/ShellWindow.h).
#include "core/ShellWindow.h"
#include "shell/gui/MainWindow.h"

namespace vl::test {

using WholeWindowTest = ShellWindowTestOf<TFVellichorum>;

} // namespace vl::test
