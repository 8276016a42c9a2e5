// Importing a 100,000-row delimited file (reading it, splitting it into values and
// making the contacts) beside Python's csv module reading the same file in the
// same run: inside this process, and as whole processes (start-up included) timed
// and weighed (peak resident memory) side by side.
#include "exchange/ContactExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ExportFields.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include "bench/SideBySide.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vl;

namespace {

constexpr int kRows = 100000;

const std::string& File() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/vl-import-bench-" + std::to_string(::getpid()) + ".csv";
        std::string text;
        for (int r = 0; r < kRows; ++r) {
            text += "First" + std::to_string(r) + ";Surname" + std::to_string(r) + ";\"12 Main Street; Flat " +
                    std::to_string(r % 40) + "\";Town\xE9;" + std::to_string(10000 + r) + ";+33 1 23 45 67 " +
                    std::to_string(r % 100) + ";someone" + std::to_string(r) + "@example.test;\"a \"\"quoted\"\" note\";\r\n";
        }
        WriteFileAtomically(p, text);
        std::atexit([] { ::unlink(File().c_str()); });
        return p;
    }();
    return path;
}

void BM_ImportFile(benchmark::State& state) {
    File();
    std::vector<std::string> captions;
    for (int f : {0, 1, 4, 5, 6, 9, 16, 22}) captions.push_back(Texts().FieldCaption(f));
    size_t made = 0;
    for (auto _ : state) {
        ImportOptions o;
        o.Delimiter = ';';
        made = ImportedContacts(ReadDelimited(ReadWholeFile(File()), o), captions, 0, Texts()).size();
        benchmark::DoNotOptimize(made);
    }
    state.counters["rows"] = static_cast<double>(made);
}

// Reading and splitting alone: the work Python's csv reader does below.
void BM_ReadAndSplit(benchmark::State& state) {
    File();
    size_t rows = 0;
    for (auto _ : state) {
        ImportOptions o;
        o.Delimiter = ';';
        rows = ReadDelimited(ReadWholeFile(File()), o).Rows.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// Python's csv reader over the same file, timed inside Python (start-up left out).
void BM_PythonCsvReader(benchmark::State& state) {
    const std::string command =
        "python3 -c \"import csv,sys,time\n"
        "t=time.perf_counter()\n"
        "f=open(sys.argv[1],encoding='cp1252',newline='')\n"
        "rows=list(csv.reader(f,delimiter=';'))\n"
        "print(time.perf_counter()-t, len(rows))\" '" + File() + "'";
    double rows = 0;
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf %lf", &seconds, &rows) != 2) state.SkipWithError("python3 failed");
        if (p) ::pclose(p);
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = rows;
}

// One whole process run through the shell: its wall time (seconds) and the peak
// resident memory it reports of itself (VmHWM, MB). The peak is the process's own:
// the resident peak that wait4 gives a child counts the memory of the process
// that started it, before the exec.
struct ProcessRun {
    double Seconds = 0;
    double PeakMb = 0;
    bool Ok = false;
};
ProcessRun RunProcess(const std::string& command) {
    ProcessRun run;
    const auto start = std::chrono::steady_clock::now();
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    double count = 0, peakKb = 0;
    const bool read = std::fscanf(p, "%lf %lf", &count, &peakKb) == 2;
    run.Ok = ::pclose(p) == 0 && read && count == kRows;
    run.Seconds = bench::Seconds(std::chrono::steady_clock::now() - start);
    run.PeakMb = peakKb / 1024.0;
    return run;
}

// The import as a whole process (exchange_import_file: read, split, make the
// contacts) beside Python's csv module reading the same file as a whole process:
// times and peak memory of both.
void BM_ImportProcessBesidePython(benchmark::State& state) {
    File();
    const std::string python =
        "python3 -c \"import csv,sys\n"
        "f=open(sys.argv[1],encoding='cp1252',newline='')\n"
        "rows=list(csv.reader(f,delimiter=';'))\n"
        "peak=[l.split()[1] for l in open('/proc/self/status') if l.startswith('VmHWM')][0]\n"
        "print(len(rows), peak)\" '" + File() + "'";
    const std::string ours = std::string("'") + VL_IMPORT_FILE_PROGRAM + "' '" + File() + "' ';'";
    std::vector<double> times, referenceTimes, peaks, referencePeaks;
    for (auto _ : state) {
        const ProcessRun reference = RunProcess(python);
        const ProcessRun run = RunProcess(ours);
        if (!reference.Ok || !run.Ok) {
            state.SkipWithError("a process failed");
            break;
        }
        referenceTimes.push_back(reference.Seconds);
        times.push_back(run.Seconds);
        referencePeaks.push_back(reference.PeakMb);
        peaks.push_back(run.PeakMb);
        state.SetIterationTime(run.Seconds);
    }
    bench::ReportBeside(state, times, referenceTimes);
    const double peak = bench::Median(peaks), referencePeak = bench::Median(referencePeaks);
    state.counters["peak_MB"] = peak;
    state.counters["reference_peak_MB"] = referencePeak;
    state.counters["peak_ratio"] = referencePeak > 0 ? peak / referencePeak : 0;
}

BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCsvReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportProcessBesidePython)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace
