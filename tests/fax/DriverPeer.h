#pragma once
// The driver side of the fax printer hand-off for tests: raw messages sent on
// a thread of their own while the test's thread serves the interface.
#include "fax/FaxDriverChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vl::test {

inline QCoreApplication& CoreApp() {
    static int argc = 1;
    static char name[] = "vellichorum-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

// Delivers what is pending, then rests a moment (no busy wait).
inline void PumpEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
}

// Runs work on a thread while the calling thread processes events; returns
// when the work is done (or after limitMs, then false).
inline bool ServeWhile(const std::function<void()>& work, int limitMs = 60000) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    QElapsedTimer clock;
    clock.start();
    while (!done && clock.elapsed() < limitMs) PumpEvents();
    t.join();
    return done;
}

// What a raw connection saw: the bytes the program sent back before it closed.
struct RawExchange {
    bool Connected = false;
    std::vector<uint8_t> Reply;
};

// Connects, sends bytes as they are, shuts the sending side when closeAfter,
// and reads what comes back until the program closes (or 5 s pass).
inline RawExchange SendRaw(const std::string& path, const std::vector<uint8_t>& bytes, bool closeAfter = false) {
    RawExchange ex;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return ex;
    }
    ex.Connected = true;
    if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (closeAfter) ::shutdown(fd, SHUT_WR);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    uint8_t buf[1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        ex.Reply.insert(ex.Reply.end(), buf, buf + n);
    }
    ::close(fd);
    return ex;
}

inline std::vector<uint8_t> MessageBytes(uint8_t event, const std::string& text) {
    const TDriverMessageBytes b = EncodeDriverMessage(event, text);
    return {b.begin(), b.end()};
}

} // namespace vl::test
