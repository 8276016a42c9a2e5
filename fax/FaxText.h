#pragma once
// Text to fax: input converters of the converter core that read a text file
// line by line (CR, CR LF or LF line ends) and deliver raster lines drawn with
// the built-in fax font (text converter) or with any installed font through
// Qt (enhanced text converter). Tabs, form feeds, a line limit per page and
// both vertical resolutions are handled; RenderTextRow draws single rows for
// header lines and cover texts.
//
// The built-in fax font is files/faxfont.bin (made by tools/make_fax_font.sh):
// 16384 bytes, a small font at offset 0 (16 bytes a character: 8 rows of 2
// bytes, 12 pixels wide) and a standard font at offset 4096 (48 bytes a
// character: 16 rows of 3 bytes, 20 pixels wide), 256 characters each by
// Windows-1252 code; MSB is the leftmost pixel, 1 is black.
#include "core/FaxFont.h"
#include "fax/FaxConverter.h"

#include <QFont>
#include <QImage>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace vl {

class TLineReader;

extern const unsigned char kFaxFontData[16384];

constexpr int kFaxFontSmallBytes = 16;
constexpr int kFaxFontStandardBytes = 48;

struct FaxFontDescriptor {
    int BytesPerChar = 0;
    int Width = 0;
    int BytesPerRow = 0;
    int Rows = 0;
};

struct TextConverterData {
    bool IsEnhanced = false;
    uint32_t TabStop = 4;
    uint32_t LinesPerPage = 0;
    std::unique_ptr<std::ifstream> File;
    std::unique_ptr<TLineReader> Reader;
    int32_t LineOnPage = 0;
    int32_t RowInLine = 0;
    std::string TextLine;
    std::string Pending;
    bool HasPending = false;
    FaxFontDescriptor Font;
    // Text converter.
    bool FontLoaded = false;
    std::vector<uint8_t> Glyphs;
    // Enhanced converter: the line bitmap (1 = black), its row bytes, the next row.
    QFont EnhFont;
    int BitmapWidth = 0;
    int BitmapRowBytes = 0;
    int RowOffset = 0;
    std::vector<uint8_t> Bits;
};

TextConverterData* TextState(FaxConverter& cvt);

std::unique_ptr<FaxConverter> InitTextConverter();
std::unique_ptr<FaxConverter> InitTextExConverter();
void DoneTextConverter(std::unique_ptr<FaxConverter>& cvt);

void SetTabStop(FaxConverter& cvt, uint32_t n);
void SetLinesPerPage(FaxConverter& cvt, uint32_t n);
// The standard font for 48 bytes a character, else the small one; rows doubled
// for high resolution. The file name is not used: the font is built in.
int32_t LoadFaxFont(FaxConverter& cvt, const std::string& fileName, int bytesPerChar, bool highRes);
// Prepares the enhanced converter for a font (size in points, doubled for high
// resolution); -8055 when a text line's bitmap exceeds 64 KB or 255 rows.
int32_t SetEnhFont(FaxConverter& cvt, const TFaxFont& font, bool highRes);
int32_t SetEnhFont(FaxConverter& cvt, const QFont& font, bool highRes);

int32_t OpenTextFile(FaxConverter& cvt, const std::string& fileName);
void CloseTextFile(FaxConverter& cvt);
int32_t GetTextLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages);
// ORs raster row `row` (1-based) of `text` into data (cleared by the caller).
void RenderTextRow(FaxConverter& cvt, const std::string& text, int row, uint8_t* data);
// Tabs to blanks up to the next multiple of tabSize; stops before column
// maxColumns (a tab that would reach it is dropped). tabSize 0 copies nothing.
std::string ExpandTabs(const std::string& source, unsigned tabSize, unsigned maxColumns);

// A QFont for a font of the settings (points at 96 pixels an inch).
QFont QFontFor(const TFaxFont& font);

} // namespace vl
