#include "fax/FaxRotate.h"

#include "comm/ResultCodes.h"

#include <new>
#include <vector>

namespace vl {

namespace {

uint8_t ReverseByte(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    b = static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    return b;
}

// A fresh page bitmap of the given size with the source's colours; the bits
// start all 0 (black). Null when it cannot be had.
QImage NewBitmap(const QImage& like, int width, int height) {
    QImage img(width, height, QImage::Format_Mono);
    if (img.isNull()) return img;
    img.setColorTable(like.colorTable());
    img.fill(0);
    return img;
}

// Sets the bits after the width of every row to 1 (white), so that what
// follows a row never reads as black.
void WhitenPadding(QImage& img) {
    const int w = img.width();
    if (w % 8 == 0 && img.bytesPerLine() == w / 8) return;
    const int full = w / 8;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* row = img.scanLine(y);
        if (w % 8) row[full] |= static_cast<uint8_t>(0xFF >> (w % 8));
        for (qsizetype i = full + (w % 8 ? 1 : 0); i < img.bytesPerLine(); ++i) row[i] = 0xFF;
    }
}

} // namespace

void ReverseRowBits(uint8_t* dest, const uint8_t* source, int count) {
    for (int i = 0; i < count; ++i) dest[count - 1 - i] = ReverseByte(source[i]);
}

void ScatterRowDown(uint8_t* dest, const uint8_t* source, int bitIndex, int bits, int stride) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> bitIndex);
    for (int i = 0; i < bits; ++i, dest += stride)
        if (source[i >> 3] & (0x80 >> (i & 7))) *dest |= mask;
}

void ScatterRowUp(uint8_t* dest, const uint8_t* source, int bitIndex, int bits, int stride) {
    const uint8_t mask = static_cast<uint8_t>(0x80 >> bitIndex);
    for (int i = 0; i < bits; ++i, dest -= stride)
        if (source[i >> 3] & (0x80 >> (i & 7))) *dest |= mask;
}

int32_t RotatePage(ViewerPage& page, int quarterTurns) {
    if (quarterTurns < 1 || quarterTurns > 3 || page.Bitmap.isNull()) return kCodeOK;
    try {
        QImage src = page.Bitmap.format() == QImage::Format_Mono ? page.Bitmap
                                                                 : page.Bitmap.convertToFormat(QImage::Format_Mono);
        if (src.isNull()) return kErrOutOfMemory;
        const int w = src.width(), h = src.height();
        QImage dst;
        if (quarterTurns == 2) {
            dst = NewBitmap(src, w, h);
            if (dst.isNull()) return kErrOutOfMemory;
            // Mirror each row: reverse its bytes' bits, then shift out the
            // padding that the reversal brought to the front.
            const int bytes = (w + 7) / 8;
            const int shift = bytes * 8 - w;
            std::vector<uint8_t> rev(static_cast<size_t>(bytes) + 1, 0);
            for (int y = 0; y < h; ++y) {
                ReverseRowBits(rev.data(), src.constScanLine(y), bytes);
                uint8_t* out = dst.scanLine(h - 1 - y);
                for (int i = 0; i < bytes; ++i)
                    out[i] = static_cast<uint8_t>(shift ? (rev[i] << shift | rev[i + 1] >> (8 - shift)) : rev[i]);
            }
        } else {
            dst = NewBitmap(src, h, w);
            if (dst.isNull()) return kErrOutOfMemory;
            const int stride = static_cast<int>(dst.bytesPerLine());
            uint8_t* bits = dst.bits();
            for (int y = 0; y < h; ++y) {
                // Clockwise: (x, y) -> (h-1-y, x); counter-clockwise: (x, y) -> (y, w-1-x).
                const int col = quarterTurns == 1 ? h - 1 - y : y;
                if (quarterTurns == 1)
                    ScatterRowDown(bits + col / 8, src.constScanLine(y), col % 8, w, stride);
                else
                    ScatterRowUp(bits + static_cast<size_t>(w - 1) * stride + col / 8, src.constScanLine(y), col % 8, w,
                                 stride);
            }
        }
        WhitenPadding(dst);
        page.Bitmap = dst;
        page.Width = static_cast<uint32_t>(dst.width());
        page.Height = static_cast<uint32_t>(dst.height());
        return kCodeOK;
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
}

} // namespace vl
