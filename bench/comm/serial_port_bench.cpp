// The serial port on a pseudo-terminal pair: throughput of the port component in
// 4 KiB blocks, each measured in the same run beside a plain read or write loop
// of 4 KiB blocks on the same kind of pair (ratio = port / plain), the latency
// from a byte on the line to the data-available handler, and the CPU time of an
// open idle port.
#include "bench/SideBySide.h"
#include "comm/TelComPort.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

constexpr size_t kTotal = 10u << 20;
constexpr size_t kBlock = 4096;

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "serial-port-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    return *app;
}

struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[256] = {};
        ::openpty(&master, &slave, name, nullptr, nullptr);
        path = name;
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
};

void WriteAll(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, n);
        if (w > 0) {
            data += w;
            n -= static_cast<size_t>(w);
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

size_t ReadAll(int fd, size_t n) {
    std::vector<uint8_t> b(65536);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, b.data(), b.size());
        if (r > 0) got += static_cast<size_t>(r);
        else {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    return got;
}

std::unique_ptr<TTelComPort> OpenPort(const std::string& path) {
    App();
    auto port = std::make_unique<TTelComPort>();
    port->SetComNumber(1);
    port->SetDevicePathForTesting(path);
    port->SetInSize(8192);
    port->SetOutSize(8192);
    port->SetOpen(true);
    return port;
}

// Plain loops of 4 KiB blocks, the work a program does on a serial line without
// the port: the references the port is measured beside.
void WriteBlocks(int fd, const uint8_t* data, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, data, std::min(kBlock, n));
        if (w > 0) {
            data += w;
            n -= static_cast<size_t>(w);
        } else {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }
}

size_t ReadBlocks(int fd, size_t n) {
    std::vector<uint8_t> b(kBlock);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, b.data(), b.size());
        if (r > 0) {
            got += static_cast<size_t>(r);
        } else {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    return got;
}

// Line to program: the port's dispatch thread hands the bytes to a
// data-available handler, which takes them in blocks of up to 4 KiB; beside a
// plain read loop of 4 KiB blocks on a pair of the same kind (the port holds its
// own pair's line), the far end writing the same way for both.
void BM_PortReceive10MiB(benchmark::State& st) {
    Pty pty, plain;
    auto port = OpenPort(pty.path);
    TTelBaseDispatcher* d = port->Dispatcher();
    std::atomic<size_t> got{0};
    std::vector<uint8_t> sink(kBlock);
    d->RegisterMethodTriggerHandler(&got, [&](uint32_t, uint32_t w, int32_t) {
        for (size_t left = w; left > 0;) {
            const int32_t n = d->GetInputBlock(sink.data(), std::min(left, kBlock));
            if (n <= 0) break;
            got += static_cast<size_t>(n);
            left -= static_cast<size_t>(n);
        }
    });
    std::vector<uint8_t> data(kTotal, 0x55);
    bench::SideBySide(
        st,
        [&] {
            got = 0;
            std::thread writer([&] { WriteBlocks(pty.master, data.data(), data.size()); });
            while (got < kTotal) std::this_thread::sleep_for(std::chrono::microseconds(200));
            writer.join();
        },
        [&] {
            std::thread writer([&] { WriteBlocks(plain.master, data.data(), data.size()); });
            benchmark::DoNotOptimize(ReadBlocks(plain.slave, kTotal));
            writer.join();
        });
    d->DeregisterMethodTriggerHandler(&got);
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kTotal));
}
BENCHMARK(BM_PortReceive10MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// Program to line: 4 KiB blocks put into the port (PutOutputBlock; a full ring
// is waited out), beside a plain write loop of 4 KiB blocks on the same pty.
void BM_PortSend10MiB(benchmark::State& st) {
    Pty pty;
    auto port = OpenPort(pty.path);
    TTelBaseDispatcher* d = port->Dispatcher();
    std::vector<uint8_t> data(kTotal, 0xAA);
    bench::SideBySide(
        st,
        [&] {
            std::thread reader([&] { ReadAll(pty.master, kTotal); });
            for (size_t sent = 0; sent < kTotal;) {
                if (d->PutOutputBlock(data.data() + sent, kBlock) == 0) sent += kBlock;
                else d->WaitOutputRoom(kBlock, 1000);
            }
            reader.join();
        },
        [&] {
            std::thread reader([&] { ReadAll(pty.master, kTotal); });
            WriteBlocks(pty.slave, data.data(), data.size());
            reader.join();
        });
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * kTotal));
}
BENCHMARK(BM_PortSend10MiB)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// One byte on the line to the data-available handler; the median over the run.
void BM_ByteToHandlerLatency(benchmark::State& st) {
    Pty pty;
    auto port = OpenPort(pty.path);
    TTelBaseDispatcher* d = port->Dispatcher();
    std::atomic<int64_t> arrived{0};
    d->RegisterMethodTriggerHandler(&arrived, [&](uint32_t, uint32_t w, int32_t) {
        uint8_t b[64];
        d->GetInputBlock(b, std::min<uint32_t>(w, 64));
        arrived = std::chrono::steady_clock::now().time_since_epoch().count();
    });
    std::vector<double> samples;
    for (auto _ : st) {
        arrived = 0;
        const auto sent = std::chrono::steady_clock::now();
        const uint8_t c = 'x';
        WriteAll(pty.master, &c, 1);
        while (arrived == 0) std::this_thread::yield();
        const double us = static_cast<double>(arrived - sent.time_since_epoch().count()) / 1000.0;
        samples.push_back(us);
        st.SetIterationTime(us / 1e6);
    }
    std::sort(samples.begin(), samples.end());
    st.counters["median_us"] = samples[samples.size() / 2];
    st.counters["p99_us"] = samples[samples.size() * 99 / 100];
    d->DeregisterMethodTriggerHandler(&arrived);
}
BENCHMARK(BM_ByteToHandlerLatency)->UseManualTime()->Iterations(2000);

// CPU time of the whole process while an open port waits for 10 s.
void BM_IdleOpenPortCpu(benchmark::State& st) {
    Pty pty;
    auto port = OpenPort(pty.path);
    for (auto _ : st) {
        timespec a{}, b{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
        const double cpu = static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) / 1e9;
        st.counters["cpu_percent_of_a_core"] = cpu / 10.0 * 100.0;
    }
}
BENCHMARK(BM_IdleOpenPortCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace vl
