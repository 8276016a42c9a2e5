// Importing a 100,000-row delimited file (reading it, splitting it into values and
// making the contacts) beside Python's csv module reading the same file in the
// same run.
#include "exchange/ContactExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ExportFields.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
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

BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PythonCsvReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
