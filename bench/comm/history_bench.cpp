// Opening the call history window on a log of 100,000 calls (read the file,
// drop the expired calls, group, fill the tree and the list of the group shown)
// beside one plain read() of the same file.
//
// Calls: spread evenly over the last 89 days, oldest first, as a log grows; so
// the window lists the calls of today. "AllToday" puts every call on today, so
// that the list holds all 100,000 rows (the worst case for the fill).
#include "comm/CallLog.h"
#include "comm/gui/DialDialog.h"
#include "comm/gui/HistoryWindow.h"
#include "core/DateTime.h"
#include "core/FileIO.h"
#include "core/TempDir.h"  // tests/core
#include "QtTestApp.h"

#include <benchmark/benchmark.h>

#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr int kCalls = 100000;

vl::TDateTime FixedNow() { return vl::EncodeDate(2026, 3, 18) + vl::EncodeTime(17, 0, 0); }

struct LogFixture {
    explicit LogFixture(bool allToday) {
        book = (dir.Path() / "book.kxd").string();
        std::string data;
        const vl::TDateTime now = FixedNow();
        for (int i = 0; i < kCalls; ++i) {
            vl::TLog call;
            call.FirstName = "First" + std::to_string(i % 977);
            call.Surname = "Surname" + std::to_string(i % 613);
            call.PhoneNumber = vl::PadRight("Work:", 16) + "+33 1 " + std::to_string(10000000 + i);
            call.Start = allToday ? now - 0.6 * (kCalls - i) / kCalls : now - 89.0 * (kCalls - i) / kCalls;
            call.Duration = (i % 3600) / 86400.0;
            data += vl::EncodeCallLogRecord(call);
        }
        vl::WriteFileAtomically(vl::CallLogFileName(book), data);
        bytes = data.size();
    }
    vl::test::TempDir dir;
    std::string book;
    size_t bytes = 0;
};

void OpenHistory(benchmark::State& state, bool allToday) {
    vl::test::App();
    vl::SetShortDateFormat("dd/mm/yyyy");
    LogFixture fixture(allToday);
    vl::TPhoneBook book;
    book.PhoneBookFileName = fixture.book;
    int rows = 0;
    {
        // The first window of a process loads fonts and styles: not part of opening one.
        vl::TPhoneBook none;
        vl::TFHistory warm(nullptr, none, 3.0);
        warm.FormShow();
    }
    for (auto _ : state) {
        vl::TFHistory history(nullptr, book, 3.0);
        history.Now = FixedNow;
        history.FormShow();
        rows = history.ListView1->topLevelItemCount();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["calls"] = static_cast<double>(book.CallLogCount());
    state.counters["rows_listed"] = rows;
    state.counters["bytes"] = static_cast<double>(fixture.bytes);
}

void BM_OpenHistory(benchmark::State& state) { OpenHistory(state, false); }
void BM_OpenHistoryAllToday(benchmark::State& state) { OpenHistory(state, true); }

// The reference: the whole file in one read().
void BM_ReadFileOnce(benchmark::State& state) {
    LogFixture fixture(false);
    const std::string path = vl::CallLogFileName(fixture.book);
    std::string buffer(fixture.bytes, '\0');
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        benchmark::DoNotOptimize(n);
    }
    state.counters["bytes"] = static_cast<double>(fixture.bytes);
}

} // namespace

BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenHistoryAllToday)->Unit(benchmark::kMillisecond);
