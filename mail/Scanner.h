#pragma once
// Scanning one page through SANE. The library is loaded when first needed, so
// the program runs (and says so) on a system without it.
#include "core/Errors.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vl {

// "Scanner is not installed." when the library is missing; otherwise the
// library's own status text.
class EScanError : public Exception {
public:
    using Exception::Exception;
};

struct TScanDevice {
    std::string Name;    // "test:0": what Scan takes
    std::string Vendor;
    std::string Model;
    std::string Type;
};

// One scanned page: 8-bit grey or 8-bit RGB rows, BytesPerLine apart.
struct TScannedImage {
    int Width = 0;
    int Height = 0;
    int Channels = 0;    // 1 grey, 3 RGB
    int BytesPerLine = 0;
    std::vector<uint8_t> Pixels;
};

class TScanner {
public:
    TScanner();
    ~TScanner();
    TScanner(const TScanner&) = delete;
    TScanner& operator=(const TScanner&) = delete;

    // Whether the SANE library could be loaded.
    static bool Available();
    // The devices SANE finds (local only). Throws EScanError.
    std::vector<TScanDevice> Devices();
    // Acquires one page with the device's current settings. Throws EScanError.
    TScannedImage Scan(const std::string& deviceName);

private:
    void Init();
    bool initialised_ = false;
};

} // namespace vl
