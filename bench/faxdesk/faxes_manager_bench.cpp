// Opening the faxes manager on 1,000 job files (3 recipients each) and 10,000
// log records (9,000 sent or failed, 1,000 received): the window made, both
// logs read and all four pages built, offscreen. Beside it, in the same run,
// the reference: reading those files with one read each. Goal: under 500 ms.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/FaxesManagerModel.h"
#include "faxdesk/gui/FaxesManager.h"
#include "fax/TelFaxJobHandler.h"

#include "core/TempDir.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTabWidget>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {
namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "faxes_manager_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A small fax image (header, one page of a few coded lines) is enough: the
// manager never decodes the faxes of a page it builds.
std::string SmallFax() {
    std::string bytes(64 + 16, '\0');
    const char sig[6] = {'F', 'X', 'I', '1', '0', 0x1A};
    std::copy(sig, sig + 6, bytes.begin());
    return bytes + std::string(2000, '\x55');
}

struct Fixture {
    test::TempDir home;
    std::string book = home.File("Friends.kxd");
    std::string jobs = home.File("jobs") + "/";
    std::vector<std::string> files;
    Fixture() {
        std::filesystem::create_directories(jobs);
        const std::string image = home.File("F_1.fxi");
        std::FILE* f = std::fopen(image.c_str(), "wb");
        const std::string fax = SmallFax();
        std::fwrite(fax.data(), 1, fax.size(), f);
        std::fclose(f);
        for (int j = 0; j < 1000; ++j) {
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
        std::vector<TFaxLog> sent(9000);
        for (size_t i = 0; i < sent.size(); ++i) {
            sent[i] = {"Clients", "01 23 45 67", "Recipient " + std::to_string(i), image, "ACME fax", "", 
                       static_cast<int16_t>(i % 7 ? 0 : -8064), 46370.5};
        }
        SaveSentFaxLog(FaxLogFileName(book), sent);
        std::vector<TFaxLogRecu> received(1000, TFaxLogRecu{"REMOTE", image, 46371.5});
        SaveReceivedFaxLog(ReceivedFaxLogFileName(book), received);
        files.push_back(FaxLogFileName(book));
        files.push_back(ReceivedFaxLogFileName(book));
    }
};

Fixture& Files() {
    static Fixture fixture;
    return fixture;
}

void BM_OpenFaxesManager(benchmark::State& state) {
    App();
    Fixture& f = Files();
    TFaxesManagerContext context;
    context.BookFileName = f.book;
    context.JobFolder = f.jobs;
    context.Language = "English";
    for (auto _ : state) {
        TFFaxesManager manager(nullptr, context);
        manager.FormShow();
        manager.TSOnholdShow();
        manager.TSErrorShow();
        manager.TSReceivedShow();
        benchmark::DoNotOptimize(manager.LVOnHold);
    }
}
BENCHMARK(BM_OpenFaxesManager)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The reference: every job file and both logs read once, whole.
void BM_ReadFilesOnce(benchmark::State& state) {
    Fixture& f = Files();
    std::string buffer;
    for (auto _ : state) {
        size_t total = 0;
        for (const std::string& name : f.files) {
            const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            buffer.resize(static_cast<size_t>(st.st_size));
            total += static_cast<size_t>(::read(fd, buffer.data(), buffer.size()));
            ::close(fd);
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadFilesOnce)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
} // namespace vl
