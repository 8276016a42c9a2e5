// The faxing tab refreshed for a newly selected contact in a book of 100,000
// contacts with 100 faxing lists (1,000 members each) and 10,000 sent-fax
// records (1 to 5 recipients each), shown and painted offscreen, beside the
// refresh of the tab of an empty book. Goal: under 20 ms a selection.
#include "faxdesk/gui/FaxingPage.h"
#include "QtTestApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QTreeWidget>

#include <cstdlib>
#include <random>

namespace vl {
namespace {

constexpr int kContacts = 100000;

TPhoneBook BigBook() {
    TPhoneBook book;
    std::mt19937 random(4321);
    book.Contacts.resize(kContacts);
    for (int i = 0; i < kContacts; ++i) {
        book.Contacts[static_cast<size_t>(i)].FirstName = "First" + std::to_string(i);
        book.Contacts[static_cast<size_t>(i)].Surname = "Surname" + std::to_string(i);
        book.Contacts[static_cast<size_t>(i)].Fax = "01 23 45 " + std::to_string(i % 100);
    }
    for (int l = 0; l < 100; ++l) {
        TFaxingList list;
        list.Name = "Faxing list " + std::to_string(l);
        for (int m = 0; m < 1000; ++m) list.Members.push_back(static_cast<int32_t>(random() % kContacts));
        book.FaxingLists.push_back(std::move(list));
    }
    for (int r = 0; r < 10000; ++r) {
        TSendFaxes fax;
        fax.Date = "12 13 26";
        fax.Time = "14 05";
        fax.FaxFile = "/home/user/books/F_12_13_26 14_05.fxi";
        const int n = 1 + static_cast<int>(random() % 5);
        // Half the records go to the first 200 contacts, so selections meet rows.
        for (int k = 0; k < n; ++k)
            fax.Recipients.push_back(static_cast<int32_t>(random() % (r % 2 ? 200 : kContacts)));
        book.SentFaxes.push_back(std::move(fax));
    }
    return book;
}

void BM_SelectContactInBigBook(benchmark::State& state) {
    test::App();
    TPhoneBook book = BigBook();
    TFaxingPage page(nullptr, book);
    page.resize(540, 600);
    page.show();
    int32_t contact = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        page.SetSelectedContact(contact);
        QApplication::processEvents();  // layout and paint of the refilled views
        rows += static_cast<std::size_t>(page.LVFaxHistory->topLevelItemCount());
        contact = (contact + 7) % 200;
    }
    state.counters["history_rows"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SelectContactInBigBook)->Unit(benchmark::kMillisecond);

void BM_EmptyTabRefresh(benchmark::State& state) {
    test::App();
    TPhoneBook book;
    book.Contacts.resize(1);
    TFaxingPage page(nullptr, book);
    page.resize(540, 600);
    page.show();
    for (auto _ : state) {
        page.SetSelectedContact(0);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_EmptyTabRefresh)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
