#pragma once
// TIFF class F files for the soft modem's far end: made from rasters, read
// back into rasters (libtiff does the coding).
#include <cstdint>
#include <string>
#include <vector>

namespace vltest {

// One page: Width pixels wide, 1 bit a pixel, 1 = black, MSB leftmost.
struct FaxRaster {
    int Width = 1728;
    bool Fine = false;
    std::vector<std::vector<uint8_t>> Rows;
};

// A page of Lines rows with a pattern that shows shifted or lost lines.
FaxRaster PatternPage(int width, bool fine, int lines, int seed);

bool WriteFaxTiff(const std::string& path, const std::vector<FaxRaster>& pages);
// Reads every page; false when the file cannot be read.
bool ReadFaxTiff(const std::string& path, std::vector<FaxRaster>& pages);

// The page coded by libtiff as T.4 one-dimensional data, least significant
// bit first, each line starting with EOL, without RTC (a scratch TIFF file
// at Scratch is used).
bool CodeG3Lines(const FaxRaster& page, const std::string& scratch, std::string& out);

}  // namespace vltest
