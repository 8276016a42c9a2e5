#pragma once
// The modem line of the dialogue tests: the pty slave of a test modem opened
// raw, read and written directly. It stands where the serial port's
// dispatcher stands in the program.
#include "fax/FaxModem.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace vltest {

class PtyModemLine : public vl::IFaxModemLine {
public:
    explicit PtyModemLine(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            throw std::runtime_error("cannot open " + path);
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~PtyModemLine() override { ::close(fd_); }

    int PutOutput(const std::string& bytes) override
    {
        written += bytes;
        size_t off = 0;
        while (off < bytes.size()) {
            ssize_t w = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (w > 0) {
                off += size_t(w);
                continue;
            }
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return -1;
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 1000) <= 0)
                return -1;
        }
        return 0;
    }
    size_t GetInput(uint8_t* buf, size_t max, int waitMs) override
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0 || !(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR))
                ::usleep(unsigned(waitMs) * 1000);  // the line is gone: no spinning
            return 0;
        }
        ssize_t n = ::read(fd_, buf, max);
        return n > 0 ? size_t(n) : 0;
    }
    void FlushInput() override { ::tcflush(fd_, TCIFLUSH); }
    bool SetDispatchBusy(bool on) override
    {
        bool old = busy;
        busy = on;
        return old;
    }

    std::string written;
    bool busy = false;

private:
    int fd_ = -1;
};

}  // namespace vltest
