// The owner of a file descriptor: it closes what it owns once, hands it on when
// moved, and tells a caller that asks whether closing worked. Each case owns the
// write end of a pipe, so that "closed" is seen as the end of the data on the
// read end, whatever numbers the system hands out again.
#include "core/UniqueFd.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vl {
namespace {

// A pipe whose read end never waits: it says whether a writer is still open.
class Pipe {
public:
    Pipe() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ADD_FAILURE() << "no pipe: errno " << errno;
        read_ = ends[0];
        write_ = ends[1];
    }
    ~Pipe() {
        if (read_ >= 0) ::close(read_);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int WriteEnd() const { return write_; }
    // True once every descriptor of the write end is closed.
    bool WriterClosed() const {
        char c;
        return ::read(read_, &c, 1) == 0;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

TEST(UniqueFd, ClosesWhatItOwnsWhenItLetsGoOfIt) {
    struct Case {
        const char* how;
        std::function<void(std::optional<UniqueFd>&)> letGo;
    };
    const std::vector<Case> cases = {
        {"destroyed", [](std::optional<UniqueFd>& f) { f.reset(); }},
        {"reset", [](std::optional<UniqueFd>& f) { f->Reset(); }},
        {"closed", [](std::optional<UniqueFd>& f) { EXPECT_EQ(f->Close(), 0); }},
        {"given another", [](std::optional<UniqueFd>& f) { *f = UniqueFd(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        Pipe pipe;
        std::optional<UniqueFd> f(std::in_place, pipe.WriteEnd());
        EXPECT_EQ(f->Get(), pipe.WriteEnd());
        EXPECT_FALSE(pipe.WriterClosed());
        c.letGo(f);
        EXPECT_TRUE(pipe.WriterClosed());
        if (f) {
            EXPECT_EQ(f->Get(), -1);
            EXPECT_EQ(f->Close(), 0);  // nothing left to close
        }
    }
}

TEST(UniqueFd, AMoveHandsTheDescriptorOnAndClosesNothing) {
    Pipe pipe;
    UniqueFd first(pipe.WriteEnd());
    UniqueFd second(std::move(first));
    EXPECT_EQ(first.Get(), -1);
    EXPECT_EQ(second.Get(), pipe.WriteEnd());
    EXPECT_FALSE(pipe.WriterClosed());

    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(second.Get(), -1);
    EXPECT_EQ(third.Get(), pipe.WriteEnd());
    EXPECT_FALSE(pipe.WriterClosed());

    UniqueFd& same = third;
    third = std::move(same);  // onto itself: still held
    EXPECT_EQ(third.Get(), pipe.WriteEnd());
    EXPECT_FALSE(pipe.WriterClosed());

    Pipe other;
    third.Reset(other.WriteEnd());  // the old one is closed, the new one held
    EXPECT_TRUE(pipe.WriterClosed());
    EXPECT_FALSE(other.WriterClosed());
}

TEST(UniqueFd, ReleaseGivesTheDescriptorUpWithoutClosingIt) {
    Pipe pipe;
    int fd = -1;
    {
        UniqueFd f(pipe.WriteEnd());
        fd = f.Release();
        EXPECT_EQ(f.Get(), -1);
    }
    EXPECT_EQ(fd, pipe.WriteEnd());
    EXPECT_FALSE(pipe.WriterClosed());
    ::close(fd);
    EXPECT_TRUE(pipe.WriterClosed());
}

// A caller that checks Close learns of a failure with its errno; the owner
// holds nothing afterwards and does not try again.
TEST(UniqueFd, CloseSaysWhenClosingFails) {
    Pipe pipe;
    UniqueFd f(pipe.WriteEnd());
    ::close(pipe.WriteEnd());  // closed behind the owner's back
    errno = 0;
    EXPECT_EQ(f.Close(), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(f.Get(), -1);
    errno = 0;
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(errno, 0);
}

} // namespace
} // namespace vl
