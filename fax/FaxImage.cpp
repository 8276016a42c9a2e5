/*
 * Reads, marks and joins fax image files, fitting the offsets and lengths found in them to the
 * file's size. Opening a file stores its size, identity and parsed header in the object; a page
 * walk then starts at the header's PageOfs and hops from page header to page header by ImgLength,
 * so a page is reached only through those before it. Marking changes one header byte in place
 * without that object, while joining builds the result in memory and brings it in by rename.
 */
#include "fax/FaxImage.h"

#include "core/UniqueFd.h"

#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

const std::array<uint8_t, 6> kFaxSignature = {'F', 'X', 'I', '1', '0', 0x1A};

namespace {

// Stored byte by byte, low byte first, so that the file is the same on every host and a field may
// sit at an unaligned offset, as FDateTime does at 6.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Asks again until count bytes are in, since pread may give fewer. A result below count means the
// file's end; an error gives a negative code even when part was read.
int64_t PreadFull(int fd, uint64_t ofs, uint8_t* dest, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, dest + done, count - done, static_cast<off_t>(ofs + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FaxIoErrorCode(errno, false);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool WriteFull(int fd, const uint8_t* data, size_t count) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// When writing, an errno without a case of its own, such as EIO, also gives kErrDiskFull, so that
// code alone does not prove a full disk; FaxInPartOf looks at errno first.
int32_t FaxIoErrorCode(int err, bool writing) {
    switch (err) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return kErrAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskFull;
    default: return writing ? kErrDiskFull : kErrReadBeyondEnd;
    }
}

FaxFileHeader FaxFileHeader::Fresh() {
    FaxFileHeader h;
    h.Signature = kFaxSignature;
    h.PageOfs = kFaxFirstPageOfs;
    h.StationID.fill(' ');
    return h;
}

// The fields are packed without gaps from byte 0 to 38, and bytes 39 to 63 stay zero.
// MarkFaxFileInPart and MarkFaxFileRecorded write bytes 31 and 38 by number, so a field moved here
// has to be moved there too.
std::array<uint8_t, kFaxFileHeaderSize> FaxFileHeader::ToBytes() const {
    std::array<uint8_t, kFaxFileHeaderSize> b{};
    std::memcpy(b.data(), Signature.data(), 6);
    Put32(b.data() + 6, FDateTime);
    b[10] = StationIDLen;
    std::memcpy(b.data() + 11, StationID.data(), 20);
    b[31] = InPartByte;
    Put16(b.data() + 32, PageCount);
    Put32(b.data() + 34, PageOfs);
    b[38] = Unrecorded;
    return b;
}

// Needs kFaxFileHeaderSize readable bytes and checks nothing: testing the signature, PageOfs and
// PageCount is left to the caller. Bytes 39 to 63 are not kept.
FaxFileHeader FaxFileHeader::FromBytes(const uint8_t* b) {
    FaxFileHeader h;
    std::memcpy(h.Signature.data(), b, 6);
    h.FDateTime = Get32(b + 6);
    h.StationIDLen = b[10];
    std::memcpy(h.StationID.data(), b + 11, 20);
    h.InPartByte = b[31];
    h.PageCount = Get16(b + 32);
    h.PageOfs = Get32(b + 34);
    h.Unrecorded = b[38];
    return h;
}

void FaxFileHeader::SetStationID(const std::string& id) {
    const size_t n = std::min(id.size(), kMaxStationIDLen);
    StationID.fill(' ');
    std::memcpy(StationID.data(), id.data(), n);
    StationIDLen = static_cast<uint8_t>(n);
}

std::string FaxFileHeader::StationIDText() const {
    return std::string(StationID.data(), std::min<size_t>(StationIDLen, kMaxStationIDLen));
}

std::array<uint8_t, kFaxPageHeaderSize> FaxPageHeader::ToBytes() const {
    std::array<uint8_t, kFaxPageHeaderSize> b{};
    Put32(b.data(), ImgLength);
    Put16(b.data() + 4, ImgFlags);
    return b;
}

FaxPageHeader FaxPageHeader::FromBytes(const uint8_t* b) {
    FaxPageHeader p;
    p.ImgLength = Get32(b);
    p.ImgFlags = Get16(b + 4);
    return p;
}

uint32_t DosDateTime(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    if (!d.isValid() || d.year() < 1980 || d.year() > 2107) return 0;
    // Seconds are kept in steps of two: 14:30:10 gives 5 + 960 + 28672 = 29637 (0x73C5), and so
    // does 14:30:11.
    const uint32_t time = uint32_t(t.second() / 2) | (uint32_t(t.minute()) << 5) | (uint32_t(t.hour()) << 11);
    const uint32_t date = uint32_t(d.day()) | (uint32_t(d.month()) << 5) | (uint32_t(d.year() - 1980) << 9);
    return time | (date << 16);
}

uint32_t DosDateTimeNow() { return DosDateTime(QDateTime::currentDateTime()); }

bool IsFXISignature(const uint8_t* header) {
    return std::memcmp(header, kFaxSignature.data(), kFaxSignature.size()) == 0;
}

bool IsFXIFile(const std::string& fileName) {
    if (fileName.empty()) return false;
    const UniqueFd f(::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (f.Get() < 0 || ::fstat(f.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    uint8_t sig[6];
    return PreadFull(f.Get(), 0, sig, 6) == 6 && IsFXISignature(sig);
}

// A failure to store outranks the call's own result. hangupCode matters only when result is none
// of the codes listed below.
TFaxInPart FaxInPartOf(int32_t result, int32_t notStored, int notStoredErrno, int hangupCode) {
    // Only the low 16 bits are compared, so a code widened without its sign still matches: -101
    // and 65435 are both 0xFF9B.
    const auto low16 = [](int32_t code) { return static_cast<uint16_t>(code & 0xFFFF); };
    if (notStored != 0) {
        // A known errno decides alone, and the result code counts only when errno is 0: EIO
        // together with kErrDiskFull ends as NotStored.
        const bool full = notStoredErrno == ENOSPC || notStoredErrno == EDQUOT ||
                          (notStoredErrno == 0 && low16(notStored) == low16(kErrDiskFull));
        return full ? TFaxInPart::DiskFilled : TFaxInPart::NotStored;
    }
    switch (result) {
    // The modem's report of the hang-up, the carrier gone, or nothing more
    // before T.30's time-out (0: the session names no code of its own for it).
    case 0:
    case kErrFaxSessionError:
    case kErrFaxNoCarrier:
    case kErrAbortNoCarrier:
    case kErrFatalTimeout: return TFaxInPart::FarHungUp;
    default: return hangupCode != 0 ? TFaxInPart::FarHungUp : TFaxInPart::CallEnded;
    }
}

// ---------------------------------------------------------------------------

FaxImageFile::~FaxImageFile() { Close(); }

// May be called on a closed file. The header, link count and identity keep the last file's values,
// so they mean something only after Open has given kCodeOK.
void FaxImageFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

int32_t FaxImageFile::Open(const std::string& fileName, TFaxFileOwner owner) {
    Close();
    if (fileName.empty()) return kErrFileNotFound;
    // Never waits: a FIFO put in a fax file's place opens at once and is refused below.
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (owner == TFaxFileOwner::User ? O_NOFOLLOW : 0);
    fd_ = ::open(fileName.c_str(), flags);
    if (fd_ < 0) return errno == ELOOP ? kErrAccessDenied : FaxIoErrorCode(errno, false);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        const int32_t rc = FaxIoErrorCode(errno, false);
        Close();
        return rc;
    }
    if (!S_ISREG(st.st_mode) || (owner == TFaxFileOwner::User && st.st_uid != ::geteuid())) {
        const bool folder = S_ISDIR(st.st_mode);
        const bool foreign = S_ISREG(st.st_mode);
        Close();
        return folder || foreign ? kErrAccessDenied : kErrFaxBadFormat;
    }
    size_ = static_cast<uint64_t>(st.st_size);
    links_ = static_cast<uint64_t>(st.st_nlink);
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    uint8_t b[kFaxFileHeaderSize];
    const int64_t n = PreadFull(fd_, 0, b, sizeof b);
    if (n < 0) {
        Close();
        return static_cast<int32_t>(n);
    }
    if (n < static_cast<int64_t>(sizeof b)) {
        // Cut short: a file whose first bytes are those of the signature is a
        // fax image that could not be read whole; anything else is no fax image.
        const size_t have = std::min(static_cast<size_t>(n), kFaxSignature.size());
        // A three-byte file "FXI" compares three bytes and counts as cut short; an empty file
        // compares none and counts so too.
        const bool fxiStart = std::memcmp(b, kFaxSignature.data(), have) == 0;
        Close();
        return fxiStart ? kErrReadBeyondEnd : kErrFaxBadFormat;
    }
    if (!IsFXISignature(b)) {
        Close();
        return kErrFaxBadFormat;
    }
    header_ = FaxFileHeader::FromBytes(b);
    return kCodeOK;
}

// page is overwritten at each step of the walk, so after a failure it may hold an earlier page's
// header. ReadFaxPageHeader passes a local one and copies it only on success.
int32_t FaxImageFile::LocatePage(uint32_t pageNum, FaxPageHeader& page, uint64_t& dataOfs, uint64_t& dataAvail) {
    if (fd_ < 0) return kErrFaxBadFormat;
    if (pageNum == 0) pageNum = 1;
    if (pageNum > header_.PageCount) return kErrFaxBadFormat;
    uint64_t ofs = header_.PageOfs;
    for (uint32_t p = 1;; ++p) {
        // The sums are 64-bit and ofs never passes size_ by more than a 32-bit value, so they
        // cannot wrap. Passing this test also keeps size_ - data below from going under zero.
        if (ofs < kFaxFileHeaderSize || ofs + kFaxPageHeaderSize > size_) return kErrFaxBadFormat;
        uint8_t b[kFaxPageHeaderSize];
        const int64_t n = PreadFull(fd_, ofs, b, sizeof b);
        if (n < 0) return static_cast<int32_t>(n);
        if (n != static_cast<int64_t>(sizeof b)) return kErrFaxBadFormat;
        page = FaxPageHeader::FromBytes(b);
        const uint64_t data = ofs + kFaxPageHeaderSize;
        if (p == pageNum) {
            dataOfs = data;
            dataAvail = std::min<uint64_t>(page.ImgLength, size_ - data);
            return kCodeOK;
        }
        // A page before the wanted one must lie inside the file whole.
        if (data + page.ImgLength > size_) return kErrFaxBadFormat;
        // With PageOfs 64 and a first page of 1000 bytes, its data starts at 80 and the second
        // page header at 1080. Each round moves on by at least the 16 header bytes.
        ofs = data + page.ImgLength;
    }
}

uint32_t FaxImageFile::PagesThere(uint64_t maxPageBytes) {
    if (fd_ < 0) return 0;
    uint64_t ofs = header_.PageOfs;
    uint32_t pages = 0;
    while (pages < header_.PageCount) {
        if (ofs < kFaxFileHeaderSize || ofs + kFaxPageHeaderSize > size_) break;
        uint8_t b[kFaxPageHeaderSize];
        // A failed read ends the count like the file's end does; the caller is not told which it
        // was.
        if (PreadFull(fd_, ofs, b, sizeof b) != static_cast<int64_t>(sizeof b)) break;
        const FaxPageHeader page = FaxPageHeader::FromBytes(b);
        const uint64_t data = ofs + kFaxPageHeaderSize;
        if (page.ImgLength > maxPageBytes || data + page.ImgLength > size_) break;
        ofs = data + page.ImgLength;
        ++pages;
    }
    return pages;
}

int64_t FaxImageFile::ReadAt(uint64_t ofs, uint8_t* dest, size_t count) {
    if (fd_ < 0) return kErrFaxBadFormat;
    return PreadFull(fd_, ofs, dest, count);
}

int32_t ReadFaxFileHeader(const std::string& fileName, FaxFileHeader& header, TFaxFileOwner owner) {
    FaxImageFile f;
    const int32_t rc = f.Open(fileName, owner);
    if (rc == kCodeOK) header = f.Header();
    return rc;
}

int32_t ReadFaxPageHeader(const std::string& fileName, uint32_t pageNum, FaxPageHeader& pageHeader) {
    FaxImageFile f;
    int32_t rc = f.Open(fileName);
    if (rc != kCodeOK) return rc;
    if (pageNum == 0) return kCodeOK;
    uint64_t ofs = 0, avail = 0;
    FaxPageHeader ph;
    rc = f.LocatePage(pageNum, ph, ofs, avail);
    if (rc == kCodeOK) pageHeader = ph;
    return rc;
}

namespace {

// A received fax opened to have a byte of its header written in place: a
// regular file of the user's own, with no other name (a hard link would carry
// the write to a file outside the folder), never through a link, never waited
// on; its header read from the same descriptor. -5 for any other file.
int32_t OpenFaxFileToMark(const std::string& fileName, UniqueFd& fd, FaxFileHeader& header) {
    if (fileName.empty()) return kErrFileNotFound;
    fd = UniqueFd(::open(fileName.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) return errno == ELOOP || errno == ENXIO ? kErrAccessDenied : FaxIoErrorCode(errno, true);
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) return FaxIoErrorCode(errno, false);
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) return kErrAccessDenied;
    uint8_t b[kFaxFileHeaderSize];
    const int64_t n = PreadFull(fd.Get(), 0, b, sizeof b);
    if (n < 0) return static_cast<int32_t>(n);
    if (n < static_cast<int64_t>(sizeof b))
        return std::memcmp(b, kFaxSignature.data(), std::min<size_t>(static_cast<size_t>(n), kFaxSignature.size())) == 0
                   ? kErrReadBeyondEnd
                   : kErrFaxBadFormat;
    if (!IsFXISignature(b)) return kErrFaxBadFormat;
    header = FaxFileHeader::FromBytes(b);
    return kCodeOK;
}

} // namespace

int32_t MarkFaxFileInPart(const std::string& fileName, TFaxInPart why) {
    UniqueFd f;
    FaxFileHeader header;
    if (const int32_t rc = OpenFaxFileToMark(fileName, f, header); rc != kCodeOK) return rc;
    const uint8_t byte = static_cast<uint8_t>(why);
    if (::pwrite(f.Get(), &byte, 1, 31) != 1) return FaxIoErrorCode(errno, true);
    return kCodeOK;
}

int32_t MarkFaxFileRecorded(const std::string& fileName) {
    UniqueFd f;
    FaxFileHeader header;
    if (const int32_t rc = OpenFaxFileToMark(fileName, f, header); rc != kCodeOK) return rc;
    if (header.Unrecorded == 0) return kCodeOK;
    const uint8_t byte = 0;
    if (::pwrite(f.Get(), &byte, 1, 38) != 1) return FaxIoErrorCode(errno, true);
    return kCodeOK;
}

int32_t JoinFaxFiles(const std::string& destFile, const std::vector<std::string>& sources) {
    if (destFile.empty() || sources.empty()) return kErrFileNotFound;
    // destFile is not touched until every source has been read, so it may itself be one of the
    // sources.
    std::vector<uint8_t> out;
    FaxFileHeader first;
    uint32_t pages = 0;
    for (size_t i = 0; i < sources.size(); ++i) {
        FaxImageFile f;
        const int32_t rc = f.Open(sources[i]);
        if (rc != kCodeOK) return rc;
        const FaxFileHeader& h = f.Header();
        // Keeps FileSize() - from below from going under zero. A further file whose PageOfs equals
        // its size passes and adds no bytes.
        if (h.PageOfs < kFaxFileHeaderSize || h.PageOfs > f.FileSize()) return kErrFaxBadFormat;
        pages += h.PageCount;
        // Tested after each file, so the 32-bit sum cannot wrap and the cast to 16 bits below
        // loses nothing.
        if (pages > 0xFFFF) return kErrFaxBadFormat;
        // The first file is taken whole; of the others what follows the header
        // up to the first page (nothing in files we write) is left out.
        const uint64_t from = i == 0 ? 0 : h.PageOfs;
        if (i == 0) first = h;
        const size_t at = out.size();
        // Files of 1080 and 580 bytes, both with PageOfs 64, give 1080 + 516 = 1596 bytes; the
        // second file's pages start at 1080, right behind the first file's.
        out.resize(at + static_cast<size_t>(f.FileSize() - from));
        const int64_t n = f.ReadAt(from, out.data() + at, out.size() - at);
        if (n < 0) return static_cast<int32_t>(n);
        if (static_cast<size_t>(n) != out.size() - at) return kErrReadBeyondEnd;
    }
    first.PageCount = static_cast<uint16_t>(pages);
    first.InPartByte = 0;  // a new document, whole as it is
    first.Unrecorded = 0;  // and no received fax
    const auto hb = first.ToBytes();
    // out holds at least 64 bytes, as Open refuses a shorter source, so the new header fits over
    // the first file's own.
    std::memcpy(out.data(), hb.data(), hb.size());

    std::string tmp = destFile + ".XXXXXX";
    // mkstemp replaces the six X in tmp, so tmp then names the real file for the rename and the
    // unlink. It lies beside destFile because a rename cannot cross file systems.
    UniqueFd f(::mkstemp(tmp.data()));
    if (f.Get() < 0) return FaxIoErrorCode(errno, true);
    const bool ok = WriteFull(f.Get(), out.data(), out.size()) && ::fsync(f.Get()) == 0;
    // Saved at once, since fchmod and Close may change errno before the failure is reported.
    const int err = errno;
    ::fchmod(f.Get(), 0600);  // a fax is the user's alone
    f.Close();
    if (!ok || ::rename(tmp.c_str(), destFile.c_str()) != 0) {
        const int32_t rc = FaxIoErrorCode(ok ? errno : err, true);
        ::unlink(tmp.c_str());
        return rc;
    }
    return kCodeOK;
}

} // namespace vl
