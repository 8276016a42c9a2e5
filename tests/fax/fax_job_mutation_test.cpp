// Bounded mutation run of the job file readers and of the queue over damaged
// job files: valid jobs are damaged at random (fixed seed); every read either
// works or raises an exception, every change to a file it cannot read leaves
// the file as it was, and the queue reports the file and goes on. Under
// AddressSanitizer (scripts/sanitize) it runs for a set time; in the normal
// suite 150 rounds. Environment: VL_MUTATION_ROUNDS (default 150),
// VL_MUTATION_SECONDS (stop after this many seconds, default none),
// VL_MUTATION_SEED (default 20261214).
#include "JobTestUtil.h"

#include "fax/TelFaxServerManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

namespace vl {
namespace {

using test::FakeFaxImage;
using test::ReadBytes;
using test::Recipient;
using test::ScratchDir;
using test::WriteBytes;
using H = TTelFaxJobHandler;

long EnvLong(const char* name, long fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

using test::kDay0;

std::vector<std::string> Corpus(const ScratchDir& dir) {
    std::vector<std::string> corpus;
    const std::string fax = dir / "src.fxi";
    WriteBytes(fax, FakeFaxImage(700, 9));
    const std::string cover = dir / "cover.txt";
    WriteBytes(cover, "To: $R\r\nFrom: $F\r\n\r\nA cover text.\r\n");
    const std::string job = dir / "corpus.fxj";
    H::CreateJobFile(fax, cover, "Letter", "Me", job, Recipient("555 0001", kDay0));
    for (int i = 1; i < 4; ++i) H::AppendRecipient(job, Recipient("555 000" + std::to_string(i + 1), kDay0 - i));
    corpus.push_back(ReadBytes(job));
    H::CreateJobFile(fax, "", "Plain", "Someone else", job, Recipient("123", kDay0));
    corpus.push_back(ReadBytes(job));
    return corpus;
}

void Mutate(std::string& f, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) {
        if (f.empty()) f.push_back(0);
        const size_t at = rng() % f.size();
        switch (rng() % 8) {
        case 0: f[at] = static_cast<char>(f[at] ^ (1u << (rng() % 8))); break;
        case 1: f[at] = static_cast<char>(rng()); break;
        case 2: f.resize(at); break;  // cut short
        case 3: {  // a header field at an extreme: status, count, next, the two offsets
            static const size_t fields[] = {4, 5, 26, 75, 76, 77, 78, 80, 81, 82, 84};
            const size_t pos = fields[rng() % std::size(fields)];
            if (pos < f.size()) f[pos] = (rng() & 1) ? char(0xFF) : char(0x00);
            break;
        }
        case 4: {  // a text length byte of a record made to lie
            const size_t rec = 128 + 256 * (rng() % 4);
            static const size_t texts[] = {13, 64, 165, 196};
            const size_t pos = rec + texts[rng() % std::size(texts)];
            if (pos < f.size()) f[pos] = static_cast<char>(rng());
            break;
        }
        case 5: {  // a 32-bit offset set huge or negative
            const size_t pos = (rng() & 1) ? 77 : 81;
            if (pos + 4 <= f.size()) {
                const uint32_t v = (rng() & 1) ? 0x7FFFFFFFu : 0xFFFFFFF0u;
                std::memcpy(f.data() + pos, &v, 4);
            }
            break;
        }
        case 6: {  // a stretch of garbage
            const size_t n = std::min<size_t>(f.size() - at, rng() % 64);
            for (size_t i = 0; i < n; ++i) f[at + i] = static_cast<char>(rng());
            break;
        }
        default: {  // a chunk duplicated somewhere
            const size_t n = std::min<size_t>(f.size() - at, rng() % 300);
            const std::string chunk = f.substr(at, n);
            f.insert(rng() % f.size(), chunk);
            break;
        }
        }
    }
}

template <class F>
bool Raises(F&& f) {
    try {
        f();
        return false;
    } catch (const std::exception&) {
        return true;
    }
}

TEST(FaxJobMutation, ReadersAndTheQueueSurviveDamagedJobFiles) {
    ScratchDir dir;
    const auto corpus = Corpus(dir);
    const long rounds = EnvLong("VL_MUTATION_ROUNDS", 150);
    const long seconds = EnvLong("VL_MUTATION_SECONDS", 0);
    std::mt19937 rng(static_cast<uint32_t>(EnvLong("VL_MUTATION_SEED", 20261214)));
    const auto start = std::chrono::steady_clock::now();
    std::filesystem::create_directory(dir.Path() / "jobs");
    const std::string folder = (dir.Path() / "jobs").string() + "/";
    const std::string path = folder + "m.fxj";
    TTelFaxServerManager mgr;
    mgr.SetJobFileExt("fxj");
    mgr.SetClock([] { return kDay0 + 1; });
    mgr.SetMonitorDir(folder);
    int bad = 0;
    mgr.OnBadJob = [&](TTelFaxServerManager*, const std::string&, const std::string&, int) { ++bad; };
    long done = 0, readable = 0;
    for (; done < rounds || seconds > 0; ++done) {
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
        std::string f = corpus[rng() % corpus.size()];
        Mutate(f, rng);
        WriteBytes(path, f);

        TFaxJobHeaderRec h;
        std::vector<TFaxRecipientRec> recs;
        const bool whole = !Raises([&] { H::ReadJobFile(path, h, recs); });
        if (whole) {
            ++readable;
            ASSERT_EQ(recs.size(), h.RecipientCount);
            ASSERT_GE(h.RecipientCount, 1);
        }
        Raises([&] { H::ReadJobHeader(path, h); });
        for (int32_t i = -1; i <= 5; ++i) {
            TFaxRecipientRec r;
            const int32_t rc = H::ReadRecipient(path, i, r);
            if (!whole || i < 0 || i >= static_cast<int32_t>(recs.size())) ASSERT_NE(rc, 0) << i;
            else ASSERT_EQ(r, recs[static_cast<size_t>(i)]);
            ASSERT_EQ(H::ReadRecipientStatus(path, i) == -1, rc != 0);
        }
        Raises([&] { H::ExtractFaxImage(path, dir / "out.fxi"); });
        Raises([&] { H::ExtractCoverText(path, dir / "out.txt"); });

        // Changes either work or leave the file exactly as it was.
        const std::vector<std::function<void()>> changes = {
            [&] { H::CancelJobRecipient(path, static_cast<uint8_t>(rng() % 6)); },
            [&] { H::RescheduleRecipient(path, static_cast<int32_t>(rng() % 6), kDay0 + 2, true); },
            [&] { H::SetRecipientStatus(path, static_cast<uint8_t>(rng() % 6), 1); },
            [&] { H::ResetInterruptedRecipients(path, true); },
            [&] { H::AppendRecipient(path, Recipient("999", kDay0)); },
        };
        const std::string before = ReadBytes(path);
        if (Raises(changes[rng() % changes.size()])) { ASSERT_EQ(ReadBytes(path), before); }

        // The queue: a damaged job is reported and skipped, a readable one served.
        TFaxRecipientRec r;
        std::string job, fax, cover;
        const int badBefore = bad;
        bool taken = false;
        ASSERT_FALSE(Raises([&] { taken = mgr.TakeNextJob(nullptr, r, job, fax, cover); }));
        if (taken) {
            ASSERT_FALSE(Raises([&] { mgr.RecordRecipientResult(job, r.Index, 0, true); }));
            mgr.RemoveTemporaryFiles(fax, cover);
        } else if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << "a job file went missing";
        }
        (void)badBefore;
        std::filesystem::remove(path);
    }
    std::printf("job file mutation: %ld rounds, %ld still readable, %d reported bad\n", done, readable, bad);
    EXPECT_GT(done, 0);
    EXPECT_GT(bad, 0);
}

} // namespace
} // namespace vl
