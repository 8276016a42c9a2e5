// Bounded mutation run of the fax image readers: valid files are damaged at
// random (fixed seed) and every reader runs over them. Under AddressSanitizer
// (scripts/sanitize) this runs for about a minute; in the normal suite a few
// hundred rounds. Environment: VL_MUTATION_ROUNDS (default 300),
// VL_MUTATION_SECONDS (stop after this many seconds, default none),
// VL_MUTATION_SEED (default 20261214).
#include "FaxTestUtil.h"
#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <set>

namespace vl {
namespace {

using test::BitStream;
using test::Raster;
using test::TempDir;

long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

std::vector<std::vector<uint8_t>> Corpus(TempDir& dir) {
    std::vector<std::vector<uint8_t>> corpus;
    const std::string a = dir.File("a.fxi");
    EXPECT_EQ(test::WriteFxi(a, {test::ChartRaster(1728, 120, 1), test::RandomRaster(1728, 60, 2)}, 1728, false), 0);
    corpus.push_back(test::ReadFile(a));
    EXPECT_EQ(test::WriteFxi(a, {test::RandomRaster(2048, 80, 3)}, 2048, true), 0);
    corpus.push_back(test::ReadFile(a));
    BitStream s;
    for (int i = 0; i < 50; ++i) {
        s.Zeros(static_cast<unsigned>(i % 13));
        s.Eol();
        s.Runs({static_cast<unsigned>(i * 7), 30, 1698u - static_cast<unsigned>(i * 7)});
    }
    for (int i = 0; i < 6; ++i) s.Eol();
    corpus.push_back(test::RawFxi(s.bytes, kPageHighRes, 1));
    return corpus;
}

void Mutate(std::vector<uint8_t>& f, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        if (f.empty()) f.push_back(0);
        const size_t at = rng() % f.size();
        switch (rng() % 9) {
        case 0: f[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: f[at] = static_cast<uint8_t>(rng()); break;
        case 2: f.resize(at); break;  // cut
        case 3: {  // a header field set to an extreme
            static const size_t fields[] = {32, 33, 34, 35, 36, 37, 64, 65, 66, 67, 68};
            const size_t pos = fields[rng() % std::size(fields)];
            if (pos < f.size()) f[pos] = (rng() & 1) ? 0xFF : 0x00;
            break;
        }
        case 4: {  // a record length made to lie
            if (at + 1 < f.size()) {
                f[at] = static_cast<uint8_t>(rng());
                f[at + 1] = (rng() & 1) ? 0xFF : 0x10;
            }
            break;
        }
        case 5: {  // a stretch of garbage
            const size_t n = std::min<size_t>(f.size() - at, rng() % 64);
            for (size_t i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(rng());
            break;
        }
        case 6: {  // duplicate a chunk
            const size_t n = std::min<size_t>(f.size() - at, rng() % 200);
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
                const uint32_t v = (rng() & 1) ? 0x7FFFFFFFu : 0xFFFFFFF0u;
                std::memcpy(f.data() + at, &v, 4);
            }
            break;
        }
        }
    }
}

TEST(FaxMutation, ReadersSurviveDamagedFiles) {
    TempDir dir;
    const auto corpus = Corpus(dir);
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 300);
    const long seconds = EnvLong("VL_MUTATION_SECONDS", 0);
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const auto start = std::chrono::steady_clock::now();
    const std::string path = dir.File("m.fxi");
    const std::set<int32_t> allowed = {0, kErrFaxBadFormat, kErrReadBeyondEnd, kErrOutOfMemory,
                                       kErrCantMakeBitmap, kErrFileNotFound};
    long done = 0;
    for (; done < rounds || seconds > 0; ++done) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::vector<uint8_t> f = corpus[rng() % corpus.size()];
        Mutate(f, rng);
        test::WriteFile(path, f);

        IsFXIFile(path);
        FaxFileHeader h;
        const int32_t hrc = ReadFaxFileHeader(path, h);
        ASSERT_TRUE(allowed.count(hrc)) << hrc;
        for (uint32_t p = 0; p <= 3; ++p) {
            FaxPageHeader ph;
            const int32_t rc = ReadFaxPageHeader(path, p, ph);
            ASSERT_TRUE(allowed.count(rc)) << rc;
        }
        std::unique_ptr<UnpackerData> u;
        size_t lines = 0;
        ASSERT_EQ(InitUnpacker(u, nullptr,
                               [&](UnpackerData&, int flags, const uint8_t*, int len, int32_t) {
                                   EXPECT_LE(len, 256);
                                   lines += flags == ulLine;
                                   return 0;
                               }),
                  0);
        const uint32_t flagSets[] = {0, ufDoubleHeight, ufHalfWidth};
        ClearUnpackerFlags(*u, ufDoubleHeight | ufYield);
        SetUnpackerFlags(*u, flagSets[done % 3]);
        if (done % 4 == 0) SetWhitespaceCompression(*u, 4, 1);
        for (uint32_t p = 1; p <= 2; ++p) {
            const int32_t rc = UnpackPage(*u, path, p);
            ASSERT_TRUE(allowed.count(rc)) << rc;
        }
        ASSERT_LE(lines, size_t(4) * kMaxLinesPerPage);
        PrepareFileImageSize(*u, path);
        SetScaling(*u, 1, 1 + static_cast<int32_t>(done % 3), 1, 1 + static_cast<int32_t>(done % 2));
        UnpackedBitmap info;
        int32_t rc = UnpackPageToBitmap(*u, path, 1, info, done & 1);
        ASSERT_TRUE(allowed.count(rc)) << rc;
        EXPECT_LE(info.Width, 2048);
        if (done % 5 == 0) {
            rc = UnpackFileToBitmap(*u, path, info, true);
            ASSERT_TRUE(allowed.count(rc)) << rc;
            const int32_t jrc = JoinFaxFiles(dir.File("j.fxi"), {path, path});
            ASSERT_TRUE(allowed.count(jrc)) << jrc;
        }
    }
    std::printf("fax mutation: %ld rounds\n", done);
    EXPECT_GT(done, 0);
}

} // namespace
} // namespace vl
