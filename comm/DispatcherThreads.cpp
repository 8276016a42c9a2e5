// The dispatcher's threads: a dispatch thread that runs a round on input, on a
// wake-up and at least every 50 ms, and a writer thread that drains the output
// ring whenever the device can take bytes. Both sleep in poll() on the device and
// an eventfd, so stopping them is a write to the eventfd and a join.
#include "comm/Dispatcher.h"

#include "comm/ResultCodes.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vl {

namespace {
constexpr int kDispatchRoundMs = 50;
constexpr int kWriterIdleMs = 500;

void Signal(int fd) {
    if (fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

void Drain(int fd) {
    uint64_t value;
    [[maybe_unused]] const ssize_t n = ::read(fd, &value, sizeof value);
}
} // namespace

void TTelBaseDispatcher::WakeWriter() { Signal(writerWakeFd_); }
void TTelBaseDispatcher::WakeDispatcher() { Signal(wakeFd_); }

int32_t TTelBaseDispatcher::StartDispatcherThreads() {
    if (device_->PollHandle() < 0) return 0;  // driven by hand
    if (threadsRunning_) return 0;
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    writerWakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0 || writerWakeFd_ < 0) {
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (writerWakeFd_ >= 0) ::close(writerWakeFd_);
        wakeFd_ = writerWakeFd_ = -1;
        return kErrNoHandles;
    }
    stopThreads_ = false;
    threadsRunning_ = true;
    activeThreads_ += 2;
    try {
        dispatchThread_ = std::thread([this] { DispatchThreadMain(); });
        writerThread_ = std::thread([this] { WriterThreadMain(); });
    } catch (...) {
        // No threads: stop what started and report it.
        if (!dispatchThread_.joinable()) --activeThreads_;
        --activeThreads_;
        StopDispatcherThreads();
        return kErrNoHandles;
    }
    return 0;
}

void TTelBaseDispatcher::StopDispatcherThreads() {
    stopThreads_ = true;
    WakeWriter();
    WakeDispatcher();
    {
        std::lock_guard g(joinMutex_);
        if (writerThread_.joinable()) writerThread_.join();
    }
    if (std::this_thread::get_id() != dispatchThread_.get_id()) {
        std::lock_guard g(dispatchJoinMutex_);
        if (dispatchThread_.joinable()) dispatchThread_.join();
        threadsRunning_ = false;
        if (wakeFd_ >= 0) ::close(wakeFd_);
        if (writerWakeFd_ >= 0) ::close(writerWakeFd_);
        wakeFd_ = writerWakeFd_ = -1;
    }
}

void TTelBaseDispatcher::DispatchThreadMain() {
    const int fd = device_->PollHandle();
    while (!stopThreads_ && !closePending_) {
        bool ringFull;
        {
            std::lock_guard g(inLock_);
            ringFull = InputCount() >= static_cast<int32_t>(kInputRingSize);
        }
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
        // A full ring is not read (the device keeps the bytes); a hung-up line is
        // not polled (it would report its hang-up at once, forever).
        if (!ringFull && !device_->HungUp()) fds[1] = {fd, POLLIN, 0};
        const int n = ::poll(fds, 2, kDispatchRoundMs);
        if (n < 0 && errno != EINTR) {
            // poll itself failed: wait a round instead of spinning.
            ::poll(nullptr, 0, kDispatchRoundMs);
        }
        if (fds[0].revents & POLLIN) Drain(wakeFd_);
        if (stopThreads_) break;
        if (releaseWaiters_.load() > 0) {
            // A component going away waits for the step: it gets it before the next round.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        // Read when the device said so; a full ring is read again each round as
        // handlers make room.
        DispatchOnce(ringFull || (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0);
    }
    // A close requested inside a handler finishes here, on the way out. An
    // exchange a component began on its own thread while the close waited
    // (the port still hands out its dispatcher meanwhile) gives up and is
    // waited for first: no thread is left using the device when it closes.
    if (closePending_) {
        ReleaseOwnThreadExchanges();
        FinishClosePort();
    }
    --activeThreads_;
}

void TTelBaseDispatcher::WriterThreadMain() {
    const int fd = device_->PollHandle();
    while (!stopThreads_) {
        bool pending;
        {
            std::lock_guard g(outLock_);
            pending = !outRing_.empty() && OutputCountLocked() > 0 && !txHeld_;
        }
        pollfd fds[2] = {{writerWakeFd_, POLLIN, 0}, {pending ? fd : -1, POLLOUT, 0}};
        const int n = ::poll(fds, 2, pending ? kDispatchRoundMs : kWriterIdleMs);
        if (n < 0 && errno != EINTR) ::poll(nullptr, 0, kDispatchRoundMs);
        if (fds[0].revents & POLLIN) Drain(writerWakeFd_);
        if (stopThreads_) break;
        if (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) {
            while (!stopThreads_ && WriterStep() > 0) {}
        }
    }
    --activeThreads_;
}

} // namespace vl
