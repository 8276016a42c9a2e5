// The program's start-up with a 100,000-contact book whose 57 texts are all filled,
// offscreen, beside its reference in the same run (bench/SideBySide.h: medians and the
// ratio):
//   command_line = StartMainWindow as the program's entry runs it (shell/gui/Program.cpp,
//                  with every part the program plugs in), the book named by the first
//                  argument, up to the window shown with its tree filled and the splash
//                  gone;
//   reopened     = the same without an argument: the book is the one the settings name
//                  as open at the last exit;
//   reference    = loading the book and filling a bare contact tree with it.
// Goal: each within 1.5x of its reference. The application object and the single-copy
// check are not counted: they take the same time with any book or none.
#include "core/DateTime.h"
#include "core/IniFile.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"  // tests/core
#include "core/gui/ContactTree.h"
#include "core/gui/ErrorGuard.h"
#include "shell/gui/MainWindow.h"
#include "shell/gui/Program.h"
#include "bench/SideBySide.h"
#include "bench/core/WindowBenchHome.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vl {
namespace {

constexpr int kContacts = 100000;

// Every one of the 57 texts filled with values of the lengths people type.
TPhoneBook AllFieldsBook() {
    static const char* const kFirst[] = {"Anne", "Bertrand", "Chlo\xe9", "Dmitri", "\xc9milie", "Fran\xe7ois", "Gwen", "Hugo"};
    static const char* const kLast[] = {"Martin", "Lef\xe8vre", "O'Connor", "Nakamura", "Schr\xf6" "der", "Garc\xed" "a", "Dubois"};
    static const char* const kCity[] = {"Lyon", "Saint-\xc9tienne", "Montr\xe9" "al", "K\xf6ln", "Bruxelles", "Gen\xe8ve"};
    uint32_t seed = 7;
    auto pick = [&seed](const char* const* words, size_t count) {
        seed = seed * 1664525u + 1013904223u;
        return std::string(words[(seed >> 8) % count]);
    };
    TPhoneBook book;
    SetDefaultCategories(book);
    book.Contacts.resize(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        TEnreg& r = book.Contacts[static_cast<size_t>(i)];
        const std::string first = pick(kFirst, 8), last = pick(kLast, 7), city = pick(kCity, 6);
        const std::string n = std::to_string(i);
        const std::string mail = first.substr(0, 3) + "." + last.substr(0, 4) + n + "@example.org";
        for (int f = 0; f < kTextFieldCount; ++f) r.Text(f) = "+33 4 78 " + n;
        r.FirstName = first + n;
        r.Surname = last;
        r.Title = "Dr";
        r.Street = n + " rue des Tilleuls\r\nB\xe2timent C";
        r.City = city;
        r.PostalCode = "69003";
        r.Country = "France";
        r.Birthday = std::to_string(1 + i % 28) + "/" + std::to_string(1 + i % 12) + "/19" + std::to_string(50 + i % 50);
        r.EMail1 = mail;
        r.Web1 = "https://example.org/~" + n;
        r.Comment = "Met at the conference in " + city + ".\r\nLikes caf\xe9 cr\xe8me.";
        r.Company = last + " & Fils";
        for (int c = 0; c < kChildCount; ++c) r.Children[static_cast<size_t>(c)] = pick(kFirst, 8);
        r.Spouse = pick(kFirst, 8) + " " + last;
        r.Locked = i % 10 == 0;
        r.Category = i % 8;
    }
    return book;
}

// A program folder with the program's files and the saved book.
struct Home : bench::ProgramHome {
    Home() { SaveBook(AllFieldsBook()); }
    // The settings of a program that had the book open at its last exit (or, reopen
    // false, of one that opens nothing by itself).
    void RememberBook(bool reopen) const {
        IniFile ini(SettingsFileName());
        ini.WriteBool("Preferences", "AutoLoad", reopen);
        ini.WriteString("Preferences", "LoadFile", reopen ? book : std::string());
    }
};

Home& Shared() {
    static Home home;
    return home;
}

// One start-up, timed up to the window shown with its tree filled; the window is then
// freed outside the time.
double StartOnce(const QStringList& arguments) {
    std::unique_ptr<TFVellichorum> window;
    const double t = bench::TimeOnce([&] {
        window = StartMainWindow(arguments, PlugEveryPart);
        QApplication::processEvents();
    });
    if (!window->SetupDone() || window->Book().ContactCount() != kContacts || window->List()->topLevelItemCount() == 0)
        std::abort();
    window.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    return t;
}

template <typename Subject>
void StartupBesideLoadAndFill(benchmark::State& state, Subject&& subject) {
    Home& home = Shared();
    QWidget host;
    TPhoneBook book;
    ContactTree tree(book, &host);
    host.show();
    std::vector<double> subjectTimes, referenceTimes;
    for (auto _ : state) {
        referenceTimes.push_back(bench::TimeOnce([&] {
            book = LoadPhoneBook(home.book, home.Options()).Book;
            tree.RebuildContactTree();
            QApplication::processEvents();
        }));
        // The reference's book and items are freed outside both times.
        book = TPhoneBook();
        tree.RebuildContactTree();
        const double t = subject();
        subjectTimes.push_back(t);
        state.SetIterationTime(t);
    }
    bench::ReportBeside(state, subjectTimes, referenceTimes);
}

void BM_StartupCommandLine(benchmark::State& state) {
    Home& home = Shared();
    home.RememberBook(false);
    StartupBesideLoadAndFill(state, [&] { return StartOnce({QString::fromStdString(home.book)}); });
}

void BM_StartupReopened(benchmark::State& state) {
    Home& home = Shared();
    StartupBesideLoadAndFill(state, [&] {
        home.RememberBook(true);
        return StartOnce({});
    });
}

BENCHMARK(BM_StartupCommandLine)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupReopened)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
