// vlfax: the backend of the fax printer queue "FXI_Fax_Printer".
//
// The printing system runs it as
//     vlfax job-id user title copies options [file]
// (the document on standard input when no file is named), as root when the
// backend file is mode 0700. It becomes the job's owner, renders the document
// into fine fax pages, asks the owner's running program for the fax image file
// to write (document start), writes it and tells the program that the document
// ended. Run without arguments it names the device it offers.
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
constexpr int kBackendHold = 3;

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

bool CopyStandardInput(const std::string& target, std::string& error) {
    const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        error = std::string("cannot keep the document: ") + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof(buffer));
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
    return ::close(out) == 0;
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

    uid_t uid = 0;
    std::string error;
    if (!BecomeOwner(user, uid, error)) return Fail(kBackendFailed, error);
    ::umask(077);

    PrivateFolder folder;
    std::string document;
    if (argc == 7) {
        document = argv[6];
    } else {
        if (folder.Path().empty()) return Fail(kBackendFailed, "no temporary folder for the document");
        document = folder.Path() + "/document";
        if (!CopyStandardInput(document, error)) return Fail(kBackendFailed, error);
    }
    if (vl::PrintDocumentKind(document) == vl::TPrintDocumentKind::Unknown)
        return Fail(kBackendFailed, "the document is neither PDF, PostScript nor plain text");

    const std::string socketPath = vl::DriverSocketPathForUser(uid);
    vl::TDriverMessage answer;
    std::fprintf(stderr, "INFO: Handing the document to the fax program of %s\n", user.c_str());
    if (!vl::SendDriverMessage(socketPath, vl::deDocStart, title, true, kAnswerTimeoutMs, answer, error))
        return Fail(kBackendHold, "the fax program of " + user + " is not running or did not answer (" + error + ")");
    const std::string fxiFile = answer.Text;
    if (fxiFile.empty() || fxiFile.front() != '/')
        return Fail(kBackendFailed, "the fax program named no usable fax image file: \"" + fxiFile + "\"");

    std::fprintf(stderr, "INFO: Rendering the fax pages\n");
    const int32_t rc = vl::RenderDocumentToFxi(document, fxiFile, std::string(), error);
    if (rc != 0) return Fail(kBackendFailed, error);

    if (!vl::SendDriverMessage(socketPath, vl::deDocEnd, fxiFile, false, 0, answer, error))
        return Fail(kBackendFailed, "the fax program went away before the document ended (" + error + ")");
    std::fprintf(stderr, "INFO: Fax document handed over\n");
    return kBackendOk;
}
