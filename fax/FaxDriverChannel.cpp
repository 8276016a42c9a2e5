/*
 * Carries the fixed-size messages of the fax printer hand-off over a Unix stream socket and works
 * out where that socket lies. An exchange runs in strict order: connect, check who listens, send
 * the whole message, then, if an answer is wanted, collect and decode it before a deadline.
 * Nothing is kept between exchanges, and a failure comes back as false with a reason in the error
 * text.
 */
#include "fax/FaxDriverChannel.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace vl {

// The array starts zeroed, so the bytes after the text need no clearing. A text "ab" with event 1
// gives 1, 2, 'a', 'b' and 253 zeros; one of 300 characters gets length byte 255 and fills the
// array to its last byte.
TDriverMessageBytes EncodeDriverMessage(uint8_t event, std::string_view text) {
    TDriverMessageBytes bytes{};
    const size_t n = std::min(text.size(), kDriverTextMax);
    bytes[0] = event;
    bytes[1] = static_cast<uint8_t>(n);
    std::memcpy(bytes.data() + 2, text.data(), n);
    return bytes;
}

bool DecodeDriverMessage(const uint8_t* bytes, size_t size, TDriverMessage& message, std::string& error) {
    if (size != kDriverMessageSize) {
        error = size < kDriverMessageSize ? "short message (" + std::to_string(size) + " bytes)"
                                          : "oversized message (" + std::to_string(size) + " bytes)";
        return false;
    }
    message.Event = bytes[0];
    // The length byte cannot pass the 255 characters that follow it.
    message.Text.assign(reinterpret_cast<const char*>(bytes) + 2, bytes[1]);
    return true;
}

namespace {

// An unset variable and an empty one both come back as an empty string, so callers fall through to
// their next choice either way.
std::string EnvText(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

constexpr const char* kSocketTail = "/vellichorum/TelFaxCnv";

} // namespace

std::string DriverSocketPath() {
    std::string folder = EnvText("VELLICHORUM_RUNTIME_DIR");
    // The user's number is added only to a folder that was set; added to an empty one it would
    // give "/1000", and the fallbacks below would be skipped.
    if (!folder.empty()) folder += "/" + std::to_string(::getuid());
    if (folder.empty()) {
        const std::string home = EnvText("VELLICHORUM_HOME");
        if (!home.empty()) folder = home + "/run";
    }
    if (folder.empty()) folder = EnvText("XDG_RUNTIME_DIR");
    if (folder.empty()) folder = "/run/user/" + std::to_string(::getuid());
    return folder + kSocketTail;
}

// Home and XDG folders are not consulted here, because the caller's environment describes the
// caller and not user uid.
std::string DriverSocketPathForUser(uid_t uid) {
    std::string folder = EnvText("VELLICHORUM_RUNTIME_DIR");
    folder = folder.empty() ? "/run/user/" + std::to_string(uid) : folder + "/" + std::to_string(uid);
    return folder + kSocketTail;
}

namespace {

// Owns one descriptor and closes it on every return path; copying is barred because two owners
// would close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool SendDriverMessage(const std::string& socketPath, uint8_t event, std::string_view text, bool expectAnswer,
                       int timeoutMs, TDriverMessage& answer, std::string& error) {
    return SendDriverMessage(socketPath, event, text, expectAnswer, timeoutMs, answer, error, ::geteuid());
}

bool SendDriverMessage(const std::string& socketPath, uint8_t event, std::string_view text, bool expectAnswer,
                       int timeoutMs, TDriverMessage& answer, std::string& error, uid_t listenerUid,
                       bool* foreignListener) {
    if (foreignListener) *foreignListener = false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // An equal size is refused too: the copy below takes the terminating zero along and needs a
    // byte for it.
    if (socketPath.size() >= sizeof(addr.sun_path)) {
        error = "socket path too long: " + socketPath;
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (::connect(sock.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0) {
        error = "cannot reach " + socketPath + ": " + std::strerror(errno);
        return false;
    }
    // Whoever listens must be the user's own program (or root): the document's
    // name and the file it asks for are nobody else's business.
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(sock.get(), SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0) {
        error = std::string("cannot read the credentials of the program at ") + socketPath + ": " +
                std::strerror(errno);
        return false;
    }
    if (peer.uid != 0 && peer.uid != listenerUid) {
        if (foreignListener) *foreignListener = true;
        error = "the program listening at " + socketPath + " runs as user " + std::to_string(peer.uid) +
                ", not as user " + std::to_string(listenerUid);
        return false;
    }
    const TDriverMessageBytes out = EncodeDriverMessage(event, text);
    size_t sent = 0;
    // A stream socket may take only part of the bytes, so sending resumes at the first unsent one.
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the process.
    while (sent < out.size()) {
        const ssize_t n = ::send(sock.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::string("send: ") + std::strerror(errno);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    if (!expectAnswer) return true;

    // Fixed once before the loop, so that interrupted calls and partial reads do not extend the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The one byte beyond a message exposes an oversized answer: 258 bytes received fail the size
    // check in DecodeDriverMessage.
    std::array<uint8_t, kDriverMessageSize + 1> in{};
    size_t got = 0;
    while (got < in.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            error = "no answer within " + std::to_string(timeoutMs) + " ms";
            return false;
        }
        pollfd p{sock.get(), POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        if (r == 0) continue;
        const ssize_t n = ::recv(sock.get(), in.data() + got, in.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("recv: ") + std::strerror(errno);
            return false;
        }
        // The peer has closed; whatever arrived goes to the decoder, which reports fewer than 257
        // bytes as a short message.
        if (n == 0) break;
        got += static_cast<size_t>(n);
        // The program closes after its answer; a full answer is enough.
        if (got == kDriverMessageSize) {
            // Readable now means either a close, which the next recv reports as 0, or a surplus
            // byte, which makes the answer oversized. Silence for 200 ms accepts the answer as it
            // is.
            pollfd q{sock.get(), POLLIN, 0};
            if (::poll(&q, 1, 200) <= 0) break;
        }
    }
    if (!DecodeDriverMessage(in.data(), got, answer, error)) return false;
    // By now answer is already filled in, so callers must go by the return value and not by its
    // contents.
    if (answer.Event != deAnswer) {
        error = "unexpected answer event " + std::to_string(answer.Event);
        return false;
    }
    return true;
}

} // namespace vl
