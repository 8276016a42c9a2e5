#include "fax/FaxJobTrust.h"

#include "core/Errors.h"
#include "core/ProgramFolder.h"
#include "fax/TelFaxServerManager.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace fs = std::filesystem;

// The folder of a file ("." for a bare name).
std::string FolderOf(const std::string& file) {
    const fs::path parent = fs::path(file).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string WithSeparator(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool SameFolder(const std::string& a, const std::string& b) {
    if (WithoutClosingSeparator(a) == WithoutClosingSeparator(b)) return true;
    if (a.empty() || b.empty()) return false;
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

bool SameJobFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return fs::path(a).filename() == fs::path(b).filename() && SameFolder(FolderOf(a), FolderOf(b));
}

bool IsOwnFolderOthersCannotWrite(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 022) == 0;
}

// Whether nobody but the user is in the group gid: no member listed in the
// group database but the user, and no account but the user's with it as its
// own group. Write access given to such a group reaches nobody else.
bool GroupIsUsersAlone(gid_t gid) {
    const uid_t me = ::geteuid();
    const passwd* self = ::getpwuid(me);
    const std::string myName = self ? self->pw_name : "";
    const group* gr = ::getgrgid(gid);
    if (!gr) return false;  // its members are not known
    for (char** m = gr->gr_mem; m && *m; ++m)
        if (myName.empty() || myName != *m) return false;
    bool alone = true;
    ::setpwent();
    while (const passwd* p = ::getpwent())
        if (p->pw_gid == gid && p->pw_uid != me) {
            alone = false;
            break;
        }
    ::endpwent();
    return alone;
}

// Opens a job file as the queue trusts it: read through no link, a regular
// file (never a FIFO or a device), the user's own and nobody else's to write.
// Anything else could make the program fax another user's pages, or fax them
// to a number of another user's choice, and is refused (EFaxJobNotOwn). A job
// of the user's own that an earlier version left open to its group for
// writing (written under umask 002) is narrowed to the user alone when
// `narrow` is set, but only where nobody else can have written it: its group
// holds nobody but the user, it has no other name (one link) and its folder
// is the user's alone. One open to everyone, or to a group of others, is
// refused: what it holds may be another user's.
UniqueFd OpenTrustedFile(const std::string& name, bool narrow) {
    UniqueFd f(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (f.Get() < 0) {
        if (errno == ELOOP) throw EFaxJobNotOwn(name);
        throw EInOutError::FromErrno(errno);
    }
    struct stat st {};
    if (::fstat(f.Get(), &st) != 0) throw EInOutError::FromErrno(errno);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) throw EFaxJobNotOwn(name);
    if ((st.st_mode & 022) != 0) {
        if ((st.st_mode & 002) != 0 || st.st_nlink != 1 || !GroupIsUsersAlone(st.st_gid) ||
            !IsOwnFolderOthersCannotWrite(FolderOf(name)))
            throw EFaxJobNotOwn(name);
        if (narrow && ::fchmod(f.Get(), st.st_mode & 0700) != 0) throw EInOutError::FromErrno(errno);
    }
    return f;
}

void CheckOwnJobFile(const std::string& name) { OpenTrustedFile(name, true); }

} // namespace vl
