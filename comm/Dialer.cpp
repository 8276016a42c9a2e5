#include "comm/Dialer.h"

#include "comm/PosixSerialDevice.h"
#include "core/DialCharacters.h"
#include "core/Registry.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vl {

namespace {

// An open serial device, closed (and its exclusive hold dropped) on every path.
class DialerPort {
public:
    explicit DialerPort(const std::string& device) {
        if (device.empty()) {
            openErrno_ = ENOENT;
            return;
        }
        fd_ = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            openErrno_ = errno;
            return;
        }
        // The same lock the serial engine takes: a port the fax server has open
        // is busy here too.
        const bool terminal = ::isatty(fd_) != 0;
        if (!terminal || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            openErrno_ = terminal ? errno : ENODEV;
            ::close(fd_);
            fd_ = -1;
            return;
        }
        ::ioctl(fd_, TIOCEXCL);
        // The line settings stay as they are, except that closing must neither
        // hang the call up (HUPCL drops DTR) nor wait for a carrier.
        termios tio{};
        if (::tcgetattr(fd_, &tio) == 0) {
            found_ = static_cast<unsigned>(tio.c_cflag & kCallFlags);
            tio.c_cflag |= CLOCAL;
            tio.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
            ::tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~DialerPort() {
        if (fd_ < 0) return;
        if (unsent_) ::tcflush(fd_, TCOFLUSH);  // a stalled port must not hold up the close
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);
    }

    // The hang-up and carrier flags (HUPCL, CLOCAL) as the open found them.
    unsigned FoundFlags() const { return found_; }
    // Puts those flags back as given, to hold from this port's close on.
    void PutBack(unsigned flags) {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) return;
        tio.c_cflag &= ~kCallFlags;
        tio.c_cflag |= static_cast<tcflag_t>(flags) & kCallFlags;
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    DialerPort(const DialerPort&) = delete;
    DialerPort& operator=(const DialerPort&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // The errno of an open that failed.
    int OpenErrno() const { return openErrno_; }

    // Writes every byte before the deadline; false when the device refused or
    // did not take them in time.
    bool WriteAll(const std::string& bytes, int timeoutMs) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) break;
        }
        unsent_ = done < bytes.size();
        return !unsent_;
    }

private:
    static constexpr tcflag_t kCallFlags = HUPCL | CLOCAL;
    int fd_ = -1;
    int openErrno_ = 0;
    bool unsent_ = false;
    unsigned found_ = 0;
};

} // namespace

std::string TDialer::DialCharacters(std::string_view number) { return DialString(number); }

std::string TDialer::TelUrl(std::string_view number) {
    std::string digits;
    for (char c : number) {
        if ((c >= '0' && c <= '9') || c == '*' || c == '+') digits += c;
        else if (c == '#') digits += "%23";
    }
    if (digits.empty() || digits.size() > 80) return {};
    return "tel:" + digits;
}

std::string TDialer::Device() const {
    const int comNumber = ComPort + 1;
    if (comNumber < 1) return {};
    return DeviceOf ? DeviceOf(comNumber) : ComPortDevice(Registry(), comNumber);
}

std::string TDialer::WriteCommand(const std::string& bytes, CallStep step) {
    const std::string device = Device();
    DialerPort port(device);
    PortDevice = device;
    PortError = port.IsOpen() ? 0 : PortOpenErrorFromErrno(port.OpenErrno());
    if (!port.IsOpen()) return "COMOPENERROR";
    const bool written = port.WriteAll(bytes, WriteTimeoutMs);
    if (step == CallStep::Begins) {
        // The call stays up past this close: the flags it found are put back
        // only when the call is over (a redial keeps the first ones found).
        if (!held_ || heldDevice_ != device) heldFlags_ = port.FoundFlags();
        held_ = true;
        heldDevice_ = device;
    } else {
        // The call is over: from this close on the device hangs up as it did
        // before the call.
        port.PutBack(held_ && heldDevice_ == device ? heldFlags_ : port.FoundFlags());
        held_ = false;
        heldDevice_.clear();
    }
    return written ? std::string() : "DIALERROR";
}

void TDialer::Dial(std::string& result) {
    if (Mode == mTapi) {
        const std::string url = TelUrl(NumberToDial);
        if (url.empty()) {
            result = "TapiInvalidAddress";
            return;
        }
        result = OpenTelUrl && OpenTelUrl(url) ? "TapiConnected" : "TapiNotAvailable";
        return;
    }
    const std::string digits = DialCharacters(NumberToDial);
    // The command prefix comes from the settings; only its own letters go out.
    std::string command;
    for (char c : DialCommand)
        if (c > ' ' && c < 127) command += c;
    if (digits.empty()) {
        result = "DIALERROR";
        return;
    }
    const std::string failure = WriteCommand(command + digits + "\r", CallStep::Begins);
    result = failure.empty() ? "OK" : failure;
}

void TDialer::ResetModem(std::string& result) {
    if (Mode != mDirect) return;
    const std::string failure = WriteCommand("ATZ\r", CallStep::Ends);
    if (!failure.empty()) result = failure;
}

void TDialer::HangUp(std::string& result) {
    if (Mode != mDirect) return;
    const std::string failure = WriteCommand("ATH\r", CallStep::Ends);
    if (!failure.empty()) result = failure;
}

} // namespace vl
