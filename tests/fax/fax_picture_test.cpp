// Pictures to fax: TIFF (libtiff and its tools make the fixtures), PCX, DCX,
// BMP and pictures in memory; placement rules; hostile files.
#include "FaxTestUtil.h"
#include "core/TempDir.h"
#include "fax/FaxPictureConverter.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <tiffio.h>

#include <cstdlib>

#include "QStringPrinter.h"

namespace vl {
namespace {

using test::Line;
using test::Raster;
using test::TempDir;

// A picture of w x h pixels: 1 = black, rows of (w + 7) / 8 bytes.
struct Picture {
    // The rows hold h entries of (w + 7) / 8 bytes each. A caller that lowers h must shorten rows
    // as well, as the in-memory bitmap test does.
    int w, h;
    std::vector<std::vector<uint8_t>> rows;
    // The leftmost pixel is the high bit: x = 10 reads byte 1 with mask 0x20. There is no range
    // check, so callers keep x and y inside the picture.
    bool Black(int x, int y) const { return rows[static_cast<size_t>(y)][static_cast<size_t>(x / 8)] & (0x80 >> (x % 8)); }
};

// Builds a repeatable picture for a seed: a diagonal pattern of 7 x 5 blocks, about one noise
// pixel in 17 elsewhere, and black first and last columns that show up a shift or a lost edge
// pixel. Unused bits at the end of a row stay 0.
Picture MakePicture(int w, int h, uint32_t seed) {
    Picture p{w, h, {}};
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        std::vector<uint8_t> row(static_cast<size_t>((w + 7) / 8), 0);
        for (int x = 0; x < w; ++x) {
            // The generator is drawn from just where the block test fails, so reordering these
            // terms changes the picture a seed gives.
            const bool black = ((x / 7 + y / 5) % 3 == 0) || (rng() % 17 == 0) || x == 0 || x == w - 1;
            if (black) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        p.rows.push_back(row);
    }
    return p;
}

// P4 rows are also high bit first, 1 = black and padded to a byte, so the rows are copied after
// the text header unchanged.
void WritePbm(const std::string& path, const Picture& p) {
    std::string s = "P4\n" + std::to_string(p.w) + " " + std::to_string(p.h) + "\n";
    std::vector<uint8_t> bytes(s.begin(), s.end());
    for (const auto& r : p.rows) bytes.insert(bytes.end(), r.begin(), r.end());
    test::WriteFile(path, bytes);
}

// Returns void because ASSERT_NE needs that. If the file can't be opened, the failure is recorded
// and the caller carries on.
void WriteTiff(const std::string& path, const Picture& p, uint16_t photometric, uint32_t rowsPerStrip) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(t, nullptr);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (int y = 0; y < p.h; ++y) {
        // A copy, because the inversion below must not alter the picture that the test later
        // compares with.
        std::vector<uint8_t> row = p.rows[static_cast<size_t>(y)];
        if (photometric == PHOTOMETRIC_MINISBLACK)
            for (auto& b : row) b = static_cast<uint8_t>(~b);
        TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0);
    }
    TIFFClose(t);
}

// The page rows a converter should give for a picture at the left of the
// line (fine resolution, no margin, no centring).
Raster Expected(const Picture& p, unsigned width = 1728) {
    // Gives one line per picture row, blank to the right of the picture; pixels beyond the width
    // are clipped. The width must be a multiple of 8: 1728 gives lines of 216 bytes.
    Raster r;
    for (int y = 0; y < p.h; ++y) {
        Line l(width / 8, 0);
        for (int x = 0; x < p.w && x < static_cast<int>(width); ++x)
            if (p.Black(x, y)) test::SetPixel(l, static_cast<unsigned>(x));
        r.push_back(l);
    }
    return r;
}

// Takes over the converter and destroys it on return, so each conversion needs a new one. The
// settings are applied before the conversion starts, and its result code is passed back unchanged.
int32_t ConvertWith(std::unique_ptr<FaxConverter> cvt, const std::string& in, const std::string& out, bool fine = true,
                    unsigned margin = 0, uint32_t flags = 0) {
    SetResolutionMode(*cvt, fine);
    SetMargins(*cvt, margin, 0);
    // This assignment replaces whatever flags the converter held; it doesn't add to them.
    cvt->Flags = flags;
    return ConvertFaxFile(*cvt, in, out);
}

// Reads back every page of a converted file, numbered from 1. An unreadable header gives an empty
// list, so callers check the size or use at(0), which throws. A page that fails to read is
// recorded as a failure but still takes its place in the list.
std::vector<Raster> Pages(const std::string& fxi) {
    std::vector<Raster> pages;
    FaxFileHeader h;
    if (ReadFaxFileHeader(fxi, h) != 0) return pages;
    for (uint32_t p = 1; p <= h.PageCount; ++p) {
        Raster r;
        EXPECT_EQ(test::ReadPage(fxi, p, r), 0);
        pages.push_back(r);
    }
    return pages;
}

// Returns 0 when the command succeeds. Its output is discarded, so a failure shows as a status and
// no more. Callers quote the paths themselves.
int Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }

TEST(FaxPictureTiff, EveryCompressionStripsByteOrdersAndPages) {
    TempDir dir;
    // A width of 301 is not a whole number of bytes: each row takes 38 bytes with 3 unused bits,
    // which must not appear as black pixels.
    const Picture pic = MakePicture(301, 170, 1);
    const std::string pbm = dir.File("p.pbm"), base = dir.File("base.tif");
    WritePbm(pbm, pic);
    ASSERT_EQ(Shell("ppm2tiff '" + pbm + "' '" + base + "'"), 0);
    const Raster expect = Expected(pic);
    struct Variant {
        const char* name;
        std::string args;
    };
    // Every variant is recoded from the same base file, so one expected raster serves them all.
    // With -r 16 the 170 rows make 11 strips, the last of 10 rows; -B writes big-endian and -f
    // lsb2msb reverses the bits in each byte.
    const std::vector<Variant> variants = {
        {"none", "-c none"},   {"packbits", "-c packbits"}, {"g3", "-c g3"},
        {"g3 2d", "-c g3:2d"}, {"g4", "-c g4"},             {"lzw", "-c lzw"},
        {"motorola", "-B -c none"}, {"strips of 16 rows", "-r 16 -c packbits"}, {"lsb2msb g4", "-f lsb2msb -c g4"},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string tif = dir.File("v.tif");
        ASSERT_EQ(Shell("tiffcp " + v.args + " '" + base + "' '" + tif + "'"), 0);
        ASSERT_EQ(ConvertWith(InitTiffConverter(), tif, dir.File("v.fxi")), 0);
        const auto pages = Pages(dir.File("v.fxi"));
        // This has to be an ASSERT, since pages[0] below would be read out of range if no page
        // came back.
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages[0] == expect);
    }
    // PhotometricInterpretation 1 with inverted data is the same fax.
    WriteTiff(dir.File("black1.tif"), pic, PHOTOMETRIC_MINISBLACK, 100);
    ASSERT_EQ(ConvertWith(InitTiffConverter(), dir.File("black1.tif"), dir.File("b.fxi")), 0);
    EXPECT_TRUE(Pages(dir.File("b.fxi"))[0] == expect);
    // 4 strips of RowsPerStrip 100 with ImageLength 350 give 350 rows.
    const Picture tall = MakePicture(64, 350, 2);
    // The fourth strip holds just 50 rows, so the row count has to come from ImageLength and not
    // from strips times RowsPerStrip, which would give 400.
    WriteTiff(dir.File("tall.tif"), tall, PHOTOMETRIC_MINISWHITE, 100);
    ASSERT_EQ(ConvertWith(InitTiffConverter(), dir.File("tall.tif"), dir.File("t.fxi")), 0);
    EXPECT_TRUE(Pages(dir.File("t.fxi"))[0] == Expected(tall));
    // Several pages: every directory is a fax page.
    ASSERT_EQ(Shell("tiffcp -c g4 '" + base + "' '" + dir.File("tall.tif") + "' '" + base + "' '" + dir.File("multi.tif") + "'"), 0);
    ASSERT_EQ(ConvertWith(InitTiffConverter(), dir.File("multi.tif"), dir.File("m.fxi")), 0);
    // The 64 x 350 page stands between two of 301 x 170, so a size or buffer carried over from the
    // page before would show.
    const auto multi = Pages(dir.File("m.fxi"));
    ASSERT_EQ(multi.size(), 3u);
    EXPECT_TRUE(multi[0] == expect);
    EXPECT_TRUE(multi[1] == Expected(tall));
    EXPECT_TRUE(multi[2] == expect);
}

TEST(FaxPictureTiff, GreyPicturesAreDitheredOverTheFullRange) {
    TempDir dir;
    // Writes a 64 x 32 picture of one grey value as a single strip; 0 is black and 255 white.
    auto grey = [&](const std::string& path, uint8_t value) {
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 64);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 32);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 32);
        std::vector<uint8_t> row(64, value);
        for (uint32_t y = 0; y < 32; ++y) TIFFWriteScanline(t, row.data(), y, 0);
        TIFFClose(t);
    };
    // Counts black pixels in the first 64 columns, where the picture lies, and divides by its 2048
    // pixels. The rest of the fax line is left out, or it would dilute the share.
    auto blackShare = [&](uint8_t value) {
        grey(dir.File("g.tif"), value);
        EXPECT_EQ(ConvertWith(InitTiffConverter(), dir.File("g.tif"), dir.File("g.fxi")), 0);
        const auto pages = Pages(dir.File("g.fxi"));
        int black = 0;
        for (const Line& l : pages.at(0))
            for (unsigned x = 0; x < 64; ++x) black += test::Pixel(l, x);
        return black / (64.0 * 32);
    };
    // 2048 / 2048 and 0 / 2048 are exact as doubles, so the two ends can be compared for equality.
    EXPECT_EQ(blackShare(0), 1.0);  // pure black stays black
    EXPECT_EQ(blackShare(255), 0.0);
    // The share of black should be close to 1 - value / 255: 128 gives 0.498 and 192 gives 0.247.
    // The tolerance of 0.03 is about 61 of the 2048 pixels.
    EXPECT_NEAR(blackShare(128), 0.5, 0.03);
    EXPECT_NEAR(blackShare(192), 0.25, 0.03);  // light grey still gets dots
    EXPECT_EQ(DitherThreshold(0, 0), 1);
    EXPECT_LE(DitherThreshold(15, 15), 765);
}

// PCX bytes (1 is white), run-length coded.
std::vector<uint8_t> PcxFile(const Picture& p, uint8_t version = 5, int xMinOverride = -1) {
    std::vector<uint8_t> f(128, 0);
    // PCX lines have an even number of bytes: a width of 100 needs 13 bytes and gets 14, while 203
    // needs 26 and keeps 26.
    const int bpl = ((p.w + 15) / 16) * 2;
    f[0] = 10;
    f[1] = version;
    f[2] = 1;
    f[3] = 1;
    const int xMin = xMinOverride >= 0 ? xMinOverride : 0;
    f[4] = static_cast<uint8_t>(xMin);
    f[5] = static_cast<uint8_t>(xMin >> 8);
    f[8] = static_cast<uint8_t>(p.w - 1);
    // The header stores the last column and row, not the size, hence the - 1; words are
    // little-endian.
    f[9] = static_cast<uint8_t>((p.w - 1) >> 8);
    f[10] = static_cast<uint8_t>(p.h - 1);
    // Just the low byte of the last row is written, so p.h must lie between 1 and 256.
    f[65] = 1;
    f[66] = static_cast<uint8_t>(bpl);
    f[67] = static_cast<uint8_t>(bpl >> 8);
    for (const auto& r : p.rows) {
        // Filled with white first, so that the byte added to make the length even does not print
        // as black.
        std::vector<uint8_t> line(static_cast<size_t>(bpl), 0xFF);
        for (size_t i = 0; i < r.size(); ++i) line[i] = static_cast<uint8_t>(~r[i]);
        // Sets the unused bits of the last data byte to white whatever the row holds: a width of
        // 203 uses 3 bits of it, and 0xFF >> 3 sets the other 5.
        if (p.w % 8) line[r.size() - 1] |= static_cast<uint8_t>(0xFF >> (p.w % 8));
        for (size_t i = 0; i < line.size();) {
            // A run stops at 63 because its count has six bits, and at the end of the line because
            // each line is coded by itself.
            size_t n = 1;
            while (i + n < line.size() && line[i + n] == line[i] && n < 63) ++n;
            // A byte with both top bits set would be read as a count, so even a single one is
            // written as a run: 0xFF becomes 0xC1 0xFF. A lone 0x3F is written as it is.
            if (n > 1 || (line[i] & 0xC0) == 0xC0) {
                f.push_back(static_cast<uint8_t>(0xC0 | n));
            }
            f.push_back(line[i]);
            i += n;
        }
    }
    return f;
}

TEST(FaxPicturePcx, PcxDcxAndDoubleWidth) {
    TempDir dir;
    const Picture pic = MakePicture(203, 90, 3);
    test::WriteFile(dir.File("p.pcx"), PcxFile(pic));
    ASSERT_EQ(ConvertWith(InitPcxConverter(), dir.File("p.pcx"), dir.File("p.fxi")), 0);
    EXPECT_TRUE(Pages(dir.File("p.fxi")).at(0) == Expected(pic));

    // 800 pixels at normal resolution with coDoubleWidth: coded 1600 wide
    // after the 50-pixel margin.
    const Picture wide = MakePicture(800, 20, 4);
    test::WriteFile(dir.File("w.pcx"), PcxFile(wide));
    ASSERT_EQ(ConvertWith(InitPcxConverter(), dir.File("w.pcx"), dir.File("w.fxi"), false, 50, coDoubleWidth), 0);
    const Raster w = Pages(dir.File("w.fxi")).at(0);
    // Normal resolution leaves the number of rows alone; just the width is doubled.
    ASSERT_EQ(w.size(), 20u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 1728; ++x) {
            // Columns 50 and 51 both show source pixel 0, and 1648 and 1649 show pixel 799. The
            // range is tested first because Black doesn't check x.
            const bool expect = x >= 50 && x < 1650 && wide.Black((x - 50) / 2, y);
            ASSERT_EQ(test::Pixel(w[static_cast<size_t>(y)], static_cast<unsigned>(x)), expect) << x << "," << y;
        }

    // DCX of three pages.
    const Picture p2 = MakePicture(100, 30, 5), p3 = MakePicture(64, 10, 6);
    std::vector<std::vector<uint8_t>> pcx = {PcxFile(pic), PcxFile(p2), PcxFile(p3)};
    // The 20-byte header is the magic number, three page offsets and a zero that ends the list, so
    // the first page starts at offset 20.
    std::vector<uint8_t> dcx(4 + 4 * 4, 0);
    const uint32_t magic = 987654321u;
    std::memcpy(dcx.data(), &magic, 4);
    for (size_t i = 0; i < 3; ++i) {
        // The offset is the size before the page is appended, so it must be taken before the
        // insert. The insert may also move the buffer, which is why data() is called anew each
        // time.
        const uint32_t ofs = static_cast<uint32_t>(dcx.size());
        std::memcpy(dcx.data() + 4 + 4 * i, &ofs, 4);
        dcx.insert(dcx.end(), pcx[i].begin(), pcx[i].end());
    }
    test::WriteFile(dir.File("d.dcx"), dcx);
    ASSERT_EQ(ConvertWith(InitDcxConverter(), dir.File("d.dcx"), dir.File("d.fxi")), 0);
    const auto pages = Pages(dir.File("d.fxi"));
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_TRUE(pages[0] == Expected(pic));
    EXPECT_TRUE(pages[1] == Expected(p2));
    EXPECT_TRUE(pages[2] == Expected(p3));
}

TEST(FaxPictureBitmap, BmpFilesAndPicturesInMemory) {
    TempDir dir;
    const Picture pic = MakePicture(150, 40, 7);
    QImage mono(pic.w, pic.h, QImage::Format_Mono);
    // Index 1 is black here, so the bits set below mean the same as in Picture.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < pic.h; ++y)
        for (int x = 0; x < pic.w; ++x) mono.setPixel(x, y, pic.Black(x, y) ? 1 : 0);
    ASSERT_TRUE(mono.save(QString::fromStdString(dir.File("m.bmp")), "BMP"));
    // The same picture in 24-bit colour. It holds pure black and white alone, so the expected
    // raster is exact here too.
    ASSERT_TRUE(mono.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(dir.File("c.bmp")), "BMP"));
    for (const char* name : {"m.bmp", "c.bmp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(ConvertWith(InitBmpConverter(), dir.File(name), dir.File("b.fxi")), 0);
        EXPECT_TRUE(Pages(dir.File("b.fxi")).at(0) == Expected(pic));
    }
    // A picture in memory: 10 rows give 10 lines; white-on-black colour
    // tables are read by colour, not by index.
    QImage ten = mono.copy(0, 0, 150, 10);
    QImage swapped = ten;
    // Flipping the indexes and then swapping the colour table cancel out: the colours are those of
    // ten, and a converter that went by index would give a negative.
    swapped.invertPixels();
    swapped.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (const QImage& img : {ten, swapped}) {
        auto cvt = InitBitmapConverter();
        // The source must be set before the converter is moved into ConvertWith; after that the
        // local pointer is null.
        ASSERT_EQ(SetSourceBitmap(*cvt, img), 0);
        ASSERT_EQ(ConvertWith(std::move(cvt), "", dir.File("i.fxi")), 0);
        Picture first = pic;
        first.h = 10;
        first.rows.resize(10);
        EXPECT_TRUE(Pages(dir.File("i.fxi")).at(0) == Expected(first));
    }
    auto none = InitBitmapConverter();
    // An empty picture is refused when it is set, before any conversion.
    EXPECT_EQ(SetSourceBitmap(*none, QImage()), kErrBadArgument);

    // Pure black 24-bit: black everywhere.
    QImage black(48, 16, QImage::Format_RGB888);
    black.fill(Qt::black);
    auto cvt = InitBitmapConverter();
    SetSourceBitmap(*cvt, black);
    ASSERT_EQ(ConvertWith(std::move(cvt), "", dir.File("k.fxi")), 0);
    const auto blackPages = Pages(dir.File("k.fxi"));
    ASSERT_EQ(blackPages.size(), 1u);
    for (const Line& l : blackPages[0])
        for (unsigned x = 0; x < 48; ++x) ASSERT_TRUE(test::Pixel(l, x));

    // Placement: a 100-pixel picture centred on a 1728 line with margin 50
    // (bitmap rules: (W - PW - M) div 16 bytes).
    auto centred = InitBitmapConverter();
    SetSourceBitmap(*centred, ten.copy(0, 0, 100, 10));
    ASSERT_EQ(ConvertWith(std::move(centred), "", dir.File("c.fxi"), true, 50, coCenterImage), 0);
    const Raster c = Pages(dir.File("c.fxi")).at(0);
    // The division by 16 rounds down before the times 8, so the offset falls on a whole byte after
    // the margin: 1578 / 16 = 98, 98 * 8 = 784, and 50 + 784 = 834.
    const int ofs = 50 + (1728 - 100 - 50) / 16 * 8;
    for (int x = 0; x < 100; ++x) EXPECT_EQ(test::Pixel(c[3], static_cast<unsigned>(ofs + x)), pic.Black(x, 3)) << x;
}

TEST(FaxPictureHostile, DamagedHeadersGiveTheFormatError) {
    TempDir dir;
    // Runs one damaged file through the converter given; the caller chooses the format, as the
    // file name is always h.bin.
    auto convert = [&](std::unique_ptr<FaxConverter> cvt, const std::vector<uint8_t>& bytes) {
        test::WriteFile(dir.File("h.bin"), bytes);
        // Output from an earlier call has to go first, or the check below would take it for a file
        // left by this one.
        std::filesystem::remove(dir.File("h.fxi"));
        const int32_t rc = ConvertWith(std::move(cvt), dir.File("h.bin"), dir.File("h.fxi"));
        // A conversion that fails must leave no output file behind; one that succeeds may.
        EXPECT_FALSE(std::filesystem::exists(dir.File("h.fxi")) && rc != 0);
        return rc;
    };
    // A TIFF that claims 2^31 strips.
    std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Appends one 12-byte directory entry, little-endian: tag, type, count, then the value or the
    // offset of the values.
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        for (int i = 0; i < 2; ++i) tif.push_back(static_cast<uint8_t>(tag >> (8 * i)));
        for (int i = 0; i < 2; ++i) tif.push_back(static_cast<uint8_t>(type >> (8 * i)));
        for (int i = 0; i < 4; ++i) tif.push_back(static_cast<uint8_t>(count >> (8 * i)));
        for (int i = 0; i < 4; ++i) tif.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    // The number of entries, which must match the eight entry calls below; they follow in
    // ascending tag order.
    tif.push_back(8);
    tif.push_back(0);
    entry(256, 3, 1, 100);
    entry(257, 4, 1, 0x7FFFFFFF);
    entry(258, 3, 1, 1);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 0);
    // The count claims 2^31 strip offsets starting at byte 200, far more than a file of 400 bytes
    // can hold.
    entry(273, 4, 0x80000000u, 200);
    entry(278, 4, 1, 1);
    entry(279, 4, 0x80000000u, 300);
    for (int i = 0; i < 4; ++i) tif.push_back(0);
    // Pads the 110 bytes written so far to 400, so that the offsets 200 and 300 point inside the
    // file and the counts are what is wrong.
    tif.resize(400, 0);
    EXPECT_EQ(convert(InitTiffConverter(), tif), kErrBadGraphicsFormat);
    // Not a TIFF, and a cut TIFF.
    EXPECT_EQ(convert(InitTiffConverter(), {'M', 'Z', 0, 0}), kErrBadGraphicsFormat);
    const Picture pic = MakePicture(120, 50, 8);
    WriteTiff(dir.File("ok.tif"), pic, PHOTOMETRIC_MINISWHITE, 10);
    auto cut = test::ReadFile(dir.File("ok.tif"));
    // The strips alone take 750 bytes and libtiff writes the directory after them on closing, so
    // the half that is kept has none and the header points past its end. Any negative code passes.
    cut.resize(cut.size() / 2);
    EXPECT_LT(convert(InitTiffConverter(), cut), 0);

    auto pcx = PcxFile(pic);
    // Each case starts again from the good file, so it has one defect at a time.
    auto bad = pcx;
    // The last column is 119 for this picture of 120 pixels.
    bad[4] = 200;  // XMin above XMax
    EXPECT_EQ(convert(InitPcxConverter(), bad), kErrBadGraphicsFormat);
    bad = pcx;
    bad[66] = bad[67] = 0;  // no bytes per line
    EXPECT_EQ(convert(InitPcxConverter(), bad), kErrBadGraphicsFormat);
    bad = pcx;
    bad[65] = 4;  // planes
    EXPECT_EQ(convert(InitPcxConverter(), bad), kErrBadGraphicsFormat);
    bad = pcx;
    bad[8] = 0xFF;
    // The last column becomes 0x7FFF, a width of 32768, while the bytes per line still say 16,
    // room for 128 pixels.
    bad[9] = 0x7F;  // wider than the line
    EXPECT_EQ(convert(InitPcxConverter(), bad), kErrBadGraphicsFormat);
    // 60 bytes end inside the 128-byte header.
    EXPECT_EQ(convert(InitPcxConverter(), std::vector<uint8_t>(pcx.begin(), pcx.begin() + 60)), kErrBadGraphicsFormat);
    // A cut PCX converts the rows that are there.
    EXPECT_EQ(convert(InitPcxConverter(), std::vector<uint8_t>(pcx.begin(), pcx.begin() + 400)), 0);

    std::vector<uint8_t> dcx(16, 0);
    // The header here is 16 bytes: magic, two offsets and the zero that ends the list. Both
    // offsets point at real pages, so their order is the one thing wrong.
    const uint32_t magic = 987654321u, second = 16 + static_cast<uint32_t>(pcx.size()), first = 16;
    std::memcpy(dcx.data(), &magic, 4);
    std::memcpy(dcx.data() + 4, &second, 4);  // descending offsets
    std::memcpy(dcx.data() + 8, &first, 4);
    dcx.insert(dcx.end(), pcx.begin(), pcx.end());
    dcx.insert(dcx.end(), pcx.begin(), pcx.end());
    EXPECT_EQ(convert(InitDcxConverter(), dcx), kErrBadGraphicsFormat);
    std::vector<uint8_t> past = dcx;
    const uint32_t beyond = 0x7FFFFFF0;
    // The first page is now valid and the second lies far past the end, so one good page must not
    // make the file pass.
    std::memcpy(past.data() + 4, &first, 4);
    std::memcpy(past.data() + 8, &beyond, 4);
    EXPECT_EQ(convert(InitDcxConverter(), past), kErrBadGraphicsFormat);
    EXPECT_EQ(convert(InitDcxConverter(), {1, 2, 3, 4, 5, 6, 7, 8}), kErrBadGraphicsFormat);

    std::vector<uint8_t> bmp = {'B', 'M'};
    // After the signature every header field reads as all ones, so sizes and offsets are either
    // negative or huge.
    bmp.resize(60, 0xFF);
    EXPECT_EQ(convert(InitBmpConverter(), bmp), kErrBadGraphicsFormat);
    // Calls ConvertWith directly because the convert lambda would create its input. A missing file
    // has its own code, apart from the format error.
    EXPECT_EQ(ConvertWith(InitPcxConverter(), dir.File("missing.pcx"), dir.File("x.fxi")), kErrFileNotFound);
}

} // namespace
} // namespace vl
