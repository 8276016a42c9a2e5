#pragma once
// The converter and unpacker components: the converter core with its input
// converters, and the unpacker, behind properties and events. Failing result
// codes are raised as the comm layer's exceptions (not while loading).
#include "comm/TelBase.h"
#include "core/FaxFont.h"
#include "fax/FaxConverter.h"
#include "fax/FaxUnpacker.h"

#include <QImage>

#include <functional>
#include <memory>
#include <string>

namespace vl {

enum TFaxInputDocumentType { idNone, idText, idTextEx, idTiff, idPcx, idDcx, idBmp, idBitmap, idUser, idShell };
enum TFaxResolution { frNormal, frHigh };
enum TFaxWidth { fwNormal, fwWide };
// The built-in fax font to use (48 or 16 bytes a character).
enum TFaxFontType { ffStandard, ffSmall };
enum TAutoScaleMode { asNone, asDoubleHeight, asHalfWidth };

// Unpacker options.
constexpr uint32_t uoYield = 1;
constexpr uint32_t uoAbort = 8;

class TTelCustomFaxConverter : public TTelBaseComponent {
    Q_OBJECT
public:
    explicit TTelCustomFaxConverter(QObject* owner = nullptr);
    ~TTelCustomFaxConverter() override;

    TFaxInputDocumentType InputDocumentType() const { return inputType_; }
    void SetInputDocumentType(TFaxInputDocumentType t) { inputType_ = t; }
    uint32_t Options() const { return options_; }
    // coYieldOften brings coYield with it.
    void SetOptions(uint32_t options);
    TFaxResolution Resolution() const { return resolution_; }
    void SetResolution(TFaxResolution r) { resolution_ = r; }
    TFaxWidth Width() const { return width_; }
    void SetWidth(TFaxWidth w) { width_ = w; }
    int32_t TopMargin() const { return topMargin_; }
    void SetTopMargin(int32_t v) { topMargin_ = v; }
    int32_t LeftMargin() const { return leftMargin_; }
    void SetLeftMargin(int32_t v) { leftMargin_ = v; }
    int32_t LinesPerPage() const { return linesPerPage_; }
    void SetLinesPerPage(int32_t v) { linesPerPage_ = v; }
    int32_t TabStop() const { return tabStop_; }
    void SetTabStop(int32_t v) { tabStop_ = v; }
    const TFaxFont& EnhFont() const { return enhFont_; }
    void SetEnhFont(const TFaxFont& f) { enhFont_ = f; }
    TFaxFontType FontType() const { return fontType_; }
    void SetFontType(TFaxFontType f) { fontType_ = f; }
    const std::string& FontFile() const { return fontFile_; }
    void SetFontFile(const std::string& f) { fontFile_ = f; }
    const std::string& DocumentFile() const { return documentFile_; }
    // A new non-empty name also sets OutFileName to it with ".FXI".
    void SetDocumentFile(const std::string& name);
    const std::string& OutFileName() const { return outFileName_; }
    void SetOutFileName(const std::string& name) { outFileName_ = name; }
    const std::string& DefUserExtension() const { return defUserExtension_; }
    void SetDefUserExtension(const std::string& e) { defUserExtension_ = e; }
    const std::string& StationID() const { return stationID_; }
    void SetStationID(const std::string& id) { stationID_ = id; }
    bool PadPage() const { return padPage_; }
    void SetPadPage(bool v) { padPage_ = v; }

    // (sender, starting, ending, pages, lines, bytes converted, bytes to convert, abort)
    std::function<void(TTelCustomFaxConverter*, bool, bool, int32_t, int32_t, int32_t, int32_t, bool&)> OnStatus;
    std::function<void(TTelCustomFaxConverter*, const uint8_t*, int, bool, bool)> OnOutputLine;
    std::function<void(TTelCustomFaxConverter*, const std::string&)> OnOpenUserFile;
    std::function<void(TTelCustomFaxConverter*)> OnCloseUserFile;
    std::function<void(TTelCustomFaxConverter*, uint8_t*, int&, bool&, bool&)> OnReadUserLine;

    // Creates the engine converter of InputDocumentType and applies the
    // properties; raises a failing font preparation.
    void PrepareConverter();
    void CloseConverter();
    FaxConverter* Engine() const { return engine_.get(); }
    // Converts DocumentFile into OutFileName (or DocumentFile with ".FXI").
    void ConvertToFile();
    // Converts a picture through the bitmap converter; raises on failure.
    void ConvertBitmapToFile(const QImage& bitmap);

protected:
    virtual void DoStatus(bool starting, bool ending, int32_t pages, int32_t lines, int32_t bytesConverted,
                          int32_t bytesToConvert, bool& abort);
    virtual void DoOutputLine(const uint8_t* data, int len, bool endOfPage, bool morePages);
    virtual void DoOpenUserFile(const std::string& name);
    virtual void DoCloseUserFile();

private:
    int32_t Raise(int32_t code);

    TFaxInputDocumentType inputType_ = idNone;
    uint32_t options_ = coDoubleWidth | coCenterImage | coYield;
    TFaxResolution resolution_ = frNormal;
    TFaxWidth width_ = fwNormal;
    int32_t topMargin_ = 0;
    int32_t leftMargin_ = 50;
    int32_t linesPerPage_ = 60;
    int32_t tabStop_ = 4;
    TFaxFont enhFont_;
    TFaxFontType fontType_ = ffStandard;
    std::string fontFile_ = "TELFAX.FNT";
    std::string documentFile_;
    std::string outFileName_;
    std::string defUserExtension_;
    std::string stationID_;
    bool padPage_ = false;
    TFaxInputDocumentType engineType_ = idNone;
    std::unique_ptr<FaxConverter> engine_;
};

class TTelFaxConverter : public TTelCustomFaxConverter {
    Q_OBJECT
public:
    using TTelCustomFaxConverter::TTelCustomFaxConverter;
};

class TTelCustomFaxUnpacker : public TTelBaseComponent {
    Q_OBJECT
public:
    explicit TTelCustomFaxUnpacker(QObject* owner = nullptr);
    ~TTelCustomFaxUnpacker() override;

    uint32_t Options() const { return options_; }
    void SetOptions(uint32_t options);
    bool WhitespaceCompression() const { return whitespaceCompression_; }
    void SetWhitespaceCompression(bool v) { whitespaceCompression_ = v; }
    int32_t WhitespaceFrom() const { return whitespaceFrom_; }
    void SetWhitespaceFrom(int32_t v) { whitespaceFrom_ = v; }
    int32_t WhitespaceTo() const { return whitespaceTo_; }
    void SetWhitespaceTo(int32_t v) { whitespaceTo_ = v; }
    bool Scaling() const { return scaling_; }
    void SetScaling(bool v) { scaling_ = v; }
    int32_t HorizMult() const { return horizMult_; }
    int32_t HorizDiv() const { return horizDiv_; }
    int32_t VertMult() const { return vertMult_; }
    int32_t VertDiv() const { return vertDiv_; }
    // Setting 0 is ignored.
    void SetHorizMult(int32_t v) { if (v != 0) horizMult_ = v; }
    void SetHorizDiv(int32_t v) { if (v != 0) horizDiv_ = v; }
    void SetVertMult(int32_t v) { if (v != 0) vertMult_ = v; }
    void SetVertDiv(int32_t v) { if (v != 0) vertDiv_ = v; }
    TAutoScaleMode AutoScaleMode() const { return autoScaleMode_; }
    void SetAutoScaleMode(TAutoScaleMode m) { autoScaleMode_ = m; }
    const std::string& InFileName() const { return inFileName_; }
    // Only a different name is stored (names are compared exactly: two files
    // may differ only in case); OutFileName becomes it without its extension.
    void SetInFileName(const std::string& name);
    const std::string& OutFileName() const { return outFileName_; }
    void SetOutFileName(const std::string& name) { outFileName_ = name; }

    // (sender, starting, ending, data, len, page)
    std::function<void(TTelCustomFaxUnpacker*, bool, bool, const uint8_t*, int, int32_t)> OnOutputLine;
    std::function<void(TTelCustomFaxUnpacker*, const std::string&, int32_t, int64_t, int64_t)> OnStatus;

    int32_t NumPages();
    TFaxResolution FaxResolution();
    TFaxWidth FaxWidth();
    // A page as a Format_Mono picture 1728 or 2048 pixels wide (the added
    // area white); raises -8005 when the page gives no bitmap.
    QImage UnpackPageToBitmap(int32_t pageNum);
    QImage UnpackFileToBitmap();
    // Hands the page's lines to OnOutputLine.
    void UnpackPage(int32_t pageNum);

protected:
    virtual void DoOutputLine(bool starting, bool ending, const uint8_t* data, int len, int32_t pageNum);
    virtual void DoStatus(const std::string& name, int32_t pageNum, int64_t unpacked, int64_t toUnpack);

private:
    void PrepareEngine();
    QImage Widen(QImage img);
    int32_t Raise(int32_t code);

    uint32_t options_ = uoYield;
    bool whitespaceCompression_ = false;
    int32_t whitespaceFrom_ = 0, whitespaceTo_ = 0;
    bool scaling_ = false;
    int32_t horizMult_ = 1, horizDiv_ = 1, vertMult_ = 1, vertDiv_ = 1;
    TAutoScaleMode autoScaleMode_ = asDoubleHeight;
    std::string inFileName_, outFileName_;
    std::unique_ptr<UnpackerData> engine_;
};

class TTelFaxUnpacker : public TTelCustomFaxUnpacker {
    Q_OBJECT
public:
    using TTelCustomFaxUnpacker::TTelCustomFaxUnpacker;
};

} // namespace vl
