// The contact tree over books of 10,000, 100,000 and 1,000,000 contacts: a full fill
// (over the previous one, and the first one of a new tree), a fill after the category
// filter changed, and the clear when the book closes. Goal: each well under a second at
// 100,000, and growing linearly with the book. Each figure is the median of several
// runs (counter median_ms; ns_per_contact for the growth); the first fill also gives the
// memory the filled tree adds (tree_mb: read it from a run of that case alone, since the
// process may reuse memory an earlier case gave back).
#include "bench/SideBySide.h"
#include "core/gui/ContactTree.h"
#include "QtTestApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace vl {
namespace {

// Random names over the whole alphabet, some lower-case or empty, eight categories.
TPhoneBook BigBook(int count) {
    TPhoneBook book;
    std::mt19937 random(1234);
    auto name = [&] {
        std::string s;
        int length = static_cast<int>(random() % 9);
        for (int k = 0; k < length; ++k) {
            char base = (k == 0 && random() % 4) ? 'A' : 'a';
            s += static_cast<char>(base + random() % 26);
        }
        return s;
    };
    book.Contacts.resize(static_cast<size_t>(count));
    for (TEnreg& c : book.Contacts) {
        c.FirstName = name();
        c.Surname = name();
        c.Category = static_cast<int32_t>(random() % 8);
    }
    book.CategoryCount = 8;
    return book;
}

// The resident memory of the process in megabytes (0 where the system does not say).
double ResidentMegabytes() {
    double mb = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        if (std::fscanf(f, "%ld %ld", &size, &resident) == 2) mb = static_cast<double>(resident) * 4096.0 / (1 << 20);
        std::fclose(f);
    }
    return mb;
}

void Medians(benchmark::State& state, const std::vector<double>& times) {
    const double median = bench::Median(times);
    state.counters["median_ms"] = median * 1e3;
    state.counters["ns_per_contact"] = median * 1e9 / static_cast<double>(state.range(0));
}

// A tree in a shown 300 x 600 window, as the main window has it.
struct ShownTree {
    QWidget host;
    ContactTree tree;
    ShownTree(TPhoneBook& book, bool grouping, bool checkBoxes) : tree(book, &host) {
        ContactTreeOptions options;
        options.GroupByInitial = grouping;
        options.CheckBoxes = checkBoxes;
        tree.SetOptions(options);
        host.resize(300, 600);
        tree.List()->resize(300, 600);
        host.show();
    }
};

void Fill(benchmark::State& state, bool grouping, bool checkBoxes, int filter,
          const QLocale& locale = QLocale::c()) {
    test::App();
    QLocale::setDefault(locale);  // the tree's sort rule follows the user locale
    TPhoneBook book = BigBook(static_cast<int>(state.range(0)));
    ShownTree shown(book, grouping, checkBoxes);
    ContactTree& tree = shown.tree;
    tree.SetFilter(filter);
    std::vector<double> times;
    for (auto _ : state) {
        const double t = bench::TimeOnce([&] {
            tree.RebuildContactTree();
            QApplication::processEvents();  // the view lays out and paints what is visible
        });
        times.push_back(t);
        state.SetIterationTime(t);
    }
    state.counters["shown"] = tree.ShownContactCount();
    Medians(state, times);
    QLocale::setDefault(QLocale::c());
}

void BM_FillGrouped(benchmark::State& state) { Fill(state, true, true, 0); }
// A language locale sorts through collation keys.
void BM_FillGroupedFrench(benchmark::State& state) {
    Fill(state, true, true, 0, QLocale(QLocale::French, QLocale::France));
}
void BM_FillUngrouped(benchmark::State& state) { Fill(state, false, true, 0); }

// The first fill of a new tree, as when a book is opened: no items to take away, and the
// view lays out for the first time.
void BM_FirstFill(benchmark::State& state) {
    test::App();
    TPhoneBook book = BigBook(static_cast<int>(state.range(0)));
    std::vector<double> times;
    int shown = 0;
    double treeMegabytes = 0;
    for (auto _ : state) {
        ShownTree fresh(book, true, true);
        ContactTree& tree = fresh.tree;
        QApplication::processEvents();
        const double before = ResidentMegabytes();
        const double t = bench::TimeOnce([&] {
            tree.RebuildContactTree();
            QApplication::processEvents();
        });
        times.push_back(t);
        state.SetIterationTime(t);
        shown = tree.ShownContactCount();
        treeMegabytes = std::max(treeMegabytes, ResidentMegabytes() - before);
    }
    state.counters["shown"] = shown;
    // What the filled tree adds to the process (the most over the runs: a later run may
    // reuse memory an earlier tree gave back).
    state.counters["tree_mb"] = treeMegabytes;
    Medians(state, times);
}

// Closing the book: the book is emptied and the tree refilled from it, so the clear of
// every item is what is measured. The reference is the same on a tree that holds nothing.
void BM_Clear(benchmark::State& state) {
    test::App();
    const TPhoneBook full = BigBook(static_cast<int>(state.range(0)));
    TPhoneBook book;
    ShownTree shown(book, true, true);
    ContactTree& tree = shown.tree;
    std::vector<double> times, references;
    for (auto _ : state) {
        book = TPhoneBook();
        references.push_back(bench::TimeOnce([&] {
            tree.RebuildContactTree();
            QApplication::processEvents();
        }));
        book = full;
        tree.RebuildContactTree();
        QApplication::processEvents();
        book = TPhoneBook();
        const double t = bench::TimeOnce([&] {
            tree.RebuildContactTree();
            QApplication::processEvents();
        });
        times.push_back(t);
        state.SetIterationTime(t);
    }
    Medians(state, times);
    state.counters["reference_ms"] = bench::Median(references) * 1e3;
}

// Switching the filter back and forth between two categories, as ICBChoiseClick does.
void BM_Refilter(benchmark::State& state) {
    test::App();
    TPhoneBook book = BigBook(static_cast<int>(state.range(0)));
    QWidget host;
    ContactTree tree(book, &host);
    ContactTreeOptions options;
    options.CheckBoxes = true;
    tree.SetOptions(options);
    host.show();
    tree.RebuildContactTree();
    int filter = 1;
    std::vector<double> times;
    for (auto _ : state) {
        const double t = bench::TimeOnce([&] {
            tree.SetFilter(filter);
            tree.ICBChoiseClick();
            QApplication::processEvents();
        });
        times.push_back(t);
        state.SetIterationTime(t);
        filter = filter == 1 ? 2 : 1;
    }
    state.counters["shown"] = tree.ShownContactCount();
    Medians(state, times);
}

// Every command on the focused contact finds its item.
void BM_FindContactNode(benchmark::State& state) {
    test::App();
    TPhoneBook book = BigBook(static_cast<int>(state.range(0)));
    QWidget host;
    ContactTree tree(book, &host);
    tree.RebuildContactTree();
    int32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tree.FindContactNode(i));
        i = (i + 7919) % book.ContactCount();
    }
}

BENCHMARK(BM_FillGrouped)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillGrouped)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillGroupedFrench)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillUngrouped)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FillUngrouped)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstFill)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstFill)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Clear)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Clear)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Refilter)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_Refilter)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_FindContactNode)->Arg(100000);

} // namespace
} // namespace vl
