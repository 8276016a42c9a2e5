/*
 * Provides a non-blocking TCP socket with timed reads and writes, line and reply parsing, and a
 * small output buffer. Received bytes collect in InputBuffer, from which ReadLine cuts lines and
 * ReadReply assembles numbered replies into LastReply. A close is noted in ClosedByPeer first;
 * CheckClosed later turns the flag into a closed descriptor and, where asked, an exception, so
 * that input already received can still be read. Connect must succeed before anything is sent.
 */
#include "mail/NetTCPConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "mail/NetText.h"

namespace vl {
namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int err) {
    char buf[256];
    // The returned pointer is used, not buf, because the GNU strerror_r may return a fixed string
    // and leave the buffer alone.
    return strerror_r(err, buf, sizeof buf);
}

// What a failed socket call means to the user. A time-out reported by the
// system is the connect's while connecting; later it is a connection lost.
TNetErrorKind SocketErrorKind(int err, bool connecting) {
    switch (err) {
    case ECONNREFUSED: return TNetErrorKind::ConnectRefused;
    case ETIMEDOUT: return connecting ? TNetErrorKind::ConnectTimeout : TNetErrorKind::ConnectionReset;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN: return TNetErrorKind::Unreachable;
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    case EPIPE:
    case ESHUTDOWN: return TNetErrorKind::ConnectionReset;
    default: return TNetErrorKind::SocketError;
    }
}

[[noreturn]] void RaiseSocketError(int err, bool connecting = false) {
    throw ENetSocketError(err, "Socket error " + std::to_string(err) + ": " + ErrnoText(err),
                          {SocketErrorKind(err, connecting), err});
}

// Poll for events until the deadline (none when timeoutMs <= 0 and
// unlimited is set). Retries after signals with the time that is left.
int PollFor(int fd, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // To poll, -1 means wait without limit, which is what a timeoutMs of 0 or less gives.
        int wait = -1;
        if (timeoutMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Once the time is used up, a wait of 0 still checks the socket once. With 500 ms and
            // a signal after 200, the next wait is about 300.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, wait);
        // A result of 0 is the time-out. Error and hang-up states also count as ready; the socket
        // call that follows reports them.
        if (r >= 0) return r;
        if (errno != EINTR) RaiseSocketError(errno);
    }
}

} // namespace

// ---- TNetRFCReply -------------------------------------------------------

void TNetRFCReply::SetNumericCode(int code) {
    numericCode_ = code;
    // A code of 0 or less leaves the text code as it was.
    if (code > 0) textCode_ = std::to_string(code);
}

void TNetRFCReply::SetTextCode(const std::string& code) {
    textCode_ = code;
    if (!code.empty()) {
        // "250" builds up as 2, 25, 250. A code with another character in it, such as "25a", gives
        // 0, and an empty code leaves the number unchanged.
        int v = 0;
        bool digits = true;
        for (char c : code) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            v = v * 10 + (c - '0');
        }
        numericCode_ = digits ? v : 0;
    }
}

void TNetRFCReply::Clear() {
    numericCode_ = 0;
    textCode_.clear();
    Text.clear();
}

std::string TNetRFCReply::DisplayText() const { return Text.empty() ? textCode_ : textCode_ + " " + Text.front(); }

// ---- TNetTCPConnection --------------------------------------------------

TNetTCPConnection::TNetTCPConnection() : receiveBuffer_(static_cast<std::size_t>(RecvBufferSize)) {}

// Closes the socket without calling OnDisconnected, unlike Disconnect.
TNetTCPConnection::~TNetTCPConnection() { CloseSocket(); }

void TNetTCPConnection::CloseSocket() {
    // Set on our own close too, so later checks treat the connection as closed. InputBuffer is
    // left alone, which keeps unread bytes available.
    ClosedByPeer = true;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void TNetTCPConnection::ResetInput() {
    InputBuffer.Clear();
    // The search position refers to InputBuffer and must be reset together with it.
    searchedUpTo_ = 0;
    ClosedByPeer = false;
}

void TNetTCPConnection::Disconnect() {
    // The state is taken before closing, so the handler runs only if the connection was still
    // open.
    const bool was = IsConnected();
    CloseSocket();
    if (was && OnDisconnected) OnDisconnected();
}

// Closes the descriptor once the flag is set. With raise, it throws only when no input is left,
// unless ignoreBuffer is set: after "221 bye\r\n" and a close, the nine bytes can still be read
// first.
void TNetTCPConnection::CheckClosed(bool raise, bool ignoreBuffer) {
    bool closed;
    if (ClosedByPeer) {
        if (fd_ >= 0) {
            ::close(fd_);
            // Clearing the descriptor before the handler runs means a repeated check cannot close
            // it or notify again.
            fd_ = -1;
            if (OnDisconnected) OnDisconnected();
        }
        closed = true;
    } else {
        closed = fd_ < 0;
    }
    if (closed && raise && (InputBuffer.Size() == 0 || ignoreBuffer)) throw ENetConnClosedGracefully();
}

bool TNetTCPConnection::IsConnected() {
    // Asking is not passive: a pending close by the peer is carried out here and may call
    // OnDisconnected.
    CheckClosed(false, false);
    return fd_ >= 0;
}

bool TNetTCPConnection::WaitFor(short events, int timeoutMs) { return PollFor(fd_, events, timeoutMs) > 0; }

long long TNetTCPConnection::ReplyTimeLeftMs() const {
    // -1 means no reply deadline is active, while 0 means it has passed; callers must keep the two
    // apart.
    if (!replyDeadlineSet_) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(replyDeadline_ - Clock::now()).count();
    return left > 0 ? left : 0;
}

// Returns the number of bytes added, 0 when the connection is closed, or -1 on a time-out that is
// not raised.
int TNetTCPConnection::FillInputBuffer(bool raiseIfClosed, int timeoutMs, bool raiseOnTimeout) {
    if (timeoutMs < 0) timeoutMs = ReadTimeout;
    // Inside a reply, its deadline bounds every wait.
    if (const long long left = ReplyTimeLeftMs(); left >= 0) {
        if (left == 0) {
            if (raiseOnTimeout) throw ENetReadTimeout();
            return -1;
        }
        // A wait without limit is also cut to the deadline. If 1000 ms of the reply time are left
        // and the caller allows 30000, the wait is 1000.
        if (timeoutMs <= 0 || left < timeoutMs) timeoutMs = static_cast<int>(left);
    }
    CheckClosed(raiseIfClosed, false);
    if (fd_ < 0) {
        if (raiseIfClosed) throw ENetNotConnected();
        return 0;
    }
    // RecvBufferSize may have been changed since the last call; at least one byte is kept, because
    // recv with a size of 0 would return 0 and look like a close.
    if (receiveBuffer_.size() != static_cast<std::size_t>(std::max(1, RecvBufferSize)))
        receiveBuffer_.assign(static_cast<std::size_t>(std::max(1, RecvBufferSize)), 0);
    for (;;) {
        if (!WaitFor(POLLIN, timeoutMs)) {
            if (raiseOnTimeout) throw ENetReadTimeout();
            return -1;
        }
        ssize_t n = ::recv(fd_, receiveBuffer_.data(), receiveBuffer_.size(), 0);
        if (n < 0) {
            const int err = errno;
            // The socket is non-blocking, so recv can find nothing even after poll reported data;
            // it simply waits again.
            if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) continue;
            if (err == ECONNRESET || err == ECONNABORTED || err == EPIPE || err == ESHUTDOWN) {
                CloseSocket();
                // A reset with unread input is treated as an ordinary end, so the lines already
                // received are not lost. With nothing buffered it is an error.
                if (InputBuffer.Size() == 0) RaiseSocketError(err);
                n = 0;
            } else {
                RaiseSocketError(err);
            }
        }
        if (n == 0) ClosedByPeer = true;
        InputBuffer.Append(receiveBuffer_.data(), static_cast<std::size_t>(n));
        // After a receive of 0 bytes this closes the descriptor, and throws if the caller asked
        // for it and the buffer is empty.
        CheckClosed(raiseIfClosed, false);
        if (n > 0 || fd_ < 0) return static_cast<int>(n);
    }
}

std::string TNetTCPConnection::ReadLine(const std::string& terminator, int timeoutMs, int maxLength) {
    const std::string term = terminator.empty() ? "\n" : terminator;
    if (maxLength < 0) maxLength = MaxLineLength;
    LineWasSplit = false;
    LineTimedOut = false;
    // A caller that passes its own time-out gets an empty line with LineTimedOut set; with -1 a
    // time-out throws.
    const bool callerTimeout = timeoutMs != -1;
    std::size_t found = 0; // 1-based
    searchedUpTo_ = 0;
    for (;;) {
        const std::size_t size = InputBuffer.Size();
        // Only the bytes added since the last search, plus an overlap for a
        // terminator that straddles two receives.
        const std::size_t from = searchedUpTo_ >= term.size() ? searchedUpTo_ - (term.size() - 1) : 0;
        // With "\r\n" and 10 bytes already searched, from is 9, so a CR at index 9 is matched with
        // an LF that has just arrived. A match there gives p = 1 and found = 10, hence a line of 9
        // bytes.
        if (size > from) {
            const std::size_t p = FindInBuffer(term, InputBuffer.Memory() + from, size - from);
            if (p) found = from + p;
        }
        searchedUpTo_ = size;
        // Without a terminator the whole buffer counts as the line so far, so an endless line hits
        // the limit instead of filling memory.
        const std::size_t lineLen = found ? found - 1 : size;
        if (maxLength > 0 && lineLen > static_cast<std::size_t>(maxLength)) {
            if (MaxLineAction == TNetMaxLineAction::maSplit) {
                LineWasSplit = true;
                searchedUpTo_ = 0;
                // The first maxLength bytes are returned, and the rest stays buffered for the next
                // call.
                return InputBuffer.Extract(static_cast<std::size_t>(maxLength));
            }
            throw ENetReadLnMaxLineLengthExceeded();
        }
        if (found) break;
        // The buffer is ignored here: a closed connection can no longer deliver the missing
        // terminator.
        CheckClosed(true, true);
        if (FillInputBuffer(true, timeoutMs, !callerTimeout) == -1) {
            LineTimedOut = true;
            return {};
        }
    }
    std::string line = InputBuffer.Extract(found - 1);
    InputBuffer.Remove(term.size());
    searchedUpTo_ = 0;
    // With the default terminator, lines ending in LF and in CR LF both come out without their
    // ending.
    if (term == "\n" && !line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Skips blank lines, but returns an empty string after attemptLimit of them.
std::string TNetTCPConnection::ReadNonEmptyLine(int attemptLimit) {
    for (int i = 0; i < attemptLimit; ++i) {
        std::string line = TrimControls(ReadLine());
        if (!line.empty()) return line;
    }
    return {};
}

int TNetTCPConnection::ReadReply(const std::vector<int>& accepted) {
    // One deadline for the whole reply: a server that trickles it cannot hold us longer.
    struct Deadline {
        TNetTCPConnection& c;
        Deadline(TNetTCPConnection& conn, int ms) : c(conn) {
            // A ReadTimeout of 0 or less sets no deadline for the reply.
            c.replyDeadlineSet_ = ms > 0;
            c.replyDeadline_ = Clock::now() + std::chrono::milliseconds(ms);
        }
        // The destructor clears the deadline on an exception as well; otherwise it would cut short
        // later reads outside a reply.
        ~Deadline() { c.replyDeadlineSet_ = false; }
    } deadline(*this, ReadTimeout);
    int lineCount = 0;
    std::size_t byteCount = 0;
    // The next line that is not blank; blank lines count against the limits too.
    auto nextLine = [&] {
        for (;;) {
            std::string line = ReadLine();
            // The two extra bytes stand for the line ending, so even empty lines use up the byte
            // limit.
            byteCount += line.size() + 2;
            if (++lineCount > kMaxReplyLines || byteCount > kMaxReplyBytes) throw ENetReplyTooLong();
            line = TrimControls(line);
            if (!line.empty()) return line;
        }
    };
    std::vector<std::string> lines;
    lines.push_back(nextLine());
    // This reference points into lines and must not be used once the loop below adds elements, as
    // the vector may move them.
    const std::string& first = lines[0];
    // Three digits must be followed by the end, a blank or a hyphen: "250", "250 ok" and "250-ok"
    // pass, "2500 ok" does not.
    const bool hasCode = first.size() >= 3 && std::isdigit(static_cast<unsigned char>(first[0])) &&
                         std::isdigit(static_cast<unsigned char>(first[1])) &&
                         std::isdigit(static_cast<unsigned char>(first[2])) &&
                         (first.size() == 3 || first[3] == ' ' || first[3] == '-');
    if (!hasCode) {
        LastReply.Clear();
        LastReply.Text.push_back(first);
        // What is shown in the error is limited to 200 bytes and cleared of controls, while
        // LastReply keeps the full line.
        std::string shown = first.substr(0, 200);
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
        throw ENetProtocolReplyError(0, "The server's reply has no reply code: " + shown,
                                     {TNetErrorKind::NoReplyCode, 0, shown});
    }
    if (first.size() >= 4 && first[3] == '-') {
        const std::string endMarker = first.substr(0, 3) + " ";
        for (;;) {
            std::string line = nextLine();
            lines.push_back(line);
            // A reply begun with "250-" ends at "250 ". A line under four characters ends it too,
            // because trimming reduces a final "250 " to "250".
            if (line.size() < 4 || SameTextAscii(line.substr(0, 4), endMarker)) break;
        }
    }
    // LastReply is replaced only after the reply is complete, so an exception while its later
    // lines are read leaves the previous one in place.
    LastReply.Clear();
    std::string code = TrimControls(lines[0].substr(0, 4));
    if (code.size() == 4 && code[3] == '-') code = code.substr(0, 3);
    LastReply.SetTextCode(code);
    // One entry per line without code and separator: "250-SIZE 100" gives "SIZE 100", and a bare
    // "250" gives an empty string, so Text keeps the line count.
    for (const auto& l : lines) LastReply.Text.push_back(l.size() > 4 ? l.substr(4) : std::string());
    return CheckReplyCode(LastReply.NumericCode(), accepted);
}

int TNetTCPConnection::CheckReplyCode(int code, const std::vector<int>& accepted) {
    // An empty list accepts any code and leaves the judgement to the caller.
    if (accepted.empty()) return code;
    for (int a : accepted)
        if (a == code) return code;
    RaiseReplyError();
}

void TNetTCPConnection::RaiseReplyError() {
    std::string message;
    for (const auto& l : LastReply.Text) message += l + "\r\n";
    throw ENetProtocolReplyError(LastReply.NumericCode(), message);
}

int TNetTCPConnection::SendCommand(const std::string& command, const std::vector<int>& accepted) {
    WriteLine(command);
    return ReadReply(accepted);
}

int TNetTCPConnection::SendCommand(const std::string& command, int accepted) {
    // -1 is turned into the empty list, which CheckReplyCode takes as "any reply".
    return SendCommand(command, accepted == -1 ? std::vector<int>{} : std::vector<int>{accepted});
}

void TNetTCPConnection::WriteText(const std::string& text) {
    if (!text.empty()) WriteBytes(text.data(), text.size());
}

void TNetTCPConnection::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

void TNetTCPConnection::WriteLines(const std::vector<std::string>& lines) {
    for (const auto& l : lines) WriteLine(l);
}

void TNetTCPConnection::WriteBytes(const char* block, std::size_t count) {
    if (count < 1 || !block) return;
    // Unread input does not matter for writing, so a closed connection throws here even if the
    // buffer still holds data.
    CheckClosed(true, true);
    if (fd_ < 0) throw ENetNotConnected();
    std::size_t sent = 0;
    while (sent < count) {
        // MSG_NOSIGNAL makes a broken connection return EPIPE instead of raising SIGPIPE, which
        // would end the process by default. send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd_, block + sent, count - sent, MSG_NOSIGNAL);
        if (n < 0) {
            const int err = errno;
            if (err == EINTR) continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // A peer that stops reading must not block us for ever.
                if (!WaitFor(POLLOUT, ReadTimeout))
                    throw ENetSocketError(ETIMEDOUT, "Write timed out.", {TNetErrorKind::WriteTimeout, ETIMEDOUT});
                continue;
            }
            // These errors mean the connection is gone, so the socket is closed before the error
            // is raised; others leave it open.
            if (err == ECONNRESET || err == ECONNABORTED || err == EPIPE || err == ESHUTDOWN) CloseSocket();
            RaiseSocketError(err);
        }
        if (n == 0) ClosedByPeer = true;
        sent += static_cast<std::size_t>(n);
        CheckClosed(true, false);
    }
}

// ---- TNetTCPClient --------------------------------------------------------

void TNetTCPClient::Connect(int timeoutMs) {
    if (IsConnected()) throw ENetAlreadyConnected();
    if (timeoutMs <= 0) timeoutMs = ConnectTimeout > 0 ? ConnectTimeout : kDefaultConnectTimeoutMs;
    // Bytes left over from an earlier connection must not be read as the new server's greeting.
    ResetInput();
    ClosedByPeer = false;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(Port);
    const int gai = ::getaddrinfo(Host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) {
        throw ENetSocketError(gai, "Host not found: " + BlankControls(Host) + " (" + ::gai_strerror(gai) + ")",
                              {TNetErrorKind::HostNotFound, gai, BlankControls(Host)});
    }
    // One deadline covers all addresses tried. It starts after the name lookup, whose duration is
    // therefore not counted.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // This is the error reported if the loop records no other.
    int lastErr = ECONNREFUSED;
    bool timedOut = false;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        // Non-blocking mode lets connect return at once with EINPROGRESS, so the wait can be
        // limited by PollFor.
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            lastErr = errno;
            continue;
        }
        if (!BoundIP.empty() || BoundPort != 0) {
            addrinfo bh{};
            // The local address must be of the same family as the socket, so it is looked up anew
            // for each candidate.
            bh.ai_family = ai->ai_family;
            bh.ai_socktype = SOCK_STREAM;
            bh.ai_flags = AI_PASSIVE;
            addrinfo* local = nullptr;
            const std::string bport = std::to_string(BoundPort);
            if (::getaddrinfo(BoundIP.empty() ? nullptr : BoundIP.c_str(), bport.c_str(), &bh, &local) != 0 ||
                ::bind(fd, local->ai_addr, local->ai_addrlen) != 0) {
                // getaddrinfo reports failure through its return value and may leave errno at 0,
                // hence the substitute.
                lastErr = errno ? errno : EADDRNOTAVAIL;
                if (local) ::freeaddrinfo(local);
                ::close(fd);
                continue;
            }
            ::freeaddrinfo(local);
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno != EINPROGRESS) {
            lastErr = errno;
            ::close(fd);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || PollFor(fd, POLLOUT, static_cast<int>(std::max<long long>(left, 1))) == 0) {
            ::close(fd);
            timedOut = true;
            // The shared time is used up, so further addresses are not tried.
            break;
        }
        // A writable socket means only that the attempt has finished; SO_ERROR tells whether it
        // succeeded.
        int soErr = 0;
        socklen_t len = sizeof soErr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soErr, &len);
        if (soErr != 0) {
            lastErr = soErr;
            ::close(fd);
            continue;
        }
        // Commands are small writes each waiting for a reply: without this,
        // Nagle's algorithm and delayed ACKs cost 40 ms per exchange.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The member is set only after success, so the test below can rely on it.
        fd_ = fd;
        break;
    }
    ::freeaddrinfo(found);
    if (fd_ < 0) {
        if (timedOut) throw ENetConnectTimeout();
        // The connecting flag makes a system ETIMEDOUT count as a connect time-out rather than a
        // lost connection.
        RaiseSocketError(lastErr, true);
    }
    if (OnConnected) OnConnected();
}

// ---- TNetTCPStream ----------------------------------------------------------

void TNetTCPStream::WriteBytes(const char* data, std::size_t count) {
    // Held bytes go out before the new ones to preserve the order. With kBlock - 5 bytes held and
    // 10 new ones, the old are sent and the 10 become the new pending data.
    if (pending_.size() + count > kBlock && !pending_.empty()) Flush();
    // Large blocks skip the buffer. Nothing is pending at this point, since such a count forces
    // the flush above whenever bytes were held.
    if (count >= kBlock) {
        connection_.WriteBytes(data, count);
        return;
    }
    pending_.append(data, count);
}

void TNetTCPStream::Flush() {
    if (pending_.empty()) return;
    std::string block;
    // The buffer is emptied before the write, so if the write throws, a later Flush does not send
    // the same bytes twice.
    block.swap(pending_);
    connection_.WriteBytes(block.data(), block.size());
}

} // namespace vl
