#pragma once
// The user's runtime folder for the program.
#include <string>

namespace vl {

// "Vellichorum" in $XDG_RUNTIME_DIR, else in /run/user/<uid>, else
// /tmp/vellichorum-<uid>, without a trailing separator; each only where it is
// a folder of the user's own that nobody else may enter (mode 0700, no link),
// made when missing. Such a folder outlives the program but not the machine,
// and is usually a file system of its own that a full or read-only home does
// not touch. Empty when none can be had.
std::string UserRuntimeFolder();

} // namespace vl
