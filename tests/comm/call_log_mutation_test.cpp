// Bounded mutation run of the call log reader: a valid log is damaged at random
// (fixed seed) and read back. Every read must take only whole records, each of
// them a record of the damaged bytes re-encoded in place, and stop at the first
// record that is not whole. Under AddressSanitizer (scripts/sanitize) this runs
// for about a minute; in the normal suite twenty thousand rounds. Environment:
// VL_MUTATION_ROUNDS (default 20000), VL_MUTATION_SECONDS (stop after this many
// seconds, default none), VL_MUTATION_SEED (default 20261214).
#include "comm/CallLog.h"

#include <gtest/gtest.h>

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

std::string Corpus() {
    std::string data;
    for (int i = 0; i < 12; ++i) {
        TLog call;
        call.FirstName = std::string(static_cast<size_t>(i % 5), 'a' + i);
        call.Surname = i % 3 ? "Surname" : "";
        call.PhoneNumber = "Work:           0" + std::to_string(1000 + i);
        call.Start = 46000 + i * 0.37;
        call.Duration = i / 86400.0;
        data += EncodeCallLogRecord(call);
    }
    return data;
}

void Mutate(std::string& f, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        if (f.empty()) f.push_back('\0');
        const size_t at = rng() % f.size();
        switch (rng() % 6) {
        case 0: f[at] = static_cast<char>(f[at] ^ (1 << (rng() % 8))); break;
        case 1: f[at] = static_cast<char>(rng()); break;
        case 2: f.resize(at); break;
        case 3: f[at] = static_cast<char>((rng() & 1) ? 0xFF : 0x7F); break;  // a count's high byte
        case 4: f.insert(at, std::string(1 + rng() % 9, static_cast<char>(rng()))); break;
        default: f.erase(at, 1 + rng() % 9); break;
        }
    }
}

TEST(CallLogMutation, DamagedLogsGiveWholeRecordsOnly) {
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 20000);
    const long seconds = EnvLong("VL_MUTATION_SECONDS", 0);
    std::mt19937 rng(static_cast<unsigned>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const std::string corpus = Corpus();
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (long round = 0; rounds <= 0 || round < rounds; ++round) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::string data = corpus;
        Mutate(data, rng);
        const CallLogContent content = DecodeCallLog(data);
        std::string again;
        for (const TLog& call : content.Calls) again += EncodeCallLogRecord(call);
        ASSERT_EQ(again.size(), content.GoodBytes) << round;
        ASSERT_EQ(again, data.substr(0, content.GoodBytes)) << round;
        ASSERT_EQ(content.Damaged, content.GoodBytes < data.size()) << round;
        // Filtering and grouping whatever was read stays in its ranges.
        const CallAgeGrouper groupOf(46005.5);
        for (const TLog& call : content.Calls) {
            const int g = groupOf(call.Start);
            ASSERT_GE(g, 1);
            ASSERT_LE(g, 14);
            (void)CallIsKept(call, 46005.5, 3);
        }
        ++done;
    }
    EXPECT_GT(done, 0);
}

} // namespace
} // namespace vl
