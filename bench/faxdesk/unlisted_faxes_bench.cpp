// Listing received faxes no record lists (a lost received-fax log, say):
// 1,000 and 10,000 one-page faxes in the book's folder, their records written
// in one write of the log, as the start does off the window thread; beside
// it, the way of before: a rewrite of the whole log, with its flush to disk,
// for each fax.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxesManagerModel.h"
#include "fax/FaxImage.h"

#include "core/TempDir.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace vl {
namespace {

void Plant(const test::TempDir& dir, int count) {
    FaxFileHeader h = FaxFileHeader::Fresh();
    h.FDateTime = DosDateTimeNow();
    h.PageCount = 1;
    h.Unrecorded = 1;
    FaxPageHeader p;
    p.ImgLength = 200;
    const auto hb = h.ToBytes();
    const auto pb = p.ToBytes();
    for (int n = 1; n <= count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "FAX%05d.fxi", n);
        std::ofstream out(dir.File(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(hb.data()), hb.size());
        out.write(reinterpret_cast<const char*>(pb.data()), pb.size());
        out << std::string(200, '\0');
    }
}

// Every fax unlisted again: its byte 38 set, the log gone.
void Unlist(const test::TempDir& dir, const std::string& log) {
    std::filesystem::remove(log);
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        if (entry.path().extension() != ".fxi") continue;
        std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(38);
        f.put('\1');
    }
}

// As many faxes as the benchmark's argument, unlisted again before each round
// (not timed); each round times list(folder, log).
template <typename List>
void ListEachRound(benchmark::State& state, List list) {
    test::TempDir dir;
    Plant(dir, static_cast<int>(state.range(0)));
    const std::string log = dir.File("book.rfax.log");
    for (auto _ : state) {
        state.PauseTiming();
        Unlist(dir, log);
        state.ResumeTiming();
        list(dir.Path().string(), log);
    }
}

void BM_ListUnlistedInOneWrite(benchmark::State& state) {
    ListEachRound(state, [&state](const std::string& folder, const std::string& log) {
        const TUnlistedListing listing = ListUnlistedReceivedFaxes(folder, log);
        if (listing.Written.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("not all listed");
    });
}
BENCHMARK(BM_ListUnlistedInOneWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ListUnlistedOneWriteEachAsBefore(benchmark::State& state) {
    ListEachRound(state, [](const std::string& folder, const std::string& log) {
        const TUnlistedFaxes found = FindUnlistedReceivedFaxes(folder, ReadReceivedFaxLog(log));
        for (const TFaxLogRecu& r : found.Records) {
            AppendReceivedFaxLog(log, r);
            MarkFaxFileRecorded(LocalPathOf(r.FaxFile));
        }
    });
}
BENCHMARK(BM_ListUnlistedOneWriteEachAsBefore)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
} // namespace vl
