/*
 * Keeps typed values in an INI file and works out serial ports from them. A Registry holds just a
 * file name; its reads and writes each build a new IniFile on that name, so no value is cached
 * between calls. The type of a value travels in its stored text: EncodeHex adds the prefix that
 * IsBinary later tests, and a read of the wrong kind throws. FindModemPort sits on top of these
 * reads and passes the text it finds to ModemPortFromText.
 */
#include "core/Registry.h"

#include "core/IniFile.h"
#include "core/ProgramFolder.h"

#include <QDir>

#include <cctype>
#include <cstdio>

namespace vl {

namespace {

constexpr const char* kHexPrefix = "hex:";

bool IsBinary(const std::string& stored) {
    return stored.size() >= 4 && IniFile::SameName(stored.substr(0, 4), kHexPrefix);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// `pending` is the byte being built, -1 when none is open: "43" gives 4, then 4 * 16 + 3 = 67,
// which the next comma appends. Since -1 is not 0, "00" still yields a zero byte, while two commas
// in a row add nothing.
std::string DecodeHex(const std::string& stored, const std::string& name) {
    std::string bytes;
    int pending = -1;
    for (size_t i = 4; i < stored.size(); ++i) {
        const char c = stored[i];
        if (c == ',' || c == ' ') {
            if (pending >= 0) bytes += static_cast<char>(pending);
            pending = -1;
            continue;
        }
        const int d = HexDigit(c);
        if (d < 0 || pending > 0xF) throw ERegistryException("Invalid data for '" + name + "'");
        pending = pending < 0 ? d : pending * 16 + d;
    }
    // No comma follows the last byte, so it is appended here.
    if (pending >= 0) bytes += static_cast<char>(pending);
    return bytes;
}

std::string EncodeHex(const std::string& bytes) {
    std::string text = kHexPrefix;
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the unsigned cast a byte from 0x80 up could be sign-extended and print as more
        // than two digits.
        std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i) text += ',';
        text += buf;
    }
    return text;
}

std::string InvalidType(const std::string& name) { return "Invalid data type for '" + name + "'"; }

} // namespace

Registry::Registry() : fileName_(DefaultFileName()) {}
Registry::Registry(std::string fileName) : fileName_(std::move(fileName)) {}

std::string Registry::DefaultFileName() {
    // Beside the settings file, $VELLICHORUM_HOME included.
    return UserConfigFolder() + "/registry.ini";
}

bool Registry::KeyExists(const std::string& keyPath) const { return IniFile(fileName_).SectionExists(keyPath); }

bool Registry::ValueExists(const std::string& keyPath, const std::string& name) const {
    return IniFile(fileName_).ValueExists(keyPath, name);
}

std::optional<std::string> Registry::ReadString(const std::string& keyPath, const std::string& name) const {
    IniFile ini(fileName_);
    // Tested first so that a stored empty text comes back as an empty string and not as a missing
    // value.
    if (!ini.ValueExists(keyPath, name)) return std::nullopt;
    std::string stored = ini.ReadString(keyPath, name, "");
    if (IsBinary(stored)) throw ERegistryException(InvalidType(name));
    return stored;
}

std::optional<std::string> Registry::ReadBinary(const std::string& keyPath, const std::string& name) const {
    IniFile ini(fileName_);
    if (!ini.ValueExists(keyPath, name)) return std::nullopt;
    std::string stored = ini.ReadString(keyPath, name, "");
    if (!IsBinary(stored)) throw ERegistryException(InvalidType(name));
    return DecodeHex(stored, name);
}

bool Registry::WriteString(const std::string& keyPath, const std::string& name, const std::string& value) {
    // Dropping the part after the last slash leaves the folder, which is made before the file is
    // written.
    QDir().mkpath(QString::fromStdString(fileName_).section('/', 0, -2));
    return IniFile(fileName_).WriteString(keyPath, name, value);
}

bool Registry::WriteBinary(const std::string& keyPath, const std::string& name, const std::string& bytes) {
    QDir().mkpath(QString::fromStdString(fileName_).section('/', 0, -2));
    return IniFile(fileName_).WriteString(keyPath, name, EncodeHex(bytes));
}

void ReadRegistryBinaryText(const Registry& registry, const std::string& keyPath, const std::string& name,
                            std::string& text) {
    const auto bytes = registry.ReadBinary(keyPath, name);
    if (!bytes || bytes->empty()) return;
    const size_t scanned = bytes->size() - 1;  // the last byte is never part of the text
    // With "COM2" and two zero bytes, scanned is 5 and zero is 4, so text becomes "COM2". With one
    // closing zero, scanned is 4 as well and text becomes empty.
    const size_t zero = bytes->find('\0');
    text = zero < scanned ? bytes->substr(0, zero) : std::string();
}

std::string ComPortDevice(const Registry& registry, int number) {
    if (const auto device = registry.ReadString(kSerialCommKey, "COM" + std::to_string(number));
        device && !device->empty())
        return *device;
    return "/dev/ttyS" + std::to_string(number - 1);
}

int32_t ModemPortFromText(const std::string& text) {
    size_t start = text.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1]))) --start;
    const std::string digits = text.substr(start);
    // The limit of five digits, leading zeros included, keeps std::stoi within the range of int.
    if (digits.empty() || digits.size() > 5 || std::stoi(digits) == 0)
        throw EConvertError("'" + text + "' is not a valid serial port");
    return std::stoi(digits) - 1;
}

ModemPortResult FindModemPort(const Registry& registry) {
    std::string text = registry.ReadString(kModemClassKey, "AttachedTo").value_or("");
    // An empty AttachedTo counts as missing. If Address is missing too, text stays empty and Found
    // stays false.
    if (text.empty()) ReadRegistryBinaryText(registry, kUnimodemKey, "Address", text);
    ModemPortResult result;
    if (text.empty()) return result;
    result.Port = ModemPortFromText(text);
    result.Found = true;
    return result;
}

} // namespace vl
