/*
 * Decodes run-length coded fax pages into lines of pixels and, where asked, collects the lines
 * into a monochrome bitmap that can be scaled. UnpackPage locates a page, PageSource feeds its
 * bytes into a bit accumulator, and DecodePage turns codes into runs through tables built once
 * from the code trees. Finished lines pass through blank-line compression and the aspect flags to
 * the OutputLine callback; for bitmaps, BitmapScope puts BitmapBuilder in its place for a while.
 * UnpackerData carries the state these steps share, and InitUnpacker creates it. For meaningful
 * progress figures, a Prepare call has to come before UnpackPage.
 */
#include "fax/FaxUnpacker.h"

#include "fax/FaxCoder.h"
#include "fax/FaxConverter.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vl {

namespace {

// ---------------------------------------------------------------------------
// Decoding trees and the tables derived from them

struct TreeBuilder {
    FaxDecodeTree& tree;
    const FaxCode* term;
    const FaxCode* makeUp;
    int counter = 0;

    // Goes depth first, the 0 branch before the 1 branch, and numbers nodes in the order it meets
    // them. The root is 0, so a string of 0 bits passes through nodes 1, 2, 3 and on, which is why
    // BuildTree finds eleven 0 bits at node 11. The path so far is in bits, its first bit lowest.
    void Walk(int node, uint32_t bits, int len) {
        for (int b = 0; b < 2; ++b) {
            const int idx = ++counter;
            // The counter runs on past the end of the array, but nothing is stored there;
            // BuildTree caps NodesUsed for this reason.
            if (idx >= kFaxTreeNodes) continue;
            (b ? tree.Node[node].Next1 : tree.Node[node].Next0) = idx;
            const uint32_t s = bits | (uint32_t(b) << len);
            const int n = len + 1;
            if (Match(idx, s, n)) continue;
            // No code is longer than 13 bits, so a node at that depth without a match keeps two
            // zero links, which Tables reads as a bad code.
            if (n < 13) Walk(idx, s, n);
        }
    }

    // Makes node idx a leaf when the path s of n bits is a code: Next0 becomes -1 for a run or -2
    // for the EOL, and Next1 holds the run length. The length has to be compared along with the
    // value, since 0 bits at the end of a path do not change the value.
    bool Match(int idx, uint32_t s, int n) {
        for (int i = 0; i < 64; ++i)
            if (term[i].Bits == n && term[i].Code == s) {
                tree.Node[idx] = {-1, i};
                return true;
            }
        for (int i = 0; i < 40; ++i)
            if (makeUp[i].Bits == n && makeUp[i].Code == s) {
                // Make-up codes count in steps of 64: index 0 is 64 pixels, index 26 is 1728 and
                // index 39 is 2560.
                tree.Node[idx] = {-1, 64 * (i + 1)};
                return true;
            }
        const FaxCode eol = FaxTables().EOL;
        if (eol.Bits == n && eol.Code == s) {
            tree.Node[idx] = {-2, 0};
            return true;
        }
        return false;
    }
};

FaxDecodeTree BuildTree(bool black) {
    FaxDecodeTree tree{};
    const FaxCodeTables& t = FaxTables();
    TreeBuilder b{tree, black ? t.BlackTerm : t.WhiteTerm, black ? t.BlackMakeUp : t.WhiteMakeUp};
    b.Walk(0, 0, 0);
    tree.NodesUsed = std::min(b.counter, kFaxTreeNodes - 1);
    // Node 11 is reached by eleven 0 bits: more 0 bits stay there, so fill of
    // any length before the EOL's 1 bit is taken in.
    tree.Node[11].Next0 = 11;
    return tree;
}

enum EntryKind : uint8_t { kRun, kEol, kBad, kZeros };
// What one lookup yields: how many bits to consume, the kind of code and, for kRun, the number of
// pixels.
struct Entry {
    uint16_t Run;
    uint8_t Len;
    uint8_t Kind;
};
constexpr int kLookBits = 13;
constexpr uint32_t kLookMask = (1u << kLookBits) - 1;

// Codes of up to 9 bits (every white run below 1792 and the short black
// runs, most of any page) are found in a table small enough to stay in the
// first-level cache; an entry of length 0 sends the longer codes to the full
// 13-bit table.
constexpr int kShortBits = 9;
constexpr uint32_t kShortMask = (1u << kShortBits) - 1;

struct DecodeTables {
    Entry Table[2][1u << kLookBits];
    Entry Short[2][1u << kShortBits];
};

// Built on first use and kept for the life of the program. Each possible 13-bit window is walked
// through the tree from its lowest bit until a code ends, so that the decoder needs one or two
// lookups for a code in place of a walk.
const DecodeTables& Tables() {
    static const DecodeTables* tables = [] {
        auto* d = new DecodeTables;
        for (int black = 0; black < 2; ++black) {
            const FaxDecodeTree& tree = black ? BlackDecodeTree() : WhiteDecodeTree();
            for (uint32_t v = 0; v <= kLookMask; ++v) {
                int node = 0;
                Entry e{0, kLookBits, kZeros};
                for (int i = 0; i < kLookBits; ++i) {
                    const int bit = (v >> i) & 1;
                    node = bit ? tree.Node[node].Next1 : tree.Node[node].Next0;
                    const FaxTreeNode& n = tree.Node[node];
                    const uint8_t len = static_cast<uint8_t>(i + 1);
                    // No link leads back to the root, so index 0 stands for a missing branch. The
                    // bits up to here are consumed as bad; that is at least one bit, which keeps
                    // the decoder moving.
                    if (node <= 0 || (n.Next0 == 0 && n.Next1 == 0)) {
                        e = {0, len, kBad};
                        break;
                    }
                    if (n.Next0 == -1) {
                        e = {static_cast<uint16_t>(n.Next1), len, kRun};
                        break;
                    }
                    if (n.Next0 == -2) {
                        e = {0, len, kEol};
                        break;
                    }
                }
                // Thirteen bits without an end: only the run of 0 bits at node
                // 11 gets there.
                d->Table[black][v] = e;
            }
            for (uint32_t v = 0; v <= kShortMask; ++v) {
                const Entry& e = d->Table[black][v];
                // A code that ends within nine bits does not depend on the bits above them, so the
                // full table's entry with those bits 0 serves every window with the same low nine.
                d->Short[black][v] = e.Len <= kShortBits ? e : Entry{0, 0, kBad};
            }
        }
        return d;
    }();
    return *tables;
}

// ---------------------------------------------------------------------------
// The page's coded bytes, in record or raw form, never past ImgLength.

class PageSource {
public:
    // Reading stops after avail bytes. The declared length serves only to tell whether the page is
    // short.
    PageSource(UnpackerData& u, FaxImageFile& f, uint64_t ofs, uint64_t avail, uint64_t declared, bool records)
        : u_(u), f_(f), ofs_(ofs), left_(avail), short_(avail < declared), records_(records) {}

    // Tops up the bit accumulator (LSB first) to at least 57 bits, or to the
    // end of the page's data.
    inline void Fill(uint64_t& acc, int& nbits) {
        // Adds whole bytes as long as one more fits: with 20 bits held, (64 - 20) / 8 = 5 bytes go
        // in, which makes 60 bits. The bits of acc above nbits have to be 0 beforehand, because
        // the new ones are ORed in.
        while (nbits <= 56) {
            // In record form a two-byte length, low byte first, precedes each stretch of data. It
            // may straddle two chunks, hence the reads through Raw; a length of 0 simply leads on
            // to the next one.
            if (records_ && recLeft_ == 0) {
                uint8_t lo, hi;
                if (!Raw(lo) || !Raw(hi)) return;
                recLeft_ = uint32_t(lo) | (uint32_t(hi) << 8);
                continue;
            }
            if (pos_ == len_ && !Chunk()) return;
            size_t n = std::min<size_t>(len_ - pos_, static_cast<size_t>(64 - nbits) / 8);
            if (records_) n = std::min<size_t>(n, recLeft_);
            uint64_t v;
            std::memcpy(&v, u_.FileBuffer.data() + pos_, 8);  // the buffer has 8 bytes of slack
            // Bytes beyond the n taken are cut off, as they would be ORed in a second time later.
            // n is 8 only when the accumulator is empty, and there the mask's shift by 64 would be
            // undefined.
            if (n < 8) v &= (uint64_t(1) << (8 * n)) - 1;
            acc |= v << nbits;
            nbits += static_cast<int>(8 * n);
            pos_ += n;
            if (records_) recLeft_ -= static_cast<uint32_t>(n);
        }
    }

    int32_t Error() const { return error_; }
    // True when the data ended because the file ends before ImgLength.
    bool Short() const { return short_; }

private:
    inline bool Raw(uint8_t& b) {
        if (pos_ == len_ && !Chunk()) return false;
        b = u_.FileBuffer[pos_++];
        return true;
    }

    // Replaces the used-up buffer with the next piece of the page. False with error_ still 0 means
    // the page's bytes are used up; a failed or empty read sets error_, which stays set and stops
    // further reads.
    bool Chunk() {
        if (left_ == 0 || error_) return false;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left_, u_.FileBuffer.size() - 8));
        const int64_t n = f_.ReadAt(ofs_, u_.FileBuffer.data(), want);
        if (n <= 0) {
            error_ = n < 0 ? static_cast<int32_t>(n) : kErrReadBeyondEnd;
            return false;
        }
        ofs_ += static_cast<uint64_t>(n);
        left_ -= static_cast<uint64_t>(n);
        // UnpackPageImpl does not reset this count, so it runs on over the pages of a file; the
        // Prepare functions set it back to 0.
        u_.ImageRead += n;
        len_ = static_cast<size_t>(n);
        pos_ = 0;
        return true;
    }

    UnpackerData& u_;
    FaxImageFile& f_;
    uint64_t ofs_;
    uint64_t left_;
    bool short_;
    bool records_;
    uint32_t recLeft_ = 0;
    size_t pos_ = 0;
    size_t len_ = 0;
    int32_t error_ = 0;
};

// Sets n pixels from pos, the leftmost pixel of a byte in its highest bit. For pos 5 and n 6 the
// end is 11: byte 0 gets 0x07 and byte 1 gets 0xE0. Bits are set but not cleared, so the line has
// to be white beforehand.
inline void SetBlack(uint8_t* buf, uint32_t pos, uint32_t n) {
    if (n == 0) return;
    const uint32_t end = pos + n;
    const uint32_t b0 = pos >> 3, b1 = end >> 3;
    if (b0 == b1) {
        buf[b0] |= static_cast<uint8_t>((0xFFu >> (pos & 7)) & ~(0xFFu >> (end & 7)));
        return;
    }
    buf[b0] |= static_cast<uint8_t>(0xFFu >> (pos & 7));
    if (b1 > b0 + 1) std::memset(buf + b0 + 1, 0xFF, b1 - b0 - 1);
    // When the run ends on a byte boundary, b1 is already the byte after it and is left alone.
    if (end & 7) buf[b1] |= static_cast<uint8_t>(~(0xFFu >> (end & 7)));
}

// Applies inversion and the aspect flags, then hands the line to the callback, whose result goes
// back to the decoder; anything but kCodeOK ends the page. LineBuffer is changed in place, which
// works because DecodePage clears the line before it draws the next one.
int32_t OutputDecodedLine(UnpackerData& u, int lineFlags, int len) {
    if (!u.OutputLine) return kCodeOK;
    if (lineFlags != ulLine) return u.OutputLine(u, lineFlags, u.LineBuffer.data(), len, u.CurrPage);
    uint8_t* data = u.LineBuffer.data();
    if (u.Inverted) {
        int i = 0;
        for (; i + 8 <= len; i += 8) {
            uint64_t v;
            std::memcpy(&v, data + i, sizeof v);
            v = ~v;
            std::memcpy(data + i, &v, sizeof v);
        }
        for (; i < len; ++i) data[i] = static_cast<uint8_t>(~data[i]);
    }
    if (!u.PageHeader.HighRes()) {
        const uint32_t flags = u.Flags.load();
        // Doubling the height sends the same line twice, once here and once at the end. If both
        // aspect flags were set, this one would win.
        if (flags & ufDoubleHeight) {
            const int32_t rc = u.OutputLine(u, ulLine, data, len, u.CurrPage);
            if (rc != kCodeOK) return rc;
        } else if ((flags & ufHalfWidth) && len > 0) {
            // Every two source pixels become one, black when either is black.
            const uint8_t toBlack = u.Inverted ? 0xFF : 0x00;
            // Works in place, since byte i is written after bytes 2i and 2i + 1 are read. Bytes
            // 0x01 0x80 form 0x0180, whose fourth and fifth pairs are not 0, which gives 0x18. A
            // line of 216 bytes becomes 108.
            for (int i = 0; i < len / 2; ++i) {
                const unsigned pair = (unsigned(data[2 * i] ^ toBlack) << 8) | unsigned(data[2 * i + 1] ^ toBlack);
                unsigned out = 0;
                for (int p = 0; p < 8; ++p)
                    if ((pair >> (14 - 2 * p)) & 3) out |= 0x80u >> p;
                data[i] = static_cast<uint8_t>(out ^ toBlack);
            }
            len /= 2;
        }
    }
    return u.OutputLine(u, ulLine, data, len, u.CurrPage);
}

bool Compressing(const UnpackerData& u) { return u.WhiteFrom != 0 && u.WhiteTo != 0; }

// Hands out the blank lines held back. A run of WhiteFrom or more shrinks to WhiteTo, a shorter
// one keeps its length: with 10 and 3, twelve blanks become three and seven stay seven.
int32_t ReleaseBlanks(UnpackerData& u) {
    const int32_t n = u.WhiteCount >= u.WhiteFrom ? u.WhiteTo : u.WhiteCount;
    u.WhiteCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Length 0 stands for a blank line. It also keeps LineBuffer from being inverted, which
        // matters because the buffer may hold the black line that ended the run.
        const int32_t rc = OutputDecodedLine(u, ulLine, 0);
        if (rc != kCodeOK) return rc;
    }
    return kCodeOK;
}

// A complete line (216 or 256 bytes) leaves the decoder.
int32_t EmitLine(UnpackerData& u, int len) {
    if (!Compressing(u)) {
        ++u.CurrLine;
        return OutputDecodedLine(u, ulLine, len);
    }
    // Tested before any inversion, so a 0 byte is white here. A blank line counts in CurrLine at
    // once but reaches the output only through ReleaseBlanks.
    bool black = false;
    for (int i = 0; i < len && !black; ++i) black = u.LineBuffer[i] != 0;
    ++u.CurrLine;
    if (!black) {
        ++u.WhiteCount;
        return kCodeOK;
    }
    const int32_t rc = ReleaseBlanks(u);
    if (rc != kCodeOK) return rc;
    return OutputDecodedLine(u, ulLine, len);
}

// Reads codes until three EOLs in a row, an abort, the line limit, an error or the end of the
// data. Runs add up in pos, black ones being drawn as they come, and the width is judged when the
// EOL arrives. A bad code does not end the page: decoding goes on at the next 0 bit, and if the
// line ends up with a wrong width it is dropped.
int32_t DecodePage(UnpackerData& u, PageSource& src, const std::string& fileName) {
    const DecodeTables& tables = Tables();
    uint8_t* line = u.LineBuffer.data();
    std::memset(line, 0, u.LineBuffer.size());
    uint32_t pos = 0;  // bit position in the line
    bool black = false;
    int eols = 0;
    // Runs before the first EOL are discarded, so that drawing starts on a line boundary.
    bool waitEol = true;
    bool skipOnes = false;
    int32_t rc = kCodeOK;

    uint64_t acc = 0;
    int nbits = 0;
    int64_t lastStatus = -1;
    auto fill = [&] { src.Fill(acc, nbits); };
    auto consume = [&](int n) {
        // A shift of a 64-bit value by 64 is undefined, and a full accumulator can be used up in
        // one go.
        acc = n >= 64 ? 0 : acc >> n;
        nbits -= n;
    };
    auto resetLine = [&] {
        // Clears only the bytes the line can have touched: with pos at 1728 that is 217 bytes.
        std::memset(line, 0, std::min<size_t>(pos / 8 + 1, u.LineBuffer.size()));
        pos = 0;
        black = false;
    };
    auto onEol = [&]() -> bool {
        if (pos > 0) {
            const uint32_t bytes = pos / 8;
            // 216 bytes are 1728 pixels and 256 bytes are 2048. Up to seven surplus pixels pass:
            // 1735 still makes 216 bytes, while 1736 makes 217 and the line is dropped.
            if (bytes == 216 || bytes == 256) {
                u.ByteOfs = bytes;
                u.BitOfs = pos % 8;
                rc = EmitLine(u, static_cast<int>(bytes));
            }
        }
        resetLine();
        ++eols;
        waitEol = false;
        if (rc != kCodeOK) return false;
        if (u.CurrLine >= kMaxLinesPerPage) return false;
        const uint32_t flags = u.Flags.load();
        // The flags are read anew at each EOL, so an abort set while the page is being decoded
        // takes effect here, with rc still kCodeOK.
        if (flags & ufAbort) return false;
        if ((flags & ufYield) && u.CurrLine % 16 == 0) {
            rc = FaxYieldOnce();
            if (rc != kCodeOK) return false;
        }
        // ImageRead moves only when a new chunk is read, so progress is reported by the chunk and
        // not by the line.
        if (u.Status && u.ImageRead != lastStatus) {
            lastStatus = u.ImageRead;
            u.Status(u, fileName, u.CurrPage, std::min(u.ImageRead, u.ImageSize), u.ImageSize);
        }
        // A run sets eols back to 0, so only EOLs with no run between them add up to the end of
        // the page.
        return eols < 3;
    };

    for (;;) {
        // Near the end of the data fewer than 13 bits may remain even after filling. The lookup
        // then sees 0 bits above them, and an entry longer than nbits shows that the code is
        // incomplete.
        if (nbits < kLookBits) {
            fill();
            if (nbits == 0) break;
        }
        if (skipOnes) {
            // 1 bits after a bad code are passed over up to the next 0 bit.
            const uint64_t ones = ~acc;
            // The bits above nbits are 0 in acc and so 1 in its complement, which stops the count
            // at nbits at the latest. Only 64 held 1 bits leave the complement 0, for which the
            // builtin is undefined.
            const int t = ones ? __builtin_ctzll(ones) : 64;
            if (t >= nbits) {
                consume(nbits);
                continue;
            }
            consume(t);
            skipOnes = false;
            continue;
        }
        Entry e = tables.Short[black][acc & kShortMask];
        if (e.Len == 0) e = tables.Table[black][acc & kLookMask];
        if (e.Len > nbits) break;  // a code cut off by the end of the data
        acc >>= e.Len;
        nbits -= e.Len;
        if (e.Kind == kRun) {
            // A run is ignored before the first EOL, and also when its whole bytes would bring the
            // line to 512; pos and the colour then stay as they are.
            if (!waitEol && pos / 8 + e.Run / 8u < 512) {
                if (black) SetBlack(line, pos, e.Run);
                pos += e.Run;
                // Below 64 it is a terminating code, which closes the run and changes the colour.
                // A make-up code does not: 200 black pixels come as 192 and then 8, both drawn
                // black. A run of 0 changes the colour too, which is how a line can begin with
                // black.
                if (e.Run < 64) black = !black;
            }
            eols = 0;
            continue;
        }
        if (e.Kind == kBad) {
            skipOnes = true;
            continue;
        }
        if (e.Kind == kZeros) {
            // Fill: 0 bits up to the 1 bit that closes the EOL.
            bool found = false;
            for (;;) {
                if (nbits == 0) {
                    fill();
                    if (nbits == 0) break;
                }
                if (acc == 0) {
                    consume(nbits);
                    continue;
                }
                const int t = __builtin_ctzll(acc);
                if (t >= nbits) {
                    consume(nbits);
                    continue;
                }
                // Takes the closing 1 bit along with the fill, so that what follows is the same as
                // for an EOL found by the table.
                consume(t + 1);
                found = true;
                break;
            }
            if (!found) break;
        }
        if (!onEol()) break;
    }
    // Stops that are no sign of damage. After them neither the unclosed line nor the checks for
    // missing data below apply.
    const bool ended = eols >= 3 || (u.Flags.load() & ufAbort) || u.CurrLine >= kMaxLinesPerPage;
    if (rc == kCodeOK && !ended && !waitEol && (pos / 8 == 216 || pos / 8 == 256)) {
        // Data that end after a complete line without the EOL that would
        // close it (a sender that leaves out the end-of-page EOLs): keep it.
        u.ByteOfs = pos / 8;
        u.BitOfs = pos % 8;
        rc = EmitLine(u, static_cast<int>(pos / 8));
    }
    if (rc == kCodeOK && !ended) {
        // The data ran out before the end-of-page EOLs. A raw page may end at
        // its ImgLength (a call cut short is kept that way); a record page, or
        // a page whose ImgLength reaches past the end of the file, is damaged.
        if (src.Error() && !src.Short())
            rc = src.Error();
        else if (u.PageHeader.Records())
            rc = kErrReadBeyondEnd;
        else if (src.Short())
            rc = kErrFaxBadFormat;
    }
    return rc;
}

// Settles the blank lines still held back at the end of a page. They come out compressed if
// WhiteFrom and WhiteTo differ and are dropped if the two are equal: with 4 and 4, a run of 20
// gives four lines inside a page but none at its end.
int32_t FinishPage(UnpackerData& u, int32_t rc) {
    if (rc != kCodeOK) return rc;
    if (Compressing(u) && u.WhiteCount > 0) {
        if (u.WhiteFrom != u.WhiteTo)
            rc = ReleaseBlanks(u);
        else
            u.WhiteCount = 0;
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Bitmap builder

constexpr int kRowBytes = 256;
// Room for a fine A4 page (2287 lines) and a little more before growing.
constexpr int kRowBlock = 2400;

// Has to run before the first line. LineWidth starts at 0, and BitmapEnd takes a LineWidth still 0
// to mean that no line had any length.
int32_t BitmapStart(UnpackerData& u) {
    u.Lines = 0;
    u.Width = 1;
    u.LineWidth = 0;
    u.Rows.clear();
    try {
        u.Rows.reserve(size_t(kRowBytes) * kRowBlock);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    return kCodeOK;
}

// Appends a row of 256 bytes whatever the length of the line, so row y starts at y * 256. The
// counters change only after the copy, so a failed allocation does not count a row that is not
// there.
int32_t BitmapLine(UnpackerData& u, const uint8_t* data, int len) {
    if (u.Lines >= kMaxBitmapRows) return kErrOutOfMemory;
    // Inverted data arrive here already inverted, so white is 0xFF and the padding has to match
    // it.
    const uint8_t blank = u.Inverted ? 0xFF : 0x00;
    len = std::clamp(len, 0, kRowBytes);
    try {
        // Grows by half the present size, and by 2400 rows at least, to keep the moving of rows
        // rare when many pages go into one bitmap.
        if (u.Rows.size() == u.Rows.capacity())
            u.Rows.reserve(u.Rows.size() + std::max(u.Rows.size() / 2, size_t(kRowBytes) * kRowBlock));
        const size_t at = u.Rows.size();
        u.Rows.resize(at + kRowBytes, blank);
        if (len > 0) std::memcpy(u.Rows.data() + at, data, static_cast<size_t>(len));
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    ++u.Lines;
    u.LineWidth = std::max(u.LineWidth, len);
    // White bytes at the end of the row do not count here: Width follows the last byte with black
    // in it, LineWidth the longest line handed in.
    int used = len;
    while (used > 0 && data[used - 1] == blank) --used;
    u.Width = std::max(u.Width, used);
    return kCodeOK;
}

// Inverted rows hold black as 0 bits. The colours are swapped along with them, so the picture
// looks the same either way.
QVector<QRgb> MonoColours(bool inverted) {
    const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
    return inverted ? QVector<QRgb>{black, white} : QVector<QRgb>{white, black};
}

// Turns the collected rows into Bitmap and frees them. Without rows the result is a null Bitmap,
// sizes of 0 and kCodeOK. Width and pageWidth are in bytes; BmpWidth is in pixels.
int32_t BitmapEnd(UnpackerData& u) {
    u.BmpWidth = u.BmpHeight = 0;
    u.Bitmap = QImage();
    if (u.Lines == 0) {
        u.Rows.clear();
        u.Rows.shrink_to_fit();
        return kCodeOK;
    }
    // The bitmap is the whole page, white right margin included: a page is
    // as wide as its decoded lines (those the blank-line compression handed
    // out empty aside), or as its header says when every line was blank.
    int32_t pageWidth = u.LineWidth;
    if (pageWidth == 0) {
        pageWidth = u.PageHeader.Width() / 8;
        if (!u.PageHeader.HighRes() && (u.Flags.load() & ufHalfWidth) && !(u.Flags.load() & ufDoubleHeight))
            pageWidth /= 2;
    }
    // The clamp comes before the rounding to an even number of bytes. As the limit of 256 is
    // itself even, the width cannot pass the length of a row.
    u.Width = std::clamp(std::max(u.Width, pageWidth), 1, kRowBytes);
    if (u.Width & 1) ++u.Width;
    QImage img;
    const size_t used = size_t(u.Lines) * kRowBytes;
    // 2287 lines use 585,472 bytes of a first block of 614,400; the 28,928 to spare are under a
    // quarter of that, so the rows are taken over. For 1100 lines the 332,800 to spare exceed a
    // quarter of 281,600, and a copy lets the large block go.
    if (u.Width >= kRowBytes * 3 / 4 && u.Rows.capacity() - used <= used / 4) {
        // Rows of (nearly) the full width, without much room to spare: they
        // become the bitmap as they stand, 256 bytes a row, without a copy.
        auto* rows = new (std::nothrow) std::vector<uint8_t>(std::move(u.Rows));
        if (!rows) return kErrCantMakeBitmap;
        // The cleanup function deletes the vector when the last QImage sharing these pixels is
        // gone, so the rows must not be freed elsewhere once the image exists. If the image is
        // null, the vector is deleted by hand.
        img = QImage(
            rows->data(), u.Width * 8, u.Lines, kRowBytes, QImage::Format_Mono,
            [](void* p) { delete static_cast<std::vector<uint8_t>*>(p); }, rows);
        if (img.isNull()) {
            delete rows;
            return kErrCantMakeBitmap;
        }
    } else {
        img = QImage(u.Width * 8, u.Lines, QImage::Format_Mono);
        if (img.isNull()) {
            u.Rows.clear();
            u.Rows.shrink_to_fit();
            return kErrCantMakeBitmap;
        }
        for (int y = 0; y < u.Lines; ++y)
            std::memcpy(img.scanLine(y), u.Rows.data() + size_t(y) * kRowBytes, static_cast<size_t>(u.Width));
    }
    img.setColorTable(MonoColours(u.Inverted));
    // Done on both paths: after a move the vector is valid but its content is unspecified.
    u.Rows.clear();
    u.Rows.shrink_to_fit();
    // Nothing is scaled when each multiplier equals its divisor. The sizes are worked out in 64
    // bits, multiplied before they are divided: 1728 pixels at 1 over 2 give 864. A side that
    // comes out as 0 or passes the limits is an error.
    if (int64_t(u.HorizMult) * u.HorizDiv != 0 && (u.HorizMult != u.HorizDiv || u.VertMult != u.VertDiv)) {
        const int64_t w = int64_t(img.width()) * u.HorizMult / u.HorizDiv;
        const int64_t h = int64_t(img.height()) * u.VertMult / u.VertDiv;
        if (w <= 0 || h <= 0 || w > 65536 || h > 4 * kMaxBitmapRows) return kErrCantMakeBitmap;
        QImage scaled = ScaleMonoImage(img, static_cast<int>(w), static_cast<int>(h));
        if (scaled.isNull()) return kErrCantMakeBitmap;
        img = scaled;
    }
    u.Bitmap = img;
    u.BmpWidth = img.width();
    u.BmpHeight = img.height();
    return kCodeOK;
}

// Serves as OutputLine while a BitmapScope lives. The decoder sends it lines only; the two bitmap
// functions call BitmapStart and BitmapEnd themselves, which lets a whole file share one bitmap.
int32_t BitmapBuilder(UnpackerData& u, int lineFlags, const uint8_t* data, int len, int32_t) {
    switch (lineFlags) {
    case ulStart: return BitmapStart(u);
    case ulEnd: return BitmapEnd(u);
    default: return BitmapLine(u, data, len);
    }
}

// Decodes one page of a file that is already open. The line and blank counts start anew with each
// page. Once the page has been located, a last Status call is made whether or not the decoding
// succeeded.
int32_t UnpackPageImpl(UnpackerData& u, FaxImageFile& f, const std::string& fileName, uint32_t pageNum) {
    u.CurrLine = 0;
    u.WhiteCount = 0;
    uint64_t ofs = 0, avail = 0;
    int32_t rc = f.LocatePage(pageNum, u.PageHeader, ofs, avail);
    if (rc != kCodeOK) return rc;
    PageSource src(u, f, ofs, avail, u.PageHeader.ImgLength, u.PageHeader.Records());
    rc = FinishPage(u, DecodePage(u, src, fileName));
    if (u.Status) u.Status(u, fileName, u.CurrPage, std::min(u.ImageRead, u.ImageSize), u.ImageSize);
    return rc;
}

// Lends OutputLine to the bitmap builder and gives it back on every way out, errors included.
// There is one slot for the saved callback, so two scopes on the same unpacker must not overlap.
struct BitmapScope {
    UnpackerData& u;
    BitmapScope(UnpackerData& un, bool invert) : u(un) {
        u.SavedOutputLine = std::move(u.OutputLine);
        u.OutputLine = BitmapBuilder;
        u.Inverted = invert;
    }
    ~BitmapScope() {
        u.OutputLine = std::move(u.SavedOutputLine);
        u.SavedOutputLine = nullptr;
        u.Inverted = false;
        u.Rows.clear();
        u.Rows.shrink_to_fit();
    }
};

} // namespace

const FaxDecodeTree& WhiteDecodeTree() {
    static const FaxDecodeTree tree = BuildTree(false);
    return tree;
}

const FaxDecodeTree& BlackDecodeTree() {
    static const FaxDecodeTree tree = BuildTree(true);
    return tree;
}

// The old unpacker is released first and the new one stored last, so u is null after a failure.
int32_t InitUnpacker(std::unique_ptr<UnpackerData>& u, void* userData, UnpackOutputFunc outputLine) {
    u.reset();
    try {
        // Building the tables inside this try turns a shortage of memory into kErrOutOfMemory
        // here, before any page is begun.
        Tables();
        auto p = std::make_unique<UnpackerData>();
        p->UserData = userData;
        p->OutputLine = std::move(outputLine);
        u = std::move(p);
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
    return kCodeOK;
}

void DoneUnpacker(std::unique_ptr<UnpackerData>& u) { u.reset(); }

// Adds the bits of mask to the flags. Double height and half width exclude each other: setting one
// clears the other, and a mask with both is ignored as a whole, its other bits included.
void SetUnpackerFlags(UnpackerData& u, uint32_t mask) {
    const uint32_t aspect = ufDoubleHeight | ufHalfWidth;
    if ((mask & aspect) == aspect) return;
    uint32_t flags = u.Flags.load();
    if ((mask & aspect) && (flags & aspect) && ((mask | flags) & aspect) == aspect) flags &= ~aspect;
    u.Flags.store(flags | mask);
}

void ClearUnpackerFlags(UnpackerData& u, uint32_t mask) { u.Flags.fetch_and(~mask); }

// All bits of mask have to be set; a mask of 0 gives true.
bool UnpackerFlagsSet(const UnpackerData& u, uint32_t mask) { return (u.Flags.load() & mask) == mask; }

void SetUnpackerStatus(UnpackerData& u, UnpackStatusFunc func) { u.Status = std::move(func); }

// The second number may not exceed the first, and a rejected pair leaves the old setting in force.
// A pair such as 5 and 0 is accepted, but Compressing takes a 0 in either place as switched off.
int32_t SetWhitespaceCompression(UnpackerData& u, int32_t from, int32_t to) {
    if (to > from || (from == 0 && to != 0) || from < 0 || to < 0) return kErrBadArgument;
    u.WhiteFrom = from;
    u.WhiteTo = to;
    return kCodeOK;
}

// Values of 0 or less become 1, so BitmapEnd has no zero divisor from here.
void SetScaling(UnpackerData& u, int32_t horizMult, int32_t horizDiv, int32_t vertMult, int32_t vertDiv) {
    auto one = [](int32_t v) { return v <= 0 ? 1 : v; };
    u.HorizMult = one(horizMult);
    u.HorizDiv = one(horizDiv);
    u.VertMult = one(vertMult);
    u.VertDiv = one(vertDiv);
}

// Sets the total against which Status reports and restarts the count of bytes read. The total is
// what is available, not what the page header declares, so progress on a short page can still
// reach it.
int32_t PrepareImageSize(UnpackerData& u, const std::string& fileName, uint32_t pageNum) {
    u.ImageRead = 0;
    u.ImageSize = 0;
    FaxImageFile f;
    int32_t rc = f.Open(fileName);
    if (rc != kCodeOK) return rc;
    FaxPageHeader ph;
    uint64_t ofs = 0, avail = 0;
    rc = f.LocatePage(pageNum, ph, ofs, avail);
    if (rc == kCodeOK) u.ImageSize = static_cast<int64_t>(avail);
    return rc;
}

// Does the same for a whole file, with pages numbered from 1. The first page that cannot be
// located ends it with that page's error, and ImageSize is then the sum up to there.
int32_t PrepareFileImageSize(UnpackerData& u, const std::string& fileName) {
    u.ImageRead = 0;
    u.ImageSize = 0;
    FaxImageFile f;
    int32_t rc = f.Open(fileName);
    if (rc != kCodeOK) return rc;
    for (uint32_t p = 1; p <= f.Header().PageCount; ++p) {
        FaxPageHeader ph;
        uint64_t ofs = 0, avail = 0;
        rc = f.LocatePage(p, ph, ofs, avail);
        if (rc != kCodeOK) return rc;
        u.ImageSize += static_cast<int64_t>(avail);
    }
    return kCodeOK;
}

// Opens the file for this one page and sends the lines to OutputLine. Neither CurrPage nor
// ImageSize is set here, so a caller whose callbacks use them sets them beforehand.
int32_t UnpackPage(UnpackerData& u, const std::string& fileName, uint32_t pageNum) {
    FaxImageFile f;
    const int32_t rc = f.Open(fileName);
    if (rc != kCodeOK) return rc;
    u.FaxHeader = f.Header();
    return UnpackPageImpl(u, f, fileName, pageNum);
}

// info is written on success only. An abort counts as success, so the lines decoded up to it
// become the bitmap.
int32_t UnpackPageToBitmap(UnpackerData& u, const std::string& fileName, uint32_t pageNum, UnpackedBitmap& info,
                           bool invert) {
    BitmapScope scope(u, invert);
    u.CurrPage = static_cast<int32_t>(pageNum);
    int32_t rc = PrepareImageSize(u, fileName, pageNum);
    if (rc != kCodeOK) return rc;
    rc = BitmapStart(u);
    if (rc == kCodeOK) rc = UnpackPage(u, fileName, pageNum);
    if (rc == kCodeOK) rc = BitmapEnd(u);
    if (rc != kCodeOK) {
        u.Bitmap = QImage();
        return rc;
    }
    info.Width = u.BmpWidth;
    info.Height = u.BmpHeight;
    info.Bitmap = u.Bitmap;
    // The unpacker lets go of its own reference and leaves the image to info.
    u.Bitmap = QImage();
    return kCodeOK;
}

// Puts the pages below one another in a single bitmap, with BitmapStart once before the loop and
// BitmapEnd once after it; the widest page sets the width. An error in one page gives up the
// whole, while an abort keeps the lines decoded so far.
int32_t UnpackFileToBitmap(UnpackerData& u, const std::string& fileName, UnpackedBitmap& info, bool invert) {
    BitmapScope scope(u, invert);
    int32_t rc = PrepareFileImageSize(u, fileName);
    if (rc != kCodeOK) return rc;
    FaxImageFile f;
    rc = f.Open(fileName);
    if (rc != kCodeOK) return rc;
    u.FaxHeader = f.Header();
    rc = BitmapStart(u);
    for (uint32_t p = 1; rc == kCodeOK && p <= f.Header().PageCount; ++p) {
        u.CurrPage = static_cast<int32_t>(p);
        rc = UnpackPageImpl(u, f, fileName, p);
        if (u.Flags.load() & ufAbort) break;
    }
    if (rc == kCodeOK) rc = BitmapEnd(u);
    if (rc != kCodeOK) {
        u.Bitmap = QImage();
        return rc;
    }
    info.Width = u.BmpWidth;
    info.Height = u.BmpHeight;
    info.Bitmap = u.Bitmap;
    u.Bitmap = QImage();
    return kCodeOK;
}

namespace {

// The source pixels [x0, x1) that target pixel t of n covers in a source of sn
// pixels; mirrored, the ranges are counted from the far edge.
struct SourceSpan {
    int x0, x1;
};
// Ten pixels onto three give [0,3), [3,6) and [6,10). Mirrored, the first range is [0,4): the
// rounding changes sides, but the picture is not flipped. When stretching, a range keeps at least
// one pixel, so two pixels onto four give [0,1) twice and then [1,2) twice.
SourceSpan SpanOf(int t, int n, int sn, bool mirrored) {
    if (mirrored) {
        const SourceSpan s = SpanOf(n - 1 - t, n, sn, false);
        return {sn - s.x1, sn - s.x0};
    }
    const int a = static_cast<int>(int64_t(t) * sn / n);
    return {a, std::min(sn, std::max(a + 1, static_cast<int>(int64_t(t + 1) * sn / n)))};
}

} // namespace

QImage ScaleMonoImage(const QImage& srcIn, int width, int height) {
    return ScaleMonoImage(srcIn, width, height, false, false);
}

// A target pixel is black if any source pixel it covers is black, so thin strokes survive
// shrinking. For each target row the source rows are ORed together, then the columns are reduced
// in one of three ways: by table when shrinking with narrow spans, by masks when stretching, and
// otherwise pixel by pixel with masks where they fit. A null source or a size of 0 or less gives a
// null image.
QImage ScaleMonoImage(const QImage& srcIn, int width, int height, bool mirrorX, bool mirrorY) {
    if (width <= 0 || height <= 0 || srcIn.isNull()) return {};
    const QImage src = srcIn.format() == QImage::Format_Mono ? srcIn : srcIn.convertToFormat(QImage::Format_Mono);
    const int sw = src.width(), sh = src.height();
    // Which index is black: the darker of the two colours.
    const QVector<QRgb> ct = src.colorTable();
    // Without a two-colour table index 1 counts as black, which agrees with the table
    // MonoColours(false) gives the target.
    const int blackIndex = ct.size() == 2 && qGray(ct[0]) < qGray(ct[1]) ? 0 : 1;
    QImage dst(width, height, QImage::Format_Mono);
    if (dst.isNull()) return {};
    dst.setColorTable(ct.size() == 2 ? ct : MonoColours(false));
    const int srcBytes = (sw + 7) / 8;
    // The source rows of a target row ORed together (black as 1 bits), eight
    // bytes at a time; the last byte's padding bits are cleared.
    const int srcWords = (srcBytes + 7) / 8;
    // The extra word stays 0, so the mask tests can read the byte after a row's last one without
    // checking for the end.
    std::vector<uint64_t> orWords(static_cast<size_t>(srcWords) + 1);
    uint8_t* const orRow = reinterpret_cast<uint8_t*>(orWords.data());
    // At a width of 1730, two pixels lie in the last byte and the mask is 0xC0.
    const uint8_t lastMask = static_cast<uint8_t>(sw % 8 ? 0xFF << (8 - sw % 8) : 0xFF);
    // Each target column covers source columns [x0, x1): as byte masks when
    // they lie within two bytes, else tested bit by bit.
    struct Span {
        int x0, x1;
        int byte0;
        uint8_t mask0, mask1;
        bool narrow;
    };
    std::vector<Span> spans(static_cast<size_t>(width));
    for (int x = 0; x < width; ++x) {
        Span& sp = spans[static_cast<size_t>(x)];
        const SourceSpan s = SpanOf(x, width, sw, mirrorX);
        sp.x0 = s.x0;
        sp.x1 = s.x1;
        sp.byte0 = sp.x0 >> 3;
        // Eight neighbouring pixels touch two bytes at most. For columns 13 to 17, byte0 is 1,
        // mask0 is 0x07 and mask1 is 0xC0.
        sp.narrow = sp.x1 - sp.x0 <= 8;
        sp.mask0 = sp.mask1 = 0;
        if (sp.narrow)
            for (int sx = sp.x0; sx < sp.x1; ++sx) {
                const uint8_t bit = static_cast<uint8_t>(0x80 >> (sx & 7));
                if ((sx >> 3) == sp.byte0)
                    sp.mask0 |= bit;
                else
                    sp.mask1 |= bit;
            }
    }
    const bool allNarrow =
        std::all_of(spans.begin(), spans.end(), [](const Span& sp) { return sp.narrow; });
    // Shrinking across: every source pixel falls in exactly one target pixel,
    // so a table per source byte gives the target bits its value sets.
    const bool shrinking = width <= sw && allNarrow;
    // The tables depend on the two widths and the direction only: the last
    // ones are kept for the next page of the same size.
    struct ShrinkTables {
        int sw = -1, width = -1;
        bool mirrored = false;
        std::vector<uint16_t> byteTable;
        std::vector<int> baseByte;
    };
    // One set for each thread, so that threads can scale at the same time without a lock.
    thread_local ShrinkTables tables;
    // The two bytes beyond width / 8 are needed because each source byte writes two target bytes,
    // the second even when the first is the row's last.
    std::vector<uint8_t> outRow(shrinking ? static_cast<size_t>(width / 8 + 2) : 1, 0);
    if (shrinking && (tables.sw != sw || tables.width != width || tables.mirrored != mirrorX)) {
        // The key is made invalid first and set only when the tables are complete, so an exception
        // on the way cannot leave half-built tables that seem to fit.
        tables.sw = tables.width = -1;
        // The spans turned round: for each source column, the target column it falls in.
        std::vector<int> owner(static_cast<size_t>(srcBytes) * 8, width - 1);
        for (int x = 0; x < width; ++x)
            for (int sx = spans[static_cast<size_t>(x)].x0; sx < spans[static_cast<size_t>(x)].x1; ++sx)
                owner[static_cast<size_t>(sx)] = x;
        tables.byteTable.assign(static_cast<size_t>(srcBytes) * 256, 0);
        tables.baseByte.resize(static_cast<size_t>(srcBytes));
        for (int i = 0; i < srcBytes; ++i) {
            // The lowest target pixel of the byte's source pixels.
            int first = width - 1;
            for (int k = 0; k < 8 && i * 8 + k < sw; ++k) first = std::min(first, owner[static_cast<size_t>(i * 8 + k)]);
            // Eight source pixels fall on at most eight neighbouring target pixels, and the first
            // of these lies in byte base, so the last is at most 7 + 7 = 14 places in and 16 bits
            // suffice. Halving 1728 to 864, source pixel 8 falls on target pixel 4, which is bit
            // 0x0800.
            const int base = first / 8;
            tables.baseByte[static_cast<size_t>(i)] = base;
            uint16_t* t = &tables.byteTable[static_cast<size_t>(i) * 256];
            uint16_t bitOf[8];
            for (int k = 0; k < 8; ++k) {
                const int sx = i * 8 + k;
                bitOf[k] = sx < sw ? static_cast<uint16_t>(0x8000 >> (owner[static_cast<size_t>(sx)] - base * 8)) : 0;
            }
            // Each entry extends a smaller one that is already filled: b without its lowest 1 bit,
            // plus the target bit of the pixel that bit stands for.
            for (int b = 1; b < 256; ++b) {
                const int low = __builtin_ctz(static_cast<unsigned>(b));  // bit k = 7 - low
                t[b] = static_cast<uint16_t>(t[b & (b - 1)] | bitOf[7 - low]);
            }
        }
        tables.sw = sw;
        tables.width = width;
        tables.mirrored = mirrorX;
    }
    const std::vector<uint16_t>& byteTable = tables.byteTable;
    const std::vector<int>& baseByte = tables.baseByte;
    // XORed on the way in to make black 1, and again on the way out to give the indices back the
    // meaning they have in the source.
    const uint8_t flip = blackIndex == 1 ? 0x00 : 0xFF;
    const uint64_t flipWord = blackIndex == 1 ? 0 : ~uint64_t(0);
    const int fullWords = srcBytes / 8;
    uint64_t* const __restrict orw = orWords.data();
    uint8_t* const __restrict out = outRow.data();
    const uint16_t* const __restrict table = shrinking ? byteTable.data() : nullptr;
    const int* const __restrict base = shrinking ? baseByte.data() : nullptr;
    for (int y = 0; y < height; ++y) {
        const SourceSpan rows = SpanOf(y, height, sh, mirrorY);
        std::memset(orw, 0, orWords.size() * sizeof(uint64_t));
        for (int sy = rows.x0; sy < rows.x1; ++sy) {
            const uint8_t* s = src.constScanLine(sy);
            for (int i = 0; i < fullWords; ++i) {
                uint64_t v;
                std::memcpy(&v, s + 8 * i, sizeof v);
                orw[i] |= v ^ flipWord;
            }
            // The bytes after the last full word are taken one by one, so that nothing beyond the
            // row's pixels is read.
            for (int i = fullWords * 8; i < srcBytes; ++i) orRow[i] |= static_cast<uint8_t>(s[i] ^ flip);
        }
        // Without this, padding could count as black: when black is index 0, the flip turns 0 bits
        // in the padding into 1 bits.
        orRow[srcBytes - 1] &= lastMask;
        uint8_t* d = dst.scanLine(y);
        // Makes the whole line white, including the alignment bytes after the last pixel.
        std::memset(d, flip, static_cast<size_t>(dst.bytesPerLine()));
        if (shrinking) {
            // Each source byte's black pixels, through its table, as the
            // target bits of the (at most two) target bytes they fall in;
            // words of white paper are passed over.
            std::memset(out, 0, outRow.size());
            for (int wi = 0; wi < srcWords; ++wi) {
                if (orw[wi] == 0) continue;
                for (int i = wi * 8; i < wi * 8 + 8; ++i) {
                    const uint8_t v = orRow[i];  // 0 past the row's end
                    if (!v) continue;
                    const uint16_t t = table[static_cast<size_t>(i) * 256 + v];
                    const int ob = base[i];
                    out[ob] |= static_cast<uint8_t>(t >> 8);
                    out[ob + 1] |= static_cast<uint8_t>(t & 0xFF);
                }
            }
            const int full = width / 8;
            int b = 0;
            for (; b + 8 <= full; b += 8) {
                uint64_t v;
                std::memcpy(&v, out + b, sizeof v);
                v ^= flipWord;
                std::memcpy(d + b, &v, sizeof v);
            }
            for (; b < full; ++b) d[b] = static_cast<uint8_t>(flip ^ out[b]);
            if (width % 8) {
                // Keeps the pixels within the width and leaves the rest white: a width of 1083 has
                // three pixels in its last byte, so keep is 0xE0.
                const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - width % 8));
                d[full] = static_cast<uint8_t>(flip ^ (out[full] & keep));
            }
            continue;
        }
        // Only a stretched picture gets here, since narrow spans with a width up to the source's
        // were handled above.
        if (allNarrow) {
            // Eight target pixels a byte.
            const uint8_t* row = orRow;
            const Span* sp = spans.data();
            int x = 0;
            for (; x + 8 <= width; x += 8, sp += 8) {
                uint8_t acc = 0;
                for (int k = 0; k < 8; ++k) {
                    const Span& t = sp[k];
                    // Both bytes are tested without a branch; where the span lies in one byte,
                    // mask1 is 0 and the second read adds nothing.
                    const bool black = (row[t.byte0] & t.mask0) | (row[t.byte0 + 1] & t.mask1);
                    acc = static_cast<uint8_t>(acc << 1 | (black ? 1 : 0));
                }
                d[x >> 3] = static_cast<uint8_t>(flip ^ acc);
            }
            // The one to seven pixels left over fill the byte from its highest bit down, so the
            // unused low bits come out white.
            uint8_t acc = 0;
            for (int k = 0; x < width; ++x, ++k, ++sp) {
                const bool black = (row[sp->byte0] & sp->mask0) | (row[sp->byte0 + 1] & sp->mask1);
                if (black) acc |= static_cast<uint8_t>(0x80 >> k);
            }
            if (width % 8) d[(width - 1) >> 3] = static_cast<uint8_t>(flip ^ acc);
            continue;
        }
        // At least one span is wider than eight pixels here, as when a picture shrinks to less
        // than an eighth of its width.
        uint8_t acc = 0;
        for (int x = 0; x < width; ++x) {
            const Span& sp = spans[static_cast<size_t>(x)];
            bool black;
            if (sp.narrow) {
                black = (orRow[sp.byte0] & sp.mask0) | (orRow[sp.byte0 + 1] & sp.mask1);
            } else {
                black = false;
                // Too wide for two masks, so the pixels are tested in turn up to the first black
                // one.
                for (int sx = sp.x0; sx < sp.x1 && !black; ++sx) black = orRow[sx >> 3] & (0x80 >> (sx & 7));
            }
            if (black) acc |= static_cast<uint8_t>(0x80 >> (x & 7));
            // Stores the byte when it is full or the row ends, so a partial last byte is written
            // too.
            if ((x & 7) == 7 || x == width - 1) {
                d[x >> 3] = static_cast<uint8_t>(flip ^ acc);
                acc = 0;
            }
        }
    }
    return dst;
}

} // namespace vl
