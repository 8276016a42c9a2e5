// The job folder that could not be claimed for a fault of its own: the error
// that says so, and the claim tried again at the queue's looks.
#include "fax/TelFaxServerManager.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include <exception>

namespace vl {

EJobFolderNotUsable::EJobFolderNotUsable(const std::string& folder, int err)
    : EInOutError(EInOutError::FromErrno(err).ErrorCode, UiText(kTxtJobFolderNotUsable, {folder, FileErrorText(err)})),
      Folder(folder) {
    Errno = err;
}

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
