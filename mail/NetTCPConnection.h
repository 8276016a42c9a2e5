#pragma once
// Line-oriented TCP client over POSIX sockets: input buffer, line reading,
// numbered server replies. The socket is non-blocking: connect waits with
// poll and a time-out, every read waits with poll and a finite time-out, and
// sends never raise SIGPIPE. An object serves one thread at a time and keeps
// no global state, so a worker thread can run a whole mail on its own.
#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "mail/NetBuffers.h"
#include "mail/NetErrors.h"

namespace vl {

class TNetRFCReply {
public:
    int NumericCode() const { return numericCode_; }
    const std::string& TextCode() const { return textCode_; }
    void SetNumericCode(int code);
    void SetTextCode(const std::string& code);
    std::vector<std::string> Text;
    void Clear();
    // TextCode, a blank and the first Text line.
    std::string DisplayText() const;

private:
    int numericCode_ = 0;
    std::string textCode_;
};

enum class TNetMaxLineAction { maException, maSplit };

class TNetTCPConnection {
public:
    static constexpr int kDefaultReadTimeoutMs = 60000;
    static constexpr int kDefaultConnectTimeoutMs = 15000;
    // A server reply may hold at most this many lines and bytes (line breaks and blank
    // lines counted); a longer one is refused rather than kept in memory.
    static constexpr int kMaxReplyLines = 1000;
    static constexpr std::size_t kMaxReplyBytes = 65536;

    TNetTCPConnection();
    virtual ~TNetTCPConnection();
    TNetTCPConnection(const TNetTCPConnection&) = delete;
    TNetTCPConnection& operator=(const TNetTCPConnection&) = delete;

    bool ClosedByPeer = false;
    TNetManagedBuffer InputBuffer;
    TNetRFCReply LastReply;
    TNetMaxLineAction MaxLineAction = TNetMaxLineAction::maException;
    int MaxLineLength = 16384;
    std::function<void()> OnDisconnected;
    bool LineWasSplit = false;
    bool LineTimedOut = false;
    // Time-out of reads (and of a send that cannot go on) in ms; 0 = no limit.
    int ReadTimeout = kDefaultReadTimeoutMs;
    int RecvBufferSize = 32768;

    virtual void Disconnect();
    bool IsConnected();
    void CheckClosed(bool raise, bool ignoreBuffer);
    // Bytes received, or -1 on a silent time-out.
    int FillInputBuffer(bool raiseIfClosed = true, int timeoutMs = -1, bool raiseOnTimeout = true);
    std::string ReadLine(const std::string& terminator = "\n", int timeoutMs = -1, int maxLength = -1);
    std::string ReadNonEmptyLine(int attemptLimit);
    // Reads one reply within one ReadTimeout as a whole, however slowly it arrives.
    // Throws ENetReadTimeout, ENetReplyTooLong, and ENetProtocolReplyError for a reply
    // without a three-digit code or with a code not accepted.
    int ReadReply(const std::vector<int>& accepted);
    int CheckReplyCode(int code, const std::vector<int>& accepted);
    [[noreturn]] void RaiseReplyError();
    int SendCommand(const std::string& command, const std::vector<int>& accepted);
    // -1 accepts any reply.
    int SendCommand(const std::string& command, int accepted);
    void WriteText(const std::string& text);
    void WriteLine(const std::string& text);
    void WriteLines(const std::vector<std::string>& lines);
    void WriteBytes(const char* block, std::size_t count);
    void ResetInput();
    void CloseSocket();

protected:
    int fd_ = -1;

private:
    bool WaitFor(short events, int timeoutMs);
    // The time left before the deadline of the reply being read (ms, at least 0);
    // -1 when no deadline runs.
    long long ReplyTimeLeftMs() const;
    bool replyDeadlineSet_ = false;
    std::chrono::steady_clock::time_point replyDeadline_;
    std::size_t searchedUpTo_ = 0;
    std::vector<char> receiveBuffer_;
};

class TNetTCPClient : public TNetTCPConnection {
public:
    std::string BoundIP;
    int BoundPort = 0;
    std::string Host;
    int Port = 0;
    std::function<void()> OnConnected;
    // Used when Connect gets a time-out of 0 or less.
    int ConnectTimeout = kDefaultConnectTimeoutMs;

    virtual void Connect(int timeoutMs);
    void Connect() { Connect(ConnectTimeout); }
};

// A sink bound to one connection. Writes are gathered into blocks of
// 64 KiB before they go out; Flush sends what is left.
class TNetTCPStream final : public ByteSink {
public:
    explicit TNetTCPStream(TNetTCPConnection& connection) : connection_(connection) {}
    void WriteBytes(const char* data, std::size_t count) override;
    void Flush();

private:
    static constexpr std::size_t kBlock = 65536;
    TNetTCPConnection& connection_;
    std::string pending_;
};

} // namespace vl
