#pragma once
// Real programs the exchange tests check their files with: a MariaDB server of
// the test's own (private data folder and Unix socket, no network), the sqlite3
// shell and Python's csv and html.parser modules.
#include "core/TempDir.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace vl::test {

struct RunResult {
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

inline RunResult RunProgram(const QString& program, const QStringList& args, const std::string& input = {},
                     int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    RunResult r;
    if (!p.waitForStarted(10000)) {
        r.Err = "cannot start " + program.toStdString();
        return r;
    }
    if (!input.empty()) p.write(input.data(), static_cast<qint64>(input.size()));
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput().toStdString();
    r.Err = p.readAllStandardError().toStdString();
    return r;
}

// Runs a Python script given as text with the arguments; its standard output.
inline RunResult Python(const std::string& script, const QStringList& args) {
    return RunProgram("python3", QStringList{"-c", QString::fromStdString(script)} + args);
}

inline std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A MariaDB server in a temporary folder for the life of the object, started with
// the options given beside its own (a SQL mode, for one). It keeps its
// temporary tables in that folder too: servers set up side by side in the shared
// /tmp lose each other's temporary files, and the set-up fails.
class MariaDbServer {
public:
    explicit MariaDbServer(const QStringList& options = {}) {
        data_ = dir_.File("data");
        socket_ = dir_.File("sock");
        const std::string tmp = dir_.File("tmp");
        std::filesystem::create_directory(tmp);
        const passwd* pw = ::getpwuid(::geteuid());
        user_ = pw ? pw->pw_name : "root";
        const RunResult install =
            RunProgram("mariadb-install-db", {"--no-defaults", "--user=" + QString::fromStdString(user_),
                                       "--datadir=" + QString::fromStdString(data_),
                                       "--tmpdir=" + QString::fromStdString(tmp),
                                       "--auth-root-authentication-method=normal", "--skip-test-db"});
        if (install.ExitCode != 0) {
            error_ = "mariadb-install-db failed: " + install.Out + install.Err;
            return;
        }
        server_.start("mariadbd", QStringList{"--no-defaults", "--user=" + QString::fromStdString(user_),
                                   "--datadir=" + QString::fromStdString(data_),
                                   "--socket=" + QString::fromStdString(socket_), "--skip-networking",
                                   "--tmpdir=" + QString::fromStdString(tmp),
                                   "--pid-file=" + QString::fromStdString(dir_.File("pid")),
                                   "--log-error=" + QString::fromStdString(dir_.File("err.log")),
                                   "--innodb-buffer-pool-size=16M", "--character-set-server=latin1"} + options);
        for (int i = 0; i < 600; ++i) {
            if (Client("SELECT 1;").ExitCode == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        error_ = "mariadbd did not answer";
    }
    ~MariaDbServer() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(30000)) {
                server_.kill();
                server_.waitForFinished();
            }
        }
    }
    const std::string& Error() const { return error_; }
    // The client on the server's socket; the script read as bytes (CR LF inside
    // values survive) in the client character set given, latin1 (the byte-for-byte
    // character set) unless told otherwise.
    RunResult Client(const std::string& script, const std::string& database = {},
                     const std::string& charset = "latin1") const {
        QStringList args{"--no-defaults", "--socket=" + QString::fromStdString(socket_), "-uroot", "--binary-mode",
                         "--default-character-set=" + QString::fromStdString(charset), "--batch", "--skip-column-names"};
        if (!database.empty()) args << QString::fromStdString(database);
        return RunProgram("mariadb", args, script);
    }

private:
    TempDir dir_;
    std::string data_, socket_, user_, error_;
    QProcess server_;
};

} // namespace vl::test
