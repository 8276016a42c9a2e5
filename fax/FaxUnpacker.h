#pragma once
// The unpacker: turns the pages of a fax image file back into raster lines
// (1 = black, most significant bit = leftmost pixel) and monochrome bitmaps.
// Decoding is table-driven (13-bit look-up tables derived from the decoding
// trees), with the trees' resynchronisation: codes before a page's first EOL
// are skipped, 1 bits after a bad code are skipped, any number of 0 fill bits
// may precede an EOL, lines of a wrong length are dropped and three EOLs in a
// row end the page. Memory stays bounded by one page: coded data are read in
// 32 KB pieces, and a page's data never reach past its ImgLength.
#include "fax/FaxImage.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vl {

// Unpacker flags.
constexpr uint32_t ufYield = 1;
constexpr uint32_t ufDoubleHeight = 2;
constexpr uint32_t ufHalfWidth = 4;
constexpr uint32_t ufAbort = 8;

// Line flags of the output callback.
constexpr int ulLine = 0;
constexpr int ulStart = 1;
constexpr int ulEnd = 2;

// Pages longer than this are cut (an endless page cannot exhaust memory).
constexpr int32_t kMaxLinesPerPage = 16384;
// Rows of one bitmap at most (64 MB of rows); more gives -8.
constexpr int32_t kMaxBitmapRows = 262144;

// The decoding tree of one colour, built as the converter's tables dictate:
// 307 nodes; an inner node links both children, a run leaf has Next0 = -1 and
// Next1 = the run, the EOL leaf Next0 = -2, an empty node 0/0 (a bad code).
struct FaxTreeNode {
    int32_t Next0 = 0;
    int32_t Next1 = 0;
};
constexpr int kFaxTreeNodes = 307;
struct FaxDecodeTree {
    FaxTreeNode Node[kFaxTreeNodes];
    int NodesUsed = 0;
};
const FaxDecodeTree& WhiteDecodeTree();
const FaxDecodeTree& BlackDecodeTree();

struct UnpackerData;
using UnpackOutputFunc = std::function<int32_t(UnpackerData&, int lineFlags, const uint8_t* data, int len, int32_t pageNum)>;
using UnpackStatusFunc = std::function<void(UnpackerData&, const std::string& fileName, int32_t pageNum,
                                            int64_t bytesUnpacked, int64_t bytesToUnpack)>;

struct UnpackedBitmap {
    int32_t Width = 0;
    int32_t Height = 0;
    QImage Bitmap;  // Format_Mono; null when the page had no lines
};

struct UnpackerData {
    uint32_t ByteOfs = 0;
    uint32_t BitOfs = 0;
    int32_t CurrPage = 0;
    int32_t CurrLine = 0;
    std::atomic<uint32_t> Flags{ufYield | ufDoubleHeight};
    int32_t WhiteFrom = 0;
    int32_t WhiteTo = 0;
    int32_t WhiteCount = 0;
    int64_t ImageSize = 0;
    int64_t ImageRead = 0;
    std::vector<uint8_t> LineBuffer = std::vector<uint8_t>(528);
    // Coded data read from the file (32 KB pieces and 8 bytes of slack).
    std::vector<uint8_t> FileBuffer = std::vector<uint8_t>(32768 + 8);
    FaxFileHeader FaxHeader;
    FaxPageHeader PageHeader;
    UnpackOutputFunc OutputLine;
    UnpackStatusFunc Status;
    void* UserData = nullptr;
    // Bitmap builder.
    int32_t Lines = 0;
    int32_t Width = 1;      // widest used row in bytes
    int32_t LineWidth = 0;  // widest row as decoded in bytes: the page's width
    std::vector<uint8_t> Rows;  // 256 bytes a row
    int32_t HorizMult = 1, HorizDiv = 1, VertMult = 1, VertDiv = 1;
    int32_t BmpWidth = 0, BmpHeight = 0;
    QImage Bitmap;
    UnpackOutputFunc SavedOutputLine;
    bool Inverted = false;
};

int32_t InitUnpacker(std::unique_ptr<UnpackerData>& u, void* userData, UnpackOutputFunc outputLine);
void DoneUnpacker(std::unique_ptr<UnpackerData>& u);

// Double height (2) and half width (4) exclude each other.
void SetUnpackerFlags(UnpackerData& u, uint32_t mask);
void ClearUnpackerFlags(UnpackerData& u, uint32_t mask);
bool UnpackerFlagsSet(const UnpackerData& u, uint32_t mask);
void SetUnpackerStatus(UnpackerData& u, UnpackStatusFunc func);
// -1002 when to > from, or from is 0 and to is not.
int32_t SetWhitespaceCompression(UnpackerData& u, int32_t from, int32_t to);
// A ratio part of 0 (or below) counts as 1.
void SetScaling(UnpackerData& u, int32_t horizMult, int32_t horizDiv, int32_t vertMult, int32_t vertDiv);

int32_t PrepareImageSize(UnpackerData& u, const std::string& fileName, uint32_t pageNum);
int32_t PrepareFileImageSize(UnpackerData& u, const std::string& fileName);

// Decodes one page (0 and 1 give the first) and hands its lines to OutputLine.
int32_t UnpackPage(UnpackerData& u, const std::string& fileName, uint32_t pageNum);
int32_t UnpackPageToBitmap(UnpackerData& u, const std::string& fileName, uint32_t pageNum, UnpackedBitmap& info,
                           bool invert);
int32_t UnpackFileToBitmap(UnpackerData& u, const std::string& fileName, UnpackedBitmap& info, bool invert);

// Scales a Format_Mono picture so that no black pixel is lost on reduction (a
// target pixel is black when any of its source pixels is), as fax pages need.
QImage ScaleMonoImage(const QImage& src, int width, int height);
// The same with the source ranges counted from the right edge (mirrorX) or the
// bottom (mirrorY): the picture equals mirroring src, scaling it and mirroring
// the result back, which is what scaling a turned page needs before the turn.
QImage ScaleMonoImage(const QImage& src, int width, int height, bool mirrorX, bool mirrorY);

} // namespace vl
