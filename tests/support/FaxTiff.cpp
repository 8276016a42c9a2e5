/*
 * Makes synthetic fax pages and carries them through libtiff in both directions: rasters to a
 * multi-page Group 3 TIFF, such a file back to rasters, and one page to its bare coded bytes.
 * Rasters hold 1 for black with the leftmost pixel in the top bit, and the reader restores that
 * form whatever the file's photometric tag says. The coded bytes are obtained by writing a
 * one-page file and lifting its strips out undecoded, so the writer's tags decide their format.
 */
#include "FaxTiff.h"

#include <tiffio.h>

namespace vltest {

// Width should be a multiple of 8, since a row holds width / 8 bytes, and at least 428, where the
// bar code's last block ends.
FaxRaster PatternPage(int width, bool fine, int lines, int seed)
{
    FaxRaster page;
    page.Width = width;
    page.Fine = fine;
    int bytes = width / 8;
    for (int y = 0; y < lines; ++y) {
        std::vector<uint8_t> row(size_t(bytes), 0);
        // A diagonal bar, a row-number bar code and a frame on the edges.
        int x0 = (y * 7 + seed * 13) % (width - 64);
        for (int x = x0; x < x0 + 40; ++x)
            row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        // Bit b of the row number blackens 12 pixels from 200 + b * 24: row 5 sets bits 0 and 2,
        // so 200-211 and 248-259. Ten bits repeat after 1024 rows.
        for (int b = 0; b < 10; ++b)
            if ((y >> b) & 1)
                for (int x = 200 + b * 24; x < 212 + b * 24; ++x)
                    row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
        row[0] |= 0x80;
        row[size_t(bytes - 1)] |= 0x01;
        page.Rows.push_back(std::move(row));
    }
    return page;
}

bool WriteFaxTiff(const std::string& path, const std::vector<FaxRaster>& pages)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    int n = 0;
    for (const FaxRaster& p : pages) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.Width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.Rows.size()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
        // This tag belongs to the Group 3 codec, so libtiff accepts it only once the compression
        // is set. Zero selects one-dimensional coding.
        TIFFSetField(tif, TIFFTAG_GROUP3OPTIONS, 0);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.Rows.size()));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, 204.0f);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.Fine ? 196.0f : 98.0f);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, uint16_t(n), uint16_t(pages.size()));
        for (size_t y = 0; y < p.Rows.size(); ++y) {
            // A copy, because libtiff takes a non-const buffer and the caller's page is const.
            std::vector<uint8_t> row = p.Rows[y];
            if (TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) < 0) {
                TIFFClose(tif);
                return false;
            }
        }
        // Ends this page's directory; the tags set next start a new one.
        if (!TIFFWriteDirectory(tif)) {
            TIFFClose(tif);
            return false;
        }
        ++n;
    }
    TIFFClose(tif);
    return true;
}

// On a failed scanline, pages keeps the pages completed before it.
bool ReadFaxTiff(const std::string& path, std::vector<FaxRaster>& pages)
{
    pages.clear();
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return false;
    do {
        uint32_t w = 0, h = 0;
        float yres = 0;
        uint16_t photometric = PHOTOMETRIC_MINISWHITE;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        FaxRaster p;
        p.Width = int(w);
        // Separates the 98 and 196 lines per inch the writer uses; a file without the tag leaves 0
        // and counts as not fine.
        p.Fine = yres > 150;
        std::vector<uint8_t> row(size_t(TIFFScanlineSize(tif)));
        for (uint32_t y = 0; y < h; ++y) {
            if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
                TIFFClose(tif);
                return false;
            }
            std::vector<uint8_t> r(row.begin(), row.begin() + long(w / 8));
            if (photometric == PHOTOMETRIC_MINISBLACK)
                for (auto& b : r)
                    b = uint8_t(~b);
            p.Rows.push_back(std::move(r));
        }
        pages.push_back(std::move(p));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return true;
}

bool CodeG3Lines(const FaxRaster& page, const std::string& scratch, std::string& out)
{
    if (!WriteFaxTiff(scratch, {page}))
        return false;
    TIFF* tif = TIFFOpen(scratch.c_str(), "r");
    if (!tif)
        return false;
    out.clear();
    tstrip_t strips = TIFFNumberOfStrips(tif);
    for (tstrip_t s = 0; s < strips; ++s) {
        // The raw strip keeps the file's bit order, least significant bit first as written above.
        tmsize_t size = tmsize_t(TIFFRawStripSize(tif, s));
        std::string buf(size_t(size), '\0');
        tmsize_t got = TIFFReadRawStrip(tif, s, buf.data(), size);
        if (got < 0) {
            TIFFClose(tif);
            return false;
        }
        out.append(buf.data(), size_t(got));
    }
    TIFFClose(tif);
    return true;
}

}  // namespace vltest
