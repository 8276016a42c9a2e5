#include "fax/FaxModemLine.h"

#include "comm/ResultCodes.h"

#include <chrono>
#include <thread>

namespace vl {

int TDispatcherModemLine::PutOutput(const std::string& bytes)
{
    // Wait for room rather than fail a command behind page data.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int32_t r = d_.PutOutputString(bytes);
        if (r != kErrOutputBufferTooSmall || std::chrono::steady_clock::now() > deadline)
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
        if (std::chrono::steady_clock::now() >= deadline)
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

}  // namespace vl
