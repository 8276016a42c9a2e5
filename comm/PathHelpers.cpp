/*
 * Cuts and joins path strings purely as text, apart from FileExistsZ, which asks the file system,
 * and InvertBuffer, which works on raw bytes. The extension helpers share ExtensionDot, so they
 * agree on what counts as an extension.
 */
#include "comm/PathHelpers.h"

#include <cstring>
#include <sys/stat.h>

namespace vl {

namespace {
constexpr size_t kMaxName = 255;

// Finds the last dot unless it lies in a folder name: "a.b/c" has its dot at 1 and its slash at 3,
// so it has no extension.
size_t ExtensionDot(const std::string& name) {
    const size_t slash = name.rfind(kPathDelimiter);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
    return dot;
}
} // namespace

std::string ExtractPathZ(const std::string& path) {
    const size_t at = path.rfind(kPathDelimiter);
    if (at == std::string::npos) return {};
    // Cutting before a slash at 0 would give an empty string and lose the root.
    if (at == 0) return path.substr(0, 1);
    return path.substr(0, at);
}

std::string ExtractNameZ(const std::string& path) {
    const size_t at = path.rfind(kPathDelimiter);
    std::string name = at == std::string::npos ? path : path.substr(at + 1);
    if (name.size() > kMaxName) name.resize(kMaxName);
    return name;
}

std::string CopyPartZ(const std::string& text, size_t start, size_t count) {
    // substr throws when start is beyond the end.
    if (start >= text.size()) return {};
    return text.substr(start, count);
}

std::string AddBackslashZ(const std::string& path) {
    if (path.empty() || path.back() == kPathDelimiter) return path;
    return path + kPathDelimiter;
}

std::string AddBackslashQuoted(const std::string& dir) {
    if (dir.size() >= 1 && dir.back() == '"') {
        return AddBackslashZ(dir.substr(0, dir.size() - 1)) + '"';
    }
    return AddBackslashZ(dir);
}

bool FileExistsZ(const std::string& name) {
    struct stat st {};
    // stat succeeds for a folder too, so true does not mean a regular file.
    return !name.empty() && ::stat(name.c_str(), &st) == 0;
}

bool HasExtension(const std::string& name) { return ExtensionDot(name) != std::string::npos; }

std::string ForceExtensionZ(const std::string& name, const std::string& ext) {
    const size_t dot = ExtensionDot(name);
    return (dot == std::string::npos ? name : name.substr(0, dot)) + "." + ext;
}

std::string DefaultExtensionZ(const std::string& name, const std::string& ext) {
    return ExtensionDot(name) != std::string::npos ? name : name + "." + ext;
}

void InvertBuffer(void* buffer, size_t count) {
    auto* p = static_cast<unsigned char*>(buffer);
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        uint32_t w;
        // memcpy lets the buffer start at any alignment. With 7 bytes this loop takes bytes 0 to 3
        // and the one below 4 to 6.
        std::memcpy(&w, p + i, 4);
        w = ~w;
        std::memcpy(p + i, &w, 4);
    }
    for (; i < count; ++i) p[i] = static_cast<unsigned char>(~p[i]);
}

} // namespace vl
