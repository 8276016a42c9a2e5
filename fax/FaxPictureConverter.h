#pragma once
// Pictures to fax: input converters of the converter core for TIFF files
// (through libtiff: every compression it reads, all pages, strips or tiles,
// either byte order), PCX and multi-page DCX files (a small reader of ours),
// BMP files (through Qt) and pictures in memory (QImage). Black-and-white
// pictures go straight into the raster; grey and colour pictures are
// dithered with a 16 x 16 ordered dither over the full range. Narrow pictures
// are doubled in width (or every second row dropped) at normal resolution,
// and centred when asked. Every header number of a file is checked before it
// is used: a hostile file gives -8002, never a huge allocation.
#include "fax/FaxConverter.h"

#include <QImage>

#include <memory>
#include <string>

namespace vl {

// Largest picture accepted (pixels in either direction, and in all).
constexpr int kMaxPictureSide = 32768;
constexpr int64_t kMaxPicturePixels = int64_t(1) << 25;

std::unique_ptr<FaxConverter> InitTiffConverter();
std::unique_ptr<FaxConverter> InitPcxConverter();
std::unique_ptr<FaxConverter> InitDcxConverter();
std::unique_ptr<FaxConverter> InitBmpConverter();
std::unique_ptr<FaxConverter> InitBitmapConverter();
void DonePictureConverter(std::unique_ptr<FaxConverter>& cvt);

// The bitmap converter's picture: `image` when it is not null, else the
// picture in SourceBitmap of the record; -1002 with neither.
int32_t SetSourceBitmap(FaxConverter& cvt, const QImage& image);

// The 16 x 16 threshold (0..765) of the ordered dither at (x, y).
int DitherThreshold(int x, int y);

} // namespace vl
