#pragma once
// The three export writers of the export window: a document made from a template
// (HTML as a rule), delimited text and an SQL script. Each turns the export
// selection into the bytes of the file (Windows-1252, CR LF line ends); the
// window writes them with WriteFileAtomically, so a failed write leaves the old file.
//
// The export selection: contact indexes into book.Contacts in the order the
// contact tree shows them. An index the book does not have (a contact deleted
// since the selection was made) is skipped.
#include "core/DateTime.h"
#include "core/PhoneBook.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vl {

using ExportSelectionView = std::span<const int32_t>;

// Where a writer hands its bytes, piece by piece, in order.
using ExportSink = std::function<void(std::string_view)>;

// Writes path through a temporary file beside it, renamed over it once write has
// handed on every piece and the data reached the disk; on any failure the old
// file stays and the temporary one is removed. A file it replaces keeps its mode;
// a new file gets the mode the umask allows (0666 less the umask). Throws EInOutError.
void WriteExportFile(const std::string& path, const std::function<void(const ExportSink&)>& write);
// The mode WriteExportFile gives path.
mode_t ModeForExportFile(const std::string& path);

// ---- template export ----

// The lines that split a template: the last line containing "$$ITEM_BEGIN" and the
// last containing "$$ITEM_END" (-1 when none does). Messages holds the numbers of
// the language messages to show, in order: 6 no begin line, 7 no end line, 8 the
// end line before the begin line. A template is written only when Messages is empty
// and Begin < End.
struct TemplateMarkers {
    int Begin = -1;
    int End = -1;
    std::vector<int> Messages;
    bool Writable() const { return Begin >= 0 && End >= 0 && Begin < End; }
};
TemplateMarkers FindTemplateMarkers(const std::vector<std::string>& lines);

// The document of a template whose markers are writable: the head, the begin line
// without its marker, the item block once per selected contact, the end line
// without its marker and the foot. Tags are replaced in one pass over the template
// text, so a value is never read as a tag; values are HTML-escaped (the children
// are joined by a literal "<BR>"). now gives the time of "$$DATE" and "$$TIME",
// asked once per line. Throws std::invalid_argument for markers that are not writable.
std::string ExpandTemplate(const std::vector<std::string>& lines, const TPhoneBook& book,
                           ExportSelectionView selection, const std::function<TDateTime()>& now = Now);
void ExpandTemplate(const std::vector<std::string>& lines, const TPhoneBook& book, ExportSelectionView selection,
                    const ExportSink& sink, const std::function<TDateTime()>& now = Now);

// & < > " ' as character references; a control character (tab, line feed and
// carriage return aside, the bytes Windows-1252 leaves undefined included) as the
// reference of the replacement character, U+FFFD: none is written as it stands.
void AppendHtmlEscaped(std::string& out, std::string_view text);

// ---- delimited text ----

struct DelimitedOptions {
    std::vector<int> Fields;          // exchange fields in column order; -1 writes an empty value
    std::vector<std::string> Titles;  // the chosen captions, for the title line
    std::string Delimiter = ";";
    std::string Replacement = ",";
    bool ColumnTitle = false;
};

// Why these options would write a file that cannot be read back (a replacement
// holding the delimiter or a line break), or an empty text when they are fine.
std::string DelimitedOptionsProblem(const DelimitedOptions& options);

// One line per contact: each chosen value, line breaks made blanks and the
// delimiter replaced, followed by the delimiter. The import reads it back value
// for value with its defaults: a value that it would otherwise misread (one that
// starts with a double quote or Ctrl+Z, or holds a NUL byte) is written in double
// quotes, a quote inside doubled. The bytes are Windows-1252; only when the bytes
// so written would read as UTF-8 (ReadsAsUtf8: a book whose texts happen to be
// valid UTF-8, or whose values a removed delimiter joins into UTF-8) is the text
// written in UTF-8, so that it still reads back the same.
std::string ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& options);
void ExportDelimited(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& options,
                     const ExportSink& sink);
// The same in the encoding given (Windows-1252, or UTF-8).
void ExportDelimitedBytes(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& options,
                          const ExportSink& sink, bool utf8);
std::string ExportDelimitedAs(const TPhoneBook& book, ExportSelectionView selection, const DelimitedOptions& options,
                              bool utf8);

// ---- SQL script ----

struct SqlOptions {
    std::string Table = "Sample";
    std::vector<int> Fields;  // exchange fields in column order (no -1)
    bool Drop = false;
    bool Create = false;
    bool Update = false;      // UPDATE statements; drop and create are then never written
};

// A table name the script may write unquoted: a letter or "_", then letters, digits
// and "_", at most 64 characters.
bool IsSqlIdentifier(std::string_view name);
extern const char* const kSqlTableNameMessage;

// A value inside a string literal of the script: ' doubled. Only values that
// AppendSqlLiteral writes as string literals come here: no backslash, no NUL, no
// Ctrl+Z and no byte above 127, so the literal means the same whether the server
// reads backslashes as escapes or not (MySQL's NO_BACKSLASH_ESCAPES, SQLite).
void AppendSqlValue(std::string& out, std::string_view value);

// A value as a literal of the script. The script holds no byte above 127, so that
// no client character set can read a byte of a value together with the quote
// after it (GBK and Big5 read BF 5C as one character), and no backslash, whose
// meaning depends on the server's mode. A value of plain bytes (1 to 127, less
// backslash and Ctrl+Z) is a string literal ('...', AppendSqlValue); any other is
// written as the hexadecimal literal of its bytes, marked as latin1 (MySQL's
// latin1 is Windows-1252) in a comment that MySQL and MariaDB read and other
// databases skip (SQLite stores it as the bytes given).
void AppendSqlLiteral(std::string& out, std::string_view value);
// The script's first line: the connection's character set made latin1 (for
// MySQL and MariaDB; a comment to others).
extern const char* const kSqlScriptCharset;

// The statements, one per line, after kSqlScriptCharset; the script is ASCII. Throws Exception(kSqlTableNameMessage) when the
// table name is not an identifier.
std::string ExportSqlScript(const TPhoneBook& book, ExportSelectionView selection, const SqlOptions& options);
void ExportSqlScript(const TPhoneBook& book, ExportSelectionView selection, const SqlOptions& options,
                     const ExportSink& sink);

} // namespace vl
