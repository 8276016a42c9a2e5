#pragma once
// TDialer dials a voice call for the user, either through the desktop's "tel:"
// handler (mTapi) or by writing AT commands straight to the modem's serial
// device (mDirect), without the serial port component. It also resets and hangs
// up the modem. Results are texts: "OK", "DIALERROR", "COMOPENERROR",
// "TapiConnected", "TapiNotAvailable", "TapiFull", "TapiInvalidAddress".
// Nothing here raises.
//
// Direct mode opens the device of COM(ComPort + 1) through the device map (any
// port number), exclusively (TIOCEXCL and an flock that the serial engine takes
// too, so a port the fax server holds gives "COMOPENERROR"), writes one command
// with a time-out (a port stalled by flow control gives "DIALERROR" instead of
// freezing the caller) and closes it again. Only dial characters of the number
// reach the modem. A dial's close must not hang the call up, so the dial clears
// the device's hang-up on close (HUPCL, and sets CLOCAL); the hang-up or reset
// that ends the call puts both back as the dial found them, so that afterwards
// a close drops DTR again as it did before (for every program, and for the
// serial engine, which restores what it finds).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vl {

// The serial port of direct mode by its ordinal: dpCOM1 is COM1. Values past
// dpCOM4 name COM5 and up.
enum TComPort : int { dpCOM1 = 0, dpCOM2 = 1, dpCOM3 = 2, dpCOM4 = 3 };
enum TMode { mDirect, mTapi };

class TDialer {
public:
    int ComPort = dpCOM1;
    std::string NumberToDial;
    // "ATDT" (tone) or "ATDP" (pulse).
    std::string DialCommand;
    TMode Mode = mDirect;

    // How long a command may wait for the device to take its bytes.
    int WriteTimeoutMs = 3000;
    // The device of a 1-based COM number; by default the registry's device map.
    std::function<std::string(int comNumber)> DeviceOf;
    // Hands a "tel:" URL to the desktop; true when a handler took it. Unset:
    // the route is not available.
    std::function<bool(const std::string& url)> OpenTelUrl;

    // The device the last command of direct mode opened, or tried to, and why it
    // did not open, as the serial port raises it (PortOpenErrorFromErrno: -2001
    // not there, -2008 held by another program, -5 not allowed...); 0 when it
    // opened.
    std::string PortDevice;
    int32_t PortError = 0;

    // The device of ComPort (DeviceOf, else the registry's device map); empty
    // when ComPort names no port.
    std::string Device() const;

    // Places the call. Direct mode writes DialCommand, the dial characters of
    // NumberToDial and CR; the modem is left dialling (HangUp hands the line to
    // the handset). A number without dial characters dials nothing and gives
    // "DIALERROR".
    void Dial(std::string& result);
    // "ATZ" CR in direct mode; nothing in telephony mode.
    void ResetModem(std::string& result);
    // "ATH" CR in direct mode; nothing in telephony mode.
    // For both, result is set to "COMOPENERROR" when the port cannot be opened,
    // to "DIALERROR" when the command could not be written, and left alone when
    // the command went out.
    void HangUp(std::string& result);

    // The characters of a number a modem dials, in order (core/DialCharacters.h:
    // 0-9 * # + , W P T ! @ A-D, letters as capitals); everything else (blanks,
    // - ( ) . other letters, controls, bytes above 127) is dropped.
    static std::string DialCharacters(std::string_view number);
    // The "tel:" URL of a number: its digits, * # + (# percent-encoded); empty
    // when nothing is left or more than 80 characters are.
    static std::string TelUrl(std::string_view number);

private:
    enum class CallStep { Begins, Ends };
    // Opens the port, writes the bytes, closes it. "" on success. A dial leaves
    // the device without its hang-up on close; a hang-up or reset puts back the
    // flags the dial found.
    std::string WriteCommand(const std::string& bytes, CallStep step);

    bool held_ = false;        // a dial cleared the device's hang-up on close
    std::string heldDevice_;   // that device
    unsigned heldFlags_ = 0;   // its HUPCL and CLOCAL flags as the dial found them
};

} // namespace vl
