#pragma once
// The one owner of an open file descriptor: it closes the descriptor when it
// goes, and can be moved but not copied.
#include <unistd.h>

#include <utility>

namespace vl {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes over fd; a negative one (a failed open) owns nothing.
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    // The descriptor, still owned; -1 when there is none.
    int Get() const { return fd_; }

    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held (a failure to close goes unseen) and takes fd.
    void Reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

    // Closes the descriptor now, for a caller that must know whether the data
    // written through it reached the file: close's result, with errno set when
    // it fails. The descriptor is given up either way; 0 when there was none.
    int Close() {
        if (fd_ < 0) return 0;
        return ::close(Release());
    }

private:
    int fd_ = -1;
};

} // namespace vl
