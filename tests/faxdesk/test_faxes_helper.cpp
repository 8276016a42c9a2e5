/*
 * Makes a fax file for tests: blank pages 1728 dots wide with a band of set pixels, written by
 * WriteFxi, whose result is returned.
 */
#include "TestFaxes.h"

#include "fax/FaxTestUtil.h"

namespace vl::test {

int WriteBandedFax(const std::string& path, const std::vector<unsigned>& pageLines,
                   const std::vector<unsigned>& bandFrom, bool fine) {
    std::vector<Raster> pages;
    for (size_t p = 0; p < pageLines.size(); ++p) {
        Raster page(pageLines[p], Line(1728 / 8, 0));
        const unsigned from = p < bandFrom.size() ? bandFrom[p] : 0;
        for (unsigned y = from; y < from + 10 && y < pageLines[p]; ++y)
            for (unsigned x = 200; x < 1500; ++x) SetPixel(page[y], x);
        pages.push_back(std::move(page));
    }
    return WriteFxi(path, pages, 1728, fine);
}

} // namespace vl::test
