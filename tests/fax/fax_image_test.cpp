// The fax image file, the Modified Huffman line coder and the converter core.
#include "FaxTestUtil.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace vl {
namespace {

using test::BitStream;
using test::Line;
using test::Raster;
using test::TempDir;

// Taking int rather than uint8_t lets callers mix character literals and values above 0x7F in one
// list without narrowing errors; each is cut to a byte here.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// The record the coder must write for a line of these runs (white first).
std::vector<uint8_t> ExpectedRecord(const std::vector<unsigned>& runs) {
    // The expected bytes come from the test's own bit writer and the shared code tables, not from
    // EncodeRasterLine, so a wrong run split or a wrong tail in the coder shows up as a
    // difference.
    BitStream s;
    // Each record starts with the end-of-line code padded to 16 bits, so the first run code begins
    // on byte 2.
    s.Put(FaxTables().AlignedEOL.Code, 16);
    s.Runs(runs);
    std::vector<uint8_t> r = s.bytes;
    r.push_back(0);
    // The codes are followed by one zero byte, and by a second one when they end exactly on a byte
    // boundary. For 33 bits that is 5 bytes and one zero, 6 in all; for 32 bits it is 4 bytes and
    // two zeros, also 6.
    if (s.nbits % 8 == 0) r.push_back(0);
    return r;
}

// The raster's length is not handed to the coder, so the line given must hold width / 8 bytes: 216
// for 1728 pixels, 256 for 2048.
std::vector<uint8_t> Encode(const Line& raster, unsigned width, unsigned margin, bool doubleWidth) {
    // The buffer is filled with 0xCC so that a byte the coder counts but does not write, such as a
    // closing zero, fails the comparison instead of passing by luck.
    std::vector<uint8_t> out(kMaxCodedLine, 0xCC);
    const size_t n = EncodeRasterLine(raster.data(), width, margin, doubleWidth, out.data());
    out.resize(n);
    return out;
}

// The line records of page 1 of a converter file.
std::vector<std::vector<uint8_t>> Records(const std::string& path, uint32_t page = 1) {
    // LocatePage turns the page number into the offset and length of its image data. The data is
    // then split at the 16-bit length word, low byte first, that stands before each record. The
    // file has to consist of whole records.
    FaxImageFile f;
    // An ASSERT needs a function that returns void, so this helper can only record a failure and
    // go on.
    EXPECT_EQ(f.Open(path), 0);
    FaxPageHeader ph;
    uint64_t ofs = 0, avail = 0;
    EXPECT_EQ(f.LocatePage(page, ph, ofs, avail), 0);
    std::vector<uint8_t> data(avail);
    f.ReadAt(ofs, data.data(), data.size());
    std::vector<std::vector<uint8_t>> recs;
    for (size_t i = 0; i + 2 <= data.size();) {
        // The length word does not count itself. The bytes 06 00 announce 6 record bytes, and the
        // next length word is 8 bytes further on.
        const size_t n = data[i] | (data[i + 1] << 8);
        recs.emplace_back(data.begin() + static_cast<long>(i + 2), data.begin() + static_cast<long>(i + 2 + n));
        i += 2 + n;
    }
    return recs;
}

TEST(FaxCodeTables, DecodingTreesUseTheirNodesAndTablesReverseOnce) {
    EXPECT_EQ(WhiteDecodeTree().NodesUsed, 268);
    EXPECT_EQ(BlackDecodeTree().NodesUsed, 268);
    // The tables hold the codes with their bits reversed within the code's own length, not within
    // a whole word: 0011 in 4 bits becomes 1100, and a lone 1 in 12 bits moves to bit 11, 0x800.
    EXPECT_EQ(ReverseCodeBits(0b0011, 4), 0b1100);
    EXPECT_EQ(ReverseCodeBits(1, 12), 0x800);
    const FaxCodeTables& t = FaxTables();
    EXPECT_EQ(t.WhiteTerm[0].Bits, 8);
    EXPECT_EQ(t.WhiteTerm[0].Code, ReverseCodeBits(0b00110101, 8));
    // A make-up code for a run of n pixels sits at index n / 64 - 1, so 1728 is 27 * 64 and has
    // index 26. The shared codes from index 27 to 39 then cover 1792 to 2560.
    EXPECT_EQ(t.BlackMakeUp[26].Bits, 13);  // 1728
    // The 13 extended make-up codes are shared at indexes 27..39.
    for (int i = 27; i < 40; ++i) {
        EXPECT_EQ(t.WhiteMakeUp[i].Code, t.BlackMakeUp[i].Code);
        EXPECT_EQ(t.WhiteMakeUp[i].Bits, t.BlackMakeUp[i].Bits);
    }
    // The end-of-line code is eleven zeros and a 1. With four zeros in front it fills 16 bits, and
    // reversed its final 1 is the top bit.
    EXPECT_EQ(t.AlignedEOL.Code, 0x8000);
}

TEST(FaxLineCoder, GoldenBlankLinesAndEndOfPage) {
    // The ready-made blank record is compared with literal bytes, so an error shared by the tables
    // and the bit writer cannot hide here. 16 bits of end-of-line, 9 for make-up 1728 and 8 for
    // white 0 are 33 bits, hence 5 bytes and a closing zero.
    EXPECT_EQ(std::vector<uint8_t>(BlankLineRecord(1728), BlankLineRecord(1728) + 6),
              Bytes({0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
    // On an all-white line the margin of 50 must merge with the white that follows into one run of
    // 1728. Coding it as a separate run would give other bytes than the ready-made record.
    EXPECT_EQ(Encode(Line(216, 0), 1728, 50, false), Bytes({0x00, 0x80, 0xB2, 0x59, 0x01, 0x00}));
    // 2048: make-up 2048 (12 bits) and white 0: 36 code bits, still 6 bytes.
    const auto blank2048 = Encode(Line(256, 0), 2048, 50, false);
    EXPECT_EQ(blank2048.size(), 6u);
    EXPECT_EQ(blank2048, ExpectedRecord({2048}));
    EXPECT_EQ(std::vector<uint8_t>(BlankLineRecord(2048), BlankLineRecord(2048) + 6), blank2048);
    EXPECT_EQ(std::vector<uint8_t>(kEndOfPageBytes, kEndOfPageBytes + 12),
              Bytes({0x00, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));
}

TEST(FaxLineCoder, MarginsCutsAndDoubleWidth) {
    // The black ranges are in raster pixels before margin and doubling, while runs are in pixels
    // of the finished line: white first, then alternating, adding up to width.
    struct Case {
        const char* name;
        unsigned width, margin;
        bool doubleWidth;
        std::vector<std::pair<unsigned, unsigned>> black;  // [from, to) raster pixels
        std::vector<unsigned> runs;
    };
    // A raster pixel x lands at margin + x, or at margin + 2x in double width, and what reaches
    // the line width is cut. Pixel 1677 with margin 50 lands on 1727, the last place; 1678 would
    // be 1728 and is dropped. In double width, pixels 800 to 900 start at 50 + 1600 = 1650 and
    // would end at 1850, so the black run is 1728 - 1650 = 78.
    const std::vector<Case> cases = {
        {"black first pixel gives the margin as white run", 1728, 50, false, {{0, 1}}, {50, 1, 1677}},
        {"margin 0 and black first pixel: white run 0", 1728, 0, false, {{0, 1}}, {0, 1, 1727}},
        {"pixels at W-M and beyond are dropped", 1728, 50, false, {{1678, 1728}}, {1728}},
        {"last pixel that fits", 1728, 50, false, {{1677, 1728}}, {1727, 1}},
        {"all black, margin 0", 1728, 0, false, {{0, 1728}}, {0, 1728}},
        {"wide line", 2048, 10, false, {{100, 1100}}, {110, 1000, 938}},
        {"double width doubles raster runs", 1728, 50, true, {{0, 1}}, {50, 2, 1676}},
        {"double width, odd margin, all black: exactly W", 1728, 51, true, {{0, 1728}}, {51, 1677}},
        {"double width run cut at W", 1728, 50, true, {{800, 900}}, {1650, 78}},
        {"codes ending on a byte boundary", 1728, 0, false, {{1726, 1728}}, {1726, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The raster keeps its full width in double width too, although only its left half fits on
        // the line; the rest has to be ignored.
        Line l(c.width / 8, 0);
        for (auto [from, to] : c.black)
            for (unsigned x = from; x < to; ++x) test::SetPixel(l, x);
        EXPECT_EQ(Encode(l, c.width, c.margin, c.doubleWidth), ExpectedRecord(c.runs));
    }
    // The byte-boundary line ends with two zero bytes.
    Line l(216, 0);
    // White 1726 takes make-up 1664 (6 bits) and 62 (8 bits), black 2 takes 2 bits. With the 16
    // bits in front that makes 32, exactly 4 bytes, so bytes 4 and 5 are the two zeros.
    test::SetPixel(l, 1726);
    test::SetPixel(l, 1727);
    const auto rec = Encode(l, 1728, 0, false);
    // The size must stop the test when it is wrong, because the next lines index up to byte 5.
    ASSERT_EQ(rec.size(), 6u);
    EXPECT_EQ(rec[4], 0);
    EXPECT_EQ(rec[5], 0);
}

TEST(FaxImageFormat, OneBlankLinePageAndHeaderBytes) {
    TempDir dir;
    const std::string path = dir.File("blank.fxi");
    const QDateTime before = QDateTime::currentDateTime();
    ASSERT_EQ(test::WriteFxi(path, {Raster(1, Line(216, 0))}, 1728, true, 50, "STATION 1"), 0);
    const auto file = test::ReadFile(path);
    // 64 bytes of file header, 16 of page header and 22 of image data. The data is a blank line of
    // 2 + 6 bytes and the end of page of 2 + 12.
    ASSERT_EQ(file.size(), 64u + 16 + 22);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 6), Bytes({'F', 'X', 'I', '1', '0', 0x1A}));
    // The station ID is a length byte followed by 20 characters filled up with blanks, so the
    // length tells where the text ends: 9 for this one.
    EXPECT_EQ(file[10], 9);
    EXPECT_EQ(std::string(file.begin() + 11, file.begin() + 31), "STATION 1           ");
    EXPECT_EQ(file[31], 0);
    // PageCount is a 16-bit number at offset 32, low byte first. At 34 follows the offset of the
    // first page, which stands right behind the 64-byte header.
    EXPECT_EQ(file[32] | (file[33] << 8), 1);
    EXPECT_EQ(file[34], 64);
    for (size_t i = 38; i < 64; ++i) EXPECT_EQ(file[i], 0) << i;
    // Page header: ImgLength 22, flags records + fine.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 64, file.begin() + 80),
              Bytes({22, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // ImgLength in the page header counts the length words as well, which is why it is 22 and not
    // 18.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 80, file.end()),
              Bytes({0x06, 0x00, 0x00, 0x80, 0xB2, 0x59, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x80, 0x00, 0x08, 0x80,
                     0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00}));
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(path, h), 0);
    const uint32_t dt = h.FDateTime;
    // The stamp packs the date into its upper half: years since 1980 from bit 25, the month in the
    // four bits from 21.
    EXPECT_EQ((dt >> 25) + 1980, static_cast<uint32_t>(before.date().year()));
    EXPECT_EQ((dt >> 21) & 15, static_cast<uint32_t>(before.date().month()));
    EXPECT_EQ(h.StationIDText(), "STATION 1");
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(FaxImageFormat, StationIdAndDateFields) {
    FaxFileHeader h = FaxFileHeader::Fresh();
    // 23 characters go into a field of 20: the length byte must say 20, not 23, and the surplus
    // must not run into the fields behind it.
    h.SetStationID("12345678901234567890XYZ");
    auto b = h.ToBytes();
    EXPECT_EQ(b[10], 20);
    EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 31), "12345678901234567890");
    // The empty text comes after the long one on the same header, so characters left over from the
    // earlier ID would be seen among the blanks.
    h.SetStationID("");
    b = h.ToBytes();
    EXPECT_EQ(b[10], 0);
    EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 31), std::string(20, ' '));

    // The year has 7 bits counted from 1980, which reaches 1980 + 127 = 2107. The last second
    // before that span and the first day after it both give 0.
    EXPECT_EQ(DosDateTime(QDateTime(QDate(1979, 12, 31), QTime(23, 59, 59))), 0u);
    EXPECT_EQ(DosDateTime(QDateTime(QDate(2108, 1, 1), QTime(0, 0))), 0u);
    // 2026-12-14 12:30:58: date (46 << 9 | 12 << 5 | 14), time (12 << 11 | 30 << 5 | 29).
    EXPECT_EQ(DosDateTime(QDateTime(QDate(2026, 12, 14), QTime(12, 30, 58))),
              ((46u << 9 | 12u << 5 | 14u) << 16) | (12u << 11 | 30u << 5 | 29u));
    // The earliest date that fits is still not 0, since day and month count from 1: (1 << 5 | 1)
    // << 16. So 0 stands only for a date that cannot be stored.
    EXPECT_EQ(DosDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0))), (1u << 5 | 1u) << 16);
}

TEST(FaxImageFormat, HeaderServicesAndLyingFields) {
    TempDir dir;
    // Three pages of garbage raw data of different lengths and flags.
    std::vector<uint8_t> f;
    {
        FaxFileHeader h = FaxFileHeader::Fresh();
        h.PageCount = 3;
        auto hb = h.ToBytes();
        f.assign(hb.begin(), hb.end());
        const uint16_t flags[3] = {0, 1, 3};
        const uint32_t lens[3] = {100, 7, 30};
        // Pages follow one another without an index. Page 1's header is at 64 and its 100 bytes
        // end at 180, page 2 takes 180 to 203 and page 3 takes 203 to 249, so page 3 is found by
        // stepping over the lengths of the first two.
        for (int p = 0; p < 3; ++p) {
            FaxPageHeader ph{lens[p], flags[p]};
            auto pb = ph.ToBytes();
            f.insert(f.end(), pb.begin(), pb.end());
            // The image bytes are deliberately no valid records: reading headers must not depend
            // on what the pages contain.
            for (uint32_t i = 0; i < lens[p]; ++i) f.push_back(static_cast<uint8_t>(0xA5 ^ i));
        }
    }
    const std::string good = dir.File("three.fxi");
    test::WriteFile(good, f);
    EXPECT_TRUE(IsFXIFile(good));
    FaxPageHeader ph;
    ASSERT_EQ(ReadFaxPageHeader(good, 3, ph), 0);
    EXPECT_EQ(ph.ImgLength, 30u);
    EXPECT_EQ(ph.ImgFlags, 3);
    EXPECT_EQ(ph.Width(), 2048);
    // Page 0 is answered with success and leaves the caller's record alone; the 77s show that
    // nothing was written into it. Page 4 of 3, in contrast, is an error.
    FaxPageHeader untouched{77, 77};
    EXPECT_EQ(ReadFaxPageHeader(good, 0, untouched), 0);
    EXPECT_EQ(untouched.ImgLength, 77u);
    EXPECT_EQ(ReadFaxPageHeader(good, 4, ph), kErrFaxBadFormat);

    // Each variant starts from a fresh copy of the good file, so changes do not add up. The file
    // is written under the given name and replaces the one before it.
    auto variant = [&](const char* name, auto change) {
        std::vector<uint8_t> g = f;
        change(g);
        const std::string p = dir.File(name);
        test::WriteFile(p, g);
        return p;
    };
    // PageCount 0: still an FXI file, but it has no page 1.
    const std::string empty = variant("empty.fxi", [](auto& g) { g[32] = g[33] = 0; });
    EXPECT_TRUE(IsFXIFile(empty));
    FaxFileHeader h;
    EXPECT_EQ(ReadFaxFileHeader(empty, h), 0);
    EXPECT_EQ(ReadFaxPageHeader(empty, 1, ph), kErrFaxBadFormat);

    // Each case names the page to ask for, because some damage is only met on the way to a later
    // page: a wrong ImgLength on page 1 matters once page 2 is looked for behind it.
    struct Bad {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> change;
        uint32_t page;
        int32_t code;
    };
    // A wrong signature counts before a short length: five bytes of other text are no fax image,
    // even though they could not hold a header. With PageCount raised to 65535, page 4 passes the
    // count and is refused only because the file ends at byte 249.
    const std::vector<Bad> bad = {
        {"PageOfs past the end", [](auto& g) { g[34] = 0xFF; g[35] = 0xFF; g[36] = 0xFF; g[37] = 0x7F; }, 1, kErrFaxBadFormat},
        {"PageOfs inside the header", [](auto& g) { g[34] = 8; }, 1, kErrFaxBadFormat},
        {"ImgLength of page 1 past the end", [](auto& g) { g[64 + 3] = 0x40; }, 2, kErrFaxBadFormat},
        {"PageCount above the pages", [](auto& g) { g[32] = 0xFF; g[33] = 0xFF; }, 4, kErrFaxBadFormat},
        {"cut inside page 2's header", [](auto& g) { g.resize(64 + 16 + 100 + 8); }, 2, kErrFaxBadFormat},
        {"wrong signature", [](auto& g) { g[4] = '1'; }, 1, kErrFaxBadFormat},
        {"text shorter than a header", [](auto& g) { g.assign({'h', 'e', 'l', 'l', 'o'}); }, 1, kErrFaxBadFormat},
        {"wrong signature and cut short", [](auto& g) { g.resize(40); g[4] = '1'; }, 1, kErrFaxBadFormat},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(ReadFaxPageHeader(variant("bad.fxi", b.change), b.page, ph), b.code);
    }
    // A fax image cut inside its header could not be read: the read error, not
    // "no fax image", and the same through every service that opens one.
    for (const size_t keep : {size_t(0), size_t(3), size_t(6), size_t(40), kFaxFileHeaderSize - 1}) {
        SCOPED_TRACE(keep);
        const std::string cut = variant("cut.fxi", [keep](auto& g) { g.resize(keep); });
        EXPECT_EQ(ReadFaxFileHeader(cut, h), kErrReadBeyondEnd);
        EXPECT_EQ(ReadFaxPageHeader(cut, 1, ph), kErrReadBeyondEnd);
        FaxImageFile opened;
        EXPECT_EQ(opened.Open(cut), kErrReadBeyondEnd);
    }
    // The sixth byte belongs to the signature too; the five readable characters alone are not
    // enough.
    EXPECT_FALSE(IsFXIFile(variant("sig.fxi", [](auto& g) { g[5] = 0; })));
    EXPECT_EQ(ReadFaxFileHeader("", h), kErrFileNotFound);
    EXPECT_EQ(ReadFaxFileHeader(dir.File("missing.fxi"), h), kErrFileNotFound);
    EXPECT_FALSE(IsFXIFile(dir.File("missing.fxi")));
}

TEST(FaxImageFormat, JoiningAddsPagesAndRefusesStrangers) {
    TempDir dir;
    const Raster a = test::RandomRaster(1728, 20, 1), b = test::RandomRaster(1728, 30, 2);
    ASSERT_EQ(test::WriteFxi(dir.File("a.fxi"), {a}, 1728, true, 0, "FIRST"), 0);
    ASSERT_EQ(test::WriteFxi(dir.File("b.fxi"), {b, a}, 1728, true, 0, "SECOND"), 0);
    // Pages are joined in the order of the sources, so a's page and b's two give a, b, a. The
    // header's station ID is the one of the first source.
    ASSERT_EQ(JoinFaxFiles(dir.File("ab.fxi"), {dir.File("a.fxi"), dir.File("b.fxi")}), 0);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(dir.File("ab.fxi"), h), 0);
    EXPECT_EQ(h.PageCount, 3);
    EXPECT_EQ(h.StationIDText(), "FIRST");
    Raster p1, p2, p3;
    EXPECT_EQ(test::ReadPage(dir.File("ab.fxi"), 1, p1), 0);
    EXPECT_EQ(test::ReadPage(dir.File("ab.fxi"), 2, p2), 0);
    EXPECT_EQ(test::ReadPage(dir.File("ab.fxi"), 3, p3), 0);
    EXPECT_EQ(p1, a);
    EXPECT_EQ(p2, b);
    EXPECT_EQ(p3, a);

    // The bad source is the second one, and the target exists already. The refusal must come
    // without touching that target or leaving a half-joined file, so the folder holds just a, b,
    // ab and junk.
    auto junk = test::ReadFile(dir.File("b.fxi"));
    junk[0] = 'X';
    test::WriteFile(dir.File("junk.fxi"), junk);
    const auto before = test::ReadFile(dir.File("ab.fxi"));
    EXPECT_EQ(JoinFaxFiles(dir.File("ab.fxi"), {dir.File("a.fxi"), dir.File("junk.fxi")}), kErrFaxBadFormat);
    EXPECT_EQ(test::ReadFile(dir.File("ab.fxi")), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 4);
}

// A converter over a scripted source: `lines` raster lines per page, each
// filled with its own pattern; the request that ends the page delivers black.
struct ScriptedSource {
    std::vector<int> pageLines;
    size_t page = 0;
    int line = 0;
    std::vector<int> statuses{};
    int abortAtLine = -1;

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the
    // converter. The tests declare the source first, which makes it the last to be destroyed.
    std::unique_ptr<FaxConverter> Make() {
        auto cvt = InitFaxConverter(
            this,
            [this](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
                len = 216;
                // A page of n lines takes n + 1 requests, as the end is reported by a request of
                // its own. A page of 0 lines ends on its first request.
                if (line < pageLines[page]) {
                    std::memset(data, 0, 216);
                    data[line % 216] = 0xF0;  // line n has black at byte n
                    ++line;
                    endOfPage = false;
                } else {
                    std::memset(data, 0xFF, 216);  // never coded
                    endOfPage = true;
                    line = 0;
                    ++page;
                }
                // Asked after page was moved on, so the request that ends the last page is the one
                // that reports no more pages. Another request after that would index past
                // pageLines.
                morePages = page < pageLines.size();
                return 0;
            },
            nullptr, nullptr, "TXT");
        SetMargins(*cvt, 0, 0);
        SetStatusCallback(*cvt, [this](FaxConverter& c, int flags, int32_t, int32_t) {
            // The flags are recorded before the answer, so the aborting call is in the list as
            // well. A result other than 0 asks the converter to stop.
            statuses.push_back(flags);
            return flags == csLine && c.CurrLine == abortAtLine ? 1 : 0;
        });
        return cvt;
    }
};

TEST(FaxConverterCore, PageLoopHalfHeightPaddingAndTopMargin) {
    TempDir dir;
    {
        ScriptedSource src{{6, 3}};
        auto cvt = src.Make();
        cvt->HalfHeight = true;
        ASSERT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("half")), 0);
        EXPECT_TRUE(std::filesystem::exists(dir.File("half.FXI")));
        Raster p1, p2;
        ASSERT_EQ(test::ReadPage(dir.File("half.FXI"), 1, p1), 0);
        ASSERT_EQ(test::ReadPage(dir.File("half.FXI"), 2, p2), 0);
        // Raster lines 1, 3, 5 (bytes 0, 2, 4 black).
        ASSERT_EQ(p1.size(), 3u);
        ASSERT_EQ(p2.size(), 2u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p1[static_cast<size_t>(i)][static_cast<size_t>(2 * i)], 0xF0);
        // The status sequence: starting, one per line request, ending.
        EXPECT_EQ(src.statuses.front(), csStarting);
        EXPECT_EQ(src.statuses.back(), csEnding);
        // One request per source line and one for the end of each page: 6 + 1 and 3 + 1. Halving
        // drops lines after they are delivered, so it does not lower this count.
        EXPECT_EQ(std::count(src.statuses.begin(), src.statuses.end(), csLine), 7 + 4);
    }
    {
        ScriptedSource src{{100}};
        auto cvt = src.Make();
        cvt->PadPage = true;
        SetMargins(*cvt, 0, 4);
        ASSERT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("pad.fxi")), 0);
        const auto recs = Records(dir.File("pad.fxi"));
        // 4 top-margin blanks, 100 lines, 2055 padding blanks, end of page.
        ASSERT_EQ(recs.size(), 4u + 100 + 2055 + 1);
        const std::vector<uint8_t> blank(BlankLineRecord(1728), BlankLineRecord(1728) + 6);
        EXPECT_EQ(recs[0], blank);
        EXPECT_EQ(recs[3], blank);
        EXPECT_NE(recs[4], blank);
        EXPECT_EQ(recs[104], blank);
        EXPECT_EQ(recs.back(), std::vector<uint8_t>(kEndOfPageBytes, kEndOfPageBytes + 12));
        FaxPageHeader ph;
        ASSERT_EQ(ReadFaxPageHeader(dir.File("pad.fxi"), 1, ph), 0);
        size_t total = 0;
        for (const auto& r : recs) total += r.size() + 2;
        EXPECT_EQ(ph.ImgLength, total);
    }
    {
        // Wide pages get 2048-pixel blank lines for margins and padding.
        ScriptedSource src{{1}};
        auto cvt = src.Make();
        SetResolutionWidth(*cvt, 2);
        SetMargins(*cvt, 0, 2);
        ASSERT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("wide.fxi")), 0);
        const auto recs = Records(dir.File("wide.fxi"));
        EXPECT_EQ(recs[0], std::vector<uint8_t>(BlankLineRecord(2048), BlankLineRecord(2048) + 6));
        Raster p;
        ASSERT_EQ(test::ReadPage(dir.File("wide.fxi"), 1, p), 0);
        // Two margin lines and one source line, decoded at 256 bytes each because the page header
        // marks the page as wide.
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0], Line(256, 0));
    }
    {
        // A source that ends a page at once still gets a page of one blank line.
        ScriptedSource src{{0, 2}};
        auto cvt = src.Make();
        ASSERT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("empty.fxi")), 0);
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(dir.File("empty.fxi"), h), 0);
        EXPECT_EQ(h.PageCount, 2);
        Raster p1, p2;
        ASSERT_EQ(test::ReadPage(dir.File("empty.fxi"), 1, p1), 0);
        ASSERT_EQ(test::ReadPage(dir.File("empty.fxi"), 2, p2), 0);
        EXPECT_EQ(p1, Raster(1, Line(216, 0)));
        EXPECT_EQ(p2.size(), 2u);
    }
}

TEST(FaxConverterCore, AbortAndWriteFailureLeaveNoFile) {
    TempDir dir;
    auto entries = [&] { return std::distance(std::filesystem::directory_iterator(dir.Path()), {}); };
    {
        ScriptedSource src{{50}};
        src.abortAtLine = 20;
        auto cvt = src.Make();
        EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("abort.fxi")), kErrConvertAbort);
        EXPECT_EQ(entries(), 0);
        // The ending status is sent after an abort too, so a caller that opened something at
        // csStarting gets its chance to close it.
        EXPECT_EQ(src.statuses.back(), csEnding);
    }
    {
        // An older file of the same name survives a failed conversion.
        test::WriteFile(dir.File("keep.fxi"), {1, 2, 3});
        ScriptedSource src{{50}};
        src.abortAtLine = 3;
        auto cvt = src.Make();
        EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("keep.fxi")), kErrConvertAbort);
        EXPECT_EQ(test::ReadFile(dir.File("keep.fxi")), Bytes({1, 2, 3}));
        // The kept file is removed so that the next block can expect an empty folder.
        std::filesystem::remove(dir.File("keep.fxi"));
    }
    {
        // The file system refuses to grow the file beyond 3000 bytes.
        const Raster big = test::RandomRaster(1728, 400, 9);
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
        // error that the writer can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        // Only the soft limit is lowered; an ordinary process may raise it again up to the hard
        // limit.
        lim.rlim_cur = 3000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
        const int32_t rc = test::WriteFxi(dir.File("full.fxi"), {big}, 1728, true);
        // Limit and handler belong to the whole process, so they are put back before the checks,
        // which may write output themselves.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(rc, kErrDiskFull);
        EXPECT_EQ(entries(), 0);
    }
    {
        // Unwritable folder: a negative code and nothing written.
        EXPECT_LT(test::WriteFxi(dir.File("no/such/dir.fxi"), {Raster(1, Line(216, 0))}, 1728, true), 0);
    }
}

TEST(FaxConverterCore, PagesPastWhatTheHeaderCountsFailAndLeaveNoFile) {
    TempDir dir;
    {
        // The most a header counts: every page is there and counted.
        ScriptedSource src{std::vector<int>(kMaxFaxFilePages, 1)};
        auto cvt = src.Make();
        ASSERT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("full.fxi")), 0);
        FaxFileHeader h;
        ASSERT_EQ(ReadFaxFileHeader(dir.File("full.fxi"), h), 0);
        EXPECT_EQ(h.PageCount, kMaxFaxFilePages);
        Raster last;
        ASSERT_EQ(test::ReadPage(dir.File("full.fxi"), kMaxFaxFilePages, last), 0);
        EXPECT_EQ(last.size(), 1u);
    }
    {
        // One page more: a failure, no file, and an older file of the name kept.
        test::WriteFile(dir.File("over.fxi"), {1, 2, 3});
        ScriptedSource src{std::vector<int>(kMaxFaxFilePages + 1, 1)};
        auto cvt = src.Make();
        EXPECT_EQ(ConvertFaxFile(*cvt, dir.File("in.txt"), dir.File("over.fxi")), kErrInvalidPageNumber);
        EXPECT_EQ(src.page, size_t(kMaxFaxFilePages));  // it stopped on the first page it could not count
        EXPECT_EQ(src.statuses.back(), csEnding);
        EXPECT_EQ(test::ReadFile(dir.File("over.fxi")), Bytes({1, 2, 3}));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);
    }
}

TEST(FaxConverterCore, OutputNamesAndBufferedWrites) {
    // The dot in the folder name b.c must not be taken for the start of an extension; only the
    // last path component counts.
    EXPECT_EQ(ForceExtension("/a/b.c/doc.txt", "FXI"), "/a/b.c/doc.FXI");
    EXPECT_EQ(ForceExtension("/a/b.c/doc", "FXI"), "/a/b.c/doc.FXI");
    EXPECT_EQ(DefaultExtension("/a/b.c/doc", "TXT"), "/a/b.c/doc.TXT");
    EXPECT_EQ(DefaultExtension("/a/b/doc.tif", "TXT"), "/a/b/doc.tif");

    TempDir dir;
    std::unique_ptr<BufferedFile> f;
    ASSERT_EQ(CreateBufferedFile(f, dir.File("buf")), 0);
    std::vector<uint8_t> expect;
    std::mt19937 rng(5);
    // The first three sizes add up to exactly 4096. The others go one byte past that, write
    // several blocks at once, write nothing at all and leave a short rest.
    for (size_t n : {10u, 4000u, 86u, 1u, 9000u, 4096u, 0u, 12288u, 7u}) {
        std::vector<uint8_t> chunk(n);
        for (auto& c : chunk) c = static_cast<uint8_t>(rng());
        ASSERT_EQ(WriteBufferedFile(*f, chunk.data(), chunk.size()), 0);
        expect.insert(expect.end(), chunk.begin(), chunk.end());
        // The position must include bytes that are still in the buffer and not yet in the file.
        EXPECT_EQ(BufferedFilePos(*f), expect.size());
    }
    // Going back and writing 3 bytes replaces bytes 5 to 7 only. Everything behind them has to
    // survive the close, as when a header is filled in after its pages.
    ASSERT_EQ(SeekBufferedFile(*f, 5), 0);
    const uint8_t patch[3] = {9, 9, 9};
    ASSERT_EQ(WriteBufferedFile(*f, patch, 3), 0);
    std::copy(patch, patch + 3, expect.begin() + 5);
    ASSERT_EQ(CloseBufferedFile(f), 0);
    EXPECT_EQ(test::ReadFile(dir.File("buf")), expect);
}

} // namespace
} // namespace vl
