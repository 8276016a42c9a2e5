// Bounded mutation run of the fax image readers: valid files are damaged at
// random (fixed seed) and every reader runs over them. Under AddressSanitizer
// (scripts/sanitize) this runs for about a minute; in the normal suite a few
// hundred rounds. Environment: VL_MUTATION_ROUNDS (default 300),
// VL_MUTATION_SECONDS (stop after this many seconds, default none),
// VL_MUTATION_SEED (default 20261214).
#include "FaxTestUtil.h"
#include "core/TempDir.h"
#include "fax/FaxPictureConverter.h"
#include "fax/FaxText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

#include <QImage>
#include <tiffio.h>

#include "QStringPrinter.h"

namespace vl {
namespace {

using test::BitStream;
using test::Raster;
using test::TempDir;

// An unset or empty variable gives the fallback. Text that is not a number gives 0, since strtol
// finds no digits: VL_MUTATION_ROUNDS=abc asks for no rounds.
long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

// The seeds the damage starts from, held as bytes in memory. The same path is written twice, so
// the first file has to be read back before the second write replaces it.
std::vector<std::vector<uint8_t>> Corpus(TempDir& dir) {
    std::vector<std::vector<uint8_t>> corpus;
    const std::string a = dir.File("a.fxi");
    EXPECT_EQ(test::WriteFxi(a, {test::ChartRaster(1728, 120, 1), test::RandomRaster(1728, 60, 2)}, 1728, false), 0);
    corpus.push_back(test::ReadFile(a));
    EXPECT_EQ(test::WriteFxi(a, {test::RandomRaster(2048, 80, 3)}, 2048, true), 0);
    corpus.push_back(test::ReadFile(a));
    BitStream s;
    for (int i = 0; i < 50; ++i) {
        // Between 0 and 12 extra zero bits go before the line's end code, so that the code falls
        // at changing bit positions within a byte.
        s.Zeros(static_cast<unsigned>(i % 13));
        s.Eol();
        // The three runs add up to 1728 whatever i is: for i = 49 they are 343, 30 and 1355. For i
        // = 0 the line opens with a run of length zero.
        s.Runs({static_cast<unsigned>(i * 7), 30, 1698u - static_cast<unsigned>(i * 7)});
    }
    // Six end-of-line codes in a row are how a T.4 page ends.
    for (int i = 0; i < 6; ++i) s.Eol();
    corpus.push_back(test::RawFxi(s.bytes, kPageHighRes, 1));
    return corpus;
}

// Makes one to eight edits in place, each working on what the one before left, so the length may
// change between them. All choices come from the caller's generator, so the same seed gives the
// same damage.
void Mutate(std::vector<uint8_t>& f, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // A cut at offset 0 empties the file, and the remainder by size below would then divide by
        // zero. If that cut is the last edit, the file stays empty and the readers get one of zero
        // length.
        if (f.empty()) f.push_back(0);
        const size_t at = rng() % f.size();
        switch (rng() % 9) {
        case 0: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: f[at] = static_cast<uint8_t>(rng()); break;
        case 2: f.resize(at); break;  // cut
        case 3: {  // a header field set to an extreme
            static const size_t fields[] = {32, 33, 34, 35, 36, 37, 64, 65, 66, 67, 68};
            const size_t pos = fields[rng() % std::size(fields)];
            // An earlier cut, or a short seed, may have left the file without this offset.
            if (pos < f.size()) f[pos] = (rng() & 1) ? 0xFF : 0x00;
            break;
        }
        case 4: {  // a record length made to lie
            if (at + 1 < f.size()) {
                // Read as a little-endian 16-bit value, the pair becomes 0xFF00 to 0xFFFF or
                // 0x1000 to 0x10FF. The place is random, so it hits a real length just some of the
                // time.
                f[at] = static_cast<uint8_t>(rng());
                f[at + 1] = (rng() & 1) ? 0xFF : 0x10;
            }
            break;
        }
        case 5: {  // a stretch of garbage
            // Clamped to what is left after the offset. Zero is possible, and then this edit
            // changes nothing.
            const size_t n = std::min<size_t>(f.size() - at, rng() % 64);
            for (size_t i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(rng());
            break;
        }
        case 6: {  // duplicate a chunk
            const size_t n = std::min<size_t>(f.size() - at, rng() % 200);
            // The bytes are copied out first, because a vector may not insert a range of its own
            // elements: the insert can move them while they are being read.
            std::vector<uint8_t> chunk(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
            f.insert(f.begin() + static_cast<long>(rng() % f.size()), chunk.begin(), chunk.end());
            break;
        }
        case 7: {  // a run of zero fill
            const size_t n = std::min<size_t>(f.size() - at, rng() % 400);
            std::fill(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n), 0);
            break;
        }
        default: {  // a 32-bit value somewhere set huge
            if (at + 4 <= f.size()) {
                // The first value is the largest signed 32-bit number. The second is -16 when read
                // as signed, and as unsigned it wraps to 0 once 16 is added, which tries the
                // readers' size sums.
                const uint32_t v = (rng() & 1) ? 0x7FFFFFFFu : 0xFFFFFFF0u;
                // Copied by memcpy since the offset need not be aligned for a 32-bit store.
                std::memcpy(f.data() + at, &v, 4);
            }
            break;
        }
        }
    }
}

// Each round writes one damaged file and runs the readers over it in turn. An error code is a good
// result as long as it is one of those listed; a crash, a sanitizer report or another code fails
// the test.
TEST(FaxMutation, ReadersSurviveDamagedFiles) {
    TempDir dir;
    const auto corpus = Corpus(dir);
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 300);
    // The time budget is shared with the picture readers' run.
    const long seconds = (EnvLong("VL_MUTATION_SECONDS", 0) + 1) / 2;
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const auto start = std::chrono::steady_clock::now();
    const std::string path = dir.File("m.fxi");
    // Zero belongs here too, because the damage may miss whatever a reader looks at.
    const std::set<int32_t> allowed = {0, kErrFaxBadFormat, kErrReadBeyondEnd, kErrOutOfMemory,
                                       kErrCantMakeBitmap, kErrFileNotFound};
    long done = 0;
    // With a time budget the condition stays true, so the round count no longer matters and the
    // clock check below ends the loop. The clock is read between rounds, so the last round may run
    // past the budget.
    for (; done < rounds || seconds > 0; ++done) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::vector<uint8_t> f = corpus[rng() % corpus.size()];
        Mutate(f, rng);
        test::WriteFile(path, f);

        IsFXIFile(path);
        FaxFileHeader h;
        const int32_t hrc = ReadFaxFileHeader(path, h);
        ASSERT_TRUE(allowed.count(hrc)) << hrc;
        // The seeds are written with at most two pages, so this also asks for page 0 and for pages
        // past the end.
        for (uint32_t p = 0; p <= 3; ++p) {
            FaxPageHeader ph;
            const int32_t rc = ReadFaxPageHeader(path, p, ph);
            ASSERT_TRUE(allowed.count(rc)) << rc;
        }
        std::unique_ptr<UnpackerData> u;
        size_t lines = 0;
        ASSERT_EQ(InitUnpacker(u, nullptr,
                               [&](UnpackerData&, int flags, const uint8_t*, int len, int32_t) {
                                   // 256 bytes hold 2048 pixels, the widest line in the seeds.
                                   // EXPECT is used because ASSERT returns without a value and
                                   // would not compile in a callback that returns an int.
                                   EXPECT_LE(len, 256);
                                   lines += flags == ulLine;
                                   return 0;
                               }),
                  0);
        const uint32_t flagSets[] = {0, ufDoubleHeight, ufHalfWidth};
        ClearUnpackerFlags(*u, ufDoubleHeight | ufYield);
        // Rounds take the three settings in turn: neither flag, double height, half width.
        SetUnpackerFlags(*u, flagSets[done % 3]);
        // As 3 and 4 share no factor, twelve rounds pair this with each flag setting: rounds 0, 4
        // and 8 use the first, second and third.
        if (done % 4 == 0) SetWhitespaceCompression(*u, 4, 1);
        for (uint32_t p = 1; p <= 2; ++p) {
            const int32_t rc = UnpackPage(*u, path, p);
            ASSERT_TRUE(allowed.count(rc)) << rc;
        }
        // The count runs on over both pages, and double height can give a line twice, hence two
        // times two.
        ASSERT_LE(lines, size_t(4) * kMaxLinesPerPage);
        PrepareFileImageSize(*u, path);
        // The second argument goes through 1, 2, 3 and the fourth through 1, 2, so six rounds
        // cover all the pairs.
        SetScaling(*u, 1, 1 + static_cast<int32_t>(done % 3), 1, 1 + static_cast<int32_t>(done % 2));
        UnpackedBitmap info;
        int32_t rc = UnpackPageToBitmap(*u, path, 1, info, done & 1);
        ASSERT_TRUE(allowed.count(rc)) << rc;
        EXPECT_LE(info.Width, 2048);
        if (done % 5 == 0) {
            rc = UnpackFileToBitmap(*u, path, info, true);
            ASSERT_TRUE(allowed.count(rc)) << rc;
            // The damaged file is joined to itself, so both inputs carry the same damage.
            const int32_t jrc = JoinFaxFiles(dir.File("j.fxi"), {path, path});
            ASSERT_TRUE(allowed.count(jrc)) << jrc;
        }
    }
    std::printf("fax mutation: %ld rounds\n", done);
    // Catches a run that tested nothing, as with a round count of 0 and no time budget.
    EXPECT_GT(done, 0);
}

// Writes a 97 by 60 single-channel picture with libtiff and returns the file's bytes. The width is
// no multiple of 8, so a 1-bit row takes 13 bytes with 7 bits of padding. The height leaves a
// short last strip: 16 rows per strip give four strips, the last of 12 rows.
std::vector<uint8_t> TiffBytes(const std::string& path, uint16_t compression, uint16_t bps, uint32_t rowsPerStrip) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    const uint32_t w = 97, h = 60;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    std::vector<uint8_t> row(bps == 1 ? (w + 7) / 8 : w);
    for (uint32_t y = 0; y < h; ++y) {
        // Every seventh row, from row 0, is inverted: byte 1 of row 0 is 37 ^ 0xFF = 218.
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 37 + y * 11) ^ (y % 7 ? 0 : 0xFF));
        TIFFWriteScanline(t, row.data(), y, 0);
    }
    // Closing flushes the last strip and writes the directory, so the file can be read back only
    // after it.
    TIFFClose(t);
    return test::ReadFile(path);
}

// Builds a one-plane, 1-bit PCX: a 128-byte header, then run-length coded rows. Just the low bytes
// of h - 1 and of the row length are stored, so h may not pass 256 nor a row 255 bytes.
std::vector<uint8_t> PcxBytes(int w, int h) {
    std::vector<uint8_t> f(128, 0);
    // Rows are padded to an even number of bytes: 140 pixels take 18.
    const int bpl = ((w + 15) / 16) * 2;
    f[0] = 10; f[1] = 5; f[2] = 1; f[3] = 1;
    f[8] = static_cast<uint8_t>(w - 1); f[9] = static_cast<uint8_t>((w - 1) >> 8);
    f[10] = static_cast<uint8_t>(h - 1);
    f[65] = 1; f[66] = static_cast<uint8_t>(bpl);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < bpl; i += 3) {
            // The two top bits mark a run and the low six give its length, here 3. Six such pairs
            // fill the 18 bytes of a 140-pixel row.
            f.push_back(0xC3);
            f.push_back(static_cast<uint8_t>(y * 13 + i));
        }
    return f;
}

TEST(FaxMutation, PictureReadersSurviveDamagedFiles) {
    TempDir dir;
    struct Seed {
        // Called anew in each round, so that no converter carries state over from an earlier
        // damaged file.
        std::function<std::unique_ptr<FaxConverter>()> make;
        std::vector<uint8_t> bytes;
    };
    std::vector<Seed> corpus;
    const std::string t = dir.File("t.tif");
    for (uint16_t c : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_PACKBITS), uint16_t(COMPRESSION_CCITTFAX3),
                       uint16_t(COMPRESSION_CCITTFAX4), uint16_t(COMPRESSION_LZW)})
        corpus.push_back({InitTiffConverter, TiffBytes(t, c, 1, 16)});
    corpus.push_back({InitTiffConverter, TiffBytes(t, COMPRESSION_NONE, 8, 7)});
    const auto pcx = PcxBytes(140, 30);
    corpus.push_back({InitPcxConverter, pcx});
    std::vector<uint8_t> dcx(16, 0);
    // The offset table sits in the first 16 bytes: the magic, the two page offsets, and a zero
    // that ends the list. The first page starts at 16, the second right after it.
    const uint32_t magic = 987654321u, a = 16, b = 16 + static_cast<uint32_t>(pcx.size());
    std::memcpy(dcx.data(), &magic, 4);
    std::memcpy(dcx.data() + 4, &a, 4);
    std::memcpy(dcx.data() + 8, &b, 4);
    dcx.insert(dcx.end(), pcx.begin(), pcx.end());
    dcx.insert(dcx.end(), pcx.begin(), pcx.end());
    corpus.push_back({InitDcxConverter, dcx});
    QImage img(70, 20, QImage::Format_Mono);
    img.fill(0);
    img.setPixel(5, 5, 1);
    img.save(QString::fromStdString(dir.File("b.bmp")), "BMP");
    corpus.push_back({InitBmpConverter, test::ReadFile(dir.File("b.bmp"))});
    QImage colour(40, 10, QImage::Format_RGB32);
    colour.fill(qRgb(90, 120, 200));
    colour.save(QString::fromStdString(dir.File("c.bmp")), "BMP");
    corpus.push_back({InitBmpConverter, test::ReadFile(dir.File("c.bmp"))});
    // Hostile seeds: a TIFF claiming 2^31 strips, a PCX with XMax below XMin,
    // a DCX with descending page offsets, a cut TIFF.
    {
        std::vector<uint8_t> tif = {'I', 'I', 42, 0, 8, 0, 0, 0, 8, 0};
        // Appends one 12-byte directory entry, low byte first whatever the host's byte order, to
        // match the "II" mark.
        auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
            const uint8_t e[12] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(type), uint8_t(type >> 8),
                                   uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16), uint8_t(count >> 24),
                                   uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
            tif.insert(tif.end(), e, e + 12);
        };
        entry(256, 3, 1, 100);
        entry(257, 4, 1, 0x7FFFFFFF);
        entry(258, 3, 1, 1);
        entry(259, 3, 1, 1);
        entry(262, 3, 1, 0);
        // At 4 bytes a value this count needs 2^33 bytes, which is 0 in 32-bit arithmetic, so a
        // size check done in 32 bits would let it through.
        entry(273, 4, 0x80000000u, 200);
        entry(278, 4, 1, 1);
        entry(279, 4, 0x80000000u, 300);
        // The zeros also supply the next-directory offset, ending the chain, and put offsets 200
        // and 300 inside the file.
        tif.resize(400, 0);
        corpus.push_back({InitTiffConverter, tif});
        auto cut = corpus.front().bytes;
        cut.resize(cut.size() / 3);
        corpus.push_back({InitTiffConverter, cut});
        auto pcxBad = pcx;
        // XMin becomes 240 while XMax is 139, so the width works out as 139 - 240 + 1 = -100.
        pcxBad[4] = 0xF0;  // XMin above XMax
        corpus.push_back({InitPcxConverter, pcxBad});
        auto dcxBad = dcx;
        std::memcpy(dcxBad.data() + 4, &b, 4);
        std::memcpy(dcxBad.data() + 8, &a, 4);
        corpus.push_back({InitDcxConverter, dcxBad});
    }
    std::string text = "Text\tline\fnext\r\nmore\nlines\r";
    corpus.push_back({[] {
                          // The font is loaded here because each round makes a new converter. The
                          // text mixes a tab, a form feed and all three line endings.
                          auto c = InitTextConverter();
                          LoadFaxFont(*c, "", kFaxFontStandardBytes, false);
                          return c;
                      },
                      std::vector<uint8_t>(text.begin(), text.end())});

    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 300);
    const long seconds = (EnvLong("VL_MUTATION_SECONDS", 0) + 1) / 2;
    // One more than the other test's seed, so the two runs draw different sequences.
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)) + 1);
    const auto start = std::chrono::steady_clock::now();
    const std::string in = dir.File("in.bin"), out = dir.File("out.fxi");
    long done = 0;
    for (; done < rounds || seconds > 0; ++done) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        const Seed& seed = corpus[rng() % corpus.size()];
        std::vector<uint8_t> f = seed.bytes;
        Mutate(f, rng);
        test::WriteFile(in, f);
        // The output of an earlier round must be gone, or the check for no file after a failure
        // would find it.
        std::filesystem::remove(out);
        auto cvt = seed.make();
        SetResolutionMode(*cvt, done & 1);
        const int32_t rc = ConvertFaxFile(*cvt, in, out);
        // Any negative code is accepted here, without a list; a positive one fails.
        ASSERT_LE(rc, 0);
        if (rc == 0) {
            // What was written is a fax image that decodes.
            Raster page;
            const int32_t urc = test::ReadPage(out, 1, page);
            ASSERT_EQ(urc, 0);
        } else {
            // A failed conversion must leave no partial output behind.
            ASSERT_FALSE(std::filesystem::exists(out));
        }
    }
    std::printf("picture mutation: %ld rounds\n", done);
    EXPECT_GT(done, 0);
}

} // namespace
} // namespace vl
