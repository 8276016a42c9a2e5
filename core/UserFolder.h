#pragma once
// The user folder: where the program keeps what it writes beside the settings
// (the fax job folder, received faxes, temporary fax images). It is
// $VELLICHORUM_HOME when that is set, else $XDG_DATA_HOME/Vellichorum
// (~/.local/share/Vellichorum by default). A program folder pinned by
// SetProgramFolder (tests, embedding) is the user folder as well, as
// $VELLICHORUM_HOME is.
#include <string>

namespace vl {

// The program folder pinned by SetProgramFolder, or empty (in ProgramFolder.cpp).
std::string PinnedProgramFolder();

// The user folder, without a trailing separator; not created.
std::string UserDataFolder();

// The user folder, created (mode 0700 for a new folder) when it is missing;
// throws EInOutError when it cannot be.
std::string EnsureUserDataFolder();

} // namespace vl
