// Coding and unpacking 200 fine pages (1728 x 2287; text-like and
// dithered-photo rasters) against libtiff coding and decoding the same rasters
// in G3 1D (FillOrder 2), in the same run. Goal: ours at least as fast as
// libtiff both ways; the unpacker holds no more than one page.
#include "fax/FaxConverter.h"
#include "fax/FaxUnpacker.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

// Draws 20 one-bit pages in memory, repeats them to 200, and times two coders writing them and two
// decoders reading them back. Our coder pulls the rows through a callback, while libtiff is handed
// them scanline by scanline. The rasters and the temporary directory live in one shared object
// made on first use, and the coded files stay there between benchmarks. A decoder therefore reuses
// the file an encoder left, or writes it untimed when run on its own. Our line decoder is also
// checked against the source pixels of the last page.
constexpr unsigned kWidth = 1728;
constexpr unsigned kBytes = kWidth / 8;
constexpr unsigned kLines = 2287;
constexpr int kPages = 200;
constexpr int kDistinct = 10;  // distinct pages of each kind, repeated to 200

using Page = std::vector<uint8_t>;  // kLines rows of kBytes

// Leftmost pixel in the highest bit, 1 for black. Pixel (10, 2) is byte 2 * 216 + 1 = 433, mask
// 0x80 >> 2 = 0x20. There is no range check: callers keep x below kWidth and y below kLines.
void Set(Page& p, unsigned x, unsigned y) { p[y * kBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }

// Lines of text: 3.5 mm rows of glyph-like strokes with word gaps and margins.
Page TextPage(uint32_t seed) {
    // A fixed seed gives the same raster on each run, so timings and file sizes stay comparable.
    std::mt19937 rng(seed);
    Page p(size_t(kLines) * kBytes, 0);
    // Text rows are 32 lines high and start every 56, the first at 150 and the last at 2054, which
    // makes 35 rows.
    for (unsigned top = 150; top + 32 < kLines - 150; top += 56) {
        unsigned x = 120;
        while (x + 20 < kWidth - 120) {
            // Words have 3 to 10 glyph cells of 20 pixels each; the extra step of 20 after the
            // inner loop is the word gap.
            const unsigned word = 3 + rng() % 8;
            for (unsigned c = 0; c < word && x + 20 < kWidth - 120; ++c, x += 20) {
                // The low five bits each switch one stroke on: left stem, top bar, bottom bar,
                // right stem, middle bar. For example 9 (8 + 1) draws both stems, and five zero
                // bits leave the cell blank.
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
    return p;
}

// A smooth grey picture with some noise, ordered-dithered (8x8 Bayer), with
// margins.
Page PhotoPage(uint32_t seed) {
    static const int bayer[8][8] = {{0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
                                    {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
                                    {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
                                    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
    std::mt19937 rng(seed);
    Page p(size_t(kLines) * kBytes, 0);
    const double fx = 0.003 + (seed % 7) * 0.0007, fy = 0.002 + (seed % 5) * 0.0006;
    // Margins of 64 pixels (libtiff's decoder has room for only width + 3 runs
    // a line, so a line of one-pixel runs must not start black).
    for (unsigned y = 0; y < kLines; ++y)
        for (unsigned x = 64; x < kWidth - 64; ++x) {
            // The wave spans 0.15 to 0.85 and the noise adds at most 0.05 either way, so v stays
            // within 0.10 to 0.90 and no area turns solid black or white. The cast to int matters:
            // rng() is unsigned, and subtracting 10 from a small remainder would wrap round.
            const double v = 0.5 + 0.35 * std::sin(x * fx + seed) * std::cos(y * fy) + (int(rng() % 21) - 10) / 200.0;
            // The 64 thresholds run from 0 to 63. At v = 0.5 the product is 32, so the 31 cells
            // holding 33 to 63 turn dark, just under half.
            if (v * 64 < bayer[y % 8][x % 8]) Set(p, x, y);  // dark where v is low
        }
    return p;
}

// Owns the rasters and the directory that all the benchmarks share. Twenty distinct pages take
// about 10 MB where 200 would take about 99 MB.
struct Pages {
    std::vector<Page> distinct;
    std::string dir;
    Pages() {
        // Order matters to Get: text pages fill indexes 0 to 9, photo pages 10 to 19.
        for (int i = 0; i < kDistinct; ++i) distinct.push_back(TextPage(static_cast<uint32_t>(i + 1)));
        for (int i = 0; i < kDistinct; ++i) distinct.push_back(PhotoPage(static_cast<uint32_t>(i + 1)));
        char tmpl[] = "/tmp/vlfaxbench-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~Pages() { std::filesystem::remove_all(dir); }
    // Page n of the 200: text and photo pages alternate in tens.
    const Page& Get(int n) const { return distinct[static_cast<size_t>((n / kDistinct) % 2 * kDistinct + n % kDistinct)]; }
    std::string Fxi() const { return dir + "/pages.fxi"; }
    std::string Tif() const { return dir + "/pages.tif"; }
};

// Each benchmark calls this before its loop, so drawing the pages is not timed. The directory is
// removed when the static object is destroyed at exit.
const Pages& TestPages() {
    static const Pages pages;
    return pages;
}

int32_t EncodeOurs(const Pages& pages) {
    int page = 0;
    unsigned line = 0;
    auto cvt = InitFaxConverter(
        nullptr,
        [&](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
            // Each call hands over one row. After row 2286 one further call carries no row: it
            // only ends the page and resets the line counter for the next.
            if (line < kLines) {
                std::memcpy(data, pages.Get(page).data() + size_t(line) * kBytes, kBytes);
                len = kBytes;
                ++line;
                endOfPage = false;
            } else {
                endOfPage = true;
                line = 0;
                ++page;
            }
            // Taken after page may have advanced, so it turns false exactly on the call that ends
            // page 199.
            morePages = page < kPages;
            return 0;
        },
        nullptr, nullptr, "TXT");
    // No margins, because BM_DecodeOurs expects exactly kLines rows back and compares them byte
    // for byte.
    SetMargins(*cvt, 0, 0);
    SetResolutionMode(*cvt, true);
    // The rows come from the callback above; nothing here creates a file called pages.txt.
    return ConvertFaxFile(*cvt, "pages.txt", pages.Fxi());
}

void EncodeLibtiff(const Pages& pages) {
    TIFF* t = TIFFOpen(pages.Tif().c_str(), "w");
    for (int n = 0; n < kPages; ++n) {
        // The tags are set again for each page because TIFFWriteDirectory closes the current
        // directory and starts an empty one.
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLines);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        // Min-is-white makes a 1 bit black, which matches what Set writes.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kLines);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        const Page& p = pages.Get(n);
        for (uint32_t y = 0; y < kLines; ++y)
            TIFFWriteScanline(t, const_cast<uint8_t*>(p.data()) + size_t(y) * kBytes, y, 0);
        TIFFWriteDirectory(t);
    }
    TIFFClose(t);
}

void BM_EncodeOurs(benchmark::State& state) {
    const Pages& pages = TestPages();
    for (auto _ : state)
        if (EncodeOurs(pages) != 0) state.SkipWithError("conversion failed");
    // kIsRate divides by the measured time: 3 iterations in 1.5 s give 600 / 1.5 = 400 pages/s.
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(std::filesystem::file_size(pages.Fxi())) / 1e6;
}

void BM_EncodeLibtiff(benchmark::State& state) {
    const Pages& pages = TestPages();
    for (auto _ : state) EncodeLibtiff(pages);
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = double(std::filesystem::file_size(pages.Tif())) / 1e6;
}

// Decoding: every page into one page-sized raster buffer.
void BM_DecodeOurs(benchmark::State& state) {
    const Pages& pages = TestPages();
    if (!std::filesystem::exists(pages.Fxi())) EncodeOurs(pages);
    std::vector<uint8_t> raster(size_t(kLines) * kBytes);
    size_t row = 0;
    std::unique_ptr<UnpackerData> u;
    InitUnpacker(u, nullptr, [&](UnpackerData&, int flags, const uint8_t* data, int len, int32_t) {
        // Rows past kLines are dropped and long ones cut to kBytes, so a bad page cannot write
        // outside raster.
        if (flags == ulLine && row < kLines) std::memcpy(raster.data() + row++ * kBytes, data, std::min<int>(len, kBytes));
        return 0;
    });
    ClearUnpackerFlags(*u, ufYield | ufDoubleHeight);
    for (auto _ : state) {
        for (uint32_t p = 1; p <= kPages; ++p) {
            // The callback counts rows here, so the count has to restart for each page; a page
            // that delivers too few is reported.
            row = 0;
            if (UnpackPage(*u, pages.Fxi(), p) != 0 || row != kLines) state.SkipWithError("unpack failed");
        }
        benchmark::DoNotOptimize(raster.data());
    }
    // raster holds the last page unpacked. UnpackPage counts pages from 1 and Get from 0, so page
    // 200 is compared with Get(199).
    if (std::memcmp(raster.data(), pages.Get(kPages - 1).data(), raster.size()) != 0)
        state.SkipWithError("pixels differ");
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["held_bytes"] = double(u->FileBuffer.size() + u->LineBuffer.size());
}

void BM_DecodeLibtiff(benchmark::State& state) {
    const Pages& pages = TestPages();
    if (!std::filesystem::exists(pages.Tif())) EncodeLibtiff(pages);
    std::vector<uint8_t> raster(size_t(kLines) * kBytes);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(pages.Tif().c_str(), "r");
        // Opening the file already selects the first directory, so the page is read before moving
        // on; TIFFReadDirectory returns 0 after the last one.
        do {
            for (uint32_t y = 0; y < kLines; ++y) TIFFReadScanline(t, raster.data() + size_t(y) * kBytes, y, 0);
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
        benchmark::DoNotOptimize(raster.data());
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

// The viewer's path: a page into a monochrome bitmap (one page of rows held).
void BM_DecodeOursToBitmap(benchmark::State& state) {
    const Pages& pages = TestPages();
    if (!std::filesystem::exists(pages.Fxi())) EncodeOurs(pages);
    std::unique_ptr<UnpackerData> u;
    InitUnpacker(u, nullptr, nullptr);
    for (auto _ : state)
        for (uint32_t p = 1; p <= kPages; ++p) {
            UnpackedBitmap info;
            if (UnpackPageToBitmap(*u, pages.Fxi(), p, info, true) != 0) state.SkipWithError("bitmap failed");
            benchmark::DoNotOptimize(info.Bitmap.constBits());
        }
    state.counters["pages/s"] = benchmark::Counter(double(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

// By default benchmarks run in the order registered here, so the encoders have left their files
// before the decoders look for them.
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EncodeLibtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeLibtiff)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DecodeOursToBitmap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace vl
