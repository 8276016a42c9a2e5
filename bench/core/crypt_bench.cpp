// Encryption, decryption and find over a book of 100,000 contacts. Goals: encrypting
// the book in under 1 s; decrypting it within 2x of encrypting it, measured side by
// side in the same run, with no second copy of the book at any moment; a find that
// examines every contact in under 100 ms.
#include "bench/SideBySide.h"
#include "core/BookCrypt.h"
#include "core/Find.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>

// A counting allocator: the heap held now and the most held since the last reset.
namespace {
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

namespace vl {
namespace {

constexpr int kContacts = 100000;

// A filled-in contact: names, an address over two lines, phones, mail, web,
// a birthday, a comment and a child, about 300 bytes of text in 16 fields.
TPhoneBook MakeBook() {
    TPhoneBook book;
    book.Contacts.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        const std::string n = std::to_string(i);
        TEnreg c;
        c.FirstName = "Fran\xE7ois" + n;
        c.Surname = "Lef\xE8vre-Dupont";
        c.Street = n + " rue des Lilas\r\nB\xE2timent " + n;
        c.City = "Saint-\xC9tienne";
        c.PostalCode = "42000";
        c.Country = "France";
        c.Phone1 = "+33 4 77 " + n;
        c.Mobile = "+33 6 12 34 56 78";
        c.Birthday = "12/05/1971";
        c.EMail1 = "francois" + n + "@example.org";
        c.Web1 = "http://www.example.org/~" + n;
        c.Comment = "Met at the trade fair.\r\nPrefers e-mail to phone calls.";
        c.Company = "Soci\xE9t\xE9 G\xE9n\xE9rale des Essais";
        c.Job = "Ing\xE9nieur";
        c.Spouse = "Am\xE9lie";
        c.Children[0] = "L\xE9o";
        c.Category = i % 8;
        book.Contacts.push_back(std::move(c));
    }
    return book;
}

const TPhoneBook& PlainBook() {
    static const TPhoneBook book = MakeBook();
    return book;
}

const TPhoneBook& EncryptedBook() {
    static const TPhoneBook book = [] {
        TPhoneBook b = PlainBook();
        EncryptBook(b, "bench password");
        return b;
    }();
    return book;
}

void BM_EncryptBook(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TPhoneBook book = PlainBook();
        state.ResumeTiming();
        benchmark::DoNotOptimize(EncryptBook(book, "bench password"));
        state.PauseTiming();
        book = TPhoneBook();  // freeing the copy is not part of the pass
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EncryptBook)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DecryptBook(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TPhoneBook book = EncryptedBook();
        state.ResumeTiming();
        if (DecryptBook(book, "bench password") != CryptOutcome::Done) state.SkipWithError("decryption failed");
        state.PauseTiming();
        book = TPhoneBook();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DecryptBook)->Unit(benchmark::kMillisecond)->Iterations(5);

// Decryption beside encryption of the same book in the same run: each iteration
// encrypts a plain book (the reference) and decrypts it again. Counters: the medians,
// their ratio (goal: under 2), and the most heap the decryption holds beyond the book
// itself, divided by the book's heap (a second copy of the book would be about 1).
void BM_DecryptBesideEncrypt(benchmark::State& state) {
    TPhoneBook book = PlainBook();
    bool ok = true;
    bench::SideBySide(
        state, [&] { ok = DecryptBook(book, "bench password") == CryptOutcome::Done && ok; },
        [&] { ok = EncryptBook(book, "bench password") == CryptOutcome::Done && ok; });
    if (!ok || !(book.Contacts == PlainBook().Contacts)) state.SkipWithError("the book did not come back");

    // The heap of the encrypted book, then the most the decryption adds to it.
    heapNow = 0;
    counting = true;
    TPhoneBook encrypted = EncryptedBook();
    counting = false;
    const int64_t bookHeap = heapNow.load();
    heapNow = 0;
    heapPeak = 0;
    counting = true;
    DecryptBook(encrypted, "bench password");
    counting = false;
    state.counters["extra_heap_per_book_heap"] = static_cast<double>(heapPeak.load()) / static_cast<double>(bookHeap);
}
BENCHMARK(BM_DecryptBesideEncrypt)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A text that no contact holds: the walk examines all 100,000 contacts.
void BM_FindAbsent(benchmark::State& state) {
    const TPhoneBook& book = PlainBook();
    const FindQuery query{"absent text", static_cast<int>(state.range(0)), false, 0};
    for (auto _ : state) benchmark::DoNotOptimize(FindNextContact(book, query, 500));
}
BENCHMARK(BM_FindAbsent)->Arg(0)->Arg(22)->Arg(46)->Unit(benchmark::kMillisecond);  // first name, comment, children

void BM_FindAbsentWholeField(benchmark::State& state) {
    const TPhoneBook& book = PlainBook();
    const FindQuery query{"absent text", 1, true, 0};
    for (auto _ : state) benchmark::DoNotOptimize(FindNextContact(book, query, 500));
}
BENCHMARK(BM_FindAbsentWholeField)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
