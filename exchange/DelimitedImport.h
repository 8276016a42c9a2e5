#pragma once
// Reading delimited text for the import window: one contact per line, the values
// separated by one delimiter character, and storing the values of a row into a
// new contact by the field captions given to its columns.
//
// A line ends at LF (a CR before it is dropped, a lone CR is dropped); Ctrl+Z at
// the start of a line ends the file. The file's bytes are Windows-1252, unless
// they read as UTF-8 (ReadsAsUtf8): the text is then converted to Windows-1252,
// less a byte order mark at its start, and a character Windows-1252 cannot hold
// becomes "?" (ImportTable::ReplacedLines says where).
//
// Columns: as many as the longest line has values, not counting the empty value
// after a delimiter that ends a line (the delimited export ends every line with
// one), so the last value of a line without a trailing delimiter is kept. A row
// keeps only its own values: a short line costs what it holds, however wide the
// widest line is. A value may be of any length.
//
// Quoted values (when asked for): a value that starts with a double quote and
// whose closing quote is followed by the delimiter or the end of the line is one
// value, delimiters, line breaks and NUL bytes inside included ("" is one quote;
// a line break inside becomes CR LF). A value whose quotes do not close that way
// is taken as it stands, so values that merely begin with a quote read as before;
// but a quote that never closes, with more than MaxQuotedSpan bytes of lines
// after it, refuses the file (QuotedTooLong). A closed value may be of any length.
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
    size_t MaxQuotedSpan = 1 << 20;    // an unclosed quote over several lines
    size_t MaxRows = 10'000'000;
};

// Why reading stopped before the end of the file.
enum class ImportStop {
    None,
    TooManyLines,    // more than MaxRows lines: the first MaxRows are read
    TooManyValues,   // Line holds more than MaxColumns values: the lines before it are read
    NulByte,         // Line holds a NUL byte (not text): the lines before it are read
    TooLarge,        // the values pass 4 GB at Line: the lines before it are read
    QuotedTooLong,   // a quote at Line never closes, over more than MaxQuotedSpan
                     // bytes of lines: nothing is read
};

struct ImportTable {
    size_t Columns = 0;
    // The rows whose values are kept (ImportOptions::KeepRows), in file order.
    std::vector<ImportRow> Rows;
    // Every row read, kept or not, and of them those holding the delimiter.
    size_t RowsRead = 0;
    size_t CheckedRead = 0;
    ImportStop Stop = ImportStop::None;
    size_t StopLine = 0;  // the row (1-based) where reading stopped
    // The lines of the file (1-based) where a character Windows-1252 cannot hold
    // became "?", in order.
    std::vector<size_t> ReplacedLines;
    // The bytes of all values one after the other, and where each value ends.
    std::string Text;
    std::vector<uint32_t> ValueEnds;

    bool Refused() const { return Stop == ImportStop::QuotedTooLong; }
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
    // The rows whose values the table keeps; the rows after them are read for the
    // columns and counted, their values dropped.
    size_t KeepRows = SIZE_MAX;
};

// Whether a file is read as UTF-8: it is valid UTF-8 and holds a byte above 127
// (a byte order mark is one). A file whose byte order mark is followed by bytes
// that are not UTF-8 is Windows-1252, the mark's bytes its first text.
bool ReadsAsUtf8(std::string_view bytes);
// Whether text holds a byte above 127.
bool HasHighByte(std::string_view text);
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
