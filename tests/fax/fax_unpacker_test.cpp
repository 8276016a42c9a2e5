// The unpacker: round trips, resynchronisation, aspect correction, blank-line
// compression, bitmaps and damaged files.
#include "FaxTestUtil.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <random>

namespace vl {
namespace {

using test::BitStream;
using test::Line;
using test::Raster;
using test::TempDir;

// Builds fax files in a temporary directory, either from rasters with WriteFxi or bit by bit with
// BitStream and RawFxi, then decodes them and compares the lines, bitmaps or result codes with
// what went in. Most tests collect lines through ReadPage. Those that need flags, blank-line
// settings or callbacks set up their own UnpackerData, starting with InitUnpacker. BitmapOf does
// the same for the bitmap calls. The ScaleMonoImage tests at the end need no file and check the
// scaler against a slow pixel-by-pixel rule. Random data comes from fixed seeds, so a failure can
// be repeated.
TEST(FaxUnpackerRoundTrip, RandomAndChartRastersComeBackPixelForPixel) {
    TempDir dir;
    // The width also serves as the seed, so the two passes get different pictures. 1728 pixels are
    // 216 bytes a line and 2048 are 256.
    for (unsigned width : {1728u, 2048u}) {
        SCOPED_TRACE(width);
        const Raster random = test::RandomRaster(width, 300, width);
        Raster chart = test::ChartRaster(width, 500, width + 1);
        chart.push_back(test::AlternatingLine(width, true));
        chart.push_back(test::AlternatingLine(width, false));
        const std::string path = dir.File("rt.fxi");
        ASSERT_EQ(test::WriteFxi(path, {random, chart}, width, true), 0);
        FaxPageHeader ph;
        ASSERT_EQ(ReadFaxPageHeader(path, 2, ph), 0);
        // The flags are read from page 2, which also proves that its header is found behind page
        // 1. Only the 2048 pass may carry kPageWide.
        EXPECT_EQ(ph.ImgFlags, kPageRecords | kPageHighRes | (width == 2048 ? kPageWide : 0));
        Raster r1, r2;
        ASSERT_EQ(test::ReadPage(path, 1, r1), 0);
        ASSERT_EQ(test::ReadPage(path, 2, r2), 0);
        EXPECT_TRUE(r1 == random);
        EXPECT_TRUE(r2 == chart);
        // Page 0 is page 1.
        Raster r0;
        ASSERT_EQ(test::ReadPage(path, 0, r0), 0);
        EXPECT_TRUE(r0 == random);
    }
}

TEST(FaxUnpackerDecode, RawPagesFillBadCodesAndLineLengths) {
    TempDir dir;
    const std::string path = dir.File("raw.fxi");
    // Wraps the bits as a one-page raw file, overwriting the file of the previous case, and
    // expects success. It suits only streams that must decode with result 0, however odd their
    // contents.
    auto decode = [&](const BitStream& s, uint16_t flags = kPageHighRes) {
        test::WriteFile(path, test::RawFxi(s.bytes, flags));
        Raster out;
        EXPECT_EQ(test::ReadPage(path, 1, out), 0);
        return out;
    };
    // The line that Runs({100, 10, 1618}) describes: 100 white, 10 black and 1618 white pixels,
    // together 1728 or 216 bytes.
    Line expectA(216, 0);
    for (unsigned x = 100; x < 110; ++x) test::SetPixel(expectA, x);

    // Lines as a fax machine sends them: no aligned EOL, long fill before EOLs.
    for (unsigned fill : {0u, 3u, 7u, 40u, 300u}) {
        SCOPED_TRACE(fill);
        BitStream s;
        s.Runs({1, 2, 3});  // codes before the first EOL are skipped
        for (int i = 0; i < 3; ++i) {
            // The fill comes before the EOL, so the decoder has to accept any number of extra 0
            // bits there and still find the line start at the right bit.
            s.Zeros(fill);
            s.Eol();
            s.Runs({100, 10, 1618});
        }
        s.Zeros(fill);
        // The first of these EOLs closes the third line. The rest follow with no runs between them
        // and must not be handed out as empty lines.
        for (int i = 0; i < 6; ++i) s.Eol();
        s.Runs({1728});  // after the end of the page: not read
        EXPECT_EQ(decode(s), Raster(3, expectA));
    }
    {
        // 1730 pixels are kept (216 bytes), 1720 dropped, 2048 kept.
        BitStream s;
        s.Eol();
        // 100 + 10 + 1620 is 1730 pixels, and 1730 / 8 rounds down to 216 bytes, so the two extra
        // pixels vanish and the line equals expectA. The next line has 1720 pixels, only 215
        // bytes, and is dropped.
        s.Runs({100, 10, 1620});
        s.Eol();
        s.Runs({100, 10, 1610});
        s.Eol();
        s.Runs({2048});
        s.Eol();
        s.Eol();
        s.Eol();
        const Raster r = decode(s);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0], expectA);
        EXPECT_EQ(r[1], Line(256, 0));
    }
    {
        // A bad code (eight 0 bits then 1) is left after 13 bits, the 1 bits
        // after it are skipped and decoding goes on in the same line: garbage
        // without pixels leaves the line whole, garbage that breaks a run
        // leaves it short, and a short line is dropped.
        BitStream s;
        s.Eol();
        s.Runs({100, 10});
        // Put sends the lowest bit first, so this value gives eight 0 bits and then the 1. The 13
        // bits left behind are these nine and four of the eight 1 bits that follow. The other four
        // are the ones skipped.
        s.Put(0b100000000, 9);
        s.Put(0xFF, 8);
        s.Runs({1618});
        s.Eol();
        s.Runs({100, 10});
        s.Put(0b100000000, 9);
        // Nine bits and these four make exactly the 13 that are left behind. The line then holds
        // 100 + 10 + 1000 = 1110 pixels, too few for 1728, and is dropped, while the line after
        // its EOL decodes normally.
        s.Put(0x0F, 4);
        s.Runs({1000});
        s.Eol();
        s.Runs({100, 10, 1618});
        s.Eol();
        s.Eol();
        s.Eol();
        EXPECT_EQ(decode(s), Raster(2, expectA));
    }
    {
        // Runs that would run past 512 bytes are ignored.
        BitStream s;
        s.Eol();
        // 512 bytes hold 4096 pixels. Three make-up codes of 2560 add up to 7680, so the run
        // cannot fit. The line is lost, but the next EOL puts the decoder back in step.
        for (int i = 0; i < 3; ++i) s.MakeUp(2560, true);
        s.Runs({1728});
        s.Eol();
        s.Runs({100, 10, 1618});
        s.Eol();
        s.Eol();
        s.Eol();
        const Raster r = decode(s);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0], expectA);
    }
    {
        // A raw page without end-of-page EOLs ends at its ImgLength and does
        // not read on into the next page.
        BitStream s;
        s.Eol();
        s.Runs({100, 10, 1618});
        s.Eol();
        s.Runs({100, 10});  // cut mid-line
        auto file = test::RawFxi(s.bytes, kPageHighRes, 2);
        // The header of page 2 goes straight behind the data of page 1. A decoder that ignored
        // ImgLength would take these bytes for fax codes of the line that was cut.
        FaxPageHeader next{12, kPageHighRes};
        auto nb = next.ToBytes();
        file.insert(file.end(), nb.begin(), nb.end());
        BitStream n2;
        n2.Eol();
        n2.Runs({1728});
        n2.Eol();
        file.insert(file.end(), n2.bytes.begin(), n2.bytes.end());
        // Pads the data of page 2 to the 12 bytes its header announces. The subtraction is
        // unsigned, so the stream must not grow beyond 12 bytes unless the header value grows too.
        file.resize(file.size() + (12 - n2.bytes.size()), 0);
        test::WriteFile(path, file);
        Raster out;
        EXPECT_EQ(test::ReadPage(path, 1, out), 0);
        // The cut line has only 110 pixels and is dropped, which leaves the one whole line.
        EXPECT_EQ(out, Raster(1, expectA));
        Raster out2;
        EXPECT_EQ(test::ReadPage(path, 2, out2), 0);
        EXPECT_EQ(out2, Raster(1, Line(216, 0)));
    }
}

TEST(FaxUnpackerDecode, AspectCorrectionOnlyForNormalResolution) {
    TempDir dir;
    Raster r = test::ChartRaster(1728, 120, 3);
    ASSERT_EQ(test::WriteFxi(dir.File("normal.fxi"), {r}, 1728, false), 0);
    ASSERT_EQ(test::WriteFxi(dir.File("fine.fxi"), {r}, 1728, true), 0);
    Raster doubled, halved, fine;
    ASSERT_EQ(test::ReadPage(dir.File("normal.fxi"), 1, doubled, ufDoubleHeight), 0);
    ASSERT_EQ(test::ReadPage(dir.File("normal.fxi"), 1, halved, ufHalfWidth), 0);
    // Double height is requested for the fine page as well. It must come back unchanged, since
    // only pages without kPageHighRes are corrected.
    ASSERT_EQ(test::ReadPage(dir.File("fine.fxi"), 1, fine, ufDoubleHeight), 0);
    ASSERT_EQ(doubled.size(), 240u);
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(doubled[2 * i], r[i]);
        EXPECT_EQ(doubled[2 * i + 1], r[i]);
    }
    EXPECT_EQ(fine, r);
    ASSERT_EQ(halved.size(), r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        // Half of 216 bytes is 108, or 864 pixels. A pixel is black if either pixel of its source
        // pair is, so target pixel 50 depends on source pixels 100 and 101. Thin strokes therefore
        // survive.
        ASSERT_EQ(halved[i].size(), 108u);
        for (unsigned x = 0; x < 864; ++x)
            ASSERT_EQ(test::Pixel(halved[i], x), test::Pixel(r[i], 2 * x) || test::Pixel(r[i], 2 * x + 1))
                << i << "," << x;
    }

    std::unique_ptr<UnpackerData> u;
    ASSERT_EQ(InitUnpacker(u, nullptr, nullptr), 0);
    // A new unpacker already reports these flags as set. Code that wants plain lines has to clear
    // them first, as BitmapOf does.
    EXPECT_TRUE(UnpackerFlagsSet(*u, ufYield | ufDoubleHeight));
    // Half width and double height are alternative corrections, so setting one clears the other.
    SetUnpackerFlags(*u, ufHalfWidth);
    EXPECT_TRUE(UnpackerFlagsSet(*u, ufHalfWidth));
    EXPECT_FALSE(UnpackerFlagsSet(*u, ufDoubleHeight));
    SetUnpackerFlags(*u, ufHalfWidth | ufDoubleHeight);  // both: ignored
    EXPECT_TRUE(UnpackerFlagsSet(*u, ufHalfWidth));
    EXPECT_FALSE(UnpackerFlagsSet(*u, ufDoubleHeight));
    // The second number is the count of blank lines left, so it may not exceed the first, the
    // count that starts the compression. 0 and 0 is valid and turns compression off.
    EXPECT_EQ(SetWhitespaceCompression(*u, 2, 3), kErrBadArgument);
    EXPECT_EQ(SetWhitespaceCompression(*u, 0, 1), kErrBadArgument);
    EXPECT_EQ(SetWhitespaceCompression(*u, 0, 0), 0);
}

TEST(FaxUnpackerDecode, BlankLineCompression) {
    TempDir dir;
    // One black pixel is enough to make a line count as ink. The page below has gaps of 15, 9 and
    // 12 blank lines, which lie on both sides of the limit of 10 used later.
    Line ink(216, 0);
    test::SetPixel(ink, 500);
    Raster page;
    auto blanks = [&](int n) {
        for (int i = 0; i < n; ++i) page.push_back(Line(216, 0));
    };
    page.push_back(ink);
    blanks(15);
    page.push_back(ink);
    blanks(9);
    page.push_back(ink);
    blanks(12);  // trailing
    ASSERT_EQ(test::WriteFxi(dir.File("c.fxi"), {page}, 1728, true), 0);
    struct Case {
        int from, to;
        std::vector<int> lens;  // lengths handed out: 216 ink, 0 released blank
    };
    // Unpacks the page with the given limits and returns the length of each line handed out.
    // Lengths tell the two kinds apart: an ink line has its full 216 bytes, while a blank released
    // by the compression has length 0.
    auto run = [&](int from, int to) {
        std::vector<int> lens;
        std::unique_ptr<UnpackerData> u;
        InitUnpacker(u, nullptr, [&](UnpackerData&, int flags, const uint8_t*, int len, int32_t) {
            // The callback is called with other flags too, and those calls must not be counted as
            // lines.
            if (flags == ulLine) lens.push_back(len);
            return 0;
        });
        EXPECT_EQ(SetWhitespaceCompression(*u, from, to), 0);
        EXPECT_EQ(UnpackPage(*u, dir.File("c.fxi"), 1), 0);
        return lens;
    };
    // Expands pairs of length and count into a flat list, so {216, 1}, {0, 2} becomes 216, 0, 0.
    auto expect = [](std::initializer_list<std::pair<int, int>> parts) {
        std::vector<int> v;
        for (auto [len, n] : parts) v.insert(v.end(), static_cast<size_t>(n), len);
        return v;
    };
    // The 15 blanks reach the limit of 10 and shrink to 2. The 9 stay below it and all come
    // through, though with length 0. The trailing 12 shrink to 2 as well.
    EXPECT_EQ(run(10, 2), expect({{216, 1}, {0, 2}, {216, 1}, {0, 9}, {216, 1}, {0, 2}}));
    // Now 15 blanks become 10 and the 9 stay. The expected list ends with the third ink line, so
    // the trailing blanks hand out nothing here, unlike with the limits 10 and 2.
    EXPECT_EQ(run(10, 10), expect({{216, 1}, {0, 10}, {216, 1}, {0, 9}, {216, 1}}));
    // With compression off, all 39 lines arrive: 3 with ink and 15 + 9 + 12 blank.
    EXPECT_EQ(run(0, 0).size(), page.size());
}

// Renders one page, or the whole file when page is 0. The first two scale numbers are the
// horizontal factor and divisor, the last two the vertical ones. The result code goes to rc if
// given and is not checked here, so damaged files can be passed in too.
QImage BitmapOf(const std::string& path, uint32_t page, bool invert, uint32_t flags = 0,
                std::array<int, 4> scale = {1, 1, 1, 1}, int32_t* rc = nullptr) {
    std::unique_ptr<UnpackerData> u;
    InitUnpacker(u, nullptr, nullptr);
    // A new unpacker has corrections switched on. They are cleared first so that only the flags
    // passed in take effect.
    ClearUnpackerFlags(*u, ufYield | ufDoubleHeight | ufHalfWidth);
    SetUnpackerFlags(*u, flags);
    SetScaling(*u, scale[0], scale[1], scale[2], scale[3]);
    UnpackedBitmap info;
    const int32_t r = page == 0 ? UnpackFileToBitmap(*u, path, info, invert)
                                : UnpackPageToBitmap(*u, path, page, info, invert);
    if (rc) *rc = r;
    // Checked even when unpacking failed: the reported size must match the image in every case.
    EXPECT_EQ(info.Width, info.Bitmap.width());
    EXPECT_EQ(info.Height, info.Bitmap.height());
    return info.Bitmap;
}

// Looks at the colour, not the stored bit, so the same check works whichever way round the
// bitmap's colour table is.
bool Black(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

TEST(FaxUnpackerBitmap, WidthHeightInversionAndScaling) {
    TempDir dir;
    Raster r(40, Line(216, 0));
    for (unsigned x = 0; x < 100; ++x) test::SetPixel(r[3], x);
    test::SetPixel(r[39], 299);  // rightmost used pixel
    // Normal resolution, so with ufDoubleHeight the 40 lines of page 1 become 80 rows and the 25
    // of page 2 become 50.
    ASSERT_EQ(test::WriteFxi(dir.File("p.fxi"), {r, Raster(25, Line(216, 0))}, 1728, false), 0);
    for (bool invert : {false, true}) {
        SCOPED_TRACE(invert);
        const QImage img = BitmapOf(dir.File("p.fxi"), 1, invert, ufDoubleHeight);
        ASSERT_EQ(img.format(), QImage::Format_Mono);
        EXPECT_EQ(img.width(), 1728);  // the whole page, though only 300 pixels are used
        EXPECT_EQ(img.height(), 80);
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(Black(img, x, y), test::Pixel(r[static_cast<size_t>(y / 2)], static_cast<unsigned>(x)))
                    << x << "," << y;
        // An all-blank page is a whole white page too.
        const QImage blank = BitmapOf(dir.File("p.fxi"), 2, invert, ufDoubleHeight);
        EXPECT_EQ(blank.width(), 1728);
        EXPECT_EQ(blank.height(), 50);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 1728; ++x) ASSERT_FALSE(Black(blank, x, y));
        // Halved, the page is half as wide, whatever its ink.
        EXPECT_EQ(BitmapOf(dir.File("p.fxi"), 1, invert, ufHalfWidth).width(), 864);
    }
    {
        // A blank page whose lines the blank-line compression hands out empty:
        // the page's width comes from its header.
        std::unique_ptr<UnpackerData> u;
        InitUnpacker(u, nullptr, nullptr);
        ClearUnpackerFlags(*u, ufYield | ufDoubleHeight | ufHalfWidth);
        ASSERT_EQ(SetWhitespaceCompression(*u, 10, 2), 0);
        UnpackedBitmap info;
        ASSERT_EQ(UnpackPageToBitmap(*u, dir.File("p.fxi"), 2, info, true), 0);
        EXPECT_EQ(info.Bitmap.width(), 1728);
        // The 25 blank lines reach the limit of 10 and shrink to 2. Double height was cleared
        // above, so they stay 2 rows.
        EXPECT_EQ(info.Bitmap.height(), 2);
    }
    // The whole file in one bitmap.
    const QImage all = BitmapOf(dir.File("p.fxi"), 0, true, 0);
    EXPECT_EQ(all.width(), 1728);
    // 40 lines of page 1 and 25 of page 2 stand one below the other, with no doubling since no
    // flags are passed.
    EXPECT_EQ(all.height(), 65);

    // Reduction keeps thin strokes: a one-pixel line survives 1/3 scaling.
    Raster thin(60, Line(216, 0));
    // A horizontal stroke in row 31 and a vertical one in column 1001, each one pixel thick. Plain
    // sampling of every third pixel could miss them.
    for (unsigned x = 0; x < 1728; ++x) test::SetPixel(thin[31], x);
    for (auto& l : thin) test::SetPixel(l, 1001);
    ASSERT_EQ(test::WriteFxi(dir.File("thin.fxi"), {thin}, 1728, true), 0);
    const QImage small = BitmapOf(dir.File("thin.fxi"), 1, true, 0, {1, 3, 1, 3});
    ASSERT_EQ(small.height(), 20);
    ASSERT_EQ(small.width(), 1728 / 3);
    // Source row 31 falls into target row 31 / 3 = 10, and column 1001 into 333.
    for (int x = 0; x < small.width(); ++x) EXPECT_TRUE(Black(small, x, 10)) << x;
    for (int y = 0; y < small.height(); ++y) EXPECT_TRUE(Black(small, 1001 / 3, y)) << y;
    // This pixel covers source columns and rows 15 to 17, which neither stroke touches. It shows
    // that the reduction does not simply blacken everything.
    EXPECT_FALSE(Black(small, 5, 5));
    // Zeros for the vertical pair leave the height alone, so only the width doubles.
    const QImage big = BitmapOf(dir.File("thin.fxi"), 1, false, 0, {2, 1, 0, 0});
    EXPECT_EQ(big.width(), 3456);
    EXPECT_EQ(big.height(), 60);
    // Source column 1001 becomes columns 2002 and 2003, and 2004 already belongs to the white
    // column 1002. Row 7 is well away from the horizontal stroke at row 31.
    EXPECT_TRUE(Black(big, 2002, 7));
    EXPECT_TRUE(Black(big, 2003, 7));
    EXPECT_FALSE(Black(big, 2004, 7));
}

TEST(FaxUnpackerDamage, TruncatedLyingAndEndlessPages) {
    TempDir dir;
    const Raster r = test::ChartRaster(1728, 200, 11);
    ASSERT_EQ(test::WriteFxi(dir.File("good.fxi"), {r, r}, 1728, true), 0);
    const auto good = test::ReadFile(dir.File("good.fxi"));
    const std::string bad = dir.File("bad.fxi");
    // Unlike the helper of the earlier test, this one returns the result code, because here the
    // code is part of what is tested.
    auto decode = [&](const std::vector<uint8_t>& file, uint32_t page, Raster& out) {
        test::WriteFile(bad, file);
        return test::ReadPage(bad, page, out);
    };
    FaxPageHeader p1;
    ASSERT_EQ(ReadFaxPageHeader(dir.File("good.fxi"), 1, p1), 0);
    {
        // A record page cut short: the read error, lines before the cut handed out.
        auto f = good;
        // 64 is the offset of the first page header and 16 its size, so the file ends halfway
        // through the image data of page 1.
        f.resize(64 + 16 + p1.ImgLength / 2);
        Raster out;
        EXPECT_EQ(decode(f, 1, out), kErrReadBeyondEnd);
        EXPECT_GT(out.size(), 50u);
        // The lines received must be the first lines of the page, in order. A damaged last line
        // would show up here.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), r.begin()));
    }
    {
        // ImgLength of the last page larger than the file.
        auto f = good;
        f.resize(f.size() - 10);
        Raster out;
        EXPECT_EQ(decode(f, 2, out), kErrReadBeyondEnd);
        // The error is reported although all 200 lines were decoded, so a caller must not take it
        // to mean that the lines are useless.
        EXPECT_EQ(out.size(), r.size());
    }
    {
        // ImgLength of page 1 lies: page 2 cannot be found.
        auto f = good;
        // Byte 3 is the high byte of the little-endian ImgLength, so the page now claims more than
        // two billion bytes. Finding page 2 relies on that length, while decoding page 1 can stop
        // at its end-of-page record.
        f[64 + 3] = 0x7F;
        Raster out;
        EXPECT_EQ(decode(f, 2, out), kErrFaxBadFormat);
        // Page 1 itself decodes up to its end-of-page record.
        Raster out1;
        EXPECT_EQ(decode(f, 1, out1), 0);
        EXPECT_EQ(out1, r);
    }
    {
        // Record lengths of 0 and far above 4096 do not misalign the stream.
        std::vector<uint8_t> data = {0, 0};
        BitStream s;
        for (int i = 0; i < 2000; ++i) {
            s.Eol();
            s.Runs({1728});
        }
        for (int i = 0; i < 6; ++i) s.Eol();
        // The length field has 16 bits, so the stream must stay below 65536 bytes. The assertion
        // below makes sure it is also longer than 4096, or the case would test nothing.
        data.push_back(static_cast<uint8_t>(s.bytes.size()));
        data.push_back(static_cast<uint8_t>(s.bytes.size() >> 8));
        data.insert(data.end(), s.bytes.begin(), s.bytes.end());
        ASSERT_GT(s.bytes.size(), 4096u);
        Raster out;
        EXPECT_EQ(decode(test::RawFxi(data, kPageRecords | kPageHighRes), 1, out), 0);
        EXPECT_EQ(out.size(), 2000u);
    }
    {
        // A page that never ends: blank lines for ever are cut at the line cap.
        BitStream s;
        for (int i = 0; i < kMaxLinesPerPage + 100; ++i) {
            s.Eol();
            s.Runs({1728});
        }
        Raster out;
        EXPECT_EQ(decode(test::RawFxi(s.bytes, kPageHighRes), 1, out), 0);
        // Reaching the cap ends the page with result 0, so the 100 lines beyond it are lost
        // without an error.
        EXPECT_EQ(out.size(), static_cast<size_t>(kMaxLinesPerPage));
    }
    {
        // Garbage code words: nothing decodes, nothing breaks.
        std::vector<uint8_t> garbage(100000);
        std::mt19937 rng(17);
        for (auto& b : garbage) b = static_cast<uint8_t>(rng());
        // The same bytes are tried as a raw page and as a record page, where the first two are
        // read as a record length.
        for (uint16_t flags : {uint16_t(0), kPageRecords}) {
            Raster out;
            const int32_t rc = decode(test::RawFxi(garbage, flags), 1, out);
            // Random bits may happen to form valid codes, so neither the result nor the lines can
            // be fixed in advance. The test asks only for an orderly return with one of these
            // codes.
            EXPECT_TRUE(rc == 0 || rc == kErrReadBeyondEnd || rc == kErrFaxBadFormat) << rc;
        }
        int32_t rc = 0;
        test::WriteFile(bad, test::RawFxi(garbage, 0));
        BitmapOf(bad, 1, true, ufDoubleHeight, {1, 1, 1, 1}, &rc);
        // For a raw page rendered to a bitmap, kErrReadBeyondEnd is not among the accepted
        // results.
        EXPECT_TRUE(rc == 0 || rc == kErrFaxBadFormat) << rc;
    }
    {
        Raster out;
        EXPECT_EQ(test::ReadPage(dir.File("missing.fxi"), 1, out), kErrFileNotFound);
        EXPECT_EQ(test::ReadPage("", 1, out), kErrFileNotFound);
        // The file has two pages, so a page number past the end is a format error and not an empty
        // page.
        EXPECT_EQ(test::ReadPage(dir.File("good.fxi"), 3, out), kErrFaxBadFormat);
    }
}

TEST(FaxUnpackerDecode, AbortFlagEndsThePageEarly) {
    TempDir dir;
    const Raster r = test::RandomRaster(1728, 100, 4);
    ASSERT_EQ(test::WriteFxi(dir.File("a.fxi"), {r}, 1728, true), 0);
    std::unique_ptr<UnpackerData> u;
    int lines = 0;
    InitUnpacker(u, nullptr, [&](UnpackerData& un, int flags, const uint8_t*, int, int32_t) {
        // The counter moves only on ulLine calls, because the test on its left stops the rest. The
        // callback still returns 0, so it is the flag and not a callback error that ends the page.
        if (flags == ulLine && ++lines == 10) SetUnpackerFlags(un, ufAbort);
        return 0;
    });
    int64_t lastRead = -1, size = 0;
    SetUnpackerStatus(*u, [&](UnpackerData&, const std::string&, int32_t, int64_t read, int64_t total) {
        lastRead = read;
        size = total;
    });
    PrepareImageSize(*u, dir.File("a.fxi"), 1);
    // Ending through ufAbort counts as success, and no eleventh line is delivered after the flag
    // is set.
    EXPECT_EQ(UnpackPage(*u, dir.File("a.fxi"), 1), 0);
    EXPECT_EQ(lines, 10);
    // size starts at 0, so a positive value proves that the status callback ran. Without this the
    // next check would also pass with lastRead still at -1.
    EXPECT_GT(size, 0);
    EXPECT_LE(lastRead, size);
}

// Scaling a page for display keeps every black pixel on reduction: a target
// pixel is black when any source pixel it covers is. Checked against the
// rule itself for shrinking, enlarging and mixed sizes, odd widths included,
// with either colour table.
TEST(ScaleMonoImage, AnyBlackSourcePixelMakesTheTargetPixelBlack) {
    std::mt19937 rng(7);
    // The list covers shrinking both ways, shrinking one side only, an unchanged size, enlarging,
    // and a whole picture squeezed into a single pixel.
    const struct { int sw, sh, w, h; } sizes[] = {{1728, 300, 570, 90}, {2287, 40, 1280, 22}, {1145, 33, 1145, 33},
                                                  {13, 7, 5, 3},        {100, 50, 37, 50},   {64, 20, 200, 45},
                                                  {300, 10, 299, 30},   {17, 9, 1, 1},       {1728, 16, 97, 16}};
    for (const auto& c : sizes)
        for (int blackIndex = 0; blackIndex < 2; ++blackIndex) {
            QImage src(c.sw, c.sh, QImage::Format_Mono);
            // In this format a pixel stores an index into the table, so black can be 0 or 1. The
            // scaler must go by the colour and not assume that a set bit is black.
            src.setColorTable(blackIndex == 0 ? QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                              : QVector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
            // About one pixel in 23 is black. That is sparse enough for most reductions to keep
            // white pixels as well, so wrong ranges show up in both directions.
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < c.sw; ++x) src.setPixel(x, y, rng() % 23 == 0 ? blackIndex : 1 - blackIndex);
            const QImage dst = ScaleMonoImage(src, c.w, c.h);
            ASSERT_EQ(dst.size(), QSize(c.w, c.h));
            for (int y = 0; y < c.h; ++y) {
                // Target row y covers source rows y0 up to but not including y1. From 300 to 90
                // rows, row 1 covers 3 to 5. When enlarging from 20 to 45, row 1 gives 0 for both
                // ends, and the max widens it to source row 0.
                const int y0 = static_cast<int>(int64_t(y) * c.sh / c.h);
                const int y1 = std::max(y0 + 1, static_cast<int>(int64_t(y + 1) * c.sh / c.h));
                for (int x = 0; x < c.w; ++x) {
                    // The same rule for columns: from 13 to 5, column 1 starts at 13 / 5 = 2 and
                    // ends before 26 / 5 = 5, so it covers columns 2 to 4.
                    const int x0 = static_cast<int>(int64_t(x) * c.sw / c.w);
                    const int x1 = std::max(x0 + 1, static_cast<int>(int64_t(x + 1) * c.sw / c.w));
                    bool black = false;
                    for (int sy = y0; sy < std::min(y1, c.sh); ++sy)
                        for (int sx = x0; sx < std::min(x1, c.sw); ++sx) black |= src.pixelIndex(sx, sy) == blackIndex;
                    ASSERT_EQ(qGray(dst.pixel(x, y)) < 128, black)
                        << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " at " << x << "," << y;
                }
            }
        }
}

// Scaling with the source ranges counted from the far edge is mirroring,
// scaling and mirroring back, for every direction, with reductions whose
// ranges fit in a byte and ones that do not, enlargements and odd widths.
TEST(ScaleMonoImage, MirroredRangesEqualScalingTheMirroredPicture) {
    std::mt19937 rng(19);
    // 301 to 19 gives ranges of 15 or 16 pixels, more than a byte holds, while 1728 to 967 gives
    // ranges of one or two.
    const struct { int sw, sh, w, h; } sizes[] = {{1728, 61, 967, 34}, {2287, 23, 1280, 13}, {13, 7, 5, 3},
                                                  {301, 40, 19, 40},   {64, 20, 200, 45},   {1145, 9, 1144, 9},
                                                  {17, 9, 1, 1},       {203, 31, 101, 77}};
    for (const auto& c : sizes)
        for (int blackIndex = 0; blackIndex < 2; ++blackIndex) {
            QImage src(c.sw, c.sh, QImage::Format_Mono);
            src.setColorTable(blackIndex == 0 ? QVector<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                              : QVector<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
            for (int y = 0; y < c.sh; ++y)
                for (int x = 0; x < c.sw; ++x) src.setPixel(x, y, rng() % 17 == 0 ? blackIndex : 1 - blackIndex);
            for (int mx = 0; mx < 2; ++mx)
                for (int my = 0; my < 2; ++my) {
                    // Counting from the far edge is not the same as plain scaling when the sizes
                    // do not divide evenly. From 13 to 5, target column 0 normally covers source
                    // columns 0 and 1, but counted from the right edge it covers 0 to 2.
                    const QImage got = ScaleMonoImage(src, c.w, c.h, mx, my);
                    // The second mirroring turns the result back, so both pictures have the same
                    // orientation and differ only if the ranges do.
                    const QImage want = ScaleMonoImage(src.mirrored(mx, my), c.w, c.h).mirrored(mx, my);
                    ASSERT_EQ(got.size(), want.size());
                    for (int y = 0; y < c.h; ++y)
                        for (int x = 0; x < c.w; ++x)
                            ASSERT_EQ(got.pixel(x, y), want.pixel(x, y))
                                << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " mirror " << mx << my
                                << " at " << x << "," << y;
                }
        }
}

} // namespace
} // namespace vl
