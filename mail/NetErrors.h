#pragma once
// The exception family of the mail transport. The texts are fixed English
// messages; a protocol reply error carries the server's code and text.
#include <string>

#include "core/Errors.h"

namespace vl {

class ENetException : public Exception {
public:
    using Exception::Exception;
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
    ENetProtocolReplyError(int replyCode, const std::string& message) : ENetException(message), ReplyCode(replyCode) {}
    int ReplyCode;
};

class ENetNotConnected : public ENetTCPConnectionError {
public:
    ENetNotConnected() : ENetTCPConnectionError("Not Connected") {}
};

class ENetReadTimeout : public ENetException {
public:
    ENetReadTimeout() : ENetException("Read Timeout") {}
};

class ENetReplyTooLong : public ENetException {
public:
    ENetReplyTooLong() : ENetException("The server's reply is too long (more than 1000 lines or 64 KB).") {}
};

class ENetReadLnMaxLineLengthExceeded : public ENetException {
public:
    ENetReadLnMaxLineLengthExceeded() : ENetException("Max line length exceeded.") {}
};

class ENetConnClosedGracefully : public ENetSilentException {
public:
    ENetConnClosedGracefully() : ENetSilentException("Connection Closed Gracefully.") {}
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
    ENetConnectTimeout() : ENetException("Connect timed out.") {}
};

// Every failed socket call, host lookup included: the sender of a mailing
// treats these per recipient (the rest end the whole send).
class ENetSocketError : public ENetException {
public:
    ENetSocketError(int lastError, const std::string& message) : ENetException(message), LastError(lastError) {}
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
