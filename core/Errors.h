#pragma once
// The error family of the core. Each class carries the message text the user
// sees; the UI shows what() once, where the user meets it.
#include <stdexcept>
#include <string>

namespace vl {

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run-time file error: "File not found", "File access denied",
// "Too many open files", "Disk full" or "I/O error %d".
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;
    // The system's error (an errno) behind it; 0 when it came from none.
    // The window words it (FileErrorText): the code alone mixes errors up
    // (no permission and a read-only file system are both 5).
    int Errno = 0;
    // The error for an errno value.
    static EInOutError FromErrno(int err);
    // Whether a write that failed so may go through later as it is: no room
    // (a full disk or quota), too many open files, no memory.
    static bool Passing(int errorCode) { return errorCode == 101 || errorCode == 4 || errorCode == 12; }
    bool Passing() const { return Passing(ErrorCode); }
};

// "Read beyond end of file"
class EReadError : public Exception {
public:
    EReadError() : Exception("Read beyond end of file") {}
    // The same error for a named file, with a word on what it means.
    explicit EReadError(const std::string& detail) : Exception("Read beyond end of file\n" + detail) {}
};

// "Range check error"
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

// A list index out of its range, with the text of the list concerned
// ("Job number out of bounds").
class EListError : public Exception {
public:
    using Exception::Exception;
};

// "'%s' is not a valid date" and other conversions.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// "Cannot open file %s"
class EFOpenError : public Exception {
public:
    explicit EFOpenError(const std::string& path) : Exception("Cannot open file " + path) {}
};

} // namespace vl
