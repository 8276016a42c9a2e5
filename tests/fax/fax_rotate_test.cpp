// Page bitmap rotation: exact quarter and half turns for every width.
#include "fax/FaxRotate.h"
#include "fax/FaxUnpacker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vl;

namespace {

// A page bitmap as the unpacker makes it: colour 0 black, 1 white.
QImage MonoPage(int w, int h) {
    QImage img(w, h, QImage::Format_Mono);
    img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    img.fill(1);
    return img;
}

bool Black(const QImage& img, int x, int y) { return img.pixelIndex(x, y) == 0; }

ViewerPage RandomPage(int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    ViewerPage p;
    p.Bitmap = MonoPage(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rng() % 3 == 0) p.Bitmap.setPixel(x, y, 0);
    p.Width = static_cast<uint32_t>(w);
    p.Height = static_cast<uint32_t>(h);
    return p;
}

bool SamePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (Black(a, x, y) != Black(b, x, y)) return false;
    return true;
}

} // namespace

// Each pixel lands where the turn says, with an asymmetric 13 x 7 pattern.
TEST(RotatePage, MapsEveryPixel) {
    const ViewerPage start = RandomPage(13, 7, 1);
    for (int turns : {1, 2, 3}) {
        SCOPED_TRACE(turns);
        ViewerPage p = start;
        ASSERT_EQ(RotatePage(p, turns), 0);
        const int w = 13, h = 7;
        if (turns == 2) {
            ASSERT_EQ(p.Width, 13u);
            ASSERT_EQ(p.Height, 7u);
        } else {
            ASSERT_EQ(p.Width, 7u);
            ASSERT_EQ(p.Height, 13u);
        }
        ASSERT_EQ(p.Bitmap.width(), static_cast<int>(p.Width));
        ASSERT_EQ(p.Bitmap.height(), static_cast<int>(p.Height));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int nx = 0, ny = 0;
                if (turns == 1) nx = h - 1 - y, ny = x;
                if (turns == 2) nx = w - 1 - x, ny = h - 1 - y;
                if (turns == 3) nx = y, ny = w - 1 - x;
                ASSERT_EQ(Black(start.Bitmap, x, y), Black(p.Bitmap, nx, ny)) << x << "," << y;
            }
        // The bits after the width of a row are white.
        const int pw = p.Bitmap.width();
        if (pw % 8) {
            for (int y = 0; y < p.Bitmap.height(); ++y)
                EXPECT_EQ(p.Bitmap.constScanLine(y)[pw / 8] & (0xFF >> (pw % 8)), 0xFF >> (pw % 8));
        }
    }
}

// Four quarter turns, a turn and its reverse, two half turns: the identity, for
// widths that are and are not multiples of 8 and 16.
TEST(RotatePage, ChainsGiveTheIdentity) {
    const struct { int w, h; } sizes[] = {{13, 7}, {1, 1}, {8, 3}, {17, 33}, {1145, 61}, {1728, 40}, {2048, 9}};
    for (auto s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const ViewerPage start = RandomPage(s.w, s.h, static_cast<uint32_t>(s.w * 31 + s.h));
        ViewerPage p = start;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(RotatePage(p, 1), 0);
        EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
        ASSERT_EQ(RotatePage(p, 1), 0);
        ASSERT_EQ(RotatePage(p, 3), 0);
        EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
        ASSERT_EQ(RotatePage(p, 2), 0);
        ASSERT_EQ(RotatePage(p, 2), 0);
        EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
        // 90 then 270 more (the viewer turns by the difference): a full circle.
        ASSERT_EQ(RotatePage(p, 1), 0);
        ASSERT_EQ(RotatePage(p, 2), 0);
        ASSERT_EQ(RotatePage(p, 1), 0);
        EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
        EXPECT_EQ(p.Width, static_cast<uint32_t>(s.w));
        EXPECT_EQ(p.Height, static_cast<uint32_t>(s.h));
    }
}

// A full fine page turns exactly and keeps its colours.
TEST(RotatePage, FullPage) {
    const ViewerPage start = RandomPage(1728, 2200, 7);
    ViewerPage p = start;
    ASSERT_EQ(RotatePage(p, 3), 0);
    EXPECT_EQ(p.Bitmap.colorTable(), start.Bitmap.colorTable());
    EXPECT_EQ(p.Width, 2200u);
    ASSERT_EQ(RotatePage(p, 1), 0);
    EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
}

// Other turn counts and pages without a bitmap are left alone.
TEST(RotatePage, NothingToTurn) {
    const ViewerPage start = RandomPage(13, 7, 3);
    for (int turns : {0, 4, -1}) {
        ViewerPage p = start;
        EXPECT_EQ(RotatePage(p, turns), 0);
        EXPECT_EQ(p.Width, 13u);
        EXPECT_TRUE(SamePixels(p.Bitmap, start.Bitmap));
    }
    ViewerPage empty;
    EXPECT_EQ(RotatePage(empty, 1), 0);
    EXPECT_TRUE(empty.Bitmap.isNull());
}

TEST(RotatePage, RowHelpers) {
    const uint8_t src[2] = {0x80, 0x03};
    uint8_t rev[2] = {};
    ReverseRowBits(rev, src, 2);
    EXPECT_EQ(rev[0], 0xC0);
    EXPECT_EQ(rev[1], 0x01);
    uint8_t col[4 * 2] = {};
    ScatterRowDown(col, src, 1, 4, 2);  // bits 1,0,0,0 into column 1
    EXPECT_EQ(col[0], 0x40);
    EXPECT_EQ(col[2] | col[4] | col[6], 0);
    uint8_t up[4 * 2] = {};
    ScatterRowUp(up + 6, src, 0, 4, 2);
    EXPECT_EQ(up[6], 0x80);
    EXPECT_EQ(up[0] | up[2] | up[4], 0);
}

// Mostly white pages (where whole runs of white paper are passed over) with
// scattered dots and a block: every pixel of a quarter turn either way lands
// where the turn says, for widths and heights that are and are not multiples
// of 8.
TEST(RotatePage, MostlyWhitePagesMapExactly) {
    const struct { int w, h; } sizes[] = {{1728, 67}, {1145, 45}, {200, 13}, {64, 8}, {129, 16}, {9, 70}};
    std::mt19937 rng(11);
    for (const auto& s : sizes) {
        ViewerPage start;
        start.Bitmap = MonoPage(s.w, s.h);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                if (rng() % 200 == 0 || (x > s.w / 3 && x < s.w / 3 + 5 && y > s.h / 2)) start.Bitmap.setPixel(x, y, 0);
        start.Width = static_cast<uint32_t>(s.w);
        start.Height = static_cast<uint32_t>(s.h);
        for (int turns : {1, 3}) {
            ViewerPage p = start;
            ASSERT_EQ(RotatePage(p, turns), 0);
            ASSERT_EQ(p.Bitmap.width(), s.h);
            ASSERT_EQ(p.Bitmap.height(), s.w);
            for (int y = 0; y < s.h; ++y)
                for (int x = 0; x < s.w; ++x) {
                    const int nx = turns == 1 ? s.h - 1 - y : y;
                    const int ny = turns == 1 ? x : s.w - 1 - x;
                    ASSERT_EQ(Black(p.Bitmap, nx, ny), Black(start.Bitmap, x, y))
                        << s.w << "x" << s.h << " turns " << turns << " at " << x << "," << y;
                }
        }
    }
}

// Reducing a page and then turning the small picture gives exactly what
// turning the page and reducing it gives, for every turn: widths and heights
// that are and are not multiples of 8, reductions by less than 2 (the fine
// page in a window), by more than 8, and down to one pixel.
TEST(RotatePage, TurningAfterReducingEqualsReducingAfterTurning) {
    const struct { int sw, sh, w, h; } cases[] = {
        {1728, 229, 129, 97},  // turned: 229 wide; reduced to 129 x 97 (odd)
        {217, 131, 128, 120},  {64, 40, 40, 64}, {13, 7, 7, 13}, {301, 90, 9, 29},
        {150, 150, 1, 1},      {1145, 45, 45, 1145},
    };
    for (const auto& c : cases) {
        const ViewerPage start = RandomPage(c.sw, c.sh, static_cast<uint32_t>(c.sw + 7 * c.sh));
        for (int turns = 0; turns < 4; ++turns) {
            ViewerPage turned = start;
            ASSERT_EQ(RotatePage(turned, turns), 0);
            // Sizes are those of the turned page's reduction.
            const int w = turns % 2 ? std::min(c.w, c.sh) : std::min(c.w, c.sw);
            const int h = turns % 2 ? std::min(c.h, c.sw) : std::min(c.h, c.sh);
            const QImage want = ScaleMonoImage(turned.Bitmap, w, h);
            const QImage got = TurnedAndScaled(start.Bitmap, turns, w, h);
            ASSERT_EQ(got.size(), want.size()) << c.sw << "x" << c.sh << " turns " << turns;
            EXPECT_EQ(got.colorTable(), start.Bitmap.colorTable());
            EXPECT_TRUE(SamePixels(got, want)) << c.sw << "x" << c.sh << " -> " << w << "x" << h << " turns " << turns;
        }
    }
}

