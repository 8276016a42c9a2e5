#include "comm/PosixSerialDevice.h"

#include "comm/ResultCodes.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vl {

int SetCustomBaud(int fd, int baud);  // PosixSerialSpeed.cpp

namespace {

struct Speed {
    int32_t baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool StandardSpeed(int32_t baud, speed_t& code) {
    for (const auto& s : kSpeeds)
        if (s.baud == baud) {
            code = s.code;
            return true;
        }
    return false;
}

} // namespace

int32_t Win32ErrorFromErrno(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV: return -2;  // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return -3;  // ERROR_PATH_NOT_FOUND
    case EMFILE:
    case ENFILE: return -4;  // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK: return -5;  // ERROR_ACCESS_DENIED (in use, or not allowed)
    case EBADF: return -6;  // ERROR_INVALID_HANDLE
    case ENOMEM: return -8;  // ERROR_NOT_ENOUGH_MEMORY
    case EINVAL:
    case ENOTTY: return -87;  // ERROR_INVALID_PARAMETER
    case EIO: return -1167;  // ERROR_DEVICE_NOT_CONNECTED
    case EINTR: return -995;  // ERROR_OPERATION_ABORTED
    default: return -31;  // ERROR_GEN_FAILURE
    }
}

int32_t PortOpenErrorFromErrno(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return kErrAccessDenied;
    case EBUSY:
    case EWOULDBLOCK: return kErrAlreadyOpen;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR: return kErrBadId;
    default: return Win32ErrorFromErrno(err);
    }
}

PosixSerialDevice::~PosixSerialDevice() { Close(); }

int32_t PosixSerialDevice::Open(const std::string& name) {
    if (fd_ >= 0) return -5;
    lastOpenErrno_ = 0;
    const int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    bool exclusive = false;
    const auto fail = [&](int err) {
        lastOpenErrno_ = err;
        // The exclusive mode is the line's, not this descriptor's: left set,
        // it would outlive the close and refuse every other user's open.
        if (exclusive) ::ioctl(fd, TIOCNXCL);
        if (fd >= 0) ::close(fd);
        return Win32ErrorFromErrno(err);
    };
    if (fd < 0) return fail(errno);
    if (!::isatty(fd)) return fail(ENODEV);
    // Without sharing: the lock keeps out a second open even by root, and
    // TIOCEXCL, set only once the lock is held (a port found taken is left as
    // it was), keeps out programs that take no lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(errno);
    exclusive = true;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0) return fail(errno);
    termios raw = saved;
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) return fail(errno);
    int bits = 0;
    hasModemLines_ = ::ioctl(fd, TIOCMGET, &bits) == 0;
    serial_icounter_struct ic{};
    hasIcount_ = ::ioctl(fd, TIOCGICOUNT, &ic) == 0;
    if (hasIcount_) {
        icount_[0] = ic.frame;
        icount_[1] = ic.overrun;
        icount_[2] = ic.parity;
        icount_[3] = ic.brk;
        icount_[4] = ic.buf_overrun;
    }
    saved_ = saved;
    state_ = TDeviceState{};
    speed_t speed = ::cfgetospeed(&raw);
    for (const auto& s : kSpeeds)
        if (s.code == speed) state_.Baud = s.baud;
    hungUp_ = false;
    fd_ = fd;
    return 0;
}

void PosixSerialDevice::Close() {
    if (fd_ < 0) return;
    ::tcsetattr(fd_, TCSANOW, &saved_);
    ::ioctl(fd_, TIOCNXCL);
    // The lock is the open file's, and close() lets go of it only with the
    // file's last reference: a thread still inside a call on the descriptor,
    // or a child process holding a copy (between its fork and its exec), would
    // keep the device locked after the port closed. Let go of it here.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

int32_t PosixSerialDevice::Read(uint8_t* buffer, size_t count) {
    if (fd_ < 0) return -6;
    const ssize_t n = ::read(fd_, buffer, count);
    if (n > 0) return static_cast<int32_t>(n);
    if (n == 0) {
        // Raw mode with VMIN 0 reads 0 when nothing waits; only a hang-up polls so.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) hungUp_ = true;
        return 0;
    }
    if (errno == EAGAIN || errno == EINTR) return 0;
    // Any other failure (EIO after a hang-up, a device unplugged) does not go away
    // by reading again: the line counts as hung up, so nobody polls it in a loop.
    const int err = errno;
    hungUp_ = true;
    return err == EIO ? 0 : Win32ErrorFromErrno(err);
}

int32_t PosixSerialDevice::Write(const uint8_t* buffer, size_t count) {
    if (fd_ < 0) return -6;
    const ssize_t n = ::write(fd_, buffer, count);
    if (n >= 0) return static_cast<int32_t>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    if (errno == EIO) hungUp_ = true;
    return Win32ErrorFromErrno(errno);
}

int32_t PosixSerialDevice::GetState(TDeviceState& state) {
    // What was set: a pty reads back CS8 and no parity whatever it was given.
    state = state_;
    return 0;
}

int32_t PosixSerialDevice::SetState(const TDeviceState& s) {
    if (fd_ < 0) return -6;
    termios tio{};
    if (::tcgetattr(fd_, &tio) != 0) return Win32ErrorFromErrno(errno);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (s.DataBits) {
    case 5: tio.c_cflag |= CS5; break;
    case 6: tio.c_cflag |= CS6; break;
    case 7: tio.c_cflag |= CS7; break;
    case 8: tio.c_cflag |= CS8; break;
    default: return -87;
    }
    switch (s.Parity) {
    case 0: break;
    case 1: tio.c_cflag |= PARENB | PARODD; break;
    case 2: tio.c_cflag |= PARENB; break;
    case 3: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio.c_cflag |= PARENB | CMSPAR; break;
    default: return -87;
    }
    if (s.StopBits != 0) tio.c_cflag |= CSTOPB;
    // RTS/CTS handshake is one switch on Linux; the DTR/DSR handshake and the
    // XOn/XOff limits have no termios form and are kept in the record only.
    if (s.RtsControl == 2 || s.OutxCtsFlow) tio.c_cflag |= CRTSCTS;
    tio.c_cflag |= CLOCAL | CREAD;
    // Software flow stays out of the kernel: page data may hold XOn/XOff bytes.
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    speed_t code;
    const bool standard = StandardSpeed(s.Baud, code);
    if (standard) {
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
    } else if (s.Baud <= 0) {
        return -87;
    }
    if (::tcsetattr(fd_, TCSANOW, &tio) != 0) return Win32ErrorFromErrno(errno);
    if (!standard && SetCustomBaud(fd_, s.Baud) != 0) return Win32ErrorFromErrno(errno);
    state_ = s;
    return 0;
}

int32_t PosixSerialDevice::Escape(int function) {
    if (fd_ < 0) return -6;
    if (!hasModemLines_) return 0;
    int bit = 0;
    unsigned long request = 0;
    switch (function) {
    case kEscSetRTS: bit = TIOCM_RTS; request = TIOCMBIS; break;
    case kEscClrRTS: bit = TIOCM_RTS; request = TIOCMBIC; break;
    case kEscSetDTR: bit = TIOCM_DTR; request = TIOCMBIS; break;
    case kEscClrDTR: bit = TIOCM_DTR; request = TIOCMBIC; break;
    default: return -87;
    }
    if (::ioctl(fd_, request, &bit) != 0) return Win32ErrorFromErrno(errno);
    return 0;
}

uint8_t PosixSerialDevice::ModemBits() {
    if (fd_ < 0 || hungUp_) return 0;  // a line that hung up has no carrier
    if (!hasModemLines_) return kMsCTS | kMsDSR | kMsDCD;
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        if (errno == EIO) hungUp_ = true;
        return 0;
    }
    uint8_t out = 0;
    if (bits & TIOCM_CTS) out |= kMsCTS;
    if (bits & TIOCM_DSR) out |= kMsDSR;
    if (bits & TIOCM_RNG) out |= kMsRI;
    if (bits & TIOCM_CAR) out |= kMsDCD;
    return out;
}

uint32_t PosixSerialDevice::TakeLineErrors() {
    if (fd_ < 0 || !hasIcount_) return 0;
    serial_icounter_struct ic{};
    if (::ioctl(fd_, TIOCGICOUNT, &ic) != 0) return 0;
    std::lock_guard g(countLock_);
    const int now[5] = {ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
    uint32_t bits = 0;
    if (now[0] != icount_[0]) bits |= kLineFraming;
    if (now[1] != icount_[1]) bits |= kLineOverrun;
    if (now[2] != icount_[2]) bits |= kLineParity;
    if (now[3] != icount_[3]) bits |= kLineBreak;
    if (now[4] != icount_[4]) bits |= kLineRxOverflow;
    for (int i = 0; i < 5; ++i) icount_[i] = now[i];
    return bits;
}

int32_t PosixSerialDevice::Purge(bool input, bool output) {
    if (fd_ < 0) return -6;
    const int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if ((input || output) && ::tcflush(fd_, which) != 0) return Win32ErrorFromErrno(errno);
    return 0;
}

int32_t PosixSerialDevice::OutputQueued() {
    if (fd_ < 0 || hungUp_) return 0;
    int queued = 0;
    if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

} // namespace vl
