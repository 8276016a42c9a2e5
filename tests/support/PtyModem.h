#pragma once
// A line partner on a pseudo-terminal for tests of the serial port and of what
// runs over it. The program opens SlavePath() as its port; a thread on the master
// keeps everything the program sends, answers command lines from a script of
// exchanges (with a delay each, if asked), and on request sends bursts of bytes,
// XOff/XOn, stops reading (so the program's output backs up), or hangs up (closes
// the master). Header-only; needs only libc (openpty is in glibc).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {

class PtyModem {
public:
    // When a line (CR-ended, without its CR/LF) equals Dte, Reply is sent after
    // DelayMs. Replies are sent as given (write "\r\nOK\r\n" for a verbose modem).
    struct Exchange {
        std::string Dte;
        std::string Reply;
        int DelayMs = 0;
    };

    PtyModem() {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
        slavePath_ = name;
        termios tio{};
        ::tcgetattr(slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
        // Kept open so the master sees no hang-up between two opens of the port.
        slaveHold_ = slave;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slaveHold_, F_SETFD, FD_CLOEXEC);
        wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        thread_ = std::thread([this] { Run(); });
    }

    ~PtyModem() {
        stop_ = true;
        Wake();
        thread_.join();
        std::lock_guard g(m_);
        if (master_ >= 0) ::close(master_);
        if (slaveHold_ >= 0) ::close(slaveHold_);
        ::close(wake_);
    }
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    // The master's descriptor, for tests that drive it themselves (Pause() first).
    int MasterFd() const { return master_; }

    void SetScript(std::vector<Exchange> script) {
        std::lock_guard g(m_);
        script_ = std::move(script);
    }
    // Queues bytes for the program, sent as fast as the line takes them.
    void Send(const std::string& bytes) {
        {
            std::lock_guard g(m_);
            out_.insert(out_.end(), bytes.begin(), bytes.end());
        }
        Wake();
    }
    void SendXOff() { Send(std::string(1, '\x13')); }
    void SendXOn() { Send(std::string(1, '\x11')); }
    // Stops (false) or resumes reading what the program sends.
    void SetReading(bool on) {
        reading_ = on;
        Wake();
    }
    // Closes the master: the program's side of the line hangs up.
    void HangUp() {
        std::lock_guard g(m_);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        Wake();
    }

    std::string Received() const {
        std::lock_guard g(m_);
        return received_;
    }
    size_t ReceivedCount() const {
        std::lock_guard g(m_);
        return received_.size();
    }
    std::vector<std::string> Lines() const {
        std::lock_guard g(m_);
        return lines_;
    }
    bool AllSent() const {
        std::lock_guard g(m_);
        return out_.empty();
    }
    // Waits until at least count bytes arrived.
    bool WaitReceived(size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
    }
    bool WaitLine(const std::string& line, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, timeout, [&] {
            for (const auto& l : lines_)
                if (l == line) return true;
            return false;
        });
    }

private:
    void Wake() {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }

    void Run() {
        std::vector<char> buffer(65536);
        while (!stop_) {
            int fd;
            bool pendingOut;
            std::chrono::steady_clock::time_point nextReply{};
            {
                std::lock_guard g(m_);
                fd = master_;
                pendingOut = !out_.empty();
                if (!delayed_.empty()) nextReply = delayed_.front().first;
            }
            // A pty master does not always wake its writer when room comes free:
            // while bytes wait, look again soon.
            int timeout = pendingOut ? 1 : 20;
            if (nextReply != std::chrono::steady_clock::time_point{}) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextReply - std::chrono::steady_clock::now()).count();
                timeout = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(left, 20)));
            }
            pollfd fds[2] = {{wake_, POLLIN, 0}, {fd, static_cast<short>((reading_ ? POLLIN : 0) | (pendingOut ? POLLOUT : 0)), 0}};
            ::poll(fds, fd >= 0 ? 2 : 1, timeout);
            if (fds[0].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] ssize_t n = ::read(wake_, &v, sizeof v);
            }
            if (fd < 0) continue;
            std::lock_guard g(m_);
            if (master_ < 0) continue;
            const auto now = std::chrono::steady_clock::now();
            while (!delayed_.empty() && delayed_.front().first <= now) {
                out_.insert(out_.end(), delayed_.front().second.begin(), delayed_.front().second.end());
                delayed_.pop_front();
            }
            if (reading_ && (fds[1].revents & POLLIN)) {
                const ssize_t n = ::read(master_, buffer.data(), buffer.size());
                if (n > 0) {
                    received_.append(buffer.data(), static_cast<size_t>(n));
                    Scan();
                    cv_.notify_all();
                }
            }
            while (!out_.empty()) {
                const size_t chunk = std::min(out_.size(), buffer.size());
                std::copy_n(out_.begin(), chunk, buffer.begin());
                const ssize_t n = ::write(master_, buffer.data(), chunk);
                if (n <= 0) break;
                out_.erase(out_.begin(), out_.begin() + n);
            }
        }
    }

    // Command lines in what arrived since the last scan, answered from the script.
    void Scan() {
        for (; scanned_ < received_.size(); ++scanned_) {
            const char c = received_[scanned_];
            if (c == '\r' || c == '\n') {
                if (!line_.empty()) {
                    lines_.push_back(line_);
                    for (const auto& e : script_) {
                        if (e.Dte != line_) continue;
                        delayed_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(e.DelayMs), e.Reply});
                        break;
                    }
                }
                line_.clear();
            } else if (line_.size() < 4096) {
                line_.push_back(c);
            }
        }
    }

    int master_ = -1;
    int slaveHold_ = -1;
    int wake_ = -1;
    std::string slavePath_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{true};
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::string received_;
    size_t scanned_ = 0;
    std::string line_;
    std::vector<std::string> lines_;
    std::vector<Exchange> script_;
    std::deque<char> out_;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> delayed_;
    std::thread thread_;
};

} // namespace vl::test
