/*
 * Builds the port list in passes that share two sets: the numbers already taken and the resolved
 * paths already seen. Mapped numbers are claimed first, then devices found under the device
 * directory are probed and given their default number or, failing that, the lowest free one. A
 * chosen entry can be written back to the registry under the same key the first pass reads, so a
 * later listing finds it as mapped.
 */
#include "comm/SerialPortList.h"

#include "comm/TelComPort.h"
#include "core/Registry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <tuple>

namespace vl {

namespace fs = std::filesystem;

namespace {

std::string Canonical(const std::string& path) {
    // A path that cannot be resolved stands for itself, so it still serves as a key for spotting
    // duplicates.
    std::error_code ec;
    const fs::path real = fs::canonical(path, ec);
    return ec ? path : real.string();
}

// The trailing number of a device name ("ttyS12" gives 12), or -1.
int TrailingNumber(const std::string& name) {
    size_t start = name.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(name[start - 1]))) --start;
    // The limit of six digits keeps std::stoi within the range of int, so a long serial number at
    // the end of a name cannot make it throw.
    if (start == name.size() || name.size() - start > 6) return -1;
    return std::stoi(name.substr(start));
}

} // namespace

std::vector<TSerialPortEntry> ListSerialPorts(const Registry& registry, const std::string& devRoot) {
    std::vector<TSerialPortEntry> ports;
    std::set<int> taken;
    std::set<std::string> seen;
    for (int n = 1; n <= kMaxListedPort; ++n) {
        const auto device = registry.ReadString(kSerialCommKey, TTelCustomComPort::PortName(n));
        if (!device || device->empty()) continue;
        taken.insert(n);  // a mapped number stays with its device, present or not
        if (!TTelCustomComPort::ProbeDevice(*device)) continue;
        ports.push_back({n, *device, true});
        seen.insert(Canonical(*device));
    }

    // Devices not in the map: stable by-id names first, then the plain nodes.
    std::vector<std::string> candidates;
    std::error_code ec;
    const fs::path byId = fs::path(devRoot) / "serial" / "by-id";
    if (fs::is_directory(byId, ec)) {
        std::vector<std::string> ids;
        for (const auto& e : fs::directory_iterator(byId, ec)) ids.push_back(e.path().string());
        std::sort(ids.begin(), ids.end());
        candidates.insert(candidates.end(), ids.begin(), ids.end());
    }
    std::vector<std::pair<std::string, int>> nodes;
    for (const auto& e : fs::directory_iterator(devRoot, ec)) {
        const std::string name = e.path().filename().string();
        for (const char* prefix : {"ttyS", "ttyUSB", "ttyACM"}) {
            if (name.rfind(prefix, 0) == 0 && TrailingNumber(name) >= 0 && name.size() > std::string(prefix).size())
                nodes.push_back({e.path().string(), TrailingNumber(name)});
        }
    }
    std::sort(nodes.begin(), nodes.end(), [](const auto& a, const auto& b) {
        const auto kind = [](const std::string& p) { return p.find("ttyS") != std::string::npos ? 0 : 1; };
        // Length is compared before text, so ttyS2 comes before ttyS10.
        return std::make_tuple(kind(a.first), a.first.size(), a.first) < std::make_tuple(kind(b.first), b.first.size(), b.first);
    });
    for (const auto& n : nodes) candidates.push_back(n.first);

    std::vector<std::pair<std::string, int>> found;  // device, preferred number
    for (const auto& device : candidates) {
        const std::string real = Canonical(device);
        // A by-id link and its plain node resolve to the same path; the links come first among the
        // candidates, so the link's name is the one kept.
        if (seen.count(real) || !TTelCustomComPort::ProbeDevice(device)) continue;
        seen.insert(real);
        const std::string name = fs::path(real).filename().string();
        int preferred = 0;
        // ttyS0 prefers 1; 0 means no preference, which is also what a name without trailing
        // digits gives (-1 + 1).
        if (name.rfind("ttyS", 0) == 0 && name.size() > 4) preferred = TrailingNumber(name) + 1;
        found.push_back({device, preferred});
    }
    // Default-map numbers first, so a ttyS keeps the number it has without a map.
    for (auto& f : found) {
        // A device whose number is taken waits for the next loop; an emptied path marks one
        // already placed.
        if (f.second > 0 && f.second <= kMaxListedPort && !taken.count(f.second)) {
            taken.insert(f.second);
            ports.push_back({f.second, f.first, false});
            f.first.clear();
        }
    }
    int next = 1;
    for (const auto& f : found) {
        if (f.first.empty()) continue;
        while (taken.count(next)) ++next;
        // Devices left over once the numbers run out are not listed.
        if (next > kMaxListedPort) break;
        taken.insert(next);
        ports.push_back({next, f.first, false});
    }
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return a.Number < b.Number; });
    return ports;
}

bool RecordModemPort(Registry& registry, const TSerialPortEntry& entry) {
    const std::string name = TTelCustomComPort::PortName(entry.Number);
    // The mapping goes first: if it fails, the modem is not pointed at the new name.
    return registry.WriteString(kSerialCommKey, name, entry.Device) &&
           registry.WriteString(kModemClassKey, "AttachedTo", name);
}

} // namespace vl
