/*
 * Opens a pty slave raw and non-blocking and talks to whatever holds the master. Input passes
 * through one buffer shared by ReadFor and Line, so bytes that one call reads but does not return
 * are there for the next, whichever of the two it is. Time-outs are measured against a
 * steady-clock deadline, so input arriving in small pieces does not extend them.
 */
#pragma once
// A bare terminal on a pty slave, for tests of the test modems themselves
// (the program's own port is not involved): send bytes, read reply lines.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace vltest {

class RawDte {
public:
    explicit RawDte(const std::string& path)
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
    ~RawDte() { ::close(fd_); }

    void Send(const std::string& bytes)
    {
        size_t off = 0;
        // The descriptor is non-blocking, so one write may take only part of the bytes. The loop
        // goes on from `off` and returns only when all of them have been taken.
        while (off < bytes.size()) {
            ssize_t w = ::write(fd_, bytes.data() + off, bytes.size() - off);
            if (w > 0)
                off += size_t(w);
            else {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    void Command(const std::string& cmd) { Send(cmd + "\r"); }

    // Reads raw bytes for up to Ms (returns early once Until is seen).
    std::string ReadFor(int ms, const std::string& until = {})
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // The buffer is searched before the time is checked, so text already read is found
            // even with Ms 0. With "OK\r\nRING" buffered and Until "OK", the call returns "OK" and
            // keeps "\r\nRING".
            if (!until.empty()) {
                size_t at = buf_.find(until);
                if (at != std::string::npos) {
                    std::string out = buf_.substr(0, at + until.size());
                    buf_.erase(0, at + until.size());
                    return out;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) > 0) {
                char b[4096];
                ssize_t n = ::read(fd_, b, sizeof b);
                if (n > 0)
                    buf_.append(b, size_t(n));
                else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    break;
            }
        }
        // Reached on time-out, end of file or a read error: everything buffered is handed over, so
        // the caller must check whether Until is in it.
        std::string out = buf_;
        buf_.clear();
        return out;
    }

    // The next non-empty CR/LF-ended line, or "" on time-out.
    std::string Line(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // Line ends are skipped at the start rather than after a line: "\r\nOK\r\n" gives "OK"
            // and leaves "\r\n" for the next call to drop. A line without its end yet stays
            // buffered on time-out.
            while (!buf_.empty() && (buf_[0] == '\r' || buf_[0] == '\n'))
                buf_.erase(0, 1);
            size_t at = buf_.find_first_of("\r\n");
            if (at != std::string::npos) {
                std::string out = buf_.substr(0, at);
                buf_.erase(0, at);
                return out;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                            .count();
            if (left <= 0)
                return {};
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) > 0) {
                char b[4096];
                ssize_t n = ::read(fd_, b, sizeof b);
                if (n > 0)
                    buf_.append(b, size_t(n));
                else if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                    return {};
            }
        }
    }

    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string buf_;
};

}  // namespace vltest
