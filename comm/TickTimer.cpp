/*
 * Supplies the millisecond and tick clocks, the tick timers and the blocking waits. Every reading
 * comes from MonotonicMilliseconds, so a replaced clock source moves the timers and waits along
 * with it. The clock source and the quit request are process-wide atomics that can be set from one
 * thread while another one waits.
 */
#include "comm/TickTimer.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace vl {

namespace {

std::atomic<ClockSource> g_clock{nullptr};
std::atomic<bool> g_quit{false};

uint64_t RealMilliseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

bool OnGuiThread() {
    auto* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

} // namespace

uint64_t MonotonicMilliseconds() {
    const ClockSource source = g_clock.load(std::memory_order_acquire);
    return source ? source() : RealMilliseconds();
}

uint32_t MillisecondClock() { return static_cast<uint32_t>(MonotonicMilliseconds()); }

void SetClockSourceForTesting(ClockSource source) { g_clock.store(source, std::memory_order_release); }

int32_t SecondsToTicks(int32_t seconds) {
    // The product is formed in 64 bits because a large seconds value would overflow 32. Ten
    // seconds give 16750 / 92 = 182 ticks.
    const int64_t ticks = static_cast<int64_t>(seconds) * 1675 / 92;
    return static_cast<int32_t>(std::clamp<int64_t>(ticks, -MaxTicks, MaxTicks));
}

int32_t TicksToSeconds(int32_t ticks) {
    // The added 9 offsets the truncation in SecondsToTicks: 182 ticks give 191 * 92 / 1675 = 10,
    // where 182 * 92 / 1675 would drop to 9.
    return static_cast<int32_t>((static_cast<int64_t>(ticks) + 9) * 92 / 1675);
}

void StartTickTimer(TTickTimer& timer, int32_t ticks, uint64_t nowTicks) {
    ticks = std::clamp(ticks, 0, MaxTicks);
    timer.StartTicks = nowTicks;
    timer.ExpireTicks = nowTicks + static_cast<uint64_t>(ticks);
}

void StartTickTimer(TTickTimer& timer, int32_t ticks) { StartTickTimer(timer, ticks, TickClock()); }

// The strict comparison keeps a wait from ending early. One tick started anywhere within tick 100
// expires at tick 102, which is 55 to 110 ms later.
bool TickTimerExpired(const TTickTimer& timer, uint64_t nowTicks) { return nowTicks > timer.ExpireTicks; }

bool TickTimerExpired(const TTickTimer& timer) { return TickTimerExpired(timer, TickClock()); }

// The result is in milliseconds. With ExpireTicks 101 the due time is 102 * 55 = 5610, so at 5600
// there are 10 left.
int64_t TickTimerRemainingMs(const TTickTimer& timer, uint64_t nowMs) {
    // Expired at the first millisecond of the tick after ExpireTicks.
    const uint64_t due = (timer.ExpireTicks + 1) * kMillisecondsPerTick;
    return due > nowMs ? static_cast<int64_t>(due - nowMs) : 0;
}

uint32_t PumpOneMessage() {
    // Off the GUI thread no events are processed; the call then only reports the quit request.
    if (OnGuiThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
    return QuitRequested() ? kQuitMessage : 0;
}

void SetQuitRequested(bool requested) { g_quit.store(requested); }
bool QuitRequested() { return g_quit.load(); }

uint32_t DelayTicks(int32_t ticks, bool yield) {
    if (ticks <= 0) return 0;
    TTickTimer timer;
    StartTickTimer(timer, std::min(ticks, MaxTicks));
    uint32_t result = 0;
    while (!TickTimerExpired(timer)) {
        if (yield) {
            result = PumpOneMessage();
            if (result == kQuitMessage) break;
        }
        const int64_t left = TickTimerRemainingMs(timer, MonotonicMilliseconds());
        // Short slices: events keep flowing and a test clock that jumps is noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<int64_t>(left, 1, yield ? 5 : 20)));
    }
    return result;
}

int32_t DelayMilliseconds(int32_t count) {
    if (count <= 0) return count;
    uint64_t elapsed = 0;
    uint32_t last = MillisecondClock();
    while (elapsed < static_cast<uint64_t>(count)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const uint32_t now = MillisecondClock();
        // If last is 0xFFFFFFFE and now is 3, the 32-bit difference is 5. The sum is 64 bits wide,
        // so it does not wrap with the clock.
        elapsed += static_cast<uint32_t>(now - last);  // modular difference survives the wrap
        last = now;
    }
    return count;
}

} // namespace vl
