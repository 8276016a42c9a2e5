/*
 * Turns the text of a report template into a ReportTemplate and later fills the references in its
 * texts. ParseReportTemplate checks the header, then reads line by line; the last section heading
 * decides whether a setting goes to the page or to a band. Values pass through small helpers
 * (Split, Numbers, Number, ParseText) that carry the line number along, so that Fail can name it.
 * Checks that need several settings together wait until the whole text is read, because sections
 * may come in any order. Expansion is a separate step: contents are stored with their references
 * untouched and ExpandReportText resolves them through a callback.
 */
#include "exchange/ReportTemplate.h"

#include "core/Errors.h"
#include "core/IniFile.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace vl {

namespace {

// A string of blanks becomes empty. The casts matter because std::isspace is undefined for
// negative char values, which Windows-1252 letters such as umlauts can be.
std::string Trim(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool Same(const std::string& a, const char* b) { return IniFile::SameName(a, b); }

[[noreturn]] void Fail(size_t line, const std::string& why) {
    throw Exception("Report template, line " + std::to_string(line) + ": " + why);
}

// The whole trimmed text must be a number: "12mm" fails because strtod stops before its end. An
// empty text needs its own test, as there the end pointer equals the start. The range test is
// written as a negation so that NaN, which strtod accepts, is refused too.
double Number(const std::string& text, size_t line, double min, double max) {
    const std::string t = Trim(text);
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (t.empty() || end != t.c_str() + t.size() || !(v >= min && v <= max))
        Fail(line, "\"" + t + "\" is not a number from " + std::to_string(static_cast<int>(min)) + " to " +
                       std::to_string(static_cast<int>(max)) + ".");
    return v;
}

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(Trim(part));
    // std::getline reports no empty part after a final separator, so it is added here. "1,2,3,"
    // thus has four parts, and Numbers rejects the last one as not a number. An empty text has no
    // parts at all.
    if (!text.empty() && text.back() == by) parts.emplace_back();
    return parts;
}

// The range here is only a wide outer bound that lets coordinates be negative; callers with
// tighter limits, such as the margins, check them afterwards.
std::vector<double> Numbers(const std::string& text, size_t count, size_t line) {
    const std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != count) Fail(line, "expected " + std::to_string(count) + " numbers separated by commas.");
    std::vector<double> v;
    for (const std::string& p : parts) v.push_back(Number(p, line, -1000, 1000));
    return v;
}

// Reads "10,5,80,6; Bold; Size=12 | [Name]" as X 10, Y 5, W 80, H 6, bold, 12 points and the
// content "[Name]".
ReportObject ParseText(const std::string& value, size_t line) {
    ReportObject o;
    // Only the first bar divides options from content, so the content may itself contain "|" and
    // ";". Without a bar the text is valid and its content empty.
    const size_t bar = value.find('|');
    const std::string head = bar == std::string::npos ? value : value.substr(0, bar);
    o.Content = bar == std::string::npos ? std::string() : value.substr(bar + 1);
    // Just one space is dropped, the one usually typed after the bar; further ones stay as
    // indentation.
    if (!o.Content.empty() && o.Content.front() == ' ') o.Content.erase(0, 1);
    const std::vector<std::string> parts = Split(head, ';');
    if (parts.empty()) Fail(line, "a text needs its position and size.");
    const std::vector<double> r = Numbers(parts[0], 4, line);
    o.X = r[0], o.Y = r[1], o.W = r[2], o.H = r[3];
    if (o.W < 0 || o.H < 0) Fail(line, "a text cannot have a negative size.");
    for (size_t i = 1; i < parts.size(); ++i) {
        const std::string& p = parts[i];
        const size_t eq = p.find('=');
        const std::string key = Trim(p.substr(0, eq));
        const std::string val = eq == std::string::npos ? std::string() : Trim(p.substr(eq + 1));
        // An empty option is skipped, so a semicolon right before the bar does no harm.
        if (key.empty()) continue;
        // The five flags are set by their presence alone, without a value.
        if (Same(key, "Bold")) o.Bold = true;
        else if (Same(key, "Italic")) o.Italic = true;
        else if (Same(key, "Underline")) o.Underline = true;
        else if (Same(key, "Wrap")) o.Wrap = true;
        else if (Same(key, "Frame")) o.Frame = true;
        else if (Same(key, "Size")) o.Size = Number(val, line, 1, 200);
        else if (Same(key, "Font")) o.Font = val;
        else if (Same(key, "Align")) {
            if (Same(val, "Left")) o.HAlign = ReportObject::Left;
            else if (Same(val, "Center")) o.HAlign = ReportObject::Center;
            else if (Same(val, "Right")) o.HAlign = ReportObject::Right;
            else Fail(line, "Align is Left, Center or Right.");
        } else if (Same(key, "VAlign")) {
            if (Same(val, "Top")) o.VerticalAlign = ReportObject::Top;
            else if (Same(val, "Middle")) o.VerticalAlign = ReportObject::Middle;
            else if (Same(val, "Bottom")) o.VerticalAlign = ReportObject::Bottom;
            else Fail(line, "VAlign is Top, Middle or Bottom.");
        } else {
            Fail(line, "unknown text option \"" + key + "\".");
        }
    }
    return o;
}

} // namespace

std::optional<std::pair<double, double>> ReportPageSize(const std::string& name) {
    if (Same(name, "A4")) return std::make_pair(210.0, 297.0);
    if (Same(name, "A5")) return std::make_pair(148.0, 210.0);
    if (Same(name, "Letter")) return std::make_pair(215.9, 279.4);
    if (Same(name, "Legal")) return std::make_pair(215.9, 355.6);
    return std::nullopt;
}

ReportTemplate ParseReportTemplate(const std::string& text) {
    // Text of this format has no zero bytes, so one anywhere marks the file as binary. This picks
    // the message about the old format instead of the one about the first line.
    const bool binary = text.find('\0') != std::string::npos;
    std::string first = text.substr(0, text.find('\n'));
    // Windows line ends and a UTF-8 byte order mark are tolerated on the header line; the mark
    // would otherwise make the comparison fail.
    if (!first.empty() && first.back() == '\r') first.pop_back();
    if (first.starts_with("\xEF\xBB\xBF")) first.erase(0, 3);
    if (binary || Trim(first) != kReportTemplateHeader)
        throw Exception(binary ? "This report template is in the old binary format, which this program cannot read. "
                                 "Make a new template in the designer (\"VELLICHORUM REPORT 1\" text)."
                               : "This file is not a report template: its first line must be \"" +
                                     std::string(kReportTemplateHeader) + "\".");
    ReportTemplate t;
    // Points at one of the band members of t, which stay in place while parsing. At most one of
    // band and page is set; before the first heading neither is, and a setting there is refused.
    ReportBand* band = nullptr;
    bool page = false;
    std::istringstream in(text);
    std::string raw;
    size_t line = 0;
    // The header was checked above; it is read again only to move past it and keep the line
    // numbers right.
    std::getline(in, raw);
    ++line;
    while (std::getline(in, raw)) {
        ++line;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string l = Trim(raw);
        if (l.empty() || l[0] == ';' || l[0] == '#') continue;
        if (l.front() == '[') {
            const size_t close = l.find(']');
            const std::string rest = close == std::string::npos ? std::string() : Trim(l.substr(close + 1));
            // After the bracket only a comment may follow: "[Page] ; paper" is accepted, "[Page]
            // x" is not.
            if (close == std::string::npos || !(rest.empty() || rest[0] == ';' || rest[0] == '#'))
                Fail(line, "a section name ends with \"]\".");
            const std::string name = Trim(l.substr(1, close - 1));
            page = false;
            band = nullptr;
            if (Same(name, "Page")) page = true;
            else if (Same(name, "Title")) band = &t.Title;
            else if (Same(name, "PageHeader")) band = &t.PageHeader;
            else if (Same(name, "Detail")) band = &t.Detail;
            else if (Same(name, "PageFooter")) band = &t.PageFooter;
            else if (Same(name, "Summary")) band = &t.Summary;
            else Fail(line, "unknown section [" + name + "].");
            // The heading alone marks the band as present, even if nothing follows. A heading that
            // occurs twice continues the same band, and its objects add up.
            if (band) band->Present = true;
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos) Fail(line, "expected a line of the form key=value.");
        const std::string key = Trim(l.substr(0, eq));
        std::string value = l.substr(eq + 1);
        // A Text value keeps its semicolons, since they separate its options. For other keys "A4 ;
        // paper" becomes "A4".
        if (!Same(key, "Text")) {
            // A comment after a value (not inside a text's content).
            if (const size_t semi = value.find(" ;"); semi != std::string::npos) value.erase(semi);
            value = Trim(value);
        }
        if (page) {
            if (Same(key, "Size")) {
                if (!ReportPageSize(value)) Fail(line, "the page size is A4, A5, Letter or Legal.");
                t.PageSize = value;
            } else if (Same(key, "Orientation")) {
                if (Same(value, "Landscape")) t.Landscape = true;
                else if (Same(value, "Portrait")) t.Landscape = false;
                else Fail(line, "the orientation is Portrait or Landscape.");
            } else if (Same(key, "Margins")) {
                const std::vector<double> m = Numbers(value, 4, line);
                for (double v : m)
                    if (v < 0 || v > 100) Fail(line, "margins are from 0 to 100 mm.");
                t.MarginLeft = m[0], t.MarginTop = m[1], t.MarginRight = m[2], t.MarginBottom = m[3];
            } else if (Same(key, "Columns")) {
                // A fraction is cut off: 2.7 gives 2 columns.
                t.Columns = static_cast<int>(Number(value, line, 1, 20));
            } else if (Same(key, "ColumnGap")) {
                t.ColumnGap = Number(value, line, 0, 100);
            } else if (Same(key, "Font")) {
                const std::vector<std::string> f = Split(value, ',');
                if (f.size() != 2 || f[0].empty()) Fail(line, "Font is a family and a size: Font=Sans,10.");
                t.FontFamily = f[0];
                t.FontSize = Number(f[1], line, 1, 200);
            } else {
                Fail(line, "unknown page setting \"" + key + "\".");
            }
            continue;
        }
        if (!band) Fail(line, "a setting outside any section.");
        if (Same(key, "Height")) band->Height = Number(value, line, 0, 1000);
        else if (Same(key, "Stretch")) band->Stretch = Same(value, "Yes") || Same(value, "True") || value == "1";
        else if (Same(key, "Text")) band->Objects.push_back(ParseText(value, line));
        else if (Same(key, "Line") || Same(key, "Rect")) {
            const std::vector<double> r = Numbers(value, 4, line);
            ReportObject o;
            // Negative W and H are allowed here, unlike in ParseText, since a line's second point
            // may lie left of or above the band's corner.
            o.What = Same(key, "Line") ? ReportObject::Line : ReportObject::Rect;
            o.X = r[0], o.Y = r[1], o.W = r[2], o.H = r[3];
            band->Objects.push_back(o);
        } else {
            Fail(line, "unknown band setting \"" + key + "\".");
        }
    }
    // PageSize is either the default "A4" or a name that ReportPageSize accepted above, so there
    // is a value to dereference. A new default must be a known size as well.
    const auto size = *ReportPageSize(t.PageSize);
    const double width = t.Landscape ? size.second : size.first;
    const double height = t.Landscape ? size.first : size.second;
    // More than 10 mm must remain each way: on portrait A4, 210 by 297, left and right margins
    // must add up to less than 200 and top and bottom to less than 287.
    if (t.MarginLeft + t.MarginRight >= width - 10 || t.MarginTop + t.MarginBottom >= height - 10)
        throw Exception("Report template: the margins leave no room on the page.");
    // Header and footer take their height from every page. Portrait A4 with margins of 15, a
    // header of 20 and a footer of 10 leaves 297 - 30 - 30 = 237 mm, and each of the other bands
    // must fit into that by itself.
    const double room = height - t.MarginTop - t.MarginBottom - t.PageHeader.Height - t.PageFooter.Height;
    if (t.Detail.Height > room || t.Title.Height > room || t.Summary.Height > room)
        throw Exception("Report template: a band is higher than the room a page has for it.");
    return t;
}

// Works in one pass from left to right, and inserted values are not scanned again, so brackets in
// a contact's data stay as they are. With Name being Ann, "[[x] [Name]" gives "[x] Ann".
std::string ExpandReportText(const std::string& content,
                             const std::function<std::optional<std::string>(const std::string&)>& value) {
    std::string out;
    for (size_t i = 0; i < content.size(); ++i) {
        const char c = content[i];
        if (c == '[') {
            if (i + 1 < content.size() && content[i + 1] == '[') {
                out += '[';
                ++i;
                continue;
            }
            const size_t close = content.find(']', i + 1);
            if (close != std::string::npos) {
                const std::string name = content.substr(i + 1, close - i - 1);
                // Only letters, digits and underscores make a reference. Something like "[see
                // note]" is ordinary text and is copied with its brackets, as is a "[" that is
                // never closed.
                bool plain = !name.empty();
                for (char n : name)
                    if (!std::isalnum(static_cast<unsigned char>(n)) && n != '_') plain = false;
                if (plain) {
                    if (auto v = value(name)) out += *v;
                    // Jumps to the closing bracket; the loop's increment then steps past it.
                    i = close;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

} // namespace vl
