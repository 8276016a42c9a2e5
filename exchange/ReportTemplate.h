#pragma once
// Report templates: the program's own text format (".vrt"), read by a small band
// engine (exchange/gui/ReportEngine.h).
//
//   VELLICHORUM REPORT 1            <- the first line, always
//   ; a comment ("#" too); blank lines are ignored
//   [Page]
//   Size=A4                         ; A4, A5, Letter or Legal
//   Orientation=Portrait            ; Portrait or Landscape
//   Margins=15,15,15,15             ; left, top, right, bottom, in millimetres
//   Columns=1                       ; detail cells side by side (labels)
//   ColumnGap=0                     ; millimetres between them
//   Font=Sans,10                    ; the default font: family, size in points
//   [Title]                         ; once, at the top of the first page
//   [PageHeader]                    ; at the top of every page
//   [Detail]                        ; once per contact
//   [PageFooter]                    ; at the bottom of every page
//   [Summary]                       ; once, after the last contact
//
// A band holds Height=<mm> (its least height), Stretch=Yes (a band that grows
// with wrapped texts) and its objects, one per line, positions in millimetres
// from the band's top left corner:
//   Text=x,y,w,h; option; option | content
//   Line=x1,y1,x2,y2
//   Rect=x,y,w,h
// Text options: Bold, Italic, Underline, Wrap, Frame, Size=<points>,
// Font=<family>, Align=Left|Center|Right, VAlign=Top|Middle|Bottom.
// The content is text with [Variable] references: the report variables (Name,
// Surname, NameId, ...) and [PAGE], [PAGES], [DATE], [TIME], [LINE] (the
// contact's number in the report), [COUNT] (the contacts printed). A name that is
// neither gives an empty text; "[[" writes "[".
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vl {

struct ReportObject {
    enum Kind { Text, Line, Rect } What = Text;
    double X = 0, Y = 0, W = 0, H = 0;  // Line: X,Y to W,H (the second point)
    std::string Content;                 // Windows-1252
    bool Bold = false, Italic = false, Underline = false, Wrap = false, Frame = false;
    double Size = 0;                     // points; 0 the page's font size
    std::string Font;                    // empty: the page's font
    enum Align { Left, Center, Right } HAlign = Left;
    enum VAlign { Top, Middle, Bottom } VerticalAlign = Top;
};

struct ReportBand {
    bool Present = false;
    double Height = 0;
    bool Stretch = false;
    std::vector<ReportObject> Objects;
};

struct ReportTemplate {
    std::string PageSize = "A4";
    bool Landscape = false;
    double MarginLeft = 15, MarginTop = 15, MarginRight = 15, MarginBottom = 15;
    int Columns = 1;
    double ColumnGap = 0;
    std::string FontFamily = "Sans";
    double FontSize = 10;
    ReportBand Title, PageHeader, Detail, PageFooter, Summary;
};

constexpr const char* kReportTemplateHeader = "VELLICHORUM REPORT 1";
constexpr const char* kReportTemplateExtension = ".vrt";
constexpr const char* kLegacyReportExtension = ".frf";

// Reads a template; throws Exception with a message naming the line at fault. A
// file of the old binary report format (or any file that is not text of this
// format) is refused with a message that says so.
ReportTemplate ParseReportTemplate(const std::string& text);

// Page width and height in millimetres (portrait) of a size name; nothing for an unknown one.
std::optional<std::pair<double, double>> ReportPageSize(const std::string& name);

// The content of a text object with its references replaced: value(name) gives
// the text of a reference (nothing: an empty text).
std::string ExpandReportText(const std::string& content,
                             const std::function<std::optional<std::string>(const std::string&)>& value);

} // namespace vl
