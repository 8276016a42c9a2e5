// A printed 10-page PDF through the fax printer's rendering (Ghostscript to
// raw PBM pages, coded into a fine fax image by the fax library), beside
// Ghostscript alone rendering the same pages to a fax TIFF (tiffg3) with the
// same resolution and page size; and the backend program itself, run as the
// printing system runs it (the document copied out of the spool, rendered,
// handed to a listening program and written as a new fax image file), beside
// Ghostscript alone in the same run. Goal: within 1.3 times the reference.
#include "fax/FaxDriverChannel.h"
#include "fax/FaxPrintRender.h"

#include "bench/SideBySide.h"

#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

struct Folder {
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vlbench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

int Run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
    if (!input.empty()) command += "<'" + input + "' ";
    command += ">/dev/null 2>&1";
    return std::system(command.c_str());
}

// Ten A4 pages of a letter: text lines, rules and boxes.
const std::string& TenPagePdf() {
    static Folder folder;
    static const std::string pdf = [] {
        const std::string ps = folder.path + "/letter.ps", out = folder.path + "/letter.pdf";
        std::ofstream f(ps);
        f << "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
        for (int p = 1; p <= 10; ++p) {
            f << "/Helvetica-Bold findfont 24 scalefont setfont 72 770 moveto (Page " << p << " of the letter) show\n"
              << "/Times-Roman findfont 11 scalefont setfont\n";
            for (int l = 0; l < 50; ++l)
                f << "72 " << 740 - l * 13 << " moveto (Line " << l
                  << ": the quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJ) show\n";
            f << "1 setlinewidth 72 60 moveto 523 60 lineto stroke " << 300 + p * 10 << " 80 120 40 rectfill showpage\n";
        }
        f.close();
        Run({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-sOutputFile=" + out, ps});
        return out;
    }();
    return pdf;
}

void BM_BackendRenderingToFxi(benchmark::State& state) {
    Folder out;
    const std::string& pdf = TenPagePdf();
    for (auto _ : state) {
        std::string error;
        if (vl::RenderDocumentToFxi(pdf, out.path + "/out.fxi", "", error) != 0) state.SkipWithError(error.c_str());
    }
    state.counters["pages"] = 10;
}
BENCHMARK(BM_BackendRenderingToFxi)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_GhostscriptAloneToTiffG3(benchmark::State& state) {
    Folder out;
    const std::string& pdf = TenPagePdf();
    std::vector<std::string> args{"gs"};
    for (const std::string& a : vl::FaxRenderArgs("tiffg3", pdf, out.path + "/out.tif")) args.push_back(a);
    for (auto _ : state)
        if (Run(args) != 0) state.SkipWithError("gs failed");
    state.counters["pages"] = 10;
}
BENCHMARK(BM_GhostscriptAloneToTiffG3)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

#ifdef VL_FAX_BACKEND
// The user's program as the backend meets it: answers each document start
// with a new fax image file name and takes the document end.
class PlainListener {
public:
    PlainListener(const std::string& socketPath, const std::string& folder) : folder_(folder) {
        std::filesystem::create_directories(std::filesystem::path(socketPath).parent_path());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
        ::unlink(socketPath.c_str());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && ::listen(fd_, 4) == 0;
        thread_ = std::thread([this] { Serve(); });
    }
    ~PlainListener() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    bool Ok() const { return ok_; }
    std::string Last() const { return folder_ + "/F_" + std::to_string(count_.load()) + ".fxi"; }

private:
    void Serve() {
        while (!stop_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            uint8_t in[vl::kDriverMessageSize];
            size_t got = 0;
            while (got < sizeof(in)) {
                const ssize_t n = ::recv(c, in + got, sizeof(in) - got, 0);
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            if (got == sizeof(in) && in[0] == vl::deDocStart) {
                const auto answer = vl::EncodeDriverMessage(
                    vl::deAnswer, folder_ + "/F_" + std::to_string(count_.fetch_add(1) + 1) + ".fxi");
                (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            ::close(c);
        }
    }
    std::string folder_;
    int fd_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> count_{0};
    std::thread thread_;
};

void BM_BackendProgramBesideGhostscript(benchmark::State& state) {
    Folder work;
    const std::string& pdf = TenPagePdf();
    const std::string runtime = work.path + "/run";
    ::setenv("VELLICHORUM_RUNTIME_DIR", runtime.c_str(), 1);
    PlainListener listener(vl::DriverSocketPathForUser(::geteuid()), work.path);
    if (!listener.Ok()) {
        state.SkipWithError("cannot listen");
        return;
    }
    const char* user = std::getenv("USER");
    std::vector<std::string> gs{"gs"};
    for (const std::string& a : vl::FaxRenderArgs("tiffg3", pdf, work.path + "/out.tif")) gs.push_back(a);
    bool failed = false;
    vl::bench::SideBySide(
        state,
        [&] {
            // The document on standard input, as the printing system hands it over.
            if (Run({VL_FAX_BACKEND, "1", user && *user ? user : "root", "Letter", "1", ""}, pdf) != 0) failed = true;
        },
        [&] {
            if (Run(gs) != 0) failed = true;
        });
    if (failed || !std::filesystem::exists(listener.Last())) state.SkipWithError("a run failed");
    state.counters["pages"] = 10;
    ::unsetenv("VELLICHORUM_RUNTIME_DIR");
}
BENCHMARK(BM_BackendProgramBesideGhostscript)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);
#endif

} // namespace
