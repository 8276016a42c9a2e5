#include "exchange/ContactExport.h"

#include "core/FileIO.h"
#include "core/Language.h"

#include "core/Errors.h"
#include "core/TextCodec.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ExportFields.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace vl {

namespace {

constexpr std::string_view kBeginMarker = "$$ITEM_BEGIN";
constexpr std::string_view kEndMarker = "$$ITEM_END";
constexpr std::string_view kItemPrefix = "$$ITEM_";

enum class DocTag { Date, Time, TotalContacts, FileName, FilePath, FileSize, Count };
constexpr std::array<std::string_view, static_cast<size_t>(DocTag::Count)> kDocTags = {
    "$$DATE", "$$TIME", "$$TOTALCONTACTS", "$$FILENAME", "$$FILEPATH", "$$FILESIZE"};

bool Contains(const std::string& line, std::string_view marker) { return line.find(marker) != std::string::npos; }

std::string WithoutMarker(std::string line, std::string_view marker) {
    for (size_t at = line.find(marker); at != std::string::npos; at = line.find(marker, at))
        line.erase(at, marker.size());
    return line;
}

bool StartsWithAt(std::string_view text, size_t at, std::string_view what) {
    return text.size() - at >= what.size() && text.compare(at, what.size(), what) == 0;
}

// The document tag values that stay the same for the whole export.
struct DocValues {
    std::string TotalContacts;
    std::string TotalContactsInItems;
    std::string FileName;
    std::string FilePath;
    std::string FileSize;
};

DocValues MakeDocValues(const TPhoneBook& book) {
    DocValues v;
    v.TotalContacts = std::to_string(book.ContactCount());
    v.TotalContactsInItems = std::to_string(book.ContactCount() - 1);
    const std::string& file = book.PhoneBookFileName;
    if (file.empty()) {
        v.FileName = v.FilePath = v.FileSize = "NA";
        return v;
    }
    const size_t slash = file.rfind('/');
    std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
    AppendHtmlEscaped(v.FileName, name);
    AppendHtmlEscaped(v.FilePath, folder);
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    v.FileSize = ec ? "-1" : std::to_string(size);
    return v;
}

// A template line cut into its literal text and its tags, once; the pieces are
// then written for every contact without looking at the text again.
struct Segment {
    enum Kind : uint8_t { Text, Item, Doc } What;
    int Index;             // exchange field (Item) or DocTag (Doc)
    std::string_view Literal;
};
using CompiledLine = std::vector<Segment>;

class Expander {
public:
    Expander(const TPhoneBook& book, const std::function<TDateTime()>& now) : values_(MakeDocValues(book)), now_(now) {}

    // Item tags are tags only in the item block (items true).
    static CompiledLine Compile(std::string_view line, bool items) {
        CompiledLine segments;
        size_t from = 0;
        for (size_t at = line.find("$$"); at != std::string_view::npos; at = line.find("$$", at)) {
            size_t length = 0;
            int index = -1;
            Segment::Kind kind = Segment::Doc;
            if (items && StartsWithAt(line, at, kItemPrefix) && (index = ItemTagAt(line, at, length)) >= 0) {
                kind = Segment::Item;
            } else if ((index = DocTagAt(line, at, length)) < 0) {
                ++at;
                continue;
            }
            if (at > from) segments.push_back({Segment::Text, 0, line.substr(from, at - from)});
            segments.push_back({kind, index, {}});
            from = at += length;
        }
        if (from < line.size()) segments.push_back({Segment::Text, 0, line.substr(from)});
        return segments;
    }

    // Writes a compiled line and its CR LF: item tags from contact, document tags
    // as they stand now.
    void Append(std::string& out, const CompiledLine& line, const TEnreg* contact) {
        bool timeRead = false;
        TDateTime moment = 0;
        for (const Segment& s : line) {
            switch (s.What) {
            case Segment::Text: out += s.Literal; break;
            case Segment::Item: AppendItemValue(out, *contact, s.Index); break;
            case Segment::Doc: {
                const auto which = static_cast<DocTag>(s.Index);
                if ((which == DocTag::Date || which == DocTag::Time) && !timeRead) {
                    moment = now_();
                    timeRead = true;
                }
                switch (which) {
                case DocTag::Date: AppendHtmlEscaped(out, DateToStr(moment)); break;
                case DocTag::Time: AppendHtmlEscaped(out, TimeToStr(moment)); break;
                case DocTag::TotalContacts: out += contact ? values_.TotalContactsInItems : values_.TotalContacts; break;
                case DocTag::FileName: out += values_.FileName; break;
                case DocTag::FilePath: out += values_.FilePath; break;
                case DocTag::FileSize: out += values_.FileSize; break;
                case DocTag::Count: break;
                }
                break;
            }
            }
        }
        out += "\r\n";
    }

private:
    // No tag is the beginning of another, so the first that matches is the one.
    static int ItemTagAt(std::string_view line, size_t at, size_t& length) {
        for (int i = 0; i < kExchangeFieldCount; ++i) {
            const std::string_view tag = kExchangeFields[static_cast<size_t>(i)].Tag;
            if (StartsWithAt(line, at, tag)) {
                length = tag.size();
                return i;
            }
        }
        return -1;
    }
    static int DocTagAt(std::string_view line, size_t at, size_t& length) {
        for (size_t i = 0; i < kDocTags.size(); ++i) {
            if (StartsWithAt(line, at, kDocTags[i])) {
                length = kDocTags[i].size();
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    static void AppendItemValue(std::string& out, const TEnreg& contact, int field) {
        if (field == kExchangeChildren) {
            for (std::string_view child : contact.Children) {
                AppendHtmlEscaped(out, child);
                out += "<BR>";
            }
            return;
        }
        AppendHtmlEscaped(out, contact.Text(kExchangeFields[static_cast<size_t>(field)].FieldNumber));
    }

    DocValues values_;
    const std::function<TDateTime()>& now_;
};

// Line breaks (CR LF, a lone CR, a lone LF) become one blank each.
void AppendWithoutLineBreaks(std::string& out, std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r') {
            out += ' ';
            if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
}

void AppendReplaced(std::string& out, std::string_view value, std::string_view what, std::string_view by) {
    if (what.empty() || value.find(what) == std::string_view::npos) {
        out += value;
        return;
    }
    size_t from = 0;
    for (size_t at = value.find(what); at != std::string_view::npos; at = value.find(what, from)) {
        out.append(value, from, at - from);
        out += by;
        from = at + what.size();
    }
    out.append(value, from, std::string_view::npos);
}

// A field's text; the children are joined with "/" into spare.
std::string_view FieldText(const TEnreg& contact, int field, std::string& spare) {
    if (field < 0 || field >= kExchangeFieldCount) return {};
    const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
    if (number >= 0) return contact.Text(number);
    spare.clear();
    AppendExchangeFieldValue(spare, contact, field, "/");
    return spare;
}

// The bytes the chosen fields of the selected contacts hold, to size an output once.
size_t SelectedTextSize(const TPhoneBook& book, ExportSelectionView selection, const std::vector<int>& fields) {
    size_t size = 0;
    for (int32_t index : selection) {
        if (!book.ValidContact(index)) continue;
        const TEnreg& c = book.Contacts[static_cast<size_t>(index)];
        for (int field : fields) {
            if (field < 0 || field >= kExchangeFieldCount) continue;
            const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
            if (number >= 0) size += c.Text(number).size();
            else
                for (const TText& child : c.Children) size += child.size() + 4;
        }
    }
    return size;
}

// Hands the output on in pieces of about a megabyte, so that a large export never
// holds the whole file in memory.
class Chunked {
public:
    static constexpr size_t kChunk = 1 << 20;
    explicit Chunked(const ExportSink& sink) : sink_(sink) { Buffer.reserve(kChunk + (kChunk >> 2)); }
    void Pass(bool all = false) {
        if (Buffer.size() >= kChunk || (all && !Buffer.empty())) {
            sink_(Buffer);
            Buffer.clear();
        }
    }
    std::string Buffer;

private:
    const ExportSink& sink_;
};

template <typename Each>
void ForEachSelected(const TPhoneBook& book, ExportSelectionView selection, Each&& each) {
    int32_t position = 0;
    for (int32_t index : selection) {
        if (!book.ValidContact(index)) continue;
        each(book.Contacts[static_cast<size_t>(index)], ++position);
    }
}

} // namespace

namespace {

// Whether a byte is a control character in a Windows-1252 page (tab, line feed
// and carriage return aside): C0 controls, DEL, and the five bytes the character
// set leaves undefined, which read as C1 controls.
bool HtmlControl(unsigned char c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\r': return false;
    case 0x7F:
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D: return true;
    default: return c < 0x20;
    }
}

} // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* entity;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default:
            if (!HtmlControl(static_cast<unsigned char>(text[i]))) continue;
            entity = "&#xFFFD;";
        }
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, std::string_view::npos);
}

TemplateMarkers FindTemplateMarkers(const std::vector<std::string>& lines) {
    TemplateMarkers m;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (Contains(lines[i], kBeginMarker)) m.Begin = static_cast<int>(i);
        if (Contains(lines[i], kEndMarker)) m.End = static_cast<int>(i);
    }
    if (m.Begin == -1) m.Messages.push_back(6);
    if (m.End == -1) m.Messages.push_back(7);
    if (m.End < m.Begin) m.Messages.push_back(8);
    return m;
}

void ExpandTemplate(const std::vector<std::string>& lines, const TPhoneBook& book, ExportSelectionView selection,
                    const ExportSink& sink, const std::function<TDateTime()>& now) {
    const TemplateMarkers m = FindTemplateMarkers(lines);
    if (!m.Writable()) throw std::invalid_argument("template without a list block");
    Expander expander(book, now);
    auto compile = [&](int from, int to, bool items) {
        std::vector<CompiledLine> compiled;
        for (int i = from; i < to; ++i) compiled.push_back(Expander::Compile(lines[static_cast<size_t>(i)], items));
        return compiled;
    };
    const std::vector<CompiledLine> head = compile(0, m.Begin, false);
    const std::vector<CompiledLine> block = compile(m.Begin + 1, m.End, true);
    const std::vector<CompiledLine> foot = compile(m.End + 1, static_cast<int>(lines.size()), false);
    Chunked chunked(sink);
    std::string& out = chunked.Buffer;
    for (const CompiledLine& line : head) expander.Append(out, line, nullptr);
    out += WithoutMarker(lines[static_cast<size_t>(m.Begin)], kBeginMarker);
    out += "\r\n";
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t) {
        for (const CompiledLine& line : block) expander.Append(out, line, &contact);
        chunked.Pass();
    });
    out += WithoutMarker(lines[static_cast<size_t>(m.End)], kEndMarker);
    out += "\r\n";
    for (const CompiledLine& line : foot) expander.Append(out, line, nullptr);
    chunked.Pass(true);
}

std::string ExpandTemplate(const std::vector<std::string>& lines, const TPhoneBook& book,
                           ExportSelectionView selection, const std::function<TDateTime()>& now) {
    std::string all;
    ExpandTemplate(lines, book, selection, [&all](std::string_view piece) { all += piece; }, now);
    return all;
}

std::string DelimitedOptionsProblem(const DelimitedOptions& o) {
    if (!o.Delimiter.empty() && o.Replacement.find(o.Delimiter) != std::string::npos)
        return UiText(kTxtReplacementHoldsDelimiter);
    if (o.Replacement.find_first_of("\r\n") != std::string::npos || o.Delimiter.find_first_of("\r\n") != std::string::npos)
        return UiText(kTxtDelimiterLineBreak);
    return {};
}

namespace {

constexpr char kCtrlZ = 26;

// Whether the import would misread a value written as it stands: one that starts
// with a quote (read as a quoted value), one that starts with Ctrl+Z (at the start
// of a line it ends the file) and one holding a NUL byte (outside quotes it marks a
// file that is not text).
bool NeedsQuotes(std::string_view v) {
    return !v.empty() && (v[0] == '"' || v[0] == kCtrlZ || std::memchr(v.data(), 0, v.size()));
}

// Writes a value (line breaks already made blanks) with the delimiter replaced, in
// quotes when the import needs them to read it back.
void AppendDelimitedValue(std::string& out, std::string_view value, const DelimitedOptions& o, std::string& spare) {
    const size_t at = out.size();
    AppendReplaced(out, value, o.Delimiter, o.Replacement);
    const std::string_view written = std::string_view(out).substr(at);
    if (!NeedsQuotes(written)) return;
    spare.assign(written);
    out.resize(at);
    out += '"';
    for (char c : spare) {
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
}

bool HasHighByte(std::string_view text) {
    const char* p = text.data();
    size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        if (w & 0x8080808080808080ull) return true;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return true;
    return false;
}

// The bytes that send a value of the delimited writer down its slow path: line
// breaks, the delimiter's first byte and NUL. Values are looked at eight bytes at
// a time.
class DelimitedBytes {
public:
    explicit DelimitedBytes(const DelimitedOptions& o) {
        const unsigned char d = o.Delimiter.empty() ? '\n' : static_cast<unsigned char>(o.Delimiter[0]);
        delimiter_ = Spread(d);
        delimiterByte_ = d;
    }
    // Whether text can be written as it stands: nothing special in it and a first
    // byte the import reads as an ordinary one.
    // high: whether it holds a byte above 127 (set whatever the answer).
    bool Plain(std::string_view text, bool& high) const {
        const char* p = text.data();
        const size_t n = text.size();
        uint64_t special = 0, highs = 0;
        if (n >= 8) {
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                special |= Special(w);
                highs |= w;
            }
            if (i < n) {  // the last eight bytes, again in part
                uint64_t w;
                std::memcpy(&w, p + n - 8, 8);
                special |= Special(w);
                highs |= w;
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                const auto c = static_cast<unsigned char>(p[i]);
                special |= c == '\r' || c == '\n' || c == 0 || c == delimiterByte_;
                highs |= c;
            }
        }
        high = (highs & kHighs) != 0;
        return !special && (text.empty() || (text[0] != '"' && text[0] != kCtrlZ));
    }

private:
    static constexpr uint64_t kOnes = 0x0101010101010101ull;
    static constexpr uint64_t kHighs = 0x8080808080808080ull;
    static constexpr uint64_t Spread(unsigned char c) { return kOnes * c; }
    // Whether a byte of w is zero (exact as to whether, not as to which).
    static constexpr uint64_t Zero(uint64_t w) { return (w - kOnes) & ~w & kHighs; }
    bool Special(uint64_t w) const {
        return Zero(w) | Zero(w ^ Spread('\r')) | Zero(w ^ Spread('\n')) | Zero(w ^ delimiter_);
    }
    uint64_t delimiter_;
    unsigned char delimiterByte_;
};

// How the delimited writer encodes the file. Its Windows-1252 bytes are written
// unless they would read as UTF-8 (a byte above 127 and nothing but valid UTF-8,
// the rule of the import), which only a book whose texts happen to be valid UTF-8
// gives: the same text is then written in UTF-8 (valid, with bytes above 127, so
// that the import reads it as UTF-8 and gets the same bytes back).
//
// With a delimiter and replacement below 128 the decision is made while writing:
// bytes below 128 are the same in both encodings and go out at once; from the
// first byte above 127 on, the output is held back until a value shows that the
// file is not UTF-8 (at once, as a rule, in a book with accented letters), or, if
// none does, until the end, when it goes out in UTF-8.
class Encoding {
public:
    enum State { Ascii, Undecided, Win1252, Utf8 };
    State Now = Ascii;

    // A value just written holds a byte above 127.
    void HighValue(std::string_view written) {
        if (Now == Win1252 || Now == Utf8) return;
        Now = IsUtf8(written) ? Undecided : Win1252;
    }
    bool HoldBack() const { return Now == Undecided; }
};

void WriteDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                    const ExportSink& target, Encoding encoding) {
    std::string converted;
    const ExportSink toUtf8 = [&](std::string_view piece) {
        converted = Win1252ToUtf8(piece);
        target(converted);
    };
    // The encoding is known from the start (Utf8, Win1252) or found while writing.
    const bool decide = encoding.Now == Encoding::Ascii;
    Chunked chunked(encoding.Now == Encoding::Utf8 ? toUtf8 : target);
    std::string& out = chunked.Buffer;
    std::string value;
    std::string raw;
    std::string spare;
    const DelimitedBytes bytes(o);
    auto pass = [&] {
        if (!encoding.HoldBack()) chunked.Pass();
    };
    auto write = [&](std::string_view text) __attribute__((always_inline)) {
        bool high = false;
        const size_t at = out.size();
        if (bytes.Plain(text, high)) {
            out += text;
        } else {
            // Line breaks go first, so that with a blank delimiter the blanks standing
            // for them are replaced like any other and never split a column.
            if (std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; })) {
                value.clear();
                AppendWithoutLineBreaks(value, text);
                text = value;
            }
            AppendDelimitedValue(out, text, o, spare);
        }
        if (decide && high) encoding.HighValue(std::string_view(out).substr(at));
        if (o.Delimiter.size() == 1) out += o.Delimiter[0];
        else out += o.Delimiter;
    };
    if (o.ColumnTitle) {
        for (const std::string& title : o.Titles) write(title);
        out += "\r\n";
    }
    // The texts of a contact lie apart in memory as a rule: those a few fields
    // ahead are asked for while the current one is written.
    constexpr size_t kAhead = 6;
    std::vector<int> numbers;
    for (int field : o.Fields)
        numbers.push_back(field >= 0 && field < kExchangeFieldCount ? kExchangeFields[static_cast<size_t>(field)].FieldNumber
                                                                     : -1);
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t) {
        const size_t count = numbers.size();
        for (size_t f = 0; f < count; ++f) {
            if (f + kAhead < count && numbers[f + kAhead] >= 0)
                __builtin_prefetch(contact.Text(numbers[f + kAhead]).view().data());
            write(numbers[f] >= 0 ? contact.Text(numbers[f]).view() : FieldText(contact, o.Fields[f], raw));
        }
        out += "\r\n";
        pass();
    });
    if (encoding.HoldBack()) {
        // Every value was valid UTF-8: what was held back goes out in UTF-8.
        if (!out.empty()) target(Win1252ToUtf8(out));
        out.clear();
        return;
    }
    chunked.Pass(true);
}

} // namespace

std::string ExportDelimitedAs(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                              bool utf8) {
    std::string all;
    ExportDelimitedBytes(book, selection, o, [&all](std::string_view piece) { all += piece; }, utf8);
    return all;
}

void ExportDelimitedBytes(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                          const ExportSink& sink, bool utf8) {
    Encoding encoding;
    encoding.Now = utf8 ? Encoding::Utf8 : Encoding::Win1252;
    WriteDelimited(book, selection, o, sink, encoding);
}

void ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                     const ExportSink& sink) {
    if (HasHighByte(o.Delimiter) || HasHighByte(o.Replacement)) {
        // The delimiter may join bytes of two values: the whole file decides.
        const bool utf8 = ReadsAsUtf8(ExportDelimitedAs(book, selection, o, false));
        ExportDelimitedBytes(book, selection, o, sink, utf8);
        return;
    }
    WriteDelimited(book, selection, o, sink, Encoding());
}

std::string ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o) {
    std::string all;
    all.reserve(SelectedTextSize(book, selection, o.Fields) +
                selection.size() * (o.Fields.size() * (o.Delimiter.size() + 1) + 2) + 4096);
    ExportDelimited(book, selection, o, [&all](std::string_view piece) { all += piece; });
    return all;
}

const char* const kSqlTableNameMessage =
    "The table name must begin with a letter or \"_\" and hold only letters, digits and \"_\".";

bool IsSqlIdentifier(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    if (!letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

void AppendSqlValue(std::string& out, std::string_view value) {
    size_t from = 0;
    for (size_t at = value.find('\''); at != std::string_view::npos; at = value.find('\'', from)) {
        out.append(value, from, at + 1 - from);
        out += '\'';
        from = at + 1;
    }
    out.append(value, from, std::string_view::npos);
}

const char* const kSqlScriptCharset = "/*!40101 SET NAMES latin1 */;\r\n";

namespace {

// Whether a byte may stand as it is inside a string literal of the script.
bool PlainSqlByte(unsigned char c) { return c != 0 && c != '\\' && c != kCtrlZ && c < 0x80; }

} // namespace

void AppendSqlLiteral(std::string& out, std::string_view value) {
    if (std::all_of(value.begin(), value.end(), [](char c) { return PlainSqlByte(static_cast<unsigned char>(c)); })) {
        out += '\'';
        AppendSqlValue(out, value);
        out += '\'';
        return;
    }
    static const char* digits = "0123456789ABCDEF";
    out += "/*!40101 _latin1*/X'";
    for (unsigned char c : value) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    out += '\'';
}

void ExportSqlScript(const TPhoneBook& book, ExportSelectionView selection, const SqlOptions& o,
                     const ExportSink& sink) {
    if (!IsSqlIdentifier(o.Table)) throw Exception(kSqlTableNameMessage);
    auto column = [](int field) { return kExchangeFields[static_cast<size_t>(field)].Column; };
    Chunked chunked(sink);
    std::string& out = chunked.Buffer;
    out += kSqlScriptCharset;
    if (!o.Update) {
        if (o.Drop) out += "DROP TABLE IF EXISTS " + o.Table + ";\r\n";
        if (o.Create) {
            out += "CREATE TABLE " + o.Table + "(";
            for (int field : o.Fields) (out += column(field)) += " TEXT, ";
            out += "NUM INT);\r\n";
        }
    }
    std::string insert = "INSERT INTO " + o.Table + " (";
    for (int field : o.Fields) (insert += column(field)) += ", ";
    insert += "NUM) VALUES (";
    const std::string update = "UPDATE " + o.Table + " SET ";
    std::string raw;
    ForEachSelected(book, selection, [&](const TEnreg& contact, int32_t n) {
        if (o.Update) {
            out += update;
            bool first = true;
            for (int field : o.Fields) {
                if (!first) out += ", ";
                first = false;
                out += column(field);
                out += field == 0 ? " = " : " =";
                AppendSqlLiteral(out, FieldText(contact, field, raw));
            }
            out += " WHERE NUM = '" + std::to_string(n) + "';\r\n";
        } else {
            out += insert;
            for (int field : o.Fields) {
                AppendSqlLiteral(out, FieldText(contact, field, raw));
                out += ", ";
            }
            out += "'" + std::to_string(n) + "');\r\n";
        }
        chunked.Pass();
    });
    chunked.Pass(true);
}

std::string ExportSqlScript(const TPhoneBook& book, ExportSelectionView selection, const SqlOptions& o) {
    std::string all;
    const size_t values = SelectedTextSize(book, selection, o.Fields);
    all.reserve(values + values / 16 + selection.size() * (o.Fields.size() * 24 + o.Table.size() + 48) + 4096);
    ExportSqlScript(book, selection, o, [&all](std::string_view piece) { all += piece; });
    return all;
}

// The mode of a file written over path: the old file's when it replaces one, else
// what the umask lets a new file have.
mode_t ModeForExportFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return 0666 & ~CurrentUmask();
}

void WriteExportFile(const std::string& path, const std::function<void(const ExportSink&)>& write) {
    const size_t slash = path.rfind('/');
    std::string tmp = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + ".vl-export-XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw EInOutError::FromErrno(errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw EInOutError::FromErrno(err);
    };
    try {
        write([&](std::string_view piece) {
            while (!piece.empty()) {
                const ssize_t n = ::write(fd, piece.data(), piece.size());
                if (n < 0) {
                    if (errno == EINTR) continue;
                    throw EInOutError::FromErrno(errno);
                }
                piece.remove_prefix(static_cast<size_t>(n));
            }
        });
    } catch (...) {
        ::close(fd);
        ::unlink(tmp.c_str());
        throw;
    }
    if (::fchmod(fd, ModeForExportFile(path)) != 0 || ::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EInOutError::FromErrno(err);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(tmp.c_str());
        throw EInOutError::FromErrno(err);
    }
}

} // namespace vl
