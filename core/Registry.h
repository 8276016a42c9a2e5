#pragma once
// The registry of the original platform, kept as "registry.ini" in the user's
// configuration folder: one INI section per key path (root key, a backslash and
// the path, e.g. "HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM"), one INI key
// per value. A text value is stored as it is; a raw-bytes value is stored as
// "hex:" followed by comma-separated byte pairs ("hex:43,4f,4d,32,00").
#include "core/Errors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vl {

// A value of the wrong type for the read asked of it.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class Registry {
public:
    // "registry.ini" in the user config folder, beside "Vellichorum.ini".
    Registry();
    explicit Registry(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    static std::string DefaultFileName();

    bool KeyExists(const std::string& keyPath) const;
    bool ValueExists(const std::string& keyPath, const std::string& name) const;
    // A text value; nothing when missing; ERegistryException for a raw-bytes value.
    std::optional<std::string> ReadString(const std::string& keyPath, const std::string& name) const;
    // A raw-bytes value; nothing when missing; ERegistryException for a text value.
    std::optional<std::string> ReadBinary(const std::string& keyPath, const std::string& name) const;
    bool WriteString(const std::string& keyPath, const std::string& name, const std::string& value);
    bool WriteBinary(const std::string& keyPath, const std::string& name, const std::string& bytes);

private:
    std::string fileName_;
};

// The text at the start of a raw-bytes value: when the value has fewer than one
// byte, text keeps what it held; otherwise the bytes before the first zero among
// all but the last byte, or empty when none of those is zero.
void ReadRegistryBinaryText(const Registry& registry, const std::string& keyPath, const std::string& name,
                            std::string& text);

// The device of serial port n (1-based): value "COMn" of
// HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM, else /dev/ttyS{n-1}.
std::string ComPortDevice(const Registry& registry, int number);

// Where the modem's port is recorded.
inline constexpr const char* kModemClassKey = "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Services\\Class\\Modem\\0000";
inline constexpr const char* kUnimodemKey = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Ras\\Tapi Devices\\Unimodem";
inline constexpr const char* kSerialCommKey = "HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM";

struct ModemPortResult {
    bool Found = false;
    int32_t Port = 0;  // 0-based (COM1 is 0)
};

// The modem's port: "AttachedTo" of the modem class key, else "Address" of the
// Unimodem key; "COMnn" gives nn - 1 (every trailing digit counts). Nothing
// recorded gives Found false. A recorded text that names no port (no trailing
// digits, or port 0) raises EConvertError.
ModemPortResult FindModemPort(const Registry& registry);

// The 0-based port of a text ending in a port number ("COM12" gives 11).
int32_t ModemPortFromText(const std::string& text);

} // namespace vl
