#pragma once
// Page bitmap rotation for the fax viewer: quarter and half turns of a
// monochrome page bitmap (QImage::Format_Mono, most significant bit leftmost,
// a 0 bit black and a 1 bit white as the unpacker makes them). Turns are exact
// for every width: a quarter turn of W x H gives H x W, a half turn keeps the
// size, and no padding enters the picture, so turns can be chained freely.
#include <QImage>

#include <cstdint>

namespace vl {

// One entry of a viewer's page table. Width and Height are those of the page
// as shown, that is after any turn; a null Bitmap is a page not unpacked.
// Owed is the clockwise quarter turns the bitmap has still to be given (a
// viewer turns a page when someone asks for the bitmap, and otherwise shows
// it through TurnedAndScaled); RotatePage turns the bitmap as it is.
struct ViewerPage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    QImage Bitmap;
    uint32_t Owed = 0;
};

// Dest receives count bytes of source with the order of all their bits
// reversed (the last bit of source becomes the first bit of dest).
void ReverseRowBits(uint8_t* dest, const uint8_t* source, int count);
// Writes the first `bits` pixels of one packed source row into one column of
// a packed destination: bit i goes to the byte dest + i*stride (down) or
// dest - i*stride (up), at mask 0x80 >> bitIndex; white (1) bits are ORed in.
void ScatterRowDown(uint8_t* dest, const uint8_t* source, int bitIndex, int bits, int stride);
void ScatterRowUp(uint8_t* dest, const uint8_t* source, int bitIndex, int bits, int stride);

// Turns the page by quarterTurns clockwise (1 = 90, 2 = 180, 3 = 270 degrees).
// Returns 0, or -8 when memory runs out, in which case the entry is left as it
// was. Any other quarterTurns value, or a page without a bitmap, turns nothing.
int32_t RotatePage(ViewerPage& page, int quarterTurns);

// The picture that turning src by quarterTurns (0 to 3) and then reducing it
// with ScaleMonoImage to width x height gives, pixel for pixel, made by
// reducing first and turning the small picture. Null when memory runs out.
QImage TurnedAndScaled(const QImage& src, int quarterTurns, int width, int height);

} // namespace vl
