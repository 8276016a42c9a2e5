// The contact-list report of 10,000 contacts rendered to PDF by the band engine,
// beside Qt printing the same text through QTextDocument to PDF in the same run;
// both give the time per page.
#include "exchange/ReportTemplate.h"
#include "exchange/ReportVariables.h"
#include "exchange/gui/ReportEngine.h"

#include "core/FileIO.h"
#include "core/Language.h"
#include "QtTestApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

#include <chrono>

#include <unistd.h>

#include <cstdlib>

using namespace vl;

namespace {

// Makes one set of 10,000 invented contacts and prints it to PDF by two paths, each with its own
// clock inside the loop. The band path parses a template once, then feeds the engine through
// callbacks that step a cursor over a selection and look up named values for the contact under it.
// The document path joins names, phones and mail address into one string and lets Qt lay it out.
// Both divide their summed milliseconds by the iterations and by the page count of the last run,
// so layouts of different length can be compared.
constexpr int kContacts = 10000;

// Built on the first call and kept until exit, so both benchmarks print the same records. The
// numbers are not padded and repeat after 100: contacts 7 and 107 both get a phone ending in "45
// 7".
const std::vector<TEnreg>& Contacts() {
    static const std::vector<TEnreg> contacts = [] {
        std::vector<TEnreg> v(kContacts);
        for (int i = 0; i < kContacts; ++i) {
            v[i].FirstName = "First" + std::to_string(i);
            v[i].Surname = "Surname" + std::to_string(i);
            v[i].Phone1 = "+33 1 23 45 " + std::to_string(i % 100);
            v[i].Mobile = "+33 6 11 22 " + std::to_string(i % 100);
            v[i].EMail1 = "person" + std::to_string(i) + "@example.test";
        }
        return v;
    }();
    return contacts;
}

// An unset or empty TMPDIR falls back to /tmp. The process id keeps runs side by side apart, and
// name keeps the two benchmarks apart.
std::string Pdf(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/vl-report-bench-" + std::to_string(::getpid()) + name;
}

void BM_BandEngineContactList(benchmark::State& state) {
    test::App();
    const ReportTemplate t = ParseReportTemplate(ReadWholeFile(std::string(VL_SOURCE_DIR) + "/Template/Contact list.vrt"));
    // One entry more than count: index 10,000 repeats contact 9,999, so an entry read just past
    // the end still names an element of Contacts().
    std::vector<int32_t> selection(kContacts + 1);
    for (int i = 0; i < kContacts; ++i) selection[i] = i;
    selection[kContacts] = kContacts - 1;
    int32_t count = kContacts, cursor = 0;
    // The walk is given addresses of these locals and the callbacks capture them by reference, so
    // they have to outlive every PrintReport call below.
    ReportWalk walk{&selection, &count, &cursor};
    ReportSource s;
    s.First = [&] { walk.First(); };
    s.Eof = [&] { return walk.Eof(); };
    s.Next = [&] { walk.Next(); };
    s.Count = count;
    // Contact values are tried first; a name that yields none falls through to the labels.
    s.Value = [&](const std::string& name) -> std::optional<std::string> {
        if (auto v = ReportValueVariable(name, Contacts()[static_cast<size_t>(walk.Current())])) return v;
        return ReportLabelVariable(name, Texts(), "Birthday:");
    };
    const std::string pdf = Pdf("-band.pdf");
    int pages = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        SetupReportPrinter(t, printer);
        pages = PrintReport(t, s, printer);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ::unlink(pdf.c_str());
    state.counters["pages"] = pages;
    state.counters["ms_per_page"] = ms / static_cast<double>(state.iterations()) / std::max(pages, 1);
}

void BM_QTextDocumentSameText(benchmark::State& state) {
    test::App();
    QString text;
    for (const TEnreg& c : Contacts())
        text += QString::fromStdString(c.FirstName + " " + c.Surname + "\t" + c.Phone1 + "\t" + c.Mobile + "\t" + c.EMail1 + "\n");
    const std::string pdf = Pdf("-doc.pdf");
    int pages = 0;
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QTextDocument doc;
        QFont font(QStringLiteral("Sans"));
        font.setPointSizeF(9);
        doc.setDefaultFont(font);
        doc.setPlainText(text);
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf));
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        // The layout has to measure with the printer's metrics before the page size is given in
        // printer pixels. A4 less 12 mm on each side leaves 186 x 273 mm. With a page height set,
        // print() keeps this pagination, so pageCount() below matches the PDF.
        doc.documentLayout()->setPaintDevice(&printer);
        doc.setPageSize(printer.pageLayout().paintRectPixels(printer.resolution()).size());
        doc.print(&printer);
        pages = doc.pageCount();
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    ::unlink(pdf.c_str());
    state.counters["pages"] = pages;
    // The max keeps a run that reported no pages from dividing by zero.
    state.counters["ms_per_page"] = ms / static_cast<double>(state.iterations()) / std::max(pages, 1);
}

BENCHMARK(BM_BandEngineContactList)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_QTextDocumentSameText)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
