#pragma once
// Folders, files and fixtures shared by the job file, queue and server tests.
#include "fax/TelFaxJobHandler.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace vl::test {

// The queue tests' clock: a fixed day, and one second of it.
constexpr TDateTime kDay0 = 46000.5;
constexpr TDateTime kSecond = 1.0 / 86400;

// A private folder, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vljobXXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::filesystem::path& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that pass for a fax image file: the signature, a 64-byte header and
// `extra` further bytes of a pattern.
inline std::string FakeFaxImage(size_t extra = 200, char seed = 1) {
    std::string bytes(64 + extra, '\0');
    const char sig[6] = {'F', 'X', 'I', '1', '0', 0x1A};
    std::copy(sig, sig + 6, bytes.begin());
    for (size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i * 7);
    return bytes;
}

// Runs a shell command as another local user (uid and gid 65534, no groups),
// as the tests run as root; its exit status.
inline int AsOtherUser(const std::string& command) {
    const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "' 2>/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another local user can read the file (its folders open to them).
inline bool OtherUserReads(const std::string& path) { return AsOtherUser("cat \"" + path + "\" >/dev/null") == 0; }

// A folder seen read-only for a while, as on a file system remounted
// read-only: the folder is mounted over itself and that mount made read-only
// (files already open for writing keep their own mount). End() (or the end of
// the object) shows it writable again.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& folder) : folder_(folder) {
        mounted_ = ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        readOnly_ = mounted_ && ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    ~ReadOnlyFolder() { End(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool ReadOnly() const { return readOnly_; }
    void End() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
        mounted_ = readOnly_ = false;
    }

private:
    std::string folder_;
    bool mounted_ = false;
    bool readOnly_ = false;
};

inline TFaxRecipientRec Recipient(const std::string& number, TDateTime when) {
    TFaxRecipientRec r;
    r.PhoneNumber = number;
    r.HeaderLine = "Header for " + number;
    r.HeaderRecipient = "To " + number;
    r.HeaderTitle = "Title";
    r.SendTime = when;
    return r;
}

// Another process holding a job file's change lock, until told to let go or
// for a given time.
class LockHolder {
public:
    LockHolder(const std::string& file, int holdMs) {
        if (::pipe(toChild_) != 0 || ::pipe(fromChild_) != 0) std::abort();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(file.c_str(), O_RDWR);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            char c = 'L';
            if (::write(fromChild_[1], &c, 1) != 1) ::_exit(1);
            if (holdMs >= 0) ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            else if (::read(toChild_[0], &c, 1) < 0) ::_exit(1);
            ::_exit(0);
        }
        char c = 0;
        locked_ = ::read(fromChild_[0], &c, 1) == 1 && c == 'L';
    }
    ~LockHolder() { Release(); }
    bool Locked() const { return locked_; }
    void Release() {
        if (pid_ <= 0) return;
        char c = 'R';
        (void)!::write(toChild_[1], &c, 1);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        for (int fd : {toChild_[0], toChild_[1], fromChild_[0], fromChild_[1]}) ::close(fd);
    }

private:
    pid_t pid_ = -1;
    int toChild_[2] = {-1, -1}, fromChild_[2] = {-1, -1};
    bool locked_ = false;
};

} // namespace vl::test
