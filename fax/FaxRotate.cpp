#include "fax/FaxRotate.h"

#include "comm/ResultCodes.h"
#include "fax/FaxUnpacker.h"

#include <algorithm>
#include <cstring>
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

// Transposes an 8 x 8 bit block: byte i (from the most significant) of the
// input is row i, its most significant bit column 0; the output's byte c is
// column c, its most significant bit from row 0.
uint64_t Transpose8(uint64_t x) {
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    x = x ^ t ^ (t << 28);
    return x;
}

// A quarter turn of src into dst (h x w): clockwise (x, y) -> (h-1-y, x),
// counter-clockwise (x, y) -> (y, w-1-x). Rows go in blocks of 8 turned as
// 8 x 8 bit blocks, placed so that each block fills whole bytes of dst (the
// blocks start h % 8 rows down when turning clockwise); the rows left over
// go bit by bit. dst starts all 1 bits: blocks of only 1 bits (white paper,
// most of a page) cost no writes.
void TurnQuarter(const QImage& src, QImage& dst, bool clockwise) {
    const int w = src.width(), h = src.height();
    const size_t stride = static_cast<size_t>(dst.bytesPerLine());
    dst.fill(0xFFFFFFFF);
    uint8_t* bits = dst.bits();
    const int srcBytes = (w + 7) / 8;
    const int firstBlock = clockwise ? h % 8 : 0;
    const int blocksEnd = firstBlock + (h - firstBlock) / 8 * 8;
    const ptrdiff_t step = clockwise ? static_cast<ptrdiff_t>(stride) : -static_cast<ptrdiff_t>(stride);
    for (int y0 = firstBlock; y0 < blocksEnd; y0 += 8) {
        const uint8_t* rows[8];
        for (int r = 0; r < 8; ++r) rows[r] = src.constScanLine(y0 + r);
        // The destination byte of the block's leftmost bit: clockwise the
        // block's last row lands leftmost.
        const int x0 = clockwise ? h - 8 - y0 : y0;
        uint8_t* column = bits + x0 / 8;
        for (int bx = 0; bx < srcBytes; ++bx) {
            if (bx % 8 == 0 && bx + 8 <= srcBytes) {
                // Eight blocks of white paper in a row are passed over at once.
                uint64_t all = ~uint64_t(0);
                for (int r = 0; r < 8; ++r) {
                    uint64_t word;
                    std::memcpy(&word, rows[r] + bx, sizeof word);
                    all &= word;
                }
                if (all == ~uint64_t(0)) {
                    bx += 7;
                    continue;
                }
            }
            // The 0 bits of the block, as 1s.
            uint64_t v = 0;
            for (int r = 0; r < 8; ++r)
                v |= uint64_t(static_cast<uint8_t>(~rows[r][bx])) << (clockwise ? 8 * r : 8 * (7 - r));
            if (v == 0) continue;
            v = Transpose8(v);
            const int x = bx * 8;
            uint8_t* d = column + static_cast<size_t>(clockwise ? x : w - 1 - x) * stride;
            if (w - x >= 8) {
                for (int c = 0; c < 8; ++c, d += step) *d = static_cast<uint8_t>(~(v >> (8 * (7 - c))));
            } else {
                for (int c = 0; c < w - x; ++c, d += step) *d = static_cast<uint8_t>(~(v >> (8 * (7 - c))));
            }
        }
    }
    // The rows left over: their columns are cleared, then their 1 bits set.
    for (int y = 0; y < h; ++y) {
        if (y == firstBlock) y = blocksEnd;
        if (y >= h) break;
        const int col = clockwise ? h - 1 - y : y;
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (col % 8));
        for (int x = 0; x < w; ++x) bits[static_cast<size_t>(x) * stride + col / 8] &= static_cast<uint8_t>(~mask);
        if (clockwise)
            ScatterRowDown(bits + col / 8, src.constScanLine(y), col % 8, w, static_cast<int>(stride));
        else
            ScatterRowUp(bits + static_cast<size_t>(w - 1) * stride + col / 8, src.constScanLine(y), col % 8, w,
                         static_cast<int>(stride));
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
            TurnQuarter(src, dst, quarterTurns == 1);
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

QImage TurnedAndScaled(const QImage& src, int quarterTurns, int width, int height) {
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == 0) return ScaleMonoImage(src, width, height);
    // A clockwise turn puts source row y at column h-1-y: the target's
    // columns, counted from the left after the turn, are the source's rows
    // counted from the bottom before it. The other turns alike.
    ViewerPage small;
    if (quarterTurns == 2)
        small.Bitmap = ScaleMonoImage(src, width, height, true, true);
    else
        small.Bitmap = ScaleMonoImage(src, height, width, quarterTurns == 3, quarterTurns == 1);
    if (small.Bitmap.isNull()) return {};
    if (RotatePage(small, quarterTurns) != kCodeOK) return {};
    return small.Bitmap;
}

} // namespace vl
