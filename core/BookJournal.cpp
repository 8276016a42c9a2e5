/*
 * Replaces the files of a book as one unit, so that an interrupted save ends with either the old
 * set or the new one. CommitBookFiles writes each new content to a ".new" file beside its target,
 * then a journal of their sizes and names; renaming the journal to its final name is the commit.
 * Then the ".new" files are renamed over their targets and the journal is removed.
 * RecoverBookFiles finishes a committed save from the journal or clears an uncommitted one, and
 * must run before the files are written again.
 */
#include "core/BookJournal.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/PhoneBook.h"
#include "core/UniqueFd.h"

#include <cerrno>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <utility>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

const std::vector<std::string> kBookFamilyEndings = {".cat", ".til", ".mlt", ".flf", ".sdm", ".fax"};

// Called before each step of a save when set. With 2 files, steps 0 and 1 precede the writes, 2
// the journal, 3 and 4 the renames, and 5 the journal's removal.
void (*OnBookSaveStep)(int step) = nullptr;

namespace {

namespace fs = std::filesystem;

// ParseJournal refuses any other first line, so changing this text makes a committed journal
// already on disk count as uncommitted.
constexpr const char* kJournalMagic = "VLJOURNAL 1";

void Step(int n) {
    if (OnBookSaveStep) OnBookSaveStep(n);
}

std::string FolderOf(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Makes the renames and removals in folder last.
void SyncFolder(const std::string& folder) {
    const UniqueFd d(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (d.Get() >= 0) ::fsync(d.Get());
}

constexpr size_t kWriterBuffer = size_t{1} << 20;

// Writes all of data to fd; throws EInOutError.
void WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    // A write may take fewer bytes than asked, so the loop goes on from where it stopped; one
    // interrupted by a signal is tried again.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw EInOutError::FromErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
}

// Writes file (its Data, or what its Make makes) to path (created or emptied), flushed to
// the disk, with the permissions of the file modeOf when it exists; returns its size.
uint64_t WriteFlushed(const std::string& path, const TBookFileData& file, const std::string& modeOf) {
    UniqueFd f(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (f.Get() < 0) throw EInOutError::FromErrno(errno);
    struct stat st {};
    if (::stat(modeOf.c_str(), &st) == 0) ::fchmod(f.Get(), st.st_mode & 07777);
    uint64_t size = file.Data.size();
    // Make wins over Data when both are set. The size then comes from the writer, after the Flush
    // that sends out its last buffered bytes.
    if (file.Make) {
        TBookFileWriter writer(f.Get());
        file.Make(writer);
        writer.Flush();
        size = writer.Size();
    } else {
        WriteAll(f.Get(), file.Data.data(), file.Data.size());
    }
    // The bytes must be on the disk before a journal names this file, or recovery could move an
    // incomplete file over a good one.
    if (::fsync(f.Get()) != 0) throw EInOutError::FromErrno(errno);
    if (f.Close() != 0) throw EInOutError::FromErrno(errno);
    return size;
}

void RemoveIfThere(const std::string& path) { ::unlink(path.c_str()); }

struct JournalEntry {
    uint64_t Size = 0;
    std::string Name;
};

// The entries of a whole journal; nothing when it is damaged or cut short.
std::optional<std::vector<JournalEntry>> ParseJournal(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) return std::nullopt;  // every line ends with LF
        lines.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    if (lines.size() < 2 || lines.front() != kJournalMagic) return std::nullopt;
    // The first and last lines frame the entries: for two files there are 4 lines, count is 2 and
    // the last must read "END 2".
    const size_t count = lines.size() - 2;
    if (lines.back() != "END " + std::to_string(count)) return std::nullopt;
    std::vector<JournalEntry> entries;
    for (size_t i = 1; i <= count; ++i) {
        const std::string& line = lines[i];
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) return std::nullopt;
        JournalEntry e;
        for (size_t k = 0; k < tab; ++k) {
            // At most 19 digits are taken: the largest such number is below 2 to the power 64, so
            // Size cannot overflow.
            if (line[k] < '0' || line[k] > '9' || k >= 19) return std::nullopt;
            e.Size = e.Size * 10 + static_cast<uint64_t>(line[k] - '0');
        }
        // RecoverBookFiles joins the name to the book's folder, so a name that leads out of it is
        // refused.
        e.Name = line.substr(tab + 1);
        // A name is a plain file name of the book's folder.
        if (e.Name == "." || e.Name == ".." || e.Name.find('/') != std::string::npos ||
            e.Name.find('\0') != std::string::npos)
            return std::nullopt;
        entries.push_back(std::move(e));
    }
    return entries;
}

uint64_t FileSize(const std::string& path, bool& exists) {
    struct stat st {};
    exists = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return exists ? static_cast<uint64_t>(st.st_size) : 0;
}

// Whether name is target followed by "." and six letters or digits: the temporary files
// of the former writer, which an interrupted save left behind.
bool IsOldTemporary(const std::string& name, const std::string& target) {
    // The 7 is the dot and six characters: "book.kxd" has 8, "book.kxd.a1B2c3" has 15.
    if (name.size() != target.size() + 7 || name.compare(0, target.size(), target) != 0 || name[target.size()] != '.')
        return false;
    for (size_t i = target.size() + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

void RemoveLeftovers(const std::string& bookFile) {
    std::vector<std::string> targets{bookFile};
    for (const std::string& ending : kBookFamilyEndings) targets.push_back(CompanionFileName(bookFile, ending));
    RemoveIfThere(JournalFileName(bookFile) + ".new");
    // Run only once no committed journal remains, since these pending files would be its only copy
    // of the new contents.
    for (const std::string& t : targets) RemoveIfThere(PendingFileName(t));
    std::vector<std::string> names;
    for (const std::string& t : targets) names.push_back(NameOf(t));
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(FolderOf(bookFile), ec)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& t : names)
            if (IsOldTemporary(name, t)) {
                fs::remove(entry.path(), ec);
                break;
            }
    }
}

} // namespace

TBookFileWriter::TBookFileWriter(int fd)
    : fd_(fd), buffer_(new char[kWriterBuffer]), at_(buffer_.get()), end_(buffer_.get() + kWriterBuffer) {}

void TBookFileWriter::Flush() {
    const auto held = static_cast<size_t>(at_ - buffer_.get());
    WriteAll(fd_, buffer_.get(), held);
    flushed_ += held;
    at_ = buffer_.get();
}

void TBookFileWriter::AppendLong(const char* data, size_t n) {
    // The held bytes go out first to keep the order. A piece shorter than the buffer then fits
    // into it; a longer or equal one is written directly.
    Flush();
    if (n < kWriterBuffer) {
        std::memcpy(at_, data, n);
        at_ += n;
        return;
    }
    WriteAll(fd_, data, n);
    flushed_ += n;
}

std::string JournalFileName(const std::string& bookFile) { return bookFile + ".journal"; }
std::string PendingFileName(const std::string& target) { return target + ".new"; }

bool RecoverBookFiles(const std::string& bookFile) {
    const std::string journal = JournalFileName(bookFile);
    const std::string folder = FolderOf(bookFile);
    bool rolledForward = false;
    if (FileExists(journal)) {
        const auto text = TryReadWholeFile(journal);
        const auto entries = text ? ParseJournal(*text) : std::nullopt;
        if (entries) {
            for (const JournalEntry& e : *entries) {
                const std::string target = (fs::path(folder) / e.Name).string();
                const std::string pending = PendingFileName(target);
                bool exists = false;
                const uint64_t size = FileSize(pending, exists);
                if (!exists) continue;  // renamed before the interruption
                // The throw leaves the journal in place, so a later call meets the same entries
                // again and skips those already renamed.
                if (size != e.Size) throw EInOutError(5, "The interrupted save of " + bookFile + " cannot be finished: " + pending + " is damaged");
                if (::rename(pending.c_str(), target.c_str()) != 0) throw EInOutError::FromErrno(errno);
            }
            // The renames must be on the disk before the journal goes, or a crash could lose the
            // record of those still to do.
            SyncFolder(folder);
            rolledForward = true;
        }
        // A journal that does not read whole was never committed: the old files stand.
        if (::unlink(journal.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno);
    }
    RemoveLeftovers(bookFile);
    SyncFolder(folder);
    return rolledForward;
}

void CommitBookFiles(const std::string& bookFile, const std::vector<TBookFileData>& files) {
    // Finishes an earlier committed save first; its pending files would otherwise be emptied by
    // the writes below.
    RecoverBookFiles(bookFile);
    const std::string folder = FolderOf(bookFile);
    const int n = static_cast<int>(files.size());
    std::string journalText = std::string(kJournalMagic) + "\n";
    // A target that no file can replace fails the save before anything is written.
    for (const TBookFileData& f : files) {
        struct stat st {};
        // Renaming a file over a directory fails, and without this test it would do so after the
        // commit.
        if (::stat(f.Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw EInOutError::FromErrno(EISDIR);
    }
    try {
        for (int i = 0; i < n; ++i) {
            Step(i);
            const TBookFileData& f = files[static_cast<size_t>(i)];
            const uint64_t size = WriteFlushed(PendingFileName(f.Path), f, f.Path);
            // The journal keeps the bare name and recovery looks in the book's folder, so each
            // Path must lie in that folder.
            journalText += std::to_string(size) + "\t" + NameOf(f.Path) + "\n";
        }
        journalText += "END " + std::to_string(n) + "\n";
        Step(n);
        const std::string journal = JournalFileName(bookFile);
        WriteFlushed(journal + ".new", TBookFileData{journal, journalText, {}}, std::string());
        // This rename is the commit. Before it there is only the journal's ".new" file, which
        // recovery ignores and removes; the folder is then flushed before any target changes.
        if (::rename((journal + ".new").c_str(), journal.c_str()) != 0) throw EInOutError::FromErrno(errno);
        SyncFolder(folder);
    } catch (...) {
        // Not committed: the old files stay, the new ones go.
        for (const TBookFileData& f : files) RemoveIfThere(PendingFileName(f.Path));
        RemoveIfThere(JournalFileName(bookFile) + ".new");
        throw;
    }
    // Committed: from here a failure is finished by the next load.
    for (int i = 0; i < n; ++i) {
        Step(n + 1 + i);
        const TBookFileData& f = files[static_cast<size_t>(i)];
        if (::rename(PendingFileName(f.Path).c_str(), f.Path.c_str()) != 0) throw EInOutError::FromErrno(errno);
    }
    SyncFolder(folder);
    Step(2 * n + 1);
    // Removed last, after the renames are flushed: while it exists, the next recovery still goes
    // through its entries.
    if (::unlink(JournalFileName(bookFile).c_str()) != 0) throw EInOutError::FromErrno(errno);
    SyncFolder(folder);
}

} // namespace vl
