// The dialer on a pseudo-terminal: the bytes each command writes, the device's
// hang-up on close cleared for the call and put back at its end, the port
// through the device map (COM3, COM12), a port someone holds, a port stalled by
// flow control, numbers that are not only dial characters, and the desktop
// telephony route.
#include "comm/Dialer.h"
#include "comm/ResultCodes.h"
#include "core/IniFile.h"
#include "core/Registry.h"

#include "DialerPty.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <termios.h>

#include <string>
#include <vector>

using namespace vl;
using vl::test::DialerPty;

namespace {

class DialerTest : public ::testing::Test {
protected:
    TDialer DirectDialer(int port = dpCOM1) {
        TDialer d;
        d.ComPort = port;
        d.Mode = mDirect;
        d.DialCommand = "ATDT";
        d.WriteTimeoutMs = 1000;
        d.DeviceOf = [this](int comNumber) {
            asked.push_back(comNumber);
            return pty.Slave();
        };
        return d;
    }
    DialerPty pty;
    std::vector<int> asked;
};

struct DialCase {
    const char* command;
    const char* number;
    const char* written;
};

TEST_F(DialerTest, DialWritesTheCommandAndTheDialCharactersOnly) {
    const DialCase cases[] = {
        {"ATDT", "0123", "ATDT0123\r"},
        {"ATDP", "0123", "ATDP0123\r"},
        {"ATDT", "+33 (0)1 23-45.67", "ATDT+3301234567\r"},
        {"ATDT", "9W0123,,*70#", "ATDT9W0123,,*70#\r"},
        // The fax sender's rule: dialling letters in either case go as capitals,
        // and a look-alike of "+" (here U+FF0B in UTF-8) is no "+".
        {"ATDT", "9w0123p4", "ATDT9W0123P4\r"},
        {"ATDT", "\xEF\xBC\x8B" "49 30 1234", "ATDT49301234\r"},
        // A number from an imported file cannot add a command line of its own.
        {"ATDT", "0123\r\nATS0=1;&F", "ATDT0123AT01\r"},
        // A setting with a line end inside goes out without it.
        {"ATDT\r", "0123", "ATDT0123\r"},
        {"", "0123", "0123\r"},
    };
    for (const DialCase& c : cases) {
        TDialer d = DirectDialer();
        d.DialCommand = c.command;
        d.NumberToDial = c.number;
        std::string result = "unchanged";
        d.Dial(result);
        EXPECT_EQ(result, "OK") << c.number;
        EXPECT_EQ(pty.Read(std::string(c.written).size()), c.written) << c.number;
    }
}

TEST_F(DialerTest, ResetAndHangUpWriteTheirCommandAndKeepTheResult) {
    TDialer d = DirectDialer();
    std::string result = "caller's";
    d.ResetModem(result);
    EXPECT_EQ(pty.Read(4), "ATZ\r");
    d.HangUp(result);
    EXPECT_EQ(pty.Read(4), "ATH\r");
    EXPECT_EQ(result, "caller's");
}

// The device's hang-up and carrier flags (HUPCL, CLOCAL) as the port has them now.
tcflag_t CallFlags(const DialerPty& pty) {
    termios tio{};
    EXPECT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
    return tio.c_cflag & (HUPCL | CLOCAL);
}

void SetCallFlags(const DialerPty& pty, tcflag_t flags) {
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.Keeper(), &tio), 0);
    tio.c_cflag = (tio.c_cflag & ~(HUPCL | CLOCAL)) | flags;
    ASSERT_EQ(::tcsetattr(pty.Keeper(), TCSANOW, &tio), 0);
}

TEST_F(DialerTest, TheCallKeepsTheLineUpAndItsEndPutsTheHangUpOnCloseBack) {
    struct Case {
        const char* name;
        tcflag_t found;
        bool redial;        // dialled twice before the end
        bool endWithReset;  // ResetModem ends the call, else HangUp
    };
    const Case cases[] = {
        {"hang-up on close, hung up", HUPCL, false, false},
        {"hang-up on close, reset", HUPCL, false, true},
        {"hang-up on close and no carrier check", HUPCL | CLOCAL, false, false},
        {"neither", 0, false, false},
        {"dialled again before the end", HUPCL, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCallFlags(pty, c.found);
        TDialer d = DirectDialer();
        d.NumberToDial = "0123";
        std::string result;
        d.Dial(result);
        ASSERT_EQ(result, "OK");
        EXPECT_EQ(pty.Read(9), "ATDT0123\r");
        // The dial's own close left the call up: no hang-up on close, no wait
        // for a carrier.
        EXPECT_EQ(CallFlags(pty), tcflag_t(CLOCAL));
        if (c.redial) {
            d.Dial(result);
            EXPECT_EQ(pty.Read(9), "ATDT0123\r");
            EXPECT_EQ(CallFlags(pty), tcflag_t(CLOCAL));
        }
        if (c.endWithReset) {
            d.ResetModem(result);
            EXPECT_EQ(pty.Read(4), "ATZ\r");
        } else {
            d.HangUp(result);
            EXPECT_EQ(pty.Read(4), "ATH\r");
        }
        // The call is over: the device closes as it did before the call.
        EXPECT_EQ(CallFlags(pty), c.found);
        // A hang-up outside a call changes nothing either.
        d.HangUp(result);
        EXPECT_EQ(pty.Read(4), "ATH\r");
        EXPECT_EQ(CallFlags(pty), c.found);
    }
}

TEST_F(DialerTest, TelephonyModeWritesNothingToThePort) {
    TDialer d = DirectDialer();
    d.Mode = mTapi;
    std::string result = "caller's";
    d.HangUp(result);
    d.ResetModem(result);
    EXPECT_EQ(result, "caller's");
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(pty.Read(), "");
}

TEST_F(DialerTest, ThePortNumberGoesThroughTheDeviceMap) {
    TDialer d = DirectDialer(dpCOM3);
    d.NumberToDial = "1";
    std::string result;
    d.Dial(result);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(asked, std::vector<int>{3});
    EXPECT_EQ(pty.Read(7), "ATDT1\r");

    // COM12 through the registry's serial map (not cut to its last digit).
    vl::test::TempDir dir;
    const std::string file = (dir.Path() / "registry.ini").string();
    Registry registry(file);
    ASSERT_TRUE(registry.WriteString(kSerialCommKey, "COM12", pty.Slave()));
    TDialer twelve;
    twelve.ComPort = 11;
    twelve.DialCommand = "ATDT";
    twelve.NumberToDial = "12";
    twelve.DeviceOf = [&](int n) { return ComPortDevice(Registry(file), n); };
    result.clear();
    twelve.Dial(result);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(pty.Read(7), "ATDT12\r");
}

TEST_F(DialerTest, APortThatCannotBeOpenedGivesComOpenError) {
    // Held by the serial engine (which takes the same lock).
    const int holder = ::open(pty.Slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    TDialer d = DirectDialer();
    d.NumberToDial = "0123";
    std::string result;
    d.Dial(result);
    EXPECT_EQ(result, "COMOPENERROR");
    // The dialer says which device and why, as the serial port would raise it.
    EXPECT_EQ(d.PortDevice, pty.Slave());
    EXPECT_EQ(d.PortError, kErrAlreadyOpen);
    std::string hang = "caller's";
    d.HangUp(hang);
    EXPECT_EQ(hang, "COMOPENERROR");
    EXPECT_EQ(d.PortError, kErrAlreadyOpen);
    ::close(holder);
    EXPECT_EQ(pty.Read(), "");
    d.HangUp(hang);
    EXPECT_EQ(d.PortError, 0);

    // No such device, a file that is not a terminal, and no device at all: not there.
    vl::test::TempDir dir;
    const std::string plain = (dir.Path() / "plain").string();
    IniFile(plain).WriteString("a", "b", "c");
    for (const std::string& device : {std::string("/dev/nonexistent-serial"), plain, std::string()}) {
        d.DeviceOf = [&](int) { return device; };
        result.clear();
        d.Dial(result);
        EXPECT_EQ(result, "COMOPENERROR") << device;
        EXPECT_EQ(d.PortDevice, device);
        EXPECT_EQ(d.PortError, kErrBadId) << device;
    }
}

TEST_F(DialerTest, AStalledPortTimesOutWithDialError) {
    pty.StallOutput();
    TDialer d = DirectDialer();
    d.WriteTimeoutMs = 300;
    d.NumberToDial = "0123";
    std::string result;
    d.Dial(result);
    EXPECT_EQ(result, "DIALERROR");
    std::string hang;
    d.HangUp(hang);
    EXPECT_EQ(hang, "DIALERROR");
}

TEST_F(DialerTest, ANumberWithoutDialCharactersDialsNothing) {
    for (const char* number : {"", "   ", "none", "\r\n", "\xEF\xBC\x8B"}) {
        TDialer d = DirectDialer();
        d.NumberToDial = number;
        std::string result;
        d.Dial(result);
        EXPECT_EQ(result, "DIALERROR") << number;
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(pty.Read(), "");
}

TEST_F(DialerTest, TelephonyRouteHandsATelUrlToTheDesktop) {
    TDialer d;
    d.Mode = mTapi;
    std::vector<std::string> urls;
    bool handled = true;
    d.OpenTelUrl = [&](const std::string& url) {
        urls.push_back(url);
        return handled;
    };
    std::string result;
    d.NumberToDial = "Work:           +33 1 23#45";
    d.Dial(result);
    EXPECT_EQ(result, "TapiConnected");
    EXPECT_EQ(urls, std::vector<std::string>{"tel:+33123%2345"});

    handled = false;
    d.NumberToDial = "0123";
    d.Dial(result);
    EXPECT_EQ(result, "TapiNotAvailable");

    for (const std::string& bad : {std::string("none"), std::string(81, '1')}) {
        d.NumberToDial = bad;
        d.Dial(result);
        EXPECT_EQ(result, "TapiInvalidAddress");
    }
    EXPECT_EQ(urls.size(), 2u);
    d.NumberToDial = std::string(80, '1');
    d.Dial(result);
    EXPECT_EQ(urls.back(), "tel:" + std::string(80, '1'));

    TDialer noHandler;
    noHandler.Mode = mTapi;
    noHandler.NumberToDial = "0123";
    noHandler.Dial(result);
    EXPECT_EQ(result, "TapiNotAvailable");
}

} // namespace
