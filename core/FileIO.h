#pragma once
// Whole-file reads and atomic whole-file writes. Every file the program writes
// goes through WriteFileAtomically: a temporary file beside the target is
// written, flushed and renamed over it, so a failed write leaves the old file.
#include <optional>
#include <string>
#include <string_view>

namespace vl {

// Reads a whole file; throws EInOutError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Reads a whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> TryReadWholeFile(const std::string& path);

// Replaces path with data atomically; throws EInOutError on failure.
void WriteFileAtomically(const std::string& path, std::string_view data);

bool FileExists(const std::string& path);

} // namespace vl
