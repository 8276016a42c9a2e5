#pragma once
// Waiting for what the event loop brings, in tests: between events the thread
// sleeps in the event dispatcher instead of asking for events in a busy loop, so a
// test that waits on a modem or a timer leaves the processor to the tests that run
// beside it.
#include <QEventLoop>
#include <QTimer>

namespace vl::test {

// Handles the events that come within the next ms milliseconds.
inline void ProcessEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace vl::test
