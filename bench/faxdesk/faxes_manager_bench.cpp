// Opening the faxes manager on 1,000 job files (3 recipients each) and 10,000
// log records (9,000 sent or failed, 1,000 received): the window made, both
// logs read and all four pages built, offscreen. Beside it, in the same run,
// the reference: reading those files with one read each. Goal: under 500 ms.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxesManagerModel.h"
#include "faxdesk/gui/FaxesManager.h"
#include "fax/TelFaxJobHandler.h"
#include "core/ProgramFolder.h"

#include "bench/SideBySide.h"
#include "core/TempDir.h"
#include "fax/FaxTestUtil.h"
#include "QtTestApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTreeWidget>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {
namespace {

QApplication& App() {
    // The shipped language files (the result texts of the pages).
    static const bool folderSet = (SetProgramFolder(VL_SOURCE_DIR), true);
    (void)folderSet;
    return test::App();
}

constexpr int kJobs = 1000;
constexpr int kSent = 9000;
constexpr int kReceived = 1000;

struct Fixture {
    test::TempDir home;
    std::string book = home.File("Friends.kxd");
    std::string jobs = home.File("jobs") + "/";
    std::vector<std::string> files;
    Fixture() {
        std::filesystem::create_directories(jobs);
        const std::string image = home.File("F_1.fxi");
        if (test::WriteFxi(image, {test::Raster(100, test::Line(1728 / 8, 0))}, 1728, true) != 0)
            throw std::runtime_error("no fax image");
        for (int j = 0; j < kJobs; ++j) {
            const std::string job = jobs + "F_" + std::to_string(j) + ".fxj";
            TFaxRecipientRec r;
            r.PhoneNumber = "01 23 45 " + std::to_string(j);
            r.HeaderRecipient = "Recipient " + std::to_string(j);
            r.SendTime = 46370.5;
            TTelFaxJobHandler::CreateJobFile(image, "", "", "Sender " + std::to_string(j), job, r);
            TTelFaxJobHandler::AppendRecipient(job, r);
            TTelFaxJobHandler::AppendRecipient(job, r);
            files.push_back(job);
        }
        std::vector<TFaxLog> sent(kSent);
        for (size_t i = 0; i < sent.size(); ++i)
            sent[i] = {"Clients", "01 23 45 67", "Recipient " + std::to_string(i), image, "ACME fax", "",
                       static_cast<int16_t>(i % 7 ? 0 : -8064), 46370.5};
        SaveSentFaxLog(FaxLogFileName(book), sent);
        std::vector<TFaxLogRecu> received(kReceived, TFaxLogRecu{"REMOTE", image, 46371.5});
        SaveReceivedFaxLog(ReceivedFaxLogFileName(book), received);
        files.push_back(FaxLogFileName(book));
        files.push_back(ReceivedFaxLogFileName(book));
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

// Every job file and both logs read once, whole, with one read each.
size_t ReadEachOnce(const std::vector<std::string>& names) {
    std::string buffer;
    size_t total = 0;
    for (const std::string& name : names) {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        ::fstat(fd, &st);
        buffer.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) total += static_cast<size_t>(n);
        ::close(fd);
    }
    return total;
}

// The window made and shown, both logs read and all four pages built.
void BM_OpenFaxesManager(benchmark::State& state) {
    App();
    Fixture& f = Files();
    TFaxesManagerContext context;
    context.BookFileName = f.book;
    context.JobFolder = f.jobs;
    context.Language = "English";
    int rows = 0;
    bench::SideBySide(
        state,
        [&] {
            TFFaxesManager manager(nullptr, context);
            manager.FormShow();
            manager.TSOnholdShow();
            manager.TSErrorShow();
            manager.TSReceivedShow();
            manager.show();
            QApplication::processEvents();
            rows = manager.LVSend->topLevelItemCount() + manager.LVError->topLevelItemCount() +
                   manager.LVOnHold->topLevelItemCount() + manager.LVReceived->topLevelItemCount();
        },
        [&] { benchmark::DoNotOptimize(ReadEachOnce(f.files)); });
    state.counters["rows"] = rows;
}
BENCHMARK(BM_OpenFaxesManager)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The model alone: the four pages' rows from the files, without a window.
void BM_FaxesManagerRows(benchmark::State& state) {
    Fixture& f = Files();
    TFaxManagerTexts texts{[](int16_t code) { return std::to_string(code); },
                           [](TDateTime t) { return std::to_string(static_cast<int>(t)); },
                           [](TDateTime) { return std::string("12:00"); }};
    bench::SideBySide(
        state,
        [&] {
            const auto sent = ReadFaxLog(FaxLogFileName(f.book));
            const auto received = ReadReceivedFaxLog(ReceivedFaxLogFileName(f.book));
            size_t n = SentPageRows(sent, false, texts).size() + SentPageRows(sent, true, texts).size() +
                       ReceivedPageRows(received, texts).size() + OnHoldPageRows(f.jobs, texts).size();
            benchmark::DoNotOptimize(n);
        },
        [&] { benchmark::DoNotOptimize(ReadEachOnce(f.files)); });
}
BENCHMARK(BM_FaxesManagerRows)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace vl
