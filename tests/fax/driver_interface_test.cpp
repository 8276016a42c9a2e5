// The fax printer hand-off: the program's end (TTelFaxDriverInterface) on its
// Unix socket, driven by a driver on another thread.
#include "DriverPeer.h"
#include "JobTestUtil.h"
#include "core/Errors.h"
#include "core/Language.h"
#include "core/TempDir.h"
#include "fax/FaxDriverChannel.h"
#include "fax/TelFaxDriverInterface.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <QElapsedTimer>

using namespace vl;
using namespace vl::test;

namespace {

class DriverInterfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreApp();
        path = dir.File("run/vellichorum/TelFaxCnv");
        iface.OnDocStart = [this](TTelFaxDriverInterface* sender) {
            ++starts;
            EXPECT_EQ(sender, &iface);
            docNames.push_back(sender->DocName());
            if (!nextFileName.empty()) sender->SetFileName(nextFileName);
        };
        iface.OnDocEnd = [this](TTelFaxDriverInterface*) { ++ends; };
        iface.OnRefused = [this](const std::string& reason) { refusals.push_back(reason); };
        iface.Listen(path);
    }

    // A document start through the driver's own client; the answer's text.
    std::string StartDocument(const std::string& docName) {
        TDriverMessage answer;
        std::string error;
        bool ok = false;
        EXPECT_TRUE(ServeWhile([&] { ok = SendDriverMessage(path, deDocStart, docName, true, 10000, answer, error); }));
        EXPECT_TRUE(ok) << error;
        return answer.Text;
    }
    RawExchange Raw(const std::vector<uint8_t>& bytes, bool closeAfter = false) {
        RawExchange ex;
        EXPECT_TRUE(ServeWhile([&] { ex = SendRaw(path, bytes, closeAfter); }));
        // Let the program see the close of the connection too.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return ex;
    }

    TempDir dir;
    std::string path;
    TTelFaxDriverInterface iface;
    std::string nextFileName;
    int starts = 0, ends = 0;
    std::vector<std::string> docNames, refusals;
};

TEST_F(DriverInterfaceTest, SocketIsPrivateToTheUser) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(dir.File("run/vellichorum").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(iface.Listening());
}

TEST_F(DriverInterfaceTest, DocumentStartIsAnsweredWithTheHandlersFileName) {
    // A handler that leaves the name answers the default.
    EXPECT_EQ(StartDocument("Letter to the bank"), TTelFaxDriverInterface::kDefaultFileName);
    ASSERT_EQ(starts, 1);
    EXPECT_EQ(docNames.back(), "Letter to the bank");
    EXPECT_EQ(iface.DocName(), "Letter to the bank");

    nextFileName = "/home/anne/books/F_12_13_26 14_05.fxi";
    EXPECT_EQ(StartDocument("second"), nextFileName);
    // A name of 300 characters is cut to 255 in the answer.
    nextFileName = "/" + std::string(299, 'n');
    EXPECT_EQ(StartDocument("third"), nextFileName.substr(0, 255));
    EXPECT_EQ(iface.FileName().size(), 300u);

    // The document end on a connection of its own, naming the file or not.
    EXPECT_TRUE(Raw(MessageBytes(deDocEnd, nextFileName.substr(0, 255))).Connected);
    EXPECT_TRUE(Raw(MessageBytes(deDocEnd, "")).Connected);
    EXPECT_EQ(ends, 2);
    EXPECT_TRUE(refusals.empty());
}

// A document start that was answered and whose end never comes (the driver
// gave the document up) is told: when the next document starts, since the
// driver hands over one at a time, or when the time for the end is up. A
// document that ended, the program's own pages and a closed service tell
// nothing.
TEST_F(DriverInterfaceTest, AStartWhoseEndNeverComesIsTold) {
    using Lost = std::pair<std::string, std::string>;
    std::vector<Lost> lost;
    iface.OnDocNotEnded = [&](TTelFaxDriverInterface* sender, const std::string& doc, const std::string& file) {
        EXPECT_EQ(sender, &iface);
        lost.emplace_back(doc, file);
    };
    nextFileName = "/home/anne/F_1.fxi";
    StartDocument("ended");
    EXPECT_TRUE(Raw(MessageBytes(deDocEnd, nextFileName)).Connected);
    ASSERT_EQ(ends, 1);
    nextFileName = "/home/anne/F_2.fxi";
    StartDocument("given up");
    EXPECT_TRUE(lost.empty());
    nextFileName = "/home/anne/F_3.fxi";
    StartDocument("next");
    EXPECT_EQ(lost, (std::vector<Lost>{{"given up", "/home/anne/F_2.fxi"}}));

    // The time for the end is up.
    iface.DocEndTimeoutMs = 1;
    nextFileName = "/home/anne/F_4.fxi";
    StartDocument("late");
    // Its own end may be up already on a slow machine (the start itself waits
    // on the event loop): the one before it is told first all the same.
    ASSERT_GE(lost.size(), 2u);
    EXPECT_EQ(lost[1], (Lost{"next", "/home/anne/F_3.fxi"}));
    QElapsedTimer clock;
    clock.start();
    while (lost.size() < 3 && clock.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_EQ(lost.size(), 3u);
    EXPECT_EQ(lost[2], (Lost{"late", "/home/anne/F_4.fxi"}));

    // The program's own pages go from start to end in process.
    iface.DoDocStart("own page");
    iface.DoDocEnd();
    // A started document the service is closed on.
    nextFileName = "/home/anne/F_5.fxi";
    iface.DocEndTimeoutMs = 60000;
    StartDocument("closed on");
    iface.Close();
    iface.Listen(path);
    nextFileName = "/home/anne/F_6.fxi";
    StartDocument("after");
    EXPECT_TRUE(Raw(MessageBytes(deDocEnd, nextFileName)).Connected);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(lost.size(), 3u);
    EXPECT_EQ(ends, 3);
}

TEST_F(DriverInterfaceTest, NothingToDoAndEmptyConnectionsAreIgnored) {
    const RawExchange nothing = Raw(MessageBytes(deNothing, "ignored"));
    EXPECT_TRUE(nothing.Connected);
    EXPECT_TRUE(nothing.Reply.empty());
    EXPECT_TRUE(Raw({}, true).Connected);
    EXPECT_EQ(starts + ends, 0);
    EXPECT_TRUE(refusals.empty());
}

TEST_F(DriverInterfaceTest, MalformedMessagesAreRefusedAndTheServiceGoesOn) {
    std::vector<uint8_t> oversized = MessageBytes(deDocStart, "big");
    oversized.resize(4096, 'x');
    std::vector<uint8_t> shortStart = MessageBytes(deDocStart, "short");
    shortStart.resize(100);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool closeAfter;
        const char* reason;
    } cases[] = {
        {"oversized", oversized, false, "oversized"},
        {"short", shortStart, true, "short message"},
        {"unknown event", MessageBytes(7, "x"), false, "Unknown incoming event encountered:7"},
        {"answer event from a driver", MessageBytes(deAnswer, "/etc/passwd"), false, "Unknown incoming event"},
        {"end of another file", MessageBytes(deDocEnd, "/tmp/other.fxi"), false, "another file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = refusals.size();
        const RawExchange ex = Raw(c.bytes, c.closeAfter);
        EXPECT_TRUE(ex.Connected);
        EXPECT_TRUE(ex.Reply.empty());
        ASSERT_EQ(refusals.size(), before + 1);
        EXPECT_NE(refusals.back().find(c.reason), std::string::npos) << refusals.back();
        // The next document is still served.
        nextFileName = "/tmp/next.fxi";
        EXPECT_EQ(StartDocument("after"), "/tmp/next.fxi");
    }
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(iface.RefusedCount(), 5);
}

TEST_F(DriverInterfaceTest, AnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    // Open the way so that only the program's own check stands.
    ::chmod(dir.Path().c_str(), 0755);
    ::chmod(dir.File("run").c_str(), 0755);
    ::chmod(dir.File("run/vellichorum").c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    bool childDone = false;
    int status = -1;
    ServeWhile([&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
            const RawExchange ex = SendRaw(path, MessageBytes(deDocStart, "intruder"));
            ::_exit(!ex.Connected ? 11 : ex.Reply.empty() ? 0 : 12);
        }
        ::waitpid(pid, &status, 0);
        childDone = true;
    });
    ASSERT_TRUE(childDone);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(starts, 0);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("user 65534"), std::string::npos);
    EXPECT_EQ(StartDocument("own user"), TTelFaxDriverInterface::kDefaultFileName);
}

TEST_F(DriverInterfaceTest, ADocumentWaitsWhileTheHandlerOfAnotherRuns) {
    // The end handler shows a modal window (here: an event loop of its own);
    // a document start that arrives meanwhile is answered after it returns.
    std::thread second;
    std::atomic<bool> answered{false};
    std::string secondAnswer;
    int startsSeenInside = -1;
    iface.OnDocEnd = [&](TTelFaxDriverInterface*) {
        ++ends;
        second = std::thread([&] {
            TDriverMessage answer;
            std::string error;
            if (SendDriverMessage(path, deDocStart, "queued", true, 20000, answer, error)) secondAnswer = answer.Text;
            answered = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (iface.WaitingMessages() == 0 && clock.elapsed() < 20000)
            PumpEvents();
        startsSeenInside = starts;
        nextFileName = "/tmp/after-the-window.fxi";
    };
    Raw(MessageBytes(deDocEnd, ""));
    QElapsedTimer clock;
    clock.start();
    while (!answered && clock.elapsed() < 20000) PumpEvents();
    second.join();
    EXPECT_EQ(startsSeenInside, 0);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(secondAnswer, "/tmp/after-the-window.fxi");
}

TEST_F(DriverInterfaceTest, SecondServerIsRefusedAndAStaleSocketIsReplaced) {
    TTelFaxDriverInterface other;
    EXPECT_THROW(other.Listen(path), Exception);
    try {
        other.Listen(path);
    } catch (const Exception& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to create named pipe. Error:"), std::string::npos);
    }
    // The first one still serves.
    EXPECT_EQ(StartDocument("still here"), TTelFaxDriverInterface::kDefaultFileName);

    // A socket left behind by a program that died: nobody answers on it.
    const std::string stale = dir.File("stale/vellichorum/TelFaxCnv");
    {
        TTelFaxDriverInterface died;
        died.Listen(stale);
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, stale.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    TTelFaxDriverInterface restarted;
    EXPECT_NO_THROW(restarted.Listen(stale));
    EXPECT_TRUE(restarted.Listening());
}

// A socket folder that cannot be made (its parent is read-only): the error
// says why as a file's error in the user's language (the program's text
// table), not in the system's words alone.
TEST(DriverInterfaceErrorTest, ASocketFolderThatCannotBeMadeSaysWhyInTheUsersWords) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    CoreApp();
    TempDir dir;
    std::filesystem::create_directories(dir.File("closed"));
    ReadOnlyFolder readOnly(dir.File("closed"));
    ASSERT_TRUE(readOnly.ReadOnly());
    const TextTables saved = Texts();
    Texts()[TextTable::ProgramTexts][kTxtFileNotFound] = "there is no such folder";
    std::string said;
    try {
        TTelFaxDriverInterface iface;
        iface.Listen(dir.File("closed/vellichorum/TelFaxCnv"));
    } catch (const Exception& e) {
        said = e.what();
    }
    Texts() = saved;
    EXPECT_NE(said.find("Unable to create named pipe. Error:" + std::to_string(ENOENT)), std::string::npos) << said;
    EXPECT_NE(said.find(": there is no such folder)"), std::string::npos) << said;
}

TEST(DriverMessageTest, EncodingAndDecoding) {
    const TDriverMessageBytes bytes = EncodeDriverMessage(deDocStart, std::string(300, 'a'));
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 255);
    EXPECT_EQ(bytes[256], 'a');
    const TDriverMessageBytes shortText = EncodeDriverMessage(deAnswer, "/x.fxi");
    EXPECT_EQ(shortText[1], 6);
    EXPECT_EQ(shortText[8], 0);  // zero after the text
    TDriverMessage m;
    std::string error;
    ASSERT_TRUE(DecodeDriverMessage(shortText.data(), shortText.size(), m, error));
    EXPECT_EQ(m.Event, deAnswer);
    EXPECT_EQ(m.Text, "/x.fxi");
    EXPECT_FALSE(DecodeDriverMessage(shortText.data(), 256, m, error));
    EXPECT_NE(error.find("short"), std::string::npos);
}

TEST(DriverMessageTest, SocketPaths) {
    // One runtime folder for every user: each user's socket lies under the user's number.
    ::setenv("VELLICHORUM_RUNTIME_DIR", "/tmp/rt", 1);
    EXPECT_EQ(DriverSocketPath(), "/tmp/rt/" + std::to_string(::getuid()) + "/vellichorum/TelFaxCnv");
    EXPECT_EQ(DriverSocketPathForUser(1000), "/tmp/rt/1000/vellichorum/TelFaxCnv");
    ::unsetenv("VELLICHORUM_RUNTIME_DIR");
    EXPECT_EQ(DriverSocketPathForUser(1000), "/run/user/1000/vellichorum/TelFaxCnv");
    ::setenv("VELLICHORUM_HOME", "/tmp/home", 1);
    EXPECT_EQ(DriverSocketPath(), "/tmp/home/run/vellichorum/TelFaxCnv");
    ::unsetenv("VELLICHORUM_HOME");
}

} // namespace
