// Exporting 100,000 contacts with every field to each of the three formats, and a
// sparse book of as many contacts to delimited text, beside writing the same number
// of bytes with one write() (and fsync) in the same run.
#include "exchange/ContactExport.h"
#include "exchange/ExportFields.h"

#include "core/FileIO.h"

#include "bench/SideBySide.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace vl;

namespace {

constexpr int kContacts = 100000;

const TPhoneBook& Book() {
    static const TPhoneBook book = [] {
        TPhoneBook b;
        b.Contacts.resize(kContacts);
        for (int k = 0; k < kContacts; ++k) {
            TEnreg& c = b.Contacts[static_cast<size_t>(k)];
            for (int n = 0; n < kTextFieldCount; ++n) c.Text(n) = "value " + std::to_string(k) + "/" + std::to_string(n);
            c.Comment = "first line; it's\r\nsecond line";
            c.Street = "12 Main Street\r\nFlat 3";
            // As a book read from its file holds it: the texts of a contact in one block.
            c = TEnreg(c);
        }
        return b;
    }();
    return book;
}

// Names, two phones, a mail address and the address, with the accented letters of
// a French book; every other field empty.
const TPhoneBook& SparseBook() {
    static const TPhoneBook book = [] {
        static const char* const kFirst[] = {"Anne", "Chlo\xe9", "\xc9milie", "Fran\xe7ois", "Hugo"};
        static const char* const kCity[] = {"Lyon", "Saint-\xc9tienne", "Montr\xe9" "al", "Gen\xe8ve"};
        TPhoneBook b;
        b.Contacts.resize(kContacts);
        for (int k = 0; k < kContacts; ++k) {
            TEnreg& c = b.Contacts[static_cast<size_t>(k)];
            const std::string n = std::to_string(k);
            c.FirstName = kFirst[k % 5];
            c.Surname = "Martin" + n;
            c.Phone1 = "+33 4 78 " + n;
            c.Mobile = "+33 6 12 " + n;
            c.EMail1 = "anne.martin" + n + "@example.org";
            c.Street = n + " rue des Tilleuls";
            c.City = kCity[k % 4];
            c.PostalCode = "69003";
            c = TEnreg(c);
        }
        return b;
    }();
    return book;
}

// The book a format's benchmark exports.
const TPhoneBook& BookFor(int format) { return format == 3 ? SparseBook() : Book(); }

const std::vector<int32_t>& Selection() {
    static const std::vector<int32_t> s = [] {
        std::vector<int32_t> v(kContacts);
        for (int k = 0; k < kContacts; ++k) v[static_cast<size_t>(k)] = k;
        return v;
    }();
    return s;
}

std::vector<int> AllFields() {
    std::vector<int> f;
    for (int i = 0; i < kExchangeFieldCount; ++i) f.push_back(i);
    return f;
}

std::string Path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vl-export-bench-" + std::to_string(::getpid()) + name;
}

std::vector<std::string> HtmlTemplate() {
    std::string item = "<tr>";
    for (const auto& f : kExchangeFields) item += "<td>" + std::string(f.Tag) + "</td>";
    item += "</tr>";
    return {"<html><body><h1>$$FILENAME $$DATE</h1><table>", "$$ITEM_BEGIN", item, "$$ITEM_END", "</table></body></html>"};
}

std::string MakeBytes(int format) {
    switch (format) {
    case 0: return ExpandTemplate(HtmlTemplate(), Book(), Selection());
    case 1:
    case 3: {
        DelimitedOptions o;
        o.Fields = AllFields();
        return ExportDelimited(BookFor(format), Selection(), o);
    }
    default: {
        SqlOptions o;
        o.Fields = AllFields();
        o.Drop = o.Create = true;
        return ExportSqlScript(Book(), Selection(), o);
    }
    }
}

void OneWrite(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
}

void Write(int format, const ExportSink& sink) {
    switch (format) {
    case 0: ExpandTemplate(HtmlTemplate(), Book(), Selection(), sink); break;
    case 1:
    case 3: {
        DelimitedOptions o;
        o.Fields = AllFields();
        ExportDelimited(BookFor(format), Selection(), o, sink);
        break;
    }
    default: {
        SqlOptions o;
        o.Fields = AllFields();
        o.Drop = o.Create = true;
        ExportSqlScript(Book(), Selection(), o, sink);
    }
    }
}

// As the export window writes: the writer streams its pieces into a temporary file
// beside the target, which is synced and renamed over it.
void BM_Export(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    BookFor(format);
    const std::string path = Path("-export");
    size_t size = 0;
    for (auto _ : state) {
        size = 0;
        WriteExportFile(path, [&](const ExportSink& sink) {
            Write(format, [&](std::string_view piece) {
                size += piece.size();
                sink(piece);
            });
        });
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// The writer streaming into a plain file (no sync, no rename), like the reference.
void BM_ExportOneWrite(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    BookFor(format);
    const std::string path = Path("-export1");
    size_t size = 0;
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size = 0;
        Write(format, [&](std::string_view piece) {
            if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) std::abort();
            size += piece.size();
        });
        ::close(fd);
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The writer alone: its pieces handed to a sink that keeps nothing.
void BM_ExportNoFile(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    BookFor(format);
    size_t size = 0;
    for (auto _ : state) {
        size = 0;
        Write(format, [&](std::string_view piece) { size += piece.size(); });
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

// The reference: the same number of bytes, ready in memory, written with one write().
void BM_ReferenceOneWrite(benchmark::State& state) {
    const std::string bytes(MakeBytes(static_cast<int>(state.range(0))).size(), 'x');
    const std::string path = Path("-reference");
    for (auto _ : state) OneWrite(path, bytes);
    ::unlink(path.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// The reference with the fsync the program's atomic write adds.
void BM_ReferenceOneWriteFsync(benchmark::State& state) {
    const std::string bytes(MakeBytes(static_cast<int>(state.range(0))).size(), 'x');
    const std::string path = Path("-referencesync");
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        ::fsync(fd);
        ::close(fd);
    }
    ::unlink(path.c_str());
}

// The export as the window writes it (WriteExportFile: temporary file, fsync,
// rename) beside write()+fsync() of as many bytes, ready in memory, in the same run.
void BM_ExportBesideWriteFsync(benchmark::State& state) {
    const int format = static_cast<int>(state.range(0));
    BookFor(format);
    const std::string bytes(MakeBytes(format).size(), 'x');
    const std::string path = Path("-beside"), reference = Path("-beside-reference");
    bench::SideBySide(
        state,
        [&] { WriteExportFile(path, [&](const ExportSink& sink) { Write(format, sink); }); },
        [&] {
            const int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
            ::fsync(fd);
            ::close(fd);
        });
    ::unlink(path.c_str());
    ::unlink(reference.c_str());
    state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
}

// Arguments: 0 HTML template, 1 delimited text, 2 SQL script, 3 delimited text of
// the sparse book.
BENCHMARK(BM_Export)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportOneWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportNoFile)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceOneWrite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceOneWriteFsync)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportBesideWriteFsync)->DenseRange(0, 3)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace
