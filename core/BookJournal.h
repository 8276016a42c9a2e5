#pragma once
// Saving the files of one phone book (the book file and its companions) as one change.
//
// A save first writes every new file whole beside its target, as "<target>.new", and
// flushes it. Then it commits: the journal "<book file>.journal" names every file of the
// save and is put in place by an atomic rename; from that moment the save counts as
// done. Each ".new" file is then renamed over its target and the journal removed.
//
// A save that is interrupted (killed, power lost) leaves either no journal, and the old
// files with some ".new" files beside them, or a journal with some of its ".new" files
// not yet renamed. RecoverBookFiles, which every load and save runs first, rolls a
// journal forward and removes every ".new" file the journal does not name, so the
// book always reads as the whole old or the whole new family and no temporary file
// stays behind.
//
// Journal layout (text, LF line ends):
//   "VLJOURNAL 1"
//   one line per file: its size in bytes, a tab, its name (no folder: the files lie in
//   the book's folder)
//   "END <number of file lines>"
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

// The bytes of a file written as they are made, through a buffer of a megabyte, into
// its ".new" file: a big book file never lies whole in memory. Throws EInOutError when
// the file cannot be written.
class TBookFileWriter {
public:
    explicit TBookFileWriter(int fd);
    TBookFileWriter(const TBookFileWriter&) = delete;
    TBookFileWriter& operator=(const TBookFileWriter&) = delete;

    // data may be null when n is 0 (an empty text's view).
    void Append(const char* data, size_t n) {
        if (n == 0) return;
        if (n <= static_cast<size_t>(end_ - at_)) {
            std::memcpy(at_, data, n);
            at_ += n;
        } else {
            AppendLong(data, n);
        }
    }
    void Append(std::string_view s) { Append(s.data(), s.size()); }
    void AppendByte(char c) { Append(&c, 1); }
    // A stored text: its count (32-bit little-endian), then its bytes.
    void AppendStoredText(std::string_view text) {
        const auto n = static_cast<uint32_t>(text.size());
        const char count[4] = {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                               static_cast<char>(n >> 24)};
        if (4 + text.size() <= static_cast<size_t>(end_ - at_)) {
            std::memcpy(at_, count, 4);
            if (!text.empty()) std::memcpy(at_ + 4, text.data(), text.size());
            at_ += 4 + text.size();
            return;
        }
        Append(count, 4);
        Append(text);
    }
    // Writes what the buffer holds.
    void Flush();
    // The bytes appended so far.
    uint64_t Size() const { return flushed_ + static_cast<uint64_t>(at_ - buffer_.get()); }

private:
    void AppendLong(const char* data, size_t n);

    int fd_;
    std::unique_ptr<char[]> buffer_;
    char* at_;
    char* end_;
    uint64_t flushed_ = 0;
};

struct TBookFileData {
    std::string Path;  // the target, in the book file's folder
    std::string Data;
    // When set, writes the file's bytes (instead of Data) as they are made.
    std::function<void(TBookFileWriter&)> Make = {};
};

// Writes the files and commits them together. Throws EInOutError; on a failure before
// the commit every ".new" file is removed and the old files are as they were.
void CommitBookFiles(const std::string& bookFile, const std::vector<TBookFileData>& files);

// Finishes a save of bookFile that a journal shows committed and removes what an
// interrupted save left. Returns true when a journal was rolled forward. Throws
// EInOutError when a file of a committed save cannot be put in place.
bool RecoverBookFiles(const std::string& bookFile);

// The names a save uses.
std::string JournalFileName(const std::string& bookFile);
std::string PendingFileName(const std::string& target);

// The endings of the book's family that a save may write (besides the book file).
extern const std::vector<std::string> kBookFamilyEndings;

// For tests that interrupt a save: called with the number of each step as it begins
// (0 .. n-1 writing the n ".new" files, n the journal, n+1 .. 2n the renames, 2n+1 the
// journal's removal). Null in the program.
extern void (*OnBookSaveStep)(int step);

} // namespace vl
