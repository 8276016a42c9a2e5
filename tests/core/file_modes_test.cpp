// The modes of the files and folders the program writes: a new file gets 0666
// less the umask, a file it replaces keeps its mode, a private file is 0600
// whatever was there; the user's own folders are 0700. The umask itself is
// never changed, not even for a moment: other threads create files meanwhile,
// and they would come out with modes nobody asked for. This program counts the
// process's umask calls to see it.
#include "TempDir.h"
#include "core/FileIO.h"
#include "core/ProgramFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<int> gUmaskCalls{0};
bool gCounting = false;
} // namespace

// Every umask call of the program ends here (the test program's own symbol
// comes before the C library's); it counts while a test asks it to.
extern "C" mode_t umask(mode_t mask) {
    if (gCounting) ++gUmaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace vl {
namespace {

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sets the umask for a test's lifetime without counting it.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : saved(static_cast<mode_t>(::syscall(SYS_umask, mask))) {}
    ~UmaskScope() { ::syscall(SYS_umask, saved); }
    void Set(mode_t mask) const { ::syscall(SYS_umask, mask); }
    mode_t saved;
};

struct Counting {
    Counting() {
        gUmaskCalls = 0;
        gCounting = true;
    }
    ~Counting() { gCounting = false; }
};

TEST(FileModes, WrittenFilesGetTheirFinalModeAndTheUmaskIsNeverTouched) {
    test::TempDir dir;
    const UmaskScope scope(022);
    struct Case {
        mode_t Umask;
        int Before;  // the mode of the file replaced, -1 for none
        FileAccess Access;
        mode_t After;
    };
    const Case cases[] = {
        {022, -1, FileAccess::Usual, 0644},   {027, -1, FileAccess::Usual, 0640},
        {077, -1, FileAccess::Usual, 0600},   {002, -1, FileAccess::Usual, 0664},
        {000, -1, FileAccess::Usual, 0666},   {022, 0600, FileAccess::Usual, 0600},
        {077, 0664, FileAccess::Usual, 0664}, {000, 0444, FileAccess::Usual, 0444},
        {022, -1, FileAccess::Private, 0600}, {000, -1, FileAccess::Private, 0600},
        {022, 0644, FileAccess::Private, 0600}, {000, 0666, FileAccess::Private, 0600},
    };
    int n = 0;
    const Counting counting;
    for (const Case& c : cases) {
        const std::string path = dir.File("f" + std::to_string(n++));
        if (c.Before >= 0) {
            WriteFileAtomically(path, "old");
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.Before)), 0);
        }
        scope.Set(c.Umask);
        WriteFileAtomically(path, "new", c.Access);
        scope.Set(022);
        EXPECT_EQ(ModeOf(path), c.After) << "umask " << std::oct << c.Umask << " before " << c.Before << " private "
                                         << (c.Access == FileAccess::Private);
        EXPECT_EQ(ReadWholeFile(path), "new");
    }
    EXPECT_EQ(gUmaskCalls, 0) << "the umask was changed while files were written";
    // Nothing but the files themselves is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
              n);
}

// The user's own folders: made 0700 whatever the umask, and an existing one that
// others may enter is narrowed; the parents made on the way keep the usual mode.
TEST(FileModes, PrivateFoldersAreTheUsersAlone) {
    test::TempDir dir;
    const UmaskScope scope(0);
    const Counting counting;
    const std::string made = dir.File("share/Vellichorum");
    ASSERT_TRUE(MakePrivateFolder(made));
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_EQ(ModeOf(dir.File("share")), 0777u);

    const std::string open = dir.File("open");
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    ASSERT_TRUE(MakePrivateFolder(open + "/"));
    EXPECT_EQ(ModeOf(open), 0700u);

    const std::string file = dir.File("a-file");
    WriteFileAtomically(file, "x");
    EXPECT_FALSE(MakePrivateFolder(file)) << "a file is no folder";
    EXPECT_EQ(gUmaskCalls, 0);
}

} // namespace
} // namespace vl
