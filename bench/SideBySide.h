#pragma once
// A measured operation beside its reference in the same run: each iteration times
// the reference and then the operation, the benchmark's own time is the operation's
// (manual time), and the counters give both medians and their ratio, so that the
// figure to compare is read off one line.
//
// Register with ->UseManualTime()->Iterations(n) (a few iterations: each one is a
// whole load or save of a book).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace vl::bench {

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename F>
double TimeOnce(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return Seconds(std::chrono::steady_clock::now() - start);
}

inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The counters of a measurement beside its reference (milliseconds): median_ms,
// reference_ms and ratio = median_ms / reference_ms.
inline void ReportBeside(benchmark::State& state, const std::vector<double>& subjectTimes,
                         const std::vector<double>& referenceTimes) {
    const double s = Median(subjectTimes), r = Median(referenceTimes);
    state.counters["median_ms"] = s * 1e3;
    state.counters["reference_ms"] = r * 1e3;
    state.counters["ratio"] = r > 0 ? s / r : 0;
}

// Runs reference() and subject() once per iteration and reports them (ReportBeside).
template <typename Subject, typename Reference>
void SideBySide(benchmark::State& state, Subject&& subject, Reference&& reference) {
    std::vector<double> subjectTimes, referenceTimes;
    for (auto _ : state) {
        referenceTimes.push_back(TimeOnce(reference));
        const double t = TimeOnce(subject);
        subjectTimes.push_back(t);
        state.SetIterationTime(t);
    }
    ReportBeside(state, subjectTimes, referenceTimes);
}

} // namespace vl::bench
