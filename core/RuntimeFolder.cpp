#include "core/RuntimeFolder.h"

#include "core/ProgramFolder.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// A folder of the user's own that nobody else may enter (no right of the
// group or of others at all), not a link.
bool IsOwnFolderOthersCannotEnter(const std::string& dir) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// `dir` made (mode 0700) where missing, and taken only as a folder of the
// user's own that nobody else may enter.
bool MadeOwnFolderOthersCannotEnter(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return IsOwnFolderOthersCannotEnter(dir);
}

// $XDG_RUNTIME_DIR when it names a folder (an absolute name), else empty.
std::string SessionFolderNamed() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') return WithoutClosingSeparator(xdg);
    return {};
}

std::string RunUserFolder() { return "/run/user/" + std::to_string(::geteuid()); }

// Whether `folder` is `base` or inside it (by name).
bool IsIn(const std::string& folder, const std::string& base) {
    return !base.empty() && base != "/" && (folder == base || folder.rfind(base + "/", 0) == 0);
}

} // namespace

std::string UserRuntimeFolder() {
    std::string base;
    if (const std::string xdg = SessionFolderNamed(); !xdg.empty() && IsOwnFolderOthersCannotEnter(xdg))
        base = xdg;
    else if (IsOwnFolderOthersCannotEnter(RunUserFolder()))
        base = RunUserFolder();
    if (!base.empty() && MadeOwnFolderOthersCannotEnter(base + "/Vellichorum")) return base + "/Vellichorum";
    const std::string tmp = "/tmp/vellichorum-" + std::to_string(::geteuid());
    return MadeOwnFolderOthersCannotEnter(tmp) ? tmp : std::string();
}

TRuntimeFolderLife RuntimeFolderLife(const std::string& folder) {
    const std::string named = WithoutClosingSeparator(folder);
    return IsIn(named, SessionFolderNamed()) || IsIn(named, RunUserFolder()) ? TRuntimeFolderLife::UntilLogout
                                                                            : TRuntimeFolderLife::UntilRestart;
}

} // namespace vl
