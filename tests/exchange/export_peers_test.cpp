// The export files read by real peers: the SQL script run by a MariaDB server the
// test starts and by SQLite, delimited text read by Python's csv module, HTML
// parsed by Python's html.parser.
#include "exchange/ContactExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ExportFields.h"

#include "core/FileIO.h"
#include "core/Language.h"
#include "core/TextCodec.h"

#include "ExchangePeers.h"
#include "core/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

// Field numbers in ascending order, the column order that HexSelect asks for and ExpectedHexRows
// writes.
std::vector<int> AllFields() {
    std::vector<int> f;
    for (int i = 0; i < kExchangeFieldCount; ++i) f.push_back(i);
    return f;
}

// Three contacts with every field set, the second and third with hostile values.
TPhoneBook HostileBook(bool backslashes) {
    TPhoneBook book;
    for (int k = 0; k < 3; ++k) {
        TEnreg c;
        // Contact 1, field 4 becomes "c1f4" plus the byte E9, so a value that lands in the wrong
        // row or column shows up in the comparison. E9 also makes each value non-ASCII.
        for (int n = 0; n < kTextFieldCount; ++n) c.Text(n) = "c" + std::to_string(k) + "f" + std::to_string(n) + "\xE9";
        book.Contacts.push_back(c);
    }
    book.Contacts[1].FirstName = "a'b";
    book.Contacts[1].Comment = "first line\r\nsecond 'line'";
    book.Contacts[1].Street = "\"quoted\"; street\r\n";
    if (backslashes) {
        // A value that is one backslash: copied as it stands into a literal, it would escape the
        // closing quote for a server that reads escapes, and the surname after it would then be
        // read as SQL.
        book.Contacts[2].FirstName = "\\";
        book.Contacts[2].Surname = ", 1, 1); DROP TABLE Sample; -- ";
        book.Contacts[2].Title = "\\'";
        // The length is given because the value holds a NUL, where a plain C string would end: 3
        // letters, NUL, 4 letters, a blank, 1A and the backslash make 11 bytes.
        book.Contacts[2].Comment = std::string("nul\0byte \x1A\\", 11);
    } else {
        // The same kind of value built from quotes alone, for the pass that wants a book without
        // backslashes.
        book.Contacts[2].Surname = "', '1'); DROP TABLE Sample; -- ";
    }
    return book;
}

// Positions of the contacts in the book, not field numbers: it fits the three contacts of
// HostileBook.
const std::vector<int32_t> kAll = {0, 1, 2};

// The text a peer must print for HexSelect: tabs between columns, a line feed after each row, and
// last the row number, which starts at 1 while the contacts start at 0. Values are in hexadecimal
// so that a line break or NUL inside one cannot be taken for a separator.
std::string ExpectedHexRows(const TPhoneBook& book) {
    std::string rows;
    for (size_t k = 0; k < book.Contacts.size(); ++k) {
        for (int f = 0; f < kExchangeFieldCount; ++f) {
            rows += Hex(ExchangeFieldValue(book.Contacts[k], f, "/"));
            rows += '\t';
        }
        rows += std::to_string(k + 1) + "\n";
    }
    return rows;
}

// Builds the query whose answer ExpectedHexRows predicts. The separator also follows the last
// field, since NUM comes after it. Without ORDER BY the server could return the rows in another
// order and the comparison would fail by chance.
std::string HexSelect(const std::string& hexFunction, const std::string& concat) {
    std::string select = "SELECT ";
    for (int f = 0; f < kExchangeFieldCount; ++f) {
        select += hexFunction + "(" + std::string(kExchangeFields[static_cast<size_t>(f)].Column) + ")";
        select += concat;
    }
    select += "NUM FROM Sample ORDER BY NUM;";
    return select;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If the program
// failed, its output normally does not parse, the document is null, and the size checks in the
// callers stop the test.
QJsonDocument JsonOf(const RunResult& r) {
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.Out));
}

QString Utf8(const std::string& win1252) { return QString::fromStdString(Win1252ToUtf8(win1252)); }

} // namespace

// Client and server both work in latin1 here, so the bytes stored in the columns can be compared
// one for one with the bytes in the book.
TEST(SqlScriptPeers, MariaDbRunsTheScriptAndGivesBackEveryByte) {
    MariaDbServer server;
    ASSERT_EQ(server.Error(), "");
    ASSERT_EQ(server.Client("CREATE DATABASE vl;").ExitCode, 0);
    const TPhoneBook book = HostileBook(true);
    SqlOptions o;
    o.Fields = AllFields();
    o.Drop = o.Create = true;
    const std::string script = ExportSqlScript(book, kAll, o);
    RunResult r = server.Client(script, "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    // The rows, as hexadecimal bytes of every column and the position number.
    r = server.Client(HexSelect("HEX", ", "), "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, ExpectedHexRows(book));

    // The update script finds the rows by their number and leaves the table standing.
    TPhoneBook changed = book;
    // The new ending has a backslash, a quote and a line break, so the values of the update script
    // need the same care as the inserted ones.
    for (TEnreg& c : changed.Contacts) c.Surname += "\\'\r\n";
    // Drop and Create stay set on purpose: a script that dropped the table and then only updated
    // would find no rows, and the comparison below would fail.
    o.Update = true;
    r = server.Client(ExportSqlScript(changed, kAll, o), "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = server.Client(HexSelect("HEX", ", "), "vl");
    EXPECT_EQ(r.Out, ExpectedHexRows(changed));
}

// GBK and Big5 read the bytes BF 5C as one character: a client in either character
// set must not see the backslash that follows BF in a value, or the quote after it
// closes the literal and the rest of the value runs as statements.
TEST(SqlScriptPeers, AClientInAMultiByteCharacterSetLoadsTheScriptAsItStands) {
    MariaDbServer server;
    ASSERT_EQ(server.Error(), "");
    TPhoneBook book;
    // The second value has no backslash of its own: escaping its quote as 5C 27 would put 5C after
    // BF, GBK would join those two, and the quote would stand bare. The third ends in A1 5C:
    // doubled to A1 5C 5C, the first 5C joins A1 and the second escapes the closing quote. The
    // fourth ends in a lead byte right before the closing quote.
    for (const char* surname : {"\xBF\\'; DROP TABLE Sample; -- ", "\xBF'); DROP TABLE Sample; -- ",
                                "\x81\\', '9'); DROP TABLE Sample; -- \xA1\\", "\xE9t\xE9 \x80 \xFF\xBF", "plain"}) {
        TEnreg c;
        c.FirstName = "Ren\xE9\xBF";
        c.Surname = surname;
        c.Comment = "line\r\nbreak \xBF\\";
        book.Contacts.push_back(c);
    }
    const std::vector<int32_t> all = {0, 1, 2, 3, 4};
    SqlOptions o;
    // The select below names NAME, SURNAME and COMMENT in this same order; change both together,
    // because the expected rows are built from this list.
    o.Fields = {0, 1, 22};
    o.Drop = o.Create = true;
    const std::string script = ExportSqlScript(book, all, o);
    // Like ExpectedHexRows, but limited to the fields chosen in the options.
    auto expected = [&](const TPhoneBook& b) {
        std::string rows;
        for (size_t k = 0; k < b.Contacts.size(); ++k) {
            for (int f : o.Fields) rows += Hex(ExchangeFieldValue(b.Contacts[k], f, "/")) + "\t";
            rows += std::to_string(k + 1) + "\n";
        }
        return rows;
    };
    const std::string select = "SELECT HEX(NAME), HEX(SURNAME), HEX(COMMENT), NUM FROM Sample ORDER BY NUM;";
    int n = 0;
    // One script, built once, is loaded under four client character sets. In gbk and big5 a
    // backslash byte can be the second half of a character; in latin1 and utf8mb4 it cannot.
    for (const std::string charset : {"gbk", "big5", "latin1", "utf8mb4"}) {
        const std::string database = "vl" + std::to_string(n++);
        ASSERT_EQ(server.Client("CREATE DATABASE " + database + ";").ExitCode, 0);
        RunResult r = server.Client(script, database, charset);
        // EXPECT lets the test go on after a failed load, so that the select can still tell
        // whether the table survived.
        EXPECT_EQ(r.ExitCode, 0) << charset << ": " << r.Err;
        // Read back through the default latin1 client; the answer is hexadecimal digits, so the
        // character set under test plays no part in it.
        r = server.Client(select, database);
        ASSERT_EQ(r.ExitCode, 0) << charset << ": the table is gone: " << r.Err;
        EXPECT_EQ(r.Out, expected(book)) << charset;
        // The update script too.
        TPhoneBook changed = book;
        // Adds the bytes BF 5C 27, the joining pair followed by a quote, to the surnames that the
        // update script writes.
        for (TEnreg& c : changed.Contacts) c.Surname += "\xBF\\'";
        SqlOptions u = o;
        u.Update = true;
        r = server.Client(ExportSqlScript(changed, all, u), database, charset);
        EXPECT_EQ(r.ExitCode, 0) << charset << ": " << r.Err;
        r = server.Client(select, database);
        ASSERT_EQ(r.ExitCode, 0) << charset << ": the table is gone: " << r.Err;
        EXPECT_EQ(r.Out, expected(changed)) << charset;
    }
    // Into a UTF-8 table the latin1 values arrive as the characters they stand for.
    ASSERT_EQ(server.Client("CREATE DATABASE u CHARACTER SET utf8mb4;").ExitCode, 0);
    // Loaded by a gbk client into a utf8mb4 table, E9 and BF must still arrive as é and ¿. The
    // expected hexadecimal is 52656E C3A9 C2BF without the blanks; bytes taken as GBK would give
    // other characters.
    ASSERT_EQ(server.Client(script, "u", "gbk").ExitCode, 0);
    const RunResult r = server.Client("SELECT HEX(NAME) FROM Sample WHERE NUM = 1;", "u");
    EXPECT_EQ(r.Out, Hex(Win1252ToUtf8("Ren\xE9\xBF")) + "\n");
}

// A server that reads backslashes as plain characters (NO_BACKSLASH_ESCAPES)
// stores the same bytes as one that reads them as escapes.
TEST(SqlScriptPeers, MariaDbWithoutBackslashEscapesGivesBackEveryByte) {
    MariaDbServer server({"--sql-mode=NO_BACKSLASH_ESCAPES"});
    ASSERT_EQ(server.Error(), "");
    RunResult r = server.Client("SELECT @@GLOBAL.sql_mode;");
    // Makes sure that the option took effect; otherwise the test would pass in the default mode
    // and prove nothing about this one.
    ASSERT_NE(r.Out.find("NO_BACKSLASH_ESCAPES"), std::string::npos) << r.Out;
    ASSERT_EQ(server.Client("CREATE DATABASE vl;").ExitCode, 0);
    const TPhoneBook book = HostileBook(true);
    SqlOptions o;
    o.Fields = AllFields();
    o.Drop = o.Create = true;
    r = server.Client(ExportSqlScript(book, kAll, o), "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = server.Client(HexSelect("HEX", ", "), "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, ExpectedHexRows(book));

    TPhoneBook changed = book;
    // Five bytes with the NUL in the middle, hence the explicit length. The NUL in an updated
    // value is what this adds to the update in the default mode.
    for (TEnreg& c : changed.Contacts) c.Surname += std::string("\\'\0\r\n", 5);
    o.Update = true;
    r = server.Client(ExportSqlScript(changed, kAll, o), "vl");
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    r = server.Client(HexSelect("HEX", ", "), "vl");
    EXPECT_EQ(r.Out, ExpectedHexRows(changed));
}

TEST(SqlScriptPeers, SqliteStoresBackslashesAndNulAsTheyStand) {
    for (const bool backslashes : {false, true}) {
        TempDir dir;
        const TPhoneBook book = HostileBook(backslashes);
        SqlOptions o;
        o.Fields = AllFields();
        o.Drop = o.Create = true;
        const std::string script = ExportSqlScript(book, kAll, o);
        // Holds even when the book has both bytes: a backslash means different things to different
        // servers, and sqlite3_exec takes a C string, so a NUL would cut the script short.
        ASSERT_EQ(script.find('\\'), std::string::npos);
        ASSERT_EQ(script.find('\0'), std::string::npos);
        // The library itself: the sqlite3 shell would drop the CR of a CR LF inside a value.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.File("t.db").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        ASSERT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        std::string rows;
        // The lambda captures nothing, so it converts to the C callback that sqlite3_exec expects;
        // the output string travels through the void pointer instead. A return value other than 0
        // would abort the query.
        auto row = [](void* out, int columns, char** values, char**) {
            auto& text = *static_cast<std::string*>(out);
            for (int c = 0; c < columns; ++c) {
                // SQLite passes a null pointer for an SQL NULL, which must not be appended as a
                // string. The word NULL is not hexadecimal, so such a column cannot match by
                // accident.
                text += values[c] ? values[c] : "NULL";
                // Tab between columns and line feed after the last, as the mariadb client prints
                // them, so that ExpectedHexRows serves both databases.
                text += c + 1 < columns ? "\t" : "\n";
            }
            return 0;
        };
        ASSERT_EQ(sqlite3_exec(db, HexSelect("hex", ", ").c_str(), row, &rows, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_close(db);
        EXPECT_EQ(rows, ExpectedHexRows(book)) << backslashes;
    }
}

TEST(DelimitedPeers, PythonCsvReadsTheChosenFieldsOfEachContact) {
    TempDir dir;
    TPhoneBook book = HostileBook(true);
    book.Contacts[0].Company = "Caf\xE9 \x80 \x9C";  // cp1252 letters outside Latin-1
    DelimitedOptions o;
    // Out of numerical order on purpose: the columns must follow this list, not the field numbers.
    o.Fields = {1, 0, 23, 22, 4, 46};
    o.ColumnTitle = true;
    for (int f : o.Fields) o.Titles.push_back(Texts().FieldCaption(f));
    const std::string file = dir.File("out.csv");
    WriteFileAtomically(file, ExportDelimited(book, kAll, o));
    // With newline='' Python hands the line ends to the csv module untranslated.
    const std::string script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    rows = list(csv.reader(f, delimiter=';'))
print(json.dumps(rows))
)";
    const QJsonArray rows = JsonOf(Python(script, {QString::fromStdString(file)})).array();
    // One row of titles and three contacts.
    ASSERT_EQ(rows.size(), 4);
    auto cell = [&](int row, int col) { return rows[row].toArray()[col].toString(); };
    for (int col = 0; col < 6; ++col) EXPECT_EQ(cell(0, col), Utf8(o.Titles[static_cast<size_t>(col)]));
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(rows[k + 1].toArray().size(), 7) << "a value split a column";  // the trailing delimiter
        for (int col = 0; col < 6; ++col) {
            std::string v = ExchangeFieldValue(book.Contacts[static_cast<size_t>(k)], o.Fields[static_cast<size_t>(col)], "/");
            // Repeats on the expected value what the export does: a semicolon becomes a comma and
            // CR LF one blank, so the street of contact 1 ends as "street" and a blank. Both loops
            // end because neither replacement contains what is searched for.
            for (size_t at; (at = v.find(';')) != std::string::npos;) v[at] = ',';
            for (size_t at; (at = v.find("\r\n")) != std::string::npos;) v.replace(at, 2, " ");
            EXPECT_EQ(cell(k + 1, col), Utf8(v)) << k << " " << col;
        }
        EXPECT_EQ(cell(k + 1, 6), "");
    }
}

// A delimiter replaced by nothing, or a line break made a blank that is the
// delimiter, joins the bytes around it: the file's encoding follows the bytes as
// written, so that the import and Python's csv read back what was written, never
// a character the joined bytes happen to spell in UTF-8.
TEST(DelimitedPeers, BytesJoinedByARemovedDelimiterReadBackAsWritten) {
    // Values, Written and Surname hold Windows-1252 bytes, also where the file itself is UTF-8:
    // both readers turn what they read back into that code page before it is compared.
    struct Case {
        std::string Delimiter, Replacement;
        std::vector<std::string> Values;  // the first names of as many contacts
        std::vector<std::string> Written; // the values as the file carries them
        bool Utf8;                        // whether the file is written in UTF-8
        std::string Surname = "x";        // every contact's
    };
    // In the first case, removing # from C3 23 AC leaves C3 AC, which a reader would take for the
    // UTF-8 form of ì. The file is therefore written in UTF-8, as C3 83 C2 AC, and reads back as
    // the two characters à and ¬. With E9 in another contact the bytes are not valid UTF-8 as a
    // whole, so Windows-1252 cannot be mistaken and is kept.
    const Case cases[] = {
        {"#", "", {"\xC3#\xAC"}, {"\xC3\xAC"}, true},  // "Ã#¬", once read back as "ì"
        {"#", "", {"\xC3#\xAC", "plain"}, {"\xC3\xAC", "plain"}, true},
        {";", "", {"caf\xC3;\xA9", "\xE2;\x82;\xAC 5", "\xF0;\x9F;\x98;\x80"},
         {"caf\xC3\xA9", "\xE2\x82\xAC 5", "\xF0\x9F\x98\x80"}, true},
        {" ", "", {"\xC3\r\n\xA9", "\xC3\n\xA9 \xC2\r\xA0"}, {"\xC3\xA9", "\xC3\xA9\xC2\xA0"}, true},
        // A value that is not UTF-8 however joined keeps the file Windows-1252.
        {"#", "", {"\xC3#\xAC", "Ren\xE9"}, {"\xC3\xAC", "Ren\xE9"}, false},
        {"#", "", {"\xC3##\xAC\xAC"}, {"\xC3\xAC\xAC"}, false},
        // Nothing joined: a replacement keeps the bytes apart.
        {"#", ",", {"\xC3#\xAC"}, {"\xC3,\xAC"}, false},
        // A delimiter above 127 joins the bytes of the values on either side.
        {"\xA9", "", {"\xC3", "x\xC3\xA9"}, {"\xC3", "x\xC3"}, true, "\xC3"},
        {"\xA9", "", {"\xC3", "\xE9"}, {"\xC3", "\xE9"}, false, "\xC3"},
    };
    // The script judges the encoding by the whole file: UTF-8 if it decodes and has a byte above
    // 127. Otherwise it uses latin-1, which maps each byte to the same number, whereas Python's
    // cp1252 refuses a few bytes. The cells come back as hexadecimal, so JSON adds no encoding of
    // its own.
    const std::string script = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
try:
    raw.decode('utf-8')
    utf8 = any(c > 127 for c in raw)
except UnicodeDecodeError:
    utf8 = False
text = raw.decode('utf-8') if utf8 else raw.decode('latin-1')
delimiter = bytes.fromhex(sys.argv[2]).decode('cp1252' if utf8 else 'latin-1')
def cp1252(value):
    return value.encode('cp1252') if utf8 else value.encode('latin-1')
import io
rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=delimiter))
print(json.dumps([[cp1252(v).hex().upper() for v in row] for row in rows]))
)";
    TempDir dir;
    int n = 0;
    for (const Case& c : cases) {
        const std::string where = Hex(c.Delimiter) + " " + Hex(c.Values[0]);
        TPhoneBook book;
        std::vector<int32_t> all;
        for (const std::string& v : c.Values) {
            TEnreg contact;
            contact.FirstName = v;
            contact.Surname = c.Surname;
            // Taken before the push, the count is the position the new contact is about to get.
            all.push_back(book.ContactCount());
            book.Contacts.push_back(contact);
        }
        DelimitedOptions o;
        o.Fields = {0, 1};
        o.Delimiter = c.Delimiter;
        o.Replacement = c.Replacement;
        ASSERT_EQ(DelimitedOptionsProblem(o), "") << where;
        const std::string path = dir.File("joined" + std::to_string(n++) + ".csv");
        WriteExportFile(path, [&](const ExportSink& sink) { ExportDelimited(book, all, o, sink); });
        const std::string file = ReadWholeFile(path);
        EXPECT_EQ(ReadsAsUtf8(file), c.Utf8) << where;
        // The export that picks the encoding itself must give the same bytes as the one told which
        // encoding to use.
        EXPECT_EQ(file, ExportDelimitedAs(book, all, o, c.Utf8)) << where;

        ImportOptions io;
        // The delimiters in the table are one byte long, so the first byte is the whole delimiter.
        io.Delimiter = c.Delimiter[0];
        const ImportTable t = ReadDelimited(file, io);
        ASSERT_EQ(t.Rows.size(), c.Values.size()) << where;
        EXPECT_TRUE(t.ReplacedLines.empty()) << where;
        for (size_t k = 0; k < c.Values.size(); ++k) {
            EXPECT_EQ(Hex(std::string(t.Value(k, 0))), Hex(c.Written[k])) << where;
            EXPECT_EQ(t.Value(k, 1), c.Surname) << where;
        }

        const RunResult r = Python(script, {QString::fromStdString(path), QString::fromStdString(Hex(c.Delimiter))});
        ASSERT_EQ(r.ExitCode, 0) << r.Err;
        const QJsonArray rows = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).array();
        ASSERT_EQ(rows.size(), static_cast<int>(c.Values.size())) << where;
        for (size_t k = 0; k < c.Values.size(); ++k) {
            const QJsonArray row = rows[static_cast<int>(k)].toArray();
            // Two fields and the empty cell after the trailing delimiter.
            ASSERT_EQ(row.size(), 3) << where;
            EXPECT_EQ(row[0].toString().toStdString(), Hex(c.Written[k])) << where;
            EXPECT_EQ(row[1].toString().toStdString(), Hex(c.Surname)) << where;
        }
    }
}

TEST(HtmlPeers, HtmlParserSeesTheValuesAsTextAndNoElementFromThem) {
    TempDir dir;
    TPhoneBook book = HostileBook(true);
    book.Contacts[0].FirstName = "<script>alert(1)</script>";
    // The marker at the end checks that a value is not expanded a second time: it has to reach the
    // cell as plain text.
    book.Contacts[0].Surname = "<img src=x onerror=alert(2)> & $$FILEPATH";
    // This goes into the title attribute of the row, where an unescaped quote would end the
    // attribute and start a new one.
    book.Contacts[1].Company = "\" onmouseover=\"alert(3)";
    // Control characters reach the page as the replacement character, never as they stand.
    book.Contacts[2].Street = std::string("a\0b\x1B[31mc\x7F\td", 12);
    book.PhoneBookFileName = dir.File("<b>book.kxd");
    // The lines between $$ITEM_BEGIN and $$ITEM_END come out once per contact, the others once.
    const std::vector<std::string> lines = {
        "<html><body><p class=\"file\">$$FILENAME</p><table>",
        "$$ITEM_BEGIN",
        "<tr title=\"$$ITEM_COMPANYNAME\"><td>$$ITEM_NAME</td><td>$$ITEM_SURNAME</td><td>$$ITEM_STREET</td></tr>",
        "$$ITEM_END",
        "</table></body></html>"};
    const std::string file = dir.File("out.html");
    WriteFileAtomically(file, ExpandTemplate(lines, book, kAll));
    // The parser decodes character references itself, so the cells can be compared with the plain
    // values. Text may arrive in several pieces, which is why data is added to the last cell and
    // does not replace it.
    const std::string script = R"(
import json, sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags = []; self.cells = []; self.titles = []; self.files = []; self.where = None
    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag == 'tr': self.titles.append(dict(attrs).get('title'))
        if tag == 'td': self.cells.append(''); self.where = 'td'
        if tag == 'p': self.files.append(''); self.where = 'p'
    def handle_endtag(self, tag):
        self.where = None
    def handle_data(self, data):
        if self.where == 'td': self.cells[-1] += data
        if self.where == 'p': self.files[-1] += data
p = P()
with open(sys.argv[1], encoding='cp1252', newline='') as f:
    p.feed(f.read())
print(json.dumps({'tags': p.tags, 'cells': p.cells, 'titles': p.titles, 'files': p.files}))
)";
    const QJsonObject out = JsonOf(Python(script, {QString::fromStdString(file)})).object();
    QStringList tags;
    for (const auto& t : out["tags"].toArray()) tags << t.toString();
    // Four tags of the page, then tr and three td for each of the three contacts. A script or img
    // element made from a value would appear as an extra name.
    EXPECT_EQ(tags.join(","), "html,body,p,table,tr,td,td,td,tr,td,td,td,tr,td,td,td");
    const QJsonArray cells = out["cells"].toArray();
    ASSERT_EQ(cells.size(), 9);
    for (int k = 0; k < 3; ++k) {
        const TEnreg& c = book.Contacts[static_cast<size_t>(k)];
        EXPECT_EQ(cells[k * 3].toString(), Utf8(c.FirstName));
        EXPECT_EQ(cells[k * 3 + 1].toString(), Utf8(c.Surname));
        // The third street has control characters and does not come back as it was; it is checked
        // on its own below.
        if (k < 2) {
            EXPECT_EQ(cells[k * 3 + 2].toString(), Utf8(c.Street));
        }
        EXPECT_EQ(out["titles"].toArray()[k].toString(), Utf8(c.Company));
    }
    // NUL, 1B and 7F each turn into U+FFFD while the tab stays. The page is read as cp1252, which
    // lacks U+FFFD, so it can only have come from a character reference.
    EXPECT_EQ(cells[8].toString(), QString::fromUtf8("a\uFFFDb\uFFFD[31mc\uFFFD\td"));
    EXPECT_EQ(out["files"].toArray()[0].toString(), "<b>book.kxd");
}
