#pragma once
// The exception family of the mail transport. The texts are fixed English
// messages (for logs and tests); what went wrong on the connection also comes
// as a kind (TNetError), which the window words in the user's language
// (NetErrorText). A protocol reply error carries the server's code and text.
#include <cstdint>
#include <string>
#include <utility>

#include "core/Errors.h"

namespace vl {

// What failed on the way to and from the mail server.
enum class TNetErrorKind : uint8_t {
    Other,             // none of these: the exception's own text
    HostNotFound,      // the server's name could not be looked up (Code: getaddrinfo's)
    ConnectRefused,    // nothing takes connections on the port
    ConnectTimeout,    // no answer to the connect in time
    Unreachable,       // no route to the server's network or host
    ConnectionReset,   // the server (or the way to it) broke the connection off
    ConnectionClosed,  // the server closed the connection
    ReadTimeout,       // no reply in time
    WriteTimeout,      // the server stopped taking what is sent
    ReplyTooLong,      // a reply past the line or byte limit
    LineTooLong,       // a line past the line length limit
    NoReplyCode,       // a reply without a three-digit code (Detail: the server's line)
    SocketError,       // any other failed socket call (Code: the errno)
};

// The kind of a failure with what its wording needs. The sender fills in the
// server it talked to (Host, Port).
struct TNetError {
    TNetError() = default;
    TNetError(TNetErrorKind kind, int code = 0, std::string detail = {})
        : Kind(kind), Code(code), Detail(std::move(detail)) {}
    TNetErrorKind Kind = TNetErrorKind::Other;
    int Code = 0;
    std::string Detail;
    std::string Host;
    int Port = 0;
};

class ENetException : public Exception {
public:
    explicit ENetException(const std::string& message, TNetError error = {})
        : Exception(message), Error(std::move(error)) {}
    TNetError Error;
};

// Errors that the caller usually ignores (a peer that closed the connection).
class ENetSilentException : public ENetException {
public:
    using ENetException::ENetException;
};

class ENetTCPConnectionError : public ENetException {
public:
    using ENetException::ENetException;
};

class ENetProtocolReplyError : public ENetException {
public:
    ENetProtocolReplyError(int replyCode, const std::string& message, TNetError error = {})
        : ENetException(message, std::move(error)), ReplyCode(replyCode) {}
    int ReplyCode;
};

class ENetNotConnected : public ENetTCPConnectionError {
public:
    ENetNotConnected() : ENetTCPConnectionError("Not Connected", {TNetErrorKind::ConnectionClosed}) {}
};

class ENetReadTimeout : public ENetException {
public:
    ENetReadTimeout() : ENetException("Read Timeout", {TNetErrorKind::ReadTimeout}) {}
};

class ENetReplyTooLong : public ENetException {
public:
    ENetReplyTooLong()
        : ENetException("The server's reply is too long (more than 1000 lines or 64 KB).", {TNetErrorKind::ReplyTooLong}) {}
};

class ENetReadLnMaxLineLengthExceeded : public ENetException {
public:
    ENetReadLnMaxLineLengthExceeded() : ENetException("Max line length exceeded.", {TNetErrorKind::LineTooLong}) {}
};

class ENetConnClosedGracefully : public ENetSilentException {
public:
    ENetConnClosedGracefully()
        : ENetSilentException("Connection Closed Gracefully.", {TNetErrorKind::ConnectionClosed}) {}
};

class ENetAlreadyConnected : public ENetException {
public:
    ENetAlreadyConnected() : ENetException("Already connected.") {}
};

class ENetNotEnoughDataInBuffer : public ENetTCPConnectionError {
public:
    ENetNotEnoughDataInBuffer() : ENetTCPConnectionError("Not enough data in buffer.") {}
};

class ENetFailedToRetreiveTimeZoneInfo : public ENetException {
public:
    ENetFailedToRetreiveTimeZoneInfo() : ENetException("Failed attempting to retrieve time zone information.") {}
};

class ENetConnectTimeout : public ENetException {
public:
    ENetConnectTimeout() : ENetException("Connect timed out.", {TNetErrorKind::ConnectTimeout}) {}
};

// Every failed socket call, host lookup included: the sender of a mailing
// treats these per recipient (the rest end the whole send). LastError is the
// errno (getaddrinfo's code for a host not found).
class ENetSocketError : public ENetException {
public:
    ENetSocketError(int lastError, const std::string& message, TNetError error)
        : ENetException(message, std::move(error)), LastError(lastError) {}
    int LastError;
};

class ENetEmailParseError : public ENetException {
public:
    using ENetException::ENetException;
};

class ENetMessageException : public ENetException {
public:
    using ENetException::ENetException;
};

class ENetCanNotCreateMessagePart : public ENetMessageException {
public:
    ENetCanNotCreateMessagePart()
        : ENetMessageException("TNetMessagePart can not be created.  Use descendant classes. ") {}
};

// An address that could add a header line or an SMTP command, or that is no
// mailbox at all: refused before anything is sent.
class ENetInvalidAddress : public ENetException {
public:
    using ENetException::ENetException;
};

// A text that cannot be written in the declared character set machinery
// (unknown charset name).
class ENetCharsetError : public ENetException {
public:
    using ENetException::ENetException;
};

} // namespace vl
