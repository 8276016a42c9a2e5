#pragma once
// Where the fax printer puts things on a sheet: the band texts with their "$"
// tokens, the sheet breaks and placement of one, two or four fax pages a
// sheet, and the size a page is drawn at. Pure functions, in device pixels.
#include <QDateTime>
#include <QRect>
#include <QString>

#include <cstdint>

namespace vl {

enum TFaxPrintScale { psNone, psFitToPage };

// What the band tokens stand for.
struct FaxBandValues {
    QString FileName;      // $F
    uint32_t PageNum = 0;  // $P
    uint32_t PageCount = 0;  // $N
    QDateTime Now;         // $D (short date) and $T (long time)
};

// Replaces each token (a "$" up to the next blank or the end) by its value,
// chosen by the token's second character in either case: D date, F file
// name, N page count, P page number, T time; any other token, a "$" alone
// included, disappears. One pass: inserted text is never read as a token.
QString ExpandMarginTokens(const QString& text, const FaxBandValues& values);

// Whether fax page k (0-based within the printed range) starts a new sheet.
bool FaxPageStartsSheet(uint32_t k, bool multiPage, bool portrait);

// The area of fax page k on a sheet of pageWidth x pageHeight: the whole
// sheet, or with multiPage a quarter (portrait, reading order) or a half
// (landscape, side by side); shrunk by 2 pixels on every side.
QRect FaxPagePlacement(int pageWidth, int pageHeight, uint32_t k, bool multiPage, bool portrait);

// The size a page bitmap is drawn at within area (the part between the
// bands). Fit to page: 93 % of the area's width (a page narrower than 1728
// pixels in proportion) by the area's height. True size: a fax pixel is
// 1/200 inch at ppi, the height cut to the area's.
QSize FaxPrintImageSize(TFaxPrintScale scale, const QRect& area, int bitmapWidth, int bitmapHeight, int ppi);

} // namespace vl
