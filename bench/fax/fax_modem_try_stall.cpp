// The longest stall of the fax server's thread (the window's, in the program)
// while a look of the queue tries the set-up of a modem that says nothing,
// its failure standing: the scripted modem on a pseudo-terminal refuses the
// set-up once (the failure is told), then answers nothing. Each iteration is
// a look started from the event loop, 300 ms of that loop turning while the
// try waits for the modem, then the port closed under the try (as choosing
// another port in Preferences closes it), which makes the try give up.
// The time reported is the longest gap between two turns of the event loop
// from the look's start to the close done. Goal: under 50 ms (a look that
// ran the set-up on this thread stood still 10 s for each command left
// unanswered).
//
// The same for the first set-up of a modem silent from the start, before any
// failure: answering is ticked from the event loop (its class still to be
// found), the loop turns 300 ms while the session's set-up waits for the
// modem, then answering is unticked, which cancels the starting session.
#include "comm/TelComPort.h"
#include "core/DateTime.h"
#include "fax/TelFaxServer.h"
#include "fax/TelAbstractFax.h"
#include "fax/TelFaxServerManager.h"

#include "ScriptedModem.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace vl {
namespace {

using Clock = std::chrono::steady_clock;
using SM = vltest::ScriptedModem;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "fax-modem-try-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void TurnFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool TurnUntil(const std::function<bool()>& done, int limitMs) {
    for (int waited = 0; !done() && waited < limitMs; waited += 10) TurnFor(10);
    return done();
}

void BM_LookTryingASilentModem(benchmark::State& state) {
    App();
    const char* reset = "ATE0Q0V1X4S0=0S2=43";
    // Refused when answering is armed, and by the look after that; then silence.
    SM modem({SM::Expect(reset), SM::Reply("ERROR"), SM::Expect(reset), SM::Reply("ERROR"), SM::Silent()});
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vl-modem-try-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "jobs");
    std::filesystem::create_directories(dir / "in");
    {
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        TTelFaxServerManager manager;
        manager.SetJobFileExt("fxj");
        manager.SetMonitorDir((dir / "jobs").string() + "/");
        TTelFaxServer server;
        server.SetComPort(&port);
        server.SetServerManager(&manager);
        server.SetDestinationDir((dir / "in").string());
        server.SetFaxClass(fcClass2);
        server.SetSendQueryInterval(3600);
        server.SetMonitorIncoming(true);
        if (!TurnUntil([&] { return server.ModemFailure().Failing && modem.Holding() && !port.Open(); }, 60000)) {
            state.SkipWithError("the modem's failure never stood");
            return;
        }
        double longest = 0;
        for (auto _ : state) {
            Clock::time_point last = Clock::now();
            double stall = 0;
            QTimer turns;
            turns.setInterval(0);
            QObject::connect(&turns, &QTimer::timeout, [&] {
                const Clock::time_point now = Clock::now();
                stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            });
            turns.start();
            QTimer::singleShot(0, &server, [&] { server.QueryJobsNow(); });
            TurnFor(300);
            // The port closed under the try: it gives up.
            QTimer::singleShot(0, &port, [&] { port.SetOpen(false); });
            TurnFor(100);
            turns.stop();
            state.SetIterationTime(stall / 1000.0);
            longest = std::max(longest, stall);
            // Its end told, the next look starts from the failure standing.
            TurnUntil([&] { return !server.ModemTryRunning(); }, 30000);
        }
        state.counters["longest_stall_ms"] = longest;
        server.SetMonitorIncoming(false);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LookTryingASilentModem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FirstSetUpOfASilentModem(benchmark::State& state) {
    App();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vl-modem-first-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "jobs");
    std::filesystem::create_directories(dir / "in");
    double longest = 0;
    for (auto _ : state) {
        SM modem({SM::Silent()});
        TTelComPort port;
        port.SetComNumber(7);
        port.SetDevicePathForTesting(modem.SlavePath());
        TTelFaxServerManager manager;
        manager.SetJobFileExt("fxj");
        manager.SetMonitorDir((dir / "jobs").string() + "/");
        TTelFaxServer server;
        server.SetComPort(&port);
        server.SetServerManager(&manager);
        server.SetDestinationDir((dir / "in").string());
        server.SetFaxClass(fcDetect);
        server.SetSendQueryInterval(3600);
        Clock::time_point last = Clock::now();
        double stall = 0;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const Clock::time_point now = Clock::now();
            stall = std::max(stall, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        turns.start();
        QTimer::singleShot(0, &server, [&] { server.SetMonitorIncoming(true); });
        TurnFor(300);
        QTimer::singleShot(0, &server, [&] { server.SetMonitorIncoming(false); });
        TurnFor(100);
        turns.stop();
        state.SetIterationTime(stall / 1000.0);
        longest = std::max(longest, stall);
        TurnUntil([&] { return !server.ReceiveFax()->InSession(); }, 30000);
    }
    state.counters["longest_stall_ms"] = longest;
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FirstSetUpOfASilentModem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace vl
