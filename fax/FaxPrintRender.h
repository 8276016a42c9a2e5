#pragma once
// Printed documents into fax images, as the fax printer does it: PDF and
// PostScript are rendered by Ghostscript (the "gs" program) into fine fax
// pages (204 x 196 dots per inch, 1728 dots wide, 2292 lines: an A4 or letter
// page scaled to fit), read back as raw PBM pages and coded into a fax image
// file; plain text goes through the fax text converter.
#include <cstdint>
#include <string>
#include <vector>

class QImage;

namespace vl {

constexpr int kFaxRenderWidth = 1728;
constexpr int kFaxRenderHeight = 2292;
constexpr const char* kFaxRenderResolution = "204x196";

// What a printed document is, by its first bytes.
enum class TPrintDocumentKind { Pdf, PostScript, Text, Unknown };
TPrintDocumentKind PrintDocumentKind(const std::string& fileName);

// Ghostscript's arguments (without the program name) that render input into
// fax pages on device (pbmraw for the printer; tiffg3 gives the same pages as
// a fax TIFF). output "-" is the standard output.
std::vector<std::string> FaxRenderArgs(const std::string& device, const std::string& input, const std::string& output);

// Codes the raw PBM pages ("P4" images one after the other, each
// kFaxRenderWidth wide) read from fd into the fax image file fxiFile (fine
// resolution). A page of another width or a damaged stream is an error.
int32_t PbmStreamToFxi(int fd, const std::string& fxiFile, const std::string& stationId, std::string& error);

// Renders a PDF, PostScript or text document into fxiFile. Returns 0, or a
// negative code with a reason in error; no output file is left on failure.
int32_t RenderDocumentToFxi(const std::string& input, const std::string& fxiFile, const std::string& stationId,
                            std::string& error);

// Writes pictures as the pages of a fine fax image: each picture is
// kFaxRenderWidth wide (a narrower one is padded with white, a wider one cut),
// a pixel darker than middle grey is black. Returns 0 or a negative code with
// a reason in error.
int32_t WriteFaxPages(const std::vector<QImage>& pages, const std::string& fxiFile, const std::string& stationId,
                      std::string& error);

} // namespace vl
