/*
 * Records modem traffic in two independent ways. The dispatch log writes entries straight to a
 * per-call file: BeginSession opens it, CallStarts may switch to a fresh one, and Line, Entry and
 * Data feed it until EndSession closes it. The character trace keeps raw bytes in a ring in memory
 * until Dump writes them out. Each object guards its state with its own mutex, which is not
 * recursive: methods ending in Locked expect the caller to hold it, and a public method that takes
 * it must not be called while it is held.
 */
#include "comm/PortTrace.h"

#include "core/ProgramFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

const char* DirTag(TDispatchLog::Dir dir)
{
    return dir == TDispatchLog::Dir::Tx ? "Tx" : "Rx";
}

bool Printable(uint8_t c)
{
    return c >= 0x20 && c < 0x7F;
}

void AppendHex(std::string& out, uint8_t c)
{
    static const char kDigits[] = "0123456789abcdef";
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
}

// Opens a trace file for the user alone (0600, also when it is there already);
// exclusive: only a file that did not exist.
std::FILE* OpenPrivateFile(const std::string& name, bool exclusive, bool append)
{
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link, and O_CLOEXEC keeps
    // the descriptor out of programs started by exec.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    flags |= exclusive ? O_EXCL : append ? O_APPEND : O_TRUNC;
    const int fd = ::open(name.c_str(), flags, 0600);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    // The mode given to open counts only when the file is created, so an existing file that group
    // or others can access is narrowed here.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    // fdopen with "w" does not truncate; emptying the file was already done by O_TRUNC above. On
    // success the FILE owns the descriptor, so it is closed by hand only when fdopen fails.
    std::FILE* f = ::fdopen(fd, append ? "a" : "w");
    if (!f)
        ::close(fd);
    return f;
}

// A per-call file's name: "<yyyymmdd>-<hhmmss>-<ms>-<kind>[-n].log".
bool IsCallFileName(const std::string& name)
{
    // Date, time and milliseconds with their dashes take 19 characters; a dash and ".log" make 24,
    // so a longer name has room for a kind. Names that fail this test are never deleted by
    // PruneCallFiles.
    return name.size() > 24 && name.compare(name.size() - 4, 4, ".log") == 0 &&
           std::all_of(name.begin(), name.begin() + 8, [](char c) { return c >= '0' && c <= '9'; }) && name[8] == '-';
}

// The oldest per-call files of folder go until it holds at most keep of them
// (the names begin with the time, so their order is their age); other files stay.
void PruneCallFiles(const std::string& folder, size_t keep)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (IsCallFileName(e->d_name))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    if (names.size() <= keep)
        return;
    // Oldest first: by the time in the name, then by the number that keeps two
    // calls of one millisecond apart (none, then -1, -2, ...).
    auto age = [](const std::string& name) {
        const std::string stem = name.substr(0, name.size() - 4);
        const size_t dash = stem.find_last_of('-');
        const std::string tail = stem.substr(dash + 1);
        // The dash before the kind is at index 19, so only a later one can introduce a number:
        // "-send" gives 0, while "-send-12" has its last dash at 24 and gives 12. Comparing
        // numbers puts 2 before 10, which text order would not. Nine digits at most keep stol
        // within range.
        const bool numbered = dash > 19 && !tail.empty() &&
                              std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
        return std::make_pair(name.substr(0, 19), numbered ? std::stol(tail.substr(0, 9)) : 0L);
    };
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) { return age(a) < age(b); });
    // With 52 names and keep at 49, i runs from 0 to 2 and the three oldest go.
    for (size_t i = 0; i + keep < names.size(); ++i)
        ::unlink((folder + "/" + names[i]).c_str());
}

}  // namespace

bool ModemTraceRequested()
{
    const char* v = std::getenv(kModemTraceVariable);
    return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

std::string DefaultModemTraceFolder()
{
    return UserDataFolder() + "/modem-trace";
}

std::string HexBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        if (!out.empty())
            out += ' ';
        AppendHex(out, uint8_t(c));
    }
    return out;
}

// allHex wins over hex. The bytes of "AT" and a CR become "41 54 0d" with allHex, "AT<0d>" with
// hex alone and "AT." with neither, so a control byte never breaks an entry's line.
std::string TraceText(std::string_view bytes, bool hex, bool allHex)
{
    if (allHex)
        return HexBytes(bytes);
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        uint8_t c = uint8_t(ch);
        if (Printable(c) || !hex) {
            out += Printable(c) ? ch : '.';
        } else {
            out += '<';
            AppendHex(out, c);
            out += '>';
        }
    }
    return out;
}

// --- the dispatch log ------------------------------------------------------------------

TDispatchLog::~TDispatchLog()
{
    std::lock_guard g(lock_);
    // The pending data run must be written while the file is still open.
    FlushDataLocked();
    CloseFileLocked();
}

void TDispatchLog::SetState(TTraceLogState state)
{
    std::lock_guard g(lock_);
    switch (state) {
    case tlOff:
        FlushDataLocked();
        CloseFileLocked();
        state_ = tlOff;
        break;
    case tlOn:
    case tlPause:
        state_ = state;
        break;
    case tlDump:
    case tlAppend:
        FlushDataLocked();
        if (file_)
            std::fflush(file_);
        state_ = tlOn;
        break;
    case tlClear:
        // The run being counted is dropped rather than flushed, since its entry would belong to
        // the text being cleared. start_ is left alone, so later entries still count from the
        // start of the file's clock.
        dataOpen_ = false;
        if (file_) {
            std::fclose(file_);
            file_ = OpenPrivateFile(fileName_, false, false);
            entries_ = 0;
            cut_ = false;
        }
        state_ = tlOn;
        break;
    }
    // Logging switched on in the middle of a session gets its file here, because BeginSession
    // opens none while the state is tlOff. It also tries again when an earlier open failed.
    if (state_ != tlOff && inSession_ && !file_)
        OpenFileLocked();
}

TTraceLogState TDispatchLog::State() const
{
    std::lock_guard g(lock_);
    return state_;
}

void TDispatchLog::SetSize(uint32_t entries)
{
    std::lock_guard g(lock_);
    // Two is the least that leaves room for one real entry and the closing "log cut" line.
    size_ = entries < 2 ? 2 : entries;
}

uint32_t TDispatchLog::Size() const
{
    std::lock_guard g(lock_);
    return size_;
}

void TDispatchLog::SetName(const std::string& folder)
{
    std::lock_guard g(lock_);
    name_ = folder;
}

std::string TDispatchLog::Name() const
{
    std::lock_guard g(lock_);
    return name_;
}

void TDispatchLog::SetHex(bool on)
{
    std::lock_guard g(lock_);
    hex_ = on;
}

void TDispatchLog::SetAllHex(bool on)
{
    std::lock_guard g(lock_);
    allHex_ = on;
}

std::string TDispatchLog::FileName() const
{
    std::lock_guard g(lock_);
    return fileName_;
}

bool TDispatchLog::Active() const
{
    std::lock_guard g(lock_);
    return state_ == tlOn && file_ != nullptr;
}

int64_t TDispatchLog::ElapsedMsLocked() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

// Starts a new per-call file and resets the counters that belong to it. When the folder or the
// file can't be made, file_ stays null and WriteLocked quietly drops entries, so a failing trace
// does not disturb the caller.
void TDispatchLog::OpenFileLocked()
{
    CloseFileLocked();
    std::string folder = name_.empty() ? DefaultModemTraceFolder() : name_;
    // The program's own folders are made private; a folder the caller named
    // is only made when missing.
    if (name_.empty() ? !MakePrivateFolder(UserDataFolder()) || !MakePrivateFolder(folder) : !MakeFolder(folder))
        return;
    // Room for this call's file among the newest.
    PruneCallFiles(folder, kMaxModemTraceFiles - 1);
    // The wall-clock time names the file; a number keeps two calls of the
    // same millisecond apart.
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d-%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    // The first try has no number, the next ones end in -1, -2 and so on. Exclusive creation makes
    // a taken name fail instead of being overwritten; after 1000 failures no file is open.
    for (int n = 0; n < 1000 && !file_; ++n) {
        std::string name = folder + "/" + stamp + "-" + (kind_.empty() ? "call" : kind_) +
                           (n ? "-" + std::to_string(n) : std::string()) + ".log";
        file_ = OpenPrivateFile(name, true, false);  // never another call's file
        if (file_)
            fileName_ = name;
    }
    // Must be set before the "started" entry below, which is stamped with the time since start_.
    // The steady clock keeps the stamps from jumping when the system time is changed.
    start_ = std::chrono::steady_clock::now();
    entries_ = 0;
    cut_ = false;
    callsInFile_ = 0;
    dataOpen_ = false;
    if (file_) {
        char head[80];
        std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
        WriteLocked("--", std::string(kind_.empty() ? "call" : kind_) + " started " + head);
    }
}

void TDispatchLog::CloseFileLocked()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void TDispatchLog::WriteLocked(std::string_view tag, std::string_view text)
{
    if (!file_ || cut_)
        return;
    // The cut notice counts towards the bound: with size_ 3, two entries are written and the third
    // call writes the notice instead. cut_ then silences the rest until a new file or tlClear.
    if (entries_ + 1 >= size_) {
        std::fprintf(file_, "%7lld -- log cut: %u entries\n", static_cast<long long>(ElapsedMsLocked()),
                     unsigned(size_));
        std::fflush(file_);
        cut_ = true;
        return;
    }
    ++entries_;
    if (text.size() > kMaxLogEntryLength)
        text = text.substr(0, kMaxLogEntryLength);
    std::fprintf(file_, "%7lld %.*s %.*s\n", static_cast<long long>(ElapsedMsLocked()), int(tag.size()),
                 tag.data(), int(text.size()), text.data());
    // Flushing after each entry hands it to the system at once, so it is not lost in the stdio
    // buffer if the program dies.
    std::fflush(file_);
}

void TDispatchLog::FlushDataLocked()
{
    if (!dataOpen_)
        return;
    // Every path that ends a run comes through here or clears dataOpen_ itself, and the next Data
    // call then starts counting from zero.
    dataOpen_ = false;
    // The run lasts until what ends it (the modem's reply after a page is the
    // end of the page on the line), not only until its last byte was handed over.
    std::string text = "data " + std::to_string(dataBytes_) + " bytes in " +
                       std::to_string(ElapsedMsLocked() - dataStartMs_) + " ms";
    WriteLocked(DirTag(dataDir_), text);
}

void TDispatchLog::BeginSession(const std::string& kind)
{
    std::lock_guard g(lock_);
    FlushDataLocked();
    // The old run was flushed first, so it lands in the previous file. Kind and session flag are
    // kept even when logging is off, because SetState may open the file later.
    kind_ = kind;
    inSession_ = true;
    if (state_ == tlOff)
        return;
    OpenFileLocked();
}

void TDispatchLog::CallStarts()
{
    std::lock_guard g(lock_);
    if (state_ == tlOff || !inSession_)
        return;
    // The first call uses the file BeginSession opened. For a later one, OpenFileLocked sets
    // callsInFile_ back to 0 and the increment below makes it 1 again.
    if (callsInFile_ > 0) {
        FlushDataLocked();
        WriteLocked("--", "next call: a new file");
        OpenFileLocked();
    }
    ++callsInFile_;
}

void TDispatchLog::EndSession()
{
    std::lock_guard g(lock_);
    if (!inSession_)
        return;
    FlushDataLocked();
    if (state_ != tlOff)
        WriteLocked("--", (kind_.empty() ? std::string("call") : kind_) + " ended");
    // fileName_ is not cleared, so FileName still gives the last call's file after the session.
    CloseFileLocked();
    inSession_ = false;
}

void TDispatchLog::Entry(std::string_view tag, std::string_view text)
{
    std::lock_guard g(lock_);
    if (state_ != tlOn)
        return;
    // A note (a state change) comes between a page's bytes without ending the run.
    if (tag != "--")
        FlushDataLocked();
    WriteLocked(tag, text);
}

void TDispatchLog::Line(Dir dir, std::string_view text)
{
    std::lock_guard g(lock_);
    if (state_ != tlOn)
        return;
    FlushDataLocked();
    WriteLocked(DirTag(dir), TraceText(text, hex_, allHex_));
}

void TDispatchLog::Data(Dir dir, size_t count)
{
    std::lock_guard g(lock_);
    if (state_ != tlOn || !file_ || count == 0)
        return;
    // One run holds one direction only; a change of direction writes the old run and starts
    // another.
    if (dataOpen_ && dataDir_ != dir)
        FlushDataLocked();
    int64_t now = ElapsedMsLocked();
    if (!dataOpen_) {
        dataOpen_ = true;
        dataDir_ = dir;
        dataBytes_ = 0;
        dataStartMs_ = now;
    }
    dataBytes_ += int64_t(count);
}

void TDispatchLog::EndData()
{
    std::lock_guard g(lock_);
    FlushDataLocked();
}

// --- the character trace ------------------------------------------------------------------

void TCharTrace::SetState(TTraceLogState state)
{
    switch (state) {
    case tlDump:
    case tlAppend:
        // Dump takes lock_ itself, so it has to run before this method locks. Dump, append and
        // clear are actions, not lasting states, which is why each turns into tlOn before it is
        // stored.
        Dump(state == tlAppend);
        state = tlOn;
        break;
    case tlClear: {
        std::lock_guard g(lock_);
        ring_.clear();
        head_ = 0;
        full_ = false;
        state = tlOn;
        break;
    }
    default:
        break;
    }
    std::lock_guard g(lock_);
    state_ = state;
    // on_ mirrors state_ so that Add can leave without locking while tracing is off. tlPause also
    // clears it but keeps the characters collected so far, whereas tlOff drops them and gives up
    // the memory.
    on_ = state_ == tlOn;
    if (state_ == tlOff) {
        ring_.clear();
        ring_.shrink_to_fit();
        head_ = 0;
        full_ = false;
    }
}

TTraceLogState TCharTrace::State() const
{
    std::lock_guard g(lock_);
    return state_;
}

void TCharTrace::SetSize(uint32_t characters)
{
    std::lock_guard g(lock_);
    size_ = characters < 1 ? 1 : characters;
    // The ring starts afresh because head_ and the wrap-around depend on the size it was filled
    // with.
    ring_.clear();
    head_ = 0;
    full_ = false;
}

uint32_t TCharTrace::Size() const
{
    std::lock_guard g(lock_);
    return size_;
}

void TCharTrace::SetName(const std::string& fileName)
{
    std::lock_guard g(lock_);
    name_ = fileName;
}

std::string TCharTrace::Name() const
{
    std::lock_guard g(lock_);
    return name_.empty() ? DefaultModemTraceFolder() + "/port.trc" : name_;
}

void TCharTrace::SetHex(bool on)
{
    std::lock_guard g(lock_);
    hex_ = on;
}

void TCharTrace::SetAllHex(bool on)
{
    std::lock_guard g(lock_);
    allHex_ = on;
}

void TCharTrace::Add(TDispatchLog::Dir dir, const uint8_t* p, size_t n)
{
    if (!on_.load(std::memory_order_relaxed))
        return;
    std::lock_guard g(lock_);
    // The state may have changed between the unlocked check and taking the lock.
    if (state_ != tlOn)
        return;
    for (size_t i = 0; i < n; ++i) {
        Item item{p[i], dir == TDispatchLog::Dir::Tx};
        if (ring_.size() < size_) {
            ring_.push_back(item);
        } else {
            // Once full, head_ marks the oldest character, which is the one replaced. With size 4
            // and input "abcdef" the ring holds "efcd" and head_ is 2.
            ring_[head_] = item;
            head_ = (head_ + 1) % ring_.size();
            full_ = true;
        }
    }
}

size_t TCharTrace::Count() const
{
    std::lock_guard g(lock_);
    return ring_.size();
}

bool TCharTrace::Dump(bool append)
{
    // Name locks too, so it is called before the lock is taken.
    std::string name = Name();
    std::lock_guard g(lock_);
    size_t slash = name.find_last_of('/');
    if (name_.empty()) {
        MakePrivateFolder(UserDataFolder());
        MakePrivateFolder(DefaultModemTraceFolder());
    } else if (slash != std::string::npos && slash > 0) {
        MakeFolder(name.substr(0, slash));
    }
    std::FILE* f = OpenPrivateFile(name, false, append);
    if (!f)
        return false;
    // Runs of one direction, one run a line.
    std::string run;
    bool runTx = false;
    auto flush = [&] {
        if (!run.empty())
            std::fprintf(f, "%s: %s\n", runTx ? "Tx" : "Rx", TraceText(run, hex_, allHex_).c_str());
        run.clear();
    };
    size_t count = ring_.size();
    // Reading starts at the oldest character: from head_ 2, a ring of "efcd" comes out as "cdef".
    size_t first = full_ ? head_ : 0;
    for (size_t i = 0; i < count; ++i) {
        const Item& item = ring_[(first + i) % count];
        // A long run is split every 64 characters, so 150 sent in a row give lines of 64, 64 and
        // 22. If the very first character is Tx, run is still empty and flush prints nothing.
        if (item.Tx != runTx || run.size() >= 64) {
            flush();
            runTx = item.Tx;
        }
        run += char(item.Byte);
    }
    flush();
    // fclose writes out what is still buffered, so a full disk may show only here. The ring is
    // emptied even then, while a failed open returned earlier and kept it.
    bool ok = std::fclose(f) == 0;
    ring_.clear();
    head_ = 0;
    full_ = false;
    return ok;
}

}  // namespace vl
