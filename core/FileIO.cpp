/*
 * Reads whole files and replaces them through POSIX descriptors, turning system errors into
 * EInOutError. A write goes to a randomly named file in the target's folder, which gets its mode,
 * the data, an fsync and a close before a rename puts it over the target; a failure on the way
 * removes it. The steps must keep that order, or a crash could leave a half-written target.
 */
#include "core/FileIO.h"

#include "core/Errors.h"
#include "core/UniqueFd.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

EInOutError EInOutError::FromErrno(int err) {
    EInOutError e = [err] {
        switch (err) {
        case ENOENT:
        case ENOTDIR: return EInOutError(2, "File not found");
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return EInOutError(5, "File access denied");
        case EMFILE:
        case ENFILE: return EInOutError(4, "Too many open files");
        case ENOSPC:
        case EDQUOT: return EInOutError(101, "Disk full");
        default: return EInOutError(err, "I/O error " + std::to_string(err));
        }
    }();
    // Several errno values share one code (ENOENT and ENOTDIR both give 2), so the original is
    // kept as well.
    e.Errno = err;
    return e;
}

namespace {

bool ReadFd(int fd, std::string& out) {
    struct stat st {};
    // The size only saves regrowing; the loop reads until read returns 0, so a file that reports
    // size 0 still comes whole.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        out.reserve(static_cast<size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

} // namespace

std::string ReadWholeFile(const std::string& path) {
    const UniqueFd f(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.Get() < 0) throw EInOutError::FromErrno(errno);
    struct stat st {};
    if (::fstat(f.Get(), &st) == 0 && S_ISDIR(st.st_mode)) throw EInOutError::FromErrno(EISDIR);
    std::string data;
    if (!ReadFd(f.Get(), data)) throw EInOutError::FromErrno(errno);
    return data;
}

std::optional<std::string> TryReadWholeFile(const std::string& path) {
    try {
        return ReadWholeFile(path);
    } catch (const EInOutError&) {
        return std::nullopt;
    }
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int CreateFileBeside(const std::string& path, mode_t mode, std::string& tempName) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // One generator per thread, so concurrent calls need no lock. O_EXCL below, not the
    // randomness, guarantees that the file is new.
    thread_local std::mt19937_64 random{std::random_device{}() ^ (uint64_t(::getpid()) << 32)};
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = path + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            tempName = std::move(name);
            return fd;
        }
        // Only a name already taken is worth another try; in a missing folder the next name would
        // fail too.
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// The umask call can read the mask only by setting it, so the kernel's status text is parsed
// instead: "Umask: 0022" read as octal gives 022.
mode_t CurrentUmask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    return 022;  // no way to read it without changing it: the common mask
}

void WriteFileAtomically(const std::string& path, std::string_view data, FileAccess access) {
    // A file it replaces keeps its mode unless the file is private; a new one
    // is created with the usual 0666 less the umask, applied by the system.
    struct stat st {};
    const bool replaces = access == FileAccess::Usual && ::stat(path.c_str(), &st) == 0;
    // When a 0644 file is replaced, the temporary one starts at 0600, so other users cannot open
    // it before fchmod gives it the old mode.
    const mode_t createMode = access == FileAccess::Private || replaces ? 0600 : 0666;
    std::string tmp;
    UniqueFd f(CreateFileBeside(path, createMode, tmp));
    if (f.Get() < 0) throw EInOutError::FromErrno(errno);
    // The error number arrives as an argument, so unlink cannot overwrite it. This always throws,
    // so nothing after a call to it runs.
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        throw EInOutError::FromErrno(err);
    };
    if (replaces && (st.st_mode & 07777) != 0600 && ::fchmod(f.Get(), st.st_mode & 07777) != 0) fail(errno);
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(f.Get(), data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.Get()) != 0) fail(errno);
    if (f.Close() != 0) fail(errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
}

} // namespace vl
