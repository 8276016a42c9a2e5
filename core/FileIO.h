#pragma once
// Whole-file reads and atomic whole-file writes. Every file the program writes
// goes through WriteFileAtomically: a temporary file beside the target is
// written, flushed and renamed over it, so a failed write leaves the old file.
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vl {

// Reads a whole file; throws EInOutError when it cannot be read.
std::string ReadWholeFile(const std::string& path);

// Reads a whole file, or nothing when it does not exist or cannot be read.
std::optional<std::string> TryReadWholeFile(const std::string& path);

// Who may read a file the program writes.
enum class FileAccess {
    // A file that replaces one keeps its mode; a new one gets 0666 less the umask.
    Usual,
    // Only the user: 0600, also when it replaces a file that others could read.
    Private,
};

// Replaces path with data atomically; throws EInOutError on failure. The new
// version is created with its final mode (the umask is never changed, so the
// files other threads create meanwhile keep theirs).
void WriteFileAtomically(const std::string& path, std::string_view data, FileAccess access = FileAccess::Usual);

// Creates a new file beside `path` named path + "." + six random letters or
// digits, exclusively and with `mode` (less the umask), and returns its
// descriptor (close-on-exec) with its name in `tempName`; -1 with errno set
// when none could be made.
int CreateFileBeside(const std::string& path, mode_t mode, std::string& tempName);

// The process's file mode creation mask, read without changing it.
mode_t CurrentUmask();

bool FileExists(const std::string& path);

} // namespace vl
