#include "core/RuntimeFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

std::string WithoutClosingSeparator(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// A folder of the user's own that nobody else may enter, not a link.
bool IsPrivateOwnFolder(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// `dir` made (mode 0700) where missing, and taken only as a private folder of the user's own.
bool PrivateOwnFolderMade(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsPrivateOwnFolder(dir);
}

} // namespace

std::string UserRuntimeFolder() {
    const std::string uid = std::to_string(::geteuid());
    std::string base;
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        xdg && *xdg == '/' && IsPrivateOwnFolder(WithoutClosingSeparator(xdg)))
        base = WithoutClosingSeparator(xdg);
    else if (IsPrivateOwnFolder("/run/user/" + uid))
        base = "/run/user/" + uid;
    if (!base.empty() && PrivateOwnFolderMade(base + "/Vellichorum")) return base + "/Vellichorum";
    const std::string tmp = "/tmp/vellichorum-" + uid;
    return PrivateOwnFolderMade(tmp) ? tmp : std::string();
}

} // namespace vl
