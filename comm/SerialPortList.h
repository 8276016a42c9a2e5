#pragma once
// The serial ports the system has, as COM numbers: the ports the registry
// stand-in maps ("COMn" values of HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM)
// keep their numbers; other devices (/dev/ttyS* that answer, /dev/ttyUSB*,
// /dev/ttyACM*, by their /dev/serial/by-id names where they have one) get the
// number of the default map (/dev/ttyS{n-1} is COMn) or the next free one.
#include <string>
#include <vector>

namespace vl {

class Registry;

struct TSerialPortEntry {
    int Number = 0;
    std::string Device;
    bool Mapped = false;  // the registry already maps COMn to it
};

inline constexpr int kMaxListedPort = 50;

// Every port that exists (opens, or is held or refused), by number.
std::vector<TSerialPortEntry> ListSerialPorts(const Registry& registry, const std::string& devRoot = "/dev");
// Records the choice: COMn maps to its device, and it is the modem's port.
bool RecordModemPort(Registry& registry, const TSerialPortEntry& entry);

} // namespace vl
