#pragma once
// Long work in the window's own thread (opening, saving or closing a big book, a find
// over every contact, refilling the contact tree): the user sees that the program is
// busy and how far it has got, without the event loop running while the work is half
// done.
#include "core/Language.h"
#include "core/Progress.h"
#include "core/gui/ErrorGuard.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QStatusBar;
class QWidget;

namespace vl {

// Milliseconds since any fixed moment; read by the busy scope to tell how long its
// work has run.
using BusyClock = std::function<int64_t()>;
// The clock of every busy scope made without one (a steady clock when empty); tests
// put their own in to make work look long or short.
void SetBusyClock(BusyClock clock);

// The wait cursor for the scope's lifetime and, once the work has run for
// kStatusDelayMs, its progress in the status bar ("Loading big.kxd: 45%"), each new
// percentage painted at once on the status bar alone. No event is processed, so nothing
// re-enters the window while the work runs. At the end the status bar gets back what it
// showed before (unless the work showed something else meanwhile) and the cursor its
// shape, also when the work throws.
//
// A scope opened while another is open adds no text of its own: its progress fills the
// outer scope's current part (the tree refill inside Open is the end of the Open's bar).
class BusyScope {
public:
    static constexpr int64_t kStatusDelayMs = 1000;

    // text makes the status text from a percentage (0 to 100); bar may be null (the
    // cursor alone then); clock empty: the one SetBusyClock gave.
    BusyScope(QStatusBar* bar, std::function<QString(int percent)> text, BusyClock clock = {});
    // The same for work that shows no status of its own unless inside another scope.
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

    // The next reports cover the percentages from to to of the whole work.
    void Part(int from, int to);
    // done out of total of the current part.
    void Report(int64_t done, int64_t total);
    // A callback for the core that reports into this scope (valid while it lives).
    TProgress Progress();
    // Whether the status bar shows this scope's progress now.
    bool ShowsStatus() const { return shownPercent_ >= 0; }

private:
    void ReportPercent(double percent);
    int64_t Now() const;

    WaitCursor cursor_;
    BusyScope* outer_;
    QPointer<QStatusBar> bar_;
    std::function<QString(int)> text_;
    BusyClock clock_;
    int64_t start_ = 0;
    int from_ = 0;
    int to_ = 100;
    int shownPercent_ = -1;
    QString shownText_;
    QString previousText_;
};

// The status bar of the main window that widget lies in (also through a dialog it
// owns); null when there is none.
QStatusBar* StatusBarOf(QWidget* widget);

// The status text of work on a book file: the program text id with the file's name
// (without its folder) for %1 and the percentage for %2 ("Loading %1: %2%%").
std::function<QString(int percent)> BookBusyText(ProgramText id, const std::string& fileName);
// The status text of work on no file: the percentage for %1.
std::function<QString(int percent)> BusyText(ProgramText id);

} // namespace vl
