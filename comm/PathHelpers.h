#pragma once
// Small helpers on file paths and buffers shared by the comm and fax engine. Paths
// use '/' as their one delimiter ("dir/name"); ':' is an ordinary character.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vl {

inline constexpr char kPathDelimiter = '/';

// The folder part: empty without a delimiter; "/" for "/name"; else the text
// before the last delimiter.
std::string ExtractPathZ(const std::string& path);
// The part after the last delimiter (all of path without one), at most 255 characters.
std::string ExtractNameZ(const std::string& path);
// At most count characters from the zero-based start; empty at or past the end.
std::string CopyPartZ(const std::string& text, size_t start, size_t count);
// path with a closing '/' unless it is empty or already ends in one.
std::string AddBackslashZ(const std::string& path);
// Like AddBackslashZ; a closing double quote is taken off first and put back after.
std::string AddBackslashQuoted(const std::string& dir);
bool FileExistsZ(const std::string& name);
// name with its extension replaced by "." + ext (added when it has none).
std::string ForceExtensionZ(const std::string& name, const std::string& ext);
// name unchanged when it has an extension, else name + "." + ext.
std::string DefaultExtensionZ(const std::string& name, const std::string& ext);
// Whether the name part (after the last '/') holds a '.'.
bool HasExtension(const std::string& name);

inline bool FlagIsSet(uint32_t flags, uint32_t mask) { return (flags & mask) != 0; }
inline void* OffsetPointer(void* p, ptrdiff_t n) { return static_cast<unsigned char*>(p) + n; }
inline const void* OffsetPointer(const void* p, ptrdiff_t n) { return static_cast<const unsigned char*>(p) + n; }
// Inverts every bit of count bytes.
void InvertBuffer(void* buffer, size_t count);

} // namespace vl
