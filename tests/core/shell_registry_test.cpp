/*
 * Checks how a modem's port number and a COM port's device path are worked out from registry
 * values, and how binary values are stored and read back. Each test builds its own Registry over a
 * registry.ini in a fresh temporary folder, writes the values it needs and then calls the function
 * under test, so no value carries over. Raw hex text goes in through IniFile, into the same file
 * the Registry reads.
 */
#include "core/IniFile.h"
#include "core/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace vl {
namespace {

TEST(ShellRegistry, ModemPortFromTheModemKeysTakesEveryTrailingDigit) {
    struct Case {
        const char* attachedTo;  // nullptr: not written
        const char* addressHex;  // nullptr: not written
        bool found;
        int port;
    };
    // The port is the COM number less one, so COM1 and "nothing found" both give 0 and only Found
    // tells them apart.
    const Case cases[] = {
        {nullptr, nullptr, false, 0},
        {"COM2", nullptr, true, 1},
        {"COM12", nullptr, true, 11},              // all trailing digits, not only the last
        {"", "hex:43,4f,4d,33,00,00", true, 2},    // empty AttachedTo falls back to Address
        {nullptr, "hex:43,4f,4d,31,30,00,ff", true, 9},
        {nullptr, "hex:43,4f,4d,34", false, 0},    // no zero before the last byte: empty text
        {nullptr, "hex:", false, 0},               // no bytes: nothing
        {"COM1", "hex:43,4f,4d,35,00,00", true, 0},  // AttachedTo wins
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        Registry reg(dir.File("registry.ini"));
        if (c.attachedTo) reg.WriteString(kModemClassKey, "AttachedTo", c.attachedTo);
        if (c.addressHex) {
            IniFile ini(reg.FileName());
            ini.WriteString(kUnimodemKey, "Address", c.addressHex);
        }
        // The bytes 43,4f,4d,31,30,00,ff spell COM10 up to the first zero, which gives port 9; the
        // ff behind it is ignored.
        const ModemPortResult r = FindModemPort(reg);
        EXPECT_EQ(r.Found, c.found) << (c.attachedTo ? c.attachedTo : "-") << " " << (c.addressHex ? c.addressHex : "-");
        EXPECT_EQ(r.Port, c.port) << (c.attachedTo ? c.attachedTo : "-");
    }
}

TEST(ShellRegistry, BadModemValuesAreErrorsNotGuesses) {
    test::TempDir dir;
    Registry reg(dir.File("registry.ini"));
    reg.WriteString(kModemClassKey, "AttachedTo", "COMX");
    EXPECT_THROW(FindModemPort(reg), EConvertError);
    reg.WriteString(kModemClassKey, "AttachedTo", "COM0");
    EXPECT_THROW(FindModemPort(reg), EConvertError);
    // A text value where raw bytes are expected is a type error.
    reg.WriteString(kModemClassKey, "AttachedTo", "");
    reg.WriteString(kUnimodemKey, "Address", "COM2");
    EXPECT_THROW(FindModemPort(reg), ERegistryException);
}

TEST(ShellRegistry, BinaryValuesRoundTripAndReadBinaryTextLeavesTextWhenEmpty) {
    test::TempDir dir;
    Registry reg(dir.File("sub/registry.ini"));  // the folder is made on first write
    // The length of 7 is given because a plain C string would stop at the first zero and lose the
    // last three bytes.
    const std::string bytes("COM2\0\0\xff", 7);
    ASSERT_TRUE(reg.WriteBinary("HKEY_LOCAL_MACHINE\\X", "V", bytes));
    // Key and value names are found whatever their case.
    EXPECT_EQ(reg.ReadBinary("hkey_local_machine\\x", "v"), bytes);
    EXPECT_THROW(reg.ReadString("HKEY_LOCAL_MACHINE\\X", "V"), ERegistryException);

    std::string text = "kept";
    ReadRegistryBinaryText(reg, "HKEY_LOCAL_MACHINE\\X", "Missing", text);
    EXPECT_EQ(text, "kept");
    reg.WriteBinary("HKEY_LOCAL_MACHINE\\X", "Empty", "");
    ReadRegistryBinaryText(reg, "HKEY_LOCAL_MACHINE\\X", "Empty", text);
    EXPECT_EQ(text, "kept");
    ReadRegistryBinaryText(reg, "HKEY_LOCAL_MACHINE\\X", "V", text);
    EXPECT_EQ(text, "COM2");
}

TEST(ShellRegistry, ComPortDeviceFromSerialCommElseTtyS) {
    test::TempDir dir;
    Registry reg(dir.File("registry.ini"));
    EXPECT_EQ(ComPortDevice(reg, 1), "/dev/ttyS0");
    EXPECT_EQ(ComPortDevice(reg, 4), "/dev/ttyS3");
    reg.WriteString(kSerialCommKey, "COM3", "/dev/ttyUSB0");
    EXPECT_EQ(ComPortDevice(reg, 3), "/dev/ttyUSB0");
    // An entry for COM3 changes nothing for COM2, which still gets its number less one.
    EXPECT_EQ(ComPortDevice(reg, 2), "/dev/ttyS1");
}

} // namespace
} // namespace vl
