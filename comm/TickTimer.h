#pragma once
// The comm engine's clock: one 64-bit monotonic millisecond clock, ticks of 55 ms
// derived from it (18.2 a second), tick timers that are safe across any wrap of
// the 32-bit millisecond reading, and the waits built on them.
#include <cstdint>

namespace vl {

inline constexpr int32_t kMillisecondsPerTick = 55;
// The longest timer: 2^31 ms / 55, about 24.8 days.
inline constexpr int32_t MaxTicks = 39045157;

// Milliseconds of the monotonic clock (CLOCK_MONOTONIC, or the test clock).
uint64_t MonotonicMilliseconds();
// Its low 32 bits; wraps at 2^32 like the system's millisecond timer.
uint32_t MillisecondClock();
// Ticks since the clock's origin.
inline uint64_t TickClock() { return MonotonicMilliseconds() / kMillisecondsPerTick; }

// Tests put a clock of their own in place (nullptr restores the real one). The
// function is called from any thread that reads the clock.
using ClockSource = uint64_t (*)();
void SetClockSourceForTesting(ClockSource source);

// Seconds x 1675 div 92, limited to +-MaxTicks.
int32_t SecondsToTicks(int32_t seconds);
// (Ticks + 9) x 92 div 1675.
int32_t TicksToSeconds(int32_t ticks);

struct TTickTimer {
    uint64_t StartTicks = 0;   // the tick clock when started
    uint64_t ExpireTicks = 0;  // expired once the clock passes this tick
};

// Ticks above MaxTicks become MaxTicks (and below 0 become 0).
void StartTickTimer(TTickTimer& timer, int32_t ticks);
void StartTickTimer(TTickTimer& timer, int32_t ticks, uint64_t nowTicks);
// True once the tick clock is past ExpireTicks (strictly).
bool TickTimerExpired(const TTickTimer& timer);
bool TickTimerExpired(const TTickTimer& timer, uint64_t nowTicks);
// Ticks left until expiry (0 when expired), for waits that sleep.
int64_t TickTimerRemainingMs(const TTickTimer& timer, uint64_t nowMs);

// Processes pending events of the calling thread once (the UI thread's Qt events).
// Returns kQuitMessage when a quit was requested, else 0.
inline constexpr uint32_t kQuitMessage = 18;
uint32_t PumpOneMessage();
// The program-wide quit request that ends waits on the UI thread early.
void SetQuitRequested(bool requested);
bool QuitRequested();

// Waits ticks (nothing when <= 0, at most MaxTicks). With yield, events are
// processed while waiting and a quit request ends the wait; returns the last pump
// result (0 without yield).
uint32_t DelayTicks(int32_t ticks, bool yield);
// Waits count milliseconds without processing events; returns count.
int32_t DelayMilliseconds(int32_t count);

} // namespace vl
