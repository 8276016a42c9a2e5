#pragma once
// A serial port's two diagnostics, for a user whose modem misbehaves:
//
// The dispatch log (the port's Logging family): one text file per call, one
// entry a line, each stamped with the milliseconds since the call started.
// The modem code writes into it what it says and hears: command and reply
// lines, decoded frames, state changes, and a summary of each run of data
// bytes (count and time) instead of the bytes. A call's file holds at most
// LogSize entries; the entry that reaches the bound says so and later ones are
// dropped, so a runaway call never fills the disk.
//
// The character trace (the Tracing family): the last TraceSize characters
// that crossed the port, both ways, kept in memory and written to TraceName
// when the port closes or when asked (tlDump, tlAppend).
//
// The environment variable VELLICHORUM_MODEM_TRACE (any value but "" and "0")
// switches the dispatch log on for every port the program opens; the files go
// to the folder "modem-trace" in the user data folder.
//
// A modem dialogue shows numbers and names: the files are the user's alone
// (0600, the folder 0700), and a folder of per-call files keeps the newest
// kMaxModemTraceFiles of them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

enum TTraceLogState { tlOff, tlOn, tlDump, tlAppend, tlClear, tlPause };

inline constexpr uint32_t kDefaultTraceLogSize = 10000;
// Longer entries are cut (a frame is at most 256 bytes, three characters each).
inline constexpr size_t kMaxLogEntryLength = 1024;
inline constexpr const char* kModemTraceVariable = "VELLICHORUM_MODEM_TRACE";
// The per-call files a trace folder keeps; the oldest go when a call adds one.
inline constexpr size_t kMaxModemTraceFiles = 50;

// Whether the environment asks for the dispatch log.
bool ModemTraceRequested();
// The folder the per-call files go to when LogName is empty:
// <user data folder>/modem-trace.
std::string DefaultModemTraceFolder();

// How bytes read as text are written into an entry: printable characters as
// they are and the rest as "<hh>" (Hex), or every byte as "hh " (AllHex).
std::string TraceText(std::string_view bytes, bool hex, bool allHex);
// "ff 13 80 00 ..."
std::string HexBytes(std::string_view bytes);

class TDispatchLog {
public:
    enum class Dir { Tx, Rx };

    TDispatchLog() = default;
    ~TDispatchLog();
    TDispatchLog(const TDispatchLog&) = delete;
    TDispatchLog& operator=(const TDispatchLog&) = delete;

    // tlOff closes the call's file. tlOn adds entries. tlDump and tlAppend
    // write what is pending to the file and go on as tlOn. tlClear empties
    // the current call's file and goes on as tlOn. tlPause adds nothing until
    // tlOn again.
    void SetState(TTraceLogState state);
    TTraceLogState State() const;
    // Entries a call's file holds at most.
    void SetSize(uint32_t entries);
    uint32_t Size() const;
    // The folder of the per-call files; empty: DefaultModemTraceFolder().
    void SetName(const std::string& folder);
    std::string Name() const;
    void SetHex(bool on);
    void SetAllHex(bool on);

    // A session starts (kind: "send", "receive"): a new file is opened and the
    // clock starts. A second call in the same session (a redial, the next
    // caller) gets a file of its own: CallStarts opens one when this file
    // already holds a call.
    void BeginSession(const std::string& kind);
    void CallStarts();
    void EndSession();
    // The file of the current (or last) call; empty when none was opened.
    std::string FileName() const;
    bool Active() const;

    // Entries: "<ms> <tag> <text>". Lines and entries tagged "Tx"/"Rx" end a
    // data run first; notes (tag "--", state changes) do not.
    void Entry(std::string_view tag, std::string_view text);
    void Line(Dir dir, std::string_view text);
    // Data bytes are only counted; the run is written as one entry ("data N
    // bytes in M ms", M from its first byte to what ends it) when the next
    // line, frame or the end of the session comes.
    void Data(Dir dir, size_t count);
    // Ends a data run now (a page is over).
    void EndData();

private:
    int64_t ElapsedMsLocked() const;
    void OpenFileLocked();
    void CloseFileLocked();
    void WriteLocked(std::string_view tag, std::string_view text);
    void FlushDataLocked();

    mutable std::mutex lock_;
    TTraceLogState state_ = tlOff;
    uint32_t size_ = kDefaultTraceLogSize;
    std::string name_;
    bool hex_ = true;
    bool allHex_ = false;

    std::string kind_;
    std::string fileName_;
    std::FILE* file_ = nullptr;
    bool inSession_ = false;
    int callsInFile_ = 0;
    uint32_t entries_ = 0;
    bool cut_ = false;
    std::chrono::steady_clock::time_point start_{};
    // The data run being counted.
    bool dataOpen_ = false;
    Dir dataDir_ = Dir::Tx;
    int64_t dataBytes_ = 0;
    int64_t dataStartMs_ = 0;
};

class TCharTrace {
public:
    void SetState(TTraceLogState state);
    TTraceLogState State() const;
    void SetSize(uint32_t characters);
    uint32_t Size() const;
    // The file the trace is written to; empty: "port.trc" in DefaultModemTraceFolder().
    void SetName(const std::string& fileName);
    std::string Name() const;
    void SetHex(bool on);
    void SetAllHex(bool on);

    void Add(TDispatchLog::Dir dir, const uint8_t* p, size_t n);
    // Writes the kept characters (replacing or appending to the file) and
    // empties the trace. False when the file could not be written.
    bool Dump(bool append);
    size_t Count() const;

private:
    struct Item {
        uint8_t Byte;
        bool Tx;
    };
    mutable std::mutex lock_;
    std::atomic<bool> on_{false};  // read without the lock by every port write
    TTraceLogState state_ = tlOff;
    uint32_t size_ = kDefaultTraceLogSize;
    std::string name_;
    bool hex_ = true;
    bool allHex_ = false;
    std::vector<Item> ring_;
    size_t head_ = 0;
    bool full_ = false;
};

}  // namespace vl
