/*
 * Turns raster lines into Modified Huffman records. The code words are kept as printed bit
 * strings, parsed and bit-reversed once into FaxTables, and then merged by Runs into one entry per
 * run length. EncodeRasterLine finds the colour changes with FindChange and looks each run up in
 * that merged table, while FaxBitWriter appends single codes to a buffer and builds the blank line
 * records. Both ways give the same layout: an aligned EOL, alternating runs beginning with white,
 * and zero fill. The tables are made on first use and not changed afterwards.
 */
#include "fax/FaxCoder.h"

#include <algorithm>
#include <cstring>

namespace vl {

namespace {

// The code words as printed in T.4, first bit leftmost.
const char* const kWhiteTerm[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// 64..1728
const char* const kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// Indexed by run length, like the white table. Run 0 has a code of its own, needed to close a run
// that is a multiple of 64 and, for white, to open a line that begins with black.
const char* const kBlackTerm[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// 64..1728
const char* const kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// 1792..2560, shared by both colours.
const char* const kExtendedMakeUp[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

// Reads the string with its first bit as the highest: "0111" gives code 7 with 4 bits. The count
// must be kept, since leading zeros belong to the code.
FaxCode Parse(const char* bits) {
    uint16_t code = 0;
    uint16_t n = 0;
    for (; bits[n]; ++n) code = static_cast<uint16_t>((code << 1) | (bits[n] == '1'));
    return {code, n};
}

FaxCode Reversed(FaxCode c) { return {ReverseCodeBits(c.Code, c.Bits), c.Bits}; }

// Make-up entry i stands for a run of (i + 1) * 64 pixels. The shared codes follow at index 27 in
// both colours, so 1792 is entry 27 and 2560 is entry 39.
FaxCodeTables BuildTables() {
    FaxCodeTables t{};
    for (int i = 0; i < 64; ++i) {
        t.WhiteTerm[i] = Reversed(Parse(kWhiteTerm[i]));
        t.BlackTerm[i] = Reversed(Parse(kBlackTerm[i]));
    }
    for (int i = 0; i < 27; ++i) {
        t.WhiteMakeUp[i] = Reversed(Parse(kWhiteMakeUp[i]));
        t.BlackMakeUp[i] = Reversed(Parse(kBlackMakeUp[i]));
    }
    for (int i = 0; i < 13; ++i) {
        t.WhiteMakeUp[27 + i] = t.BlackMakeUp[27 + i] = Reversed(Parse(kExtendedMakeUp[i]));
    }
    t.EOL = Reversed({1, 12});
    t.AlignedEOL = Reversed({1, 16});
    return t;
}

// Codes with make-up and terminating part merged for every run 0..2560, per
// colour: at most 13 + 12 bits, so one 32-bit value and a bit count.
struct RunCode {
    uint32_t Code;
    uint32_t Bits;
};
// A run of exactly 2560 is included, hence 2561 entries.
struct RunTables {
    RunCode Run[2][2561];  // [black][run]
};

// Puts the make-up code in the low bits, which are sent first, and the terminating code above it.
// White run 70 takes make-up entry 0 (11011, 5 bits) and terminating code 6 (1110, 4 bits), 9 bits
// in all. The static is initialised once, even with several threads calling.
const RunTables& Runs() {
    static const RunTables runs = [] {
        RunTables r{};
        const FaxCodeTables& t = FaxTables();
        for (int black = 0; black < 2; ++black) {
            const FaxCode* term = black ? t.BlackTerm : t.WhiteTerm;
            const FaxCode* makeUp = black ? t.BlackMakeUp : t.WhiteMakeUp;
            for (unsigned run = 0; run <= 2560; ++run) {
                uint32_t code = 0, bits = 0;
                if (run >= 64) {
                    const FaxCode m = makeUp[run / 64 - 1];
                    code = m.Code;
                    bits = m.Bits;
                }
                // Added even when the remainder is 0: a make-up code must be followed by a
                // terminating code of the same colour.
                const FaxCode c = term[run % 64];
                code |= uint32_t(c.Code) << bits;
                bits += c.Bits;
                r.Run[black][run] = {code, bits};
            }
        }
        return r;
    }();
    return runs;
}

// Cleared first because the bit writer just ORs bits in. For 1728 the EOL, make-up and terminating
// codes take 16 + 9 + 8 = 33 bits, so ByteOfs is 4, and adding 2 covers the begun byte and one
// zero byte. For 2048 it is 36 bits and also 6 bytes.
uint8_t MakeBlankRecord(unsigned width, uint8_t* out) {
    std::memset(out, 0, kBlankLineLen);
    FaxBitWriter w{out};
    w.AddCodePrim(FaxTables().AlignedEOL.Code, 16);
    w.AddRunCode(width, true);
    return static_cast<uint8_t>(w.ByteOfs + 2);
}

// Big-endian 64-bit load: the leftmost pixel is the top bit.
inline uint64_t LoadBE64(const uint8_t* p) {
    // memcpy allows the load from an address that is not aligned to 8 bytes.
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

// First pixel index >= from and < limit whose colour differs from `black`;
// limit when there is none. Reads only bytes below (limit + 7) / 8.
inline unsigned FindChange(const uint8_t* raster, unsigned from, unsigned limit, bool black) {
    const unsigned nbytes = (limit + 7) / 8;
    // After the XOR a set bit means a pixel of the other colour, for white and black runs alike,
    // so one search for the highest set bit serves both.
    const uint64_t flip = black ? ~uint64_t(0) : 0;
    unsigned pos = from;
    while (pos < limit) {
        const unsigned byte = pos / 8;
        const unsigned bit = pos % 8;
        if (byte + 8 <= nbytes) {
            // The shift drops the pixels before pos and brings in zeros, which count as no change
            // because the flip came first. With the byte 0x04 and from 3 in a white run, the
            // shifted value has two leading zeros, so the change is at pixel 5.
            uint64_t v = (LoadBE64(raster + byte) ^ flip) << bit;
            // The last byte can hold pixels past limit, so a change found there is cut back to
            // limit.
            if (v) return std::min(limit, pos + static_cast<unsigned>(__builtin_clzll(v)));
            pos = (byte + 8) * 8;
            continue;
        }
        // Fewer than eight bytes are left, so it goes on byte by byte. The cast drops the pixels
        // shifted out at the top.
        uint8_t v = static_cast<uint8_t>((raster[byte] ^ static_cast<uint8_t>(flip)) << bit);
        if (v) return std::min(limit, pos + static_cast<unsigned>(__builtin_clz(uint32_t(v) << 24)));
        pos = (byte + 1) * 8;
    }
    return limit;
}

} // namespace

// Mirrors the code within its own length: the six bits 000111 become 111000. Bits above the given
// count are dropped.
uint16_t ReverseCodeBits(uint16_t code, unsigned bits) {
    uint16_t r = 0;
    for (unsigned i = 0; i < bits; ++i)
        if (code & (1u << i)) r = static_cast<uint16_t>(r | (1u << (bits - 1 - i)));
    return r;
}

const FaxCodeTables& FaxTables() {
    static const FaxCodeTables tables = BuildTables();
    return tables;
}

const uint8_t kEndOfPageBytes[kEndOfPageLen] = {0x00, 0x80, 0x00, 0x08, 0x80, 0x00,
                                                0x08, 0x80, 0x00, 0x08, 0x80, 0x00};

// Each buffer is filled once, on the first call, and belongs to this function; callers copy from
// it. A width other than 2048 gets the 1728 record.
const uint8_t* BlankLineRecord(unsigned width) {
    static uint8_t blank1728[kBlankLineLen];
    static uint8_t blank2048[kBlankLineLen];
    static const bool made = (MakeBlankRecord(1728, blank1728), MakeBlankRecord(2048, blank2048), true);
    (void)made;
    return width == 2048 ? blank2048 : blank1728;
}

// A code of up to 16 bits that starts at bit 7 touches three bytes. The tests keep the writer from
// touching a byte it has no bits for: 13 bits at BitOfs 5 make 18, so three bytes are written and
// the position moves on by 2 bytes and 2 bits. The target bytes must be zero beforehand.
void FaxBitWriter::AddCodePrim(uint16_t code, unsigned bits) {
    const uint32_t v = uint32_t(code) << BitOfs;
    Data[ByteOfs] |= static_cast<uint8_t>(v);
    if (BitOfs + bits > 8) Data[ByteOfs + 1] |= static_cast<uint8_t>(v >> 8);
    if (BitOfs + bits > 16) Data[ByteOfs + 2] |= static_cast<uint8_t>(v >> 16);
    ByteOfs += (BitOfs + bits) / 8;
    BitOfs = (BitOfs + bits) % 8;
}

// Up to 2623 pixels fit in one make-up and one terminating code: 2600 is 2560 + 40. Longer runs
// repeat the 2560 make-up first, which T.4 allows before the closing pair.
void FaxBitWriter::AddRunCode(unsigned runLen, bool isWhite) {
    const FaxCodeTables& t = FaxTables();
    const FaxCode* term = isWhite ? t.WhiteTerm : t.BlackTerm;
    const FaxCode* makeUp = isWhite ? t.WhiteMakeUp : t.BlackMakeUp;
    while (runLen > 2560 + 63) {
        AddCodePrim(makeUp[39].Code, makeUp[39].Bits);
        runLen -= 2560;
    }
    if (runLen >= 64) {
        const FaxCode m = makeUp[runLen / 64 - 1];
        AddCodePrim(m.Code, m.Bits);
        runLen %= 64;
    }
    AddCodePrim(term[runLen].Code, term[runLen].Bits);
}

// Works on runs, never on single pixels. The margin is counted into the first white run: with a
// margin of 100 and the first black pixel at 20, the line opens with a white run of 120.
size_t EncodeRasterLine(const uint8_t* raster, unsigned width, unsigned margin, bool doubleWidth, uint8_t* out) {
    const RunTables& rt = Runs();
    margin = std::min(margin, width);
    // The bit writer: whole 32-bit words go to `out`, the rest waits in acc.
    uint64_t acc = 0x8000;  // aligned EOL: fifteen 0 bits, then 1
    unsigned nbits = 16;
    size_t pos = 0;
    // Appends one run. Fewer than 32 bits wait in acc at each call and a merged code has at most
    // 25, so the 64-bit value cannot overflow.
    auto put = [&](unsigned run, bool black) {
        while (run > 2560) {  // never on 1728/2048 lines
            const RunCode m = rt.Run[black][2560];
            // 2560 = make-up 2560 + terminating 0; drop the terminating part.
            const unsigned mbits = m.Bits - (black ? 10 : 8);
            // The terminating part lies in the high bits of the merged code, so masking the low
            // mbits leaves the bare make-up code.
            acc |= uint64_t(m.Code & ((1u << mbits) - 1)) << nbits;
            nbits += mbits;
            run -= 2560;
            if (nbits >= 32) {
                const uint32_t w = static_cast<uint32_t>(acc);
                std::memcpy(out + pos, &w, 4);
                pos += 4;
                acc >>= 32;
                nbits -= 32;
            }
        }
        const RunCode c = rt.Run[black][run];
        acc |= uint64_t(c.Code) << nbits;
        nbits += c.Bits;
        if (nbits >= 32) {
            const uint32_t w = static_cast<uint32_t>(acc);
            std::memcpy(out + pos, &w, 4);
            pos += 4;
            acc >>= 32;
            nbits -= 32;
        }
    };

    // Raster pixels that reach the coded line: W - M, or half of it (rounded up)
    // when each is doubled.
    const unsigned avail = width - margin;
    // With a margin of 1 on a 1728 line, 1727 pixels are free and 864 raster pixels are taken.
    // Doubled they make 1728, one too many, which the last run absorbs.
    const unsigned limit = doubleWidth ? (avail + 1) / 2 : avail;
    unsigned coded = 0;     // pixels of the line written so far
    unsigned run = margin;  // the open run, in line pixels
    bool black = false;
    unsigned r = 0;
    while (r < limit) {
        const unsigned next = FindChange(raster, r, limit, black);
        run += doubleWidth ? 2 * (next - r) : next - r;
        r = next;
        if (r < limit) {
            // If the raster starts with black and there is no margin, this writes a white run of
            // 0, since a coded line must begin with white.
            put(run, black);
            coded += run;
            run = 0;
            black = !black;
        }
    }
    // The last run fills the line to exactly W (a doubled run may reach past it).
    put(width - coded, black);

    // Flush and close: fill to the byte, then one more zero byte.
    while (nbits >= 8) {
        // Up to three whole bytes can still wait here, because put stores nothing below 32 bits.
        // The finished length is the number of coded bits / 8 + 2 in either closing case, as in
        // MakeBlankRecord.
        out[pos++] = static_cast<uint8_t>(acc);
        acc >>= 8;
        nbits -= 8;
    }
    if (nbits > 0) out[pos++] = static_cast<uint8_t>(acc);
    out[pos++] = 0;
    // A line ending on a byte boundary gets two zero bytes.
    if (nbits == 0) out[pos++] = 0;
    return pos;
}

} // namespace vl
