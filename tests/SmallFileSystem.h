#pragma once
// A file system of its own for a test that fills the disk: a tmpfs of a few
// bytes mounted on a folder and unmounted at the end. Mounting takes root (CI
// runs as root); where it cannot be had the test fails and says why, rather than
// leave the full disk untested.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace vl::test {

class SmallFileSystem {
public:
    SmallFileSystem() = default;
    ~SmallFileSystem() {
        if (!folder_.empty()) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    // Mounts a tmpfs of `bytes` bytes, the user's alone, on folder (made when
    // missing), holding no more than `inodes` files and folders when that is
    // given; a fatal failure of the test when it cannot:
    //   ASSERT_NO_FATAL_FAILURE(small.Mount(folder, 64 * 1024));
    void Mount(const std::string& folder, size_t bytes, size_t inodes = 0) {
        ASSERT_TRUE(folder_.empty()) << "one file system for each SmallFileSystem";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ASSERT_FALSE(ec) << "cannot make " << folder << ": " << ec.message();
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (inodes > 0) options += ",nr_inodes=" + std::to_string(inodes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            const int err = errno;
            FAIL() << "cannot mount a tmpfs on " << folder << ": " << std::strerror(err)
                   << (::geteuid() != 0 ? " (mounting one takes root: run the tests as root, as CI does)" : "");
        }
        folder_ = folder;
    }

    // Writes the file until not one byte more fits.
    static void FillUp(const std::string& file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << "cannot open " << file << " to fill the disk: " << std::strerror(errno);
        const std::string chunk(4096, 'f');
        while (::write(fd, chunk.data(), chunk.size()) > 0) {
        }
        while (::write(fd, chunk.data(), 1) > 0) {
        }
        ::close(fd);
    }

    // Makes empty files "inode-<n>" in the folder until no more can be made;
    // returns how many were made.
    static int FillInodes(const std::string& folder) {
        int n = 0;
        for (;; ++n) {
            const int fd = ::open((folder + "inode-" + std::to_string(n)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) return n;
            ::close(fd);
        }
    }

private:
    std::string folder_;  // where it is mounted
};

} // namespace vl::test
