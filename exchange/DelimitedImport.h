#pragma once
// Reading delimited text for the import window: one contact per line, the values
// separated by one delimiter character, and storing the values of a row into a
// new contact by the field captions given to its columns.
//
// A line ends at LF (a CR before it is dropped, a lone CR is dropped); Ctrl+Z at
// the start of a line ends the file. The file's bytes are Windows-1252; a file
// that starts with the UTF-8 byte order mark is read as UTF-8.
//
// Columns: as many as the longest line has values, not counting the empty value
// after a delimiter that ends a line (the delimited export ends every line with
// one), so the last value of a line without a trailing delimiter is kept.
//
// Quoted values (when asked for): a value that starts with a double quote and
// whose closing quote is followed by the delimiter or the end of the line is one
// value, delimiters and line breaks inside included ("" is one quote; a line
// break inside becomes CR LF). A value whose quotes do not close that way is
// taken as it stands, so values that merely begin with a quote read as before.
#include "core/Enreg.h"
#include "core/Language.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vl {

struct ImportRow {
    std::vector<std::string> Values;  // value 0 is the row's caption; as many as the table has columns
    bool Checked = false;             // a line holding the delimiter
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
};

struct ImportOptions {
    char Delimiter = ';';
    bool Quoted = true;
    ImportLimits Limits;
};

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
// The same, taking the values out of the table.
std::vector<TEnreg> ImportedContacts(ImportTable&& table, const std::vector<std::string>& columnCaptions,
                                     int32_t category, const TextTables& tables);

} // namespace vl
