#pragma once
// The one-dimensional Modified Huffman code of ITU-T T.4 as fax image files and
// fax lines carry it: code words packed least significant bit first, every
// coded line led by a byte-aligned EOL (0x00 0x80).
#include <cstddef>
#include <cstdint>

namespace vl {

struct FaxCode {
    uint16_t Code;   // first bit to send is bit 0 (after ReverseCodeBits)
    uint16_t Bits;
};

// The code tables, each code already reversed within its bit count.
// Make-up tables have 40 entries: 64..1728 (27) and the shared 1792..2560 (13).
struct FaxCodeTables {
    FaxCode WhiteTerm[64];
    FaxCode WhiteMakeUp[40];
    FaxCode BlackTerm[64];
    FaxCode BlackMakeUp[40];
    FaxCode EOL;         // 12 bits
    FaxCode AlignedEOL;  // 16 bits
};
const FaxCodeTables& FaxTables();

// Reverses the lowest `bits` bits of a 16-bit value.
uint16_t ReverseCodeBits(uint16_t code, unsigned bits);

// The end-of-page record data: aligned EOL, six EOLs, eight 0 bits (12 bytes).
constexpr size_t kEndOfPageLen = 12;
extern const uint8_t kEndOfPageBytes[kEndOfPageLen];

// The blank line record of a page width: aligned EOL, white make-up of the
// width, white terminating 0, fill (6 bytes for 1728 and for 2048).
constexpr size_t kBlankLineLen = 6;
const uint8_t* BlankLineRecord(unsigned width);

// Capacity a coded line may need (a 2048-pixel line of one-pixel runs needs
// well under 2 KB).
constexpr size_t kMaxCodedLine = 4096;

// Codes one raster line (1 = black, most significant bit = leftmost pixel) as a
// line record: aligned EOL, the runs of `margin` white pixels followed by the
// raster pixels (each doubled with doubleWidth), cut to exactly `width` pixels,
// then fill to the byte and one zero byte. `raster` must hold width/8 bytes.
// Writes into `out` (kMaxCodedLine bytes, any content) and returns the length.
size_t EncodeRasterLine(const uint8_t* raster, unsigned width, unsigned margin, bool doubleWidth, uint8_t* out);

// LSB-first bit writer over a zero-filled buffer (AddCodePrim of the converter).
struct FaxBitWriter {
    uint8_t* Data;
    uint32_t ByteOfs = 0;
    uint32_t BitOfs = 0;
    void AddCodePrim(uint16_t code, unsigned bits);
    void AddRunCode(unsigned runLen, bool isWhite);
};

} // namespace vl
