// Base64 and quoted-printable encoding of a 10 MB attachment, beside GNU
// coreutils base64 on the same file in the same run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "mail/NetBuffers.h"
#include "mail/NetEncoders.h"

extern char** environ;

namespace {

constexpr std::size_t kFileSize = 10 * 1024 * 1024;

class NullSink final : public vl::ByteSink {
public:
    void WriteBytes(const char* data, std::size_t count) override {
        benchmark::DoNotOptimize(data);
        bytes += count;
    }
    std::size_t bytes = 0;
};

// Random bytes (a compressed picture looks like this) or text-like lines.
const std::string& TestFile(bool text) {
    static std::string paths[2];
    std::string& path = paths[text ? 1 : 0];
    if (path.empty()) {
        path = "/tmp/vl-mail-bench-" + std::to_string(::getpid()) + (text ? "-text.txt" : "-random.bin");
        std::mt19937_64 rng(42);
        std::string data(kFileSize, '\0');
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (!text) {
                data[i] = static_cast<char>(rng());
            } else {
                const unsigned r = static_cast<unsigned>(rng() % 64);
                data[i] = r == 0 ? '\n' : r < 9 ? ' ' : r == 9 ? '\xE9' : static_cast<char>('a' + r % 26);
            }
        }
        std::ofstream(path, std::ios::binary) << data;
        std::atexit([] {
            for (const auto& p : paths)
                if (!p.empty()) std::remove(p.c_str());
        });
    }
    return path;
}

void BM_Base64Attachment(benchmark::State& state) {
    const std::string& path = TestFile(false);
    for (auto _ : state) {
        NullSink sink;
        vl::TNetMessageEncoderMIME().EncodeFile(path, sink);
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_Base64Attachment)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same file through quoted-printable, read and written in 64 KiB blocks.
void QuotedPrintableFile(benchmark::State& state, bool text) {
    const std::string& path = TestFile(text);
    std::string block(65536, '\0'), out;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        NullSink sink;
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
            out.clear();
            vl::TNetEncoderQuotedPrintable::EncodeInto(std::string_view(block.data(), static_cast<std::size_t>(in.gcount())), out);
            sink.WriteBytes(out.data(), out.size());
        }
        benchmark::DoNotOptimize(sink.bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
void BM_QuotedPrintableRandom(benchmark::State& state) { QuotedPrintableFile(state, false); }
void BM_QuotedPrintableText(benchmark::State& state) { QuotedPrintableFile(state, true); }
BENCHMARK(BM_QuotedPrintableRandom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuotedPrintableText)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: `base64 FILE > /dev/null` (GNU coreutils, 76-column lines).
void BM_CoreutilsBase64(benchmark::State& state) {
    const std::string& path = TestFile(false);
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"base64", path.c_str(), nullptr};
        pid_t pid;
        if (posix_spawnp(&pid, "base64", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("cannot run base64");
            break;
        }
        posix_spawn_file_actions_destroy(&fa);
        int status;
        ::waitpid(pid, &status, 0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_CoreutilsBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
