/*
 * Builds, reads and changes fax job files, each holding a header, recipient records, an optional
 * cover text and a fax image in one byte sequence. Readers open the file, have the header checked
 * against the file size, and decode or copy out the part they want. Changes go through
 * ReadForUpdate, which locks the file and loads it whole, then patch bytes in memory and hand the
 * result to SaveJob, which writes a replacement. The lock sits in the descriptor inside LockedJob,
 * so that object has to live until SaveJob returns. The header repeats facts about the records
 * (count, a send time with its recipient, a combined status), so a change to a record often has to
 * update the header too.
 */
#include "fax/TelFaxJobHandler.h"

#include "comm/ResultCodes.h"
#include "comm/TelException.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/FaxNumber.h"
#include "core/Language.h"
#include "core/TextCodec.h"
#include "core/UniqueFd.h"
#include "fax/FaxImage.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

// Four separate characters rather than a string, so there is no terminating zero and exactly four
// bytes are copied and compared.
constexpr char kJobSignature[4] = {'F', 'X', 'J', '0'};
constexpr size_t kFaxImageHeaderSize = 64;

// Header field offsets.
constexpr size_t kHdrStatus = 4, kHdrJobName = 5, kHdrSender = 26, kHdrSendTime = 67, kHdrCount = 75,
                 kHdrNext = 76, kHdrCoverOfs = 77, kHdrFaxOfs = 81;
// Record field offsets.
constexpr size_t kRecStatus = 0, kRecIndex = 1, kRecSendTime = 2, kRecAttempts = 10, kRecLastError = 11,
                 kRecPhone = 13, kRecHeaderLine = 64, kRecHeaderRecipient = 165, kRecHeaderTitle = 196;
// Text capacities without the length byte, so each field takes one byte more. JobName at 5 needs 1
// + 20 bytes and ends where Sender starts, at 26; Sender needs 1 + 40 and ends at 67. Changing a
// length here means moving the offsets behind it.
constexpr size_t kLenJobName = 20, kLenSender = 40, kLenPhone = 50, kLenHeaderLine = 100, kLenHeaderRecipient = 30,
                 kLenHeaderTitle = 30;

// Text beyond maxLen is dropped without an error. Bytes behind the text are not touched, so the
// caller must supply a zeroed field if the rest is to be zero. maxLen must not exceed 255, because
// the length is one byte.
void PutString(char* at, size_t maxLen, const std::string& text) {
    const size_t n = std::min(text.size(), maxLen);
    at[0] = static_cast<char>(n);
    std::memcpy(at + 1, text.data(), n);
}

// The stored length is capped at maxLen, so a length byte of 200 in a 20-character field yields 20
// characters and the read stays inside the field.
std::string GetString(const char* at, size_t maxLen) {
    const size_t n = std::min<size_t>(static_cast<unsigned char>(at[0]), maxLen);
    return std::string(at + 1, n);
}

// Shifting an unsigned copy makes the byte order independent of the machine: 384 is 0x180 and is
// stored as 80 01 00 00.
void PutInt32(char* at, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

int32_t GetInt32(const char* at) {
    uint32_t u = 0;
    // The cast to unsigned char comes before widening; otherwise a byte such as 0x80 could be
    // sign-extended and set all the higher bits.
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return static_cast<int32_t>(u);
}

void PutInt16(char* at, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    at[0] = static_cast<char>(u & 0xFF);
    at[1] = static_cast<char>(u >> 8);
}

// Rebuilds the sign through the 16-bit pattern: the bytes 8B E8 give 0xE88B, which is -6005.
int16_t GetInt16(const char* at) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned char>(at[0])) |
                                static_cast<uint16_t>(static_cast<unsigned char>(at[1])) << 8);
}

void PutDateTime(char* at, TDateTime value) {
    std::string bytes;
    AppendStoredDateTime(bytes, value);
    std::memcpy(at, bytes.data(), kStoredDateTimeSize);
}

uint8_t U8(const std::string& bytes, size_t pos) { return static_cast<uint8_t>(bytes[pos]); }

// Passing the recipient count instead of an index gives the end of the records, which is where the
// cover text or the image begins: one recipient gives 128 + 256 = 384.
size_t RecordOffset(size_t index) { return kFaxJobHeaderSize + kFaxRecipientSize * index; }

EInOutError SharingError() {
    return EInOutError(32, CleanSystemMessage(SystemErrorText(32)));
}

EFaxBadFormat Damaged(const std::string& name, const std::string& what) {
    return EFaxBadFormat("The fax job file " + name + " is damaged (" + what + ").", kErrFaxBadFormat);
}

EReadError CutShort(const std::string& name) {
    return EReadError("The fax job file " + name + " is cut short.");
}

// Reads exactly n bytes at pos; false when the file ends first.
bool ReadAt(int fd, uint64_t pos, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
        // pread takes an explicit position, so the descriptor's own offset plays no part and reads
        // can come in any order. It may return fewer bytes than asked for, hence the loop.
        const ssize_t got = ::pread(fd, buf + done, n - done, static_cast<off_t>(pos + done));
        if (got < 0) {
            // A signal interrupted the read before any data arrived; the same range is asked for
            // again.
            if (errno == EINTR) continue;
            throw EInOutError::FromErrno(errno);
        }
        if (got == 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

uint64_t FileSizeOf(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw EInOutError::FromErrno(errno);
    // Opening a directory for reading succeeds on POSIX systems, so it has to be refused here,
    // before its size is taken for a file's.
    if (S_ISDIR(st.st_mode)) throw EInOutError::FromErrno(EISDIR);
    return static_cast<uint64_t>(st.st_size);
}

// Returns exactly size bytes or throws; a size of zero gives an empty string without touching the
// file.
std::string ReadFrom(int fd, uint64_t pos, uint64_t size) {
    std::string out(size, '\0');
    if (size > 0 && !ReadAt(fd, pos, out.data(), size)) throw EReadError();
    return out;
}

// The checks every reader makes before trusting the header of a file of
// fileSize bytes.
void CheckHeader(const std::string& name, const char* hdr, uint64_t fileSize) {
    // The order matters: the signature is tested before any field is interpreted, and the count
    // before the record area is computed from it. Callers rely on the outcome: the records lie
    // inside the file, and FaxOffset lies between their end and the end of the file.
    if (std::memcmp(hdr, kJobSignature, 4) != 0) throw Damaged(name, "no job file signature");
    const uint8_t count = static_cast<uint8_t>(hdr[kHdrCount]);
    if (count == 0) throw Damaged(name, "no recipient");
    const uint64_t recordsEnd = RecordOffset(count);
    if (fileSize < recordsEnd) throw CutShort(name);
    const int32_t cover = GetInt32(hdr + kHdrCoverOfs);
    const int32_t fax = GetInt32(hdr + kHdrFaxOfs);
    // Cover text may start only directly behind the last record. With two recipients that is 128 +
    // 512 = 640, so any other non-zero offset is refused, negative ones included.
    if (cover != 0 && static_cast<uint64_t>(cover) != recordsEnd) throw Damaged(name, "cover text offset");
    // FaxOffset may equal the file size, which leaves an image of zero bytes; ExtractFaxImage
    // rejects that case itself.
    if (fax < 0 || static_cast<uint64_t>(fax) < recordsEnd || static_cast<uint64_t>(fax) > fileSize)
        throw Damaged(name, "fax image offset");
    if (!std::isfinite(ReadStoredDateTime(hdr + kHdrSendTime))) throw Damaged(name, "send time");
}

// The checks made on the recipient records (count of them from records on)
// before any is trusted: a send time that is no number would never fall due
// nor compare with another, so the file is damaged.
void CheckRecords(const std::string& name, const char* records, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(ReadStoredDateTime(records + kFaxRecipientSize * i + kRecSendTime)))
            throw Damaged(name, "send time of recipient " + std::to_string(i));
}

// The header of an open job file, checked.
std::string ReadCheckedHeader(const std::string& name, int fd, uint64_t fileSize) {
    if (fileSize < kFaxJobHeaderSize) throw CutShort(name);
    std::string hdr(kFaxJobHeaderSize, '\0');
    // The size was measured earlier, so the file may have become shorter since; that is reported
    // just like a file that was too short from the start.
    if (!ReadAt(fd, 0, hdr.data(), hdr.size())) throw CutShort(name);
    CheckHeader(name, hdr.data(), fileSize);
    return hdr;
}

// The fax image or cover a job is made from; a file the system refuses is
// said with its name and its reason (the code alone would not say which file).
UniqueFd OpenForReading(const std::string& name) {
    UniqueFd f(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (f.Get() < 0) {
        // errno is saved at once, because building the message makes further calls that may
        // overwrite it.
        const int err = errno;
        EInOutError e(EInOutError::FromErrno(err).ErrorCode, UiText(kTxtFaxFileNotRead, {name, FileErrorText(err)}));
        e.Errno = err;
        throw e;
    }
    return f;
}

// An open job file held under the exclusive change lock. The lock is taken on
// the file the name refers to at that moment: a file replaced between opening
// and locking is opened again.
UniqueFd OpenLocked(const std::string& name, int flags) {
    // A competing change can rename a new file into place after this open and then release its
    // lock. The lock obtained here would then belong to the replaced file, and saving would
    // discard the other change. Comparing descriptor and name after locking detects this.
    for (int tries = 0;; ++tries) {
        UniqueFd f(::open(name.c_str(), flags | O_CLOEXEC));
        if (f.Get() < 0) throw EInOutError::FromErrno(errno);
        // LOCK_NB makes a held lock fail at once instead of waiting, so the caller gets the
        // sharing error and decides whether to try again.
        while (::flock(f.Get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK) throw SharingError();
            throw EInOutError::FromErrno(errno);
        }
        struct stat held {}, named {};
        if (::fstat(f.Get(), &held) != 0) throw EInOutError::FromErrno(errno);
        // Device and inode together identify a file. If they differ, or the name is gone, this
        // descriptor is closed, which drops its lock, and the loop opens the name again; a name
        // that has vanished then fails at the open.
        if (::stat(name.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return f;
        // After nine opens that each met a different file, the name is treated as being in use.
        if (tries >= 8) throw SharingError();
    }
}

// The whole job file as bytes, opened and locked for a change; the header is
// checked. The lock lasts as long as the returned descriptor.
struct LockedJob {
    UniqueFd file;
    std::string bytes;
};

LockedJob ReadForUpdate(const std::string& name) {
    // Nothing is written through this descriptor. Asking for write access makes a job file that
    // may not be written fail here, before any work is done.
    LockedJob job{OpenLocked(name, O_RDWR), {}};
    const uint64_t size = FileSizeOf(job.file.Get());
    const std::string hdr = ReadCheckedHeader(name, job.file.Get(), size);
    // The header is read again with everything else, so a position in bytes equals the position in
    // the file and the kHdr and kRec offsets apply directly.
    job.bytes = ReadFrom(job.file.Get(), 0, size);
    CheckRecords(name, job.bytes.data() + kFaxJobHeaderSize, static_cast<uint8_t>(hdr[kHdrCount]));
    return job;
}

// The new version of a job file replaces the old one in a single rename. A job
// holds the fax itself: it is the user's alone.
void SaveJob(const std::string& name, const std::string& bytes) {
    // The header stores its offsets as signed 32-bit numbers, so a larger file could not be
    // described by them.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) throw EFaxBadFormat("The fax job is too large.", kErrFaxBadFormat);
    WriteFileAtomically(name, bytes, FileAccess::Private);
}

uint8_t CountOf(const std::string& bytes) { return U8(bytes, kHdrCount); }

// Applies the rule of JobStatusOf to the raw bytes, so it must run after the record's Status byte
// has been set. With three recipients, 2, 2, 2 sums to 6 and gives 2, while 2, 0, 0 gives 1.
void SetHeaderStatusByRule(std::string& bytes) {
    const uint8_t count = CountOf(bytes);
    int sum = 0;
    for (size_t i = 0; i < count; ++i) sum += U8(bytes, RecordOffset(i) + kRecStatus);
    bytes[kHdrStatus] = static_cast<char>(sum == 0 ? 0 : sum == 2 * count ? 2 : 1);
}

[[noreturn]] void OutOfBounds() { throw EListError("Job number out of bounds"); }

// The wide signed type accepts both the uint8_t and the int32_t indexes of the callers without
// narrowing, so a negative index is seen as negative.
void CheckIndex(const std::string& bytes, int64_t index) {
    if (index < 0 || index >= CountOf(bytes)) OutOfBounds();
}

} // namespace

std::string EncodeJobHeader(const TFaxJobHeaderRec& h) {
    // Starting from zeros is what leaves the unused tail of every text field, and of the header
    // itself, zero.
    std::string out(kFaxJobHeaderSize, '\0');
    std::memcpy(out.data(), kJobSignature, 4);
    out[kHdrStatus] = static_cast<char>(h.Status);
    PutString(out.data() + kHdrJobName, kLenJobName, h.JobName);
    PutString(out.data() + kHdrSender, kLenSender, h.Sender);
    PutDateTime(out.data() + kHdrSendTime, h.SendTime);
    out[kHdrCount] = static_cast<char>(h.RecipientCount);
    out[kHdrNext] = static_cast<char>(h.NextRecipient);
    PutInt32(out.data() + kHdrCoverOfs, h.CoverOffset);
    PutInt32(out.data() + kHdrFaxOfs, h.FaxOffset);
    return out;
}

std::string EncodeRecipient(const TFaxRecipientRec& r) {
    std::string out(kFaxRecipientSize, '\0');
    out[kRecStatus] = static_cast<char>(r.Status);
    out[kRecIndex] = static_cast<char>(r.Index);
    PutDateTime(out.data() + kRecSendTime, r.SendTime);
    out[kRecAttempts] = static_cast<char>(r.Attempts);
    PutInt16(out.data() + kRecLastError, r.LastError);
    PutString(out.data() + kRecPhone, kLenPhone, r.PhoneNumber);
    PutString(out.data() + kRecHeaderLine, kLenHeaderLine, r.HeaderLine);
    PutString(out.data() + kRecHeaderRecipient, kLenHeaderRecipient, r.HeaderRecipient);
    PutString(out.data() + kRecHeaderTitle, kLenHeaderTitle, r.HeaderTitle);
    return out;
}

// Makes no checks of its own: the caller must supply 128 readable bytes, and the methods here run
// CheckHeader on them first.
TFaxJobHeaderRec DecodeJobHeader(const char* b) {
    TFaxJobHeaderRec h;
    h.Status = static_cast<uint8_t>(b[kHdrStatus]);
    h.JobName = GetString(b + kHdrJobName, kLenJobName);
    h.Sender = GetString(b + kHdrSender, kLenSender);
    h.SendTime = ReadStoredDateTime(b + kHdrSendTime);
    h.RecipientCount = static_cast<uint8_t>(b[kHdrCount]);
    h.NextRecipient = static_cast<uint8_t>(b[kHdrNext]);
    h.CoverOffset = GetInt32(b + kHdrCoverOfs);
    h.FaxOffset = GetInt32(b + kHdrFaxOfs);
    return h;
}

TFaxRecipientRec DecodeRecipient(const char* b) {
    TFaxRecipientRec r;
    r.Status = static_cast<uint8_t>(b[kRecStatus]);
    r.Index = static_cast<uint8_t>(b[kRecIndex]);
    r.SendTime = ReadStoredDateTime(b + kRecSendTime);
    r.Attempts = static_cast<uint8_t>(b[kRecAttempts]);
    r.LastError = GetInt16(b + kRecLastError);
    r.PhoneNumber = GetString(b + kRecPhone, kLenPhone);
    r.HeaderLine = GetString(b + kRecHeaderLine, kLenHeaderLine);
    r.HeaderRecipient = GetString(b + kRecHeaderRecipient, kLenHeaderRecipient);
    r.HeaderTitle = GetString(b + kRecHeaderTitle, kLenHeaderTitle);
    return r;
}

uint8_t JobStatusOf(const std::vector<TFaxRecipientRec>& recipients) {
    int sum = 0;
    for (const auto& r : recipients) sum += r.Status;
    // Tested first so that an empty list gives 0; the next line would otherwise find 0 equal to 2
    // * 0 and report the job as done.
    if (sum == 0) return 0;
    return sum == 2 * static_cast<int>(recipients.size()) ? 2 : 1;
}

namespace {

// A number is kept whole or not at all: one longer than the record's field
// would be dialled cut (an extension short of a digit, a number short of its
// end) and recorded as sent.
void CheckNumberFits(const TFaxRecipientRec& recipient) {
    if (FaxNumberFitsJob(recipient.PhoneNumber)) return;
    // The number is single-byte Windows-1252 text in the record and is converted to UTF-8 for the
    // message.
    throw EBadArgument(UiText(kTxtFaxNumberLongerThanJob,
                              {Win1252ToUtf8(recipient.PhoneNumber), std::to_string(kMaxFaxNumberText)}),
                       kErrBadArgument);
}

} // namespace

void TTelFaxJobHandler::CreateJobFile(const std::string& FaxFileName, const std::string& CoverFileName,
                                      const std::string& JobName, const std::string& Sender,
                                      const std::string& JobFileName, const TFaxRecipientRec& Recipient) {
    // Comes before any file is opened, so a refused number leaves everything as it was.
    CheckNumberFits(Recipient);
    // The fax image first: nothing is written for a file that is not one.
    std::string image;
    {
        UniqueFd fax = OpenForReading(FaxFileName);
        const uint64_t size = FileSizeOf(fax.Get());
        // IsFXISignature receives a bare pointer and no length, so a minimum size is ensured
        // before it is called.
        if (size < kFaxImageHeaderSize) throw EReadError();
        image = ReadFrom(fax.Get(), 0, size);
        if (!IsFXISignature(reinterpret_cast<const uint8_t*>(image.data()))) throw EFaxBadFormat(kErrFaxBadFormat);
    }
    std::string cover;
    bool hasCover = false;
    if (!CoverFileName.empty()) {
        struct stat st {};
        // A cover that cannot be found is no error and yields a job without one. A regular file
        // that exists but cannot be opened does throw, so an unreadable cover is not silently left
        // out.
        if (::stat(CoverFileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            UniqueFd c = OpenForReading(CoverFileName);
            cover = ReadFrom(c.Get(), 0, FileSizeOf(c.Get()));
            // Kept apart from cover.empty(): an empty cover file still counts as a cover. Its job
            // has CoverOffset and FaxOffset both 384, and ExtractCoverText later writes an empty
            // file and returns true.
            hasCover = true;
        }
    }

    TFaxJobHeaderRec header;
    header.JobName = JobName;
    header.Sender = Sender;
    header.SendTime = Recipient.SendTime;
    header.RecipientCount = 1;
    header.NextRecipient = 0;
    // With one record the data begins at 384. A cover of 100 bytes then gives CoverOffset 384 and
    // FaxOffset 484; without a cover, CoverOffset is 0 and FaxOffset 384.
    const int32_t recordsEnd = static_cast<int32_t>(RecordOffset(1));
    header.CoverOffset = hasCover ? recordsEnd : 0;
    header.FaxOffset = recordsEnd + static_cast<int32_t>(std::min<size_t>(cover.size(), INT32_MAX));

    // The caller's record may come from an earlier job, so its progress fields are cleared in a
    // copy; number, texts and send time are taken over.
    TFaxRecipientRec first = Recipient;
    first.Status = 0;
    first.Index = 0;
    first.Attempts = 0;
    first.LastError = 0;

    std::string bytes = EncodeJobHeader(header);
    bytes += EncodeRecipient(first);
    bytes += cover;
    bytes += image;

    // An existing job file under a change is not replaced.
    UniqueFd old(::open(JobFileName.c_str(), O_RDONLY | O_CLOEXEC));
    // If there is no file to open, there is nothing to lock. Otherwise the descriptor stays open
    // to the end of the method, so the lock also covers the save below.
    if (old.Get() >= 0 && ::flock(old.Get(), LOCK_EX | LOCK_NB) != 0) throw SharingError();
    SaveJob(JobFileName, bytes);
}

void TTelFaxJobHandler::AppendRecipient(const std::string& JobFileName, const TFaxRecipientRec& Recipient) {
    CheckNumberFits(Recipient);
    LockedJob job = ReadForUpdate(JobFileName);
    std::string& old = job.bytes;
    const uint8_t count = CountOf(old);
    // RecipientCount is a single byte, so a 256th recipient would be stored as a count of 0, which
    // CheckHeader refuses.
    if (count >= kMaxJobRecipients) throw EListError("A fax job holds at most 255 recipients");
    TFaxRecipientRec added = Recipient;
    added.Status = 0;
    added.Index = count;
    added.Attempts = 0;
    added.LastError = 0;
    const size_t recordsEnd = RecordOffset(count);
    // The new record goes between the last record and whatever follows. With one recipient, bytes
    // 0 to 383 stay, the record takes 384 to 639, and the cover or image moves from 384 to 640.
    std::string bytes = old.substr(0, recordsEnd) + EncodeRecipient(added) + old.substr(recordsEnd);

    TFaxJobHeaderRec h = DecodeJobHeader(bytes.data());
    h.RecipientCount = static_cast<uint8_t>(count + 1);
    // Zero means no cover text and must stay zero; adding 256 to it would turn it into an offset
    // that the header check refuses.
    if (h.CoverOffset != 0) h.CoverOffset += static_cast<int32_t>(kFaxRecipientSize);
    h.FaxOffset += static_cast<int32_t>(kFaxRecipientSize);
    // On equal times the recipient already named in the header stays next, because only a strictly
    // earlier time replaces it.
    if (added.SendTime < h.SendTime) {
        h.SendTime = added.SendTime;
        h.NextRecipient = added.Index;
    }
    // Only the fields change: the rest of the old header goes through as it was.
    const std::string encoded = EncodeJobHeader(h);
    bytes[kHdrCount] = encoded[kHdrCount];
    bytes[kHdrNext] = encoded[kHdrNext];
    std::memcpy(bytes.data() + kHdrSendTime, encoded.data() + kHdrSendTime, 8);
    // CoverOffset and FaxOffset are adjacent, so eight bytes from 77 carry both.
    std::memcpy(bytes.data() + kHdrCoverOfs, encoded.data() + kHdrCoverOfs, 8);
    SaveJob(JobFileName, bytes);
}

void TTelFaxJobHandler::SetRecipientStatus(const std::string& JobFileName, uint8_t RecipientNum, uint8_t Status) {
    LockedJob job = ReadForUpdate(JobFileName);
    CheckIndex(job.bytes, RecipientNum);
    job.bytes[RecordOffset(RecipientNum) + kRecStatus] = static_cast<char>(Status);
    // Sums the Status bytes of all records, so it has to follow the assignment above.
    SetHeaderStatusByRule(job.bytes);
    SaveJob(JobFileName, job.bytes);
}

void TTelFaxJobHandler::CancelJobRecipient(const std::string& JobFileName, uint8_t RecipientNum) {
    // Status and result change together, in one new version of the file.
    LockedJob job = ReadForUpdate(JobFileName);
    CheckIndex(job.bytes, RecipientNum);
    const size_t at = RecordOffset(RecipientNum);
    job.bytes[at + kRecStatus] = static_cast<char>(kRecipientDone);
    SetHeaderStatusByRule(job.bytes);
    // The cancel code is negative and is stored in two bytes. SendTime and Attempts of the
    // recipient keep their values.
    PutInt16(job.bytes.data() + at + kRecLastError, static_cast<int16_t>(kErrCancelRequested));
    SaveJob(JobFileName, job.bytes);
}

void TTelFaxJobHandler::ExtractFaxImage(const std::string& JobFileName, const std::string& FaxFileName) {
    // No lock is needed: a change renames a new file over the name, while this descriptor goes on
    // reading the version it opened, so header and data belong together.
    UniqueFd f = OpenForReading(JobFileName);
    const uint64_t size = FileSizeOf(f.Get());
    const std::string hdr = ReadCheckedHeader(JobFileName, f.Get(), size);
    const uint64_t from = static_cast<uint64_t>(GetInt32(hdr.data() + kHdrFaxOfs));
    // The subtraction cannot wrap, because the header check has ensured that FaxOffset is not
    // beyond size.
    const std::string image = ReadFrom(f.Get(), from, size - from);
    // The length is tested first, so the signature test does not run on an image that is too
    // short, such as an empty one.
    if (image.size() < kFaxImageHeaderSize || !IsFXISignature(reinterpret_cast<const uint8_t*>(image.data())))
        throw Damaged(JobFileName, "no fax image");
    WriteFileAtomically(FaxFileName, image, FileAccess::Private);
}

bool TTelFaxJobHandler::ExtractCoverText(const std::string& JobFileName, const std::string& CoverFileName) {
    UniqueFd f = OpenForReading(JobFileName);
    const uint64_t size = FileSizeOf(f.Get());
    const std::string hdr = ReadCheckedHeader(JobFileName, f.Get(), size);
    const int32_t cover = GetInt32(hdr.data() + kHdrCoverOfs);
    if (cover <= 0) return false;
    const int32_t fax = GetInt32(hdr.data() + kHdrFaxOfs);
    // The cover has no stored length; it ends where the image begins. Offsets 384 and 484 mean 100
    // bytes. The difference cannot be negative, since a non-zero cover offset equals the end of
    // the records and FaxOffset is not below that.
    const std::string text = ReadFrom(f.Get(), static_cast<uint64_t>(cover), static_cast<uint64_t>(fax - cover));
    WriteFileAtomically(CoverFileName, text, FileAccess::Private);
    return true;
}

void TTelFaxJobHandler::ReadJobHeader(const std::string& JobFileName, TFaxJobHeaderRec& Header) {
    UniqueFd f = OpenForReading(JobFileName);
    const std::string hdr = ReadCheckedHeader(JobFileName, f.Get(), FileSizeOf(f.Get()));
    Header = DecodeJobHeader(hdr.data());
}

void TTelFaxJobHandler::ReadJobFile(const std::string& JobFileName, TFaxJobHeaderRec& Header,
                                    std::vector<TFaxRecipientRec>& Recipients) {
    UniqueFd f = OpenForReading(JobFileName);
    const uint64_t size = FileSizeOf(f.Get());
    const std::string hdr = ReadCheckedHeader(JobFileName, f.Get(), size);
    TFaxJobHeaderRec header = DecodeJobHeader(hdr.data());
    const std::string records =
        ReadFrom(f.Get(), kFaxJobHeaderSize, static_cast<uint64_t>(header.RecipientCount) * kFaxRecipientSize);
    CheckRecords(JobFileName, records.data(), header.RecipientCount);
    std::vector<TFaxRecipientRec> list;
    list.reserve(header.RecipientCount);
    for (size_t i = 0; i < header.RecipientCount; ++i) list.push_back(DecodeRecipient(records.data() + kFaxRecipientSize * i));
    // The caller's objects are assigned only after everything has been read and checked, so a
    // failure leaves both as they were.
    Header = std::move(header);
    Recipients = std::move(list);
}

// Turns the file, read and format exceptions into result codes; other exception types pass through
// to the caller. Recipient is written only on success.
int32_t TTelFaxJobHandler::ReadRecipient(const std::string& JobFileName, int32_t RecipientNum,
                                         TFaxRecipientRec& Recipient) {
    try {
        UniqueFd f = OpenForReading(JobFileName);
        const uint64_t size = FileSizeOf(f.Get());
        const std::string hdr = ReadCheckedHeader(JobFileName, f.Get(), size);
        const uint8_t count = static_cast<uint8_t>(hdr[kHdrCount]);
        if (RecipientNum < 0 || RecipientNum >= count) return kErrReadBeyondEnd;
        // All records are read and checked, not just the wanted one, so a bad send time in any of
        // them makes the file count as damaged here just as in ReadJobFile.
        const std::string records = ReadFrom(f.Get(), kFaxJobHeaderSize, static_cast<uint64_t>(count) * kFaxRecipientSize);
        CheckRecords(JobFileName, records.data(), count);
        Recipient = DecodeRecipient(records.data() + kFaxRecipientSize * static_cast<size_t>(RecipientNum));
        return 0;
    } catch (const EInOutError& e) {
        // An exception carrying code 0 would look like success to the caller, so it is replaced by
        // a device read error.
        return e.ErrorCode != 0 ? e.ErrorCode : kErrDeviceRead;
    } catch (const EReadError&) {
        return kErrReadBeyondEnd;
    } catch (const EFaxBadFormat&) {
        return kErrFaxBadFormat;
    }
}

int32_t TTelFaxJobHandler::ReadRecipientStatus(const std::string& JobFileName, int32_t RecipientNum) {
    TFaxRecipientRec r;
    // Status is an unsigned byte, so -1 cannot be mistaken for a stored value.
    if (ReadRecipient(JobFileName, RecipientNum, r) != 0) return -1;
    return r.Status;
}

void TTelFaxJobHandler::RescheduleRecipient(const std::string& JobFileName, int32_t RecipientNum, TDateTime NewTime,
                                            bool ResetStatus) {
    // Declared outside the try block so that the lock is still held when the file is saved at the
    // end.
    LockedJob job;
    try {
        job = ReadForUpdate(JobFileName);
    } catch (const EInOutError& e) {
        if (e.ErrorCode == 2) return;  // no such job: nothing to do
        throw;
    }
    std::string& bytes = job.bytes;
    CheckIndex(bytes, RecipientNum);
    const size_t at = RecordOffset(static_cast<size_t>(RecipientNum));
    PutDateTime(bytes.data() + at + kRecSendTime, NewTime);
    // Only Status is reset; Attempts and LastError keep their stored values.
    if (ResetStatus) bytes[at + kRecStatus] = static_cast<char>(kRecipientPending);
    // The header follows only a move to an earlier time. If it holds 100.5, a new time of 100.25
    // replaces it and makes this recipient next; 100.5 or later leaves both header fields alone.
    if (NewTime < ReadStoredDateTime(bytes.data() + kHdrSendTime)) {
        PutDateTime(bytes.data() + kHdrSendTime, NewTime);
        bytes[kHdrNext] = static_cast<char>(RecipientNum);
    }
    if (ResetStatus) SetHeaderStatusByRule(bytes);
    SaveJob(JobFileName, bytes);
}

// The callback edits copies, and comparing them with the originals decides which bytes are
// rewritten. The lock is held while the callback runs, so another change to the same job attempted
// from inside it would meet the sharing error.
void TTelFaxJobHandler::ChangeJobFile(const std::string& JobFileName, const JobChange& change) {
    LockedJob job = ReadForUpdate(JobFileName);
    std::string& bytes = job.bytes;
    const TFaxJobHeaderRec header = DecodeJobHeader(bytes.data());
    std::vector<TFaxRecipientRec> records;
    for (size_t i = 0; i < header.RecipientCount; ++i) records.push_back(DecodeRecipient(bytes.data() + RecordOffset(i)));
    TFaxJobHeaderRec newHeader = header;
    std::vector<TFaxRecipientRec> newRecords = records;
    // Returning false drops all edits, and the file is not rewritten.
    if (!change(newHeader, newRecords)) return;
    // Edits are patched into the existing bytes at fixed positions. A different count or offset
    // would no longer match where the cover and image actually lie, so it is refused before
    // anything is patched.
    if (newRecords.size() != records.size() || newHeader.RecipientCount != header.RecipientCount ||
        newHeader.CoverOffset != header.CoverOffset || newHeader.FaxOffset != header.FaxOffset)
        throw EListError("A job change may not change the job's layout");
    // An untouched record is not encoded again, so even its unused bytes survive. A changed one is
    // replaced by exactly 256 bytes, which keeps everything behind it in place.
    for (size_t i = 0; i < records.size(); ++i)
        if (!(newRecords[i] == records[i])) bytes.replace(RecordOffset(i), kFaxRecipientSize, EncodeRecipient(newRecords[i]));
    if (!(newHeader == header)) {
        const std::string encoded = EncodeJobHeader(newHeader);
        // The header Status is taken from the callback and not recomputed, so a callback that
        // changes recipient states must set it too, for instance with JobStatusOf.
        bytes[kHdrStatus] = encoded[kHdrStatus];
        bytes[kHdrNext] = encoded[kHdrNext];
        std::memcpy(bytes.data() + kHdrSendTime, encoded.data() + kHdrSendTime, 8);
        // JobName and Sender are adjacent and copied as one block of 67 - 5 = 62 bytes, that is 21
        // + 41 with their length bytes. If neither changed, the stored bytes stay, including any
        // behind the end of the texts.
        if (newHeader.JobName != header.JobName || newHeader.Sender != header.Sender)
            std::memcpy(bytes.data() + kHdrJobName, encoded.data() + kHdrJobName, kHdrSendTime - kHdrJobName);
    }
    SaveJob(JobFileName, bytes);
}

void TTelFaxJobHandler::ResetInterruptedRecipients(const std::string& JobFileName, bool ResetAttempts) {
    LockedJob job = ReadForUpdate(JobFileName);
    std::string& bytes = job.bytes;
    // Set outright rather than by the status rule: recipients at 2 and 1 become 2 and 0, for which
    // the rule would give 1, yet the header says 0.
    bytes[kHdrStatus] = 0;
    const uint8_t count = CountOf(bytes);
    for (size_t i = 0; i < count; ++i) {
        const size_t at = RecordOffset(i);
        // Pending and done recipients keep their status and attempts, even when ResetAttempts is
        // set.
        if (U8(bytes, at + kRecStatus) != kRecipientSending) continue;
        bytes[at + kRecStatus] = static_cast<char>(kRecipientPending);
        if (ResetAttempts) bytes[at + kRecAttempts] = 0;
    }
    SaveJob(JobFileName, bytes);
}

} // namespace vl
