/*
 * Makes a fax file from a document or from a list of images. RenderDocumentToFxi looks at the
 * first bytes of the document: PDF and PostScript go to a Ghostscript child process, whose PBM
 * pages are read from a pipe while it runs, and plain text goes to the text converter. PBM pages
 * and images reach the fax converter in the same way: it calls a line source that gives one row a
 * call, then spends one more call on the end of the page, saying whether another follows. Failures
 * come back as a result code with a text in error.
 */
#include "fax/FaxPrintRender.h"

#include "core/Language.h"

#include "comm/ResultCodes.h"
#include "fax/FaxConverter.h"
#include "fax/FaxText.h"

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

extern char** environ;

namespace vl {

TPrintDocumentKind PrintDocumentKind(const std::string& fileName) {
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TPrintDocumentKind::Unknown;
    // One read decides the kind, so only the start of the file counts. An empty or unreadable file
    // is Unknown.
    char head[512];
    const ssize_t n = ::read(fd, head, sizeof(head));
    ::close(fd);
    if (n <= 0) return TPrintDocumentKind::Unknown;
    const std::string_view bytes(head, static_cast<size_t>(n));
    // A PDF may have a little before its signature.
    if (bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos) return TPrintDocumentKind::Pdf;
    // Tested before the search for control characters, because PostScript is mostly plain text and
    // would pass as Text; the leading 0x04 would make it Unknown.
    if (bytes.starts_with("%!") || bytes.starts_with("\x04%!")) return TPrintDocumentKind::PostScript;
    // Bytes from 0x80 up pass, so text in an 8-bit character set or UTF-8 is taken. One zero byte
    // is enough to refuse the file, which rules out most UTF-16 text.
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0 || (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1A))
            return TPrintDocumentKind::Unknown;
    }
    return TPrintDocumentKind::Text;
}

std::vector<std::string> FaxRenderArgs(const std::string& device, const std::string& input, const std::string& output) {
    // With "-" as output the pages go to standard output, so messages must be sent to stderr or
    // they would land among the image bytes. The fixed size in dots matters as well: NextPage
    // refuses a page of another width.
    return {"-q",
            "-dSAFER",
            "-dBATCH",
            "-dNOPAUSE",
            "-dQUIET",
            "-sstdout=%stderr",
            "-sDEVICE=" + device,
            std::string("-r") + kFaxRenderResolution,
            "-g" + std::to_string(kFaxRenderWidth) + "x" + std::to_string(kFaxRenderHeight),
            "-dFIXEDMEDIA",
            "-dFitPage",
            "-sOutputFile=" + output,
            "-f",
            input};
}

namespace {

// Reads the PBM stream a byte at a time from a buffer.
class PbmReader {
public:
    explicit PbmReader(int fd) : fd_(fd), buffer_(65536) {}

    // -1 at the end of the stream, -2 on a read error.
    int Get() {
        // Bytes come back as 0 to 255, so the negative values cannot be mistaken for data.
        if (pos_ == len_ && !Fill()) return failed_ ? -2 : -1;
        return buffer_[pos_++];
    }
    int Peek() {
        if (pos_ == len_ && !Fill()) return failed_ ? -2 : -1;
        return buffer_[pos_];
    }
    // Copies across as many refills as it takes. False means the stream ended or failed first;
    // dest may then be partly filled.
    bool Read(uint8_t* dest, size_t count) {
        while (count > 0) {
            if (pos_ == len_ && !Fill()) return false;
            const size_t n = std::min(count, len_ - pos_);
            std::memcpy(dest, buffer_.data() + pos_, n);
            pos_ += n;
            dest += n;
            count -= n;
        }
        return true;
    }
    bool Failed() const { return failed_; }
    int Errno() const { return errno_; }

private:
    // Call only when the buffer is used up, as it overwrites from the start. A read broken off by
    // a signal is tried again. False stands for both the end and an error; failed_ tells them
    // apart.
    bool Fill() {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                failed_ = true;
                errno_ = errno;
                return false;
            }
            pos_ = 0;
            len_ = static_cast<size_t>(n);
            return n > 0;
        }
    }
    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0, len_ = 0;
    bool failed_ = false;
    int errno_ = 0;
};

// The place in the stream, shared by PbmStreamToFxi and the line source. While RowsLeft is above 0
// the next byte belongs to a row; at 0 the next thing is a page header or the end.
struct PbmPages {
    explicit PbmPages(int fd) : In(fd) {}
    PbmReader In;
    int RowsLeft = 0;
    int Pages = 0;
    std::string Error;

    // Skips blanks and comments; false at the end of the stream.
    bool SkipBlanks() {
        for (;;) {
            const int c = In.Peek();
            if (c < 0) return false;
            if (c == '#') {
                int d;
                while ((d = In.Get()) >= 0 && d != '\n') {
                }
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                In.Get();
                continue;
            }
            return true;
        }
    }
    // Reads at most six digits, so the value fits an int, and leaves the byte after the last digit
    // unread for the caller.
    bool Number(int& value) {
        if (!SkipBlanks()) return false;
        value = 0;
        int digits = 0;
        for (int c = In.Peek(); c >= '0' && c <= '9'; c = In.Peek()) {
            In.Get();
            if (++digits > 6) return false;
            value = value * 10 + (c - '0');
        }
        return digits > 0;
    }
    // 1: a page follows, 0: the stream ended, -1: damaged.
    int NextPage() {
        // The stream may end here, between two pages, and that is the normal end unless the read
        // failed.
        if (!SkipBlanks()) {
            if (In.Failed()) Error = std::string("reading the rendered pages: ") + std::strerror(In.Errno());
            return In.Failed() ? -1 : 0;
        }
        if (In.Get() != 'P' || In.Get() != '4') {
            Error = "the rendered pages are not raw PBM images";
            return -1;
        }
        int width = 0, height = 0;
        if (!Number(width) || !Number(height)) {
            Error = "damaged PBM page header";
            return -1;
        }
        // Exactly one blank parts the height from the rows. SkipBlanks would be wrong here: a
        // first row byte of 0x20 or 0x0A would be swallowed and all rows after it shifted.
        const int sep = In.Get();
        if (sep != ' ' && sep != '\n' && sep != '\r' && sep != '\t') {
            Error = "damaged PBM page header";
            return -1;
        }
        // GetPbmLine reads rows of a fixed length, so another width would put it out of step with
        // the stream.
        if (width != kFaxRenderWidth || height <= 0 || height > 2 * kFaxRenderHeight) {
            Error = "rendered page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " dots, not a fax page";
            return -1;
        }
        RowsLeft = height;
        ++Pages;
        return 1;
    }
};

// The converter's line source for PBM. Raw PBM rows have the leftmost pixel in the top bit and 1
// for black, the same layout WriteFaxPages builds, so they are passed on unchanged.
int32_t GetPbmLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    auto* pages = static_cast<PbmPages*>(cvt.OtherData);
    constexpr int rowBytes = kFaxRenderWidth / 8;
    if (pages->RowsLeft > 0) {
        if (!pages->In.Read(data, rowBytes)) {
            pages->Error = "the rendered pages end inside page " + std::to_string(pages->Pages);
            return kErrBadGraphicsFormat;
        }
        --pages->RowsLeft;
        len = rowBytes;
        endOfPage = false;
        morePages = true;
        return kCodeOK;
    }
    endOfPage = true;
    // The next header is read already at the end of a page, since morePages has to be known now.
    // It also sets RowsLeft for the next call.
    const int next = pages->NextPage();
    if (next < 0) return kErrBadGraphicsFormat;
    morePages = next == 1;
    return kCodeOK;
}

} // namespace

int32_t PbmStreamToFxi(int fd, const std::string& fxiFile, const std::string& stationId, std::string& error) {
    PbmPages pages(fd);
    // The first header is read before there is a converter: a document without pages ends here,
    // and GetPbmLine finds its RowsLeft set.
    const int first = pages.NextPage();
    if (first <= 0) {
        error = first == 0 ? "the document has no page" : pages.Error;
        return kErrBadGraphicsFormat;
    }
    auto cvt = InitFaxConverter(&pages, GetPbmLine, nullptr, nullptr, "PBM");
    // The rows already have the full fax width, so nothing may widen, centre or indent them.
    ClearConverterFlags(*cvt, coDoubleWidth | coCenterImage | coYield);
    SetMargins(*cvt, 0, 0);
    SetResolutionWidth(*cvt, 1);
    SetResolutionMode(*cvt, true);
    SetStationID(*cvt, stationId);
    const int32_t rc = ConvertFaxFile(*cvt, "document.pbm", fxiFile);
    DoneFaxConverter(cvt);
    // An empty pages.Error means the stream was not at fault, so the failure is put down to
    // writing the file.
    if (rc != kCodeOK) error = pages.Error.empty() ? "cannot write " + fxiFile + " (code " + std::to_string(rc) + ")"
                                                   : pages.Error;
    return rc;
}

namespace {

int32_t RenderWithGhostscript(const std::string& input, const std::string& fxiFile, const std::string& stationId,
                              std::string& error) {
    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child, except for the copy made as its
    // standard output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return kErrGeneralFailure;
    }
    const std::vector<std::string> args = FaxRenderArgs("pbmraw", input, "-");
    std::vector<char*> argv;
    std::string program = "gs";
    argv.push_back(program.data());
    // argv only points into args and program, which must stay unchanged until the child is
    // started.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawnp(&pid, "gs", &actions, nullptr, argv.data(), environ);
    // The parent's write end is closed right after this. While it stayed open, reading the pipe
    // would never come to an end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    // posix_spawnp returns the error number itself, so the text is made from spawned and not from
    // errno.
    if (spawned != 0) {
        ::close(pipeFds[0]);
        error = std::string("cannot run Ghostscript (gs): ") + std::strerror(spawned);
        return kErrGeneralFailure;
    }
    int32_t rc = PbmStreamToFxi(pipeFds[0], fxiFile, stationId, error);
    // After a failure the child may still be writing to a full pipe. It is told to stop and the
    // read end is closed before the wait, which could otherwise last for ever.
    if (rc != kCodeOK) ::kill(pid, SIGTERM);
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The status in the text is the raw wait status, not the exit code: on Linux an exit code of 1
    // shows as 256.
    if (rc == kCodeOK && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        // Pages that came before a failure are not the whole document.
        ::unlink(fxiFile.c_str());
        error = "Ghostscript could not render the document (status " + std::to_string(status) + ")";
        rc = kErrBadGraphicsFormat;
    }
    return rc;
}

} // namespace

int32_t WriteFaxPages(const std::vector<QImage>& pages, const std::string& fxiFile, const std::string& stationId,
                      std::string& error) {
    if (pages.empty()) {
        error = "the document has no page";
        return kErrBadGraphicsFormat;
    }
    // Where the line source stands. Only the current page is held in its grey form; the caller's
    // images are pointed to, not copied.
    struct Source {
        const std::vector<QImage>* Pages;
        size_t Page = 0;
        int Row = 0;
        QImage Current;
    } src{&pages, 0, 0, QImage()};
    auto load = [&src] {
        src.Current = (*src.Pages)[src.Page].convertToFormat(QImage::Format_Grayscale8);
        src.Row = 0;
    };
    load();
    auto getLine = [&src, &load](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
        constexpr int rowBytes = kFaxRenderWidth / 8;
        if (src.Row < src.Current.height()) {
            // Cleared first because only black pixels are set below: an image narrower than the
            // fax page is white to its right. A wider one loses its right part.
            std::memset(data, 0, rowBytes);
            const uchar* row = src.Current.constScanLine(src.Row++);
            const int width = std::min(src.Current.width(), kFaxRenderWidth);
            // Grey below 128 counts as black. Pixel 10, for instance, sets 0x80 >> 2 = 0x20 in
            // byte 1.
            for (int x = 0; x < width; ++x)
                if (row[x] < 128) data[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            len = rowBytes;
            endOfPage = false;
            morePages = true;
            return kCodeOK;
        }
        endOfPage = true;
        // Counts on before comparing: after the first of two pages Page is 1, below 2, so the
        // second is loaded; after that it is 2 and the fax ends.
        morePages = ++src.Page < src.Pages->size();
        if (morePages) load();
        return kCodeOK;
    };
    auto cvt = InitFaxConverter(nullptr, getLine, nullptr, nullptr, "PNG");
    ClearConverterFlags(*cvt, coDoubleWidth | coCenterImage | coYield);
    SetMargins(*cvt, 0, 0);
    SetResolutionWidth(*cvt, 1);
    SetResolutionMode(*cvt, true);
    SetStationID(*cvt, stationId);
    const int32_t rc = ConvertFaxFile(*cvt, "pages.png", fxiFile);
    // Taken while the converter still exists, as the next line gives it up.
    const int err = cvt->OutErrno;
    DoneFaxConverter(cvt);
    // A folder that refuses the file (no permission, a read-only stick) is
    // said with the file's reason: the code's text is the serial port's.
    if (rc != kCodeOK)
        error = err != 0 ? UiText(kTxtFaxFileNotWritten, {fxiFile, FileErrorText(err)})
                         : "cannot write " + fxiFile + " (code " + std::to_string(rc) + ")";
    return rc;
}

int32_t RenderDocumentToFxi(const std::string& input, const std::string& fxiFile, const std::string& stationId,
                            std::string& error) {
    switch (PrintDocumentKind(input)) {
    case TPrintDocumentKind::Pdf:
    case TPrintDocumentKind::PostScript:
        return RenderWithGhostscript(input, fxiFile, stationId, error);
    case TPrintDocumentKind::Text: {
        auto cvt = InitTextConverter();
        SetResolutionMode(*cvt, true);
        int32_t rc = LoadFaxFont(*cvt, "", kFaxFontStandardBytes, true);
        // When the font cannot be loaded the conversion is left out, but the converter is still
        // given up and the font's code is reported.
        if (rc == kCodeOK) {
            SetStationID(*cvt, stationId);
            rc = ConvertFaxFile(*cvt, input, fxiFile);
        }
        DoneTextConverter(cvt);
        if (rc != kCodeOK) error = "cannot convert the text document (code " + std::to_string(rc) + ")";
        return rc;
    }
    case TPrintDocumentKind::Unknown:
        break;
    }
    error = "the document is neither PDF, PostScript nor plain text";
    return kErrBadGraphicsFormat;
}

} // namespace vl
