/*
 * Turns a text file into fax raster rows, one row per call, either from a built-in glyph table or
 * from a bitmap drawn with Qt. Both kinds of converter share GetTextLine and RenderTextRow and
 * keep their position in a TextConverterData reached through TextState. A font has to be set with
 * LoadFaxFont or SetEnhFont before rows are fetched, since the font's row count decides when the
 * next text line is read. GetTextLine splits text at form feeds and the page's line limit, expands
 * tabs, then has RenderTextRow draw the current row until the line is used up.
 */
#include "fax/FaxText.h"

#include "comm/LineReader.h"
#include "core/TextCodec.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace vl {

namespace {

constexpr unsigned kMaxTextColumns = 255;

// A converter with no reader counts as finished, so asking for rows without an open file ends the
// fax instead of dereferencing null.
bool AtEnd(const TextConverterData& t) { return !t.Reader || t.Reader->EndOfText; }

// InputState holds the shared owner of the state, which keeps it alive after this function
// returns; the callbacks reach the same object through TextState's unchecked cast.
std::unique_ptr<FaxConverter> MakeTextConverter(bool enhanced) {
    auto state = std::make_shared<TextConverterData>();
    state->IsEnhanced = enhanced;
    auto cvt = InitFaxConverter(state.get(), GetTextLine, OpenTextFile, CloseTextFile, "TXT");
    cvt->InputState = state;
    return cvt;
}

QString Decode(const std::string& text) {
    QString s;
    s.reserve(static_cast<qsizetype>(text.size()));
    for (unsigned char c : text) s.append(QChar(Win1252ToUnicode(c)));
    return s;
}

// Draws a whole text line into the enhanced converter's bitmap bits.
void DrawEnhancedLine(TextConverterData& t, const std::string& text) {
    std::fill(t.Bits.begin(), t.Bits.end(), 0);
    t.RowOffset = 0;
    if (t.Font.Rows <= 0 || t.BitmapWidth <= 0) return;
    QImage img(t.BitmapWidth, t.Font.Rows, QImage::Format_Grayscale8);
    img.fill(255);
    {
        // The inner block ends the painter before the image's pixels are read back below.
        QPainter p(&img);
        p.setFont(t.EnhFont);
        p.setPen(Qt::black);
        p.drawText(0, QFontMetrics(t.EnhFont).ascent(), Decode(text));
    }
    for (int y = 0; y < t.Font.Rows; ++y) {
        const uchar* line = img.constScanLine(y);
        uint8_t* dst = t.Bits.data() + size_t(y) * size_t(t.BitmapRowBytes);
        // Pixels darker than mid grey become black bits, leftmost pixel in the top bit: x = 10
        // sets 0x20 in byte 1 of the row.
        for (int x = 0; x < t.BitmapWidth; ++x)
            if (line[x] < 128) dst[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
}

} // namespace

TextConverterData* TextState(FaxConverter& cvt) { return static_cast<TextConverterData*>(cvt.OtherData); }

std::unique_ptr<FaxConverter> InitTextConverter() { return MakeTextConverter(false); }
std::unique_ptr<FaxConverter> InitTextExConverter() { return MakeTextConverter(true); }
void DoneTextConverter(std::unique_ptr<FaxConverter>& cvt) { DoneFaxConverter(cvt); }

void SetTabStop(FaxConverter& cvt, uint32_t n) {
    // Zero is ignored and the old tab stop stays, because ExpandTabs returns nothing at all for a
    // tab size of 0.
    if (n != 0) TextState(cvt)->TabStop = std::min<uint32_t>(n, 255);
}

void SetLinesPerPage(FaxConverter& cvt, uint32_t n) { TextState(cvt)->LinesPerPage = n; }

int32_t LoadFaxFont(FaxConverter& cvt, const std::string&, int bytesPerChar, bool highRes) {
    TextConverterData& t = *TextState(cvt);
    const bool standard = bytesPerChar == kFaxFontStandardBytes;
    t.Font = standard ? FaxFontDescriptor{48, 20, 3, 16} : FaxFontDescriptor{16, 12, 2, 8};
    const unsigned char* src = kFaxFontData + (standard ? 4096 : 0);
    // The glyphs are copied afresh from the built-in table on each call, so switching resolution
    // never doubles rows that were doubled before. The standard font takes 256 * 48 = 12288 bytes
    // from offset 4096, exactly up to the table's end.
    t.Glyphs.assign(src, src + 256 * t.Font.BytesPerChar);
    if (highRes) {
        // Every row twice.
        std::vector<uint8_t> doubled(t.Glyphs.size() * 2);
        // Both strides refer to the undoubled font, hence the factor 2 in the target. In the
        // standard font, row 3 of character 65 is read at 65 * 48 + 9 = 3129 and written at 6258
        // and 6261.
        const int bpc = t.Font.BytesPerChar, bpr = t.Font.BytesPerRow;
        for (int c = 0; c < 256; ++c)
            for (int r = 0; r < t.Font.Rows; ++r)
                for (int d = 0; d < 2; ++d)
                    std::memcpy(doubled.data() + size_t(c) * 2 * bpc + size_t(2 * r + d) * bpr,
                                t.Glyphs.data() + size_t(c) * bpc + size_t(r) * bpr, static_cast<size_t>(bpr));
        t.Glyphs = std::move(doubled);
        t.Font.BytesPerChar *= 2;
        t.Font.Rows *= 2;
    }
    cvt.UseHighRes = highRes;
    t.FontLoaded = true;
    return kCodeOK;
}

QFont QFontFor(const TFaxFont& f) {
    QFont font(QString::fromStdString(Win1252ToUtf8(f.Name)));
    // Points become pixels at 96 per inch, rounded to nearest by the added 36: 11 points give 1092
    // / 72 = 15. The result is at least 1.
    font.setPixelSize(std::max(1, (f.Size * 96 + 36) / 72));
    font.setBold(f.Bold);
    font.setItalic(f.Italic);
    font.setUnderline(f.Underline);
    font.setStrikeOut(f.StrikeOut);
    return font;
}

int32_t SetEnhFont(FaxConverter& cvt, const TFaxFont& font, bool highRes) {
    return SetEnhFont(cvt, QFontFor(font), highRes);
}

int32_t SetEnhFont(FaxConverter& cvt, const QFont& fontIn, bool highRes) {
    TextConverterData& t = *TextState(cvt);
    QFont font = fontIn;
    font.setStyleStrategy(QFont::NoAntialias);
    if (highRes) {
        if (font.pixelSize() > 0)
            font.setPixelSize(font.pixelSize() * 2);
        else
            font.setPointSizeF(font.pointSizeF() * 2);
    }
    // The margin is capped at the page width, so an oversized margin gives width 0 rather than a
    // negative one. The bitmap is then empty and RenderTextRow draws nothing.
    const int width = static_cast<int>(cvt.ResWidth) - static_cast<int>(std::min(cvt.LeftMargin, cvt.ResWidth));
    const int rows = QFontMetrics(font).height();
    const int rowBytes = (width + 7) / 8;
    // A line bitmap above 64 KB, or a text height that no longer fits in the
    // 8 bits it is kept in, is refused.
    if (rows <= 0 || rows > 255 || int64_t(rows) * rowBytes > 65536) return kErrEnhFontTooBig;
    // Nothing in the converter has changed up to here, so a refused font leaves the previous one
    // in use.
    cvt.UseHighRes = highRes;
    t.EnhFont = font;
    t.BitmapWidth = width;
    t.BitmapRowBytes = rowBytes;
    t.Font.Rows = rows;
    t.Bits.assign(size_t(rows) * size_t(rowBytes), 0);
    return kCodeOK;
}

int32_t OpenTextFile(FaxConverter& cvt, const std::string& fileName) {
    TextConverterData& t = *TextState(cvt);
    t.LineOnPage = 0;
    t.RowInLine = 0;
    t.HasPending = false;
    t.Pending.clear();
    // The reader was built on the old stream, so it goes before that stream is replaced.
    t.Reader.reset();
    t.File = std::make_unique<std::ifstream>(fileName, std::ios::binary);
    if (!*t.File) {
        // errno is saved before the stream is destroyed, which could change it; if the library
        // left it at 0, the failure is reported as ENOENT.
        const int err = errno;
        t.File.reset();
        return FaxIoErrorCode(err ? err : ENOENT, false);
    }
    t.Reader = std::make_unique<TLineReader>(*t.File);
    cvt.BytesRead = 0;
    cvt.BytesToRead = t.Reader->StreamSize;
    return kCodeOK;
}

void CloseTextFile(FaxConverter& cvt) {
    TextConverterData& t = *TextState(cvt);
    t.Reader.reset();
    t.File.reset();
}

std::string ExpandTabs(const std::string& source, unsigned tabSize, unsigned maxColumns) {
    std::string out;
    if (tabSize == 0) return out;
    for (char c : source) {
        if (c == '\t') {
            // A tab always advances at least one column: with tab size 4, a tab at column 5 fills
            // to 8 and one at column 8 fills to 12.
            const size_t next = (out.size() / tabSize + 1) * tabSize;
            if (next >= maxColumns) break;
            out.append(next - out.size(), ' ');
        } else {
            if (out.size() + 1 >= maxColumns + 1) break;
            out.push_back(c);
        }
    }
    return out;
}

void RenderTextRow(FaxConverter& cvt, const std::string& text, int row, uint8_t* data) {
    TextConverterData& t = *TextState(cvt);
    if (row < 1 || row > t.Font.Rows) return;
    const size_t byteWidth = cvt.ResWidth / 8;
    if (t.IsEnhanced) {
        // The whole line is drawn at row 1 and later calls only step RowOffset through the bitmap,
        // so rows must be requested in order starting with 1.
        if (row == 1) DrawEnhancedLine(t, text);
        if (t.Bits.empty()) return;
        const uint8_t* src = t.Bits.data() + t.RowOffset;
        if (cvt.UseHighRes) {
            std::memcpy(data, src, std::min<size_t>(t.BitmapRowBytes, byteWidth));
        } else {
            // The left half of the bitmap, every pixel doubled.
            const size_t half = std::min<size_t>(static_cast<size_t>(t.BitmapRowBytes) / 2, byteWidth / 2);
            // Normal resolution keeps the font's height undoubled, so pixels are widened here to
            // match the proportions of high resolution. For example, 0xA0 becomes 0xCC 0x00.
            for (size_t i = 0; i < half; ++i) {
                uint16_t wide = 0;
                for (int b = 0; b < 8; ++b)
                    if (src[i] & (0x80 >> b)) wide = static_cast<uint16_t>(wide | (0xC000 >> (2 * b)));
                data[2 * i] = static_cast<uint8_t>(wide >> 8);
                data[2 * i + 1] = static_cast<uint8_t>(wide);
            }
        }
        t.RowOffset += t.BitmapRowBytes;
        if (t.RowOffset >= static_cast<int>(t.Bits.size())) t.RowOffset = 0;
        return;
    }
    if (!t.FontLoaded) return;
    unsigned bit = 0;
    const unsigned limit = static_cast<unsigned>(byteWidth) * 8;
    for (unsigned char c : text) {
        // A character that would cross the right edge is left out whole, not cut.
        if (bit + static_cast<unsigned>(t.Font.Width) > limit) break;
        const uint8_t* g = t.Glyphs.data() + size_t(c) * size_t(t.Font.BytesPerChar) +
                           size_t(row - 1) * size_t(t.Font.BytesPerRow);
        for (int i = 0; i < t.Font.BytesPerRow; ++i) {
            if (!g[i]) continue;
            const unsigned at = bit + 8 * static_cast<unsigned>(i);
            // A glyph byte may straddle two output bytes. With the 12-pixel font the second
            // character starts at bit 12, so 0xFF puts 0x0F in byte 1 and 0xF0 in byte 2; the
            // bounds test keeps the spill inside the row.
            const unsigned byte = at / 8, shift = at % 8;
            data[byte] |= static_cast<uint8_t>(g[i] >> shift);
            if (shift && byte + 1 < byteWidth) data[byte + 1] |= static_cast<uint8_t>(g[i] << (8 - shift));
        }
        bit += static_cast<unsigned>(t.Font.Width);
    }
}

// RowInLine is 0 when a new text line is due, otherwise the 1-based row to draw next. When
// endOfPage is returned true, data and len are left untouched.
int32_t GetTextLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    TextConverterData& t = *TextState(cvt);
    const int byteWidth = static_cast<int>(cvt.ResWidth / 8);
    if (t.RowInLine == 0) {
        if (AtEnd(t) && !t.HasPending) {
            morePages = false;
            // If the text ends while CurrLine is still 1, one white row is delivered instead of a
            // page end; morePages is already false.
            if (cvt.CurrLine == 1) {
                std::memset(data, 0, static_cast<size_t>(byteWidth));
                len = byteWidth;
                endOfPage = false;
            } else {
                endOfPage = true;
            }
            return kCodeOK;
        }
        std::string line;
        bool fromFormFeed = false;
        // Text left over after a form feed comes before any new read, and its origin forces the
        // page break below.
        if (t.HasPending) {
            line = std::move(t.Pending);
            t.Pending.clear();
            t.HasPending = false;
            fromFormFeed = true;
        } else {
            line = t.Reader->ReadLine();
            cvt.BytesRead = t.Reader->BytesRead;
            cvt.BytesToRead = t.Reader->StreamSize;
        }
        const size_t ff = line.find('\f');
        if (ff != std::string::npos) {
            t.Pending = line.substr(ff + 1, 255);
            line.resize(ff);
            t.HasPending = true;
        }
        t.RowInLine = 1;
        t.TextLine = ExpandTabs(line, t.TabStop, kMaxTextColumns);
        if (!t.IsEnhanced && t.Font.Width > 0) {
            // Cuts the text to whole character cells right of the margin: width 1728, margin 60
            // and 20-pixel cells give 86 - 3 = 83 characters.
            const size_t chars = cvt.ResWidth / static_cast<unsigned>(t.Font.Width) -
                                 cvt.LeftMargin / static_cast<unsigned>(t.Font.Width);
            if (t.TextLine.size() > chars) t.TextLine.resize(chars);
        }
        ++t.LineOnPage;
        // With a limit of 2, the third line read raises LineOnPage to 3, which ends the page and
        // makes that line number 1 of the next.
        if (fromFormFeed || (t.LinesPerPage != 0 && t.LineOnPage > static_cast<int32_t>(t.LinesPerPage))) {
            t.LineOnPage = 1;
            endOfPage = true;
            // An empty line that is only the closing line end of the text opens
            // no page: lines that fill the last page end the fax there.
            if (!fromFormFeed && !t.HasPending && t.TextLine.empty()) t.Reader->NothingLeft();
            // The line read opens the next page. The rest of a line after its
            // last form feed does too (unless it is empty: a form feed at the
            // end of its line is only the page break), and a line is never
            // lost because it was the last one of the file.
            const bool rest = !(AtEnd(t) && !t.HasPending);
            // When carry is set, RowInLine becomes 1 and the next call draws the line already held
            // in TextLine. For "abc\f" followed by more lines, the remainder is empty: carry is
            // false, rest is true, and the next call reads a fresh line.
            const bool carry = fromFormFeed ? !t.TextLine.empty() : (rest || !t.TextLine.empty());
            morePages = carry || rest;
            t.RowInLine = carry ? 1 : 0;
            return kCodeOK;
        }
    }
    std::memset(data, 0, static_cast<size_t>(byteWidth));
    if (t.IsEnhanced) {
        len = byteWidth;
    } else {
        // Only the bytes the characters reach are reported, rounded up: 3 characters of 12 pixels
        // are 36 bits, so 5 bytes.
        len = std::min(byteWidth, static_cast<int>((t.TextLine.size() * static_cast<size_t>(t.Font.Width) + 7) / 8));
    }
    RenderTextRow(cvt, t.TextLine, t.RowInLine, data);
    ++t.RowInLine;
    // After the font's last row, 0 makes the next call fetch another text line.
    if (t.RowInLine > t.Font.Rows) t.RowInLine = 0;
    endOfPage = false;
    morePages = true;
    return kCodeOK;
}

} // namespace vl
