#include "fax/FaxSessionFiles.h"

#include "comm/ResultCodes.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vl {

std::string WithFaxExtension(const std::string& name, const std::string& ext)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return name;
    return name + "." + ext;
}

// --- sending -----------------------------------------------------------------------------

int32_t TFaxSendFile::Open(const std::string& name, const std::string& ext)
{
    file_.Close();
    openName_ = WithFaxExtension(name, ext);
    page_ = FaxPageHeader{};
    dataOfs_ = dataAvail_ = done_ = 0;
    return file_.Open(openName_);
}

int32_t TFaxSendFile::SeekPage(uint32_t page)
{
    if (page == 0 || page > file_.Header().PageCount)
        return kErrReadBeyondEnd;
    int32_t r = file_.LocatePage(page, page_, dataOfs_, dataAvail_);
    done_ = 0;
    return r;
}

int32_t TFaxSendFile::ReadLineRecord(std::string& out)
{
    out.clear();
    if (done_ >= dataAvail_)
        return 0;
    if (dataAvail_ - done_ < 2)
        return kErrFaxBadFormat;
    uint8_t len[2];
    if (file_.ReadAt(dataOfs_ + done_, len, 2) != 2)
        return kErrFaxBadFormat;
    uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8;
    if (n == 0 || n > 4096 || dataAvail_ - done_ - 2 < n)
        return kErrFaxBadFormat;
    out.resize(n);
    int64_t got = file_.ReadAt(dataOfs_ + done_ + 2, reinterpret_cast<uint8_t*>(out.data()), n);
    if (got < 0)
        return int32_t(got);
    if (uint64_t(got) != n)
        return kErrFaxBadFormat;
    done_ += 2 + n;
    return int32_t(n);
}

int32_t TFaxSendFile::ReadRaw(std::string& out, size_t max)
{
    out.clear();
    if (done_ >= dataAvail_)
        return 0;
    size_t n = size_t(std::min<uint64_t>(max, dataAvail_ - done_));
    out.resize(n);
    int64_t got = file_.ReadAt(dataOfs_ + done_, reinterpret_cast<uint8_t*>(out.data()), n);
    if (got < 0)
        return int32_t(got);
    out.resize(size_t(got));
    done_ += uint64_t(got);
    return int32_t(got);
}

// --- receiving ---------------------------------------------------------------------------

TFaxReceiveFile::~TFaxReceiveFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

int32_t TFaxReceiveFile::Failed(int32_t code, int err)
{
    if (storeError_ == 0) {
        storeError_ = code;
        storeErrno_ = err;
    }
    return code;
}

int32_t TFaxReceiveFile::WriteAt(uint64_t ofs, const uint8_t* p, size_t n)
{
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::pwrite(fd_, p + done, n - done, off_t(ofs + done));
        if (w < 0) {
            const int err = errno;
            if (err == EINTR)
                continue;
            return Failed(FaxIoErrorCode(err, true), err);
        }
        if (w == 0)
            return Failed(kErrDeviceWrite);
        done += size_t(w);
    }
    return 0;
}

int32_t TFaxReceiveFile::Create(const std::string& name, const std::string& remoteId)
{
    if (fd_ >= 0)
        ::close(fd_);
    name_ = name;
    storeError_ = 0;
    storeErrno_ = 0;
    // A received fax is the user's alone, also when it takes the place of an
    // older file; but never through a link, nor into a FIFO or a device put
    // in its place, another's file, or one that other names link to (the
    // fax would be written into a file outside its folder).
    fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1)) {
        ::close(fd_);
        fd_ = -1;
        errno = EACCES;
    }
    // Held while it is written: the start's look for faxes no record lists
    // leaves a receive's file alone (that look holds a file for a moment only).
    int locked = fd_ >= 0 ? ::flock(fd_, LOCK_EX | LOCK_NB) : 0;
    for (int tries = 0; locked != 0 && errno == EWOULDBLOCK && tries < 100; ++tries) {
        ::usleep(2000);
        locked = ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    if (fd_ >= 0 && (locked != 0 || ::ftruncate(fd_, 0) != 0)) {
        const int err = errno == EWOULDBLOCK ? EACCES : errno;
        ::close(fd_);
        fd_ = -1;
        errno = err;
    }
    created_ = fd_ >= 0;
    if (fd_ < 0) {
        const int err = errno == ELOOP ? EACCES : errno;
        return Failed(FaxIoErrorCode(err, true), err);
    }
    ::fchmod(fd_, 0600);
    header_ = FaxFileHeader::Fresh();
    header_.FDateTime = DosDateTimeNow();
    header_.SetStationID(remoteId);
    header_.StationIDLen = uint8_t(kMaxStationIDLen);  // padded to 20 at creation
    header_.PageCount = 0;
    header_.PageOfs = kFaxFirstPageOfs;
    // Until it is closed the file says that its receive was cut off with the
    // program, and until its record is written that no record lists it: a
    // kill leaves a file that the next start lists for what it is.
    header_.InPartByte = uint8_t(TFaxInPart::Interrupted);
    header_.Unrecorded = 1;
    auto bytes = header_.ToBytes();
    end_ = kFaxFileHeaderSize;
    inPage_ = false;
    return WriteAt(0, bytes.data(), bytes.size());
}

int32_t TFaxReceiveFile::StartPage(bool fine, bool wide)
{
    if (fd_ < 0)
        return kErrFaxPageError;
    if (inPage_)
        return kErrFaxPageError;
    if (header_.PageCount >= kMaxPages)
        return kErrFaxPageError;
    pageFlags_ = uint16_t((fine ? kPageHighRes : 0) | (wide ? kPageWide : 0));
    FaxPageHeader ph;
    ph.ImgFlags = pageFlags_;
    auto bytes = ph.ToBytes();
    pageHeaderOfs_ = end_;
    if (int32_t r = WriteAt(end_, bytes.data(), bytes.size()))
        return r;
    end_ += kFaxPageHeaderSize;
    pageBytes_ = 0;
    buffer_.clear();
    inPage_ = true;
    return 0;
}

int32_t TFaxReceiveFile::Flush()
{
    if (buffer_.empty())
        return 0;
    int32_t r = WriteAt(end_, reinterpret_cast<const uint8_t*>(buffer_.data()), buffer_.size());
    if (r == 0)
        end_ += buffer_.size();
    buffer_.clear();
    return r;
}

int32_t TFaxReceiveFile::AddData(const uint8_t* p, size_t n)
{
    if (!inPage_)
        return kErrFaxPageError;
    if (uint64_t(pageBytes_) + n > kMaxPageBytes)
        return kErrFaxPageError;
    buffer_.append(reinterpret_cast<const char*>(p), n);
    pageBytes_ += uint32_t(n);
    if (buffer_.size() >= 4096)
        return Flush();
    return 0;
}

int32_t TFaxReceiveFile::FinishPage(const std::string& remoteId)
{
    if (!inPage_)
        return 0;
    // A page whose last bytes the disk refused stays unfinished: closing the
    // file cuts it off.
    if (int32_t r = Flush())
        return r;
    inPage_ = false;
    header_.PageCount = uint16_t(header_.PageCount + 1);
    // Identity with its true length; the blanks of the creation stay behind it.
    std::string id = remoteId.substr(0, kMaxStationIDLen);
    for (size_t i = 0; i < id.size(); ++i)
        header_.StationID[i] = id[i];
    header_.StationIDLen = uint8_t(id.size());
    header_.FDateTime = DosDateTimeNow();
    auto fh = header_.ToBytes();
    if (int32_t r = WriteAt(0, fh.data(), fh.size()))
        return r;
    FaxPageHeader ph;
    ph.ImgLength = pageBytes_;
    ph.ImgFlags = pageFlags_;
    auto pb = ph.ToBytes();
    lastPageOfs_ = pageHeaderOfs_;
    return WriteAt(pageHeaderOfs_, pb.data(), pb.size());
}

int32_t TFaxReceiveFile::FinishPageInPlaceOfLast(const std::string& remoteId)
{
    if (!inPage_ || header_.PageCount == 0)
        return FinishPage(remoteId);
    if (int32_t r = Flush())
        return r;
    // The page's data moves over the last page's; the file ends with it. A
    // kill meanwhile leaves the pages counted before, the last one mixed.
    std::string data(pageBytes_, '\0');
    const uint64_t from = pageHeaderOfs_ + kFaxPageHeaderSize;
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::pread(fd_, data.data() + done, data.size() - done, off_t(from + done));
        if (n <= 0) {
            const int err = n < 0 ? errno : EIO;
            return Failed(FaxIoErrorCode(err, false), err);
        }
        done += size_t(n);
    }
    const uint64_t to = lastPageOfs_ + kFaxPageHeaderSize;
    if (int32_t r = WriteAt(to, reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        return r;
    end_ = to + data.size();
    if (::ftruncate(fd_, off_t(end_)) != 0) {
        const int err = errno;
        return Failed(FaxIoErrorCode(err, true), err);
    }
    pageHeaderOfs_ = lastPageOfs_;
    header_.PageCount = uint16_t(header_.PageCount - 1);
    return FinishPage(remoteId);
}

int32_t TFaxReceiveFile::DropPage()
{
    if (fd_ < 0 || !inPage_)
        return 0;
    inPage_ = false;
    buffer_.clear();
    pageBytes_ = 0;
    end_ = pageHeaderOfs_;
    if (::ftruncate(fd_, off_t(end_)) != 0) {
        const int err = errno;
        return Failed(FaxIoErrorCode(err, true), err);
    }
    return 0;
}

int32_t TFaxReceiveFile::Close(const std::string& remoteId, TFaxInPart why)
{
    if (fd_ < 0)
        return 0;
    // A page the disk did not take whole is cut off: its header would count
    // bytes that are not there, and they hold room the fax's record needs.
    // So is whatever a refused write left past the last whole page. The
    // pages before it stay.
    if (storeError_ != 0) {
        if (inPage_) {
            inPage_ = false;
            buffer_.clear();
            pageBytes_ = 0;
            end_ = pageHeaderOfs_;
        }
        // Should the cut fail, its bytes lie past the last page its count holds.
        const int cut = ::ftruncate(fd_, off_t(end_));
        (void)cut;
    }
    // Closed: no longer cut off with the program, but cut by its call if it
    // was, in the same write (a stop after it cannot leave a cut fax whole).
    // The header is written in place.
    header_.InPartByte = uint8_t(why);
    const bool pageOpen = inPage_;
    int32_t r = FinishPage(remoteId);
    if (!pageOpen || r != 0) {
        auto fh = header_.ToBytes();
        const int32_t w = WriteAt(0, fh.data(), fh.size());
        if (r == 0)
            r = w;
    }
    if (::close(fd_) != 0 && r == 0) {
        const int err = errno;
        r = Failed(FaxIoErrorCode(err, true), err);
    }
    fd_ = -1;
    return r;
}

void TFaxReceiveFile::Remove()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    inPage_ = false;
    buffer_.clear();
    if (created_ && !name_.empty())
        ::unlink(name_.c_str());
    created_ = false;
}

}  // namespace vl
