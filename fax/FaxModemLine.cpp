#include "fax/FaxModemLine.h"

#include "comm/ResultCodes.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace vl {

int TDispatcherModemLine::PutOutput(const std::string& bytes)
{
    // Wait for room rather than fail a command behind page data.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int32_t r = d_.PutOutputString(bytes);
        if (r != kErrOutputBufferTooSmall || std::chrono::steady_clock::now() > deadline || d_.ReleaseWanted())
            return r;
        if (!d_.ThreadsRunning())
            d_.WriterStep();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

size_t TDispatcherModemLine::GetInput(uint8_t* buf, size_t max, int waitMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (!d_.ThreadsRunning()) {
            // Driven by hand (tests): one round moves the device's bytes in.
            d_.WriterStep();
            d_.DispatchOnce();
        }
        if (d_.InputAvailable()) {
            int32_t n = d_.GetInputBlock(buf, max);
            return n > 0 ? size_t(n) : 0;
        }
        // A component going away waits for this round: nothing more comes.
        if (std::chrono::steady_clock::now() >= deadline || d_.ReleaseWanted())
            return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void TDispatcherModemLine::FlushInput()
{
    d_.FlushInputBuffer();
}

bool TDispatcherModemLine::SetDispatchBusy(bool on)
{
    return d_.SetDispatchBusy(on);
}

namespace {

// The pauses of the port steps; they end at once when a component going away
// waits for the round (the port closes after it and drops the line).
void Wait(const TTelBaseDispatcher& d, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!d.ReleaseWanted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(deadline - now, std::chrono::milliseconds(10)));
    }
}

// Without the dispatcher's threads (driven by hand) the writer is stepped
// here, so a flush that follows does not drop what was just sent.
void Push(TTelBaseDispatcher& d)
{
    for (int i = 0; i < 100 && !d.ThreadsRunning() && d.OutputBufferUsed() > 0; ++i)
        d.WriterStep();
}

void Command(TTelBaseDispatcher& d, const std::string& command)
{
    TDispatcherModemLine line(d);
    SendModemCommand(line, command);
    Push(d);
}

}  // namespace

void ResetModemLines(TTelBaseDispatcher& d, bool flushOutput)
{
    d.FlushInputBuffer();
    if (flushOutput)
        d.FlushOutputBuffer();
    d.SetModemLines(false, false);
    Wait(d, 500);
    d.SetModemLines(true, true);
    Wait(d, 500);
}

void SetFaxBaudMode(TTelBaseDispatcher& d, TFaxModemData& m, bool normal)
{
    d.ChangeBaud(19200);
    if (m.InitBaud == 0)
        return;
    if (normal && m.AtInitBaud) {
        Wait(d, 9 * 55);
        d.ChangeBaud(m.NormalBaud ? m.NormalBaud : 19200);
        m.AtInitBaud = false;
    } else if (!normal && !m.AtInitBaud) {
        Wait(d, 9 * 55);
        d.ChangeBaud(m.InitBaud);
        m.AtInitBaud = true;
    }
}

void SenderHangUp(TTelBaseDispatcher& d)
{
    if (d.CarrierDetected()) {
        Wait(d, 1000);
        if (TDispatchLog* log = d.DispatchLog())
            log->Line(TDispatchLog::Dir::Tx, "+++");
        d.PutOutputString("+++");
        Push(d);
        Wait(d, 1000);
        Command(d, "ATH0");
        Wait(d, 1000);
        d.FlushInputBuffer();
        // The "+++" and "ATH0" may still wait for a modem slow to take them
        // (a pseudo-terminal's purge drops what its far side has not read):
        // output that leaves is not flushed after them, only what is stuck.
        if (d.CarrierDetected())
            ResetModemLines(d, !DrainOutput(d, kHangUpDrainMs));
    } else {
        Command(d, "ATH0");
        Wait(d, 1000);
        d.FlushInputBuffer();
    }
}

bool DrainOutput(TTelBaseDispatcher& d, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (d.OutputBufferUsed() <= 0)  // the ring and the device's own queue
            return true;
        if (std::chrono::steady_clock::now() >= deadline || d.ReleaseWanted())
            return false;
        if (d.ThreadsRunning() || d.WriterStep() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void ReceiverHangUp(TTelBaseDispatcher& d)
{
    // A command the session sent last (the refusal of a call) reaches the modem
    // before the lines drop: output that has left is not flushed after it.
    ResetModemLines(d, !DrainOutput(d, kHangUpDrainMs));
    Wait(d, 1000);
    if (TDispatchLog* log = d.DispatchLog())
        log->Line(TDispatchLog::Dir::Tx, "+++");
    d.PutOutputString("+++");
    Push(d);
    Wait(d, 1000);
    Command(d, "ATH");
    Wait(d, 1000);
    d.FlushInputBuffer();
}

void PullModemInput(TTelBaseDispatcher& d, std::string& raw)
{
    uint8_t buf[4096];
    for (;;) {
        int32_t n = d.GetInputBlock(buf, sizeof buf);
        if (n <= 0)
            break;
        raw.append(reinterpret_cast<const char*>(buf), size_t(n));
    }
}

}  // namespace vl
