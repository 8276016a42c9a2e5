// The dispatcher's own cost, without threads or a real line: one idle round, and
// 1 MiB delivered through a data-available trigger, beside plain memcpy through
// rings of the same sizes.
#include "comm/Dispatcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace vl {
namespace {

constexpr size_t kMiB = 1 << 20;

// A device whose input is one block of memory.
class MemoryDevice final : public ISerialDevice {
public:
    std::vector<uint8_t> Data;
    // Offset of the next byte to read, never past the end of Data; setting it back to 0 replays
    // the same block without refilling it.
    size_t Pos = 0;
    int32_t Open(const std::string&) override { return 0; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    // Hands out at most what is left after Pos, so a used-up or empty block gives 0 bytes, not an
    // error: with 100 bytes left, a request for 8192 returns 100, and the next one 0.
    int32_t Read(uint8_t* buffer, size_t count) override {
        const size_t n = std::min(count, Data.size() - Pos);
        std::memcpy(buffer, Data.data() + Pos, n);
        Pos += n;
        return static_cast<int32_t>(n);
    }
    // Reports the whole block as written and drops it, so output never backs up.
    int32_t Write(const uint8_t*, size_t count) override { return static_cast<int32_t>(count); }
    int32_t GetState(TDeviceState& s) override { s = state; return 0; }
    int32_t SetState(const TDeviceState& s) override { state = s; return 0; }
    int32_t Escape(int) override { return 0; }
    // The same three signals on every call, so no round sees a modem line change.
    uint8_t ModemBits() override { return kMsCTS | kMsDSR | kMsDCD; }
    uint32_t TakeLineErrors() override { return 0; }
    int32_t Purge(bool, bool) override { return 0; }
    int32_t OutputQueued() override { return 0; }
    TDeviceState state;
};

// Data stays empty here, so each round finds no input, while a data trigger, a handler and a timer
// are in place to be checked.
void BM_IdleDispatchRound(benchmark::State& st) {
    auto dev = std::make_unique<MemoryDevice>();
    TTelBaseDispatcher d(nullptr, std::move(dev));
    d.OpenPort("mem", 19200, 0, 8, 1, 8192, 8192, 3);
    d.SetDataAvailableTrigger(1);
    d.RegisterMethodTriggerHandler(&d, [](uint32_t, uint32_t, int32_t) {});
    const int32_t t = d.AddTimerTrigger();
    d.SetTimerTrigger(t, 1000, true);
    for (auto _ : st) benchmark::DoNotOptimize(d.DispatchOnce());
}
BENCHMARK(BM_IdleDispatchRound);

void BM_DeliverMiBThroughDataAvailable(benchmark::State& st) {
    auto owned = std::make_unique<MemoryDevice>();
    // Taken before the move below, which leaves owned null; the loop needs it to rewind the
    // device.
    MemoryDevice* dev = owned.get();
    dev->Data.assign(kMiB, 0x5A);
    TTelBaseDispatcher d(nullptr, std::move(owned));
    d.OpenPort("mem", 19200, 0, 8, 1, 8192, 8192, 3);
    d.SetDataAvailableTrigger(1);
    // As large as the input ring, so one delivery taken from that ring fits whole.
    std::vector<uint8_t> sink(kInputRingSize);
    size_t received = 0;
    d.RegisterMethodTriggerHandler(&d, [&](uint32_t, uint32_t w, int32_t) {
        received += static_cast<size_t>(d.GetInputBlock(sink.data(), w));
    });
    for (auto _ : st) {
        // Both resets belong together: without the rewind, Read would give 0 bytes and the loop
        // below would wait forever for its total.
        dev->Pos = 0;
        received = 0;
        while (received < kMiB) d.DispatchOnce();
        benchmark::DoNotOptimize(sink.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kMiB));
}
BENCHMARK(BM_DeliverMiBThroughDataAvailable);

// The reference: the same bytes copied into an 8192-byte ring and out again.
void BM_MemcpyThroughRingReference(benchmark::State& st) {
    std::vector<uint8_t> source(kMiB, 0x5A), ring(kInputRingSize), sink(kInputRingSize);
    for (auto _ : st) {
        // The ring size divides the block exactly (1048576 / 8192 = 128 passes), so the last copy
        // ends at the end of source.
        for (size_t pos = 0; pos < kMiB; pos += kInputRingSize) {
            std::memcpy(ring.data(), source.data() + pos, kInputRingSize);
            // A compiler barrier between the two copies, against their being merged into one
            // straight from source to sink.
            benchmark::ClobberMemory();
            std::memcpy(sink.data(), ring.data(), kInputRingSize);
            benchmark::DoNotOptimize(sink.data());
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(kMiB));
}
BENCHMARK(BM_MemcpyThroughRingReference);

} // namespace
} // namespace vl
