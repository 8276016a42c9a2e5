#pragma once
// The device operations the dispatcher drives: a serial line opened by name, raw
// reads and writes, its settings record, the modem control and status lines, the
// line errors and the purges. PosixSerialDevice does them over termios; tests use a
// fake. Failures are negative result codes: minus a Win32 error number (-2 missing,
// -5 in use, -31 not functioning, ...), so the codes match what the callers expect.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vl {

// The line's settings ("device control block").
struct TDeviceState {
    int32_t Baud = 115200;
    uint8_t DataBits = 8;
    uint8_t Parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t StopBits = 0;  // 0 one, 1 one and a half, 2 two
    uint8_t DtrControl = 1;  // 0 off, 1 on, 2 handshake
    uint8_t RtsControl = 1;  // 0 off, 1 on, 2 handshake, 3 toggle (high while sending)
    bool OutxCtsFlow = false;  // transmit waits for CTS
    bool OutxDsrFlow = false;  // transmit waits for DSR
    bool OutX = false;  // transmit side XOn/XOff: stop sending on XOff
    bool InX = false;   // receive side XOn/XOff: send XOff/XOn at the limits
    bool TxContinueOnXoff = true;
    bool Binary = true;
    bool ParityCheck = false;
    bool DsrSensitivity = false;
    bool AbortOnError = false;
    uint16_t XonLim = 0;
    uint16_t XoffLim = 0;
    uint8_t XonChar = 17;
    uint8_t XoffChar = 19;
    bool operator==(const TDeviceState&) const = default;
};

// Escape functions for the modem control lines.
inline constexpr int kEscSetRTS = 3;
inline constexpr int kEscClrRTS = 4;
inline constexpr int kEscSetDTR = 5;
inline constexpr int kEscClrDTR = 6;

// Modem status bits, and the change bits the dispatcher adds.
inline constexpr uint8_t kMsDeltaCTS = 0x01;
inline constexpr uint8_t kMsDeltaDSR = 0x02;
inline constexpr uint8_t kMsTrailingRI = 0x04;
inline constexpr uint8_t kMsDeltaDCD = 0x08;
inline constexpr uint8_t kMsCTS = 0x10;
inline constexpr uint8_t kMsDSR = 0x20;
inline constexpr uint8_t kMsRI = 0x40;
inline constexpr uint8_t kMsDCD = 0x80;

// Line error bits.
inline constexpr uint32_t kLineRxOverflow = 0x01;
inline constexpr uint32_t kLineOverrun = 0x02;
inline constexpr uint32_t kLineParity = 0x04;
inline constexpr uint32_t kLineFraming = 0x08;
inline constexpr uint32_t kLineBreak = 0x10;
// Not a device bit: a write to the device failed and its bytes were dropped.
inline constexpr uint32_t kLineTxFailed = 0x100;

class ISerialDevice {
public:
    virtual ~ISerialDevice() = default;

    // 0, or a negative code (the device is then closed).
    virtual int32_t Open(const std::string& name) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Bytes read (0 when none wait), or a negative code.
    virtual int32_t Read(uint8_t* buffer, size_t count) = 0;
    // Bytes the device took (may be fewer than count, 0 when it cannot take more
    // now), or a negative code.
    virtual int32_t Write(const uint8_t* buffer, size_t count) = 0;
    virtual int32_t GetState(TDeviceState& state) = 0;
    virtual int32_t SetState(const TDeviceState& state) = 0;
    virtual int32_t Escape(int function) = 0;
    // CTS, DSR, RI and DCD (kMsCTS ... kMsDCD).
    virtual uint8_t ModemBits() = 0;
    // The line error bits seen since the last call.
    virtual uint32_t TakeLineErrors() = 0;
    virtual int32_t Purge(bool input, bool output) = 0;
    // Bytes still in the driver's output queue.
    virtual int32_t OutputQueued() = 0;

    // A descriptor the dispatcher's threads can poll, or -1 (single-step use only).
    virtual int PollHandle() const { return -1; }
    // True once the other end hung up (the descriptor polls as hung up).
    virtual bool HungUp() const { return false; }
    // Transmit held by the software flow control (an XOff came in).
    virtual bool TransmitHeld() const { return false; }
};

} // namespace vl
