// A printed 10-page PDF through the fax printer's rendering (Ghostscript to
// raw PBM pages, coded into a fine fax image by the fax library), beside
// Ghostscript alone rendering the same pages to a fax TIFF (tiffg3) with the
// same resolution and page size. Goal: within 1.3 times the reference.
#include "fax/FaxPrintRender.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

int Run(const std::vector<std::string>& args) {
    std::string command;
    for (const std::string& a : args) command += "'" + a + "' ";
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

} // namespace
