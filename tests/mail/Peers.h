/*
 * Starts the peers the mail tests talk to and hands back what they saw. A child process on two
 * pipes carries the Python helpers: one-shot scripts are fed, read and stopped, while the SMTP
 * sink prints its port first and then leaves a mail and its envelope as a pair of files in its
 * folder. A scripted server instead answers from a thread inside the test process, so whatever its
 * script shares with the test needs a lock. Ports are learnt from the running peer, and
 * destructors end the child or the thread.
 */
#pragma once
// Real and scripted peers for the mail tests: child processes run with
// Debian's Python (aiosmtpd server, email parser) and a scripted TCP server
// for replies a real server rarely gives. All on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/TempDir.h"

extern char** environ;

namespace vl::test {

inline constexpr const char* kPython = "/usr/bin/python3";

// A file that cannot be opened reads as an empty string, with no error.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A child process with its standard input and output on pipes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        int in[2], out[2];
        // Close-on-exec keeps these descriptors out of other children. A later child holding a
        // copy of in[1] would keep this one from seeing the end of its input after CloseInput.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ);
        // The parent also drops the child's ends of the pipes: with out[1] still open here,
        // ReadAll would not meet the end of the output.
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        inFd_ = in[1];
        outFd_ = out[0];
        if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    }
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void WriteInput(const std::string& data) {
        std::size_t done = 0;
        // A pipe may take fewer bytes than offered, so the loop goes on from done; an error ends
        // it quietly with the rest unsent.
        while (done < data.size()) {
            const ssize_t n = ::write(inFd_, data.data() + done, data.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    void CloseInput() {
        if (inFd_ >= 0) ::close(inFd_);
        // The -1 lets Stop call this again after RunPython already did.
        inFd_ = -1;
    }
    // One line of output, or "" after the time-out or at the end.
    std::string ReadLine(int timeoutMs) {
        std::string line;
        // One deadline for the whole line, so a child that trickles bytes cannot stretch the wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return line;
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return line;
            // Byte by byte, so that nothing after the newline is taken from the pipe and lost to
            // the next read.
            char c;
            if (::read(outFd_, &c, 1) != 1) return line;
            if (c == '\n') return line;
            line += c;
        }
    }
    // Everything until the child closes its output (bounded by the time-out).
    std::string ReadAll(int timeoutMs) {
        std::string all;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        char buf[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return all;
            pollfd p{outFd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return all;
            const ssize_t n = ::read(outFd_, buf, sizeof buf);
            if (n <= 0) return all;
            all.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Ends and reaps the child: closed input first, then SIGTERM with up to 100 waits of 20 ms,
    // about 2 s, then SIGKILL. Clearing pid_ and the descriptors makes a second call do nothing.
    void Stop() {
        CloseInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Zero means still running. A child reaped in the loop gives -1 here, so no signal
            // goes to a pid that may be in use again.
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            pid_ = -1;
        }
        if (outFd_ >= 0) ::close(outFd_);
        outFd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
};

// Runs a Python script to its end and returns its standard output.
inline std::string RunPython(const std::vector<std::string>& args, const std::string& input = {}) {
    std::vector<std::string> argv{kPython};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv);
    p.WriteInput(input);
    // The script sees the end of its input here; one that reads standard input to the end would
    // otherwise wait until the time-out.
    p.CloseInput();
    return p.ReadAll(60000);
}

// What Python's email package makes of a mail file.
inline QJsonObject ParseMailWithPython(const std::string& path) {
    const std::string out = RunPython({std::string(VL_TEST_DATA_DIR) + "/parse_mail.py", path});
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    if (!doc.isObject()) throw std::runtime_error("parse_mail.py gave no JSON: " + out);
    return doc.object();
}

struct ReceivedMail {
    std::string raw;
    std::string mailFrom;
    std::vector<std::string> rcptTos;
    std::string path;
};

// aiosmtpd on a free loopback port, saving every message into a fresh folder.
// The recipients named in `refused` are answered 550 at RCPT TO.
class SmtpSink {
public:
    explicit SmtpSink(const std::vector<std::string>& refused = {}) : process_(Command(dir_, refused)) {
        const std::string line = process_.ReadLine(20000);
        // The sink's first line is its port number; an empty line, from a time-out or an early
        // exit, counts as 0 and throws.
        port_ = line.empty() ? 0 : std::stoi(line);
        if (port_ <= 0) throw std::runtime_error("the SMTP sink did not start");
    }
    int Port() const { return port_; }
    std::vector<ReceivedMail> Messages() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
            if (e.path().extension() == ".eml") names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<ReceivedMail> mails;
        for (const auto& n : names) {
            ReceivedMail m;
            m.path = n;
            m.raw = ReadFile(n);
            // Swaps the four characters of .eml for .json, so 1.eml pairs with 1.json. Without
            // that file the sender and recipients stay empty.
            const std::string env = ReadFile(n.substr(0, n.size() - 4) + ".json");
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(env)).object();
            m.mailFrom = o["mail_from"].toString().toStdString();
            for (const auto& r : o["rcpt_tos"].toArray()) m.rcptTos.push_back(r.toString().toStdString());
            mails.push_back(m);
        }
        return mails;
    }

private:
    static std::vector<std::string> Command(const TempDir& dir, const std::vector<std::string>& refused) {
        std::vector<std::string> argv{kPython, std::string(VL_TEST_DATA_DIR) + "/smtp_sink.py", dir.Path().string()};
        argv.insert(argv.end(), refused.begin(), refused.end());
        return argv;
    }

    // Declared before process_, because the constructor passes its path to the child; it is also
    // destroyed after the child has been stopped.
    TempDir dir_;
    ChildProcess process_;
    int port_ = 0;
};

// One accepted connection of the scripted server.
class FakeConnection {
public:
    explicit FakeConnection(int fd) : fd_(fd) {}
    ~FakeConnection() { ::close(fd_); }
    void Send(const std::string& text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    // Whether the whole text went out (false once the client has closed).
    bool TrySend(const std::string& text) {
        return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // A line without CR LF; nothing after the time-out or when the client closed.
    std::optional<std::string> ReadLine(int timeoutMs = 5000) {
        for (;;) {
            // One recv may bring several lines or part of one. From "EHLO a\r\nMAIL" this returns
            // "EHLO a" and leaves "MAIL" in buffer_ for the next call.
            const std::size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) return std::nullopt;
            char buf[65536];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }
    // Reads DATA lines up to the lone "." and returns them joined by CR LF.
    std::string ReadData() {
        std::string data;
        while (auto l = ReadLine()) {
            // Dot-stuffed lines stay as sent: "..a" is kept as "..a". A time-out or a closed
            // client also ends the loop, with the lines so far.
            if (*l == ".") break;
            data += *l + "\r\n";
        }
        return data;
    }

private:
    int fd_;
    std::string buffer_;
};

// Accepts connections on a free loopback port and runs the script on each,
// one after the other, on its own thread.
class FakeServer {
public:
    using Script = std::function<void(FakeConnection&)>;
    explicit FakeServer(Script script, int backlog = 8) : script_(std::move(script)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        // sin_port stays 0, so the system picks a free port, which getsockname reads back below.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, backlog) != 0)
            throw std::runtime_error("fake server cannot listen");
        socklen_t len = sizeof a;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The socket listens already, so a client may connect as soon as the constructor returns.
        // An empty script starts no thread, and connections then wait unaccepted in the backlog.
        if (script_) thread_ = std::thread([this] { Run(); });
    }
    ~FakeServer() {
        stop_ = true;
        // Joins before closing, as the thread still polls listenFd_; a script in progress is
        // waited for.
        if (thread_.joinable()) thread_.join();
        ::close(listenFd_);
    }
    int Port() const { return port_; }
    int ListenFd() const { return listenFd_; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listenFd_, POLLIN, 0};
            // Wakes every 50 ms to look at stop_, which an endless wait would not notice.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            FakeConnection c(fd);
            script_(c);
        }
    }
    Script script_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Lines the scripted server saw, shared with its thread.
class Transcript {
public:
    void Add(const std::string& l) {
        std::lock_guard<std::mutex> g(m_);
        lines_.push_back(l);
    }
    // Returns a copy taken under the lock, so the test can walk it while the server thread adds
    // more.
    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> g(m_);
        return lines_;
    }

private:
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

} // namespace vl::test
