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

constexpr char kCtrlZ = 26;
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

// ---- delimited text ----
//
// The format, as the import reads it back with its defaults (quoted values read):
// - one line per contact, after the title line when one is asked for; a line
//   ends with CR LF;
// - every chosen value is followed by the delimiter;
// - in a value, each line break (CR LF, a lone CR or LF) becomes a blank, and
//   then each delimiter becomes the replacement (so that with a blank delimiter
//   the blanks standing for line breaks are replaced too);
// - a value the import would otherwise misread is written in double quotes, a
//   quote inside doubled: one that starts with a quote (read as a quoted value)
//   or with Ctrl+Z (at the start of a line it ends the file), one holding a NUL
//   byte (outside quotes it marks a file that is not text), and the file's first
//   value when it begins with the bytes of the UTF-8 byte order mark;
// - the file holds the bytes so written, Windows-1252, unless these would read
//   as UTF-8 (ReadsAsUtf8: a book whose texts happen to be valid UTF-8, or whose
//   values the removed delimiters join into UTF-8): the same text is then written
//   in UTF-8, which the import reads back to the same bytes.
// The options must leave each of these steps undone by no later one:
// DelimitedOptionsProblem says which do not.

std::string DelimitedOptionsProblem(const DelimitedOptions& o) {
    if (!o.Delimiter.empty() && o.Replacement.find(o.Delimiter) != std::string::npos)
        return UiText(kTxtReplacementHoldsDelimiter);
    const std::string_view both[] = {o.Delimiter, o.Replacement};
    for (std::string_view text : both) {
        if (text.find_first_of("\r\n") != std::string_view::npos) return UiText(kTxtDelimiterLineBreak);
        if (text.find_first_of(std::string_view("\"\x1A\0", 3)) != std::string_view::npos)
            return UiText(kTxtDelimiterQuote);
    }
    return {};
}

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool NeedsQuotes(std::string_view value, bool firstInFile) {
    if (value.empty()) return false;
    return value[0] == '"' || value[0] == kCtrlZ || value.find('\0') != std::string_view::npos ||
           (firstInFile && value.starts_with(kUtf8Bom));
}

// Line breaks (CR LF, a lone CR, a lone LF) become one blank each.
void AppendWithoutLineBreaks(std::string& out, std::string_view value) {
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
        out += c == '\r' || c == '\n' ? ' ' : c;
    }
}

void AppendReplaced(std::string& out, std::string_view value, std::string_view what, std::string_view by) {
    size_t from = 0;
    for (size_t at = value.find(what); at != std::string_view::npos; at = value.find(what, from)) {
        out.append(value, from, at - from);
        out += by;
        from = at + what.size();
    }
    out.append(value, from, std::string_view::npos);
}

// Bytes of a value read as one word, in place, never past the value's end.
uint64_t Bytes8(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
uint32_t Bytes4(const char* p) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

constexpr uint64_t kEveryByte = 0x0101010101010101ull;

// Marks the zero bytes of w by their top bit: whether any byte is zero is exact,
// which marks stand past the first zero byte is not.
constexpr uint64_t ZeroBytes(uint64_t w) { return (w - kEveryByte) & ~w & (kEveryByte << 7); }

// Writes the values of the format, in Windows-1252, into a buffer.
class DelimitedWriter {
public:
    explicit DelimitedWriter(const DelimitedOptions& o)
        : o_(o), delimiter_(kEveryByte * static_cast<unsigned char>(o.Delimiter.empty() ? '\0' : o.Delimiter[0])) {}

    // A value and its delimiter (kept in the loop that writes a line).
    [[gnu::always_inline]] void Value(std::string& out, std::string_view value) {
        if (!value.empty() || first_) {
            if (WrittenAsItStands(value)) out += value;
            else AppendChanged(out, value);
            first_ = false;
        }
        if (o_.Delimiter.size() == 1) out += o_.Delimiter[0];
        else out += o_.Delimiter;
    }

private:
    // Whether no rule changes the value: no line break, no delimiter, nothing the
    // import would misread.
    bool WrittenAsItStands(std::string_view value) const {
        if (first_ || value[0] == '"' || value[0] == kCtrlZ) return false;
        return !HoldsStop(value);
    }

    // Whether the value holds a line break, the delimiter's first byte or a NUL:
    // its bytes are looked at eight at a time, the last eight again in part, and
    // a shorter value in a word made of its own bytes. Nothing past its last byte
    // is read: whatever follows a value where its caller keeps it, its own bytes
    // decide.
    bool HoldsStop(std::string_view value) const {
        const char* p = value.data();
        const size_t n = value.size();
        if (n >= 8) {
            for (size_t i = 0; i + 8 < n; i += 8)
                if (Stops(Bytes8(p + i))) return true;
            return Stops(Bytes8(p + n - 8));
        }
        if (n >= 4) return Stops(Bytes4(p) | uint64_t{Bytes4(p + n - 4)} << 32);
        if (n == 0) return false;
        const auto byte = [p](size_t i) { return uint32_t{static_cast<unsigned char>(p[i])}; };
        const uint32_t w = byte(0) | byte(n / 2) << 8 | byte(n - 1) << 16 | byte(0) << 24;
        return Stops(w | uint64_t{w} << 32);
    }

    // Whether one of the eight bytes of w is a line break, the delimiter's first
    // byte or a NUL.
    bool Stops(uint64_t w) const {
        return (ZeroBytes(w ^ kEveryByte * '\r') | ZeroBytes(w ^ kEveryByte * '\n') | ZeroBytes(w ^ delimiter_) |
                ZeroBytes(w)) != 0;
    }

    // The value as the rules change it.
    [[gnu::noinline]] void AppendChanged(std::string& out, std::string_view value) {
        broken_.clear();
        AppendWithoutLineBreaks(broken_, value);
        replaced_.clear();
        if (o_.Delimiter.empty()) replaced_ = broken_;
        else AppendReplaced(replaced_, broken_, o_.Delimiter, o_.Replacement);
        if (NeedsQuotes(replaced_, first_)) {
            out += '"';
            AppendReplaced(out, replaced_, "\"", "\"\"");
            out += '"';
        } else {
            out += replaced_;
        }
    }

    const DelimitedOptions& o_;
    uint64_t delimiter_;  // the delimiter's first byte in each byte (NUL without one)
    bool first_ = true;
    std::string broken_, replaced_;
};

// The lines of a delimited file, a megabyte or so at a time: the title line when
// one is asked for, then one line per selected contact, in Windows-1252. A copy
// goes on from where the original stands.
class DelimitedLines {
public:
    DelimitedLines(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o)
        : book_(&book), selection_(selection), o_(&o), writer_(o), title_(o.ColumnTitle) {
        for (int field : o.Fields)
            numbers_.push_back(field >= 0 && field < kExchangeFieldCount
                                   ? kExchangeFields[static_cast<size_t>(field)].FieldNumber
                                   : -1);
    }

    // Appends whole lines to out until it holds about a megabyte; false once every
    // line was given.
    bool Next(std::string& out) {
        if (title_) {
            for (const std::string& title : o_->Titles) writer_.Value(out, title);
            out += "\r\n";
            title_ = false;
        }
        const size_t count = numbers_.size();
        while (next_ < selection_.size() && out.size() < Chunked::kChunk) {
            const int32_t index = selection_[next_++];
            if (!book_->ValidContact(index)) continue;
            const TEnreg& contact = book_->Contacts[static_cast<size_t>(index)];
            for (size_t f = 0; f < count; ++f)
                writer_.Value(out, numbers_[f] >= 0 ? contact.Text(numbers_[f]).view()
                                                    : FieldText(contact, o_->Fields[f], joined_));
            out += "\r\n";
        }
        return !out.empty();
    }

private:
    const TPhoneBook* book_;
    ExportSelectionView selection_;
    const DelimitedOptions* o_;
    DelimitedWriter writer_;
    std::vector<int> numbers_;  // each column's text, -1 for the children and unknown fields
    bool title_;
    size_t next_ = 0;
    std::string joined_;
};

// Hands the lines on in the file's encoding. The file is written in Windows-1252
// unless those bytes, as written, would read as UTF-8 (ReadsAsUtf8: a byte above
// 127 and nothing but valid UTF-8), which only a book whose texts happen to be
// valid UTF-8 gives; the same text is then written in UTF-8, which the import
// reads back to the same bytes. Pieces end with a line, so no character spans two:
// the file reads as UTF-8 when one piece holds a byte above 127 and every piece is
// valid UTF-8. Pieces of bytes below 128, the same in both encodings, go out at
// once; from the first byte above 127 on, pieces that are valid UTF-8 are held
// back until one is not (Windows-1252) or the file ends (UTF-8). Past kHoldBack
// bytes held, the rest of the file is written once ahead, unkept, to decide.
class DelimitedEncoder {
public:
    enum class Encoding { Ascii, Undecided, Win1252, Utf8 };
    static constexpr size_t kHoldBack = 16 * Chunked::kChunk;

    DelimitedEncoder(DelimitedLines lines, const ExportSink& sink, Encoding encoding)
        : lines_(std::move(lines)), sink_(sink), encoding_(encoding) {
        piece_.reserve(Chunked::kChunk + (Chunked::kChunk >> 2));
    }

    void Write() {
        while (lines_.Next(piece_)) {
            Piece(piece_);
            piece_.clear();
        }
        if (encoding_ == Encoding::Undecided) PassHeld(true);
    }

private:
    void Piece(std::string_view piece) {
        switch (encoding_) {
        case Encoding::Win1252: sink_(piece); return;
        case Encoding::Utf8: Convert(piece); return;
        case Encoding::Ascii:
            if (!HasHighByte(piece)) {
                sink_(piece);
                return;
            }
            [[fallthrough]];
        case Encoding::Undecided:
            if (!IsUtf8(piece)) {
                PassHeld(false);
                sink_(piece);
                return;
            }
            encoding_ = Encoding::Undecided;
            held_ += piece;
            if (held_.size() >= kHoldBack) PassHeld(RestReadsAsUtf8());
            return;
        }
    }

    // Whether the lines still to come are valid UTF-8, written into a piece kept
    // by nobody.
    bool RestReadsAsUtf8() const {
        DelimitedLines ahead = lines_;
        std::string piece;
        while (ahead.Next(piece)) {
            if (!IsUtf8(piece)) return false;
            piece.clear();
        }
        return true;
    }

    // Hands on what was held back, in UTF-8 or as it stands, and goes on so.
    void PassHeld(bool utf8) {
        encoding_ = utf8 ? Encoding::Utf8 : Encoding::Win1252;
        const std::string_view held = held_;
        for (size_t at = 0; at < held.size(); at += Chunked::kChunk) Piece(held.substr(at, Chunked::kChunk));
        std::string().swap(held_);
    }

    void Convert(std::string_view piece) {
        converted_ = Win1252ToUtf8(piece);
        sink_(converted_);
    }

    DelimitedLines lines_;
    const ExportSink& sink_;
    Encoding encoding_;
    std::string piece_, held_, converted_;
};

} // namespace

void ExportDelimitedBytes(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                          const ExportSink& sink, bool utf8) {
    using Encoding = DelimitedEncoder::Encoding;
    DelimitedEncoder(DelimitedLines(book, selection, o), sink, utf8 ? Encoding::Utf8 : Encoding::Win1252).Write();
}

std::string ExportDelimitedAs(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                              bool utf8) {
    std::string all;
    ExportDelimitedBytes(book, selection, o, [&all](std::string_view piece) { all += piece; }, utf8);
    return all;
}

void ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& o,
                     const ExportSink& sink) {
    DelimitedEncoder(DelimitedLines(book, selection, o), sink, DelimitedEncoder::Encoding::Ascii).Write();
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
