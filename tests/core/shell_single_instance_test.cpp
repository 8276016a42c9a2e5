// One running copy: the hand-over between real processes of the program.
#include "QtTestApp.h"
#include "EventWait.h"
#include "core/gui/SingleInstance.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

namespace vl {
namespace {

QApplication& App() { return vl::test::App(); }

const QString kProgram = QStringLiteral(VL_BINARY_DIR "/app/vellichorum");

// Runs the event loop until done() or the time is up.
template <class F>
bool WaitFor(F done, int ms) {
    // done() is asked before the deadline, so a condition that already holds succeeds at once.
    // Events run between the checks, because sockets and callbacks in this process move on only
    // while its loop runs.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        vl::test::ProcessEventsFor(2);
    }
    return true;
}

class ShellSingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::filesystem::create_directories(home.Path() / "runtime");
        // Rights for the owner alone, as the XDG rules ask of a runtime folder.
        std::filesystem::permissions(home.Path() / "runtime", std::filesystem::perms::owner_all);
        runtime = QString::fromStdString((home.Path() / "runtime").string());
    }

    // Every copy started here gets the same home and runtime folder, which is how the copies meet
    // each other and not one the user has running. The fixture owns the process; the returned
    // pointer is good until the fixture ends.
    QProcess* StartProgram(const QStringList& args) {
        auto* p = new QProcess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELLICHORUM_HOME", QString::fromStdString(home.Path().string()));
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.Path() / "config").string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->start(kProgram, args);
        processes.emplace_back(p);
        return p;
    }

    // Copies still running are ended and waited for before the temporary home is removed, so none
    // writes into a folder that is being deleted.
    void TearDown() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    test::TempDir home;
    QString runtime;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(ShellSingleInstance, SecondProgramHandsOverToTheFirstAndExitsZero) {
    ASSERT_TRUE(QFileInfo::exists(kProgram)) << "build the program first";
    QProcess* first = StartProgram({});
    ASSERT_TRUE(first->waitForStarted(10000));
    // This object only supplies the socket's name. It does not call TryBecomePrimary, which would
    // compete with the first copy.
    SingleInstance probe(runtime);
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(probe.SocketName()); }, 15000)) << "first copy never listened";

    QProcess* second = StartProgram({QString::fromStdString(home.File("other.kxd"))});
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The first copy keeps running, and nothing of the second's command line was opened.
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_FALSE(std::filesystem::exists(home.File("other.kxd")));
}

TEST_F(ShellSingleInstance, TheRunningCopyActsOnRestoreAndOnNothingElse) {
    ASSERT_TRUE(QFileInfo::exists(kProgram)) << "build the program first";
    SingleInstance primary(runtime);
    ASSERT_TRUE(primary.TryBecomePrimary());
    int restores = 0;
    primary.OnRestore = [&] { ++restores; };

    // Other messages do nothing.
    for (const QByteArray& message : {QByteArray("open /etc/passwd"), QByteArray("restorex"), QByteArray("")}) {
        QLocalSocket socket;
        socket.connectToServer(primary.SocketName());
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(message);
        socket.flush();
        // The condition is never true, so this runs events for the full 200 ms: the receiving side
        // lives in this same thread and needs the loop to read the message before the socket is
        // aborted.
        WaitFor([] { return false; }, 200);
        socket.abort();
    }
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(restores, 0);

    // A real second copy of the program asks for a restore and ends with 0.
    QProcess* second = StartProgram({});
    // This wait must come before waitForFinished, which blocks without running the event loop: the
    // second copy's request is received by this process and would go unanswered.
    ASSERT_TRUE(WaitFor([&] { return restores == 1; }, 15000));
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitCode(), 0);

    // While the lock is held nobody else becomes the running copy.
    SingleInstance other(runtime);
    EXPECT_FALSE(other.TryBecomePrimary());
}

} // namespace
} // namespace vl
