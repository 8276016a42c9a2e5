// vlfax: the backend of the fax printer queue "FXI_Fax_Printer".
//
// The printing system runs it as
//     vlfax job-id user title copies options [file]
// (the document on standard input when no file is named), as root when the
// backend file is mode 0700. It opens the document while it is still root (the
// spool file is readable by root and the printing system's group only), then
// becomes the job's owner and does everything else with the owner's rights:
// renders the document into fine fax pages, asks the owner's running program
// for the fax image file to write (document start; only a program of the owner
// or root is asked), writes it under a new name in a folder of the owner's and
// tells the program that the document ended. Run without arguments it names
// the device it offers.
#include "fax/FaxDriverChannel.h"
#include "fax/FaxPrintRender.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// Exit codes the printing system knows.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;
// The job waits until it is released (the owner's program is not running).
constexpr int kBackendHold = 3;
// The job can never be faxed: it is cancelled and the queue goes on.
constexpr int kBackendCancel = 5;

// The time the program has to name the file (its handler may wait for a
// window the user is busy with).
constexpr int kAnswerTimeoutMs = 300000;

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "ERROR: %s\n", message.c_str());
    return code;
}

// Becomes the job's owner when run as root; false with a reason otherwise.
bool BecomeOwner(const std::string& user, uid_t& uid, std::string& error) {
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw) {
        error = "the job's owner \"" + user + "\" is not a user of this system";
        return false;
    }
    uid = pw->pw_uid;
    if (::geteuid() != 0 || pw->pw_uid == 0) return true;
    if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0) {
        error = std::string("cannot become the job's owner: ") + std::strerror(errno);
        return false;
    }
    if (::setuid(0) == 0) {
        error = "the backend kept root's rights";
        return false;
    }
    return true;
}

// A private folder for the copy of the document read from standard input.
class PrivateFolder {
public:
    PrivateFolder() {
        for (const char* base : std::initializer_list<const char*>{std::getenv("TMPDIR"), "/tmp"}) {
            if (!base || !*base) continue;
            std::string pattern = std::string(base) + "/vlfax-XXXXXX";
            if (::mkdtemp(pattern.data())) {
                path_ = pattern;
                return;
            }
        }
    }
    ~PrivateFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Copies the document from fd (opened while the backend was root) into target,
// a new file of the owner's.
bool CopyDocument(int in, const std::string& target, std::string& error) {
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        error = std::string("cannot keep the document: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("cannot read the document: ") + std::strerror(errno);
            ::close(out);
            return false;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = std::string("cannot keep the document: ") + std::strerror(errno);
                ::close(out);
                return false;
            }
            done += w;
        }
    }
    if (::close(out) != 0) {
        error = std::string("cannot keep the document: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The fax image file the program named, made new in a folder of the owner's:
// an absolute name ending in ".fxi" that does not exist yet (not even as a
// link), in a folder that belongs to owner. Returns the open file or -1 with
// a reason.
int CreateFaxImage(const std::string& name, uid_t owner, std::string& error) {
    const size_t slash = name.rfind('/');
    const std::string base = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    if (name.empty() || name.front() != '/' || base.size() <= 4 || !base.ends_with(".fxi")) {
        error = "the fax program named no usable fax image file: \"" + name + "\"";
        return -1;
    }
    const std::string folder = slash == 0 ? std::string("/") : name.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        error = "cannot open the folder of the fax image file " + name + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(dir, &st) != 0 || st.st_uid != owner) {
        ::close(dir);
        error = "the fax image file " + name + " is not in a folder of the job's owner";
        return -1;
    }
    const int fd = ::openat(dir, base.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int openError = errno;
    ::close(dir);
    if (fd < 0) {
        error = "cannot create the fax image file " + name + ": " + std::strerror(openError);
        return -1;
    }
    return fd;
}

bool CopyFile(const std::string& from, int out, std::string& error) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = std::string("cannot read the fax pages: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) ok = false;
            else done += w;
        }
        if (!ok) break;
    }
    if (!ok) error = std::string("cannot write the fax image file: ") + std::strerror(errno);
    ::close(in);
    if (ok && ::fsync(out) != 0) {
        error = std::string("cannot write the fax image file: ") + std::strerror(errno);
        ok = false;
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 1) {
        std::printf("direct vlfax \"Unknown\" \"FXI Fax Printer\"\n");
        return kBackendOk;
    }
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
        return kBackendFailed;
    }
    const std::string user = argv[2];
    const std::string title = argv[3];
    std::setvbuf(stderr, nullptr, _IONBF, 0);

    // The document first, while the backend may still read the spool file.
    int documentFd = STDIN_FILENO;
    if (argc == 7) {
        documentFd = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (documentFd < 0)
            return Fail(kBackendFailed, std::string("cannot open the document: ") + std::strerror(errno));
    }

    uid_t uid = 0;
    std::string error;
    if (::getpwnam(user.c_str()) == nullptr)
        return Fail(kBackendCancel, "the job's owner \"" + user + "\" is not a user of this system");
    if (!BecomeOwner(user, uid, error)) return Fail(kBackendFailed, error);
    ::umask(077);

    PrivateFolder folder;
    if (folder.Path().empty()) return Fail(kBackendFailed, "no temporary folder for the document");
    const std::string document = folder.Path() + "/document";
    if (!CopyDocument(documentFd, document, error)) return Fail(kBackendFailed, error);
    if (documentFd != STDIN_FILENO) ::close(documentFd);
    if (vl::PrintDocumentKind(document) == vl::TPrintDocumentKind::Unknown)
        return Fail(kBackendCancel, "the document is neither PDF, PostScript nor plain text");

    // The pages are made before the program is asked, so that a document that
    // cannot be rendered never reaches it.
    std::fprintf(stderr, "INFO: Rendering the fax pages\n");
    const std::string pages = folder.Path() + "/pages.fxi";
    if (vl::RenderDocumentToFxi(document, pages, std::string(), error) != 0) return Fail(kBackendCancel, error);

    const std::string socketPath = vl::DriverSocketPathForUser(uid);
    vl::TDriverMessage answer;
    bool foreign = false;
    std::fprintf(stderr, "INFO: Handing the document to the fax program of %s\n", user.c_str());
    if (!vl::SendDriverMessage(socketPath, vl::deDocStart, title, true, kAnswerTimeoutMs, answer, error, uid, &foreign))
        return Fail(kBackendHold, (foreign ? "the fax program of " + user + " is not running: " + error
                                           : "the fax program of " + user + " is not running or did not answer (" +
                                                 error + ")") +
                                      "; release the job when it runs");
    const std::string fxiFile = answer.Text;
    const int out = CreateFaxImage(fxiFile, uid, error);
    if (out < 0) return Fail(kBackendCancel, error);
    bool written = CopyFile(pages, out, error);
    if (::close(out) != 0 && written) {
        error = std::string("cannot write the fax image file: ") + std::strerror(errno);
        written = false;
    }
    if (!written) {
        ::unlink(fxiFile.c_str());
        return Fail(kBackendFailed, error);
    }

    if (!vl::SendDriverMessage(socketPath, vl::deDocEnd, fxiFile, false, 0, answer, error, uid)) {
        ::unlink(fxiFile.c_str());
        return Fail(kBackendHold, "the fax program went away before the document ended (" + error +
                                      "); release the job when it runs");
    }
    std::fprintf(stderr, "INFO: Fax document handed over\n");
    return kBackendOk;
}
