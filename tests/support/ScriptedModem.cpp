/*
 * Runs a list of modem steps on a thread of its own, reading what the DTE writes to the pty into
 * one input buffer and answering through the master. The constructor starts the thread; Run takes
 * the steps in order, and bytes that a step leaves in the buffer are usually read by the next one.
 * A failed step ends the script early, after which further lines are refused until the modem is
 * stopped or hung up. Results gather under a mutex for the test to copy. Waiting is done in short
 * slices, because Stop only raises a flag and joins.
 */
#include "ScriptedModem.h"

#include "PtyPair.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <atomic>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace vltest {

// Starts from all ones and returns the complement, taking each octet low bit first, which is why
// the polynomial appears as 0x8408. The ASCII digits "123456789" give 0x906E, and an empty frame
// gives 0.
uint16_t HdlcFcs(const std::string& frame)
{
    // Bit by bit, reflected polynomial x^16 + x^12 + x^5 + 1.
    uint16_t crc = 0xFFFF;
    for (unsigned char c : frame) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0x8408) : uint16_t(crc >> 1);
    }
    return uint16_t(crc ^ 0xFFFF);
}

std::string ScriptedModem::StuffedFrame(const std::string& frame, bool badFcs)
{
    uint16_t fcs = HdlcFcs(frame);
    // Both octets of the mask are non-zero, so both FCS octets change and the spoiled value can
    // never equal the right one.
    if (badFcs)
        fcs ^= 0x5A5A;
    std::string all = frame;
    all += char(fcs & 0xFF);
    all += char(fcs >> 8);
    std::string out;
    // The FCS octets are doubled like the frame's own bytes: an FCS of 0x1034 leaves as 34 10 10.
    // Only the closing DLE ETX is added undoubled, which lets the receiver tell it from data.
    for (char c : all) {
        out += c;
        if (c == 0x10)
            out += c;
    }
    out += "\x10\x03";
    return out;
}

ScriptedModem::Step ScriptedModem::Frame(const std::string& frame, bool badFcs)
{
    // Raw adds no framing, so the result line brings its own CR LF on both sides; a Reply step
    // would put CR LF in front of the frame.
    return Raw(StuffedFrame(frame, badFcs) + (badFcs ? "\r\nERROR\r\n" : "\r\nOK\r\n"));
}

namespace {

bool PeerLogOn()
{
    const char* v = std::getenv("VL_FAX_PEER_LOG");
    // Unset, empty or beginning with '0' means off, so "0" and "01" both leave the log silent.
    return v && *v && *v != '0';
}

// Makes bytes printable for the records and the log: CR becomes "<0D>". A literal '<' is left as
// it is, so the text cannot always be turned back into the bytes.
std::string Shown(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            out += char(c);
        else {
            char b[8];
            std::snprintf(b, sizeof b, "<%02X>", c);
            out += b;
        }
    }
    return out;
}

}  // namespace

// The state of one running script. `mu` guards `done`, the four result lists and `streamed`
// between the script thread and the test; the atomics are read without it. `script`, `opt`, `in`,
// `deadline` and `holdsPassed` are used by the script thread alone once it runs, so they need no
// lock.
struct ScriptedModem::Impl {
    std::vector<Step> script;
    Options opt;
    PtyPair pty;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<int> releases{0};  // Release() calls so far
    std::atomic<bool> holding{false};
    int holdsPassed = 0;

    mutable std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::vector<std::string> commands;
    std::vector<std::string> faults;
    // Set by a Within step: when the next command is due, and what is lost
    // when it comes later.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    std::string deadlineWhat;
    std::vector<std::string> received;
    std::vector<uint8_t> terminators;
    int64_t streamed = 0;
    std::atomic<int64_t> heldBytes{0};  // read from the pty, not yet on the line
    std::atomic<int64_t> lineBytes{0};

    std::string in;  // bytes read from the DTE, not yet taken

    // Reads what the DTE has written, waiting at most Ms. False once stopped.
    bool Fill(int ms)
    {
        // True means only that the script may go on. A time-out returns true as well, so callers
        // look at `in` afterwards and call again.
        if (stop.load() || pty.Master() < 0)
            return false;
        pollfd pfd{pty.Master(), POLLIN, 0};
        int r = ::poll(&pfd, 1, ms);
        if (r > 0 && (pfd.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(pty.Master(), buf, sizeof buf);
            if (n > 0)
                in.append(buf, size_t(n));
        } else if (r > 0) {
            // No program on the slave side: keep waiting without spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
        return !stop.load();
    }

    // With `written`, the write also ends when the DTE sends something while the
    // line is full (a DTE that stops reading to cancel a stream must be heard);
    // `written` then says how much went out.
    bool Write(const std::string& bytes, size_t* written = nullptr)
    {
        size_t off = 0;
        while (off < bytes.size()) {
            if (stop.load() || pty.Master() < 0)
                return false;
            // The master is non-blocking, so a full line gives a short or failed write, and the
            // rest is tried again after the poll below. The 50 ms there bounds how long a stop can
            // go unnoticed.
            ssize_t w = ::write(pty.Master(), bytes.data() + off, bytes.size() - off);
            if (w > 0) {
                off += size_t(w);
                continue;
            }
            if (w < 0 && errno == EINTR)
                continue;
            pollfd pfd{pty.Master(), short(POLLOUT | (written ? POLLIN : 0)), 0};
            // Input is looked at only after a write has moved nothing, so while the line has room
            // the bytes go out whole. Leaving early still returns true; false means stopped or
            // hung up.
            if (::poll(&pfd, 1, 50) > 0 && written && (pfd.revents & POLLIN))
                break;
        }
        if (written)
            *written = off;
        if (PeerLogOn())
            std::fprintf(stderr, "SCRIPT->DTE %s\n", Shown(bytes).c_str());
        return true;
    }

    void Record(std::vector<std::string>& list, const std::string& s)
    {
        std::lock_guard<std::mutex> lock(mu);
        list.push_back(s);
    }

    // Takes the next command line (CR ended, LF dropped, "+++" split off as a
    // line of its own). A single control byte among commands is a line too.
    bool NextLine(std::string& line)
    {
        for (;;) {
            // Line ends left over from the previous command go first, so the line returned is
            // never empty. Run relies on that when it looks at line[0].
            while (!in.empty() && (in[0] == '\n' || in[0] == '\r'))
                in.erase(0, 1);
            // The escape is taken as soon as it stands at the front, without waiting for a CR:
            // "+++ATH0\r" yields "+++" and then "ATH0".
            if (in.compare(0, 3, "+++") == 0) {
                in.erase(0, 3);
                line = "+++";
                return true;
            }
            // CR and LF are already gone from the front, so a byte below 32 here is one such as
            // DC2, which may have no CR after it to wait for.
            if (!in.empty() && static_cast<unsigned char>(in[0]) < 32) {
                line = in.substr(0, 1);
                in.erase(0, 1);
                return true;
            }
            size_t cr = in.find('\r');
            if (cr != std::string::npos) {
                line = in.substr(0, cr);
                in.erase(0, cr + 1);
                return true;
            }
            if (!Fill(50))
                return false;
        }
    }

    static bool Matches(const std::string& pattern, const std::string& line)
    {
        // "AT+FLID=*" compares the first 8 characters, so "AT+FLID=" alone matches and "AT+FL"
        // does not. A '*' anywhere but at the end is an ordinary character.
        if (!pattern.empty() && pattern.back() == '*')
            return line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
        return pattern == line;
    }

    // The page data up to its terminator, or only its first `limit` bytes
    // (limit > 0).
    bool Receive(int64_t limit = 0)
    {
        std::string data;
        bool dle = false;
        for (;;) {
            // The limit counts unstuffed bytes and is reached only just after a data byte, so the
            // cut never falls between a DLE and its partner. Terminator 0 marks the cut, and what
            // follows stays in `in` for the next step.
            if (limit > 0 && int64_t(data.size()) >= limit) {
                std::lock_guard<std::mutex> lock(mu);
                received.push_back(data);
                terminators.push_back(0);
                return true;
            }
            while (!in.empty() && !(limit > 0 && int64_t(data.size()) >= limit)) {
                unsigned char c = static_cast<unsigned char>(in[0]);
                in.erase(0, 1);
                // The flag outlives a read, so a pair split between two reads is still joined. 10
                // 10 adds one 0x10 to the data, while 10 2C ends it with terminator ','.
                if (dle) {
                    dle = false;
                    if (c == 0x10) {
                        data += char(c);
                    } else if (c == 0x03 || c == ',' || c == ';' || c == '.') {
                        std::lock_guard<std::mutex> lock(mu);
                        received.push_back(data);
                        terminators.push_back(c);
                        return true;
                    }
                    // any other DLE pair is a command to the modem: dropped
                } else if (c == 0x10) {
                    dle = true;
                } else {
                    data += char(c);
                }
            }
            if (!Fill(50))
                return false;
        }
    }

    // Models the line as a credit of bytes earned by elapsed time. Each pass moves input into
    // `held`, adds credit for the time since the last pass, spends one credit for each stuffed
    // byte sent, and then deals with a buffer that has run dry.
    bool OnTheLine(int bitRate, int64_t cutAfter)
    {
        using Clock = std::chrono::steady_clock;
        // Eight bits to a byte and 1000 ms to a second: 14400 bit/s gives 1.8 bytes per
        // millisecond, so a pass 10 ms after the last earns 18 bytes.
        const double bytesPerMs = bitRate / 8000.0;
        std::string held;  // stuffed bytes from the DTE, not yet sent
        std::string data;  // what went on the line, unstuffed
        bool dle = false;
        bool started = false;
        uint8_t last = 0;
        double credit = 0;
        auto tick = Clock::now();
        auto dryFrom = tick;
        // The data and its terminator are recorded as a pair before OK is written, so a test that
        // has seen the OK finds both already there.
        const auto end = [&](uint8_t terminator) {
            {
                std::lock_guard<std::mutex> lock(mu);
                received.push_back(data);
                terminators.push_back(terminator);
            }
            heldBytes = int64_t(in.size());
            lineBytes = 0;
            if (PeerLogOn())
                std::fprintf(stderr, "SCRIPT line: %zu bytes sent, %s\n", data.size(),
                             terminator ? "DLE ETX" : "carrier ended");
            return Write("\r\nOK\r\n");
        };
        for (;;) {
            // Take what the buffer has room for, what came before first.
            while (held.size() < kLineBuffer && !in.empty()) {
                const size_t n = std::min(kLineBuffer - held.size(), in.size());
                held.append(in, 0, n);
                in.erase(0, n);
            }
            // While `held` is full nothing is read, so the DTE's further output backs up in the
            // pty, where Unsent counts it.
            if (held.size() < kLineBuffer) {
                if (stop.load() || pty.Master() < 0)
                    return false;
                pollfd pfd{pty.Master(), POLLIN, 0};
                if (::poll(&pfd, 1, 2) > 0 && (pfd.revents & POLLIN)) {
                    char buf[kLineBuffer];
                    ssize_t n = ::read(pty.Master(), buf, kLineBuffer - held.size());
                    if (n > 0)
                        held.append(buf, size_t(n));
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const auto now = Clock::now();
            credit += std::chrono::duration<double, std::milli>(now - tick).count() * bytesPerMs;
            tick = now;
            if (!held.empty())
                started = true;
            // Credit is spent on stuffed bytes, so a doubled DLE costs two although it adds only
            // one byte to `data`.
            while (credit >= 1 && !held.empty()) {
                const uint8_t c = uint8_t(held[0]);
                held.erase(0, 1);
                credit -= 1;
                if (dle) {
                    dle = false;
                    if (c == 0x10) {
                        data += char(c);
                        last = c;
                    } else if (c == 0x03) {
                        heldBytes = int64_t(held.size());
                        // What follows DLE ETX is already command input. It goes in front of `in`,
                        // which holds later bytes, so the order stays as the DTE sent it.
                        in.insert(0, held);
                        return end(0x03);
                    }
                } else if (c == 0x10) {
                    dle = true;
                    last = c;
                } else {
                    data += char(c);
                    last = c;
                }
                dryFrom = now;
                if (cutAfter > 0 && int64_t(data.size()) >= cutAfter)
                    return end(0);
            }
            if (held.empty()) {
                // `last` starts as 0 too, so `started` is what keeps zeros off the line before the
                // DTE's first byte. With a credit of 3.7, three zeros go out and 0.7 is carried
                // over.
                if (started && last == 0) {
                    // Dry after a NUL: zeros go on the line.
                    data.append(size_t(credit), '\0');
                    credit -= double(size_t(credit));
                    dryFrom = now;
                } else {
                    // Dry time earns one byte at most. Without the cap, a 50 ms gap at 1.8 bytes
                    // per millisecond would let the next 90 bytes out at once.
                    credit = std::min(credit, 1.0);
                    if (started && now - dryFrom >= std::chrono::milliseconds(100))
                        return end(0);
                }
            }
            heldBytes = int64_t(held.size() + in.size());
            lineBytes = int64_t(data.size());
        }
    }

    bool Stream(const std::string& pattern, int64_t limit)
    {
        if (pattern.empty())
            return true;
        // Bytes from before the stream are dropped, so only what the DTE sends from here on can
        // end it.
        in.clear();
        for (;;) {
            // The limit is checked between whole patterns: counting from zero, a 10-byte pattern
            // with a limit of 25 sends 30 bytes.
            if (limit > 0 && streamed >= limit)
                return true;
            // An endless stream ends on the DTE's first byte, even while the
            // line is full; a counted one goes out whole.
            size_t sent = pattern.size();
            if (!Write(pattern, limit == 0 ? &sent : nullptr))
                return false;
            {
                std::lock_guard<std::mutex> lock(mu);
                streamed += int64_t(sent);
            }
            pollfd pfd{pty.Master(), POLLIN, 0};
            if (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
                // The bytes read here stay in `in`, so the one that ends an endless stream can be
                // taken by a following ExpectByte step.
                Fill(0);
                if (!in.empty() && limit == 0)
                    return true;
            }
        }
    }

    void Run()
    {
        for (const Step& step : script) {
            bool ok = true;
            switch (step.kind) {
            case Step::Kind::Expect:
            case Step::Kind::ExpectByte: {
                std::string line;
                if (!NextLine(line)) {
                    ok = false;
                    break;
                }
                Record(commands, Shown(line));
                // Checked only once the command has arrived, so lateness adds a fault but ends
                // neither the wait nor the script. The deadline lasts through steps such as Reply
                // and is spent by the first Expect or ExpectByte; SkipTo and AnswerUntil do not
                // look at it.
                if (deadline && std::chrono::steady_clock::now() > *deadline)
                    Record(faults, "late: " + Shown(line) + " (" + deadlineWhat + ")");
                deadline.reset();
                if (PeerLogOn())
                    std::fprintf(stderr, "DTE->SCRIPT %s\n", Shown(line).c_str());
                if (opt.Echo && step.kind == Step::Kind::Expect)
                    Write(line + "\r");
                if (!Matches(step.text, line)) {
                    Record(faults, "expected " + Shown(step.text) + ", got " + Shown(line));
                    Write("\r\nERROR\r\n");
                    ok = false;
                }
                break;
            }
            case Step::Kind::Within:
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.count);
                deadlineWhat = step.text;
                break;
            case Step::Kind::Reply:
                ok = Write("\r\n" + step.text + "\r\n");
                break;
            case Step::Kind::Raw:
                ok = Write(step.text);
                break;
            case Step::Kind::Pause: {
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step.count);
                while (!stop.load() && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ok = !stop.load();
                break;
            }
            case Step::Kind::Hold:
                holding = true;
                // Releases are counted, so one made ahead of the step is not lost: with `releases`
                // 1 and `holdsPassed` 0 the first hold passes at once, and the second waits until
                // `releases` is 2.
                while (!stop.load() && releases.load() <= holdsPassed)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                holding = false;
                ++holdsPassed;
                ok = !stop.load();
                break;
            case Step::Kind::Silent:
                holding = true;
                while (!stop.load() && releases.load() <= holdsPassed) {
                    // What is sent is taken and kept, never answered.
                    size_t cr = in.find('\r');
                    if (cr == std::string::npos) {
                        Fill(20);
                        continue;
                    }
                    const std::string line = in.substr(0, cr);
                    in.erase(0, cr + 1);
                    // A DTE that ends its lines with CR LF leaves the LF at the front of the next
                    // line, so it is cut off before recording.
                    if (!line.empty() && line != "\n")
                        Record(commands, Shown(line[0] == '\n' ? line.substr(1) : line));
                }
                // What came in the silence is not for the steps after it.
                in.clear();
                holding = false;
                ++holdsPassed;
                ok = !stop.load();
                break;
            case Step::Kind::ReceiveData:
                ok = Receive(step.count);
                break;
            case Step::Kind::ReceiveOnTheLine:
                ok = OnTheLine(int(step.count), step.cutAfter);
                break;
            case Step::Kind::SkipTo: {
                ok = false;
                for (;;) {
                    size_t cr = in.find('\r');
                    if (cr == std::string::npos) {
                        if (!Fill(50))
                            break;
                        continue;
                    }
                    const std::string line = in.substr(0, cr);
                    in.erase(0, cr + 1);
                    // Page data can run straight into the command with no CR between them, so only
                    // the end of the line is compared: "xyzATH0" satisfies "ATH0". The command
                    // alone is recorded, without the data before it.
                    if (line.size() >= step.text.size() &&
                        line.compare(line.size() - step.text.size(), step.text.size(), step.text) == 0) {
                        Record(commands, step.text);
                        if (PeerLogOn())
                            std::fprintf(stderr, "DTE->SCRIPT (after dropped bytes) %s\n", step.text.c_str());
                        ok = true;
                        break;
                    }
                }
                break;
            }
            case Step::Kind::AnswerUntil: {
                std::string line;
                for (;;) {
                    if (!NextLine(line)) {
                        ok = false;
                        break;
                    }
                    Record(commands, Shown(line));
                    if (PeerLogOn())
                        std::fprintf(stderr, "DTE->SCRIPT %s\n", Shown(line).c_str());
                    // The closing command is recorded but not answered here; its reply is left to
                    // the next step.
                    if (line.size() >= step.until.size() &&
                        line.compare(line.size() - step.until.size(), step.until.size(), step.until) == 0)
                        break;
                    if (!Write("\r\n" + step.text + "\r\n")) {
                        ok = false;
                        break;
                    }
                }
                break;
            }
            case Step::Kind::EndlessData:
                ok = Stream(step.text, step.count);
                break;
            case Step::Kind::HangUp:
                // From here on Fill and Write return false, so a later step that needs the line
                // fails and the loop after the script does not start.
                pty.CloseMaster();
                break;
            }
            if (!ok)
                break;
        }
        {
            // Also reached when a step has failed, so a finished script is not necessarily a
            // matched one; Faults() tells the mismatches.
            std::lock_guard<std::mutex> lock(mu);
            done = true;
        }
        cv.notify_all();
        // After the script: every further line is a fault, answered ERROR.
        std::string line;
        while (!stop.load() && pty.Master() >= 0 && NextLine(line)) {
            Record(commands, Shown(line));
            Record(faults, "unexpected " + Shown(line));
            // A stray control byte is recorded as a fault but gets no answer.
            if (static_cast<unsigned char>(line[0]) >= 32)
                Write("\r\nERROR\r\n");
        }
    }
};

ScriptedModem::ScriptedModem(std::vector<Step> script) : ScriptedModem(std::move(script), Options{}) {}

ScriptedModem::ScriptedModem(std::vector<Step> script, Options options) : impl_(std::make_unique<Impl>())
{
    impl_->script = std::move(script);
    impl_->opt = options;
    Impl* d = impl_.get();
    // Started last, when the script and options are in place. The thread keeps a bare pointer to
    // Impl, which stays valid because Stop joins before impl_ is destroyed.
    d->thread = std::thread([d] { d->Run(); });
}

ScriptedModem::~ScriptedModem()
{
    Stop();
}

void ScriptedModem::Stop()
{
    if (!impl_)
        return;
    // Calling this again does no harm: after the first join the thread is no longer joinable, so
    // the destructor's call merely sets the flag once more.
    impl_->stop = true;
    if (impl_->thread.joinable())
        impl_->thread.join();
}

int64_t ScriptedModem::Unsent() const
{
    int unread = 0;
    // A closed master or a failed ioctl counts as nothing unread. With 40 bytes unread in the pty
    // and 256 held by a ReceiveOnTheLine step, the result is 296.
    if (impl_->pty.Master() >= 0 && ::ioctl(impl_->pty.Master(), FIONREAD, &unread) != 0)
        unread = 0;
    return int64_t(unread) + impl_->heldBytes.load();
}

int64_t ScriptedModem::LineBytes() const
{
    return impl_->lineBytes.load();
}

const std::string& ScriptedModem::SlavePath() const
{
    return impl_->pty.SlavePath();
}

bool ScriptedModem::WaitDone(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(impl_->mu);
    // The predicate covers a script that finished before this call, whose notification has already
    // gone by. The result is false on time-out.
    return impl_->cv.wait_for(lock, timeout, [this] { return impl_->done; });
}

bool ScriptedModem::Done() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->done;
}

bool ScriptedModem::Holding() const
{
    return impl_->holding.load();
}

void ScriptedModem::Release()
{
    // The script thread sees this at its next look, 10 ms apart in Hold and up to 20 ms in Silent,
    // so Holding() can stay true for a moment afterwards.
    ++impl_->releases;
}

std::vector<std::string> ScriptedModem::Commands() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    // The copy is made under the lock, so the caller can walk through it while the script goes on
    // adding lines.
    return impl_->commands;
}

std::vector<std::string> ScriptedModem::Faults() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->faults;
}

std::vector<std::string> ScriptedModem::ReceivedData() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->received;
}

std::vector<uint8_t> ScriptedModem::Terminators() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->terminators;
}

int64_t ScriptedModem::StreamedBytes() const
{
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->streamed;
}

}  // namespace vltest
