// The program killed across a receive: a child process runs the whole main
// window, answering a scripted Class 2 modem into the book's folder, and is
// killed (SIGKILL) before its first page ended, with some pages stored, with
// every page stored before the call's end, and at the call's finish before
// and after the fax's record is written, also the finish of a call the
// caller cut after page 1 of 2. After each kill the window starts again on
// the same book and its faxes manager lists every fax stored so far, with all
// its pages, each once; a fax whose receive the kill or its caller cut off
// says so, in English and French; a file left without a page is gone.
#include "faxdesk/FaxLogs.h"
#include "faxdesk/gui/FaxesManager.h"
#include "faxdesk/gui/FaxServerEvents.h"

#include "comm/TelComPort.h"
#include "core/IniFile.h"
#include "core/PhoneBookFile.h"
#include "core/ProgramFolder.h"
#include "core/gui/ErrorGuard.h"
#include "fax/FaxImage.h"
#include "fax/TelFaxServer.h"

#include "FaxDeskShell.h"
#include "QtTestApp.h"
#include "ScriptedCalls.h"
#include "ScriptedModem.h"
#include "ShellHome.h"
#include "core/TempDir.h"
#include "faxdesk/TestFaxes.h"

#include <QAccessible>
#include <QApplication>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace vl;
using vl::test::AccessibleNodeTexts;
using vl::test::Column;

namespace {

// Where the child is killed.
enum class KillAt {
    BeforeFirstPage, // page 1 coming: the test kills it
    PageStored,      // page 1 stored, page 2 coming: the test kills it
    AllPagesStored,  // both pages stored, the end of the document not yet told: the test kills it
    CallEnd,         // the document closed whole, the call not ended: the test kills it
    FinishBeforeRecord,  // at the call's finish, the file closed, before its record: it kills itself
    FinishAfterRecord,   // at the call's finish, its record written: it kills itself
};

constexpr const char* kChildKill = "VL_KILL_CHILD_AT";
constexpr const char* kChildBook = "VL_KILL_CHILD_BOOK";
constexpr const char* kChildModem = "VL_KILL_CHILD_MODEM";

// The child's part (run only in the child, which the test starts with this
// test's name): the whole window on the book, answering the scripted modem,
// until it is killed.
TEST(FaxReceiveKillChild, DISABLED_AnswersUntilKilled) {
    const char* at = std::getenv(kChildKill);
    const char* book = std::getenv(kChildBook);
    const char* modem = std::getenv(kChildModem);
    if (!at || !book || !modem) GTEST_SKIP() << "the kill loop's child only";
    test::App();
    SetProgramFolder(std::getenv("VELLICHORUM_HOME"));
    SetMessageBoxHandler([](QWidget*, const QString&) {});
    auto window = test::StartFaxDeskWindow(book);
    TTelFaxServer* server = window->TelFaxServer;
    window->TelComPort->SetComNumber(7);
    window->TelComPort->SetDevicePathForTesting(modem);
    server->SetFaxClass(fcClass2);
    window->ModemFound = true;
    const KillAt kill = static_cast<KillAt>(std::atoi(at));
    auto finish = server->OnFaxServerFinish;
    server->OnFaxServerFinish = [kill, finish](TTelCustomFaxServer* s, TFaxServerMode mode, int32_t code) {
        if (mode == fsmReceiving && kill == KillAt::FinishBeforeRecord) ::kill(::getpid(), SIGKILL);
        if (finish) finish(s, mode, code);
        if (mode == fsmReceiving && kill == KillAt::FinishAfterRecord) ::kill(::getpid(), SIGKILL);
    };
    server->SetMonitorIncoming(true);
    test::WaitUntil([] { return false; }, 120000);
    ADD_FAILURE() << "not killed";
    std::_Exit(3);
}

class FaxReceiveKillTest : public test::ShellHomeTest {
protected:
    void SetUp() override {
        ShellHomeTest::SetUp();
        ASSERT_EQ(test::WriteBandedFax(pageOne, {120}, {10}, true), 0);
        ASSERT_EQ(test::WriteBandedFax(pageTwo, {6000}, {30}, true), 0);
    }

    // Starts the child on the modem's line; its pid.
    pid_t StartChild(KillAt at, const std::string& modemPath) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {self, "--gtest_filter=FaxReceiveKillChild.DISABLED_AnswersUntilKilled",
                                         "--gtest_also_run_disabled_tests"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.push_back(std::string(kChildKill) + "=" + std::to_string(static_cast<int>(at)));
        env.push_back(std::string(kChildBook) + "=" + bookFile);
        env.push_back(std::string(kChildModem) + "=" + modemPath);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
        return pid;
    }
    // Waits (up to a minute) for the child to end; whether SIGKILL ended it.
    static bool Killed(pid_t child) {
        int status = 0;
        for (int waited = 0; waited < 60000; waited += 20) {
            if (::waitpid(child, &status, WNOHANG) == child) return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return false;
    }
    static int StoredPages(const std::string& fax) {
        FaxFileHeader header;
        return ReadFaxFileHeader(fax, header) == 0 ? header.PageCount : -1;
    }
    static bool WaitFor(const std::function<bool()>& done) {
        for (int waited = 0; waited < 60000 && !done(); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return done();
    }

    std::string pageOne = home.File("one.fxi"), pageTwo = home.File("two.fxi");
};

TEST_F(FaxReceiveKillTest, EveryStoredPageIsListedOnceAfterAKillAcrossAReceive) {
    using SM = vltest::ScriptedModem;
    const std::string first = test::Class2PageData(pageOne), second = test::Class2PageData(pageTwo);
    // The second page is long: the kill with page 1 stored finds part of it
    // written behind the first.
    ASSERT_GT(second.size(), 3 * 4096u);
    struct Case {
        KillAt at;
        const char* language;
        int pages;    // the pages the fax is listed with after the restart (0: not listed, its file gone)
        bool cutOff;  // listed as a fax whose receive was cut off
        bool callerCut = false;  // the caller hangs up after page 1 of 2
    };
    const Case cases[] = {
        {KillAt::PageStored, "English", 1, true},
        {KillAt::AllPagesStored, "French", 2, true},
        {KillAt::CallEnd, "English", 2, false},
        {KillAt::FinishBeforeRecord, "French", 2, false},
        {KillAt::FinishAfterRecord, "English", 2, false},
        {KillAt::PageStored, "French", 1, true},
        {KillAt::FinishBeforeRecord, "English", 1, true, true},
        {KillAt::FinishBeforeRecord, "French", 1, true, true},
        // Last: its file's name is taken again once it is gone.
        {KillAt::BeforeFirstPage, "English", 0, false},
    };
    QStringList names;
    std::vector<const Case*> listed;
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        SCOPED_TRACE("kill " + std::to_string(n) + ", " + c.language);
        const bool french = std::string(c.language) == "French";
        IniFile(SettingsFileName()).WriteString("Preferences", "Language", c.language);
        std::vector<SM::Step> script = SM::Class2AnswerSetUp();
        script.insert(script.end(), {SM::Pause(1000), SM::Reply("RING"), SM::Expect("ATA"), SM::Reply("+FCON"),
                                     SM::Reply("+FTSI:\"CALLER " + std::to_string(n) + "\""),
                                     SM::Reply("+FDCS:1,3,0,2,0,0,0,0"), SM::Reply("OK"), SM::Expect("AT+FDR"),
                                     SM::Reply("CONNECT"), SM::ExpectByte(0x12)});
        if (c.at == KillAt::BeforeFirstPage) {
            // Most of page 1, then nothing more: killed there.
            script.insert(script.end(), {SM::Raw(first.substr(0, first.size() - 10)), SM::Hold()});
        } else {
            script.insert(script.end(), {SM::Raw(first), SM::Reply("+FPTS:1"), SM::Reply("+FET:0"), SM::Reply("OK"),
                                         SM::Expect("AT+FDR")});
        }
        if (c.at == KillAt::BeforeFirstPage) {
        } else if (c.callerCut) {
            // Page 2 of 2 never comes: the caller hangs up.
            script.insert(script.end(), {SM::Reply("NO CARRIER")});
        } else if (c.at == KillAt::PageStored) {
            script.push_back(SM::Reply("CONNECT"));
            script.push_back(SM::ExpectByte(0x12));
            // Most of page 2, then nothing more: killed there.
            script.insert(script.end(), {SM::Raw(second.substr(0, second.size() - 100)), SM::Hold()});
        } else if (c.at == KillAt::AllPagesStored) {
            // Page 2 whole and its status told; the end of the document not yet.
            script.insert(script.end(), {SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(second),
                                         SM::Reply("+FPTS:1"), SM::Hold()});
        } else {
            script.insert(script.end(), {SM::Reply("CONNECT"), SM::ExpectByte(0x12), SM::Raw(second), SM::Reply("+FPTS:1"), SM::Reply("+FET:2"), SM::Reply("OK"),
                                         SM::Expect("AT+FDR")});
            // Killed before the modem reports the hang-up, or at the finish.
            if (c.at == KillAt::CallEnd) script.push_back(SM::Hold());
            else script.insert(script.end(), {SM::Reply("+FHNG:0"), SM::Reply("OK")});
        }
        SM modem(script);
        const std::string fax = home.File("FAX0000" + std::to_string(n) + ".fxi");
        const pid_t child = StartChild(c.at, modem.SlavePath());
        ASSERT_GT(child, 0);
        if (c.at == KillAt::BeforeFirstPage || c.at == KillAt::PageStored || c.at == KillAt::AllPagesStored ||
            c.at == KillAt::CallEnd) {
            const int stored = c.pages;
            // Before page 1 ended: its page begun, no page counted.
            const bool reached = WaitFor([&] {
                std::error_code ec;
                return modem.Holding() && StoredPages(fax) == stored &&
                       (stored > 0 || std::filesystem::file_size(fax, ec) >= kFaxFileHeaderSize + kFaxPageHeaderSize);
            });
            ::kill(child, SIGKILL);
            EXPECT_TRUE(reached) << ::testing::PrintToString(modem.Commands()) << ::testing::PrintToString(modem.Faults());
        }
        ASSERT_TRUE(Killed(child)) << ::testing::PrintToString(modem.Commands());
        if (modem.Holding()) modem.Release();
        ASSERT_TRUE(std::filesystem::exists(fax));

        // Started again: the faxes manager lists every fax once, with its pages.
        if (c.pages > 0) {
            names << QString::fromStdString(std::filesystem::path(fax).filename().string());
            listed.push_back(&c);
        }
        QStringList pages;
        for (const Case* l : listed)
            pages << QString::number(l->pages) + (!l->cutOff ? "" : french ? QString::fromUtf8(", en partie") : ", in part");
        auto window = test::StartFaxDeskWindow(bookFile);
        ASSERT_TRUE(window->SetupDone());
        // The look for faxes no record lists runs beside the window.
        auto* events = window->findChild<TFaxServerEvents*>("FaxServerEvents");
        ASSERT_TRUE(events);
        ASSERT_TRUE(test::WaitUntil([&] { return !events->ListingUnlistedFaxes(); }, 60000));
        // A file a kill left without a page is removed, never listed.
        EXPECT_EQ(std::filesystem::exists(fax), c.pages > 0);
        ASSERT_NO_FATAL_FAILURE(test::OnReceivedPage(*window, [&](TFFaxesManager& m) {
            EXPECT_EQ(Column(m.LVReceived, 1), names);
            EXPECT_EQ(Column(m.LVReceived, 4), pages);
            if (c.pages > 0) {
                EXPECT_EQ(Column(m.LVReceived, 0).last(), "CALLER " + QString::number(n));
            }
            // What a fax cut off says of itself, in the interface's language:
            // cut by the kill, or by its caller (said before the kill came).
            const QString note = c.callerCut ? (french ? QString::fromUtf8("Ce fax est arrivé en partie : le télécopieur "
                                                                         "qui l'envoyait a raccroché avant la suite.")
                                                       : "This fax came in part: the sending machine hung up before the rest.")
                                 : french ? QString::fromUtf8("Ce fax est arrivé en partie : la réception a été "
                                                              "interrompue par l'arrêt du programme.")
                                          : "This fax came in part: the receive was interrupted when the program stopped.";
            const QStringList texts = AccessibleNodeTexts(&m);
            if (c.pages > 0) {
                EXPECT_EQ(texts.contains(names.last() + " | " + note), c.cutOff) << texts.join('\n').toStdString();
            }
        }));
        window.reset();
        // Each once in the log, as the list shows them.
        EXPECT_EQ(ReadReceivedFaxLog(ReceivedFaxLogFileName(bookFile)).size(), listed.size());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

} // namespace
