// Builds the program's bitmap fax font (files/faxfont.bin) from DejaVu Sans
// Mono, the free font Debian ships in fonts-dejavu-core. Run through
// tools/make_fax_font.sh; the output is committed.
//
// File layout (16384 bytes), two fonts of 256 characters indexed by the
// Windows-1252 character code:
//   offset     0: small font,    16 bytes a character: 8 rows of 2 bytes, 12 pixels wide
//   offset  4096: standard font, 48 bytes a character: 16 rows of 3 bytes, 20 pixels wide
// Rows run from top to bottom; in a row the leftmost pixel is the most
// significant bit of the first byte; 1 is black; bits beyond the width are 0.
// The cells are drawn for fax pixels at normal resolution, which are about
// twice as tall as wide: each glyph is drawn in a cell half as wide and then
// every pixel is doubled horizontally. Control codes and the codes that
// Windows-1252 leaves undefined are blank.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

// Windows-1252 0x80..0x9F; 0 for an undefined code.
const char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t Unicode(int c) {
    if (c < 32 || c == 127) return 0;
    if (c >= 0x80 && c < 0xA0) return kHigh[c - 0x80];
    return static_cast<char16_t>(c);
}

// Draws code c into a cell of width w (after doubling) and `rows` rows.
std::vector<uint8_t> Glyph(const QString& family, int c, int w, int rows, int bytesPerRow) {
    std::vector<uint8_t> out(static_cast<size_t>(rows * bytesPerRow), 0);
    const char16_t u = Unicode(c);
    if (!u || u == 0x20 || u == 0xA0) return out;
    const int s = 8;  // supersampling
    const int cw = w / 2;
    QImage img(cw * s, rows * s, QImage::Format_Grayscale8);
    img.fill(255);
    QFont font(family);
    font.setStyleStrategy(QFont::PreferAntialias);
    // The font's ascent + descent fill the cell's height.
    font.setPixelSize(rows * s);
    const QFontMetrics probe(font);
    font.setPixelSize(rows * s * rows * s / (probe.ascent() + probe.descent()));
    const QFontMetrics fm(font);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    const QString text(QChar(static_cast<ushort>(u)));
    const int x = (cw * s - fm.horizontalAdvance(text)) / 2;
    p.drawText(x, fm.ascent(), text);
    p.end();
    for (int y = 0; y < rows; ++y)
        for (int gx = 0; gx < cw; ++gx) {
            int dark = 0;
            for (int sy = 0; sy < s; ++sy) {
                const uchar* line = img.constScanLine(y * s + sy);
                for (int sx = 0; sx < s; ++sx) dark += 255 - line[gx * s + sx];
            }
            if (dark > 255 * s * s * 28 / 100)
                for (int d = 0; d < 2; ++d) {
                    const int px = 2 * gx + d;
                    out[static_cast<size_t>(y * bytesPerRow + px / 8)] |= static_cast<uint8_t>(0x80 >> (px % 8));
                }
        }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fax_font <DejaVuSansMono.ttf> <out.bin>\n");
        return 2;
    }
    const int id = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (id < 0) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    const QString family = QFontDatabase::applicationFontFamilies(id).value(0);
    std::vector<uint8_t> file;
    for (int c = 0; c < 256; ++c) {
        const auto g = Glyph(family, c, 12, 8, 2);
        file.insert(file.end(), g.begin(), g.end());
    }
    for (int c = 0; c < 256; ++c) {
        const auto g = Glyph(family, c, 20, 16, 3);
        file.insert(file.end(), g.begin(), g.end());
    }
    if (file.size() != 16384) return 1;
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return out ? 0 : 1;
}
