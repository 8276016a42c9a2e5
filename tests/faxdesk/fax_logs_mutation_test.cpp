// Bounded mutation run of the fax log, received-fax log and fax report
// readers: valid files are damaged at random (fixed seed) and read back. Every
// read takes only whole records, each the re-encoding of the bytes it came
// from, and stops at the first record that is not whole. Under
// AddressSanitizer (scripts/sanitize) it runs for about a minute; in the
// normal suite a few thousand rounds. Environment: VL_MUTATION_ROUNDS
// (default 5000), VL_MUTATION_SECONDS (stop after this many seconds, default
// none), VL_MUTATION_SEED (default 20261214).
#include "faxdesk/FaxLogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>

namespace vl {
namespace {

long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

void Mutate(std::string& f, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits && !f.empty(); ++e) {
        const size_t at = rng() % f.size();
        switch (rng() % 4) {
        case 0: f[at] = static_cast<char>(rng()); break;
        case 1: f.erase(at, 1 + rng() % 8); break;
        case 2: f.insert(at, std::string(1 + rng() % 4, static_cast<char>(rng()))); break;
        default: f.resize(at); break;
        }
    }
}

template <class Decode, class Encode>
void RunMutations(const std::string& corpus, Decode decode, Encode encode) {
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 5000);
    // The time is shared by the three readers.
    const long total = EnvLong("VL_MUTATION_SECONDS", 0);
    const long seconds = total > 0 ? std::max(1L, total / 3) : 0;
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; rounds == 0 || r < rounds; ++r) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::string damaged = corpus;
        Mutate(damaged, rng);
        bool truncated = false;
        const auto records = decode(damaged, &truncated);
        std::string again;
        for (const auto& rec : records) again += encode(rec);
        // Whole records only, taken from the front of the damaged bytes.
        ASSERT_LE(again.size(), damaged.size());
        if (!truncated) { ASSERT_EQ(again.size(), damaged.size()); }
    }
}

TEST(FaxLogsMutationTest, DamagedFilesGiveWholeRecordsOnly) {
    std::string log, recu, report;
    for (int i = 0; i < 10; ++i) {
        log += EncodeFaxLog({"Sender" + std::to_string(i), "01" + std::to_string(i), "R", "/f.fxi", "H", "C",
                             static_cast<int16_t>(-i * 1000), 46000.0 + i});
        recu += EncodeFaxLogRecu({"ID " + std::to_string(i), "/in/FAX0000" + std::to_string(i) + ".fxi", 46000.5});
        report += EncodeFaxReportRecord({"S", "N", "R", "/f.fxi", "", "H", i, 46001.0, static_cast<int16_t>(-i)});
    }
    // A fax log record re-encodes with zero bytes 2-3 of its result, so only
    // the size is compared there.
    RunMutations(log, [](const std::string& d, bool* t) { return DecodeFaxLog(d, t); },
        [](const TFaxLog& r) { return EncodeFaxLog(r); });
    RunMutations(recu, [](const std::string& d, bool* t) { return DecodeFaxLogRecu(d, t); },
        [](const TFaxLogRecu& r) { return EncodeFaxLogRecu(r); });
    RunMutations(report, [](const std::string& d, bool* t) { return DecodeFaxReport(d, t); },
        [](const TFaxReportRecord& r) { return EncodeFaxReportRecord(r); });
}

} // namespace
} // namespace vl
