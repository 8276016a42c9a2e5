/*
 * Works out what the fax printer draws and where: the band texts, the sheet breaks, a page's slot
 * on its sheet and the size of its picture. The functions keep nothing between calls.
 * FaxPageStartsSheet and FaxPagePlacement must get the same k and the same two flags, or a break
 * and a slot would not fit together.
 */
#include "fax/FaxPrintLayout.h"

#include <QLocale>

#include <algorithm>

namespace vl {

QString ExpandMarginTokens(const QString& text, const FaxBandValues& values) {
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('$')) {
            out += c;
            ++i;
            continue;
        }
        // A token runs to the blank, so "$P/$N of" on page 3 gives "3 of": the "/$N" belongs to
        // the first token. The blank itself stays in the text.
        qsizetype end = i + 1;
        while (end < text.size() && text.at(end) != QLatin1Char(' ')) ++end;
        const QChar kind = end > i + 1 ? text.at(i + 1).toUpper() : QChar();
        const QLocale locale;
        switch (kind.unicode()) {
        case 'D': out += locale.toString(values.Now.date(), QLocale::ShortFormat); break;
        case 'F': out += values.FileName; break;
        case 'N': out += QString::number(values.PageCount); break;
        case 'P': out += QString::number(values.PageNum); break;
        case 'T': out += locale.toString(values.Now.time(), QLocale::LongFormat); break;
        default: break;
        }
        i = end;
    }
    return out;
}

bool FaxPageStartsSheet(uint32_t k, bool multiPage, bool portrait) {
    if (k == 0) return false;
    if (!multiPage) return true;
    return portrait ? k % 4 == 0 : k % 2 == 0;
}

QRect FaxPagePlacement(int pageWidth, int pageHeight, uint32_t k, bool multiPage, bool portrait) {
    int left = 0, top = 0, right = pageWidth, bottom = pageHeight;
    if (multiPage) {
        right /= 2;
        if (portrait) bottom /= 2;
        // On a portrait sheet of 1000 x 1400, k = 3 starts from the quarter 500 x 700, moves right
        // and down, and ends as 496 x 696 at (502, 702).
        const uint32_t q = k % 4;
        if (q == 1 || q == 3) {
            left = right;
            right *= 2;
        }
        if ((q == 2 || q == 3) && portrait) {
            top = bottom;
            bottom *= 2;
        }
    }
    // Right and bottom are exclusive edges here, as QRect's width counts them.
    return QRect(QPoint(left + 2, top + 2), QPoint(right - 2 - 1, bottom - 2 - 1));
}

QSize FaxPrintImageSize(TFaxPrintScale scale, const QRect& area, int bitmapWidth, int bitmapHeight, int ppi) {
    const int64_t areaW = std::max(0, area.width());
    const int64_t areaH = std::max(0, area.height());
    if (scale == psFitToPage) {
        // An area 1000 wide gives 930; a bitmap 864 wide then gets 930 * 864 / 1728 = 465.
        int64_t w = static_cast<int64_t>(static_cast<double>(areaW) * 0.93);
        if (bitmapWidth > 0 && bitmapWidth < 1728) w = w * bitmapWidth / 1728;
        return QSize(static_cast<int>(w), static_cast<int>(areaH));
    }
    // Adding 100 rounds to the nearest pixel: 1728 at 300 ppi gives 2592. Only the height is cut
    // to the area.
    const int64_t w = (int64_t(bitmapWidth) * ppi + 100) / 200;
    const int64_t h = std::min<int64_t>((int64_t(bitmapHeight) * ppi + 100) / 200, areaH);
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

} // namespace vl
