#pragma once
// The user's runtime folder for the program.
#include <cstdint>
#include <string>

namespace vl {

// "Vellichorum" in $XDG_RUNTIME_DIR, else in /run/user/<uid>, else
// /tmp/vellichorum-<uid>, without a trailing separator; each only where it is
// a folder of the user's own that nobody else may enter (mode 0700, no link),
// made when missing. Such a folder outlives the program but not the machine
// (nor, the first two, the user's session: see RuntimeFolderLife), and is
// usually a file system of its own that a full or read-only home does not
// touch. Empty when none can be had.
std::string UserRuntimeFolder();

// How long what a runtime folder holds is kept.
enum class TRuntimeFolderLife : uint8_t {
    // In $XDG_RUNTIME_DIR or /run/user/<uid>: the login manager removes it
    // when the user logs out (the last session ends), and a restart empties it.
    UntilLogout,
    // Elsewhere (/tmp/vellichorum-<uid>): a restart empties it.
    UntilRestart,
};
// The life of `folder` (a folder UserRuntimeFolder gave), by where it is.
TRuntimeFolderLife RuntimeFolderLife(const std::string& folder);

} // namespace vl
