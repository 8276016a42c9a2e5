#include "core/FileIO.h"

#include "core/Errors.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

EInOutError EInOutError::FromErrno(int err) {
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
}

namespace {

struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) ::close(fd); }
};

bool ReadFd(int fd, std::string& out) {
    struct stat st {};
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
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) throw EInOutError::FromErrno(errno);
    struct stat st {};
    if (::fstat(f.fd, &st) == 0 && S_ISDIR(st.st_mode)) throw EInOutError::FromErrno(EISDIR);
    std::string data;
    if (!ReadFd(f.fd, data)) throw EInOutError::FromErrno(errno);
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

void WriteFileAtomically(const std::string& path, std::string_view data) {
    std::string tmp = path + ".XXXXXX";
    Fd f;
    f.fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (f.fd < 0) throw EInOutError::FromErrno(errno);
    auto fail = [&](int err) {
        ::unlink(tmp.c_str());
        throw EInOutError::FromErrno(err);
    };
    // Keep the permissions of the file we replace; a new file gets the usual 0666 & ~umask.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        ::fchmod(f.fd, st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(f.fd, 0666 & ~mask);
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) fail(errno);
    if (::close(f.fd) != 0) {
        f.fd = -1;
        fail(errno);
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) fail(errno);
}

} // namespace vl
