// Showing the next fine page in the fax viewer (unpack, a quarter turn, scale
// to fit a 1280 x 1024 window, paint offscreen) against libtiff decoding the
// same page in G3 1D, in the same run. Goal: the viewer within 2x of libtiff.
#include "fax/FaxConverter.h"
#include "fax/gui/FaxViewerWindow.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

// Rows are packed eight pixels to a byte without padding, 1728 / 8 = 216 bytes, so a page takes
// 216 * 2287 = 493,992 bytes.
constexpr unsigned kWidth = 1728;
constexpr unsigned kBytes = kWidth / 8;
constexpr unsigned kLines = 2287;
constexpr int kPages = 10;

using Page = std::vector<uint8_t>;  // kLines rows of kBytes, 1 = black

// The leftmost pixel sits in the highest bit: x = 10 lands in byte 1 under the mask 0x80 >> 2 =
// 0x20. There is no range check, so callers must keep x below kWidth and y below kLines.
void Set(Page& p, unsigned x, unsigned y) { p[y * kBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }

// Lines of text: rows of glyph-like strokes with word gaps and margins.
Page TextPage(uint32_t seed) {
    // The generator's sequence is fixed by the standard, so a seed gives the same page in every
    // run and timings stay comparable.
    std::mt19937 rng(seed);
    Page p(size_t(kLines) * kBytes, 0);
    for (unsigned top = 150; top + 32 < kLines - 150; top += 56) {
        unsigned x = 120;
        while (x + 20 < kWidth - 120) {
            const unsigned word = 3 + rng() % 8;
            // The right limit is tested again here because a word of up to 10 cells spans 200
            // pixels and could otherwise run into the margin.
            for (unsigned c = 0; c < word && x + 20 < kWidth - 120; ++c, x += 20) {
                // The low five bits each switch on one stroke: left, top, bottom, right, middle. A
                // value ending in binary 01001 draws just the two uprights.
                const unsigned shape = rng();
                for (unsigned y = 0; y < 32; ++y) {
                    if (shape & 1) Set(p, x + 2, top + y), Set(p, x + 3, top + y);
                    if ((shape & 2) && y < 4) for (unsigned i = 2; i < 16; ++i) Set(p, x + i, top + y);
                    if ((shape & 4) && y > 28) for (unsigned i = 2; i < 16; ++i) Set(p, x + i, top + y);
                    if (shape & 8) Set(p, x + 14, top + y), Set(p, x + 15, top + y);
                    if ((shape & 16) && y > 13 && y < 17) for (unsigned i = 2; i < 16; ++i) Set(p, x + i, top + y);
                }
            }
            x += 20;
        }
    }
    // A frame, so that every page keeps its full size.
    for (unsigned x = 0; x < kWidth; ++x) Set(p, x, 0), Set(p, x, kLines - 1);
    for (unsigned y = 0; y < kLines; ++y) Set(p, 0, y), Set(p, kWidth - 1, y);
    return p;
}

struct Files {
    std::vector<Page> pages;
    std::string dir;
    Files() {
        // Seeds 1 to 10 make the pages differ. The pages must exist before the two writers below,
        // which both read them.
        for (int i = 0; i < kPages; ++i) pages.push_back(TextPage(static_cast<uint32_t>(i + 1)));
        char tmpl[] = "/tmp/vlviewerbench-XXXXXX";
        // mkdtemp fills in the X characters in place, so the template has to be a writable array.
        dir = ::mkdtemp(tmpl);
        WriteFxi();
        WriteTiff();
    }
    ~Files() { std::filesystem::remove_all(dir); }
    std::string Fxi() const { return dir + "/pages.fxi"; }
    std::string Tif() const { return dir + "/pages.tif"; }

    void WriteFxi() {
        int page = 0;
        unsigned line = 0;
        auto cvt = InitFaxConverter(
            nullptr,
            [&](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
                // A page takes 2288 calls: one for each of the 2287 rows, then one that carries no
                // row and only reports the end.
                if (line < kLines) {
                    std::memcpy(data, pages[static_cast<size_t>(page)].data() + size_t(line) * kBytes, kBytes);
                    len = kBytes;
                    ++line;
                    endOfPage = false;
                } else {
                    endOfPage = true;
                    line = 0;
                    ++page;
                }
                // Tested after the increment, so the end of the tenth page gives 10 < 10 and
                // reports that nothing follows.
                morePages = page < kPages;
                return 0;
            },
            nullptr, nullptr, "TXT");
        SetMargins(*cvt, 0, 0);
        SetResolutionMode(*cvt, true);
        ConvertFaxFile(*cvt, "pages.txt", Fxi());
    }
    void WriteTiff() {
        TIFF* t = TIFFOpen(Tif().c_str(), "w");
        for (const Page& p : pages) {
            // TIFFWriteDirectory closes a page and starts an empty directory, so the tags are set
            // anew for each page.
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLines);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
            TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
            // This orders the coded bits in the file. The rows handed over keep the leftmost pixel
            // in the high bit, which the comparison after decoding relies on.
            TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
            // Zero means white here, matching Page, where a set bit is black.
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kLines);
            TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            for (uint32_t y = 0; y < kLines; ++y)
                TIFFWriteScanline(t, const_cast<uint8_t*>(p.data()) + size_t(y) * kBytes, y, 0);
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }
};

const Files& TestFiles() {
    // Built on the first call and shared by both benchmarks, which call it ahead of their timed
    // loops.
    static const Files files;
    return files;
}

void EnsureApp() {
    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char arg0[] = "fax_viewer_bench";
    static char* argv[] = {arg0, nullptr};
    if (!qApp) {
        // Qt picks its platform plugin while the application object is constructed, so the
        // variable has to be set first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv);
    }
}

// The next page shown: unpacked (only the page on show is held), turned a
// quarter, scaled to fit 1280 x 1024 and the window painted into an image.
void BM_ViewerNextPage(benchmark::State& state) {
    EnsureApp();
    const Files& files = TestFiles();
    FaxViewerWindow viewer;
    viewer.resize(1280, 1024);
    viewer.show();
    if (viewer.LoadFile(QString::fromStdString(files.Fxi())) != 0) {
        state.SkipWithError("load failed");
        return;
    }
    viewer.BeginUpdate();
    viewer.SetRotation(1);
    // Turned, the page is 2287 x 1728: the window's width decides.
    viewer.SetScaling(1280, kLines, 1280, kLines);
    viewer.EndUpdate();
    QImage frame(viewer.viewport()->size(), QImage::Format_RGB32);
    uint32_t page = 1;
    for (auto _ : state) {
        // Pages count from 1: 1 becomes 2, and 10 becomes 10 % 10 + 1 = 1, so every pass asks for
        // a different page.
        page = page % kPages + 1;
        if (viewer.SetPage(page) != 0) state.SkipWithError("page failed");
        QPainter painter(&frame);
        viewer.viewport()->render(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    // The turned page's height is scaled by the same factor as its width: 1728 * 1280 / 2287 = 967
    // in whole pixels, which fits within 1024.
    if (viewer.ImageWidth() != 1280 || viewer.ImageHeight() != kWidth * 1280 / kLines)
        state.SkipWithError("unexpected page size");
    // The frame shows the page: it holds black pixels.
    bool ink = false;
    for (int y = 0; y < frame.height() && !ink; y += 7)
        for (int x = 0; x < frame.width() && !ink; x += 3) ink = qGray(frame.pixel(x, y)) < 128;
    if (!ink) state.SkipWithError("nothing painted");
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// libtiff decoding the same page (G3 1D) into a page raster.
void BM_LibtiffDecodePage(benchmark::State& state) {
    const Files& files = TestFiles();
    std::vector<uint8_t> raster(size_t(kLines) * kBytes);
    TIFF* t = TIFFOpen(files.Tif().c_str(), "r");
    uint16_t dir = 0;
    for (auto _ : state) {
        // Directories count from 0, so the first one decoded is 1, the same page the viewer shows
        // first.
        dir = static_cast<uint16_t>((dir + 1) % kPages);
        TIFFSetDirectory(t, dir);
        for (uint32_t y = 0; y < kLines; ++y) TIFFReadScanline(t, raster.data() + size_t(y) * kBytes, y, 0);
        benchmark::DoNotOptimize(raster.data());
    }
    TIFFClose(t);
    // After the loop dir still names the last page decoded, so the raster is compared with that
    // page's source, outside the timing.
    if (std::memcmp(raster.data(), files.pages[dir].data(), raster.size()) != 0) state.SkipWithError("pixels differ");
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ViewerNextPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecodePage)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
