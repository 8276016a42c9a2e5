// Loading and saving phone books beside plain system calls on the same bytes, in the
// same run (bench/SideBySide.h: median of several iterations and the ratio):
//   load  = LoadPhoneBook and freeing the loaded book, beside one read() of the file
//           into a buffer touched beforehand (so that no page fault is counted);
//   save  = the journaled SavePhoneBook, beside one write() + fsync() of the same bytes;
//   floor = what any load of this contact model does before it reads a single text:
//           the file's bytes read through the loader's 2 MB buffer and the contacts
//           made, in fresh memory as the loader makes them, then freed; beside the
//           load's reference. The load's ratio can come no nearer than this one.
// Two books: every one of the 57 texts filled (book 0), and a sparse book where 8 of
// the 57 texts are filled (book 1), as in most real books; 10,000, 100,000 and
// 1,000,000 contacts for the load, so that its growth can be read off ns_per_contact.
//
// Counters: bytes is the book file's size; peak_heap_per_file_byte is the most heap a
// load holds at once (counted by the replaced operator new) divided by the file size;
// maxrss_per_file_byte is the growth of the resident set of a fresh process that loads
// the book once, divided by the file size.
#include "core/DateTime.h"
#include "core/FileIO.h"
#include "core/HugePages.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/TempDir.h"  // tests/core
#include "bench/SideBySide.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <new>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------
// A counting allocator: the heap held now and the most held since the last reset.

namespace {
// Counting is on only for the untimed pass that measures the peak.
std::atomic<bool> counting{false};
std::atomic<int64_t> heapNow{0};
std::atomic<int64_t> heapPeak{0};

void* Counted(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (!counting.load(std::memory_order_relaxed)) return p;
    const int64_t now = heapNow += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {}
    return p;
}

void Uncounted(void* p) {
    if (!p) return;
    if (counting.load(std::memory_order_relaxed)) heapNow -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

void* operator new(size_t size) { return Counted(size); }
void* operator new[](size_t size) { return Counted(size); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }

namespace {
void* CountedAligned(size_t size, std::align_val_t align) {
    void* p = std::aligned_alloc(static_cast<size_t>(align), (size + static_cast<size_t>(align) - 1) & ~(static_cast<size_t>(align) - 1));
    if (!p) throw std::bad_alloc();
    if (!counting.load(std::memory_order_relaxed)) return p;
    const int64_t now = heapNow += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {}
    return p;
}
} // namespace

void* operator new(size_t size, std::align_val_t align) { return CountedAligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return CountedAligned(size, align); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }

namespace vl {
namespace {

std::string Pick(const char* const* words, size_t count, uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return words[(seed >> 8) % count];
}

enum BookKind { kAllFields = 0, kSparse = 1 };

// A book whose 57 texts are all filled with values of the lengths people type, or
// (sparse) one where only names, two phones, a mail address and the address are.
TPhoneBook MakeBook(int count, int kind) {
    static const char* const kFirst[] = {"Anne", "Bertrand", "Chlo\xe9", "Dmitri", "\xc9milie", "Fran\xe7ois", "Gwen", "Hugo"};
    static const char* const kLast[] = {"Martin", "Lef\xe8vre", "O'Connor", "Nakamura", "Schr\xf6" "der", "Garc\xed" "a", "Dubois"};
    static const char* const kCity[] = {"Lyon", "Saint-\xc9tienne", "Montr\xe9" "al", "K\xf6ln", "Bruxelles", "Gen\xe8ve"};
    TPhoneBook book;
    SetDefaultCategories(book);
    book.Contacts.resize(static_cast<size_t>(count));
    uint32_t seed = 7;
    for (int i = 0; i < count; ++i) {
        TEnreg& r = book.Contacts[static_cast<size_t>(i)];
        const std::string first = Pick(kFirst, 8, seed), last = Pick(kLast, 7, seed), city = Pick(kCity, 6, seed);
        const std::string n = std::to_string(i);
        const std::string mail = first.substr(0, 3) + "." + last.substr(0, 4) + n + "@example.org";
        r.Locked = i % 10 == 0;
        r.Category = i % 8;
        if (kind == kSparse) {
            r.FirstName = first;
            r.Surname = last;
            r.Phone1 = "+33 4 78 " + n;
            r.Mobile = "+33 6 12 " + n;
            r.EMail1 = mail;
            r.Street = n + " rue des Tilleuls";
            r.City = city;
            r.PostalCode = "69003";
            continue;
        }
        for (int f = 0; f < kTextFieldCount; ++f) r.Text(f) = "+33 4 78 " + n;  // phones and the rest
        r.FirstName = first;
        r.Surname = last;
        r.Title = "Dr";
        r.Nickname = first.substr(0, 4);
        r.Street = n + " rue des Tilleuls\r\nB\xe2timent C";
        r.City = city;
        r.PostalCode = "69003";
        r.State = "Rh\xf4ne";
        r.Country = "France";
        r.Birthday = std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) + "/19" + std::to_string(50 + i % 50);
        r.EMail1 = mail;
        r.EMail2 = "home." + mail;
        r.EMail3 = "old." + mail;
        r.Web1 = "https://example.org/~" + n;
        r.Web2 = "https://blog.example.org/" + n;
        r.Comment = "Met at the conference in " + city + ".\r\nLikes caf\xe9 cr\xe8me \x80 and \xbd price.";
        r.Company = last + " & Fils";
        r.CompanyStreet = "ZI des Peupliers\r\n" + n + " all\xe9" "e B";
        r.CompanyCity = city;
        r.CompanyEMail1 = "contact" + n + "@example.com";
        r.CompanyEMail2 = "sales" + n + "@example.com";
        r.CompanyEMail3 = "support" + n + "@example.com";
        r.CompanyWeb = "https://www.example.com/" + n;
        r.Department = "Research";
        r.Job = "Engineer";
        r.Assistant = Pick(kFirst, 8, seed);
        for (int c = 0; c < kChildCount; ++c) r.Children[static_cast<size_t>(c)] = Pick(kFirst, 8, seed);
        r.Spouse = Pick(kFirst, 8, seed) + " " + last;
    }
    return book;
}

// One saved book, its size and a buffer of that size touched once (the read reference).
struct Fixture {
    int count = 0, kind = 0;
    test::TempDir dir;
    std::string book = dir.File("big.kxd");
    std::string raw = dir.File("raw.bin");
    size_t size = 0;
    std::unique_ptr<char[]> buffer;
    TBookLoadOptions options;
    Fixture(int n, int k) : count(n), kind(k) {
        SetShortDateFormat("dd/mm/yyyy");
        {
            TPhoneBook b = MakeBook(count, kind);
            SavePhoneBook(book, b);
        }
        size = ReadWholeFile(book).size();
        buffer = std::make_unique_for_overwrite<char[]>(size);
        std::memset(buffer.get(), 1, size);
        options.DefaultIconsFile = std::string(VL_SOURCE_DIR) + "/" + kDefaultImageListRelative;
    }
};

// One book at a time: the million-contact books are big.
Fixture& Shared(int count, int kind) {
    static std::unique_ptr<Fixture> f;
    if (!f || f->count != count || f->kind != kind) {
        f.reset();
        f = std::make_unique<Fixture>(count, kind);
    }
    return *f;
}

// The most heap that f() holds at once, beyond what was held before.
template <typename F>
int64_t PeakHeap(F f) {
    heapNow = 0;
    heapPeak = 0;
    counting = true;
    f();
    counting = false;
    return heapPeak.load();
}

// The resident-set growth of a fresh process (this program started again) that loads
// the book once. A forked copy would start with this process's high-water mark.
constexpr const char* kRssChildVariable = "VL_PHONE_BOOK_RSS_CHILD";

double MaxRssGrowth(const Fixture& f) {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = 0;
    const std::string command = std::string(kRssChildVariable) + "='" + f.book + "' '" + self + "'";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return -1;
    double grown = -1;
    if (std::fscanf(child, "%lf", &grown) != 1) grown = -1;
    ::pclose(child);
    return grown;
}

int RssChild(const char* book) {
    TBookLoadOptions options;
    options.DefaultIconsFile = std::string(VL_SOURCE_DIR) + "/" + kDefaultImageListRelative;
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    const auto result = LoadPhoneBook(book, options);
    ::getrusage(RUSAGE_SELF, &after);
    std::printf("%ld\n", (after.ru_maxrss - before.ru_maxrss) * 1024L);
    return result.Book.ContactCount() > 0 ? 0 : 1;
}

bool ReadWhole(const Fixture& f) {
    const int fd = ::open(f.book.c_str(), O_RDONLY);
    const ssize_t got = ::read(fd, f.buffer.get(), f.size);
    ::close(fd);
    benchmark::DoNotOptimize(f.buffer.get());
    return got == static_cast<ssize_t>(f.size);
}

// Args: contacts, book kind.
void BM_Load(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    bool ok = true;
    bench::SideBySide(
        state,
        [&] {
            auto result = LoadPhoneBook(f.book, f.options);
            ok = ok && result.Book.ContactCount() == f.count;
        },  // the book is freed here, inside the timed part
        [&] { ok = ReadWhole(f) && ok; });
    if (!ok) state.SkipWithError("wrong contact count or short read");
    state.counters["bytes"] = static_cast<double>(f.size);
    state.counters["ns_per_contact"] = state.counters["median_ms"] * 1e6 / f.count;
    const int64_t peak = PeakHeap([&] { benchmark::DoNotOptimize(LoadPhoneBook(f.book, f.options)); });
    state.counters["peak_heap_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(f.size);
    state.counters["maxrss_per_file_byte"] = MaxRssGrowth(f) / static_cast<double>(f.size);
}

// Args: contacts, book kind.
void BM_LoadFloor(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    constexpr size_t kChunk = size_t{2} << 20;
    bool ok = true;
    bench::SideBySide(
        state,
        [&] {
            const int fd = ::open(f.book.c_str(), O_RDONLY);
            auto* buffer = static_cast<char*>(::operator new(kChunk, std::align_val_t{kChunk}));
            ::madvise(buffer, kChunk, MADV_HUGEPAGE);
            std::vector<TEnreg> contacts;
            ReserveInHugePages(contacts, static_cast<uint64_t>(f.count), f.size / 4);
            size_t read = 0;
            for (ssize_t got; (got = ::read(fd, buffer, kChunk)) > 0;) {
                benchmark::DoNotOptimize(buffer);
                read += static_cast<size_t>(got);
                // The contacts whose records the bytes read so far hold.
                const auto made = static_cast<size_t>(static_cast<double>(f.count) * static_cast<double>(read) /
                                                      static_cast<double>(f.size));
                while (contacts.size() < made) contacts.emplace_back();
            }
            ::close(fd);
            ::operator delete(buffer, std::align_val_t{kChunk});
            ok = ok && read == f.size && contacts.size() == static_cast<size_t>(f.count);
        },
        [&] { ok = ReadWhole(f) && ok; });
    if (!ok) state.SkipWithError("short read");
    state.counters["bytes"] = static_cast<double>(f.size);
}

// Args: contacts, book kind. The journaled save beside write() + fsync() of its bytes.
void BM_Save(benchmark::State& state) {
    Fixture& f = Shared(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TPhoneBook book = LoadPhoneBook(f.book, f.options).Book;
    const std::string out = f.dir.File("saved.kxd");
    const std::string data = ReadWholeFile(f.book);
    bool ok = true;
    bench::SideBySide(
        state, [&] { SavePhoneBook(out, book); },
        [&] {
            const int fd = ::open(f.raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const ssize_t put = ::write(fd, data.data(), data.size());
            ::fsync(fd);
            ::close(fd);
            ok = ok && put == static_cast<ssize_t>(data.size());
        });
    if (!ok) state.SkipWithError("short write");
    const int64_t peak = PeakHeap([&] { SavePhoneBook(out, book); });
    state.counters["bytes"] = static_cast<double>(f.size);
    state.counters["peak_heap_per_file_byte"] = static_cast<double>(peak) / static_cast<double>(f.size);
}

BENCHMARK(BM_Load)
    ->ArgNames({"contacts", "sparse"})
    ->Args({10000, kAllFields})->Args({10000, kSparse})
    ->Args({100000, kAllFields})->Args({100000, kSparse})
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)
    ->ArgNames({"contacts", "sparse"})
    ->Args({1000000, kAllFields})->Args({1000000, kSparse})
    ->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor)
    ->ArgNames({"contacts", "sparse"})
    ->Args({100000, kAllFields})->Args({100000, kSparse})
    ->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)
    ->ArgNames({"contacts", "sparse"})
    ->Args({100000, kAllFields})->Args({100000, kSparse})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl

int main(int argc, char** argv) {
    if (const char* book = std::getenv(vl::kRssChildVariable)) return vl::RssChild(book);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
