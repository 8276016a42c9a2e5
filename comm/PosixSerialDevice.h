#pragma once
// The serial device over termios: a tty or a pseudo-terminal opened without
// sharing (TIOCEXCL plus an exclusive flock), in raw mode with CLOCAL so a dropped
// carrier never hangs the descriptor up; modem lines through TIOCMGET/TIOCMBIS,
// line errors from TIOCGICOUNT. A device without modem-control lines (a pty)
// answers CTS, DSR and DCD as on and takes DTR/RTS changes without effect.
// Errors come back as minus the Win32 number of the errno (Win32ErrorFromErrno).
#include "comm/SerialDevice.h"

#include <atomic>
#include <mutex>
#include <string>
#include <termios.h>

namespace vl {

// The Win32 error number the callers expect for an errno value (ENOENT 2, EACCES 5, ...).
int32_t Win32ErrorFromErrno(int err);
// Why a device did not open, as the port raises it, for the errno of the failed
// open: EAlreadyOpen -2008 when another program holds it, EBadId -2001 when it
// is not there, -5 when it is not allowed, else the Win32 number.
int32_t PortOpenErrorFromErrno(int err);

class PosixSerialDevice final : public ISerialDevice {
public:
    PosixSerialDevice() = default;
    ~PosixSerialDevice() override;

    int32_t Open(const std::string& name) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    int32_t Read(uint8_t* buffer, size_t count) override;
    int32_t Write(const uint8_t* buffer, size_t count) override;
    int32_t GetState(TDeviceState& state) override;
    int32_t SetState(const TDeviceState& state) override;
    int32_t Escape(int function) override;
    uint8_t ModemBits() override;
    uint32_t TakeLineErrors() override;
    int32_t Purge(bool input, bool output) override;
    int32_t OutputQueued() override;
    int PollHandle() const override { return fd_; }
    bool HungUp() const override { return hungUp_.load(); }

    // The errno of the last failed Open (EACCES tells a permission refusal apart
    // from a port another program holds; both are Win32 error 5).
    int LastOpenErrno() const { return lastOpenErrno_; }
    bool HasModemLines() const { return hasModemLines_; }

private:
    int fd_ = -1;
    termios saved_{};
    TDeviceState state_;
    bool hasModemLines_ = false;
    std::atomic<bool> hungUp_{false};
    int lastOpenErrno_ = 0;
    std::mutex countLock_;
    bool hasIcount_ = false;
    int icount_[5] = {};  // frame, overrun, parity, brk, buf_overrun at the last reading
};

} // namespace vl
