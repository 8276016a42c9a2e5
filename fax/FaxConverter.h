#pragma once
// The converter core: runs an input converter's raster lines through the
// Modified Huffman line coder, page by page, and writes a fax image file
// through a 4096-byte buffer. A conversion that fails leaves no output file:
// the file is written under a temporary name beside the target and renamed
// over it only when it is complete.
#include "comm/PathHelpers.h"
#include "fax/FaxCoder.h"
#include "fax/FaxImage.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QImage;

namespace vl {

// Converter flags.
constexpr uint32_t coDoubleWidth = 1;
constexpr uint32_t coHalfHeight = 2;
constexpr uint32_t coCenterImage = 4;
constexpr uint32_t coYield = 8;
constexpr uint32_t coYieldOften = 16;

// Status flags handed to the status callback.
constexpr int csStarting = 1;
constexpr int csEnding = 2;
constexpr int csLine = 0;

constexpr size_t kConverterBufferSize = 4096;

// Yielding: conversions run on worker threads, so a yield only looks at the
// application's quit flag (-1003 once it is set).
void SetFaxQuitRequested(bool quit);
bool FaxQuitRequested();
int32_t FaxYieldOnce();

// Output file written through a 4096-byte buffer.
struct BufferedFile {
    int Fd = -1;
    std::string Name;          // the file being written (temporary name)
    std::vector<uint8_t> Buffer;
    uint32_t Count = 0;
    uint64_t FilePos = 0;      // position of the file itself (before the buffer)
    int Errno = 0;             // the system's error of a failed write (0: none)
};
int32_t CreateBufferedFile(std::unique_ptr<BufferedFile>& f, const std::string& name);
int32_t WriteBufferedFile(BufferedFile& f, const uint8_t* data, size_t count);
int32_t FlushBufferedFile(BufferedFile& f);
int32_t SeekBufferedFile(BufferedFile& f, uint64_t pos);
uint64_t BufferedFilePos(const BufferedFile& f);
int32_t CloseBufferedFile(std::unique_ptr<BufferedFile>& f);
void AbortBufferedFile(std::unique_ptr<BufferedFile>& f);

struct FaxConverter;
using FaxGetLineFunc = std::function<int32_t(FaxConverter&, uint8_t* data, int& len, bool& endOfPage, bool& morePages)>;
using FaxOpenFunc = std::function<int32_t(FaxConverter&, const std::string& fileName)>;
using FaxCloseFunc = std::function<void(FaxConverter&)>;
// Nonzero asks to abort.
using FaxStatusFunc = std::function<int(FaxConverter&, int statusFlags, int32_t bytesRead, int32_t bytesToRead)>;
using FaxOutputLineFunc = std::function<int32_t(FaxConverter&, const uint8_t* data, int len, bool endOfPage, bool morePages)>;

struct FaxConverter {
    bool UseHighRes = false;
    bool DoubleWidth = false;
    bool HalfHeight = false;
    uint32_t Flags = coDoubleWidth | coCenterImage | coYield;
    uint32_t ByteOfs = 0;
    uint32_t BitOfs = 0;
    uint32_t ResWidth = 1728;
    uint32_t LeftMargin = 50;
    uint32_t TopMargin = 0;
    int32_t CurrPage = 0;
    int32_t CurrLine = 0;
    int32_t HeaderPage = 0;
    int64_t CurPagePos = 0;
    int32_t CenterOfs = 0;
    void* OtherData = nullptr;
    void* UserData = nullptr;
    int32_t BytesRead = 0;
    int32_t BytesToRead = 0;
    std::vector<uint8_t> DataLine = std::vector<uint8_t>(kConverterBufferSize);
    std::vector<uint8_t> RasterBuffer = std::vector<uint8_t>(kConverterBufferSize);
    FaxGetLineFunc GetLine;
    FaxOpenFunc OpenCall;
    FaxCloseFunc CloseCall;
    FaxStatusFunc StatusFunc;
    std::string DefExt;
    std::string InFileName;
    std::string OutFileName;
    std::string StationID;
    FaxFileHeader MainHeader;
    FaxPageHeader PageHeader;
    std::unique_ptr<BufferedFile> OutFile;
    // The system's error (an errno) behind a failed ConvertFaxFile's output
    // file, 0 when it failed for no such error: its code alone mixes a refused
    // folder up with the serial port's refusal (both are kErrAccessDenied).
    int OutErrno = 0;
    bool PadPage = false;
    // The picture the bitmap converter reads (set by its owner).
    const QImage* SourceBitmap = nullptr;
    // Input converters keep their own state here (owned, freed with the record).
    std::shared_ptr<void> InputState;
};

std::unique_ptr<FaxConverter> InitFaxConverter(void* data, FaxGetLineFunc getLine, FaxOpenFunc openCall,
                                               FaxCloseFunc closeCall, const std::string& defExt);
void DoneFaxConverter(std::unique_ptr<FaxConverter>& cvt);

void SetFaxConverterData(FaxConverter& cvt, void* userData);
void SetConverterFlags(FaxConverter& cvt, uint32_t mask);
void ClearConverterFlags(FaxConverter& cvt, uint32_t mask);
void SetMargins(FaxConverter& cvt, uint32_t left, uint32_t top);
void SetResolutionMode(FaxConverter& cvt, bool highRes);
// Code 2 gives 2048 pixels, any other 1728.
void SetResolutionWidth(FaxConverter& cvt, uint32_t widthCode);
void SetStationID(FaxConverter& cvt, const std::string& id);
// An empty function leaves the current one.
void SetStatusCallback(FaxConverter& cvt, FaxStatusFunc func);

// Codes RasterBuffer into DataLine; ByteOfs becomes the record length.
void EncodeFaxLine(FaxConverter& cvt, const uint8_t* line);
void AddCodePrim(FaxConverter& cvt, uint16_t code, unsigned bits);
void AddRunCode(FaxConverter& cvt, unsigned runLen, bool isWhite);
void GetEndOfPageBytes(FaxConverter& cvt, uint8_t* dest, int& len);

int32_t ConverterStatus(FaxConverter& cvt, int statusFlags);
int32_t ConvertFax(FaxConverter& cvt, const std::string& fileName, const FaxOutputLineFunc& outputLine);
// -8053 (and no file) for an input of more pages than a file can count.
// DestFile empty: the input's folder and name with the extension "FXI"; a
// DestFile without extension gets ".FXI".
int32_t ConvertFaxFile(FaxConverter& cvt, const std::string& fileName, const std::string& destFile);
int32_t PutCodedLine(FaxConverter& cvt, const uint8_t* data, int len, bool endOfPage, bool morePages);

// Path helpers of the conversion (a dot in the last path element is an extension;
// HasExtension is the comm layer's, comm/PathHelpers.h).
std::string DefaultExtension(const std::string& path, const std::string& ext);
std::string ForceExtension(const std::string& path, const std::string& ext);
// The input file a conversion reads: the path itself when a file of that name
// exists, else the path with the default extension added when it has none.
std::string InputFileName(const std::string& path, const std::string& ext);

} // namespace vl
