#pragma once
// Reading delimited text for the import window: one contact per line, the values
// separated by one delimiter character, and storing the values of a row into a
// new contact by the field captions given to its columns.
//
// A line ends at LF (a CR before it is dropped, a lone CR is dropped); Ctrl+Z at
// the start of a line ends the file. The file's bytes are Windows-1252, unless it
// reads as UTF-8 (ReadsAsUtf8): it is then converted to Windows-1252, and refused
// as a whole when it holds a character that Windows-1252 cannot hold.
//
// Columns: as many as the longest line has values, not counting the empty value
// after a delimiter that ends a line (the delimited export ends every line with
// one), so the last value of a line without a trailing delimiter is kept. A row
// keeps only its own values: a short line costs what it holds, however wide the
// widest line is.
//
// Quoted values (when asked for): a value that starts with a double quote and
// whose closing quote is followed by the delimiter or the end of the line is one
// value, delimiters, line breaks and NUL bytes inside included ("" is one quote;
// a line break inside becomes CR LF). A value whose quotes do not close that way
// is taken as it stands, so values that merely begin with a quote read as before.
// A NUL byte outside a quoted value marks a file that is not text.
#include "core/Enreg.h"
#include "core/Language.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ImportRow {
    uint32_t FirstValue = 0;  // the row's first value among the table's values
    uint32_t Count = 0;       // its values, at most the table's columns; value 0 is the row's caption
    bool Checked = false;     // a line holding the delimiter
};

struct ImportLimits {
    size_t MaxColumns = 256;
    size_t MaxLineBytes = 1 << 20;     // one line, quoted line breaks included
    size_t MaxRows = 10'000'000;
};

struct ImportTable {
    size_t Columns = 0;
    std::vector<ImportRow> Rows;
    // Why reading stopped early (the rows before the damage are kept), else empty.
    std::string Error;
    // The bytes of all values one after the other, and where each value ends.
    std::string Text;
    std::vector<uint32_t> ValueEnds;

    // Value k of a row: empty past the row's own values.
    std::string_view Value(size_t row, size_t k) const {
        const ImportRow& r = Rows[row];
        if (k >= r.Count) return {};
        const size_t i = r.FirstValue + k;
        const size_t from = i == 0 ? 0 : ValueEnds[i - 1];
        return std::string_view(Text).substr(from, ValueEnds[i] - from);
    }
    // A row's own values.
    std::vector<std::string> Values(size_t row) const {
        std::vector<std::string> v;
        for (size_t k = 0; k < Rows[row].Count; ++k) v.emplace_back(Value(row, k));
        return v;
    }
};

struct ImportOptions {
    char Delimiter = ';';
    bool Quoted = true;
    ImportLimits Limits;
};

// Whether a file is read as UTF-8: it starts with the UTF-8 byte order mark, or it
// is valid UTF-8 and holds a byte above 127.
bool ReadsAsUtf8(std::string_view bytes);
// Whether bytes are valid UTF-8 (no broken, overlong or surrogate sequence).
bool IsUtf8(std::string_view bytes);

ImportTable ReadDelimited(std::string_view bytes, const ImportOptions& options);

// Stores value into the field (or fields) whose caption (captions 0 to 47 of
// tables) equals caption exactly. The children take the pieces of the value cut
// at "/" (a slash at the end adds no piece; pieces past the tenth are dropped).
void AssignImportField(TEnreg& contact, const std::string& value, const std::string& caption,
                       const TextTables& tables);

// One new contact per checked row: value k goes to the field named by
// columnCaptions[k] (a column of the right keeps its value over one of the left
// with the same caption), the category is category.
std::vector<TEnreg> ImportedContacts(const ImportTable& table, const std::vector<std::string>& columnCaptions,
                                     int32_t category, const TextTables& tables);

} // namespace vl
