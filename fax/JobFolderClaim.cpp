// The job folder that could not be claimed for a fault of its own: the error
// that says so, and the claim tried again at the queue's looks.
#include "fax/TelFaxServerManager.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include <cerrno>
#include <cstring>
#include <exception>

namespace vl {

namespace {

// Why the folder cannot be used, in the user's words.
std::string ReasonOf(int err) {
    if (err == EROFS) return UiText(kTxtFileSystemReadOnly);
    const EInOutError e = EInOutError::FromErrno(err);
    // A failure without words of its own is named by the system.
    if (e.ErrorCode == err) return std::strerror(err);
    return e.what();
}

} // namespace

EJobFolderNotUsable::EJobFolderNotUsable(const std::string& folder, int err)
    : EInOutError(EInOutError::FromErrno(err).ErrorCode, UiText(kTxtJobFolderNotUsable, {folder, ReasonOf(err)})),
      Folder(folder), Errno(err) {}

bool TTelFaxServerManager::ClaimWantedFolder() {
    if (wantedDir_.empty()) return false;
    const std::string dir = wantedDir_;
    try {
        SetMonitorDir(dir);
    } catch (const std::exception&) {
        // Still not usable (it stays wanted), or another manager has it now.
        return false;
    }
    return wantedDir_.empty() && Monitoring();
}

} // namespace vl
