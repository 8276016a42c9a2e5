// The serial port on a pseudo-terminal: the termios device, the dispatcher's
// threads and the port component, against the PtyModem line partner.
#include "PortTree.h"
#include "OrdinaryUser.h"
#include "QtCoreTestApp.h"
#include "comm/Dispatcher.h"
#include "comm/PosixSerialDevice.h"
#include "comm/SerialPortList.h"
#include "comm/TelComPort.h"
#include "comm/TelException.h"
#include "core/Registry.h"
#include "support/PtyModem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <dirent.h>
#include <chrono>
#include <ctime>
#include <mutex>
#include <random>
#include <termios.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vl {
namespace {

using namespace std::chrono_literals;
using test::App;
using test::PortTree;
using test::PtyModem;

template <typename Pred>
bool SpinUntil(Pred pred, std::chrono::milliseconds timeout = 10s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

size_t CountEntries(const char* dir) {
    size_t n = 0;
    if (DIR* d = ::opendir(dir)) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

double ProcessCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // A port on the modem's slave, the main window's settings.
    std::unique_ptr<TTelComPort> MakePort(PtyModem& modem) {
        auto port = std::make_unique<TTelComPort>();
        port->SetComNumber(7);
        port->SetDevicePathForTesting(modem.SlavePath());
        port->SetInSize(8192);
        port->SetOutSize(8192);
        port->SetHWFlowOptions(hwfUseRTS | hwfRequireCTS);
        port->SetTapiMode(tmOff);
        return port;
    }
};

TEST_F(SerialPortTest, OneMiBEachWayArrivesCompleteAndInOrder) {
    PtyModem modem;
    auto port = MakePort(modem);
    port->SetOpen(true);
    TTelBaseDispatcher* d = port->Dispatcher();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->ThreadsRunning());

    // In: read on the dispatch thread by a handler, as the fax engine reads.
    std::mutex m;
    std::string in;
    d->RegisterMethodTriggerHandler(&in, [&](uint32_t msg, uint32_t w, int32_t) {
        if (msg != TriggerMsgAvail) return;
        std::string chunk(w, '\0');
        chunk.resize(static_cast<size_t>(d->GetInputBlock(reinterpret_cast<uint8_t*>(chunk.data()), w)));
        std::lock_guard g(m);
        in += chunk;
    });
    const std::string down = RandomBytes(1 << 20, 1);
    const std::string up = RandomBytes(1 << 20, 2);
    modem.Send(down);

    // Out: as much as the ring takes, again and again, while the line drains it.
    size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (sent < up.size() && std::chrono::steady_clock::now() < deadline) {
        const size_t room = static_cast<size_t>(std::max(0, d->OutputBufferFree()));
        const size_t n = std::min({room, up.size() - sent, size_t{4096}});
        if (n > 0 && d->PutOutputBlock(reinterpret_cast<const uint8_t*>(up.data()) + sent, n) == 0) sent += n;
        else std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(sent, up.size());
    EXPECT_TRUE(modem.WaitReceived(up.size(), 60s));
    EXPECT_TRUE(SpinUntil([&] { std::lock_guard g(m); return in.size() >= down.size(); }, 60s));
    {
        std::lock_guard g(m);
        EXPECT_TRUE(in == down) << "received " << in.size() << " bytes, not the ones sent";
    }
    EXPECT_TRUE(modem.Received() == up) << "the line got " << modem.ReceivedCount() << " bytes, not the ones written";
    EXPECT_EQ(d->LineErrors(), 0u);
    d->DeregisterMethodTriggerHandler(&in);
    port->SetOpen(false);
    EXPECT_EQ(port->PortState(), TPortState::Closed);
}

TEST_F(SerialPortTest, TriggerEventsArriveOnTheUserInterfaceThread) {
    PtyModem modem;
    auto port = MakePort(modem);
    std::string got;
    bool wrongThread = false;
    port->SetOnTriggerAvail([&](TTelCustomComPort* p, uint16_t count) {
        if (QThread::currentThread() != qApp->thread()) wrongThread = true;
        std::string chunk(count, '\0');
        chunk.resize(static_cast<size_t>(p->Dispatcher()->GetInputBlock(reinterpret_cast<uint8_t*>(chunk.data()), count)));
        got += chunk;
    });
    int opened = 0, closed = 0;
    port->AddOpenCloseListener(this, [&](TTelCustomComPort*, bool opening) { (opening ? opened : closed)++; });
    port->SetOpen(true);
    EXPECT_EQ(opened, 1);
    const std::string payload = RandomBytes(64 * 1024, 3);
    modem.Send(payload);
    EXPECT_TRUE(SpinUntil([&] { return got.size() >= payload.size(); }));
    EXPECT_TRUE(got == payload);
    EXPECT_FALSE(wrongThread);

    // A modem status trigger: the line hangs up, the carrier goes, one event.
    int modemEvents = 0;
    port->SetOnTriggerModemStatus([&](TTelCustomComPort*) { ++modemEvents; });
    const int32_t h = port->Dispatcher()->AddStatusTrigger(stModem);
    ASSERT_EQ(port->Dispatcher()->SetStatusTrigger(h, kMsDCD, true), 0);
    modem.HangUp();
    EXPECT_TRUE(SpinUntil([&] { return port->Dispatcher()->Device().HungUp(); })) << "hung up";
    EXPECT_TRUE(SpinUntil([&] { return modemEvents == 1; })) << int(port->Dispatcher()->GetModemStatus());
    EXPECT_TRUE(port->Dispatcher()->Device().HungUp());

    // No busy loop on the hung-up line: the process sleeps while it waits.
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = ProcessCpuSeconds();
    std::this_thread::sleep_for(1s);
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    EXPECT_LT(cpu, 0.5 * wall) << "CPU time while idle on a hung-up line";
    EXPECT_EQ(modemEvents, 1);
    port->SetOpen(false);
    EXPECT_EQ(closed, 1);
}

TEST_F(SerialPortTest, OpenErrorsAndTheAppliedFlowControl) {
    PtyModem modem;
    auto first = MakePort(modem);
    first->SetOpen(true);
    termios tio{};
    ASSERT_EQ(::tcgetattr(modem.MasterFd(), &tio), 0);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u) << "the flow settings reached the device";
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);

    auto second = MakePort(modem);
    try {
        second->SetOpen(true);
        FAIL() << "a held port opened twice";
    } catch (const EAlreadyOpen& e) {
        EXPECT_EQ(e.ErrorCode, -2008);
        EXPECT_STREQ(e.what(), "ie_Open - device already open");
    }
    EXPECT_EQ(second->PortState(), TPortState::Closed);

    TTelComPort missing;
    missing.SetComNumber(3);
    missing.SetDevicePathForTesting("/dev/no-such-port-here");
    try {
        missing.SetOpen(true);
        FAIL();
    } catch (const EBadId& e) {
        EXPECT_EQ(e.ErrorCode, -2001);
    }
    TTelComPort notATty;
    notATty.SetComNumber(3);
    notATty.SetDevicePathForTesting("/dev/null");
    EXPECT_THROW(notATty.SetOpen(true), EBadId);

    // No number: the prompt's answer, or ENoPortSelected.
    TTelComPort unnumbered;
    unnumbered.SetDevicePathForTesting(modem.SlavePath());
    unnumbered.PortPrompt = [] { return 0; };
    EXPECT_THROW(unnumbered.SetOpen(true), ENoPortSelected);
    first->SetOpen(false);
    unnumbered.PortPrompt = [] { return 4; };
    unnumbered.SetOpen(true);
    EXPECT_EQ(unnumbered.ComNumber(), 4);
    EXPECT_TRUE(unnumbered.Open());
    unnumbered.SetOpen(false);

    EXPECT_NE(PortPermissionMessage("/dev/ttyS0").find("\"dialout\" group"), std::string::npos);
    EXPECT_EQ(Win32ErrorFromErrno(ENOENT), -2);
    EXPECT_EQ(Win32ErrorFromErrno(EBUSY), -5);
    EXPECT_EQ(Win32ErrorFromErrno(EACCES), -5);
    EXPECT_EQ(MessageForCode(Win32ErrorFromErrno(EINVAL)), "The parameter is incorrect. ");
}

TEST_F(SerialPortTest, FlushUnderXOffAndABackedUpLineReturnsAtOnce) {
    PtyModem modem;
    auto port = MakePort(modem);
    port->SetSWFlowOptions(swfTransmit);
    port->SetOpen(true);
    TTelBaseDispatcher* d = port->Dispatcher();
    modem.SendXOff();
    ASSERT_TRUE(SpinUntil([&] { return d->TransmitHeld(); }));
    ASSERT_EQ(d->PutOutputString(std::string(1000, 'p')), 0);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(modem.ReceivedCount(), 0u) << "held by XOff";
    port->FlushOutputBuffer();
    EXPECT_EQ(d->OutputBufferUsed(), 0);
    modem.SendXOn();
    ASSERT_TRUE(SpinUntil([&] { return !d->TransmitHeld(); }));
    ASSERT_EQ(d->PutOutputString("after\r"), 0);
    EXPECT_TRUE(modem.WaitLine("after", 10s)) << "the flushed bytes are gone, new ones flow";
    EXPECT_EQ(modem.Received(), "after\r");

    // The partner stops reading: the pty and then the ring fill up; a flush
    // still empties the ring at once.
    modem.SetReading(false);
    const std::string block(4096, 'q');
    int refused = 0;
    for (int i = 0; i < 200 && refused == 0; ++i) {
        if (d->PutOutputString(block) != 0) ++refused;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(refused, 1) << "the ring filled";
    port->FlushOutputBuffer();
    EXPECT_EQ(d->OutputBufferUsed(), 0);
    modem.SetReading(true);
    port->SetOpen(false);
}

TEST_F(SerialPortTest, CloseFromInsideAHandlerDefersAndAReopenFollows) {
    PtyModem modem;
    auto port = MakePort(modem);
    int portCloseEvents = 0;
    TPortState stateAtClose = TPortState::Open;
    port->OnPortClose = [&](TTelCustomComPort* p) {
        ++portCloseEvents;
        stateAtClose = p->PortState();
    };
    bool reopenAsked = false;
    port->SetOnTriggerAvail([&](TTelCustomComPort* p, uint16_t) {
        if (p->PortState() != TPortState::Open) return;
        p->SetOpen(false);
        EXPECT_EQ(p->PortState(), TPortState::Closing) << "the dispatch thread is still delivering";
        if (!reopenAsked) {
            reopenAsked = true;
            p->SetOpen(true);  // taken as a reopen once the close is done
            EXPECT_FALSE(p->Open());
        }
    });
    int finished = 0;
    QObject::connect(port.get(), &TTelCustomComPort::CloseFinished, [&] { ++finished; });
    port->SetOpen(true);
    modem.Send("RING\r\n");
    ASSERT_TRUE(SpinUntil([&] { return finished == 1; }));
    EXPECT_EQ(portCloseEvents, 1);
    EXPECT_EQ(stateAtClose, TPortState::Closing) << "OnPortClose comes before the close has finished";
    EXPECT_TRUE(port->Open()) << "reopened after the deferred close";
    ASSERT_NE(port->Dispatcher(), nullptr);
    EXPECT_TRUE(port->Dispatcher()->ThreadsRunning());
    port->SetOnTriggerAvail({});
    port->SetOpen(false);
    EXPECT_EQ(port->PortState(), TPortState::Closed);
}

// A close the window's thread asks for while a delivery waits for that thread
// (data came in and the thread had not got to its handler yet, as on a loaded
// machine) closes the device before it returns: the port is closed, its lock
// gone, and an open at once takes the device again.
TEST_F(SerialPortTest, ACloseWhileADeliveryWaitsForTheWindowsThreadClosesAtOnce) {
    PtyModem modem;
    auto port = MakePort(modem);
    int handled = 0;
    port->SetOnTriggerAvail([&](TTelCustomComPort*, uint16_t) { ++handled; });
    port->SetOpen(true);
    TTelBaseDispatcher* d = port->Dispatcher();
    modem.Send("RING\r\n");
    // The window's thread runs no event here: the delivery waits for it.
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!d->Delivering() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(d->Delivering());
    port->SetOpen(false);
    EXPECT_EQ(port->PortState(), TPortState::Closed);
    PosixSerialDevice other;
    EXPECT_EQ(other.Open(modem.SlavePath()), 0) << std::strerror(other.LastOpenErrno());
    other.Close();
    port->SetOpen(true);
    ASSERT_TRUE(port->Open());
    // What the closed port's round left for this thread runs now: neither its
    // handler nor the end of its close touches the port opened again, which
    // stays open and hears the line.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0) << "the handler of a closed port ran";
    EXPECT_EQ(port->PortState(), TPortState::Open);
    modem.Send("OK\r\n");
    EXPECT_TRUE(SpinUntil([&] { return handled > 0; }));
    port->SetOpen(false);
    EXPECT_EQ(port->PortState(), TPortState::Closed);
}

// The port's lock goes with its close, whatever uses the port when it
// closes: a read under way (the line sends without a pause), a write that
// cannot drain (the line stops reading, the ring and the device's queue
// full), an exchange a component runs on its own thread waiting for an
// answer, the close asked for from inside a delivery, a thread still inside
// a call on the port's descriptor, or a child process started meanwhile that
// holds a copy of it (as one does between its fork and its exec). Opened
// again at once, the device is taken, its lock with it, by this program or
// another.
TEST_F(SerialPortTest, ThePortsLockGoesWithItsCloseWhateverUsesThePort) {
    enum class Busy { Reading, WriteThatCannotDrain, OwnThreadWait, InsideADelivery, ThreadInACall, ChildsCopy };
    struct Case {
        const char* name;
        Busy busy;
    };
    for (const Case& c : {Case{"a read", Busy::Reading}, Case{"a write that cannot drain", Busy::WriteThatCannotDrain},
                          Case{"an own thread's wait", Busy::OwnThreadWait},
                          Case{"a close inside a delivery", Busy::InsideADelivery},
                          Case{"a thread inside a call on the descriptor", Busy::ThreadInACall},
                          Case{"a child's copy of the descriptor", Busy::ChildsCopy}}) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer reports the call racing the close, which this
        // row makes on purpose; the child's copy shows the same lock.
        if (c.busy == Busy::ThreadInACall) continue;
#endif
        PtyModem modem;
        auto port = MakePort(modem);
        const int rounds = c.busy == Busy::ThreadInACall || c.busy == Busy::ChildsCopy ? 3 : 20;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            port->SetOpen(true);
            ASSERT_TRUE(port->Open());
            TTelBaseDispatcher* d = port->Dispatcher();
            std::thread own;
            std::atomic<bool> ownWaiting{false};
            int toChild[2] = {-1, -1};
            pid_t child = -1;
            switch (c.busy) {
            case Busy::Reading:
                modem.Send(std::string(64 * 1024, 'r'));
                ASSERT_TRUE(SpinUntil([&] { return d->InBuffUsed() > 0; }));
                break;
            case Busy::WriteThatCannotDrain: {
                modem.SetReading(false);
                const std::string block(4096, 'w');
                for (int i = 0; i < 200 && d->PutOutputString(block) == 0; ++i) std::this_thread::sleep_for(1ms);
                ASSERT_GT(d->OutputBufferUsed(), 0);
                break;
            }
            case Busy::OwnThreadWait:
                d->BeginOwnThreadExchange();
                own = std::thread([d, &ownWaiting] {
                    ownWaiting = true;
                    uint8_t b[64];
                    while (!d->ReleaseWanted()) {
                        d->GetInputBlock(b, sizeof b);
                        std::this_thread::sleep_for(2ms);
                    }
                    d->EndOwnThreadExchange();
                });
                ASSERT_TRUE(SpinUntil([&] { return ownWaiting.load(); }));
                break;
            case Busy::InsideADelivery: {
                bool closed = false;
                port->SetOnTriggerAvail([&closed](TTelCustomComPort* p, uint16_t) {
                    if (closed) return;
                    closed = true;
                    p->SetOpen(false);
                });
                modem.Send("RING\r\n");
                ASSERT_TRUE(SpinUntil([&] { return port->PortState() == TPortState::Closed; }));
                port->SetOnTriggerAvail({});
                break;
            }
            case Busy::ThreadInACall: {
                // Inside poll on the port's descriptor until the line speaks,
                // which it does only once the port is open again.
                const int fd = d->Device().PollHandle();
                ASSERT_GE(fd, 0);
                own = std::thread([fd, &ownWaiting] {
                    pollfd p{fd, POLLPRI, 0};
                    ownWaiting = true;
                    ::poll(&p, 1, 3000);
                });
                ASSERT_TRUE(SpinUntil([&] { return ownWaiting.load(); }));
                std::this_thread::sleep_for(20ms);
                break;
            }
            case Busy::ChildsCopy:
                ASSERT_EQ(::pipe2(toChild, O_CLOEXEC), 0);
                child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    ::close(toChild[1]);
                    char b;
                    [[maybe_unused]] const ssize_t n = ::read(toChild[0], &b, 1);
                    ::_exit(0);
                }
                ::close(toChild[0]);
                break;
            }
            port->SetOpen(false);
            ASSERT_EQ(port->PortState(), TPortState::Closed);
            // Taken again at once: by another user of the device, then by the port.
            PosixSerialDevice other;
            EXPECT_EQ(other.Open(modem.SlavePath()), 0) << std::strerror(other.LastOpenErrno());
            other.Close();
            bool reopened = false;
            try {
                port->SetOpen(true);
                reopened = port->Open();
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
            EXPECT_TRUE(reopened);
            port->SetOpen(false);
            modem.SetReading(true);
            if (own.joinable()) own.join();
            if (child > 0) {
                ::close(toChild[1]);
                int status = 0;
                ::waitpid(child, &status, 0);
            }
        }
    }
}

// A close asked for inside a delivery finishes on the dispatch thread once
// its round is over; a component may begin an exchange on its own thread
// meanwhile (the port still hands out its dispatcher while it closes). That
// exchange is asked to give up and is waited for before the device closes:
// the device is never closed under it.
TEST_F(SerialPortTest, AnExchangeBegunWhileACloseWaitsEndsBeforeTheDeviceCloses) {
    PtyModem modem;
    auto port = MakePort(modem);
    std::thread own;
    std::atomic<bool> closedUnderIt{false};
    std::atomic<bool> ended{false};
    port->SetOnTriggerAvail([&](TTelCustomComPort* p, uint16_t) {
        if (own.joinable()) return;
        TTelBaseDispatcher* d = p->Dispatcher();
        p->SetOpen(false);
        ASSERT_EQ(p->PortState(), TPortState::Closing);
        d->BeginOwnThreadExchange();
        own = std::thread([d, &closedUnderIt, &ended] {
            while (!d->ReleaseWanted()) {
                d->FlushInputBuffer();
                std::this_thread::sleep_for(1ms);
            }
            // Asked to give up: the device is still there.
            closedUnderIt = !d->IsOpen();
            ended = true;
            d->EndOwnThreadExchange();
        });
    });
    int finished = 0;
    QObject::connect(port.get(), &TTelCustomComPort::CloseFinished, [&] { ++finished; });
    port->SetOpen(true);
    modem.Send("RING\r\n");
    ASSERT_TRUE(SpinUntil([&] { return finished == 1; }));
    ASSERT_TRUE(own.joinable());
    own.join();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(closedUnderIt) << "the device closed while an exchange on its own thread still used it";
    EXPECT_EQ(port->PortState(), TPortState::Closed);
    port->SetOnTriggerAvail({});
}

TEST_F(SerialPortTest, AThousandOpensLeakNoDescriptorAndNoThread) {
    PtyModem modem;
    auto port = MakePort(modem);
    port->SetOpen(true);
    port->SetOpen(false);
    const size_t fds = CountEntries("/proc/self/fd");
    const size_t threads = CountEntries("/proc/self/task");
    for (int i = 0; i < 1000; ++i) {
        port->SetOpen(true);
        ASSERT_TRUE(port->Open()) << i;
        port->SetOpen(false);
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), threads);
}

TEST_F(SerialPortTest, ProbeAndSelectPortListOnlyPortsThatExist) {
    EXPECT_FALSE(TTelCustomComPort::ProbeSerialPort(0));
    EXPECT_FALSE(TTelCustomComPort::ProbeDevice("/dev/no-such-port-here"));
    PtyModem a, b;
    EXPECT_TRUE(TTelCustomComPort::ProbeDevice(a.SlavePath()));
    // Held by a port: still there.
    auto held = MakePort(a);
    held->SetOpen(true);
    EXPECT_TRUE(TTelCustomComPort::ProbeDevice(a.SlavePath()));

    PortTree tree(a, b);
    const std::string& devRoot = tree.devRoot;
    Registry& registry = tree.registry;

    const auto ports = ListSerialPorts(registry, devRoot);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].Number, 1) << "the first free number";
    EXPECT_EQ(ports[0].Device, devRoot + "/serial/by-id/usb-Modem_1234-if00") << "the stable name";
    EXPECT_FALSE(ports[0].Mapped);
    EXPECT_EQ(ports[1].Number, 3);
    EXPECT_EQ(ports[1].Device, a.SlavePath());
    EXPECT_TRUE(ports[1].Mapped);

    // Choosing a port records it in the map and as the modem's port.
    ASSERT_TRUE(RecordModemPort(registry, ports[0]));
    EXPECT_EQ(ComPortDevice(registry, 1), ports[0].Device);
    EXPECT_EQ(registry.ReadString(kModemClassKey, "AttachedTo").value_or(""), "COM1");
    EXPECT_EQ(FindModemPort(registry).Port, 0);

    held->SetOpen(false);
}

TEST_F(SerialPortTest, SettingsOnAnOpenPortReachTheDevice) {
    PtyModem modem;
    auto port = MakePort(modem);
    port->SetOpen(true);
    port->SetBaud(57600);
    termios tio{};
    ASSERT_EQ(::tcgetattr(modem.MasterFd(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B57600));
    port->SetBaud(14400);  // not a standard termios speed
    EXPECT_EQ(port->Dispatcher()->DeviceState().Baud, 14400);
    port->SetHWFlowOptions(0);
    ASSERT_EQ(::tcgetattr(modem.MasterFd(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    port->SetDTR(false);
    EXPECT_FALSE(port->DTR()) << "a pty takes DTR changes without effect";
    EXPECT_EQ(port->Dispatcher()->GetModemStatus() & (kMsCTS | kMsDSR | kMsDCD), kMsCTS | kMsDSR | kMsDCD)
        << "a pty answers its missing modem lines as on";
    port->SetOpen(false);
}

// A port another program holds (it took the port's lock, as serial programs
// do, and did not make the line exclusive) is refused busy, and the refusal
// leaves the line as it found it: once the other program lets it go, it opens
// the port again, as an ordinary user. Held by this program, a second open is
// refused, and the first closes and opens again, an ordinary user after it.
TEST(PosixSerialDeviceTest, APortFoundTakenIsLeftAsItWasFound) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string name = ::ptsname(master);
    ASSERT_EQ(::chmod(name.c_str(), 0666), 0);
    auto openAsOrdinaryUser = [&name] {
        test::AsOrdinaryUser user;
        EXPECT_TRUE(user.Ordinary());
        const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        const int err = errno;
        if (fd >= 0) ::close(fd);
        return fd >= 0 ? 0 : err;
    };

    const int other = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    PosixSerialDevice device;
    EXPECT_EQ(device.Open(name), Win32ErrorFromErrno(EBUSY));
    EXPECT_EQ(device.LastOpenErrno(), EBUSY);
    EXPECT_FALSE(device.IsOpen());
    ::close(other);
    EXPECT_EQ(openAsOrdinaryUser(), 0) << std::strerror(openAsOrdinaryUser());

    PosixSerialDevice first, second;
    ASSERT_EQ(first.Open(name), 0);
    EXPECT_EQ(openAsOrdinaryUser(), EBUSY);  // the holder's line is exclusive while it holds it
    EXPECT_EQ(second.Open(name), Win32ErrorFromErrno(EBUSY));
    EXPECT_EQ(second.LastOpenErrno(), EBUSY);
    first.Close();
    ASSERT_EQ(first.Open(name), 0);
    first.Close();
    EXPECT_EQ(openAsOrdinaryUser(), 0);
    {
        test::AsOrdinaryUser user;
        PosixSerialDevice mine;
        EXPECT_EQ(mine.Open(name), 0) << std::strerror(mine.LastOpenErrno());
        mine.Close();
    }
    ::close(master);
}

} // namespace
} // namespace vl
