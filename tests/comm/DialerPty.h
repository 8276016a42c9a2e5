#pragma once
// A pseudo-terminal standing in for a modem's serial device: the dialer opens
// the slave by its path; the test reads what was written from the master.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace vl::test {

class DialerPty {
public:
    DialerPty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << errno;
            return;
        }
        slave_ = ::ptsname(master_);
        // A modem port in raw mode: the bytes arrive as written. The slave stays
        // open here so that its settings hold between the dialer's opens.
        keeper_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        ::tcgetattr(keeper_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(keeper_, TCSANOW, &tio);
    }
    ~DialerPty() {
        if (keeper_ >= 0) ::close(keeper_);
        if (master_ >= 0) ::close(master_);
    }
    DialerPty(const DialerPty&) = delete;
    DialerPty& operator=(const DialerPty&) = delete;

    const std::string& Slave() const { return slave_; }
    int Master() const { return master_; }
    int Keeper() const { return keeper_; }

    // What the dialer wrote: reads until `expected` bytes came or nothing more
    // arrives for a while.
    std::string Read(size_t expected = 0, int quietMs = 300) {
        std::string out;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            pollfd p{master_, POLLIN, 0};
            const int wait = expected && out.size() >= expected ? 0 : quietMs;
            if (::poll(&p, 1, wait) <= 0) break;
            char buffer[256];
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // The modem stops the port's output (XOFF with the port's IXON on).
    void StallOutput() {
        termios tio{};
        ::tcgetattr(keeper_, &tio);
        tio.c_iflag |= IXON;
        tio.c_cc[VSTOP] = 0x13;
        tio.c_cc[VSTART] = 0x11;
        ::tcsetattr(keeper_, TCSANOW, &tio);
        const char xoff = 0x13;
        ASSERT_EQ(::write(master_, &xoff, 1), 1);
        // Let the line discipline see it.
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, 100);
    }

private:
    int master_ = -1;
    int keeper_ = -1;
    std::string slave_;
};

} // namespace vl::test
