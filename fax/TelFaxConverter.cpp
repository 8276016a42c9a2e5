/*
 * Turns documents and pictures into fax image files, and fax files back into raster lines or
 * bitmaps, through two components that each drive an engine and raise its failure codes.
 * Conversions and unpackings start by building a new engine from the current properties, so a
 * changed setting counts from the next run. The engine's callbacks capture the component and reach
 * the user's handlers through the Do methods. The converter drops its engine once a run returns;
 * the unpacker keeps its last one until the next prepare, which lets SetOptions reach it.
 */
#include "fax/TelFaxConverter.h"

#include "comm/TelException.h"
#include "core/Errors.h"
#include "core/Language.h"
#include "fax/FaxImage.h"
#include "fax/FaxPictureConverter.h"
#include "fax/FaxText.h"

#include <QPainter>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vl {

// ---------------------------------------------------------------------------
// Converter component

TTelCustomFaxConverter::TTelCustomFaxConverter(QObject* owner) : TTelBaseComponent(owner) {}
TTelCustomFaxConverter::~TTelCustomFaxConverter() { CloseConverter(); }

int32_t TTelCustomFaxConverter::Raise(int32_t code) { return RaiseForErrorCode(this, code); }

namespace {

// A conversion's file error said with the file and its reason (FileErrorText):
// the code alone reads as the serial port's refusal (kErrAccessDenied). The
// output's error is the converter's own record of it; a document the system
// refuses to read is found by trying it. Other failures raise their code.
void RaiseFileError(const TTelBaseComponent* component, int32_t rc, const std::string& document,
                    const std::string& out, int outErrno) {
    // Just codes from -2 down to -162 are treated as file errors here; for others, and while the
    // component loads, the caller's own Raise decides.
    if (rc >= 0 || component->IsLoading() || rc < -162 || rc > -2) return;
    int err = 0;
    std::string text;
    // The output's error wins over the document's: the document is probed only when the converter
    // recorded no errno for its output.
    if (outErrno != 0) {
        err = outErrno;
        text = UiText(kTxtFaxFileNotWritten, {out, FileErrorText(err)});
    } else if (!document.empty()) {
        // Opened just to learn the errno and closed at once. A missing file (ENOENT) gets no text
        // here, so its code is raised by the caller as it is.
        const int fd = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
        else if (errno != ENOENT) {
            err = errno;
            text = UiText(kTxtFaxFileNotRead, {document, FileErrorText(err)});
        }
    }
    if (err == 0) return;
    // The exception takes the positive number: rc -5 gives code 5, with the system's errno beside
    // it in Errno.
    EInOutError e(-rc, text);
    e.Errno = err;
    throw e;
}

} // namespace

void TTelCustomFaxConverter::SetOptions(uint32_t options) {
    // Yielding often implies yielding, so both bits are stored. An engine already built keeps its
    // flags; PrepareConverter copies the options into the next one.
    if (options & coYieldOften) options |= coYield;
    options_ = options;
}

void TTelCustomFaxConverter::SetDocumentFile(const std::string& name) {
    // Setting the same name again returns early, which keeps an output name the caller chose after
    // the first set.
    if (name == documentFile_) return;
    documentFile_ = name;
    // A new document replaces the output name too: "a.tif" gives "a.FXI". While loading it is left
    // alone, so a stored output name survives whichever property is read first.
    if (!name.empty() && !IsLoading()) outFileName_ = ForceExtension(name, "FXI");
}

void TTelCustomFaxConverter::DoStatus(bool starting, bool ending, int32_t pages, int32_t lines, int32_t bytesConverted,
                                      int32_t bytesToConvert, bool& abort) {
    // Cleared before the handler is asked, so without a handler the conversion goes on.
    abort = false;
    if (OnStatus) OnStatus(this, starting, ending, pages, lines, bytesConverted, bytesToConvert, abort);
}

void TTelCustomFaxConverter::DoOutputLine(const uint8_t* data, int len, bool endOfPage, bool morePages) {
    if (OnOutputLine) OnOutputLine(this, data, len, endOfPage, morePages);
}

void TTelCustomFaxConverter::DoOpenUserFile(const std::string& name) {
    if (OnOpenUserFile) OnOpenUserFile(this, name);
}

void TTelCustomFaxConverter::DoCloseUserFile() {
    if (OnCloseUserFile) OnCloseUserFile(this);
}

void TTelCustomFaxConverter::CloseConverter() {
    engine_.reset();
    engineType_ = idNone;
}

// Builds the converter for inputType_ in a local and moves it into engine_ only when fully set up.
// A failure on the way therefore leaves engine_ empty, the old one having been closed first.
void TTelCustomFaxConverter::PrepareConverter() {
    CloseConverter();
    std::unique_ptr<FaxConverter> cvt;
    switch (inputType_) {
    case idText: cvt = InitTextConverter(); break;
    case idTextEx: cvt = InitTextExConverter(); break;
    case idTiff: cvt = InitTiffConverter(); break;
    case idPcx: cvt = InitPcxConverter(); break;
    case idDcx: cvt = InitDcxConverter(); break;
    case idBmp: cvt = InitBmpConverter(); break;
    case idBitmap: cvt = InitBitmapConverter(); break;
    case idUser:
        cvt = InitFaxConverter(
            this,
            [this](FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages) -> int32_t {
                // With no handler to supply lines, the input reports the end of its page and no
                // further pages, so the conversion ends instead of waiting for data.
                if (!OnReadUserLine) {
                    endOfPage = true;
                    morePages = false;
                    return kCodeOK;
                }
                OnReadUserLine(this, data, len, endOfPage, morePages);
                return kCodeOK;
            },
            [this](FaxConverter&, const std::string& name) -> int32_t {
                DoOpenUserFile(name);
                return kCodeOK;
            },
            [this](FaxConverter&) { DoCloseUserFile(); }, defUserExtension_);
        break;
    case idNone:
    case idShell:
        // No input converter exists for these.
        Raise(kErrBadArgument);
        return;
    }
    SetFaxConverterData(*cvt, this);
    cvt->Flags = options_;
    // Negative margins become 0 before the cast; -1 would otherwise turn into 4294967295 as an
    // unsigned value.
    SetMargins(*cvt, static_cast<uint32_t>(std::max(0, leftMargin_)), static_cast<uint32_t>(std::max(0, topMargin_)));
    SetResolutionMode(*cvt, resolution_ == frHigh);
    SetResolutionWidth(*cvt, width_ == fwWide ? 2 : 1);
    vl::SetStationID(*cvt, stationID_);
    cvt->PadPage = padPage_;
    SetStatusCallback(*cvt, [this](FaxConverter& c, int flags, int32_t read, int32_t toRead) {
        bool abort = false;
        DoStatus(flags == csStarting, flags == csEnding, c.CurrPage, c.CurrLine, read, toRead, abort);
        // The handler's abort flag becomes the callback's result: 1 asks the engine to stop, 0
        // lets it go on.
        return abort ? 1 : 0;
    });
    if (inputType_ == idText || inputType_ == idTextEx) {
        vl::SetTabStop(*cvt, static_cast<uint32_t>(std::max(0, tabStop_)));
        vl::SetLinesPerPage(*cvt, static_cast<uint32_t>(std::max(0, linesPerPage_)));
        // Text is drawn with a font, so these two inputs load one: plain text from the font file
        // in its standard or small size, extended text from enhFont_. Both are told the
        // resolution, which must match the mode set above.
        const int32_t rc = inputType_ == idText
                               ? LoadFaxFont(*cvt, fontFile_, fontType_ == ffStandard ? kFaxFontStandardBytes : kFaxFontSmallBytes,
                                             resolution_ == frHigh)
                               : vl::SetEnhFont(*cvt, enhFont_, resolution_ == frHigh);
        if (rc < 0) {
            Raise(rc);
            // Should Raise return, leaving here keeps a converter without its font from becoming
            // engine_; ConvertToFile then finds none and stops.
            return;
        }
    }
    engine_ = std::move(cvt);
    engineType_ = inputType_;
}

void TTelCustomFaxConverter::ConvertToFile() {
    PrepareConverter();
    if (!engine_) return;
    const std::string out = outFileName_.empty() ? ForceExtension(documentFile_, "FXI") : outFileName_;
    // With an OnOutputLine handler the raster lines go to it and ConvertFax is given no output
    // name; otherwise ConvertFaxFile writes them to out.
    const int32_t rc = OnOutputLine ? ConvertFax(*engine_, documentFile_,
                                                 [this](FaxConverter&, const uint8_t* d, int len, bool eop, bool more) {
                                                     DoOutputLine(d, len, eop, more);
                                                     return kCodeOK;
                                                 })
                                    : ConvertFaxFile(*engine_, documentFile_, out);
    // Copied now because CloseConverter destroys the engine that holds it.
    const int outErrno = engine_->OutErrno;
    CloseConverter();
    // Goes first, as it can name the file and the reason; Raise then handles what it let pass.
    RaiseFileError(this, rc, documentFile_, out, outErrno);
    Raise(rc);
}

void TTelCustomFaxConverter::ConvertBitmapToFile(const QImage& bitmap) {
    const TFaxInputDocumentType saved = inputType_;
    // PrepareConverter chooses by inputType_, so the bitmap type is lent to it for this call and
    // the caller's own setting is put back on both the normal and the throwing path.
    inputType_ = idBitmap;
    try {
        PrepareConverter();
    } catch (...) {
        inputType_ = saved;
        throw;
    }
    inputType_ = saved;
    // The engine holds a pointer to the caller's image, not a copy, so the image must stay alive
    // until CloseConverter below.
    engine_->SourceBitmap = &bitmap;
    int32_t rc = SetSourceBitmap(*engine_, bitmap);
    const std::string out = outFileName_.empty() ? ForceExtension(documentFile_, "FXI") : outFileName_;
    if (rc == kCodeOK) rc = ConvertFaxFile(*engine_, documentFile_, out);
    const int outErrno = engine_->OutErrno;
    CloseConverter();
    // The picture comes from memory, so the document name is passed empty and no document file is
    // probed.
    RaiseFileError(this, rc, std::string(), out, outErrno);
    Raise(rc);
}

// ---------------------------------------------------------------------------
// Unpacker component

TTelCustomFaxUnpacker::TTelCustomFaxUnpacker(QObject* owner) : TTelBaseComponent(owner) {}
TTelCustomFaxUnpacker::~TTelCustomFaxUnpacker() = default;

int32_t TTelCustomFaxUnpacker::Raise(int32_t code) { return RaiseForErrorCode(this, code); }

void TTelCustomFaxUnpacker::SetOptions(uint32_t options) {
    options_ = options;
    if (!engine_) return;
    if (options & uoYield)
        SetUnpackerFlags(*engine_, ufYield);
    else
        ClearUnpackerFlags(*engine_, ufYield);
    // Abort is only ever set here, on the engine that exists now. PrepareEngine clears it, so an
    // abort does not carry over into the next run.
    if (options & uoAbort) SetUnpackerFlags(*engine_, ufAbort);
}

void TTelCustomFaxUnpacker::SetInFileName(const std::string& name) {
    if (name == inFileName_) return;
    inFileName_ = name;
    // Only the last extension goes: "a.b.fxi" gives "a.b". A name without one is taken whole.
    outFileName_ = HasExtension(name) ? name.substr(0, name.find_last_of('.')) : name;
}

void TTelCustomFaxUnpacker::DoOutputLine(bool starting, bool ending, const uint8_t* data, int len, int32_t pageNum) {
    if (OnOutputLine) OnOutputLine(this, starting, ending, data, len, pageNum);
}

void TTelCustomFaxUnpacker::DoStatus(const std::string& name, int32_t pageNum, int64_t unpacked, int64_t toUnpack) {
    if (OnStatus) OnStatus(this, name, pageNum, unpacked, toUnpack);
}

void TTelCustomFaxUnpacker::PrepareEngine() {
    engine_.reset();
    Raise(InitUnpacker(engine_, this, [this](UnpackerData&, int flags, const uint8_t* data, int len, int32_t page) {
        DoOutputLine(flags == ulStart, flags == ulEnd, data, len, page);
        return kCodeOK;
    }));
    SetUnpackerStatus(*engine_, [this](UnpackerData&, const std::string& name, int32_t page, int64_t done, int64_t total) {
        DoStatus(name, page, done, total);
    });
    // Starts from known flags, then sets those the properties ask for.
    ClearUnpackerFlags(*engine_, ufYield | ufDoubleHeight | ufHalfWidth | ufAbort);
    if (options_ & uoYield) SetUnpackerFlags(*engine_, ufYield);
    if (autoScaleMode_ == asDoubleHeight) SetUnpackerFlags(*engine_, ufDoubleHeight);
    if (autoScaleMode_ == asHalfWidth) SetUnpackerFlags(*engine_, ufHalfWidth);
    if (whitespaceCompression_) Raise(vl::SetWhitespaceCompression(*engine_, whitespaceFrom_, whitespaceTo_));
    if (scaling_) vl::SetScaling(*engine_, horizMult_, horizDiv_, vertMult_, vertDiv_);
}

int32_t TTelCustomFaxUnpacker::NumPages() {
    PrepareEngine();
    FaxFileHeader h;
    Raise(ReadFaxFileHeader(inFileName_, h));
    return h.PageCount;
}

TFaxResolution TTelCustomFaxUnpacker::FaxResolution() {
    PrepareEngine();
    FaxPageHeader ph;
    // The first page's header answers for the whole file.
    Raise(ReadFaxPageHeader(inFileName_, 1, ph));
    return ph.HighRes() ? frHigh : frNormal;
}

TFaxWidth TTelCustomFaxUnpacker::FaxWidth() {
    PrepareEngine();
    FaxPageHeader ph;
    Raise(ReadFaxPageHeader(inFileName_, 1, ph));
    return ph.Wide() ? fwWide : fwNormal;
}

QImage TTelCustomFaxUnpacker::Widen(QImage img) {
    if (img.isNull()) Raise(kErrCantMakeBitmap);
    // FaxWidth prepares a new engine, so the one that made the bitmap is gone after this line; img
    // is held by value and stays valid.
    const int width = FaxWidth() == fwWide ? 2048 : 1728;
    if (img.width() == width) return img;
    // The page stays at the left; the added area is white paper (and a wider
    // bitmap is cut).
    QImage out(width, img.height(), QImage::Format_Mono);
    if (out.isNull()) Raise(kErrCantMakeBitmap);
    out.setColorTable(img.colorTable());
    const QVector<QRgb> ct = img.colorTable();
    // In a one-bit image the colour table decides which bit is white. If entry 1 is the lighter,
    // white bytes are 0xFF; otherwise they are 0x00.
    const uint8_t white = ct.size() == 2 && qGray(ct[1]) > qGray(ct[0]) ? 0xFF : 0x00;
    // Counts bytes at eight pixels each, limited to the narrower image: 1728 pixels widened to
    // 2048 copy 216 of 256 bytes, leaving 40 white.
    const int copy = std::min(static_cast<int>(img.bytesPerLine()), (std::min(width, img.width()) + 7) / 8);
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* d = out.scanLine(y);
        std::memset(d, white, static_cast<size_t>(out.bytesPerLine()));
        std::memcpy(d, img.constScanLine(y), static_cast<size_t>(copy));
    }
    return out;
}

QImage TTelCustomFaxUnpacker::UnpackPageToBitmap(int32_t pageNum) {
    PrepareEngine();
    UnpackedBitmap info;
    // A negative page number is passed on as 0, since the cast would make it huge.
    Raise(vl::UnpackPageToBitmap(*engine_, inFileName_, static_cast<uint32_t>(std::max(0, pageNum)), info, true));
    return Widen(info.Bitmap);
}

QImage TTelCustomFaxUnpacker::UnpackFileToBitmap() {
    PrepareEngine();
    UnpackedBitmap info;
    Raise(vl::UnpackFileToBitmap(*engine_, inFileName_, info, true));
    return Widen(info.Bitmap);
}

void TTelCustomFaxUnpacker::UnpackPage(int32_t pageNum) {
    PrepareEngine();
    engine_->CurrPage = pageNum;
    // Start and end are told to the handler here, with no data and length 0. When Raise throws in
    // between, the ending call is not made.
    DoOutputLine(true, false, nullptr, 0, pageNum);
    Raise(vl::UnpackPage(*engine_, inFileName_, static_cast<uint32_t>(std::max(0, pageNum))));
    DoOutputLine(false, true, nullptr, 0, pageNum);
}

} // namespace vl
