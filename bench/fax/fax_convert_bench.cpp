// Document conversion: a 20-page fine TIFF to a fax image against
// `tiffcp -c g3:1d` of the same file (goal: within 1.5x), and a 100-page text
// file to a fax image against coding as many blank-free raster pages of the
// same length with the coder alone (goal: within 2x).
#include "fax/FaxConverter.h"
#include "fax/FaxPictureConverter.h"
#include "fax/FaxText.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace vl {
namespace {

// Writes a 20-page TIFF and a 6,000-line text file to a temporary directory once, then times four
// jobs on documents of those sizes. Two of them form the TIFF pair: our converter in this process
// and the tiffcp program run through the shell on the same file. The other two form the text pair:
// the text converter, and the coder fed ready-made rows through a callback, so the difference
// shows what reading and drawing text costs. Each job writes its own output file beside the
// sources and overwrites it on every iteration.
constexpr unsigned kWidth = 1728, kBytes = kWidth / 8, kLines = 2287;
constexpr int kTiffPages = 20, kTextPages = 100, kLinesPerPage = 60;

// The paths have to be set before MakeTiff and MakeText, which open them. The destructor removes
// the directory with the sources and everything the benchmarks wrote there.
struct Files {
    std::string dir, tiff, text;
    Files() {
        char tmpl[] = "/tmp/vlfaxconv-XXXXXX";
        dir = ::mkdtemp(tmpl);
        tiff = dir + "/doc.tif";
        text = dir + "/doc.txt";
        MakeTiff();
        MakeText();
    }
    ~Files() { std::filesystem::remove_all(dir); }

    // A scanned-letter-like page: text rows of strokes (G4, as scanners store).
    void MakeTiff() {
        TIFF* t = TIFFOpen(tiff.c_str(), "w");
        std::mt19937 rng(7);
        std::vector<uint8_t> row(kBytes);
        for (int p = 0; p < kTiffPages; ++p) {
            // Each page needs its tags again, since TIFFWriteDirectory leaves an empty directory
            // behind.
            TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
            TIFFSetField(t, TIFFTAG_IMAGELENGTH, kLines);
            TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
            TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
            TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
            TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0);
            TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0);
            TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kLines);
            TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            for (uint32_t y = 0; y < kLines; ++y) {
                // One buffer serves every line, so the ink of the line before has to be cleared
                // first.
                std::fill(row.begin(), row.end(), 0);
                // Leaves 150 blank lines at the top and bottom, and between them inks 32 lines of
                // every 56.
                if (y > 150 && y < kLines - 150 && (y % 56) < 32)
                    for (unsigned x = 120; x + 20 < kWidth - 120; x += 20)
                        if (rng() % 5) row[(x + rng() % 12) / 8] |= static_cast<uint8_t>(0xC0 >> (rng() % 7));
                TIFFWriteScanline(t, row.data(), y, 0);
            }
            TIFFWriteDirectory(t);
        }
        TIFFClose(t);
    }

    void MakeText() {
        // Binary mode, so the CR LF written below reaches the file unchanged on any platform.
        std::ofstream out(text, std::ios::binary);
        std::mt19937 rng(3);
        // 100 pages of 60 lines make 6,000 lines. BM_TextToFxi sets the same 60 lines per page,
        // and its rate counts on 100 pages coming out.
        for (int l = 0; l < kTextPages * kLinesPerPage; ++l) {
            std::string line;
            // Words are 2 to 9 letters and a space. The last one starts at 69 characters or fewer,
            // so a line ends up 70 to 79 long.
            while (line.size() < 70) {
                const int word = 2 + static_cast<int>(rng() % 8);
                for (int i = 0; i < word; ++i) line.push_back(static_cast<char>('a' + rng() % 26));
                line.push_back(' ');
            }
            out << line << "\r\n";
        }
    }
};

const Files& TheFiles() {
    static const Files files;
    return files;
}

void BM_TiffToFxi(benchmark::State& state) {
    const Files& f = TheFiles();
    for (auto _ : state) {
        // A new converter for each iteration, so its set-up is part of the measured time.
        auto cvt = InitTiffConverter();
        SetResolutionMode(*cvt, true);
        if (ConvertFaxFile(*cvt, f.tiff, f.dir + "/tiff.fxi") != 0) state.SkipWithError("conversion failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(kTiffPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_TiffcpG3(benchmark::State& state) {
    const Files& f = TheFiles();
    const std::string cmd = "tiffcp -c g3:1d '" + f.tiff + "' '" + f.dir + "/g3.tif'";
    // The time includes starting the shell and tiffcp, not just the conversion.
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("tiffcp failed");
    state.counters["pages/s"] = benchmark::Counter(double(kTiffPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_TextToFxi(benchmark::State& state) {
    const Files& f = TheFiles();
    for (auto _ : state) {
        auto cvt = InitTextConverter();
        SetResolutionMode(*cvt, true);
        // Has to agree with the number of lines MakeText writes for a page, or the page count
        // behind pages/s would be off.
        SetLinesPerPage(*cvt, kLinesPerPage);
        LoadFaxFont(*cvt, "", kFaxFontStandardBytes, true);
        if (ConvertFaxFile(*cvt, f.text, f.dir + "/text.fxi") != 0) state.SkipWithError("conversion failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(kTextPages) * state.iterations(), benchmark::Counter::kIsRate);
}

// The coder alone: 100 pages of as many lines as a text page (60 x 32), every
// line holding ink, from memory.
void BM_CoderAloneSamePages(benchmark::State& state) {
    const Files& f = TheFiles();
    constexpr int lines = kLinesPerPage * 32;
    // 64 different rows are drawn before the timing starts and used in turn; a page of 1,920 lines
    // goes through them 30 times.
    std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(kBytes, 0));
    std::mt19937 rng(5);
    for (auto& r : rows)
        for (unsigned x = 50; x < 1450; x += 20)
            r[(x + rng() % 12) / 8] |= static_cast<uint8_t>(0xE0 >> (rng() % 6));
    for (auto _ : state) {
        // Both counters restart with each iteration, because the callback leaves page at
        // kTextPages when a conversion ends.
        int page = 0, line = 0;
        auto cvt = InitFaxConverter(
            nullptr,
            [&](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
                // After the last row one more call without data ends the page. morePages is worked
                // out after page has moved on, so the call that ends the hundredth page also ends
                // the document.
                if (line < lines) {
                    std::memcpy(data, rows[static_cast<size_t>(line % 64)].data(), kBytes);
                    len = kBytes;
                    ++line;
                    endOfPage = false;
                } else {
                    endOfPage = true;
                    line = 0;
                    ++page;
                }
                morePages = page < kTextPages;
                return 0;
            },
            nullptr, nullptr, "TXT");
        SetResolutionMode(*cvt, true);
        if (ConvertFaxFile(*cvt, "raster", f.dir + "/raster.fxi") != 0) state.SkipWithError("conversion failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(kTextPages) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TiffToFxi)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
// Wall time is needed because tiffcp runs in a child process, whose work does not show in this
// process's CPU time. The other three use it as well, so times and pages/s compare like with like.
BENCHMARK(BM_TiffcpG3)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_TextToFxi)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_CoderAloneSamePages)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace
} // namespace vl
