#pragma once
// What the fax queue trusts: job files and folders that are the user's alone.
#include "core/UniqueFd.h"

#include <string>
#include <sys/types.h>

namespace vl {

// The folder of a file ("." for a bare name).
std::string FolderOf(const std::string& file);

// `dir` with a closing separator (an empty name stays empty).
std::string WithSeparator(std::string dir);

// Whether two names name one folder: the same name (closing separators
// aside), which holds also while the folder is away (a share unmounted); or,
// for a folder that is there, another spelling of it (a link, "..", another
// mount of it: the same inode). An empty name is the same as an empty name only.
bool SameFolder(const std::string& a, const std::string& b);

// Whether two names are of one job file: the same file name in the same
// folder (SameFolder).
bool SameJobFile(const std::string& a, const std::string& b);

// A folder of the user's own that nobody else may write into (its group and
// others have no right to write; it may be entered through a link).
bool IsOwnFolderOthersCannotWrite(const std::string& folder);

// Whether nobody but the user is in the group gid: no member listed in the
// group database but the user, and no account but the user's with it as its
// own group. Write access given to such a group reaches nobody else.
bool GroupIsUsersAlone(gid_t gid);

// Opens a job file as the queue trusts it: read through no link, a regular
// file (never a FIFO or a device), the user's own and nobody else's to write.
// Anything else could make the program fax another user's pages, or fax them
// to a number of another user's choice, and is refused (EFaxJobNotOwn). A job
// of the user's own that an earlier version left open to its group for
// writing (written under umask 002) is narrowed to the user alone when
// `narrow` is set, but only where nobody else can have written it: its group
// holds nobody but the user, it has no other name (one link) and its folder
// is the user's alone. One open to everyone, or to a group of others, is
// refused: what it holds may be another user's. Other failures throw
// EInOutError.
UniqueFd OpenTrustedFile(const std::string& name, bool narrow);

// OpenTrustedFile with narrowing, the file closed again.
void CheckOwnJobFile(const std::string& name);

} // namespace vl
