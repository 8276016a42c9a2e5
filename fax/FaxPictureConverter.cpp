/*
 * Turns TIFF, PCX, DCX and BMP files and in-memory bitmaps into fax raster rows, one bit a pixel
 * with 1 = black. Make ties a PictureState to a FaxConverter with its open, get-line and close
 * functions; the open must succeed first, as it prepares the first page. Each successful get-line
 * call either puts one row into the caller's buffer through PutRow or reports the end of the page
 * without a row; for TIFF and DCX that same call readies the next page. Black and white rows are
 * copied, inverted where needed, while grey and colour ones are dithered.
 */
#include "fax/FaxPictureConverter.h"

#include <QImageReader>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vl {

namespace {

constexpr size_t kRaster = kConverterBufferSize;
constexpr int kMaxPages = 9999;
constexpr uint32_t kDcxMagic = 987654321u;
constexpr size_t kPcxHeader = 128;

// Beyond naming the source, the kind decides placement: PreparePicture gives Bmp and Bitmap the
// bitmap rules of Place.
enum class Kind { Tiff, Pcx, Dcx, Bmp, Bitmap };

// One state serves all five kinds, each using its own group of fields. It owns the libtiff handle
// and the descriptor, which the destructor releases through Close.
struct PictureState {
    Kind kind;
    explicit PictureState(Kind k) : kind(k) {}
    ~PictureState() { Close(); }

    // Placement of the current page.
    int width = 0;        // picture width in pixels
    // PCX and DCX pages do not set this: they end when dataLeft reaches 0.
    int height = 0;       // rows of the current page
    int row = 0;          // rows delivered on the current page
    // Rounded up to whole bytes: a picture 10 pixels wide has 2, and TailMask clears the 6 spare
    // bits of the last one.
    size_t rowBytes = 0;  // bytes of a picture row (1 bit a pixel)

    // TIFF.
    TIFF* tif = nullptr;
    std::string tiffError;
    bool tiffInvert = false;
    int tiffPages = 0;
    std::vector<uint8_t> scan;

    // PCX and DCX.
    int fd = -1;
    uint64_t fileSize = 0;
    // Where the next refill of buf reads. It runs ahead of the decoder by the bufLen - bufPos
    // bytes still buffered.
    uint64_t filePos = 0;
    // Bytes of the page not yet handed out by PcxByte, the buffered ones included; 0 is the end of
    // the page.
    uint64_t dataLeft = 0;
    std::vector<uint8_t> buf = std::vector<uint8_t>(8192);
    size_t bufPos = 0, bufLen = 0;
    uint8_t pcxVersion = 0;
    // The decoded length of a line as the header gives it. It may exceed rowBytes, and the surplus
    // is padding that is decoded but not put into the raster.
    size_t bytesPerLine = 0;
    std::vector<uint8_t> pcxLine;
    std::vector<uint32_t> dcxOffsets;
    // Data bytes of each page without its header, index for index with dcxOffsets.
    std::vector<uint64_t> dcxLengths;
    size_t dcxPage = 0;

    // Pictures (BMP, bitmaps, and TIFF pages that are not black and white):
    // Format_Mono with 1 = black, or RGB32 to be dithered.
    QImage image;
    QImage source;  // set by SetSourceBitmap
    bool dither = false;

    // May be called repeatedly, since each handle is reset once released. It leaves source alone,
    // so a bitmap set by SetSourceBitmap survives the Close at the start of PrepareBitmap and can
    // be opened again.
    void Close() {
        if (tif) TIFFClose(tif);
        tif = nullptr;
        if (fd >= 0) ::close(fd);
        fd = -1;
        image = QImage();
        scan.clear();
        pcxLine.clear();
    }
};

// The cast is unchecked: the converter must be one built by Make, whose OtherData points to a
// PictureState.
PictureState& State(FaxConverter& cvt) { return *static_cast<PictureState*>(cvt.OtherData); }

// The placement rules: double width, half height, centring offset.
void Place(FaxConverter& cvt, int pw, bool bitmapRules) {
    const int w = static_cast<int>(cvt.ResWidth);
    const int m = static_cast<int>(cvt.LeftMargin);
    const bool normal = !cvt.UseHighRes;
    // Bitmap rules take the left margin off both sides, the others off one. With w = 1728, m = 50
    // and pw = 820 the doubled 1640 pixels fail the bitmap limit of 1628 but fit the other one of
    // 1678.
    cvt.DoubleWidth = (cvt.Flags & coDoubleWidth) && normal &&
                      (bitmapRules ? 2 * pw <= w - 2 * m : 2 * pw <= w - m);
    // Half height is an alternative to double width, so a page never gets both.
    cvt.HalfHeight = (cvt.Flags & coHalfHeight) && normal && !cvt.DoubleWidth;
    int ofs = 0;
    if (cvt.Flags & coCenterImage) {
        if (bitmapRules)
            ofs = cvt.DoubleWidth ? (w - 2 * (pw + m)) / 32 : (w - pw - m) / 16;
        else if (w - pw >= 16)
            ofs = cvt.DoubleWidth ? (w - 2 * pw) / 32 : (w - pw) / 16;
    }
    // The offset is in bytes of the row before doubling. For w = 1728, m = 0 and pw = 800,
    // doubled, (1728 - 1600) / 32 = 4 bytes, which is 32 pixels or 64 after doubling, half of the
    // 128 left over. A picture wider than the page would give a negative offset, hence the 0.
    cvt.CenterOfs = std::max(0, ofs);
}

// Puts a row (1 = black) into the raster at the centring offset.
void PutRow(FaxConverter& cvt, const uint8_t* row, size_t bytes, uint8_t* data) {
    // A row that would pass the end of the raster at its offset goes to the left edge instead, and
    // is cut there if it is still too long.
    size_t at = static_cast<size_t>(cvt.CenterOfs);
    if (at + bytes > kRaster) at = 0;
    std::memcpy(data + at, row, std::min(bytes, kRaster - at));
}

// Keeps the valid bits of a row's last byte: width 10 leaves 10 % 8 = 2, so 0xC0. A multiple of 8
// keeps all of them. Without it, padding bits could print as black dots at the right edge.
uint8_t TailMask(int width) {
    static const uint8_t masks[8] = {0xFF, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
    return masks[width % 8];
}

// Grey and colour rows: black where R + G + B is below the threshold.
void DitherRow(FaxConverter& cvt, const QImage& img, int y, uint8_t* data) {
    // Starts as all paper; the leftmost pixel is the top bit (0x80) of its byte. The threshold
    // uses the picture's own x and y, so the pattern does not depend on the centring offset.
    std::vector<uint8_t> row(static_cast<size_t>((img.width() + 7) / 8), 0);
    const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) {
        const int sum = qRed(px[x]) + qGreen(px[x]) + qBlue(px[x]);
        // Transparent pixels are paper.
        if (qAlpha(px[x]) >= 128 && sum < DitherThreshold(x, y)) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    PutRow(cvt, row.data(), row.size(), data);
}

// Prepares an in-memory picture: 1-bit pictures as Format_Mono with 1 =
// black, the rest as RGB32 for dithering.
int32_t PreparePicture(FaxConverter& cvt, PictureState& s, const QImage& picture) {
    // A null picture is an argument error here; OpenBmpFile turns it into a format error, as there
    // the picture came from a file.
    if (picture.isNull()) return kErrBadArgument;
    if (picture.width() > kMaxPictureSide || picture.height() > kMaxPictureSide ||
        int64_t(picture.width()) * picture.height() > kMaxPicturePixels)
        return kErrBadGraphicsFormat;
    if (picture.depth() == 1) {
        // Brings either bit order of a 1-bit picture to Format_Mono, the leftmost pixel in the top
        // bit, as PictureLine copies the bytes unchanged.
        QImage mono = picture.convertToFormat(QImage::Format_Mono);
        const QVector<QRgb> ct = mono.colorTable();
        // Make bit 1 black: invert when index 1 is the lighter colour.
        const bool oneIsLighter = ct.size() == 2 ? qGray(ct[1]) > qGray(ct[0]) : true;
        // Without a two-colour table, index 1 is taken as the lighter one. The new table has to
        // follow the inversion so that it describes the flipped bits.
        if (oneIsLighter) mono.invertPixels();
        mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        s.image = mono;
        s.dither = false;
    } else {
        s.image = picture.convertToFormat(QImage::Format_ARGB32);
        s.dither = true;
    }
    if (s.image.isNull()) return kErrOutOfMemory;
    s.width = s.image.width();
    s.height = s.image.height();
    s.row = 0;
    s.rowBytes = static_cast<size_t>((s.width + 7) / 8);
    cvt.BytesToRead = static_cast<int32_t>(std::min<int64_t>(int64_t(s.image.bytesPerLine()) * s.height, INT32_MAX));
    cvt.BytesRead = 0;
    Place(cvt, s.width, s.kind == Kind::Bmp || s.kind == Kind::Bitmap);
    return kCodeOK;
}

// The caller must have checked that row is below height. Serves BMP files, bitmaps and dithered
// TIFF pages alike.
int32_t PictureLine(FaxConverter& cvt, PictureState& s, uint8_t* data, int& len) {
    if (s.dither) {
        DitherRow(cvt, s.image, s.row, data);
    } else {
        // Only rowBytes are taken, since QImage pads its scan lines to 4 bytes. The copy lets the
        // tail be masked without touching the picture.
        std::vector<uint8_t> row(s.image.constScanLine(s.row), s.image.constScanLine(s.row) + s.rowBytes);
        row.back() &= TailMask(s.width);
        PutRow(cvt, row.data(), row.size(), data);
    }
    ++s.row;
    cvt.BytesRead += s.image.bytesPerLine();
    len = static_cast<int>(cvt.ResWidth / 8);
    return kCodeOK;
}

// ---------------------------------------------------------------------------
// TIFF through libtiff

int TiffError(TIFF*, void* user, const char*, const char* fmt, va_list ap) {
    // Only the first message is kept, cut to 255 characters. Returning 1 tells libtiff that the
    // error is handled, so its global handler is not called as well.
    char text[256];
    std::vsnprintf(text, sizeof text, fmt, ap);
    auto* s = static_cast<PictureState*>(user);
    if (s->tiffError.empty()) s->tiffError = text;
    return 1;
}

int TiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Reads the tags of the current directory and chooses the path for this page alone, so one file
// may mix black and white pages, read row by row, with colour pages decoded whole.
int32_t StartTiffPage(FaxConverter& cvt, PictureState& s) {
    uint32_t w = 0, h = 0;
    uint16_t bps = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    if (!TIFFGetField(s.tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(s.tif, TIFFTAG_IMAGELENGTH, &h))
        return kErrBadGraphicsFormat;
    TIFFGetFieldDefaulted(s.tif, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(s.tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(s.tif, TIFFTAG_PLANARCONFIG, &planar);
    // The tag has no default in libtiff; a page without it is read as 0 = white, the usual fax
    // sense.
    if (!TIFFGetField(s.tif, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
    if (w == 0 || h == 0 || w > uint32_t(kMaxPictureSide) || h > uint32_t(kMaxPictureSide)) return kErrBadGraphicsFormat;
    s.width = static_cast<int>(w);
    s.height = static_cast<int>(h);
    s.row = 0;
    s.rowBytes = (w + 7) / 8;
    const bool blackAndWhite = bps == 1 && spp == 1 && !TIFFIsTiled(s.tif) &&
                               (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK);
    if (blackAndWhite) {
        // TIFFReadScanline writes a whole scan line into scan, which holds rowBytes, so a
        // differing size must be refused before any row is read.
        if (TIFFScanlineSize(s.tif) != static_cast<tmsize_t>(s.rowBytes)) return kErrBadGraphicsFormat;
        // Strips must cover the rows and be no more than the rows need.
        uint32_t rowsPerStrip = h;
        TIFFGetFieldDefaulted(s.tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        const uint32_t strips = TIFFNumberOfStrips(s.tif);
        if (strips == 0 || strips > h) return kErrBadGraphicsFormat;
        s.tiffInvert = photometric == PHOTOMETRIC_MINISBLACK;
        s.scan.assign(s.rowBytes, 0);
        s.dither = false;
        s.image = QImage();
    } else {
        // This path holds the whole page at 4 bytes a pixel, so the pixel count is bounded as well
        // as the sides.
        if (int64_t(w) * h > kMaxPicturePixels) return kErrBadGraphicsFormat;
        QImage rgba(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32);
        if (rgba.isNull()) return kErrOutOfMemory;
        // ORIENTATION_TOPLEFT makes raster row 0 the top line; libtiff's plain call would start at
        // the bottom.
        if (!TIFFReadRGBAImageOriented(s.tif, w, h, reinterpret_cast<uint32_t*>(rgba.bits()), ORIENTATION_TOPLEFT, 0))
            return kErrBadGraphicsFormat;
        // libtiff gives A B G R in memory order (RGBA packed little-endian).
        for (uint32_t y = 0; y < h; ++y) {
            // Converted in place, as both layouts take 32 bits: opaque red goes from 0xFF0000FF in
            // libtiff's packing to 0xFFFF0000 in QRgb's.
            uint32_t* p = reinterpret_cast<uint32_t*>(rgba.scanLine(static_cast<int>(y)));
            for (uint32_t x = 0; x < w; ++x)
                p[x] = qRgba(TIFFGetR(p[x]), TIFFGetG(p[x]), TIFFGetB(p[x]), TIFFGetA(p[x]));
        }
        s.image = rgba;
        s.dither = true;
    }
    ++s.tiffPages;
    // Adds to the total, since pages are discovered one at a time. OpenTiffFile therefore resets
    // the counters before the first page.
    cvt.BytesToRead += static_cast<int32_t>(std::min<int64_t>(int64_t(s.rowBytes) * h, INT32_MAX / 4));
    Place(cvt, s.width, false);
    return kCodeOK;
}

int32_t OpenTiffFile(FaxConverter& cvt, const std::string& name) {
    PictureState& s = State(cvt);
    s.Close();
    {
        // Opened once just for errno: a failing TIFFOpenExt gives only a null handle, which could
        // not tell a missing file from a bad one.
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return FaxIoErrorCode(errno, false);
        ::close(fd);
    }
    TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
    // Limits a single libtiff allocation to 64 MiB (64 << 20 = 67108864 bytes), so sizes claimed
    // by a damaged file cannot ask for more.
    TIFFOpenOptionsSetMaxSingleMemAlloc(opts, tmsize_t(64) << 20);
    // The handler gets the address of the state, which must therefore stay in place until
    // TIFFClose.
    TIFFOpenOptionsSetErrorHandlerExtR(opts, TiffError, &s);
    TIFFOpenOptionsSetWarningHandlerExtR(opts, TiffWarning, &s);
    s.tif = TIFFOpenExt(name.c_str(), "r", opts);
    TIFFOpenOptionsFree(opts);
    if (!s.tif) return kErrBadGraphicsFormat;
    cvt.BytesRead = cvt.BytesToRead = 0;
    s.tiffPages = 0;
    const int32_t rc = StartTiffPage(cvt, s);
    if (rc != kCodeOK) s.Close();
    return rc;
}

int32_t GetTiffLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    PictureState& s = State(cvt);
    len = static_cast<int>(cvt.ResWidth / 8);
    if (s.row >= s.height) {
        // The end of a page carries no row. StartTiffPage has by then reset row and the placement,
        // so the next call delivers the new page's first row; if that page cannot be started, its
        // error code is returned.
        endOfPage = true;
        morePages = false;
        if (s.tiffPages < kMaxPages && TIFFReadDirectory(s.tif)) {
            const int32_t rc = StartTiffPage(cvt, s);
            if (rc != kCodeOK) return rc;
            morePages = true;
        }
        return kCodeOK;
    }
    endOfPage = false;
    morePages = false;
    if (s.dither) return PictureLine(cvt, s, data, len);
    if (TIFFReadScanline(s.tif, s.scan.data(), static_cast<uint32_t>(s.row), 0) < 0) return kErrDeviceRead;
    if (s.tiffInvert)
        for (auto& b : s.scan) b = static_cast<uint8_t>(~b);
    // Must follow the inversion, which turns zero padding bits into ones, that is into black.
    s.scan.back() &= TailMask(s.width);
    PutRow(cvt, s.scan.data(), s.scan.size(), data);
    ++s.row;
    cvt.BytesRead += static_cast<int32_t>(s.rowBytes);
    return kCodeOK;
}

// ---------------------------------------------------------------------------
// PCX and DCX

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Returns the bytes read, fewer than count only at the end of the file, or an error code. Callers
// tell the two apart by the sign, so the codes from FaxIoErrorCode have to be negative.
int64_t ReadAt(PictureState& s, uint64_t ofs, uint8_t* dest, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(s.fd, dest + done, count - done, static_cast<off_t>(ofs + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FaxIoErrorCode(errno, false);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int32_t OpenFd(PictureState& s, const std::string& name) {
    s.Close();
    s.fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (s.fd < 0) return FaxIoErrorCode(errno, false);
    struct stat st {};
    // Checked on the open descriptor rather than the name, so type and size belong to the very
    // file that is read.
    if (::fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        s.Close();
        return kErrBadGraphicsFormat;
    }
    s.fileSize = static_cast<uint64_t>(st.st_size);
    return kCodeOK;
}

// Reads and checks the PCX header at `ofs`; the page's data are `dataLen` bytes.
int32_t StartPcxPage(FaxConverter& cvt, PictureState& s, uint64_t ofs, uint64_t dataLen) {
    uint8_t h[kPcxHeader];
    // Also keeps fileSize - filePos below from wrapping round, as both are unsigned.
    if (ofs + kPcxHeader > s.fileSize) return kErrBadGraphicsFormat;
    const int64_t n = ReadAt(s, ofs, h, sizeof h);
    if (n < 0) return static_cast<int32_t>(n);
    if (n != static_cast<int64_t>(sizeof h)) return kErrBadGraphicsFormat;
    const int xMin = Le16(h + 4), xMax = Le16(h + 8);
    const uint8_t planes = h[65];
    const size_t bytesPerLine = Le16(h + 66);
    // Accepts only run-length encoded data with 1 bit a pixel and at most one plane.
    if (h[0] != 10 || h[2] != 1 || h[3] != 1 || xMax < xMin || xMax - xMin > static_cast<int>(cvt.ResWidth) ||
        planes > 1)
        return kErrBadGraphicsFormat;
    // Both edges belong to the picture: 0 to 1727 is 1728 pixels, or 216 bytes a row.
    const int width = xMax - xMin + 1;
    if (bytesPerLine < static_cast<size_t>((width + 7) / 8) || bytesPerLine > kRaster) return kErrBadGraphicsFormat;
    s.pcxVersion = h[1];
    s.width = width;
    s.rowBytes = static_cast<size_t>((width + 7) / 8);
    s.bytesPerLine = bytesPerLine;
    // A run holds up to 63 bytes and may start on the line's last byte, so decoding can reach 62
    // bytes past bytesPerLine; the 64 extra take that in.
    s.pcxLine.assign(bytesPerLine + 64, 0);
    s.filePos = ofs + kPcxHeader;
    s.dataLeft = std::min<uint64_t>(dataLen, s.fileSize - s.filePos);
    // Drops what is buffered of the previous page, so the first PcxByte reads from the new
    // filePos.
    s.bufPos = s.bufLen = 0;
    Place(cvt, width, false);
    return kCodeOK;
}

int32_t OpenPcxFile(FaxConverter& cvt, const std::string& name) {
    PictureState& s = State(cvt);
    int32_t rc = OpenFd(s, name);
    if (rc != kCodeOK) return rc;
    // Has to come before the subtractions below, which would wrap round for a file shorter than
    // the header.
    if (s.fileSize < kPcxHeader) {
        s.Close();
        return kErrBadGraphicsFormat;
    }
    cvt.BytesRead = 0;
    cvt.BytesToRead = static_cast<int32_t>(std::min<uint64_t>(s.fileSize - kPcxHeader, INT32_MAX));
    rc = StartPcxPage(cvt, s, 0, s.fileSize - kPcxHeader);
    if (rc != kCodeOK) s.Close();
    return rc;
}

int32_t SelectDcxPage(FaxConverter& cvt, PictureState& s, size_t page) {
    s.dcxPage = page;
    return StartPcxPage(cvt, s, s.dcxOffsets[page], s.dcxLengths[page]);
}

int32_t OpenDcxFile(FaxConverter& cvt, const std::string& name) {
    PictureState& s = State(cvt);
    int32_t rc = OpenFd(s, name);
    if (rc != kCodeOK) return rc;
    // Room for the magic number and 1024 page offsets of 4 bytes: 4 + 4096 = 4100. A shorter file
    // is accepted with the offsets it has.
    std::vector<uint8_t> table(4100, 0);
    const int64_t n = ReadAt(s, 0, table.data(), table.size());
    if (n < 0) {
        s.Close();
        return static_cast<int32_t>(n);
    }
    s.dcxOffsets.clear();
    s.dcxLengths.clear();
    if (n < 8 || Le32(table.data()) != kDcxMagic) {
        s.Close();
        return kErrBadGraphicsFormat;
    }
    for (size_t i = 0; i < 1024 && 4 + 4 * i + 4 <= static_cast<size_t>(n); ++i) {
        const uint32_t ofs = Le32(table.data() + 4 + 4 * i);
        // A zero offset ends the table.
        if (ofs == 0) break;
        s.dcxOffsets.push_back(ofs);
    }
    // Pages must follow the table, in order, each with room for its header.
    bool ok = !s.dcxOffsets.empty();
    for (size_t i = 0; ok && i < s.dcxOffsets.size(); ++i) {
        const uint64_t ofs = s.dcxOffsets[i];
        const uint64_t next = i + 1 < s.dcxOffsets.size() ? s.dcxOffsets[i + 1] : s.fileSize;
        // A page runs to the next offset, the last one to the end of the file. Offsets 4200 and
        // 9000 in a file of 12000 bytes give data lengths of 9000 - 4200 - 128 = 4672 and 12000 -
        // 9000 - 128 = 2872.
        ok = ofs >= 8 && next > ofs && next <= s.fileSize && next - ofs >= kPcxHeader;
        if (ok) s.dcxLengths.push_back(next - ofs - kPcxHeader);
    }
    if (!ok) {
        s.Close();
        return kErrBadGraphicsFormat;
    }
    uint64_t total = 0;
    // Headers are left out, as BytesRead too counts only data bytes. The pages do not overlap, so
    // the sum stays below the file size.
    for (uint64_t l : s.dcxLengths) total += l;
    cvt.BytesRead = 0;
    cvt.BytesToRead = static_cast<int32_t>(std::min<uint64_t>(total, INT32_MAX));
    rc = SelectDcxPage(cvt, s, 0);
    if (rc != kCodeOK) s.Close();
    return rc;
}

// The next data byte of the page; false at its end.
bool PcxByte(PictureState& s, uint8_t& b, int32_t& err) {
    // False with err untouched means the page's data are used up; false with err set means the
    // read failed. Callers must look at err to tell them apart.
    if (s.dataLeft == 0) return false;
    if (s.bufPos == s.bufLen) {
        // Never reads beyond the page, so a DCX page's buffer holds nothing of the next one.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(s.buf.size(), s.dataLeft));
        const int64_t n = ReadAt(s, s.filePos, s.buf.data(), want);
        // Bytes are still due here, so reading none means the file has become shorter since it was
        // opened, and that counts as a read error.
        if (n <= 0) {
            err = n < 0 ? static_cast<int32_t>(n) : kErrDeviceRead;
            return false;
        }
        s.filePos += static_cast<uint64_t>(n);
        s.bufLen = static_cast<size_t>(n);
        s.bufPos = 0;
    }
    b = s.buf[s.bufPos++];
    --s.dataLeft;
    return true;
}

int32_t PcxLine(FaxConverter& cvt, PictureState& s, uint8_t* data, int& len, bool& endOfPage) {
    len = static_cast<int>(s.bytesPerLine);
    if (s.dataLeft == 0) {
        endOfPage = true;
        return kCodeOK;
    }
    endOfPage = false;
    // 0 is white after the inversion below, so whatever a short or skipped run leaves unwritten
    // comes out as paper.
    std::fill(s.pcxLine.begin(), s.pcxLine.end(), 0);
    size_t produced = 0;
    int32_t err = kCodeOK;
    uint8_t b = 0;
    while (produced < s.bytesPerLine && PcxByte(s, b, err)) {
        ++cvt.BytesRead;
        size_t count = 1;
        // Two top bits set mark a run, the low six its length: 0xC5 followed by 0x00 gives five
        // bytes of 0xFF, 40 black pixels. Other bytes stand for themselves.
        if ((b & 0xC0) == 0xC0) {
            count = b & 0x3F;
            if (!PcxByte(s, b, err)) break;
            ++cvt.BytesRead;
            if (s.pcxVersion < 4 && produced + count > s.rowBytes) {
                produced += count;  // a repeat past the valid bytes is skipped
                continue;
            }
        }
        // What a run has beyond the line's end is not carried over: the next call starts a cleared
        // line with a new byte.
        for (size_t i = 0; i < count; ++i, ++produced)
            if (produced < s.pcxLine.size()) s.pcxLine[produced] = static_cast<uint8_t>(~b);  // 1 is white in PCX
    }
    if (err != kCodeOK) return err;
    s.pcxLine[s.rowBytes - 1] &= TailMask(s.width);
    PutRow(cvt, s.pcxLine.data(), s.rowBytes, data);
    return kCodeOK;
}

int32_t GetPcxLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    morePages = false;
    return PcxLine(cvt, State(cvt), data, len, endOfPage);
}

int32_t GetDcxLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    PictureState& s = State(cvt);
    morePages = false;
    const int32_t rc = PcxLine(cvt, s, data, len, endOfPage);
    if (rc != kCodeOK || !endOfPage) return rc;
    // The next page is selected at once, which moves dataLeft and the placement to it while
    // endOfPage stays true for the caller.
    morePages = s.dcxPage + 1 < s.dcxOffsets.size() && s.dcxPage + 1 < size_t(kMaxPages);
    if (morePages) return SelectDcxPage(cvt, s, s.dcxPage + 1);
    return kCodeOK;
}

// ---------------------------------------------------------------------------
// BMP files and bitmaps

int32_t OpenBmpFile(FaxConverter& cvt, const std::string& name) {
    PictureState& s = State(cvt);
    s.Close();
    {
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return FaxIoErrorCode(errno, false);
        ::close(fd);
    }
    QImageReader reader(QString::fromLocal8Bit(name.c_str()));
    // The size comes from the file's header where the format gives it, so an oversized picture is
    // refused before its pixels are decoded. Otherwise PreparePicture applies the same limits
    // afterwards.
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
                           int64_t(size.width()) * size.height() > kMaxPicturePixels))
        return kErrBadGraphicsFormat;
    QImage picture;
    if (!reader.read(&picture) || picture.isNull()) return kErrBadGraphicsFormat;
    const int32_t rc = PreparePicture(cvt, s, picture);
    return rc == kErrBadArgument ? kErrBadGraphicsFormat : rc;
}

int32_t PrepareBitmap(FaxConverter& cvt, const std::string&) {
    PictureState& s = State(cvt);
    s.Close();
    // A picture given to SetSourceBitmap goes before the converter's own SourceBitmap. With
    // neither, the null picture makes PreparePicture return kErrBadArgument.
    QImage picture = !s.source.isNull() ? s.source : (cvt.SourceBitmap ? *cvt.SourceBitmap : QImage());
    return PreparePicture(cvt, s, picture);
}

int32_t GetBitmapLine(FaxConverter& cvt, uint8_t* data, int& len, bool& endOfPage, bool& morePages) {
    PictureState& s = State(cvt);
    morePages = false;
    len = static_cast<int>(cvt.ResWidth / 8);
    if (s.row >= s.height) {
        endOfPage = true;
        return kCodeOK;
    }
    endOfPage = false;
    return PictureLine(cvt, s, data, len);
}

void ClosePicture(FaxConverter& cvt) { State(cvt).Close(); }

std::unique_ptr<FaxConverter> Make(Kind kind, FaxGetLineFunc getLine, FaxOpenFunc open, const char* ext) {
    auto state = std::make_shared<PictureState>(kind);
    auto cvt = InitFaxConverter(state.get(), std::move(getLine), std::move(open), ClosePicture, ext);
    // State() works through a bare pointer, so the converter also holds a share of the state to
    // keep it alive after this function returns.
    cvt->InputState = state;
    return cvt;
}

} // namespace

std::unique_ptr<FaxConverter> InitTiffConverter() { return Make(Kind::Tiff, GetTiffLine, OpenTiffFile, "TIF"); }
std::unique_ptr<FaxConverter> InitPcxConverter() { return Make(Kind::Pcx, GetPcxLine, OpenPcxFile, "PCX"); }
std::unique_ptr<FaxConverter> InitDcxConverter() { return Make(Kind::Dcx, GetDcxLine, OpenDcxFile, "DCX"); }
std::unique_ptr<FaxConverter> InitBmpConverter() { return Make(Kind::Bmp, GetBitmapLine, OpenBmpFile, "BMP"); }
std::unique_ptr<FaxConverter> InitBitmapConverter() { return Make(Kind::Bitmap, GetBitmapLine, PrepareBitmap, ""); }
void DonePictureConverter(std::unique_ptr<FaxConverter>& cvt) { DoneFaxConverter(cvt); }

// Takes effect at the next open, since PrepareBitmap reads source only then. A null image falls
// back on the converter's SourceBitmap; if that is missing or null too, the earlier source stays.
// QImage shares pixels copy on write, so this costs no copy of them.
int32_t SetSourceBitmap(FaxConverter& cvt, const QImage& image) {
    PictureState& s = State(cvt);
    if (!image.isNull())
        s.source = image;
    else if (cvt.SourceBitmap && !cvt.SourceBitmap->isNull())
        s.source = *cvt.SourceBitmap;
    else
        return kErrBadArgument;
    return kCodeOK;
}

// The 16 x 16 table is built once, on first use, and repeats over the page through the & 15.
// DitherRow compares the sum R + G + B with it, so a mid grey of 382 turns black in about half of
// the cells.
int DitherThreshold(int x, int y) {
    static const auto table = [] {
        std::array<std::array<int, 16>, 16> b{};
        // Bayer matrix by doubling: M(2n) = [4M, 4M+2; 4M+3, 4M+1].
        b[0][0] = 0;
        for (int n = 1; n < 16; n *= 2)
            for (int yy = 0; yy < n; ++yy)
                for (int xx = 0; xx < n; ++xx) {
                    // Read before the cell is overwritten, and the other three writes fall outside
                    // the n x n block still being read, so doubling works in place. The first
                    // round turns 0 into the rows 0 2 and 3 1.
                    const int v = 4 * b[static_cast<size_t>(yy)][static_cast<size_t>(xx)];
                    b[static_cast<size_t>(yy)][static_cast<size_t>(xx)] = v;
                    b[static_cast<size_t>(yy)][static_cast<size_t>(xx + n)] = v + 2;
                    b[static_cast<size_t>(yy + n)][static_cast<size_t>(xx)] = v + 3;
                    b[static_cast<size_t>(yy + n)][static_cast<size_t>(xx + n)] = v + 1;
                }
        // 0..255 spread over 1..763: pure black stays black, pure white white.
        for (auto& r : b)
            for (auto& v : r) v = v * 765 / 256 + 1;
        return b;
    }();
    return table[static_cast<size_t>(y & 15)][static_cast<size_t>(x & 15)];
}

} // namespace vl
