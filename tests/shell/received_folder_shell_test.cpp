// The received faxes' folder (the book's) read at start through the whole
// window: thousands of faxes no record lists are listed beside the window,
// in one write of the received-fax log, the window shown before that look
// ends; a FIFO put in a listed fax's place never holds the faxes manager's
// Received page nor the start.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxServerEvents.h"
#include "faxdesk/gui/FaxesManager.h"

#include "core/PhoneBookFile.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/Startup.h"
#include "fax/FaxImage.h"

#include "FaxDeskShell.h"
#include "QtTestApp.h"
#include "ScriptedCalls.h"
#include "ShellHome.h"
#include "core/TempDir.h"

#include <QApplication>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;

namespace {

// Feeds a FIFO a writer should the program wait on it for a minute, so that
// a hang ends as a failure.
class FifoGuard {
public:
    explicit FifoGuard(std::string fifo) : fifo_(std::move(fifo)) {
        watch_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!done_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) {
                hung_ = true;
                const int fd = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (fd >= 0) ::close(fd);
            }
        });
    }
    ~FifoGuard() { Done(); }
    // Whether the program was found waiting on the FIFO.
    bool Done() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        if (watch_.joinable()) watch_.join();
        return hung_;
    }

private:
    std::string fifo_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::atomic<bool> hung_{false};
    std::thread watch_;
};

class ReceivedFolderTest : public test::ShellHomeTest {
protected:
    // A received fax of one page whose record was never written.
    static void PlantUnlisted(const std::string& file, int n) {
        FaxFileHeader h = FaxFileHeader::Fresh();
        h.SetStationID("CALLER " + std::to_string(n));
        h.FDateTime = DosDateTimeNow();
        h.PageCount = 1;
        h.Unrecorded = 1;
        FaxPageHeader p;
        p.ImgLength = 200;
        p.ImgFlags = kPageHighRes;
        const auto hb = h.ToBytes();
        const auto pb = p.ToBytes();
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(hb.data()), hb.size());
        out.write(reinterpret_cast<const char*>(pb.data()), pb.size());
        out << std::string(200, '\0');
    }
    // The window with its start-up run; hold is run on the look's thread as it begins.
    std::unique_ptr<TFVellichorum> Start(const std::function<void()>& hold = {}) {
        return test::StartFaxDeskWindow(bookFile, [&](TFVellichorum& window) {
            if (auto* events = Events(window); events && hold) events->OnUnlistedScanStarts = hold;
        });
    }
    static TFaxServerEvents* Events(TFVellichorum& window) {
        return window.findChild<TFaxServerEvents*>("FaxServerEvents");
    }
    // The Received page's file and pages columns, as the faxes manager shows them.
    static std::pair<QStringList, QStringList> ReceivedPage(TFVellichorum& window) {
        std::pair<QStringList, QStringList> shown;
        test::OnReceivedPage(window, [&](TFFaxesManager& m) {
            shown = {test::Column(m.LVReceived, 1), test::Column(m.LVReceived, 4)};
        });
        return shown;
    }

};

TEST_F(ReceivedFolderTest, ThousandsOfUnlistedFaxesAreListedInOneWriteBesideTheShownWindow) {
    constexpr int kFaxes = 2000;
    for (int n = 1; n <= kFaxes; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "FAX%05d.fxi", n);
        PlantUnlisted(home.File(name), n);
    }
    const std::string log = ReceivedFaxLogFileName(bookFile);
    const std::string logName = std::filesystem::path(log).filename().string();
    // Every write of the log replaces it: counted as it is renamed into place.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, home.Path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    const auto writes = [&] {
        static int count = 0;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                if ((e->mask & IN_MOVED_TO) && e->len && logName == e->name) ++count;
                p += sizeof(inotify_event) + e->len;
            }
        return count;
    };

    // The look is held as it begins: the window is shown all the same.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto window = Start([released] { released.wait(); });
    ASSERT_TRUE(window->SetupDone());
    EXPECT_TRUE(window->isVisible());
    TFaxServerEvents* events = Events(*window);
    ASSERT_TRUE(events);
    EXPECT_TRUE(events->ListingUnlistedFaxes());
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(std::filesystem::exists(log));
    release.set_value();
    ASSERT_TRUE(test::WaitUntil([&] { return !events->ListingUnlistedFaxes(); }, 120000));
    // One write for them all, each once, in the order they came.
    EXPECT_EQ(writes(), 1);
    const std::vector<TFaxLogRecu> records = ReadReceivedFaxLog(log);
    ASSERT_EQ(records.size(), static_cast<size_t>(kFaxes));
    EXPECT_EQ(records.front().Sender, "CALLER 1");
    EXPECT_EQ(records.back().Sender, "CALLER 2000");
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(home.File("FAX01000.fxi"), h), 0);
    EXPECT_EQ(h.Unrecorded, 0);
    const auto [files, pages] = ReceivedPage(*window);
    EXPECT_EQ(files.size(), kFaxes);
    window.reset();
    // Started again: nothing more to list, nothing written.
    window = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return !Events(*window)->ListingUnlistedFaxes(); }, 120000));
    EXPECT_EQ(writes(), 0 + 1);
    EXPECT_EQ(ReadReceivedFaxLog(log).size(), static_cast<size_t>(kFaxes));
    ::close(watch);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(ReceivedFolderTest, AFifoInPlaceOfAListedFaxHoldsNeitherTheReceivedPageNorTheStart) {
    const std::string first = home.File("FAX00001.fxi"), second = home.File("FAX00002.fxi");
    PlantUnlisted(first, 1);
    PlantUnlisted(second, 2);
    auto window = Start();
    ASSERT_TRUE(test::WaitUntil([&] { return !Events(*window)->ListingUnlistedFaxes(); }, 60000));
    EXPECT_EQ(ReceivedPage(*window).second, (QStringList{"1", "1"}));
    // Its file replaced by a FIFO: the page fills at once, the FIFO's row without pages.
    ASSERT_EQ(::unlink(first.c_str()), 0);
    ASSERT_EQ(::mkfifo(first.c_str(), 0600), 0);
    {
        FifoGuard guard(first);
        const auto [files, pages] = ReceivedPage(*window);
        EXPECT_FALSE(guard.Done()) << "the Received page waited on the FIFO";
        EXPECT_EQ(files, (QStringList{"FAX00001.fxi", "FAX00002.fxi"}));
        EXPECT_EQ(pages, (QStringList{"", "1"}));
    }
    window.reset();
    // Nor the start, with one more FIFO among the faxes.
    ASSERT_EQ(::mkfifo(home.File("FAX00003.fxi").c_str(), 0600), 0);
    {
        FifoGuard guard(first);
        FifoGuard other(home.File("FAX00003.fxi"));
        window = Start();
        ASSERT_TRUE(test::WaitUntil([&] { return !Events(*window)->ListingUnlistedFaxes(); }, 90000));
        const auto [files, pages] = ReceivedPage(*window);
        EXPECT_FALSE(guard.Done());
        EXPECT_FALSE(other.Done());
        EXPECT_EQ(files, (QStringList{"FAX00001.fxi", "FAX00002.fxi"}));
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

} // namespace
