/*
 * Lists scanners and reads a page from one through SANE, whose library is loaded at run time, so
 * the program also starts where it is not installed. Listing and scanning both go through Init
 * first, which starts SANE once per object; the destructor ends it only if that succeeded. A scan
 * opens the device, starts it, checks the picture format and gathers rows until the end of data.
 * Failures leave as EScanError, and a guard object releases the device on the way out.
 */
#include "mail/Scanner.h"
#include "core/Language.h"

#include <sane/sane.h>

#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace vl {

namespace {

// The entry points of libsane, resolved once.
struct SaneApi {
    void* lib = nullptr;
    // decltype only borrows the signature from the header; the function is not referenced, so no
    // link to libsane arises.
    decltype(&sane_init) init = nullptr;
    decltype(&sane_exit) exit = nullptr;
    decltype(&sane_get_devices) get_devices = nullptr;
    decltype(&sane_open) open = nullptr;
    decltype(&sane_close) close = nullptr;
    decltype(&sane_get_parameters) get_parameters = nullptr;
    decltype(&sane_start) start = nullptr;
    decltype(&sane_read) read = nullptr;
    decltype(&sane_cancel) cancel = nullptr;
    decltype(&sane_strstatus) strstatus = nullptr;
    bool ok = false;
};

// The first caller loads the library while others wait in call_once. The outcome is kept for the
// life of the process, so a library installed later is not noticed until a restart.
const SaneApi& Api() {
    static SaneApi api;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* name : {"libsane.so.1", "libsane.so"}) {
            api.lib = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (api.lib) break;
        }
        if (!api.lib) return;
        auto sym = [](auto& fn, const char* name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(api.lib, name));
            return fn != nullptr;
        };
        // The chain stops at the first missing symbol and leaves the later pointers null, so the
        // pointers may be called only when ok is true.
        api.ok = sym(api.init, "sane_init") && sym(api.exit, "sane_exit")
            && sym(api.get_devices, "sane_get_devices") && sym(api.open, "sane_open")
            && sym(api.close, "sane_close") && sym(api.get_parameters, "sane_get_parameters")
            && sym(api.start, "sane_start") && sym(api.read, "sane_read")
            && sym(api.cancel, "sane_cancel") && sym(api.strstatus, "sane_strstatus");
    });
    return api;
}

// Calls into the library for the text, so it may be used only after Init has found the library
// complete.
[[noreturn]] void Fail(SANE_Status status) {
    throw EScanError(Api().strstatus(status));
}

// Keeps an open device and cancels/closes it on every path.
struct OpenDevice {
    SANE_Handle handle = nullptr;
    ~OpenDevice() {
        if (!handle) return;
        Api().cancel(handle);
        Api().close(handle);
    }
};

} // namespace

TScanner::TScanner() = default;

TScanner::~TScanner() {
    if (initialised_) Api().exit();
}

bool TScanner::Available() { return Api().ok; }

void TScanner::Init() {
    if (initialised_) return;
    if (!Available()) throw EScanError(UiText(kTxtScannerNotInstalled));
    SANE_Int version = 0;
    const SANE_Status status = Api().init(&version, nullptr);
    if (status != SANE_STATUS_GOOD) Fail(status);
    initialised_ = true;
}

std::vector<TScanDevice> TScanner::Devices() {
    Init();
    const SANE_Device** list = nullptr;
    // SANE_TRUE asks for local devices only, leaving out those reached over the network.
    const SANE_Status status = Api().get_devices(&list, SANE_TRUE);
    if (status != SANE_STATUS_GOOD) Fail(status);
    std::vector<TScanDevice> devices;
    // The list ends with a null pointer and stays the property of SANE, which may drop it at the
    // next call; the strings are therefore copied, with null turned into empty.
    for (int i = 0; list && list[i]; ++i) {
        auto text = [](const char* s) { return std::string(s ? s : ""); };
        devices.push_back({text(list[i]->name), text(list[i]->vendor), text(list[i]->model), text(list[i]->type)});
    }
    return devices;
}

TScannedImage TScanner::Scan(const std::string& deviceName) {
    Init();
    OpenDevice device;
    SANE_Status status = Api().open(deviceName.c_str(), &device.handle);
    if (status != SANE_STATUS_GOOD) {
        // A device that failed to open must not be cancelled or closed, and a null handle makes
        // the guard skip both.
        device.handle = nullptr;
        Fail(status);
    }
    // Start comes before the parameters are read, because SANE guarantees exact values only once a
    // scan has started.
    status = Api().start(device.handle);
    if (status != SANE_STATUS_GOOD) Fail(status);
    SANE_Parameters p{};
    status = Api().get_parameters(device.handle, &p);
    if (status != SANE_STATUS_GOOD) Fail(status);
    // Only 8-bit grey or interleaved RGB in one frame is accepted; devices that send red, green
    // and blue as separate frames are refused.
    if (p.depth != 8 || (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB))
        throw EScanError(UiText(kTxtScanFormat));
    if (p.bytes_per_line <= 0 || p.pixels_per_line <= 0)
        throw EScanError(UiText(kTxtScanEmptyPage));

    TScannedImage image;
    image.Channels = p.format == SANE_FRAME_RGB ? 3 : 1;
    image.Width = p.pixels_per_line;
    // Kept apart from Width because a row may carry padding: step from row to row by BytesPerLine,
    // not Width * Channels.
    image.BytesPerLine = p.bytes_per_line;
    // A hand scanner may not know its length; then rows are read to the end.
    constexpr size_t kMaxBytes = size_t(512) << 20;
    // Only a hint to avoid regrowth, capped so that a huge announced size cannot reserve more than
    // the limit. 3300 lines of 7650 bytes reserve 25,245,000 bytes.
    if (p.lines > 0) image.Pixels.reserve(std::min(kMaxBytes, size_t(p.lines) * size_t(p.bytes_per_line)));
    std::vector<SANE_Byte> buffer(64 * 1024);
    for (;;) {
        SANE_Int got = 0;
        status = Api().read(device.handle, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
        if (status == SANE_STATUS_EOF) break;
        if (status != SANE_STATUS_GOOD) Fail(status);
        image.Pixels.insert(image.Pixels.end(), buffer.begin(), buffer.begin() + got);
        // Checked after each block, so the buffer passes the limit by at most one block of 64 KiB
        // before the scan is given up.
        if (image.Pixels.size() > kMaxBytes) throw EScanError(UiText(kTxtScanTooLarge));
    }
    // The height comes from the bytes received, not from the announced lines, and an incomplete
    // last row is cut off: 2500 bytes at 1000 per line give 2 rows and 2000 bytes.
    image.Height = static_cast<int>(image.Pixels.size() / size_t(image.BytesPerLine));
    image.Pixels.resize(size_t(image.Height) * size_t(image.BytesPerLine));
    if (image.Height == 0) throw EScanError(UiText(kTxtScanNoPicture));
    return image;
}

} // namespace vl
