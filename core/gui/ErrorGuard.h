#pragma once
// One wrapper for every command the user runs: it catches what the command
// throws, shows the message once and puts the cursor back, so no exception
// ever crosses the Qt event loop. Message boxes go through a replaceable
// handler so that tests can see (and answer) them.
#include <QApplication>
#include <QString>

#include <exception>
#include <functional>
#include <string>

class QWidget;

namespace vl {

// Shows an error or information text with an OK button.
using MessageBoxHandler = std::function<void(QWidget* parent, const QString& text)>;
// Installs a handler for every ShowMessageBox; an empty one restores the message box.
void SetMessageBoxHandler(MessageBoxHandler handler);
// The box opens over parent's window; without a parent, over the active window.
void ShowMessageBox(QWidget* parent, const QString& text);
// Between HoldMessageBoxes and the matching ReleaseMessageBoxes every ShowMessageBox is
// kept back; the last release shows them in order (the start-up holds them until the
// splash has gone, so no message opens behind it).
void HoldMessageBoxes();
void ReleaseMessageBoxes();

// The text of an exception message: UTF-8 when it is valid UTF-8 (paths of the
// system), else the Windows-1252 bytes of a stored text.
QString ExceptionText(const char* what);

// Sets the hourglass cursor for its lifetime; the destructor restores the
// cursor whatever happened in between.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Takes off every override cursor set after its creation when it ends, so an
// error half-way through a command never leaves the hourglass behind.
class CursorRestorer {
public:
    CursorRestorer();
    ~CursorRestorer();
    CursorRestorer(const CursorRestorer&) = delete;
    CursorRestorer& operator=(const CursorRestorer&) = delete;

private:
    int depth_;
};

// Runs a command; an exception is shown once (over parent) and the cursor is
// restored. Returns whether the command ended without an exception.
bool RunGuarded(QWidget* parent, const std::function<void()>& command);

// The application object: an exception thrown by an event handler that no
// command wrapper caught is shown here instead of ending the program.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vl
