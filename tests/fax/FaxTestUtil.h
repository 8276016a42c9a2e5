#pragma once
// Rasters, converters and readers shared by the fax image tests.
#include "fax/FaxConverter.h"
#include "fax/FaxImage.h"
#include "fax/FaxUnpacker.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vl::test {

// One raster line: width/8 bytes, 1 = black, MSB = leftmost pixel.
using Line = std::vector<uint8_t>;
using Raster = std::vector<Line>;

inline bool Pixel(const Line& l, unsigned x) { return l[x / 8] & (0x80 >> (x % 8)); }
inline void SetPixel(Line& l, unsigned x, bool black = true) {
    if (black)
        l[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    else
        l[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
}

// Random runs of random lengths (short and long), both colours.
inline Raster RandomRaster(unsigned width, unsigned lines, uint32_t seed) {
    std::mt19937 rng(seed);
    Raster r(lines, Line(width / 8, 0));
    for (auto& l : r) {
        unsigned x = 0;
        bool black = rng() & 1;
        while (x < width) {
            const unsigned kind = rng() % 4;
            unsigned run = kind == 0 ? rng() % 4 + 1 : kind == 1 ? rng() % 64 + 1 : kind == 2 ? rng() % 300 + 1 : rng() % 2048 + 1;
            for (unsigned i = 0; i < run && x < width; ++i, ++x)
                if (black) SetPixel(l, x);
            black = !black;
        }
    }
    return r;
}

// Every pixel alternating, starting black: the most runs a line can have.
inline Line AlternatingLine(unsigned width, bool blackFirst) {
    Line l(width / 8, 0);
    for (unsigned x = blackFirst ? 0 : 1; x < width; x += 2) SetPixel(l, x);
    return l;
}

// A chart: text-like blocks of glyph strokes, rules, a checkerboard band and
// blank stretches.
inline Raster ChartRaster(unsigned width, unsigned lines, uint32_t seed) {
    std::mt19937 rng(seed);
    Raster r(lines, Line(width / 8, 0));
    for (unsigned y = 0; y < lines; ++y) {
        Line& l = r[y];
        const unsigned band = (y / 40) % 6;
        if (band == 0) continue;  // blank
        if (band == 1 && y % 40 < 3) {
            for (unsigned x = 100; x < width - 100; ++x) SetPixel(l, x);  // rule
        } else if (band == 2) {
            for (unsigned x = 0; x < width; ++x)
                if (((x / 4) + (y / 4)) % 2) SetPixel(l, x);  // checkerboard
        } else if (band == 5) {
            // One-pixel runs, starting white: libtiff's decoder has room for no
            // more runs than pixels + 3, so a line of 1728 one-pixel runs
            // after a white run of 0 overflows it (its own G3 output too).
            for (unsigned x = 1; x < width; x += 2) SetPixel(l, x);
        } else {
            for (unsigned x = 80; x + 12 < width; x += 14) {  // glyph-like strokes
                if ((rng() % 7) == 0) continue;
                const unsigned w = rng() % 3 + 1;
                for (unsigned i = 0; i < w; ++i) SetPixel(l, x + (rng() % 10) + i);
            }
        }
    }
    return r;
}

// Converts rasters (one vector per page) into an FXI file with margin 0.
inline int32_t WriteFxi(const std::string& path, const std::vector<Raster>& pages, unsigned width, bool fine,
                        unsigned margin = 0, const std::string& station = "TEST") {
    size_t page = 0, line = 0;
    auto getLine = [&](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
        const Raster& r = pages[page];
        if (line < r.size()) {
            std::memcpy(data, r[line].data(), r[line].size());
            len = static_cast<int>(r[line].size());
            ++line;
            endOfPage = false;
            morePages = true;
        } else {
            endOfPage = true;
            ++page;
            line = 0;
            morePages = page < pages.size();
        }
        return 0;
    };
    auto cvt = InitFaxConverter(nullptr, getLine, nullptr, nullptr, "TXT");
    SetMargins(*cvt, margin, 0);
    SetResolutionWidth(*cvt, width == 2048 ? 2 : 1);
    SetResolutionMode(*cvt, fine);
    SetStationID(*cvt, station);
    return ConvertFaxFile(*cvt, "input.txt", path);
}

// Decodes a page into whole lines (flags 0: no aspect correction).
inline int32_t ReadPage(const std::string& path, uint32_t page, Raster& out, uint32_t flags = 0) {
    std::unique_ptr<UnpackerData> u;
    InitUnpacker(u, nullptr, [&](UnpackerData&, int lineFlags, const uint8_t* data, int len, int32_t) {
        if (lineFlags == ulLine) out.emplace_back(data, data + len);
        return 0;
    });
    ClearUnpackerFlags(*u, ufYield | ufDoubleHeight | ufHalfWidth);
    SetUnpackerFlags(*u, flags);
    return UnpackPage(*u, path, page);
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// An FXI file of one raw page holding `data`.
inline std::vector<uint8_t> RawFxi(const std::vector<uint8_t>& data, uint16_t flags, uint16_t pages = 1) {
    FaxFileHeader h = FaxFileHeader::Fresh();
    h.PageCount = pages;
    auto hb = h.ToBytes();
    std::vector<uint8_t> f(hb.begin(), hb.end());
    FaxPageHeader ph;
    ph.ImgLength = static_cast<uint32_t>(data.size());
    ph.ImgFlags = flags;
    auto pb = ph.ToBytes();
    f.insert(f.end(), pb.begin(), pb.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// LSB-first bit stream builder for hand-made coded data.
struct BitStream {
    std::vector<uint8_t> bytes;
    unsigned nbits = 0;
    void Put(uint32_t code, unsigned bits) {  // code already LSB-first
        for (unsigned i = 0; i < bits; ++i, ++nbits) {
            if (nbits % 8 == 0) bytes.push_back(0);
            // Runs of zeros may be longer than the 32 bits of a code.
            if (i < 32 && (code & (1u << i))) bytes.back() |= static_cast<uint8_t>(1u << (nbits % 8));
        }
    }
    void Zeros(unsigned n) { Put(0, n); }
    void Eol() { Put(FaxTables().EOL.Code, 12); }
    void Run(unsigned run, bool white) {
        const FaxCodeTables& t = FaxTables();
        const FaxCode* term = white ? t.WhiteTerm : t.BlackTerm;
        const FaxCode* mk = white ? t.WhiteMakeUp : t.BlackMakeUp;
        if (run >= 64) Put(mk[run / 64 - 1].Code, mk[run / 64 - 1].Bits);
        Put(term[run % 64].Code, term[run % 64].Bits);
    }
    // A make-up code alone (the colour does not change after it).
    void MakeUp(unsigned run, bool white) {
        const FaxCodeTables& t = FaxTables();
        const FaxCode* mk = white ? t.WhiteMakeUp : t.BlackMakeUp;
        Put(mk[run / 64 - 1].Code, mk[run / 64 - 1].Bits);
    }
    // A line of alternating runs, white first.
    void Runs(const std::vector<unsigned>& runs) {
        bool white = true;
        for (unsigned r : runs) {
            Run(r, white);
            white = !white;
        }
    }
};

} // namespace vl::test
