// Text to fax: the built-in fax font, the enhanced (system font) converter,
// tabs, form feeds, lines per page, LF line ends and the header line.
#include "FaxTestUtil.h"
#include "core/TempDir.h"
#include "fax/FaxSession.h"
#include "fax/FaxText.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>

namespace vl {
namespace {

using test::Line;
using test::Raster;
using test::TempDir;

struct GuiApp {
    GuiApp() {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "fax_text_test";
            static char* argv[] = {name, nullptr};
            // Kept to the end of the process: a static application would be
            // destroyed after Qt's own font caches and leak them.
            static QGuiApplication* app = new QGuiApplication(argc, argv);
            (void)app;
        }
    }
};

// Converts a text file (given as bytes) and returns the pages' rasters.
std::vector<Raster> Convert(TempDir& dir, const std::string& text, bool enhanced = false, bool fine = false,
                            int fontBytes = kFaxFontStandardBytes, uint32_t linesPerPage = 0, int32_t* rcOut = nullptr) {
    test::WriteFile(dir.File("in.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    auto cvt = enhanced ? InitTextExConverter() : InitTextConverter();
    SetResolutionMode(*cvt, fine);
    SetLinesPerPage(*cvt, linesPerPage);
    int32_t rc = enhanced ? SetEnhFont(*cvt, QFont("DejaVu Sans Mono", 10), fine)
                          : LoadFaxFont(*cvt, "TELFAX.FNT", fontBytes, fine);
    EXPECT_EQ(rc, 0);
    rc = ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("out.fxi"));
    if (rcOut) *rcOut = rc;
    std::vector<Raster> pages;
    if (rc != 0) return pages;
    FaxFileHeader h;
    EXPECT_EQ(ReadFaxFileHeader(dir.File("out.fxi"), h), 0);
    for (uint32_t p = 1; p <= h.PageCount; ++p) {
        Raster r;
        EXPECT_EQ(test::ReadPage(dir.File("out.fxi"), p, r), 0);
        pages.push_back(r);
    }
    return pages;
}

bool Blank(const Line& l) { return std::all_of(l.begin(), l.end(), [](uint8_t b) { return b == 0; }); }
int InkLines(const Raster& r, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from; i < to && i < r.size(); ++i) n += !Blank(r[i]);
    return n;
}
int RightmostInk(const Raster& r) {
    int right = -1;
    for (const Line& l : r)
        for (int x = static_cast<int>(l.size() * 8) - 1; x > right; --x)
            if (test::Pixel(l, static_cast<unsigned>(x))) {
                right = x;
                break;
            }
    return right;
}

TEST(FaxTextFont, BuiltInFontFileAndRows) {
    // The shipped font file is the one compiled in, and its glyphs keep to
    // their cells (no bits beyond 12 or 20 pixels).
    const auto file = test::ReadFile(std::string(VL_SOURCE_DIR) + "/files/faxfont.bin");
    ASSERT_EQ(file.size(), 16384u);
    EXPECT_TRUE(std::equal(file.begin(), file.end(), kFaxFontData));
    for (int c = 0; c < 256; ++c) {
        for (int r = 0; r < 8; ++r) EXPECT_EQ(kFaxFontData[c * 16 + r * 2 + 1] & 0x0F, 0) << c;
        for (int r = 0; r < 16; ++r) EXPECT_EQ(kFaxFontData[4096 + c * 48 + r * 3 + 2] & 0x0F, 0) << c;
    }
    EXPECT_NE(kFaxFontData[4096 + 'A' * 48 + 8 * 3], 0);  // 'A' has ink
    for (int i = 0; i < 48; ++i) EXPECT_EQ(kFaxFontData[4096 + ' ' * 48 + i], 0);

    // A row of "AB": the glyph rows side by side, 20 pixels apart.
    auto cvt = InitTextConverter();
    ASSERT_EQ(LoadFaxFont(*cvt, "", kFaxFontStandardBytes, false), 0);
    for (int row = 1; row <= 16; ++row) {
        Line l(216, 0);
        RenderTextRow(*cvt, "AB", row, l.data());
        for (int x = 0; x < 40; ++x) {
            const int c = x < 20 ? 'A' : 'B';
            const int gx = x % 20;
            const bool expect = kFaxFontData[4096 + c * 48 + (row - 1) * 3 + gx / 8] & (0x80 >> (gx % 8));
            ASSERT_EQ(test::Pixel(l, static_cast<unsigned>(x)), expect) << row << "," << x;
        }
        for (unsigned x = 40; x < 1728; ++x) ASSERT_FALSE(test::Pixel(l, x));
    }
    // Nothing beyond the rows.
    Line l(216, 0);
    RenderTextRow(*cvt, "AB", 17, l.data());
    EXPECT_TRUE(Blank(l));
}

TEST(FaxTextConverter, RowsPerLineEmptyFileAndWidth) {
    TempDir dir;
    struct Case {
        int fontBytes;
        bool fine;
        size_t rows;
    };
    for (const Case& c : {Case{kFaxFontStandardBytes, true, 32}, Case{kFaxFontStandardBytes, false, 16},
                          Case{kFaxFontSmallBytes, true, 16}, Case{kFaxFontSmallBytes, false, 8}}) {
        SCOPED_TRACE(c.rows);
        const auto pages = Convert(dir, "Hg\r\nHg", false, c.fine, c.fontBytes);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_GE(pages[0].size(), 2 * c.rows);
        EXPECT_EQ(pages[0].size() % c.rows, 0u);
        EXPECT_GT(InkLines(pages[0], 0, c.rows), 0);
        EXPECT_GT(InkLines(pages[0], c.rows, 2 * c.rows), 0);
        // The glyphs of a row pair are equal at high resolution.
        if (c.fine) {
            for (size_t i = 0; i < c.rows; i += 2) EXPECT_EQ(pages[0][i], pages[0][i + 1]);
        }
    }
    // An empty file: one page of one blank line.
    const auto empty = Convert(dir, "");
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0], Raster(1, Line(216, 0)));

    // Characters are cut to the line: 84 (standard) and 140 (small) on a
    // 1728-pixel line with margin 50.
    const std::string longLine(300, 'M');
    const auto std84 = Convert(dir, longLine);
    EXPECT_LE(RightmostInk(std84[0]), 50 + 84 * 20 - 1);
    EXPECT_GE(RightmostInk(std84[0]), 50 + 83 * 20);
    const auto small140 = Convert(dir, longLine, false, false, kFaxFontSmallBytes);
    EXPECT_LE(RightmostInk(small140[0]), 50 + 140 * 12 - 1);
    EXPECT_GE(RightmostInk(small140[0]), 50 + 139 * 12);
}

TEST(FaxTextConverter, TabsFormFeedsLinesPerPageAndLineEnds) {
    EXPECT_EQ(ExpandTabs("a\tb", 4, 255), "a   b");
    EXPECT_EQ(ExpandTabs("\tx", 8, 255), "        x");
    EXPECT_EQ(ExpandTabs("abc", 0, 255), "");
    EXPECT_EQ(ExpandTabs(std::string(252, 'x') + "\tyz", 4, 255), std::string(252, 'x'));
    EXPECT_EQ(ExpandTabs(std::string(300, 'x'), 4, 255).size(), 255u);

    TempDir dir;
    // LinesPerPage 60: the 61st line opens page 2 and is drawn there in full.
    std::string sixtyOne;
    for (int i = 1; i <= 61; ++i) sixtyOne += "line " + std::to_string(i) + "\r\n";
    const auto pages = Convert(dir, sixtyOne, false, false, kFaxFontStandardBytes, 60);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 60u * 16);
    ASSERT_GE(pages[1].size(), 16u);
    EXPECT_GT(InkLines(pages[1], 0, 16), 0);
    // Line 61 on page 2 looks like line 61 alone on a page.
    const auto alone = Convert(dir, "line 61\r\n");
    EXPECT_TRUE(std::equal(alone[0].begin(), alone[0].begin() + 16, pages[1].begin()));

    // A lone form feed: one blank text line, then the page ends; the next
    // line opens page 2.
    const auto ff = Convert(dir, "\f\r\nnext\r\n");
    ASSERT_GE(ff.size(), 2u);
    EXPECT_EQ(ff[0], Raster(16, Line(216, 0)));
    EXPECT_GT(InkLines(ff[1], 0, 16), 0);
    EXPECT_TRUE(std::equal(ff[1].begin(), ff[1].begin() + 16, Convert(dir, "next\r\n")[0].begin()));
    // Text after a form feed opens the next page instead of being lost.
    const auto split = Convert(dir, "one\ftwo\r\n");
    ASSERT_GE(split.size(), 2u);
    EXPECT_TRUE(std::equal(split[0].begin(), split[0].begin() + 16, Convert(dir, "one\r\n")[0].begin()));
    EXPECT_TRUE(std::equal(split[1].begin(), split[1].begin() + 16, Convert(dir, "two\r\n")[0].begin()));

    // LF, CR LF and CR line ends give the same fax, line by line.
    const auto crlf = Convert(dir, "alpha\r\nbeta\r\ngamma\r\n");
    const auto lf = Convert(dir, "alpha\nbeta\ngamma\n");
    const auto cr = Convert(dir, "alpha\rbeta\rgamma\r");
    EXPECT_GE(crlf[0].size(), 48u);
    EXPECT_TRUE(lf == crlf);
    ASSERT_GE(cr.size(), 1u);
    ASSERT_GE(cr[0].size(), 48u);
    EXPECT_TRUE(std::equal(cr[0].begin(), cr[0].begin() + 48, crlf[0].begin()));
    EXPECT_GT(InkLines(lf[0], 32, 48), 0);  // "gamma" is the third text line

    int32_t rc = 0;
    Convert(dir, "x", false, false, kFaxFontStandardBytes, 0, &rc);
    EXPECT_EQ(rc, 0);
    auto cvt = InitTextConverter();
    LoadFaxFont(*cvt, "", kFaxFontStandardBytes, false);
    EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("missing.txt"), dir.File("m.fxi")), kErrFileNotFound);
}

TEST(FaxTextConverter, LinesThatFillTheLastPageEndTheFax) {
    TempDir dir;
    struct Case {
        const char* name;
        int lines;
        uint32_t perPage;
        const char* end;  // after every line
        const char* last; // after the last line instead
        size_t pages;
    };
    const Case cases[] = {
        {"60 lines, CR LF", 60, 60, "\r\n", "\r\n", 1},
        {"60 lines, LF", 60, 60, "\n", "\n", 1},
        {"60 lines, CR", 60, 60, "\r", "\r", 1},
        {"60 lines, no end after the last", 60, 60, "\r\n", "", 1},
        {"60 lines, Ctrl-Z at the end", 60, 60, "\r\n", "\r\n\x1a", 1},
        {"120 lines", 120, 60, "\r\n", "\r\n", 2},
        {"61 lines", 61, 60, "\r\n", "\r\n", 2},
        {"3 lines of 1 a page", 3, 1, "\n", "\n", 3},
        // 64 lines of 64 bytes: the text ends exactly at the reader's 4096-byte buffer.
        {"a whole buffer", 64, 64, "\n", "\n", 1},
        {"two whole buffers", 128, 64, "\n", "\n", 2},
    };
    for (const bool enhanced : {false, true}) {
        GuiApp app;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (enhanced ? ", enhanced" : ""));
            std::string text;
            for (int i = 1; i <= c.lines; ++i) {
                std::string line = "line " + std::to_string(i);
                line.resize(63 - (std::string(c.end).size() - 1), '.');
                text += line + (i == c.lines ? c.last : c.end);
            }
            const auto pages = Convert(dir, text, enhanced, false, kFaxFontStandardBytes, c.perPage);
            EXPECT_EQ(pages.size(), c.pages);
            // Every page carries text: none is a blank page.
            for (const Raster& page : pages) EXPECT_GT(InkLines(page, 0, page.size()), 0);
        }
    }
}

TEST(FaxTextConverter, GoldenPage) {
    // A fixed page drawn with the built-in font; the hash is of our own font's
    // output and guards the page layout (margin, rows, cut, spacing).
    TempDir dir;
    const auto pages = Convert(dir, "Vellichorum fax\r\n\tTabbed line: 0123456789\r\n\r\n~!@#$%^&*()_+ {}[]\xE9\xFC\r\n",
                               false, true, kFaxFontStandardBytes);
    ASSERT_EQ(pages.size(), 1u);
    uint64_t hash = 1469598103934665603ull;
    for (const Line& l : pages[0])
        for (uint8_t b : l) hash = (hash ^ b) * 1099511628211ull;
    // Four text lines and the empty line the reader gives after the last line end.
    EXPECT_EQ(pages[0].size(), 5u * 32 + 32);
    EXPECT_EQ(hash, 11274351530199753051ull) << "golden hash " << hash;
}

TEST(FaxTextConverter, EnhancedTextWithASystemFont) {
    GuiApp app;
    TempDir dir;
    const QFont font("DejaVu Sans Mono", 10);
    const int rows = QFontMetrics([&] {
                         QFont f = font;
                         f.setStyleStrategy(QFont::NoAntialias);
                         return f;
                     }())
                         .height();
    const auto normal = Convert(dir, "Wy\r\nWy", true, false);
    ASSERT_EQ(normal.size(), 1u);
    EXPECT_EQ(normal[0].size() % static_cast<size_t>(rows), 0u);
    EXPECT_GT(InkLines(normal[0], 0, static_cast<size_t>(rows)), 0);
    const auto fine = Convert(dir, "Wy\r\nWy", true, true);
    ASSERT_EQ(fine.size(), 1u);
    // At normal resolution every drawn pixel is doubled: ink comes in pairs.
    for (const Line& l : normal[0])
        for (unsigned x = 50; x + 1 < 1728; x += 2) ASSERT_EQ(test::Pixel(l, x), test::Pixel(l, x + 1)) << x;
    // A font whose line bitmap exceeds 64 KB is refused.
    auto cvt = InitTextExConverter();
    EXPECT_EQ(SetEnhFont(*cvt, QFont("DejaVu Sans", 200), true), kErrEnhFontTooBig);
    EXPECT_EQ(SetEnhFont(*cvt, QFontFor(TFaxFont{"DejaVu Sans", 10}), false), 0);
}

TEST(FaxTextConverter, HeaderLineTags) {
    TFaxSessionData session;
    session.StationID = "STATION 7";
    session.CurrentPage = 2;
    session.FilePages = 3;
    session.HeaderTitle = "Offer";
    TFaxRec fax;
    fax.Session = &session;
    const std::string header = ExpandHeaderTags(fax, "$I Page $P of $N $S $$");
    EXPECT_EQ(header, "STATION 7 Page 2 of 3 Offer $");
    // The header line is drawn row by row: 16 rows of the small font at high
    // resolution, the tag values in place of the tags.
    auto cvt = InitTextConverter();
    LoadFaxFont(*cvt, "", kFaxFontSmallBytes, true);
    int ink = 0;
    for (int row = 1; row <= 16; ++row) {
        Line a(216, 0), b(216, 0);
        RenderTextRow(*cvt, header, row, a.data());
        RenderTextRow(*cvt, "STATION 7 Page 2 of 3 Offer $", row, b.data());
        EXPECT_TRUE(a == b);
        ink += !Blank(a);
    }
    EXPECT_GT(ink, 4);
}

} // namespace
} // namespace vl
