// libtiff as the independent peer of the line coder and the unpacker: our pages
// wrapped into TIFF class F are read back by libtiff, and libtiff's own G3 1D
// output (tiffcp -c g3:1d -f lsb2msb) unpacks to the source pixels.
#include "FaxTestUtil.h"
#include "fax/FaxFraming.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

namespace vl {
namespace {

using test::Line;
using test::Raster;
using test::TempDir;

int gTiffComplaints = 0;
void CountComplaint(const char* m, const char* f, va_list ap) {
    ++gTiffComplaints;
    vfprintf(stderr, f, ap);
    fprintf(stderr, " (%s)\n", m ? m : "");
}

struct QuietTiff {
    TIFFErrorHandler oldWarn = TIFFSetWarningHandler(CountComplaint);
    TIFFErrorHandler oldErr = TIFFSetErrorHandler(CountComplaint);
    QuietTiff() { gTiffComplaints = 0; }
    ~QuietTiff() {
        TIFFSetWarningHandler(oldWarn);
        TIFFSetErrorHandler(oldErr);
    }
};

// The coded data of a converter page without the record prefixes.
std::vector<uint8_t> PageCodes(const std::string& fxi, uint32_t page) {
    FaxImageFile f;
    EXPECT_EQ(f.Open(fxi), 0);
    FaxPageHeader ph;
    uint64_t ofs = 0, avail = 0;
    EXPECT_EQ(f.LocatePage(page, ph, ofs, avail), 0);
    std::vector<uint8_t> data(avail), codes;
    f.ReadAt(ofs, data.data(), data.size());
    for (size_t i = 0; i + 2 <= data.size();) {
        const size_t n = data[i] | (data[i + 1] << 8);
        codes.insert(codes.end(), data.begin() + static_cast<long>(i + 2),
                     data.begin() + static_cast<long>(std::min(data.size(), i + 2 + n)));
        i += 2 + n;
    }
    return codes;
}

// Wraps coded data as TIFF class F and reads the rows back with libtiff.
Raster ReadThroughLibtiff(const std::string& tif, const std::vector<uint8_t>& codes, unsigned width, size_t rows) {
    TIFF* out = TIFFOpen(tif.c_str(), "w");
    EXPECT_NE(out, nullptr);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(rows));
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, 0);
    TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rows));
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(codes.data()), static_cast<tmsize_t>(codes.size()));
    TIFFClose(out);

    Raster back;
    TIFF* in = TIFFOpen(tif.c_str(), "r");
    EXPECT_NE(in, nullptr);
    if (!in) return back;
    Line row(width / 8);
    for (uint32_t y = 0; y < rows; ++y) {
        if (TIFFReadScanline(in, row.data(), y, 0) < 0) break;
        back.push_back(row);
    }
    TIFFClose(in);
    return back;
}

void WriteSourceTiff(const std::string& path, const Raster& r, unsigned width) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(r.size()));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (uint32_t y = 0; y < r.size(); ++y) TIFFWriteScanline(t, const_cast<uint8_t*>(r[y].data()), y, 0);
    TIFFClose(t);
}

std::vector<uint8_t> RawStrips(const std::string& path, uint16_t& fillOrder) {
    std::vector<uint8_t> all;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    EXPECT_NE(t, nullptr);
    if (!t) return all;
    uint16_t compression = 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(compression, COMPRESSION_CCITTFAX3);
    fillOrder = 0;
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        std::vector<uint8_t> buf(static_cast<size_t>(TIFFRawStripSize(t, s)));
        const tmsize_t n = TIFFReadRawStrip(t, s, buf.data(), static_cast<tmsize_t>(buf.size()));
        EXPECT_GE(n, 0);
        all.insert(all.end(), buf.begin(), buf.begin() + std::max<tmsize_t>(n, 0));
    }
    TIFFClose(t);
    return all;
}

// Lines holding every run length of both colours: line L is a black run of L
// then white, so white runs 0..W-1 and black runs 1..W all occur.
Raster EveryRunLength(unsigned width) {
    Raster r;
    r.push_back(Line(width / 8, 0));
    for (unsigned len = 1; len <= width; ++len) {
        Line l(width / 8, 0);
        for (unsigned x = 0; x < len; ++x) test::SetPixel(l, x);
        r.push_back(l);
    }
    return r;
}

TEST(FaxLibtiffPeer, LibtiffReadsOurPagesWithoutBadRows) {
    TempDir dir;
    for (unsigned width : {1728u, 2048u}) {
        SCOPED_TRACE(width);
        const std::vector<std::pair<const char*, Raster>> rasters = {
            {"every run length", EveryRunLength(width)},
            {"random", test::RandomRaster(width, 400, 21 + width)},
            {"chart", test::ChartRaster(width, 600, 22 + width)},
        };
        for (const auto& [name, r] : rasters) {
            SCOPED_TRACE(name);
            const std::string fxi = dir.File("ours.fxi");
            ASSERT_EQ(test::WriteFxi(fxi, {r}, width, true), 0);
            QuietTiff quiet;
            const Raster back = ReadThroughLibtiff(dir.File("ours.tif"), PageCodes(fxi, 1), width, r.size());
            EXPECT_EQ(gTiffComplaints, 0);
            ASSERT_EQ(back.size(), r.size());
            for (size_t y = 0; y < r.size(); ++y) ASSERT_EQ(back[y], r[y]) << "row " << y;
        }
    }
}

// Each row as it goes on the line, least significant bit first: the bits
// from the end of its EOL to the end of the next (its period), and the zeros
// just before that next EOL's 1. RTC's EOLs after the first make no row.
struct RowOnTheLine {
    long period = 0, zerosBeforeEol = 0;
};
std::vector<RowOnTheLine> RowsOnTheLine(const std::vector<uint8_t>& data) {
    std::vector<RowOnTheLine> rows;
    long zeros = 0, since = -1;
    for (uint8_t b : data) {
        for (int k = 0; k < 8; ++k) {
            if (since >= 0) ++since;
            if (((b >> k) & 1) == 0) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                if (since > zeros + 1) rows.push_back({since, zeros});
                since = 0;
            }
            zeros = 0;
        }
    }
    return rows;
}

// A page's rows on their way to a Class 1 modem carry only the fill the
// minimum scan-line time asks for: libtiff reads the same rows from what goes
// on the line, every row lasts at least the minimum, and none longer than its
// own code or the minimum; with no minimum the page is about two bytes a row
// shorter than stored. The page goes out in pieces of any size, as the sender
// hands it over, after the fill it opens with, which is kept whole; a modem
// that sends zeros while it waits for the next piece spoils no row.
TEST(FaxLibtiffPeer, OurPagesKeepTheirRowsWithTheFillCutOnTheLine) {
    TempDir dir;
    const unsigned width = 1728;
    const std::vector<std::pair<const char*, Raster>> rasters = {
        {"every run length", EveryRunLength(width)},
        {"chart", test::ChartRaster(width, 600, 31)},
        {"blank", Raster(300, Line(width / 8, 0))},
    };
    for (const auto& [name, r] : rasters) {
        SCOPED_TRACE(name);
        const std::string fxi = dir.File("ours.fxi");
        ASSERT_EQ(test::WriteFxi(fxi, {r}, width, true), 0);
        const std::vector<uint8_t> stored = PageCodes(fxi, 1);
        for (int minBytes : {0, 5, 12, 30}) {
            for (size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
                SCOPED_TRACE(::testing::Message() << "minimum " << minBytes << " bytes, pieces of " << piece);
                TLineFill fill(minBytes);
                std::string wire;
                // The page opens with its cushion of fill; asked for again
                // among the rows, it adds nothing (it would split a row).
                constexpr size_t kCushion = 240;
                // The same as a modem sends it that runs dry after each piece
                // and sends zeros until the next comes.
                std::string paused;
                for (size_t at = 0; at < stored.size(); at += piece) {
                    TPageDataWriter w(minBytes, &fill);
                    if (at == 0 || at == piece * 3)
                        w.AddPageStartFill(kCushion);
                    w.AddRaw(stored.data() + at, std::min(piece, stored.size() - at));
                    const std::string out = w.TakeBuffer();
                    wire += out;
                    paused += out;
                    if (!out.empty())
                        paused += std::string(2, '\0');
                }
                TPageDataWriter last(minBytes, &fill);
                last.End();
                const std::string end = last.TakeBuffer();
                wire += end;
                paused += end;
                {
                    SCOPED_TRACE("zeros wherever the page paused");
                    TPageDataReader reader;
                    std::string plain;
                    size_t used = 0;
                    ASSERT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(paused.data()), paused.size(), plain, used),
                              TPageDataReader::State::PageEnd);
                    QuietTiff quiet;
                    const Raster back = ReadThroughLibtiff(dir.File("paused.tif"),
                                                           std::vector<uint8_t>(plain.begin(), plain.end()), width,
                                                           r.size());
                    EXPECT_EQ(gTiffComplaints, 0);
                    ASSERT_EQ(back.size(), r.size());
                    for (size_t y = 0; y < r.size(); ++y) ASSERT_EQ(back[y], r[y]) << "row " << y;
                }
                // What the modem takes from it: the page's bytes, unstuffed, up to DLE ETX.
                TPageDataReader reader;
                std::string plain;
                size_t used = 0;
                ASSERT_EQ(reader.Feed(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), plain, used),
                          TPageDataReader::State::PageEnd);
                EXPECT_EQ(used, wire.size());
                const std::vector<uint8_t> onLine(plain.begin(), plain.end());
                ASSERT_GE(onLine.size(), kCushion);
                EXPECT_EQ(std::count(onLine.begin(), onLine.begin() + kCushion, 0), long(kCushion));
                const std::vector<uint8_t> sent(onLine.begin() + kCushion, onLine.end());

                QuietTiff quiet;
                const Raster back = ReadThroughLibtiff(dir.File("line.tif"), onLine, width, r.size());
                EXPECT_EQ(gTiffComplaints, 0);
                ASSERT_EQ(back.size(), r.size());
                for (size_t y = 0; y < r.size(); ++y) ASSERT_EQ(back[y], r[y]) << "row " << y;

                // A row's last code ends in at most 4 zeros: with no fill, at
                // most 15 zeros come before the next EOL's 1. Fill only ever
                // brings a row up to the minimum, never past it.
                const std::vector<RowOnTheLine> rows = RowsOnTheLine(sent);
                ASSERT_EQ(rows.size(), r.size());
                for (size_t y = 0; y < rows.size(); ++y) {
                    EXPECT_GE(rows[y].period, 8L * minBytes) << "row " << y;
                    if (rows[y].period > 8L * minBytes) {
                        EXPECT_LE(rows[y].zerosBeforeEol, 15) << "row " << y;
                    }
                }
                if (minBytes == 0) {
                    EXPECT_LE(sent.size() + 3 * r.size() / 2, stored.size());
                }
            }
        }
    }
}

TEST(FaxLibtiffPeer, OurMarginAndDoubleWidthLinesHaveTheFullWidth) {
    // Odd margins with doubled pixels still make lines of exactly 1728 pixels:
    // libtiff reports a bad row for any other length.
    TempDir dir;
    const Raster r = test::RandomRaster(1728, 200, 77);
    std::vector<uint8_t> codes;
    Raster expect;
    for (size_t y = 0; y < r.size(); ++y) {
        const unsigned margin = static_cast<unsigned>(y % 61);
        std::vector<uint8_t> out(kMaxCodedLine);
        const size_t n = EncodeRasterLine(r[y].data(), 1728, margin, true, out.data());
        codes.insert(codes.end(), out.begin(), out.begin() + static_cast<long>(n));
        Line e(216, 0);
        for (unsigned x = margin; x < 1728; ++x)
            if (test::Pixel(r[y], (x - margin) / 2)) test::SetPixel(e, x);
        expect.push_back(e);
    }
    codes.insert(codes.end(), kEndOfPageBytes, kEndOfPageBytes + kEndOfPageLen);
    QuietTiff quiet;
    const Raster back = ReadThroughLibtiff(dir.File("dw.tif"), codes, 1728, r.size());
    EXPECT_EQ(gTiffComplaints, 0);
    ASSERT_EQ(back.size(), expect.size());
    for (size_t y = 0; y < expect.size(); ++y) ASSERT_EQ(back[y], expect[y]) << "row " << y;
}

TEST(FaxLibtiffPeer, LibtiffG3OutputUnpacksToTheSource) {
    if (std::system("tiffcp -h >/dev/null 2>&1; command -v tiffcp >/dev/null") != 0) GTEST_SKIP() << "no tiffcp";
    TempDir dir;
    for (unsigned width : {1728u, 2048u}) {
        SCOPED_TRACE(width);
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind);
            const Raster r = kind == 0   ? test::RandomRaster(width, 500, 31 + width)
                             : kind == 1 ? test::ChartRaster(width, 700, 32 + width)
                                         : EveryRunLength(width);
            const std::string src = dir.File("src.tif"), g3 = dir.File("g3.tif");
            WriteSourceTiff(src, r, width);
            const std::string cmd = "tiffcp -c g3:1d -f lsb2msb '" + src + "' '" + g3 + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            uint16_t fillOrder = 0;
            const auto codes = RawStrips(g3, fillOrder);
            ASSERT_EQ(fillOrder, FILLORDER_LSB2MSB);
            const std::string fxi = dir.File("theirs.fxi");
            test::WriteFile(fxi, test::RawFxi(codes, kPageHighRes | (width == 2048 ? kPageWide : 0)));
            Raster back;
            ASSERT_EQ(test::ReadPage(fxi, 1, back), 0);
            ASSERT_EQ(back.size(), r.size());
            for (size_t y = 0; y < r.size(); ++y) ASSERT_EQ(back[y], r[y]) << "row " << y;
        }
    }
}

// Hand-made coded lines that take the decoder's less common paths, read from
// the same bytes by libtiff and by the unpacker: codes longer than nine bits
// (black make-ups of up to 13 bits, the 11- and 12-bit extended make-ups),
// runs made of several make-up codes, fill of any length before an EOL and
// every start bit, so that each code lies across a byte boundary somewhere.
TEST(FaxLibtiffPeer, HandMadeLinesDecodeAsLibtiffDecodesThem) {
    TempDir dir;
    // A run: its length, and the make-up codes it is written with (none: the
    // usual make-up and terminating code).
    struct Run {
        unsigned len;
        std::vector<unsigned> makeUps = {};
    };
    using CodedLine = std::vector<Run>;  // white first, alternating
    const struct {
        const char* name;
        unsigned width;
        std::vector<CodedLine> lines;
    } cases[] = {
        {"long black codes", 1728,
         {{{0}, {1728}}, {{64}, {1600}, {64}}, {{1}, {1727}}, {{100}, {1000}, {628}}, {{3}, {1088}, {637}},
          {{1728}}, {{0}, {1}, {1727}}}},
        {"extended make-ups", 2048,
         {{{2048}}, {{1792}, {256}}, {{1}, {2047}}, {{0}, {1856}, {192}}, {{1920}, {64}, {64}},
          {{5}, {1984}, {59}}, {{0}, {2048}}}},
        {"several make-ups in a run", 1728,
         {{{1728, {1024, 640, 64}}},
          {{0}, {1728, {64, 64, 64, 1536}}},
          {{700, {640}}, {1028, {512, 512}}},
          {{1, {}}, {1727, {1664}}}}},
        {"several make-ups in a wide run", 2048,
         {{{2048, {1792, 256}}}, {{0}, {2048, {2048}}}, {{10}, {2038, {1920, 64}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned start = 0; start < 8; ++start) {
            SCOPED_TRACE(start);
            test::BitStream s;
            Raster expect;
            s.Zeros(start);
            for (size_t i = 0; i < c.lines.size(); ++i) {
                s.Zeros(static_cast<unsigned>((i * 7 + start) % 21));  // fill before the EOL
                s.Eol();
                Line l(c.width / 8, 0);
                unsigned x = 0;
                bool white = true;
                for (const Run& r : c.lines[i]) {
                    if (r.makeUps.empty()) {
                        s.Run(r.len, white);
                    } else {
                        unsigned left = r.len;
                        for (unsigned m : r.makeUps) {
                            s.MakeUp(m, white);
                            left -= m;
                        }
                        s.Run(left, white);  // below 64: the terminating code
                    }
                    if (!white)
                        for (unsigned k = 0; k < r.len; ++k) test::SetPixel(l, x + k);
                    x += r.len;
                    white = !white;
                }
                ASSERT_EQ(x, c.width) << "line " << i;
                expect.push_back(l);
            }
            for (int i = 0; i < 6; ++i) s.Eol();

            QuietTiff quiet;
            const Raster theirs = ReadThroughLibtiff(dir.File("hand.tif"), s.bytes, c.width, expect.size());
            EXPECT_EQ(gTiffComplaints, 0);
            const std::string fxi = dir.File("hand.fxi");
            test::WriteFile(fxi, test::RawFxi(s.bytes, kPageHighRes | (c.width == 2048 ? kPageWide : 0)));
            Raster ours;
            ASSERT_EQ(test::ReadPage(fxi, 1, ours), 0);
            ASSERT_EQ(theirs.size(), expect.size());
            ASSERT_EQ(ours.size(), expect.size());
            for (size_t y = 0; y < expect.size(); ++y) {
                ASSERT_EQ(theirs[y], expect[y]) << "libtiff, line " << y;
                ASSERT_EQ(ours[y], expect[y]) << "line " << y;
            }
        }
    }
}

} // namespace
} // namespace vl
