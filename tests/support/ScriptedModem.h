#pragma once
// A scripted fax modem on a pseudo-terminal, for the dialogues spandsp cannot
// play (Class 2 and 2.0) and for faults no real modem makes on demand.
//
// The script is a list of steps run in order on the pty's master: wait for a
// command line (or a single control byte such as DC2), send reply lines, raw
// bytes or a Class 1 frame (with its FCS, DLE-stuffed, as a T.31 modem
// delivers it), take page data up to its DLE terminator, stream page data
// without end, pause, hold until the test lets it go on, or hang the line
// up. A command line that does not match
// the step is answered "ERROR" and recorded; so is every line after the end of
// the script. Reply lines are framed as a modem in verbose mode frames them:
// CR LF text CR LF.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vltest {

class ScriptedModem {
public:
    struct Step {
        enum class Kind { Expect, ExpectByte, Reply, Raw, Pause, Hold, Silent, ReceiveData, EndlessData, HangUp, SkipTo,
                          AnswerUntil, ReceiveOnTheLine, Within };
        Kind kind = Kind::Reply;
        std::string text;      // command (Expect; a trailing '*' matches a prefix), reply, bytes
        int64_t count = 0;     // Pause: ms; EndlessData: byte limit (0 = until the DTE sends a byte)
        std::string until;     // AnswerUntil: the command that ends the step
        int64_t cutAfter = 0;  // ReceiveOnTheLine: bytes after which the carrier ends (0: never)
    };

    static Step Expect(std::string command) { return {Step::Kind::Expect, std::move(command), 0, {}}; }
    static Step ExpectByte(uint8_t byte) { return {Step::Kind::ExpectByte, std::string(1, char(byte)), 0, {}}; }
    static Step Reply(std::string line) { return {Step::Kind::Reply, std::move(line), 0, {}}; }
    static Step Raw(std::string bytes) { return {Step::Kind::Raw, std::move(bytes), 0, {}}; }
    static Step Pause(int ms) { return {Step::Kind::Pause, {}, ms, {}}; }
    // Waits, idle on the line, until the test calls Release() (once for each
    // hold): the modem's next move comes when the test is ready for it.
    static Step Hold() { return {Step::Kind::Hold, {}, 0, {}}; }
    // A modem switched off behind a port that still opens: every line the
    // DTE sends is read and recorded (Commands) and none is answered, until
    // the test calls Release() (it counts as a hold, and Holding() says so).
    static Step Silent() { return {Step::Kind::Silent, {}, 0, {}}; }
    // Page data or a training check from the DTE, up to DLE ETX or a Class 2.0
    // page terminator (DLE ',', ';', '.'); kept unstuffed in ReceivedData().
    static Step ReceiveData() { return {Step::Kind::ReceiveData, {}, 0, {}}; }
    // The first `bytes` of page data from the DTE (or less, up to its
    // terminator), then the script goes on with the rest unread: the far
    // machine goes in the middle of the page.
    static Step ReceivePart(int64_t bytes) { return {Step::Kind::ReceiveData, {}, bytes, {}}; }
    // Class 1 page data sent on at `bitRate`, as a T.31 modem does: it takes
    // the DTE's bytes into a buffer of its own (kLineBuffer bytes; the rest
    // waits in the pty, see Unsent) and puts them on the line at the rate.
    // Its buffer dry after a byte that is not NUL, with nothing more for
    // 100 ms, it ends its carrier: the data so far is kept (terminator 0) and
    // it answers OK, back in command mode, where whatever the DTE sends next
    // is read as commands. Dry after a NUL, it sends zeros, kept with the
    // data as the far end gets them. After the DTE's DLE ETX has gone on the
    // line it answers OK. With `cutAfter`, its carrier ends (OK, what it
    // holds dropped) once that many bytes of the page are on the line.
    static Step ReceiveOnTheLine(int bitRate, int64_t cutAfter = 0)
    {
        return {Step::Kind::ReceiveOnTheLine, {}, bitRate, {}, cutAfter};
    }
    static constexpr size_t kLineBuffer = 256;
    // Drops whatever the DTE sends (page data meant for a call that has gone)
    // until a command line that ends with `command`, taken as that command.
    static Step SkipTo(std::string command) { return {Step::Kind::SkipTo, std::move(command), 0, {}}; }
    // Answers every command line with `reply` (a modem on a line gone dead
    // refusing each command, say), however often it comes, until a line that
    // ends with `command`, taken as that command. The lines answered are
    // recorded in Commands() (not as faults).
    static Step AnswerUntil(std::string reply, std::string command)
    {
        return {Step::Kind::AnswerUntil, std::move(reply), 0, std::move(command)};
    }
    // Repeats Pattern (DLE-stuffed by the script writer as needed) until the
    // DTE sends any byte, or until Limit bytes when Limit > 0.
    static Step EndlessData(std::string pattern, int64_t limit = 0)
    {
        return {Step::Kind::EndlessData, std::move(pattern), limit, {}};
    }
    static Step HangUp() { return {Step::Kind::HangUp, {}, 0, {}}; }
    // The far machine's timer, from the step before: the next command must
    // come within `ms` (what the far end waits before it gives up on us, or
    // what it says goes by unheard), else that command is recorded as a fault,
    // "late: <command> (<what>)", and the script goes on.
    static Step Within(int ms, std::string what) { return {Step::Kind::Within, std::move(what), ms, {}}; }

    // The fax server's Class 2 dialogues, as scripts: the receive set up to
    // answer (each arming of it), and a call to `number` that meets a busy line.
    static std::vector<Step> Class2AnswerSetUp() {
        return {Expect("ATE0Q0V1X4S0=0S2=43"), Reply("OK"), Expect("AT+FCLASS=2"), Reply("OK"),
                Expect("AT+FCR=1"),            Reply("OK"), Expect("AT+FLID=*"),   Reply("OK"),
                Expect("AT+FAA=0"),            Reply("OK"), Expect("AT+FCLASS=2"), Reply("OK"),
                Expect("AT+FDCC=1,*"),         Reply("OK")};
    }
    // A Class 2 modem's set-up, its class found by asking it: the reset, its
    // classes, the reset again and the class's set-up.
    static std::vector<Step> Class2SetUpFoundByAsking() {
        return {Expect("ATE0Q0V1X4S0=0S2=43"), Reply("OK"), Expect("AT+FCLASS=?"), Reply("0,1,2"), Reply("OK"),
                Expect("ATE0Q0V1X4S0=0S2=43"), Reply("OK"), Expect("AT+FCLASS=2"), Reply("OK"),
                Expect("AT+FCR=1"),            Reply("OK"), Expect("AT+FLID=*"),   Reply("OK"),
                Expect("AT+FAA=0"),            Reply("OK")};
    }
    // A call to `number` up to the page: connected, the session's parameters
    // told, the modem ready for the page data (CONNECT, then XON).
    static std::vector<Step> Class2CallToPage(const std::string& number) {
        return {Expect("ATE0Q0V1X4S0=0S2=43"), Reply("OK"), Expect("AT+FCLASS=2"), Reply("OK"),
                Expect("AT+FLID=*"),           Reply("OK"), Expect("AT+FDIS=*"),   Reply("OK"),
                Expect("ATDT" + number),       Reply("+FCON"), Reply("+FDCS:0,3,0,2,0,0,0,0"), Reply("OK"),
                Expect("AT+FDT"),              Reply("CONNECT"), Raw("\x11")};
    }
    static std::vector<Step> Class2BusyCall(const std::string& number) {
        return {Expect("ATE0Q0V1X4S0=0S2=43"), Reply("OK"), Expect("AT+FCLASS=2"), Reply("OK"),
                Expect("AT+FLID=*"),           Reply("OK"), Expect("AT+FDIS=*"),   Reply("OK"),
                Expect("ATDT" + number),       Reply("BUSY"), Expect("+++"),      Reply("OK"),
                Expect("ATH0"),                Reply("OK")};
    }

    // A received Class 1 frame as a T.31 modem hands it to the DTE: the frame,
    // its two FCS octets, every DLE doubled, DLE ETX, then "OK" (or "ERROR"
    // when BadFcs, with the FCS spoiled).
    static Step Frame(const std::string& frame, bool badFcs = false);
    // The frame bytes only (frame + FCS, stuffed, DLE ETX), for odd cases.
    static std::string StuffedFrame(const std::string& frame, bool badFcs = false);

    struct Options {
        bool Echo = false;  // echo each command line as a modem with E1 does
    };

    explicit ScriptedModem(std::vector<Step> script);
    ScriptedModem(std::vector<Step> script, Options options);
    ~ScriptedModem();
    ScriptedModem(const ScriptedModem&) = delete;
    ScriptedModem& operator=(const ScriptedModem&) = delete;

    const std::string& SlavePath() const;

    // Waits until every step has run.
    bool WaitDone(std::chrono::milliseconds timeout);
    bool Done() const;
    // Whether the script waits at a Hold step; Release lets it go on.
    bool Holding() const;
    void Release();
    // Command lines received, in order (DC2 and other single bytes as "<12>").
    std::vector<std::string> Commands() const;
    // Mismatched and unexpected lines, as "expected X, got Y".
    std::vector<std::string> Faults() const;
    // Data taken by each ReceiveData step, and the terminator byte it ended on.
    std::vector<std::string> ReceivedData() const;
    std::vector<uint8_t> Terminators() const;
    // Bytes sent by EndlessData steps.
    int64_t StreamedBytes() const;
    // Bytes the DTE wrote that are not yet on the line: unread in the pty
    // and held by the modem. What a serial port's driver queue and a modem
    // that holds CTS show the DTE; a pty shows it nothing.
    int64_t Unsent() const;
    // Bytes of page data the running ReceiveOnTheLine step has put on the
    // line so far (0 outside one).
    int64_t LineBytes() const;

    void Stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The 16-bit frame check sequence of HDLC (ITU-T V.42 / ISO 3309), as sent:
// low octet first. Computed independently of the program's own code.
uint16_t HdlcFcs(const std::string& frame);

}  // namespace vltest
