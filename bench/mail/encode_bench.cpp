// Base64 and quoted-printable encoding of 10 MB, beside GNU coreutils base64 on the
// same bytes in the same run.
//
// The quoted-printable figure is a whole 10 MB text body written the way a message is
// sent (TNetMessageWriter: line preparation, the encoder, the chunks to the sink; the
// writer test checks with Python's quopri that it decodes back). It is taken twice:
// in this process, and as a whole process (this program started again to read the
// body file and write the message to /dev/null) beside `base64 FILE > /dev/null`, also
// a whole process, on the same file (each less its start-up). Counters: median_ms,
// reference_ms (coreutils) and ratio (goal: at most 1).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "bench/SideBySide.h"
#include "mail/BigTextBody.h"  // tests/mail
#include "mail/NetBuffers.h"
#include "mail/NetEncoders.h"
#include "mail/NetMessageClient.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 10 * 1024 * 1024;
constexpr const char* kWriterChildVariable = "VL_ENCODE_BENCH_WRITER_CHILD";

class NullSink final : public vl::ByteSink {
public:
    void WriteBytes(const char* data, std::size_t count) override {
        benchmark::DoNotOptimize(data);
        bytes += count;
    }
    std::size_t bytes = 0;
};

class FdSink final : public vl::ByteSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    void WriteBytes(const char* data, std::size_t count) override {
        while (count > 0) {
            const ssize_t n = ::write(fd_, data, count);
            if (n <= 0) return;
            data += n;
            count -= static_cast<std::size_t>(n);
        }
    }

private:
    int fd_;
};

struct Files {
    std::string random, text;
    std::vector<std::string> lines;  // the text file's lines
    Files() {
        const std::string base = "/tmp/vl-mail-bench-" + std::to_string(::getpid());
        random = base + "-random.bin";
        text = base + "-body.txt";
        std::mt19937_64 rng(42);
        std::string data(kFileSize, '\0');
        for (auto& c : data) c = static_cast<char>(rng());
        std::ofstream(random, std::ios::binary) << data;
        lines = vl::test::BigTextBodyLines(kFileSize);
        std::ofstream out(text, std::ios::binary);
        for (const auto& l : lines) out << l << "\r\n";
    }
    ~Files() {
        std::remove(random.c_str());
        std::remove(text.c_str());
    }
};

const Files& TestFiles() {
    static Files files;
    return files;
}

std::size_t FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<std::size_t>(in.tellg());
}

// The body file's lines (CR LF ends) made into one quoted-printable message and written.
int WriterChild(const char* path) {
    std::string data;
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0) return 1;
    data.resize(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)));
    const bool whole = ::pread(fd, data.data(), data.size(), 0) == static_cast<ssize_t>(data.size());
    ::close(fd);
    if (!whole) return 1;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < data.size();) {
        std::size_t end = data.find("\r\n", start);
        if (end == std::string::npos) end = data.size();
        lines.emplace_back(data, start, end - start);
        start = end + 2;
    }
    vl::TNetMessage m;
    vl::test::SetBigTextBody(m, std::move(lines));
    FdSink sink(1);
    vl::TNetMessageWriter(sink).WriteMessage(m);
    return 0;
}

// Runs argv with its output to /dev/null and waits for it.
bool RunToNull(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Self() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
}

void BM_Base64Attachment(benchmark::State& state) {
    const std::string& path = TestFiles().random;
    for (auto _ : state) {
        NullSink sink;
        vl::TNetMessageEncoderMIME().EncodeFile(path, sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Base64Attachment)->Unit(benchmark::kMillisecond)->UseRealTime();

// In this process: a message holding the 10 MB body written by the message writer,
// beside coreutils base64 (a whole process) on the body file.
void BM_QuotedPrintableBodyInProcess(benchmark::State& state) {
    const Files& f = TestFiles();
    vl::TNetMessage m;
    vl::test::SetBigTextBody(m, f.lines);
    bool ok = true;
    std::size_t bytes = 0;
    vl::bench::SideBySide(
        state,
        [&] {
            NullSink sink;
            vl::TNetMessageWriter(sink).WriteMessage(m);
            bytes = sink.bytes;
        },
        [&] { ok = RunToNull({"base64", f.text}) && ok; });
    if (!ok) state.SkipWithError("cannot run base64");
    state.counters["encoded_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(f.text)));
}
BENCHMARK(BM_QuotedPrintableBodyInProcess)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// Whole processes on the same file: this program writing the body as a message, and
// `base64 FILE`. Each process's start-up (the same program on an empty file) is taken
// off its time: this program loads some seventy shared libraries, which take longer
// than coreutils needs for the whole 10 MB. Counters: net_ms and net_reference_ms, the
// medians less start-up, and net_ratio.
void BM_QuotedPrintableBodyProcess(benchmark::State& state) {
    const Files& f = TestFiles();
    const std::string self = Self();
    const std::string empty = f.text + ".empty";
    std::ofstream{empty};
    bool ok = true;
    auto writer = [&](const std::string& path) {
        ok = RunToNull({self}, {std::string(kWriterChildVariable) + "=" + path}) && ok;
    };
    auto base64 = [&](const std::string& path) { ok = RunToNull({"base64", path}) && ok; };
    std::vector<double> writerStart, base64Start;
    for (int k = 0; k < 9; ++k) {
        writerStart.push_back(vl::bench::TimeOnce([&] { writer(empty); }));
        base64Start.push_back(vl::bench::TimeOnce([&] { base64(empty); }));
    }
    vl::bench::SideBySide(state, [&] { writer(f.text); }, [&] { base64(f.text); });
    std::remove(empty.c_str());
    if (!ok) state.SkipWithError("a child failed");
    const double net = state.counters["median_ms"] - vl::bench::Median(writerStart) * 1e3;
    const double netReference = state.counters["reference_ms"] - vl::bench::Median(base64Start) * 1e3;
    state.counters["net_ms"] = net;
    state.counters["net_reference_ms"] = netReference;
    state.counters["net_ratio"] = netReference > 0 ? net / netReference : 0;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize(f.text)));
}
BENCHMARK(BM_QuotedPrintableBodyProcess)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

// The random file through coreutils base64, for the attachment figure above.
void BM_CoreutilsBase64(benchmark::State& state) {
    const std::string& path = TestFiles().random;
    for (auto _ : state)
        if (!RunToNull({"base64", path})) {
            state.SkipWithError("cannot run base64");
            break;
        }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CoreutilsBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv(kWriterChildVariable)) return WriterChild(path);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
