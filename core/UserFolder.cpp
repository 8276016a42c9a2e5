/*
 * Chooses the folder for the user's data and creates it on demand. The first non-empty source
 * wins, from the pinned folder through three environment variables to the program folder, and it
 * is looked up afresh on each call.
 */
#include "core/UserFolder.h"

#include "core/Errors.h"
#include "core/ProgramFolder.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace vl {

std::string UserDataFolder() {
    std::string folder;
    if (std::string pinned = PinnedProgramFolder(); !pinned.empty()) folder = pinned;
    else if (const char* home = std::getenv("VELLICHORUM_HOME"); home && *home) folder = home;
    else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) folder = std::string(xdg) + "/Vellichorum";
    else if (const char* user = std::getenv("HOME"); user && *user) folder = std::string(user) + "/.local/share/Vellichorum";
    else folder = ProgramFolder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string EnsureUserDataFolder() {
    const std::string folder = UserDataFolder();
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return folder;
    const std::filesystem::path parent = std::filesystem::path(folder).parent_path();
    // An error here is not examined, because mkdir then fails and reports it.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw EInOutError::FromErrno(errno);
    return folder;
}

} // namespace vl
