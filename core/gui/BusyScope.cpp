#include "core/gui/BusyScope.h"

#include "core/gui/LanguageApplier.h"

#include <QMainWindow>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

namespace vl {

namespace {

BusyClock& SharedClock() {
    static BusyClock clock;
    return clock;
}

int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The innermost open scope; scopes nest like the calls that open them.
BusyScope*& Innermost() {
    static BusyScope* scope = nullptr;
    return scope;
}

} // namespace

void SetBusyClock(BusyClock clock) { SharedClock() = std::move(clock); }

BusyScope::BusyScope(QStatusBar* bar, std::function<QString(int)> text, BusyClock clock)
    : outer_(Innermost()), bar_(bar), text_(std::move(text)), clock_(std::move(clock)) {
    if (!clock_) clock_ = SharedClock();
    start_ = Now();
    Innermost() = this;
}

BusyScope::BusyScope() : BusyScope(nullptr, {}) {}

BusyScope::~BusyScope() {
    Innermost() = outer_;
    // Put back what the status bar showed, unless the work wrote something else since.
    if (shownPercent_ >= 0 && bar_ && bar_->currentMessage() == shownText_) {
        if (previousText_.isEmpty()) bar_->clearMessage();
        else bar_->showMessage(previousText_);
        bar_->repaint();
    }
}

int64_t BusyScope::Now() const { return clock_ ? clock_() : SteadyMilliseconds(); }

void BusyScope::Part(int from, int to) {
    from_ = std::clamp(from, 0, 100);
    to_ = std::clamp(to, from_, 100);
    ReportPercent(from_);
}

void BusyScope::Report(int64_t done, int64_t total) {
    const double fraction = total > 0 ? std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0) : 1.0;
    ReportPercent(from_ + (to_ - from_) * fraction);
}

TProgress BusyScope::Progress() {
    return [this](int64_t done, int64_t total) { Report(done, total); };
}

void BusyScope::ReportPercent(double percent) {
    if (outer_) {
        // Inside another scope: this scope's whole work is the outer scope's current part.
        outer_->ReportPercent(outer_->from_ + (outer_->to_ - outer_->from_) * percent / 100.0);
        return;
    }
    if (!bar_ || !text_) return;
    const int whole = static_cast<int>(percent);
    if (whole == shownPercent_) return;
    // Short work shows the cursor alone: a text that flashes by tells nothing.
    if (Now() - start_ < kStatusDelayMs) return;
    if (shownPercent_ < 0) previousText_ = bar_->currentMessage();
    shownPercent_ = whole;
    shownText_ = text_(whole);
    bar_->showMessage(shownText_);
    // The status bar alone is painted now; running the event loop here would let the
    // user act on the window while the work is half done.
    bar_->repaint();
}

QStatusBar* StatusBarOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            // Asking the window for its status bar would give it one.
            return main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly);
    return nullptr;
}

std::function<QString(int)> BookBusyText(ProgramText id, const std::string& fileName) {
    // A book not saved yet has no name to show.
    if (fileName.empty() && id == kTxtClosingBook) return BusyText(kTxtClosingUnnamedBook);
    const QString name = QString::fromStdString(std::filesystem::path(fileName).filename().string());
    return [id, name](int percent) { return UiQText(id, {name, QString::number(percent)}); };
}

std::function<QString(int)> BusyText(ProgramText id) {
    return [id](int percent) { return UiQText(id, {QString::number(percent)}); };
}

} // namespace vl
