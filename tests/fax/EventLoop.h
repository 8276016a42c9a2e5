#pragma once
// The Qt event loop of the fax component tests: one core application for the
// program, and a wait that keeps the events flowing.
#include "EventWait.h"
#include "QtCoreTestApp.h"
#include <QElapsedTimer>

#include <chrono>
#include <functional>

namespace vl::test {

// Runs events (20 ms at a time) until done() holds or the limit has passed.
inline bool RunUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < std::chrono::duration_cast<std::chrono::milliseconds>(limit).count())
        vl::test::ProcessEventsFor(2);
    return done();
}

}  // namespace vl::test
