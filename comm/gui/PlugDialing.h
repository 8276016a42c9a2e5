#pragma once
// Plugs dialing into the main window: the Dial command of the menu and toolbar
// (every voice number of the contact), the contact page's dial buttons (one
// field each) and the History command (the call history window, whose Dial
// opens the dial dialog on the chosen call). The core cannot link these windows,
// so the program's entry point calls this after PlugMainWindow.
#include "comm/gui/DialDialog.h"
#include "core/PhoneBook.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

namespace vl {

class TFHistory;
class TMainFrame;

// A child of the main window (object name "DialingPlug").
class DialingPlug : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Called on every dial dialog before it is shown (tests point its dialer's
    // device map elsewhere or give it a clock).
    std::function<void(TFdial&)> OnDialDialog;
    // Called on every call history window before it is shown.
    std::function<void(TFHistory&)> OnHistoryWindow;
    // The fax server's line, paused and held while a call is made.
    FaxLineHook FaxLine;
};

// Binds "TBDialClick" and "TBHistoryClick" and the dial buttons; faxLine is the
// fax server's line, when there is one. Returns the plug's hooks; they live as
// long as the window.
DialingPlug& PlugDialing(TMainFrame& window, FaxLineHook faxLine = {});

// Opens the dial dialog modally over owner with the numbers of
// window.DialFieldSelector (historyCall: the call history's row for selector
// 16, whose names the call is logged for).
void RunDialDialog(TMainFrame& window, QWidget* owner, const TLog* historyCall = nullptr);

} // namespace vl
