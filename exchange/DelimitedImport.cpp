/*
 * Turns the bytes of a delimited file into a table of values, and the rows of such a table into
 * contacts. ReadDelimited settles the encoding first, converts UTF-8 to Windows-1252 where needed,
 * and hands the result to Reader, which parses record by record. The values share one text buffer
 * and a list of end offsets, so a row that is dropped or stopped halfway is undone by cutting both
 * back to their earlier sizes. ImportedContacts then matches column captions to fields and builds
 * contacts from the checked rows.
 */
#include "exchange/DelimitedImport.h"

#include "core/TextCodec.h"
#include "exchange/ExportFields.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

namespace vl {

namespace {

constexpr char kCtrlZ = 26;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The UTF-8 sequence at p[i] (a byte above 127): its code point and length, or
// length 0 when it is broken.
struct Utf8Sequence {
    char32_t CodePoint = 0;
    size_t Length = 0;
};
// Needs i < n. The lead byte gives the first bits and each following byte adds six: E2 82 AC
// starts as 2, becomes 0x82, then 0x20AC, with length 3.
Utf8Sequence DecodeUtf8(const unsigned char* p, size_t i, size_t n) {
    const unsigned char c = p[i];
    size_t extra;
    char32_t cp;
    // C0 and C1 are left out because they could only encode values below 0x80, so two-byte
    // sequences need no overlong test further down.
    if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07;
    else return {};
    // The sequence takes extra + 1 bytes, so with extra = 2 and two bytes left it is cut off and
    // counts as broken.
    if (n - i <= extra) return {};
    for (size_t k = 1; k <= extra; ++k) {
        const unsigned char t = p[i + k];
        if ((t & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (t & 0x3F);
    }
    // Rejects three-byte forms of values that fit in two bytes, and the surrogate range, which is
    // not valid in UTF-8.
    if (extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return {};
    if (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) return {};
    return {cp, extra + 1};
}

// The length of the run of bytes below 128 at i, eight at a time.
size_t AsciiRun(const unsigned char* p, size_t i, size_t n) {
    const size_t from = i;
    while (n - i >= 8) {
        uint64_t w;
        // memcpy because p + i need not be aligned for a 64-bit read.
        std::memcpy(&w, p + i, 8);
        // Tests the top bit of all eight bytes at once, which works in either byte order. The byte
        // loop below then finds the exact place.
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i - from;
}

// UTF-8 text (valid) as Windows-1252 bytes into out: a character Windows-1252
// cannot hold becomes "?". The lines (1-based) where one did.
std::vector<size_t> Utf8ToModelBytes(std::string_view text, std::string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    std::vector<size_t> replaced;
    // Line feeds are counted only when a character is replaced, and from the last counted place
    // on, so the counting passes over the text at most once.
    size_t line = 1, counted = 0;  // the line of text[counted]
    out.clear();
    // Sufficient without regrowth: a sequence of two to four bytes shrinks to one byte.
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const size_t run = AsciiRun(p, i, n);
        out.append(text.data() + i, run);
        i += run;
        if (i >= n) break;
        const Utf8Sequence u = DecodeUtf8(p, i, n);
        const auto byte = UnicodeToWin1252(u.CodePoint);
        out += byte ? static_cast<char>(*byte) : '?';
        if (!byte) {
            line += static_cast<size_t>(std::count(text.begin() + static_cast<ptrdiff_t>(counted),
                                                   text.begin() + static_cast<ptrdiff_t>(i), '\n'));
            counted = i;
            // Line numbers only grow here, so comparing with the last entry is enough to list a
            // line once.
            if (replaced.empty() || replaced.back() != line) replaced.push_back(line);
        }
        // For valid text the length is at least 2; the minimum of 1 keeps the loop moving if a
        // broken sequence is passed in.
        i += std::max<size_t>(u.Length, 1);
    }
    return replaced;
}

// Good for one Read, which moves the table out. It keeps a view of the bytes and a reference to
// the options, so both must outlive it.
class Reader {
public:
    Reader(std::string_view bytes, const ImportOptions& o) : s_(bytes), o_(o) {
        stop_.fill(false);
        for (unsigned char c : {static_cast<unsigned char>(o.Delimiter), static_cast<unsigned char>('\n'),
                                static_cast<unsigned char>('\r'), static_cast<unsigned char>('\0')})
            stop_[c] = true;
    }

    ImportTable Read() {
        ImportTable& t = table_;
        // One row a line as a rule, one value a delimiter: room for the rows kept.
        const size_t lines = 1 + static_cast<size_t>(std::count(s_.begin(), s_.end(), '\n'));
        // Room is reserved only when all rows can be kept; a caller that keeps a few rows of a
        // large file does not pay for the whole of it.
        if (o_.KeepRows >= lines) {
            const size_t delimiters = static_cast<size_t>(std::count(s_.begin(), s_.end(), o_.Delimiter));
            t.Rows.reserve(std::min(lines, o_.Limits.MaxRows));
            t.ValueEnds.reserve(std::min(lines + delimiters, o_.Limits.MaxRows * (o_.Limits.MaxColumns + 1)));
            t.Text.reserve(s_.size());
        }
        // Ctrl+Z counts only at the start of a record; elsewhere it is data. An empty line still
        // makes a row, unchecked and with one empty value.
        while (pos_ < s_.size() && s_[pos_] != kCtrlZ) {
            // Tested before a record is read, so a file of exactly MaxRows records ends without a
            // stop.
            if (t.RowsRead >= o_.Limits.MaxRows) {
                StopAt(ImportStop::TooManyLines);
                break;
            }
            ImportRow row;
            // Fits 32 bits under the default limits: 10,000,000 rows of 256 values make
            // 2,560,000,000.
            row.FirstValue = static_cast<uint32_t>(t.ValueEnds.size());
            const size_t textBefore = t.Text.size();
            ImportStop stop = ReadRecord(row);
            // Value ends are stored as 32-bit numbers and may have wrapped inside this record, so
            // the whole record is taken back below.
            if (stop == ImportStop::None && t.Text.size() >= UINT32_MAX) stop = ImportStop::TooLarge;
            if (stop != ImportStop::None) {
                t.Text.resize(textBefore);
                t.ValueEnds.resize(row.FirstValue);
                StopAt(stop);
                break;
            }
            // Rows whose values are dropped still widen the table, so Columns holds for all rows
            // read.
            t.Columns = std::max<size_t>(t.Columns, row.Count);
            ++t.RowsRead;
            t.CheckedRead += row.Checked ? 1 : 0;
            if (t.Rows.size() < o_.KeepRows) {
                t.Rows.push_back(row);
            } else {
                t.Text.resize(textBefore);
                t.ValueEnds.resize(row.FirstValue);
            }
        }
        if (t.Refused()) {
            // A refused file gives back no rows, just the reason and the place.
            ImportTable refused;
            refused.Stop = t.Stop;
            refused.StopLine = t.StopLine;
            t = std::move(refused);
        }
        return std::move(table_);
    }

private:
    void StopAt(ImportStop stop) {
        table_.Stop = stop;
        table_.StopLine = table_.RowsRead + 1;
    }

    // One record from pos_.
    ImportStop ReadRecord(ImportRow& row) {
        const size_t start = pos_;
        const char d = o_.Delimiter;
        const size_t n = s_.size();
        std::string& text = table_.Text;
        for (;;) {
            const size_t valueStart = text.size();
            bool quotedValue = false;
            if (o_.Quoted && pos_ < n && s_[pos_] == '"') {
                ImportStop stop = ImportStop::None;
                quotedValue = ReadQuoted(start, stop);
                if (stop != ImportStop::None) return stop;
                // A failed ReadQuoted has appended text but left pos_ on the opening quote, so the
                // value is cut back and read again as plain text.
                if (!quotedValue) text.resize(valueStart);
            }
            if (!quotedValue) {
                size_t i = pos_;
                for (;;) {
                    size_t j = i;
                    while (j < n && !stop_[static_cast<unsigned char>(s_[j])]) ++j;
                    text.append(s_.data() + i, j - i);
                    // A CR is skipped and the value goes on behind it. The delimiter is compared
                    // first, here and for NUL, so a delimiter that is itself one of these bytes
                    // still separates.
                    if (j < n && s_[j] != d && s_[j] == '\r') {
                        i = j + 1;
                        continue;
                    }
                    if (j < n && s_[j] != d && s_[j] == '\0') return ImportStop::NulByte;
                    pos_ = j;
                    break;
                }
            }
            table_.ValueEnds.push_back(static_cast<uint32_t>(text.size()));
            // The value is stored before the check, so the 257th value under the default limit
            // stops reading and Read removes the record.
            if (++row.Count > o_.Limits.MaxColumns) return ImportStop::TooManyValues;
            if (pos_ < n && s_[pos_] == d) {
                row.Checked = true;
                ++pos_;
                // A delimiter at the line end opens no further value: "a;b;" and "a;b" both give
                // two values, while "a;;" gives "a" and an empty one.
                if (!AtLineEnd()) continue;
            }
            break;
        }
        // The line end: CRs, then LF.
        while (pos_ < n && s_[pos_] == '\r') ++pos_;
        // CRs can still stand here after a closing quote or a trailing delimiter.
        if (pos_ < n && s_[pos_] == '\n') ++pos_;
        return ImportStop::None;
    }

    bool AtLineEnd() const {
        size_t i = pos_;
        while (i < s_.size() && s_[i] == '\r') ++i;
        return i >= s_.size() || s_[i] == '\n';
    }

    // A quoted value at pos_, appended to the table's text: false when its quotes do
    // not close before the delimiter or a line end (it is then read as it stands).
    bool ReadQuoted(size_t recordStart, ImportStop& stop) {
        std::string& text = table_.Text;
        const size_t n = s_.size();
        size_t i = pos_ + 1;
        // Without a line break inside, an unclosed quote does not refuse the file, however long
        // the text after it.
        bool lines = false;  // line breaks inside
        while (i < n) {
            // The plain bytes up to the next quote or line break, at once.
            size_t j = i;
            while (j < n && s_[j] != '"' && s_[j] != '\r' && s_[j] != '\n') ++j;
            text.append(s_.data() + i, j - i);
            i = j;
            if (i >= n) break;
            const char c = s_[i];
            if (c == '"') {
                if (i + 1 < n && s_[i + 1] == '"') {
                    text += '"';
                    i += 2;
                    continue;
                }
                ++i;
                size_t after = i;
                while (after < n && s_[after] == '\r') ++after;
                // With ";" as delimiter, "ab" in quotes followed by ";" closes, but followed by
                // "c" it does not, and the value keeps its quotes. CRs before the line feed or the
                // end of the file do not prevent closing.
                const bool closes = i >= n || s_[i] == o_.Delimiter || after >= n || s_[after] == '\n';
                if (!closes) return false;
                pos_ = i;
                return true;
            }
            // CR LF, a lone CR and a lone LF each count as one break and are stored alike.
            i += (c == '\r' && i + 1 < n && s_[i + 1] == '\n') ? 2 : 1;
            text += "\r\n";
            lines = true;
        }
        // Never closed: read as it stands, unless it would have taken more than
        // MaxQuotedSpan bytes of lines, which is no stray quote but a lost one.
        // Past a scan that ends unclosed lie only runs of paired quotes, so each
        // quote there is settled within its own run: the file is read once.
        if (lines && i - recordStart > o_.Limits.MaxQuotedSpan) stop = ImportStop::QuotedTooLong;
        return false;
    }

    std::string_view s_;
    const ImportOptions& o_;
    size_t pos_ = 0;
    std::array<bool, 256> stop_;
    ImportTable table_;
};

} // namespace

bool HasHighByte(std::string_view text) {
    return AsciiRun(reinterpret_cast<const unsigned char*>(text.data()), 0, text.size()) < text.size();
}

// Plain ASCII gives false, since it reads the same either way and needs no conversion.
bool ReadsAsUtf8(std::string_view bytes) { return HasHighByte(bytes) && IsUtf8(bytes); }

bool IsUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        i += AsciiRun(p, i, n);
        if (i >= n) break;
        const Utf8Sequence u = DecodeUtf8(p, i, n);
        if (u.Length == 0) return false;
        i += u.Length;
    }
    return true;
}

ImportTable ReadDelimited(std::string_view bytes, const ImportOptions& options) {
    if (!ReadsAsUtf8(bytes)) return Reader(bytes, options).Read();
    // Removed only after the encoding is settled, because the mark's own bytes count there: a mark
    // followed by plain ASCII makes the file UTF-8.
    if (bytes.starts_with(kBom)) bytes.remove_prefix(kBom.size());
    std::string converted;
    std::vector<size_t> replaced = Utf8ToModelBytes(bytes, converted);
    // Parsing follows the conversion, so the one-byte delimiter is compared with Windows-1252
    // bytes in both cases. The table owns its text and does not depend on converted.
    ImportTable table = Reader(converted, options).Read();
    table.ReplacedLines = std::move(replaced);
    return table;
}

namespace {

// A negative FieldNumber marks the children field. "Anna//Ben/" fills three children, the second
// empty; children past the last piece keep what they held, and an empty value changes none. The
// field index is not checked.
void StoreField(TEnreg& contact, int field, const std::string& value) {
    const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
    if (number >= 0) {
        contact.Text(number) = value;
        return;
    }
    size_t child = 0;
    size_t from = 0;
    while (from < value.size() && child < contact.Children.size()) {
        size_t slash = value.find('/', from);
        if (slash == std::string::npos) slash = value.size();
        contact.Children[child++] = value.substr(from, slash - from);
        from = slash + 1;
    }
}

// Several fields may share a caption, and all of them are returned.
std::vector<int> FieldsOfCaption(const std::string& caption, const TextTables& tables) {
    std::vector<int> fields;
    for (int i = 0; i < kExchangeFieldCount; ++i)
        if (tables.FieldCaption(i) == caption) fields.push_back(i);
    return fields;
}

} // namespace

void AssignImportField(TEnreg& contact, const std::string& value, const std::string& caption,
                       const TextTables& tables) {
    for (int field : FieldsOfCaption(caption, tables)) StoreField(contact, field, value);
}

std::vector<TEnreg> ImportedContacts(const ImportTable& table, const std::vector<std::string>& columnCaptions,
                                     int32_t category, const TextTables& tables) {
    // The fields of each column, found once.
    std::vector<std::vector<int>> columnFields;
    for (const std::string& caption : columnCaptions)
        columnFields.push_back(caption.empty() ? std::vector<int>() : FieldsOfCaption(caption, tables));
    size_t checked = 0;
    for (const ImportRow& row : table.Rows) checked += row.Checked ? 1 : 0;
    std::vector<TEnreg> contacts;
    contacts.reserve(checked);
    // Each contact's texts are gathered as views into the table and stored in one
    // block; a later column of the same field wins, since it is gathered after.
    std::array<std::string_view, kTextFieldCount> texts;
    for (size_t r = 0; r < table.Rows.size(); ++r) {
        const ImportRow& row = table.Rows[r];
        if (!row.Checked) continue;
        texts.fill({});
        bool any = false;
        // Stops at the shorter of the two: values beyond the captions are ignored, and captions
        // beyond a short row leave their fields untouched.
        for (size_t k = 0; k < row.Count && k < columnFields.size(); ++k) {
            const std::string_view value = table.Value(r, k);
            for (int field : columnFields[k]) {
                const int number = kExchangeFields[static_cast<size_t>(field)].FieldNumber;
                any = true;
                if (number >= 0) {
                    texts[static_cast<size_t>(number)] = value;
                    continue;
                }
                // The same cutting at "/" as in StoreField, but on views, so no piece is copied
                // before SetTexts; a change to one belongs in the other.
                size_t child = 0;
                size_t from = 0;
                while (from < value.size() && child < kChildCount) {
                    size_t slash = value.find('/', from);
                    if (slash == std::string_view::npos) slash = value.size();
                    texts[static_cast<size_t>(fnChild1) + child++] = value.substr(from, slash - from);
                    from = slash + 1;
                }
            }
        }
        TEnreg& c = contacts.emplace_back();
        // Skipped when no value of the row met an assigned column; the contact is still added,
        // with just its category set.
        if (any) c.SetTexts(texts);
        c.Category = category;
    }
    return contacts;
}

} // namespace vl
