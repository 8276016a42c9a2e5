// The main window over a 100,000-contact book, offscreen, each command beside its
// reference in the same run (bench/SideBySide.h: medians and the ratio):
//   open         = the Open command (read, tree fill, status bar, birthdays) beside
//                  loading the book and filling a bare tree with it (goal 1.5x);
//   find         = one Find step right after a filter change, beside the filter change;
//   move         = a first-letter change that moves the contact to another group,
//                  beside a change that keeps its letter (the item stays put);
//   save         = the Save command beside the journaled save of the same book alone;
//   close_no     = closing the window after answering "No" to the save question, and
//                  freeing it, beside freeing a loaded book.
// The window must never be busy for long: each median_ms is to be read against ~200 ms.
#include "core/Categories.h"
#include "core/DateTime.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/TempDir.h"  // tests/core
#include "core/gui/ContactTree.h"
#include "core/gui/DetailEditor.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/ExitWindow.h"
#include "core/gui/FindWindow.h"
#include "core/gui/MainFrame.h"
#include "core/gui/MainWindowCommands.h"
#include "core/gui/Startup.h"
#include "bench/SideBySide.h"
#include "bench/core/WindowBenchHome.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace vl {
namespace {

constexpr int kContacts = 100000;

// A program folder with the program's files and one saved book of 100,000 contacts
// (names over the whole alphabet, phones, mail, address, eight categories).
struct Home : bench::ProgramHome {
    Home() {
        TPhoneBook b;
        SetDefaultCategories(b);
        b.Contacts.resize(kContacts);
        uint32_t seed = 11;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < kContacts; ++i) {
            TEnreg& c = b.Contacts[static_cast<size_t>(i)];
            std::string first(1, static_cast<char>('A' + (next() >> 8) % 26));
            for (int k = 0; k < 5; ++k) first += static_cast<char>('a' + (next() >> 8) % 26);
            c.FirstName = first;
            c.Surname = "Surname" + std::to_string(i);
            c.Phone1 = "+33 4 78 " + std::to_string(i);
            c.EMail1 = first + std::to_string(i) + "@example.org";
            c.City = "Lyon";
            c.Category = i % 8;
        }
        SaveBook(std::move(b));
    }
};

Home& Shared() {
    static Home home;
    return home;
}

// The real main window, plugged as the program plugs it; questions answered here.
struct Window {
    std::unique_ptr<TMainFrame> window;
    MainWindowCommands* commands = nullptr;
    std::function<void(QDialog&)> onDialog;
    explicit Window(Home& home) {
        window = std::make_unique<TMainFrame>();
        commands = &PlugMainWindow(*window);
        window->ChooseBookFile = [&home](bool) { return QString::fromStdString(home.book); };
        window->SavePrompt = [](QWidget*) { return TFExit::kNo; };
        window->ExitPrompt = [](QWidget*) { return TFExit::kNo; };
        window->ExecDialog = [this](QDialog& d) {
            if (onDialog) onDialog(d);
            return static_cast<int>(QDialog::Rejected);
        };
        window->resize(900, 700);
        window->show();
        QApplication::processEvents();
    }
    void Open() {
        window->RunCommand("TBOpenClick");
        QApplication::processEvents();
    }
    ContactTree& Tree() const { return commands->Tree(); }
};

void BM_Open(benchmark::State& state) {
    Home& home = Shared();
    Window w(home);
    // The reference replaces its own book and refills its own tree each time, as Open
    // replaces the window's (the old book and the old items are freed in both).
    QWidget host;
    TPhoneBook book;
    ContactTree tree(book, &host);
    host.show();
    bench::SideBySide(
        state,
        [&] { w.Open(); },
        [&] {
            book = LoadPhoneBook(home.book, home.Options()).Book;
            tree.RebuildContactTree();
            QApplication::processEvents();
        });
    state.counters["contacts"] = w.window->Book().ContactCount();
}

void BM_FindAfterFilterChange(benchmark::State& state) {
    Home& home = Shared();
    Window w(home);
    w.Open();
    int filter = 1;
    // The text of a contact far down the book, in the chosen category.
    w.onDialog = [&](QDialog& d) {
        auto* find = static_cast<TFFind*>(&d);
        find->show();  // fills the field list
        find->hide();
        const int target = kContacts - 8 + filter;
        find->Edit1->setText(QString::fromStdString("Surname" + std::to_string(target)));
        find->combobox1->setCurrentIndex(1);  // the surname
        find->CheckBox1->setChecked(true);
        if (find->FindNext() != target) std::abort();
    };
    QComboBox* combo = w.window->ICBChoise();
    bench::SideBySide(
        state,
        [&] {
            w.window->RunCommand("TBFindClick");
            QApplication::processEvents();
        },
        [&] {
            filter = filter == 1 ? 2 : 1;
            combo->setCurrentIndex(filter);
            w.Tree().ICBChoiseClick();
            QApplication::processEvents();
        });
}

void BM_FirstLetterMove(benchmark::State& state) {
    Home& home = Shared();
    Window w(home);
    w.Open();
    const int32_t contact = kContacts / 2;
    w.Tree().FocusContact(contact);
    w.commands->Editor().ListClick();
    auto* edit = w.commands->Editor().findChild<QLineEdit*>(QStringLiteral("FlatEdit1"));
    bool toZ = true;
    bench::SideBySide(
        state,
        [&] {
            edit->setText(toZ ? QStringLiteral("Zed") : QStringLiteral("Abe"));
            QApplication::processEvents();
            toZ = !toZ;
        },
        [&] {
            edit->setText(toZ ? QStringLiteral("Abel") : QStringLiteral("Zeno"));  // same letter as now
            QApplication::processEvents();
        });
    if (w.Tree().FocusedContact() != contact) state.SkipWithError("the moved contact lost the focus");
}

void BM_Save(benchmark::State& state) {
    Home& home = Shared();
    Window w(home);
    w.Open();
    const std::string copy = home.dir.File("books/reference.kxd");
    bench::SideBySide(
        state,
        [&] {
            w.window->Book().BookModified = true;
            w.window->RunCommand("TBSaveClick");
            QApplication::processEvents();
        },
        [&] { SavePhoneBook(copy, w.window->Book()); });
}

void BM_CloseAfterNo(benchmark::State& state) {
    Home& home = Shared();
    std::unique_ptr<Window> w;
    std::vector<double> subject, reference;
    for (auto _ : state) {
        {
            TBookLoadResult loaded = LoadPhoneBook(home.book, home.Options());
            reference.push_back(bench::TimeOnce([&] { TPhoneBook gone = std::move(loaded.Book); }));
        }
        w = std::make_unique<Window>(home);
        w->Open();
        w->window->Book().BookModified = true;
        w->window->UpdateStatusBar();
        const double t = bench::TimeOnce([&] {
            w->window->close();
            QApplication::processEvents();
            w.reset();
        });
        subject.push_back(t);
        state.SetIterationTime(t);
    }
    bench::ReportBeside(state, subject, reference);
}

BENCHMARK(BM_Open)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAfterFilterChange)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLetterMove)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseAfterNo)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
