#include "core/PhoneBookFile.h"

#include "core/BookJournal.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/HugePages.h"
#include "core/HistoryFiles.h"
#include "core/ImageList.h"
#include "core/IniFile.h"
#include "core/Language.h"

#include <algorithm>
#include <array>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <new>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace vl {

const std::string kBookHeaderText =
    "Vellichorum 1.0 written by the Vellichorum developers - https://vellichorum.example";

namespace {

// A little-endian 32-bit integer, read in one load.
int32_t Int32At(const char* p) {
    uint32_t u = 0;
    std::memcpy(&u, p, 4);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap32(u);
    return static_cast<int32_t>(u);
}

constexpr size_t kReadBufferHugePage = size_t{2} << 20;

// Frees the read buffer as it was allocated: from the heap, or as whole huge pages.
struct BufferDeleter {
    bool huge = false;
    void operator()(char* p) const noexcept {
        if (huge) ::operator delete[](p, std::align_val_t{kReadBufferHugePage});
        else delete[] p;
    }
};

// Whole huge pages for a buffer that is written at once.
std::unique_ptr<char[], BufferDeleter> HugeBuffer(size_t bytes) {
    std::unique_ptr<char[], BufferDeleter> buffer(
        static_cast<char*>(::operator new[](bytes, std::align_val_t{kReadBufferHugePage})));
    buffer.get_deleter().huge = true;
    ::madvise(buffer.get(), bytes, MADV_HUGEPAGE);
    return buffer;
}

// Reads up to n bytes of fd into out: fewer only at the file's end, or on an error (err
// is then its errno, else 0). Returns how many were read.
size_t ReadUpTo(int fd, char* out, size_t n, int& err) {
    size_t got = 0;
    err = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, out + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) err = errno;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    return got;
}

// ---------------------------------------------------------------------------------
// A big book file is read ahead on a thread of its own, a piece at a time, into a ring
// of slots, while the loading thread reads the records of the pieces before: copying
// the file's bytes out of the system's cache is then no longer part of the load's own
// time. Each slot keeps room before its piece, where the loading thread puts the end of
// the piece before (a record cut by the piece's end), so that a record's bytes lie
// together.

class ReadAhead {
public:
    static constexpr uint64_t kSlots = 4;
    static constexpr size_t kSlot = size_t{1} << 20;
    static constexpr size_t kPiece = kBookReadPiece;
    static constexpr size_t kCarry = kSlot - kPiece;

    // Reads bytes bytes of fd from where it stands. Throws std::system_error when no
    // thread can be had.
    ReadAhead(int fd, uint64_t bytes) : fd_(fd), bytes_(bytes), slots_(HugeBuffer(kSlots * kSlot)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~ReadAhead() {
        {
            const std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Slot k % kSlots; its piece begins kCarry bytes in.
    char* Slot(uint64_t k) const { return slots_.get() + (k % kSlots) * kSlot; }

    // Waits for piece k (the pieces before it are still the caller's) and returns its
    // size: 0 when the file ended before it. Throws EInOutError when reading it failed.
    size_t Take(uint64_t k) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return produced_ > k || finished_; });
        if (produced_ <= k) return 0;
        if (const int err = errors_[k % kSlots]) throw EInOutError::FromErrno(err);
        return sizes_[k % kSlots];
    }

    // The pieces before k are read: their slots may take the next pieces.
    void Release(uint64_t k) {
        {
            const std::lock_guard lock(mutex_);
            released_ = k;
        }
        changed_.notify_all();
    }

private:
    void Run() noexcept {
        uint64_t left = bytes_;
        for (uint64_t k = 0; left > 0; ++k) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || k - released_ < kSlots; });
                if (stop_) break;
            }
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kPiece, left));
            int err = 0;
            // Fewer bytes: an error, or the file shrank under us.
            const size_t got = ReadUpTo(fd_, Slot(k) + kCarry, want, err);
            left -= got;
            {
                const std::lock_guard lock(mutex_);
                sizes_[k % kSlots] = got;
                errors_[k % kSlots] = err;
                produced_ = k + 1;
            }
            changed_.notify_all();
            if (got < want) break;
        }
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        changed_.notify_all();
    }

    const int fd_;
    const uint64_t bytes_;
    std::unique_ptr<char[], BufferDeleter> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t produced_ = 0;  // pieces read (or failed)
    uint64_t released_ = 0;  // pieces the loading thread is done with
    std::array<size_t, kSlots> sizes_{};
    std::array<int, kSlots> errors_{};
    bool finished_ = false;  // no piece comes after produced_
    bool stop_ = false;
    std::thread thread_;
};

// ---------------------------------------------------------------------------------
// The book file is read through a fixed buffer (or, for a big file, the slots of a
// read-ahead), so that loading a book costs the memory of the book and not that of the
// book and its file together.

class BookFileReader {
public:
    explicit BookFileReader(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) throw EInOutError::FromErrno(errno);
        struct stat st {};
        if (::fstat(fd_, &st) != 0) Fail(errno);
        if (S_ISDIR(st.st_mode)) Fail(EISDIR);
        unread_ = static_cast<uint64_t>(st.st_size);
        try {
            if (unread_ >= kBookReadAheadFrom) {
                try {
                    ahead_ = std::make_unique<ReadAhead>(fd_, unread_);
                    return;
                } catch (const std::system_error&) {
                    // No thread: the file is read here.
                }
            }
            // A big file is read in huge-page sized pieces, through one huge page: fewer
            // calls, and one page fault for the buffer instead of hundreds.
            if (unread_ >= kHugeFile) {
                bufferSize_ = kHugeBuffer;
                buffer_ = HugeBuffer(kHugeBuffer);
            } else {
                buffer_.reset(new char[kBufferSize]);
            }
        } catch (...) {
            ::close(fd_);
            throw;
        }
        data_ = buffer_.get();
    }
    ~BookFileReader() {
        ahead_.reset();  // the read-ahead stops before the file closes
        if (fd_ >= 0) ::close(fd_);
    }
    BookFileReader(const BookFileReader&) = delete;
    BookFileReader& operator=(const BookFileReader&) = delete;

    uint64_t Remaining() const { return (end_ - pos_) + unread_; }

    bool ReadByte(uint8_t& value) {
        if (!Ensure(1)) return false;
        value = static_cast<uint8_t>(data_[pos_++]);
        return true;
    }

    bool ReadInt32(int32_t& value) {
        if (!Ensure(4)) return false;
        value = Int32At(data_ + pos_);
        pos_ += 4;
        return true;
    }

    bool ReadText(std::string& text) {
        int32_t count = 0;
        if (!ReadInt32(count)) return false;
        if (count <= 0) {
            text.clear();
            return true;
        }
        const auto n = static_cast<size_t>(count);
        if (n > Remaining()) return EndOfData();
        if (n <= end_ - pos_) {
            text.assign(data_ + pos_, n);
            pos_ += n;
            return true;
        }
        // Longer than what the buffer holds: the rest comes straight from the file.
        const size_t buffered = end_ - pos_;
        text.resize(n);
        std::memcpy(text.data(), data_ + pos_, buffered);
        pos_ = end_;
        if (!ReadDirect(text.data() + buffered, n - buffered)) return EndOfData();
        return true;
    }

    // Appends a stored text to packed as a contact's block holds it (the length of a
    // long text, the bytes, a NUL) and sets at to where its bytes begin and length to
    // its length; an empty text appends nothing and sets length to 0.
    bool AppendPackedText(std::string& packed, uint32_t& at, uint32_t& length) {
        int32_t count = 0;
        if (!ReadInt32(count)) return false;
        length = 0;
        if (count <= 0) return true;
        const auto n = static_cast<size_t>(count);
        if (n > Remaining()) return EndOfData();
        const size_t start = packed.size();
        const size_t lead = TextLeadBytes(n);
        packed.resize(start + PackedTextBytes(n));
        char* out = packed.data() + start;
        length = static_cast<uint32_t>(n);
        if (lead) std::memcpy(out, &length, 4);
        out += lead;
        out[n] = 0;
        at = static_cast<uint32_t>(start + lead);
        if (n <= end_ - pos_) {
            std::memcpy(out, data_ + pos_, n);
            pos_ += n;
            return true;
        }
        const size_t buffered = end_ - pos_;
        std::memcpy(out, data_ + pos_, buffered);
        pos_ = end_;
        if (!ReadDirect(out + buffered, n - buffered)) return EndOfData();
        return true;
    }

    // The bytes read ahead: [Cursor(), BufferEnd()).
    const char* Cursor() const { return data_ + pos_; }
    const char* BufferEnd() const { return data_ + end_; }
    void Skip(size_t n) { pos_ += n; }

    // Moves what is left of the buffer to its front and fills the rest from the file.
    // False when no byte could be added: the buffer is full (what is left is more than
    // a read-ahead slot's room for it) or the file read whole.
    bool Refill() {
        const size_t before = end_ - pos_;
        if (ahead_) return unread_ > 0 && before <= ReadAhead::kCarry && NextPiece() && end_ - pos_ > before;
        if (unread_ == 0 || (pos_ == 0 && end_ == bufferSize_)) return false;
        return Ensure(std::min<uint64_t>(bufferSize_, before + unread_)) && end_ - pos_ > before;
    }

private:
    // Small enough for the allocator to keep between loads.
    static constexpr size_t kBufferSize = 120 << 10;
    static constexpr size_t kHugeBuffer = kReadBufferHugePage;
    static constexpr uint64_t kHugeFile = uint64_t{64} << 20;

    [[noreturn]] void Fail(int err) {
        ::close(fd_);
        fd_ = -1;
        throw EInOutError::FromErrno(err);
    }

    bool EndOfData() {
        pos_ = end_ = 0;
        unread_ = 0;
        return false;
    }

    // Makes n (at most the buffer's size, or a read-ahead slot's room for what is
    // left) bytes available at pos_.
    bool Ensure(size_t n) {
        if (end_ - pos_ >= n) return true;
        if (Remaining() < n) return EndOfData();
        if (ahead_) {
            while (end_ - pos_ < n)
                if (!NextPiece()) return false;
            return true;
        }
        std::memmove(buffer_.get(), buffer_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bufferSize_ - end_, unread_));
        int err = 0;
        const size_t got = ReadUpTo(fd_, buffer_.get() + end_, want, err);
        if (err) Fail(err);
        end_ += got;
        unread_ -= got;
        if (end_ < n) return EndOfData();  // the file shrank under us
        return true;
    }

    // Moves on to the read-ahead's next piece, with what is left of this one (at most
    // the slot's room for it) put before it.
    bool NextPiece() {
        const size_t left = end_ - pos_;
        const uint64_t next = started_ ? piece_ + 1 : 0;
        const size_t got = ahead_->Take(next);
        char* slot = ahead_->Slot(next);
        if (left > 0) std::memcpy(slot + ReadAhead::kCarry - left, data_ + pos_, left);
        ahead_->Release(next);
        started_ = true;
        piece_ = next;
        data_ = slot;
        pos_ = ReadAhead::kCarry - left;
        end_ = ReadAhead::kCarry + got;
        if (got == 0) return EndOfData();  // the file shrank under us
        unread_ -= std::min<uint64_t>(got, unread_);
        return true;
    }

    bool ReadDirect(char* out, size_t n) {
        if (ahead_) {
            while (n > 0) {
                if (pos_ == end_ && !NextPiece()) return false;
                const size_t take = std::min(n, end_ - pos_);
                std::memcpy(out, data_ + pos_, take);
                pos_ += take;
                out += take;
                n -= take;
            }
            return true;
        }
        int err = 0;
        const size_t got = ReadUpTo(fd_, out, n, err);
        if (err) Fail(err);
        unread_ -= std::min<uint64_t>(got, unread_);
        return got == n;
    }

    int fd_ = -1;
    uint64_t unread_ = 0;  // bytes of the file not yet in the buffer
    size_t bufferSize_ = kBufferSize;
    std::unique_ptr<char[], BufferDeleter> buffer_;
    std::unique_ptr<ReadAhead> ahead_;
    char* data_ = nullptr;  // the buffer, or the read-ahead slot read now
    uint64_t piece_ = 0;    // the read-ahead's piece in data_
    bool started_ = false;  // whether a piece was taken yet
    size_t pos_ = 0;
    size_t end_ = 0;
};

// Flag byte and header. A file of no bytes is an empty book; one whose flag is neither
// 0 nor 1, or whose header does not fit in it, is no phone book at all.
void ReadBookHead(BookFileReader& in, TPhoneBook& book, const std::string& fileName) {
    uint8_t flag = 0;
    if (!in.ReadByte(flag)) return;
    if (flag > 1 || !in.ReadText(book.BookHeaderText)) throw ENotAPhoneBook(fileName);
    book.BookEncrypted = flag;
}

// The slabs that a load puts the contacts' texts in, one after the other. A slab's
// users are counted once, when the load moves on to the next one (or ends, or fails):
// until then the contacts that use it are this object's to account for.
class SlabFiller {
public:
    SlabFiller() = default;
    SlabFiller(const SlabFiller&) = delete;
    SlabFiller& operator=(const SlabFiller&) = delete;
    ~SlabFiller() { Close(); }

    bool Open() const { return slab_ != nullptr; }
    bool Empty() const { return slab_->Used == 0; }
    char* Free() const { return slab_->Bytes() + slab_->Used; }
    char* End() const { return slab_->Bytes() + slab_->Capacity; }

    // A fresh slab of at least atLeast bytes, sized for the texts of the records still
    // to read (unreadBytes of the file) from what the records read so far (readBytes)
    // gave; the one before is counted and let go.
    void OpenNew(size_t atLeast, uint64_t readBytes, uint64_t unreadBytes) {
        Close();
        // Up to 32 MB (whole huge pages): a big book takes a few slabs, and freeing it
        // unmaps a few blocks instead of dozens. The first slab, before any record was
        // read, is small, so that a small book takes no megabytes.
        constexpr uint64_t kLargest = (uint64_t{32} << 20) - sizeof(TTextSlab), kFirst = uint64_t{64} << 10;
        uint64_t bytes = std::min(kFirst, unreadBytes + unreadBytes / 2 + 64);
        if (readBytes > 0)
            bytes = static_cast<uint64_t>(static_cast<double>(unreadBytes) * static_cast<double>(given_) /
                                          static_cast<double>(readBytes)) + unreadBytes / 64 + 256;
        bytes = std::min(bytes, kLargest);
        slab_ = TTextSlab::New(std::max<size_t>(static_cast<size_t>(bytes), atLeast));
    }

    // The bytes up to end are given to a contact, which becomes a user of the slab.
    TTextSlab* Take(char* end) {
        const auto used = static_cast<size_t>(end - slab_->Bytes());
        given_ += used - slab_->Used;
        slab_->Used = used;
        ++users_;
        return slab_;
    }

    void Close() noexcept {
        if (!slab_) return;
        if (users_ == 0) {
            slab_->Users = 1;
            TTextSlab::Release(slab_);
        } else {
            slab_->Users.fetch_add(users_, std::memory_order_relaxed);
        }
        slab_ = nullptr;
        users_ = 0;
    }

private:
    TTextSlab* slab_ = nullptr;
    int64_t users_ = 0;
    uint64_t given_ = 0;  // bytes given to contacts in all slabs
};

enum class ScanEnd { Whole, NeedInput, NeedRoom };

// Reads the record at p, if all of it lies before end, into record: its texts go to out
// (as a contact's block holds them, core/Enreg.h) if they fit before outEnd. On Whole, p and out are
// past the record and its texts; otherwise they are as they were, and the texts that
// record was pointed at are to be forgotten.
ScanEnd ScanRecord(const char*& p, const char* end, char*& out, char* outEnd, TEnreg& record, uint8_t& locked,
                   uint8_t& category) {
    const char* in = p;
    char* to = out;
    int k = 0;
    for (;;) {
        // Most texts of most contacts are empty: their counts are passed four at a time.
        while (k + 4 <= kTextFieldCount && end - in >= 16) {
            uint64_t a, b;
            std::memcpy(&a, in, 8);
            std::memcpy(&b, in + 8, 8);
            if (a | b) break;
            in += 16;
            k += 4;
        }
        if (k == kTextFieldCount) break;
        if (end - in < 4) return ScanEnd::NeedInput;
        const int32_t count = Int32At(in);
        in += 4;
        if (count > 0) {
            const auto n = static_cast<size_t>(count);
            if (n > static_cast<size_t>(end - in)) return ScanEnd::NeedInput;
            const size_t bytes = PackedTextBytes(n);
            if (bytes > static_cast<size_t>(outEnd - to)) return ScanEnd::NeedRoom;
            if (n >= kLongText) {
                const auto length = static_cast<uint32_t>(n);
                std::memcpy(to, &length, 4);
                to += 4;
            }
            // A short text is copied as a fixed 32 or 64 bytes when both sides have them
            // to spare: what lies past it is written over by the next text.
            if (n <= 32 && end - in >= 32 && outEnd - to >= 32) std::memcpy(to, in, 32);
            else if (n <= 64 && end - in >= 64 && outEnd - to >= 64) std::memcpy(to, in, 64);
            else std::memcpy(to, in, n);
            to[n] = 0;
            record.PointAtStoredText(k, to, n);
            to += n + 1;
            in += n;
        }
        if (++k == kTextFieldCount) break;
    }
    if (end - in < 2) return ScanEnd::NeedInput;
    locked = static_cast<uint8_t>(in[0]);
    category = static_cast<uint8_t>(in[1]);
    p = in + 2;
    out = to;
    return ScanEnd::Whole;
}

// Most records hold no text longer than 128 bytes: such a record takes less than
// kShortRecordRoom bytes of the file and of a slab, the 64 bytes that each text's copy
// may write and read past it included.
constexpr size_t kShortRecordRoom = 8192;
static_assert(kTextFieldCount * (4 + 128) + 2 + 64 <= kShortRecordRoom);
static_assert(kTextFieldCount * PackedTextBytes(128) + 64 <= kShortRecordRoom);

// Reads the record at p into record as ScanRecord does, when both the file's bytes
// after p and the slab's after out have kShortRecordRoom to spare: every text is copied
// as a fixed 64 or 128 bytes, and each field has a branch of its own, which sees the
// same outcome record after record. False, with p and out as they were, for a record
// with a longer text (the texts it was pointed at are to be forgotten).
bool ScanShortRecord(const char*& p, char*& out, TEnreg& record, uint8_t& locked, uint8_t& category) {
    const char* in = p;
    char* to = out;
#pragma GCC unroll 57
    for (int k = 0; k < kTextFieldCount; ++k) {
        const int32_t count = Int32At(in);
        in += 4;
        if (count <= 0) continue;
        if (count > 128) return false;
        const auto n = static_cast<size_t>(count);
        std::memcpy(to, in, 64);
        if (n > 64) std::memcpy(to + 64, in + 64, 64);
        to[n] = 0;
        record.PointAtStoredText(k, to, n);
        to += n + 1;
        in += n;
    }
    locked = static_cast<uint8_t>(in[0]);
    category = static_cast<uint8_t>(in[1]);
    p = in + 2;
    out = to;
    return true;
}

// Reads the next record into record (a fresh contact); false when the file ends inside
// it. Records are read straight from the read buffer into the slab; one that the buffer
// or a slab cannot hold whole is gathered apart first.
bool ReadRecord(BookFileReader& in, uint64_t recordBytes, SlabFiller& slabs, TEnreg& record, uint8_t& locked,
                uint8_t& category, std::string& packed) {
    const auto openNew = [&](size_t atLeast) { slabs.OpenNew(atLeast, recordBytes - in.Remaining(), in.Remaining()); };
    for (int tries = 0; tries < 3; ++tries) {
        if (!slabs.Open()) openNew(0);
        const char* p = in.Cursor();
        char* out = slabs.Free();
        if (static_cast<size_t>(in.BufferEnd() - p) >= kShortRecordRoom &&
            static_cast<size_t>(slabs.End() - out) >= kShortRecordRoom) {
            if (ScanShortRecord(p, out, record, locked, category)) {
                in.Skip(static_cast<size_t>(p - in.Cursor()));
                if (out != slabs.Free()) record.JoinCountedSlab(slabs.Take(out));
                return true;
            }
            record.ForgetPackedTexts();
        }
        const ScanEnd end = ScanRecord(p, in.BufferEnd(), out, slabs.End(), record, locked, category);
        if (end == ScanEnd::Whole) {
            in.Skip(static_cast<size_t>(p - in.Cursor()));
            if (out != slabs.Free()) record.JoinCountedSlab(slabs.Take(out));
            return true;
        }
        record.ForgetPackedTexts();
        if (end == ScanEnd::NeedRoom) {
            if (slabs.Empty()) break;  // more than a whole slab
            openNew(0);
        } else if (!in.Refill()) {
            break;  // longer than the buffer, or cut by the end of the file
        }
    }
    // The texts are gathered in packed and then put in a slab that can hold them all.
    std::array<uint32_t, kTextFieldCount> offsets{}, lengths{};
    packed.clear();
    for (int n : kStorageOrder)
        if (!in.AppendPackedText(packed, offsets[static_cast<size_t>(n)], lengths[static_cast<size_t>(n)]))
            return false;
    if (!in.ReadByte(locked) || !in.ReadByte(category)) return false;
    if (packed.empty()) return true;
    if (!slabs.Open() || static_cast<size_t>(slabs.End() - slabs.Free()) < packed.size()) openNew(packed.size());
    char* base = slabs.Free();
    std::memcpy(base, packed.data(), packed.size());
    for (int n = 0; n < kTextFieldCount; ++n)
        if (const uint32_t length = lengths[static_cast<size_t>(n)])
            record.PointAtPackedText(n, base + offsets[static_cast<size_t>(n)], length);
    record.JoinCountedSlab(slabs.Take(base + packed.size()));
    return true;
}

// Returns false when the file ends inside a record: the records before it are read.
// The birthdays of a plain book are read as the contacts are, while their texts are at
// hand: those that begin with a digit from 1 to 9 are the reminder's (Birthdays) or are
// no date (UnreadableBirthdays).
bool ReadBookFile(const std::string& fileName, TBookLoadResult& result, const TProgress& progress) {
    TPhoneBook& book = result.Book;
    BookFileReader in(fileName);
    ReadBookHead(in, book, fileName);
    const bool scanBirthdays = book.BookEncrypted == 0;
    if (scanBirthdays) result.BirthdayFormat = ShortDateFormat();
    const std::string& format = result.BirthdayFormat;
    constexpr uint64_t kSmallestRecord = kTextFieldCount * 4 + 2;
    const uint64_t recordBytes = in.Remaining();
    // What rounding an array up to whole huge pages may add to the book's memory.
    const uint64_t spareBytes = recordBytes / 4;
    auto& contacts = book.Contacts;
    std::string packed;
    SlabFiller slabs;
    for (;;) {
        // A whole book ends with the category byte of its last contact.
        if (in.Remaining() == 0) return true;
        // The contacts take their memory in one piece, sized from the bytes the records
        // read so far took, so that the array is not copied while it grows; never more
        // records than the file can hold.
        if (contacts.size() == contacts.capacity()) {
            const uint64_t used = recordBytes - in.Remaining();
            uint64_t estimate = contacts.empty() ? 64 : contacts.size() * recordBytes / std::max<uint64_t>(used, 1);
            estimate += estimate / 32 + 16;
            estimate = std::min(estimate, recordBytes / kSmallestRecord + 1);
            ReserveInHugePages(contacts, std::max<uint64_t>(estimate, contacts.size() + 1), spareBytes);
        }
        TEnreg& record = contacts.emplace_back();
        uint8_t locked = 0, category = 0;
        if (!ReadRecord(in, recordBytes, slabs, record, locked, category, packed)) {
            contacts.pop_back();  // a record the end cut short
            return false;
        }
        record.Locked = locked != 0;
        // The category filter has one item per category.
        record.Category = category < book.CategoryCount ? category : 0;
        if (progress && contacts.size() % kProgressStep == 0)
            progress(static_cast<int64_t>(recordBytes - in.Remaining()), static_cast<int64_t>(recordBytes));
        if (!scanBirthdays || !BirthdayReadWithBook(record.Birthday.view())) continue;
        const auto index = static_cast<int32_t>(contacts.size() - 1);
        if (const auto date = TryParseDate(record.Birthday.view(), format)) {
            // As many as the contacts at most, and they are given the same pages.
            if (result.Birthdays.size() == result.Birthdays.capacity())
                ReserveInHugePages(result.Birthdays, std::max(contacts.capacity(), result.Birthdays.size() + 1),
                                   spareBytes);
            result.Birthdays.push_back({index, EncodeDate(*date)});
        } else {
            result.UnreadableBirthdays.push_back(index);
        }
    }
}

// ---------------------------------------------------------------------------------
// Categories

void ReadDefaultIcons(const TBookLoadOptions& options, TBookLoadResult& result) {
    try {
        result.Book.ILCategories = ReadImageListFile(options.DefaultIconsFile);
    } catch (const Exception&) {
        result.DefaultIconsMissing = true;
    }
}

// The ".til" beside a ".cat". One saved by the program's Windows version holds that
// toolkit's own stream, which cannot be read here: the book still opens, with the
// default icons standing in (one per category), and its next save writes our format.
void ReadCategoryIcons(const std::string& fileName, const TBookLoadOptions& options, TBookLoadResult& result) {
    const std::string tilFile = CompanionFileName(fileName, ".til");
    std::string bytes;
    if (!FileExists(tilFile)) {
        // The categories still open; the default icons stand in for the missing ones.
        result.CategoryIconsMissing = true;
        ReadDefaultIcons(options, result);
        return;
    }
    try {
        bytes = ReadWholeFile(tilFile);
    } catch (const EInOutError&) {
        throw EFOpenError(tilFile);
    }
    if (HasImageListMagic(bytes)) {
        result.Book.ILCategories = DecodeImageListFile(bytes, tilFile);
        return;
    }
    result.ForeignIconsReplaced = true;
    ReadDefaultIcons(options, result);
}

// Keeps the rule that category k's icon is image k when the icons came from elsewhere.
void GiveEveryCategoryAnIcon(TPhoneBook& book) {
    auto& images = book.ILCategories.Images;
    const size_t defaults = images.size();
    if (defaults == 0) return;
    for (size_t k = defaults; k < static_cast<size_t>(book.CategoryCount); ++k) images.push_back(images[k % defaults]);
}

void ReadCategories(const std::string& fileName, const TBookLoadOptions& options, TBookLoadResult& result) {
    TPhoneBook& book = result.Book;
    const std::string catFile = CompanionFileName(fileName, ".cat");
    if (FileExists(catFile)) {
        ReadCategoryIcons(fileName, options, result);
        const IniFile ini(catFile);
        // Category 0 always exists, and a contact's category is one byte.
        book.CategoryCount = std::clamp(ini.ReadInteger("NumberofCategories", "Number", 8), 1, kMaxCategoryCount);
        book.CategoryNames.resize(static_cast<size_t>(book.CategoryCount));
        book.CategoryIcons.resize(static_cast<size_t>(book.CategoryCount));
        for (int32_t k = 0; k < book.CategoryCount; ++k) {
            const std::string section = "Category " + std::to_string(k);
            book.CategoryNames[static_cast<size_t>(k)] = ini.ReadString(section, "Name", section);
            book.CategoryIcons[static_cast<size_t>(k)] = ini.ReadInteger(section, "IconIndex", k);
        }
        if (result.ForeignIconsReplaced || result.CategoryIconsMissing) GiveEveryCategoryAnIcon(book);
        return;
    }
    // A book without categories of its own gets the defaults, not those of the book
    // that was open before.
    SetDefaultCategories(book, options.DefaultCategoryNames);
    ReadDefaultIcons(options, result);
}

// ---------------------------------------------------------------------------------
// Lists

template <typename List, typename ReadTail>
std::vector<List> DecodeLists(std::string_view data, size_t smallestList, ReadTail readTail, bool* whole) {
    if (whole) *whole = true;
    StoredDataReader in(data);
    int32_t count = 0;
    if (!in.ReadInt32(count)) throw EReadError();
    if (count < 0) throw ERangeError();
    std::vector<List> lists;
    lists.reserve(std::min<size_t>(static_cast<size_t>(count), in.Remaining() / smallestList));
    for (int32_t k = 0; k < count; ++k) {
        List list;
        int32_t members = 0;
        if (!in.ReadText(list.Name) || !in.ReadText(list.Description) || !in.ReadInt32(members) ||
            !in.ReadIndexes(members, list.Members) || !readTail(in, list)) {
            if (whole) *whole = false;  // cut by the end of the file
            break;
        }
        lists.push_back(std::move(list));
    }
    // Bytes after the last list are damage as well.
    if (whole && !in.AtEnd()) *whole = false;
    return lists;
}

// Both list files: the count, then per list the name, the description and the
// members, then the fields of the list's kind.
template <typename List, typename WriteTail>
std::string EncodeLists(const std::vector<List>& lists, WriteTail writeTail) {
    std::string out;
    AppendInt32(out, static_cast<int32_t>(lists.size()));
    for (const auto& list : lists) {
        AppendStoredText(out, list.Name);
        AppendStoredText(out, list.Description);
        AppendIndexes(out, list.Members);
        writeTail(out, list);
    }
    return out;
}

template <typename List>
int32_t DropUnknownMembers(std::vector<List>& lists, int32_t contactCount) {
    int32_t dropped = 0;
    for (auto& list : lists) dropped += DropUnknownContacts(list.Members, contactCount);
    return dropped;
}

} // namespace

std::vector<TMailingList> DecodeMailingLists(std::string_view data, bool* whole) {
    return DecodeLists<TMailingList>(data, 24, [](StoredDataReader& in, TMailingList& list) {
        return in.ReadText(list.SenderAddress) && in.ReadText(list.ReturnAddress) && in.ReadText(list.ContentType);
    }, whole);
}

std::vector<TFaxingList> DecodeFaxingLists(std::string_view data, bool* whole) {
    return DecodeLists<TFaxingList>(data, 20, [](StoredDataReader& in, TFaxingList& list) {
        return in.ReadText(list.FaxHeader) && in.ReadText(list.CoverFile);
    }, whole);
}

std::string EncodeMailingLists(const std::vector<TMailingList>& lists) {
    return EncodeLists(lists, [](std::string& out, const TMailingList& list) {
        AppendStoredText(out, list.SenderAddress);
        AppendStoredText(out, list.ReturnAddress);
        AppendStoredText(out, list.ContentType);
    });
}

std::string EncodeFaxingLists(const std::vector<TFaxingList>& lists) {
    return EncodeLists(lists, [](std::string& out, const TFaxingList& list) {
        AppendStoredText(out, list.FaxHeader);
        AppendStoredText(out, list.CoverFile);
    });
}

namespace {

// The book file's bytes, to out (a TBookFileWriter, or StringOut).
template <typename Out>
void WriteBookBytes(const TPhoneBook& book, Out& out, const TProgress& progress) {
    out.AppendByte(static_cast<char>(book.BookEncrypted & 0xFF));
    out.AppendStoredText(kBookHeaderText);
    const auto total = static_cast<int64_t>(book.Contacts.size());
    int64_t done = 0;
    for (const auto& record : book.Contacts) {
        for (int n : kStorageOrder) out.AppendStoredText(record.Text(n));
        out.AppendByte(record.Locked ? 1 : 0);
        out.AppendByte(static_cast<char>(record.Category & 0xFF));
        if (progress && ++done % kProgressStep == 0) progress(done, total);
    }
}

struct StringOut {
    std::string& out;
    void AppendByte(char c) { out.push_back(c); }
    void AppendStoredText(std::string_view text) { vl::AppendStoredText(out, text); }
};

} // namespace

std::string EncodePhoneBook(const TPhoneBook& book, const TProgress& progress) {
    size_t size = 1 + 4 + kBookHeaderText.size();
    for (const auto& record : book.Contacts) {
        size += kTextFieldCount * 4 + 2;
        for (int n = 0; n < kTextFieldCount; ++n) size += record.Text(n).size();
    }
    std::string out;
    out.reserve(size);
    StringOut to{out};
    WriteBookBytes(book, to, progress);
    return out;
}

TBookLoadResult LoadPhoneBook(const std::string& fileName, const TBookLoadOptions& options) {
    // A save that was interrupted is finished (or its remains removed) first, so the
    // files read are the whole old or the whole new book.
    if (options.RecoverInterruptedSave) RecoverBookFiles(fileName);
    TBookLoadResult result;
    TPhoneBook& book = result.Book;
    ReadCategories(fileName, options, result);
    if (!ReadBookFile(fileName, result, options.Progress)) result.DamagedFiles.push_back(fileName);

    const int32_t contactCount = book.ContactCount();
    bool whole = true;
    if (const auto mlt = CompanionFileName(fileName, ".mlt"); FileExists(mlt)) {
        book.MailingLists = DecodeMailingLists(ReadWholeFile(mlt), &whole);
        if (!whole) result.DamagedFiles.push_back(mlt);
        result.DroppedContactIndexes += DropUnknownMembers(book.MailingLists, contactCount);
    }
    if (const auto flf = CompanionFileName(fileName, ".flf"); FileExists(flf)) {
        book.FaxingLists = DecodeFaxingLists(ReadWholeFile(flf), &whole);
        if (!whole) result.DamagedFiles.push_back(flf);
        result.DroppedContactIndexes += DropUnknownMembers(book.FaxingLists, contactCount);
    }

    result.DroppedContactIndexes += LoadMailHistory(fileName, book, &whole);
    if (!whole) result.DamagedFiles.push_back(CompanionFileName(fileName, ".sdm"));
    result.DroppedContactIndexes += LoadFaxHistory(fileName, book, &whole);
    if (!whole) result.DamagedFiles.push_back(CompanionFileName(fileName, ".fax"));

    book.PhoneBookFileName = fileName;
    book.BookModified = false;
    book.LoadedInPart = !result.DamagedFiles.empty();
    return result;
}

std::vector<std::string> BookLoadNotes(const TBookLoadResult& result, const std::string& fileName) {
    std::vector<std::string> notes;
    const std::string til = CompanionFileName(fileName, ".til");
    if (result.CategoryIconsMissing)
        notes.push_back(UiText(kTxtIconsMissing, {fileName, til}));
    if (result.ForeignIconsReplaced)
        notes.push_back(UiText(kTxtIconsForeign, {fileName, til}));
    if (!result.DamagedFiles.empty()) {
        std::string files;
        for (const std::string& f : result.DamagedFiles) files += "\n" + f;
        notes.push_back(UiText(kTxtBookDamaged, {fileName, files}));
    }
    return notes;
}

std::string DamagedBookSaveQuestion(const std::string& fileName) {
    return UiText(kTxtDamagedBookQuestion, {fileName});
}

std::string CategoryFileText(const std::string& existing, const TPhoneBook& book) {
    TPhoneBook categories;
    categories.CategoryCount = book.CategoryCount;
    categories.CategoryNames = book.CategoryNames;
    categories.CategoryIcons = book.CategoryIcons;
    NormalizeCategories(categories);

    // Keys that are not written again keep their values.
    IniFile ini = IniFile::Editable(existing);
    ini.WriteString("NumberOfCategories", "Number", std::to_string(categories.CategoryCount));
    for (int32_t k = 0; k < categories.CategoryCount; ++k) {
        const std::string section = "Category " + std::to_string(k);
        ini.WriteString(section, "Name", categories.CategoryNames[static_cast<size_t>(k)]);
        // Category 0 always shows the first icon.
        ini.WriteString(section, "IconIndex", std::to_string(k == 0 ? 0 : categories.CategoryIcons[static_cast<size_t>(k)]));
    }
    return ini.Text();
}

namespace {

std::vector<TBookFileData> BookFiles(const std::string& fileName, const TPhoneBook& book,
                                     const TProgress& progress) {
    std::vector<TBookFileData> files;
    // The book file goes to its file as it is made: a big book is not held twice.
    files.push_back({fileName, {}, [&book, progress](TBookFileWriter& out) { WriteBookBytes(book, out, progress); }});
    files.push_back({CompanionFileName(fileName, ".mlt"), EncodeMailingLists(book.MailingLists)});
    files.push_back({CompanionFileName(fileName, ".flf"), EncodeFaxingLists(book.FaxingLists)});
    return files;
}

std::vector<TBookFileData> CategoryFiles(const std::string& fileName, const TPhoneBook& book) {
    std::vector<TBookFileData> files;
    files.push_back({CompanionFileName(fileName, ".til"), EncodeImageList(book.ILCategories)});
    const std::string cat = CompanionFileName(fileName, ".cat");
    files.push_back({cat, CategoryFileText(FileExists(cat) ? ReadWholeFile(cat) : std::string(), book)});
    return files;
}

} // namespace

void SavePhoneBook(const std::string& fileName, TPhoneBook& book, const TProgress& progress) {
    CommitBookFiles(fileName, BookFiles(fileName, book, progress));
    book.BookModified = false;
    book.LoadedInPart = false;
}

void SaveCategoryFiles(const std::string& fileName, const TPhoneBook& book) {
    RecoverBookFiles(fileName);
    CommitBookFiles(fileName, CategoryFiles(fileName, book));
}

void SaveBookFamily(const std::string& fileName, TPhoneBook& book, const TProgress& progress) {
    // An interrupted save is finished before the existing ".cat" is read.
    RecoverBookFiles(fileName);
    std::vector<TBookFileData> files = BookFiles(fileName, book, progress);
    for (auto& f : CategoryFiles(fileName, book)) files.push_back(std::move(f));
    for (auto& f : HistoryFileData(fileName, book)) files.push_back(std::move(f));
    CommitBookFiles(fileName, files);
    book.BookModified = false;
    book.LoadedInPart = false;
}

} // namespace vl
