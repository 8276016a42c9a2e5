/*
 * Drives the conversion of an input into a paged fax file. ConvertFax pulls raster lines through
 * the caller's GetLine, codes them into the shared DataLine buffer and passes each record to an
 * output function. PutCodedLine is that function for files: it writes length-prefixed records
 * through a BufferedFile and goes back to complete each page header. ConvertFaxFile wraps both,
 * working under a temporary name and renaming at the end. Errors travel as return codes, and the
 * first failure ends the loop; a failed write also removes the output.
 */
#include "fax/FaxConverter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {
// One flag for the whole process, atomic so that another thread may set it while a conversion
// polls it.
std::atomic<bool> gQuit{false};
} // namespace

void SetFaxQuitRequested(bool quit) { gQuit.store(quit); }
bool FaxQuitRequested() { return gQuit.load(); }
// Polls the quit flag and does not give up the processor.
int32_t FaxYieldOnce() { return gQuit.load() ? kErrGotQuitMsg : kCodeOK; }

// ---------------------------------------------------------------------------
// Buffered output file

namespace {

// Takes the error as an argument because close and unlink may overwrite errno. It keeps the cause
// in f.Errno, removes the file and leaves Fd at -1, so later writes and flushes are refused with
// the EBADF code.
int32_t FailFile(BufferedFile& f, int err) {
    const int32_t rc = FaxIoErrorCode(err, true);
    f.Errno = err;
    if (f.Fd >= 0) ::close(f.Fd);
    f.Fd = -1;
    if (!f.Name.empty()) ::unlink(f.Name.c_str());
    f.Buffer.clear();
    f.Buffer.shrink_to_fit();
    return rc;
}

// write may take fewer bytes than asked, so it goes on until none are left. An interrupted call is
// repeated.
bool WriteAll(int fd, const uint8_t* data, size_t count, int& err) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        // Zero bytes without an error would loop forever, so it is reported as a full disk.
        if (n == 0) {
            err = ENOSPC;
            return false;
        }
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// On failure f is left empty and errno still holds the cause. The mode 0600 applies when open
// creates the file, not to one that already exists.
int32_t CreateBufferedFile(std::unique_ptr<BufferedFile>& f, const std::string& name) {
    f = std::make_unique<BufferedFile>();
    f->Name = name;
    f->Fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (f->Fd < 0) {
        const int err = errno;
        f.reset();
        errno = err;  // the caller may word it
        return FaxIoErrorCode(err, true);
    }
    f->Buffer.resize(kConverterBufferSize);
    return kCodeOK;
}

int32_t FlushBufferedFile(BufferedFile& f) {
    if (f.Fd < 0) return FaxIoErrorCode(EBADF, true);
    if (f.Count == 0) return kCodeOK;
    int err = 0;
    if (!WriteAll(f.Fd, f.Buffer.data(), f.Count, err)) return FailFile(f, err);
    f.FilePos += f.Count;
    f.Count = 0;
    return kCodeOK;
}

// Keeps Count below the buffer size after each successful call. Small blocks are just copied;
// otherwise the buffer is filled up and written, whole multiples of its size go straight from the
// caller's memory, and the rest is buffered. With 10 bytes free and a block of two buffer sizes
// plus 15, 10 fill the buffer, two sizes go out directly and 5 remain.
int32_t WriteBufferedFile(BufferedFile& f, const uint8_t* data, size_t count) {
    if (f.Fd < 0) return FaxIoErrorCode(EBADF, true);
    // Nothing to write: an empty block may come without any memory (a null pointer),
    // which memcpy must not be given even for no bytes.
    if (count == 0) return kCodeOK;
    if (f.Count + count < kConverterBufferSize) {
        std::memcpy(f.Buffer.data() + f.Count, data, count);
        f.Count += static_cast<uint32_t>(count);
        return kCodeOK;
    }
    int err = 0;
    if (f.Count > 0) {
        // Not more than count, since the test above found that the block reaches the end of the
        // buffer.
        const size_t fill = kConverterBufferSize - f.Count;
        std::memcpy(f.Buffer.data() + f.Count, data, fill);
        if (!WriteAll(f.Fd, f.Buffer.data(), kConverterBufferSize, err)) return FailFile(f, err);
        f.FilePos += kConverterBufferSize;
        f.Count = 0;
        data += fill;
        count -= fill;
    }
    const size_t direct = count - count % kConverterBufferSize;
    if (direct > 0) {
        if (!WriteAll(f.Fd, data, direct, err)) return FailFile(f, err);
        f.FilePos += direct;
        data += direct;
        count -= direct;
    }
    std::memcpy(f.Buffer.data(), data, count);
    f.Count = static_cast<uint32_t>(count);
    return kCodeOK;
}

// The buffered bytes belong at the old position, so they must go out before the file offset moves.
int32_t SeekBufferedFile(BufferedFile& f, uint64_t pos) {
    const int32_t rc = FlushBufferedFile(f);
    if (rc != kCodeOK) return rc;
    if (::lseek(f.Fd, static_cast<off_t>(pos), SEEK_SET) < 0) return FailFile(f, errno);
    f.FilePos = pos;
    return kCodeOK;
}

// The position as the caller sees it, with the bytes not yet written counted in.
uint64_t BufferedFilePos(const BufferedFile& f) { return f.FilePos + f.Count; }

// Flushes, syncs and closes in that order, and f is empty afterwards whatever happens. A failure
// on the way removes the file.
int32_t CloseBufferedFile(std::unique_ptr<BufferedFile>& f) {
    if (!f) return kCodeOK;
    int32_t rc = FlushBufferedFile(*f);
    // Write errors the system has held back can show up here, while the file can still be dropped.
    if (rc == kCodeOK && ::fsync(f->Fd) != 0) rc = FailFile(*f, errno);
    if (rc == kCodeOK) {
        if (::close(f->Fd) != 0) {
            // Cleared first so that FailFile does not close the same descriptor a second time.
            f->Fd = -1;
            rc = FailFile(*f, errno);
        }
        f->Fd = -1;
    }
    // Errno keeps the first cause, even if the flush above just reported a file that had failed
    // earlier.
    const int err = f->Errno;
    f.reset();
    if (rc != kCodeOK) errno = err;  // the caller may word it
    return rc;
}

// Drops the buffered bytes unwritten and deletes the file. Calling it with an empty f does
// nothing.
void AbortBufferedFile(std::unique_ptr<BufferedFile>& f) {
    if (!f) return;
    if (f->Fd >= 0) ::close(f->Fd);
    if (!f->Name.empty()) ::unlink(f->Name.c_str());
    f.reset();
}

// ---------------------------------------------------------------------------
// Path helpers

std::string DefaultExtension(const std::string& path, const std::string& ext) {
    if (HasExtension(path) || ext.empty()) return path;
    return path + "." + ext;
}

std::string InputFileName(const std::string& path, const std::string& ext) {
    // A file of the given name is read as it is, extension or not (a printing
    // system's spool file, a copy of standard input); only a name that names no
    // file and has no extension is tried with the default one.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) == 0) return path;
    return DefaultExtension(path, ext);
}

// Replaces an extension or adds one: "memo.TXT" with "FXI" becomes "memo.FXI".
std::string ForceExtension(const std::string& path, const std::string& ext) {
    std::string base = path;
    if (HasExtension(path)) base = path.substr(0, path.find_last_of('.'));
    return base + "." + ext;
}

// ---------------------------------------------------------------------------
// Record management

std::unique_ptr<FaxConverter> InitFaxConverter(void* data, FaxGetLineFunc getLine, FaxOpenFunc openCall,
                                               FaxCloseFunc closeCall, const std::string& defExt) {
    auto cvt = std::make_unique<FaxConverter>();
    cvt->OtherData = data;
    cvt->GetLine = std::move(getLine);
    cvt->OpenCall = std::move(openCall);
    cvt->CloseCall = std::move(closeCall);
    cvt->DefExt = defExt.substr(0, 3);
    return cvt;
}

// An output file still open at this point is incomplete, so it is removed rather than closed.
void DoneFaxConverter(std::unique_ptr<FaxConverter>& cvt) {
    if (cvt) AbortBufferedFile(cvt->OutFile);
    cvt.reset();
}

void SetFaxConverterData(FaxConverter& cvt, void* userData) { cvt.UserData = userData; }
void SetConverterFlags(FaxConverter& cvt, uint32_t mask) { cvt.Flags |= mask; }
void ClearConverterFlags(FaxConverter& cvt, uint32_t mask) { cvt.Flags &= ~mask; }
void SetMargins(FaxConverter& cvt, uint32_t left, uint32_t top) {
    cvt.LeftMargin = left;
    cvt.TopMargin = top;
}
void SetResolutionMode(FaxConverter& cvt, bool highRes) { cvt.UseHighRes = highRes; }
// Code 2 selects 2048 pixels, any other value 1728, the two widths that BlankLineRecord has
// records for.
void SetResolutionWidth(FaxConverter& cvt, uint32_t widthCode) { cvt.ResWidth = widthCode == 2 ? 2048 : 1728; }
void SetStationID(FaxConverter& cvt, const std::string& id) { cvt.StationID = id.substr(0, kMaxStationIDLen); }
void SetStatusCallback(FaxConverter& cvt, FaxStatusFunc func) {
    // An empty function is ignored, so a callback once set cannot be removed this way.
    if (func) cvt.StatusFunc = std::move(func);
}

// ---------------------------------------------------------------------------
// Coding

void AddCodePrim(FaxConverter& cvt, uint16_t code, unsigned bits) {
    // Lends DataLine and the stored position to a bit writer and takes the position back. The
    // writer ORs, so the bytes from ByteOfs on must be zero.
    FaxBitWriter w{cvt.DataLine.data(), cvt.ByteOfs, cvt.BitOfs};
    w.AddCodePrim(code, bits);
    cvt.ByteOfs = w.ByteOfs;
    cvt.BitOfs = w.BitOfs;
}

void AddRunCode(FaxConverter& cvt, unsigned runLen, bool isWhite) {
    FaxBitWriter w{cvt.DataLine.data(), cvt.ByteOfs, cvt.BitOfs};
    w.AddRunCode(runLen, isWhite);
    cvt.ByteOfs = w.ByteOfs;
    cvt.BitOfs = w.BitOfs;
}

// Starts a new record at the front of DataLine and overwrites what was there. ByteOfs then holds
// the record's length, which ConvertFax passes to the output function.
void EncodeFaxLine(FaxConverter& cvt, const uint8_t* line) {
    const size_t len = EncodeRasterLine(line, cvt.ResWidth, cvt.LeftMargin, cvt.DoubleWidth, cvt.DataLine.data());
    cvt.ByteOfs = static_cast<uint32_t>(len);
    cvt.BitOfs = 0;
}

void GetEndOfPageBytes(FaxConverter& cvt, uint8_t* dest, int& len) {
    std::memcpy(dest, kEndOfPageBytes, kEndOfPageLen);
    len = static_cast<int>(kEndOfPageLen);
}

int32_t ConverterStatus(FaxConverter& cvt, int statusFlags) {
    // A callback stops the conversion by returning something other than 0; without one the
    // conversion goes on.
    if (cvt.StatusFunc && cvt.StatusFunc(cvt, statusFlags, cvt.BytesRead, cvt.BytesToRead) != 0)
        return kErrConvertAbort;
    return kCodeOK;
}

// ---------------------------------------------------------------------------
// The page loop

int32_t ConvertFax(FaxConverter& cvt, const std::string& fileName, const FaxOutputLineFunc& outputLine) {
    cvt.CurrPage = 0;
    cvt.CurrLine = 0;
    const size_t byteWidth = cvt.ResWidth / 8;
    cvt.InFileName = InputFileName(fileName, cvt.DefExt);

    int32_t rc = ConverterStatus(cvt, csStarting);
    if (rc != kCodeOK) return rc;
    if (cvt.OpenCall) {
        rc = cvt.OpenCall(cvt, cvt.InFileName);
        // CloseCall is not made when opening failed; from here on it follows every outcome.
        if (rc != kCodeOK) return rc;
    }

    const uint8_t* blank = BlankLineRecord(cvt.ResWidth);
    auto putBlank = [&]() {
        std::memcpy(cvt.DataLine.data(), blank, kBlankLineLen);
        const int32_t r = outputLine(cvt, cvt.DataLine.data(), static_cast<int>(kBlankLineLen), false, false);
        // Leaves the bytes zero again for code that appends bits to DataLine.
        std::memset(cvt.DataLine.data(), 0, kBlankLineLen);
        return r;
    };
    auto request = [&](bool& endOfPage, bool& morePages) -> int32_t {
        // Cleared before each request, so pixels that GetLine does not set are white and nothing
        // of the previous line shows through.
        std::memset(cvt.RasterBuffer.data(), 0, byteWidth);
        ++cvt.CurrLine;
        int len = static_cast<int>(byteWidth);
        // Without an input function the result is one page with a single blank line, added by the
        // check after the padding when there is no margin or padding.
        if (!cvt.GetLine) {
            endOfPage = true;
            morePages = false;
            return kCodeOK;
        }
        int32_t r = cvt.GetLine(cvt, cvt.RasterBuffer.data(), len, endOfPage, morePages);
        if (r == kCodeOK) r = ConverterStatus(cvt, csLine);
        return r;
    };

    bool morePages = true;
    while (rc == kCodeOK && morePages) {
        ++cvt.CurrPage;
        cvt.CurrLine = 0;
        int lines = 0;
        for (uint32_t i = 0; rc == kCodeOK && i < cvt.TopMargin; ++i) {
            rc = putBlank();
            ++lines;
        }
        if (rc != kCodeOK) break;

        bool endOfPage = false;
        // Reset before the request, so a GetLine that ends a page without setting it ends the
        // document.
        morePages = false;
        rc = request(endOfPage, morePages);
        while (rc == kCodeOK && !endOfPage) {
            if (!cvt.HalfHeight || (cvt.CurrLine & 1)) {
                EncodeFaxLine(cvt, cvt.RasterBuffer.data());
                rc = outputLine(cvt, cvt.DataLine.data(), static_cast<int>(cvt.ByteOfs), false, false);
                ++lines;
                if (rc != kCodeOK) break;
            }
            rc = request(endOfPage, morePages);
            // The quit flag is looked at every 16 lines, and just when both flags are set; coYield
            // alone checks once per page.
            if (rc == kCodeOK && (cvt.Flags & coYield) && (cvt.Flags & coYieldOften) && cvt.CurrLine % 16 == 0)
                rc = FaxYieldOnce();
        }
        if (rc != kCodeOK) break;

        if (cvt.PadPage && cvt.CurrLine <= 2155) {
            for (int i = cvt.CurrLine; rc == kCodeOK && i < 2156; ++i) {
                rc = putBlank();
                ++lines;
            }
        }
        // A page must hold at least one line: an input that ends a page at its
        // first request gets one blank line there.
        if (rc == kCodeOK && lines == 0) rc = putBlank();
        if (rc != kCodeOK) break;

        // Passes length 0: the output function supplies the end-of-page record itself.
        rc = outputLine(cvt, cvt.DataLine.data(), 0, true, morePages);
        if (rc == kCodeOK && (cvt.Flags & coYield)) rc = FaxYieldOnce();
    }

    // The result is ignored, since the work is over and rc already holds the outcome.
    ConverterStatus(cvt, csEnding);
    if (cvt.CloseCall) cvt.CloseCall(cvt);
    return rc;
}

// The first line of a page writes a provisional page header and remembers its place in CurPagePos.
// The end-of-page call rewrites that header with the final ImgLength, so at least one line must
// come before it, which ConvertFax ensures with its blank line.
int32_t PutCodedLine(FaxConverter& cvt, const uint8_t* data, int len, bool endOfPage, bool morePages) {
    BufferedFile& f = *cvt.OutFile;
    int32_t rc = kCodeOK;
    // The file header counts pages in 16 bits: a page past the last it can count
    // ends the conversion, and the file is not kept.
    if (cvt.HeaderPage != cvt.CurrPage && cvt.MainHeader.PageCount == kMaxFaxFilePages)
        return kErrInvalidPageNumber;
    if (!endOfPage) {
        if (cvt.HeaderPage != cvt.CurrPage) {
            cvt.PageHeader = FaxPageHeader{};
            cvt.PageHeader.ImgFlags = kPageRecords | (cvt.UseHighRes ? kPageHighRes : 0) |
                                      (cvt.ResWidth == 2048 ? kPageWide : 0);
            cvt.CurPagePos = static_cast<int64_t>(BufferedFilePos(f));
            const auto hb = cvt.PageHeader.ToBytes();
            rc = WriteBufferedFile(f, hb.data(), hb.size());
            if (rc != kCodeOK) return rc;
            cvt.HeaderPage = cvt.CurrPage;
        }
        // The record length, low byte first. ImgLength counts these two bytes as well: a blank
        // line of 6 bytes adds 8, and the end-of-page record of 12 adds 14.
        const uint8_t prefix[2] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8)};
        rc = WriteBufferedFile(f, prefix, 2);
        if (rc == kCodeOK) rc = WriteBufferedFile(f, data, static_cast<size_t>(len));
        if (rc == kCodeOK) cvt.PageHeader.ImgLength += static_cast<uint32_t>(len) + 2;
        return rc;
    }
    int eopLen = 0;
    // DataLine serves as scratch space here and is cleared again below.
    GetEndOfPageBytes(cvt, cvt.DataLine.data(), eopLen);
    const uint8_t prefix[2] = {static_cast<uint8_t>(eopLen), 0};
    rc = WriteBufferedFile(f, prefix, 2);
    if (rc == kCodeOK) rc = WriteBufferedFile(f, cvt.DataLine.data(), static_cast<size_t>(eopLen));
    std::memset(cvt.DataLine.data(), 0, kEndOfPageLen);
    if (rc != kCodeOK) return rc;
    cvt.PageHeader.ImgLength += static_cast<uint32_t>(eopLen) + 2;
    ++cvt.MainHeader.PageCount;
    // Remembers the end of the page before going back to the header. Without the return the next
    // page would overwrite this one's lines.
    const uint64_t here = BufferedFilePos(f);
    rc = SeekBufferedFile(f, static_cast<uint64_t>(cvt.CurPagePos));
    const auto hb = cvt.PageHeader.ToBytes();
    if (rc == kCodeOK) rc = WriteBufferedFile(f, hb.data(), hb.size());
    if (rc == kCodeOK) rc = SeekBufferedFile(f, here);
    return rc;
}

// The file header is written twice: first to reserve its place, then with the page count, station
// ID and time once all pages are done. Until the rename an existing target stays as it was.
int32_t ConvertFaxFile(FaxConverter& cvt, const std::string& fileName, const std::string& destFile) {
    if (destFile.empty())
        cvt.OutFileName = ForceExtension(DefaultExtension(fileName, cvt.DefExt), "FXI");
    else
        cvt.OutFileName = DefaultExtension(destFile, "FXI");

    cvt.MainHeader = FaxFileHeader::Fresh();
    cvt.PageHeader = FaxPageHeader{};
    // Pages count from 1, so 0 makes the first line of page 1 write a page header.
    cvt.HeaderPage = 0;

    cvt.OutErrno = 0;
    // Written under a temporary name beside the target, renamed when complete.
    std::string tmp = cvt.OutFileName + ".XXXXXX";
    // Creates a file under a name not yet taken. It lies in the target's directory because rename
    // cannot move a file between file systems. CreateBufferedFile then opens it again by name.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        cvt.OutErrno = errno;
        return FaxIoErrorCode(cvt.OutErrno, true);
    }
    ::close(fd);
    int32_t rc = CreateBufferedFile(cvt.OutFile, tmp);
    if (rc != kCodeOK) {
        cvt.OutErrno = errno;
        ::unlink(tmp.c_str());
        return rc;
    }
    auto hb = cvt.MainHeader.ToBytes();
    rc = WriteBufferedFile(*cvt.OutFile, hb.data(), hb.size());
    if (rc == kCodeOK) rc = ConvertFax(cvt, fileName, PutCodedLine);
    if (rc == kCodeOK) {
        cvt.MainHeader.SetStationID(cvt.StationID);
        cvt.MainHeader.FDateTime = DosDateTimeNow();
        hb = cvt.MainHeader.ToBytes();
        const uint64_t here = BufferedFilePos(*cvt.OutFile);
        rc = SeekBufferedFile(*cvt.OutFile, 0);
        if (rc == kCodeOK) rc = WriteBufferedFile(*cvt.OutFile, hb.data(), hb.size());
        if (rc == kCodeOK) rc = SeekBufferedFile(*cvt.OutFile, here);
        // CloseBufferedFile empties OutFile, so after a failed close the cause is left in errno
        // alone. For the other failures it is read from OutFile->Errno below.
        if (rc == kCodeOK && (rc = CloseBufferedFile(cvt.OutFile)) != kCodeOK) cvt.OutErrno = errno;
    }
    if (rc != kCodeOK) {
        if (cvt.OutFile) cvt.OutErrno = cvt.OutFile->Errno;
        AbortBufferedFile(cvt.OutFile);
        ::unlink(tmp.c_str());
        return rc;
    }
    ::chmod(tmp.c_str(), 0600);  // a fax is the user's alone
    // Puts the finished file in place in one step and replaces an older one of that name.
    if (::rename(tmp.c_str(), cvt.OutFileName.c_str()) != 0) {
        cvt.OutErrno = errno;
        rc = FaxIoErrorCode(cvt.OutErrno, true);
        ::unlink(tmp.c_str());
    }
    return rc;
}

} // namespace vl
