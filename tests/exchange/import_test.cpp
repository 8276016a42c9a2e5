// Reading delimited text for the import: the documented cases, the mends (the last
// column of a line without a trailing delimiter, quoted values, more than ten
// children, hostile files) and files written by Python's csv module and by our
// own delimited export.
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

#include <gtest/gtest.h>

#include "QStringPrinter.h"

using namespace vl;
using namespace vl::test;

namespace {

ImportTable Read(const std::string& text, char delimiter = ';', bool quoted = true) {
    ImportOptions o;
    o.Delimiter = delimiter;
    o.Quoted = quoted;
    return ReadDelimited(text, o);
}

// A row's values, padded to the table's columns.
std::vector<std::string> Padded(const ImportTable& t, size_t row) {
    std::vector<std::string> v = t.Values(row);
    v.resize(t.Columns);
    return v;
}

std::vector<std::vector<std::string>> Values(const ImportTable& t) {
    std::vector<std::vector<std::string>> v;
    for (size_t r = 0; r < t.Rows.size(); ++r) v.push_back(Padded(t, r));
    return v;
}

std::vector<bool> Checks(const ImportTable& t) {
    std::vector<bool> v;
    for (const ImportRow& r : t.Rows) v.push_back(r.Checked);
    return v;
}

const std::string& Caption(int i) { return Texts().FieldCaption(i); }

} // namespace

TEST(DelimitedImport, RowsColumnsAndChecks) {
    struct Case {
        std::string Text;
        size_t Columns;
        std::vector<std::vector<std::string>> Values;
        std::vector<bool> Checked;
    };
    const Case cases[] = {
        {"Smith;John;\r\n", 2, {{"Smith", "John"}}, {true}},
        // The last value of a line without a trailing delimiter is kept.
        {"a;b;c\nd;e;f\n", 3, {{"a", "b", "c"}, {"d", "e", "f"}}, {true, true}},
        {"a;b;c;\nd;\n", 3, {{"a", "b", "c"}, {"d", "", ""}}, {true, true}},
        {";x;", 2, {{"", "x"}}, {true}},
        {"a;b;\r\n\r\nplain line\r\nc;d;\r\n", 2, {{"a", "b"}, {"", ""}, {"plain line", ""}, {"c", "d"}},
         {true, false, false, true}},
        {"no delimiter\r\nat all", 1, {{"no delimiter"}, {"at all"}}, {false, false}},
        {"", 0, {}, {}},
        // CR before LF and a lone CR are dropped; Ctrl+Z at a line start ends the file.
        {"a\rb;c\r\r\n\x1A" "d;e\n", 2, {{"ab", "c"}}, {true}},
        // A quote that does not close a value is an ordinary character.
        {"\"quoted\", street ;x;\n", 2, {{"\"quoted\", street ", "x"}}, {true}},
        {"say \"hi\";'x';\n", 2, {{"say \"hi\"", "'x'"}}, {true}},
    };
    for (const Case& c : cases) {
        const ImportTable t = Read(c.Text);
        EXPECT_EQ(t.Stop, ImportStop::None);
        EXPECT_EQ(t.Columns, c.Columns) << c.Text;
        EXPECT_EQ(Values(t), c.Values) << c.Text;
        EXPECT_EQ(Checks(t), c.Checked) << c.Text;
    }
}

TEST(DelimitedImport, QuotedValuesHoldDelimitersQuotesAndLineBreaks) {
    const ImportTable t = Read("\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\";\"\"\r\n\"x\r\ny\";z\r\n");
    EXPECT_EQ(t.Stop, ImportStop::None);
    ASSERT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(Padded(t, 0), (std::vector<std::string>{"a;b", "say \"hi\"", "two\r\nlines", ""}));
    EXPECT_EQ(Padded(t, 1), (std::vector<std::string>{"x\r\ny", "z", "", ""}));
    // Without quoted values every quote stands.
    EXPECT_EQ(Read("\"a;b\";c\n", ';', false).Values(0), (std::vector<std::string>{"\"a", "b\"", "c"}));
    // A quote never closed: the line reads as it stands, the next lines as usual.
    const ImportTable open = Read("\"never closed;x\nnext;y\n");
    EXPECT_EQ(open.Stop, ImportStop::None);
    EXPECT_EQ(Values(open), (std::vector<std::vector<std::string>>{{"\"never closed", "x"}, {"next", "y"}}));
}

TEST(DelimitedImport, HostileFilesGiveAClearErrorAndTheRowsBeforeTheDamage) {
    const std::string good = "a;b;\nc;d;\n";
    struct Case {
        std::string Damage;
        ImportStop Stop;
    };
    const Case cases[] = {
        {std::string(10000, ';') + "\n", ImportStop::TooManyValues},
        {std::string("nul\0here;\n", 10), ImportStop::NulByte},
    };
    for (const Case& c : cases) {
        const ImportTable t = Read(good + c.Damage + "e;f;\n");
        EXPECT_EQ(t.Stop, c.Stop);
        EXPECT_EQ(t.StopLine, 3u);
        EXPECT_EQ(Values(t), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}}));
    }
    ImportOptions few;
    few.Limits.MaxRows = 2;
    const ImportTable t = ReadDelimited("1;\n2;\n3;\n", few);
    EXPECT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(t.Stop, ImportStop::TooManyLines);
}

// A value of any length is read, on one line or quoted, whatever its line breaks
// span; only a quote that never closes, over more than a megabyte of lines to the
// end of the file, refuses the file before anything is read.
TEST(DelimitedImport, LongValuesAreReadAndOnlyAQuoteThatNeverClosesRefusesTheFile) {
    const std::string big(3 << 20, 'x');
    std::string manyLines, manyLinesRead;  // 2 MB of short lines in one value
    for (int k = 0; k < 200000; ++k) {
        manyLines += "line " + std::to_string(k) + "\n";
        manyLinesRead += "line " + std::to_string(k) + "\r\n";
    }
    const std::pair<std::string, std::string> cases[] = {
        {big, big},
        {"\"" + big + "\"", big},
        {"\"x;\n" + big + "\"", "x;\r\n" + big},
        // Closed after line breaks past the first megabyte.
        {"\"" + big + "\nlast\"", big + "\r\nlast"},
        {"\"" + big + "\r\n\r\n\"\"q\"\"\"", big + "\r\n\r\n\"q\""},
        {"\"" + manyLines + "\"", manyLinesRead},
    };
    for (const auto& [written, read] : cases) {
        const ImportTable t = Read("a;b;\n" + written + ";c;\ne;f;\n");
        EXPECT_EQ(t.Stop, ImportStop::None);
        ASSERT_EQ(t.Rows.size(), 3u);
        EXPECT_TRUE(t.Values(1) == (std::vector<std::string>{read, "c"})) << t.Values(1)[0].substr(0, 40);
        EXPECT_EQ(t.Values(2), (std::vector<std::string>{"e", "f"}));
    }
    // A quote that closes without the delimiter or a line end after it, far on:
    // not a quoted value, read as it stands like a short one.
    const ImportTable stray = Read("a;b;\n\"" + big + "\nx\"y;z\n");
    EXPECT_EQ(stray.Stop, ImportStop::None);
    ASSERT_EQ(stray.Rows.size(), 3u);
    EXPECT_TRUE(stray.Values(1) == std::vector<std::string>{"\"" + big});
    EXPECT_EQ(stray.Values(2), (std::vector<std::string>{"x\"y", "z"}));
    // Never closed: refused, as the many short lines after the quote show.
    for (const std::string& rest : {big + "\n\ne;f;\n", "x\n" + manyLines}) {
        const ImportTable t = Read("a;b;\n\"" + rest);
        EXPECT_EQ(t.Stop, ImportStop::QuotedTooLong);
        EXPECT_EQ(t.StopLine, 2u);
        EXPECT_TRUE(t.Rows.empty());
        EXPECT_TRUE(t.Refused());
    }
}

TEST(DelimitedImport, UTF8FilesAreReadAsUTF8) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string helene = "H\xC3\xA9l\xC3\xA8ne;\xE2\x82\xAC 5;\r\n";  // "Hélène;€ 5;" in UTF-8
    struct Case {
        std::string File;
        bool Utf8;
        std::vector<std::vector<std::string>> Values;  // Windows-1252
        std::vector<size_t> Replaced;                  // the lines where "?" stands for a character
    };
    const Case cases[] = {
        {bom + helene, true, {{"H\xE9l\xE8ne", "\x80 5"}}, {}},
        {helene, true, {{"H\xE9l\xE8ne", "\x80 5"}}, {}},
        {bom + "plain;\r\n", true, {{"plain"}}, {}},
        // Windows-1252, as before: not valid UTF-8, or nothing above 127.
        {"H\xE9l\xE8ne;\x80 5;\r\n", false, {{"H\xE9l\xE8ne", "\x80 5"}}, {}},
        {"a\xC3;b\r\n", false, {{"a\xC3", "b"}}, {}},
        {"plain;\r\n", false, {{"plain"}}, {}},
        // The C1 controls that stand for the bytes Windows-1252 leaves undefined.
        {"\xC2\x81;\xC2\x9D;\n", true, {{"\x81", "\x9D"}}, {}},
        // A character Windows-1252 cannot hold becomes "?", and its line is told.
        {"ok;\r\nChen;\xE4\xB8\xAD;\r\n", true, {{"ok"}, {"Chen", "?"}}, {2}},
        {bom + "ok;\r\n\xF0\x9F\x98\x80;\r\n", true, {{"ok"}, {"?"}}, {2}},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA;x\r\nok;\r\n\xC5\x81;\r\n", true, {{"?\xF3" "d?", "x"}, {"ok"}, {"?"}}, {1, 3}},
        // A byte order mark followed by bytes that are not UTF-8: Windows-1252, the
        // mark's bytes a text (as older imports stored them in contacts).
        {bom + "ok;\r\nbad \xE9;\r\n", false, {{bom + "ok"}, {"bad \xE9"}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadsAsUtf8(c.File), c.Utf8) << Hex(c.File);
        const ImportTable t = Read(c.File);
        EXPECT_EQ(t.Stop, ImportStop::None) << Hex(c.File);
        std::vector<std::vector<std::string>> values;
        for (size_t r = 0; r < t.Rows.size(); ++r) values.push_back(t.Values(r));
        EXPECT_EQ(values, c.Values) << Hex(c.File);
        EXPECT_EQ(t.ReplacedLines, c.Replaced) << Hex(c.File);
    }
}

TEST(DelimitedImport, ShortRowsStayShortBesideAWideOne) {
    // One line of 256 values, then many short ones: each short row holds its own
    // two values, and the table holds no more values than the file.
    std::string file;
    for (int k = 0; k < 256; ++k) file += "v" + std::to_string(k) + ";";
    file += "\r\n";
    constexpr size_t kShort = 100000;
    for (size_t k = 0; k < kShort; ++k) file += "a" + std::to_string(k) + ";b;\r\n";
    const ImportTable t = Read(file);
    ASSERT_EQ(t.Stop, ImportStop::None);
    EXPECT_EQ(t.Columns, 256u);
    ASSERT_EQ(t.Rows.size(), kShort + 1);
    EXPECT_EQ(t.Rows[0].Count, 256u);
    for (size_t r = 1; r < t.Rows.size(); ++r) ASSERT_EQ(t.Rows[r].Count, 2u) << r;
    EXPECT_EQ(t.Value(1, 0), "a0");
    EXPECT_EQ(t.Value(1, 255), "");
    EXPECT_EQ(t.ValueEnds.size(), 256 + 2 * kShort);
    EXPECT_LE(t.ValueEnds.capacity(), 2 * (256 + 2 * kShort));
    EXPECT_LE(t.Text.capacity(), file.size());
    EXPECT_LE(t.Rows.capacity() * sizeof(ImportRow), 2 * (kShort + 1) * sizeof(ImportRow));
}

TEST(DelimitedImport, AssignFieldsByCaption) {
    TEnreg c;
    AssignImportField(c, "Ann//Bob/", Caption(kExchangeChildren), Texts());
    EXPECT_EQ(c.Children[0], "Ann");
    EXPECT_EQ(c.Children[1], "");
    EXPECT_EQ(c.Children[2], "Bob");
    EXPECT_EQ(c.Children[3], "");
    TEnreg d;
    AssignImportField(d, "12/31/1970", Caption(kExchangeBirthday), Texts());
    AssignImportField(d, "12/31/1970", Caption(kExchangeChildren), Texts());
    EXPECT_EQ(d.Birthday, "12/31/1970");
    EXPECT_EQ(d.Children[2], "1970");
    // Twelve pieces: the record's ten children take the first ten, nothing else changes.
    TEnreg e;
    e.Spouse = "kept";
    AssignImportField(e, "1/2/3/4/5/6/7/8/9/10/11/12", Caption(kExchangeChildren), Texts());
    EXPECT_EQ(e.Children[9], "10");
    EXPECT_EQ(e.Spouse, "kept");
    // Letter case counts.
    TEnreg f;
    AssignImportField(f, "x", "first name", Texts());
    EXPECT_EQ(f, TEnreg());

    // Rows to contacts: the right-hand column of two with one caption wins; the category.
    const ImportTable t = Read("Smith;John;111;222;\nplain\n");
    std::vector<std::string> captions = {Caption(1), Caption(0), Caption(9), Caption(9)};
    const std::vector<TEnreg> made = ImportedContacts(t, captions, 3, Texts());
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].Surname, "Smith");
    EXPECT_EQ(made[0].FirstName, "John");
    EXPECT_EQ(made[0].Phone1, "222");
    EXPECT_EQ(made[0].Category, 3);
}

TEST(DelimitedImport, FilesOfPythonsCsvModuleImportIntoTheExactContacts) {
    TempDir dir;
    // Every dialect writes the same three people (cp1252 accents, a delimiter, a
    // quote and a line break inside values).
    const std::string script = R"(
import csv, sys
rows = [['Zoë', 'Müller', 'Rue de l’Église 5\r\nBâtiment B', '12; 13', 'say "hi"'],
        ['Ann', 'Lee', '', '', ''],
        ['Œdipe', 'Roi', 'Thèbes', '€ 5', "it's"]]
for name, kwargs in [('excel', dict(dialect='excel')),
                     ('semicolon', dict(delimiter=';')),
                     ('tab', dict(dialect='excel-tab')),
                     ('all', dict(delimiter=';', quoting=csv.QUOTE_ALL)),
                     ('unix', dict(dialect='unix', delimiter='|'))]:
    for encoding in ['cp1252', 'utf-8', 'utf-8-sig']:
        with open(sys.argv[1] + '/' + name + '-' + encoding + '.csv', 'w', newline='', encoding=encoding) as f:
            csv.writer(f, **kwargs).writerows(rows)
)";
    const RunResult r = Python(script, {QString::fromStdString(dir.Path().string())});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::pair<std::string, char>> files = {
        {"excel", ','}, {"semicolon", ';'}, {"tab", '\t'}, {"all", ';'}, {"unix", '|'}};
    auto w = [](const char* utf8) { return *Utf8ToWin1252(utf8); };
    for (const auto& [dialect, delimiter] : files)
    for (const char* encoding : {"cp1252", "utf-8", "utf-8-sig"}) {
        const std::string name = dialect + "-" + encoding;
        ImportOptions o;
        o.Delimiter = delimiter;
        const ImportTable t = ReadDelimited(ReadWholeFile(dir.File(name + ".csv")), o);
        ASSERT_EQ(t.Stop, ImportStop::None) << name;
        ASSERT_EQ(t.Columns, 5u) << name;
        const std::vector<TEnreg> made =
            ImportedContacts(t, {Caption(0), Caption(1), Caption(4), Caption(22), Caption(2)}, 0, Texts());
        ASSERT_EQ(made.size(), 3u) << name;
        EXPECT_EQ(made[0].FirstName, w("Zoë")) << name;
        EXPECT_EQ(made[0].Surname, w("Müller")) << name;
        EXPECT_EQ(made[0].Street, w("Rue de l’Église 5\r\nBâtiment B")) << name;
        EXPECT_EQ(made[0].Comment, "12; 13") << name;
        EXPECT_EQ(made[0].Title, "say \"hi\"") << name;
        EXPECT_EQ(made[1].FirstName, "Ann") << name;
        EXPECT_EQ(made[1].Street, "") << name;
        EXPECT_EQ(made[2].FirstName, w("Œdipe")) << name;
        EXPECT_EQ(made[2].Comment, w("€ 5")) << name;
        EXPECT_EQ(made[2].Title, "it's") << name;
    }
}

TEST(DelimitedImport, OurOwnExportImportsBackToTheSameContacts) {
    TPhoneBook book;
    for (int k = 0; k < 4; ++k) {
        TEnreg c;
        for (int f = 0; f < kExchangeFieldCount; ++f)
            if (f != kExchangeChildren) c.Text(kExchangeFields[static_cast<size_t>(f)].FieldNumber) = "v" + std::to_string(k * 100 + f) + "\xE9";
        c.Children[0] = "A";
        c.Children[1] = "B";
        c.Title = "\"starts with a quote\" and 'more'";
        book.Contacts.push_back(c);
    }
    book.Contacts[3] = TEnreg();  // an empty contact
    DelimitedOptions o;
    std::vector<std::string> captions;
    for (int f = 0; f < kExchangeFieldCount; ++f) {
        o.Fields.push_back(f);
        captions.push_back(Caption(f));
    }
    const std::string file = ExportDelimited(book, std::vector<int32_t>{0, 1, 2, 3}, o);
    for (bool quoted : {true, false}) {
        const ImportTable t = Read(file, ';', quoted);
        ASSERT_EQ(t.Stop, ImportStop::None);
        EXPECT_EQ(t.Columns, 48u);
        const std::vector<TEnreg> made = ImportedContacts(t, captions, 0, Texts());
        ASSERT_EQ(made.size(), 4u);
        for (size_t k = 0; k < 4; ++k) {
            TEnreg expected = book.Contacts[k];
            // Without quoted values the quotes the export put around a value that
            // starts with one stay.
            if (!quoted && !expected.Title.empty()) expected.Title = "\"\"\"starts with a quote\"\" and 'more'\"";
            EXPECT_EQ(made[k], expected) << k << " quoted " << quoted;
        }
    }
}

namespace {

// The values of a delimited file as Python's csv module reads them (delimiter ";",
// its default quoting; a file with a byte order mark, or valid UTF-8 with a byte
// above 127, as UTF-8, else byte for byte),
// each value as the hexadecimal Windows-1252 bytes it stands for.
std::vector<std::vector<std::string>> PythonCsvRows(const std::string& file) {
    const std::string script = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
def is_utf8(b):
    try:
        b.decode('utf-8')
        return True
    except UnicodeDecodeError:
        return False
utf8 = raw.startswith(b'\xef\xbb\xbf') or (any(c > 127 for c in raw) and is_utf8(raw))
text = raw.decode('utf-8-sig') if utf8 else raw.decode('latin-1')
def cp1252(value):
    if not utf8:
        return value.encode('latin-1')
    out = bytearray()
    for ch in value:
        try:
            out += ch.encode('cp1252')
        except UnicodeEncodeError:
            out.append(ord(ch))  # the C1 controls that stand for the undefined bytes
    return bytes(out)
import io
rows = list(csv.reader(io.StringIO(text, newline=''), delimiter=';'))
print(json.dumps([[cp1252(v).hex().upper() for v in row] for row in rows]))
)";
    const RunResult r = Python(script, {QString::fromStdString(file)});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::vector<std::string>> rows;
    const QJsonArray all = QJsonDocument::fromJson(QByteArray::fromStdString(r.Out)).array();
    for (const auto& row : all) {
        rows.emplace_back();
        for (const auto& v : row.toArray()) rows.back().push_back(v.toString().toStdString());
    }
    return rows;
}

} // namespace

TEST(DelimitedRoundTrip, WhatTheExportWritesTheImportReadsBackValueForValue) {
    // Values that a file without quotes cannot carry as they stand, and ordinary ones.
    const std::vector<std::string> hard = {
        "\"Bob\"", "\"starts with a quote", "ends with a quote\"", "\"", "\"\"", "\"a\"\"b\" c",
        std::string("nul\0inside", 11), std::string("\0", 1), "\x1A" "Ctrl+Z first", "Ctrl+Z \x1A inside",
        "say \"hi\"", "'single'", "back\\slash\\", " blanks ", "", "Ren\xE9 \x80 \x81 \x9D \xFF", "a/b", "=1+2",
    };
    // Values whose Windows-1252 bytes happen to be valid UTF-8 ("Ã©" is C3 A9): a file
    // of such values only must not come back decoded as UTF-8.
    const std::vector<std::string> utf8Like = {"\xC3\xA9", "\"\xE2\x82\xAC\"", "caf\xC3\xA9 \"x", "plain", ""};
    // The same, and then one that is not UTF-8: the file stays Windows-1252.
    const std::vector<std::string> utf8LikeThenNot = {"\xC3\xA9", "\"\xE2\x82\xAC\"", "caf\xC3\xA9 \"x", "plain", "",
                                                      "Ren\xE9"};
    // A first value that begins with the bytes of a UTF-8 byte order mark (older
    // imports left them in contacts), beside other accented letters.
    const std::vector<std::string> bomFirst = {"\xEF\xBB\xBF" "Ann", "Ren\xE9", "\xEF\xBB\xBF", "x"};
    TempDir dir;
    int n = 0;
    for (const auto* values : {&hard, &utf8Like, &utf8LikeThenNot, &bomFirst}) {
        // Each value is the first name of one contact, the comment of the one before
        // and the surname of another, so that a value that starts with a quote
        // stands before one that ends with a quote, in every column.
        TPhoneBook book;
        const size_t count = values->size();
        for (size_t k = 0; k < count; ++k) {
            TEnreg c;
            c.FirstName = (*values)[k];
            c.Comment = (*values)[(k + 1) % count];
            c.Surname = (*values)[(k + 5) % count];
            book.Contacts.push_back(c);
        }
        std::vector<int32_t> all;
        for (int32_t k = 0; k < book.ContactCount(); ++k) all.push_back(k);
        const std::vector<int> fields = {0, 22, 1};  // first name, comment, surname
        for (bool title : {false, true}) {
            DelimitedOptions o;
            o.Fields = fields;
            o.Titles = {"\"First\" name", "Comment", "Surname\""};
            if (values == &bomFirst) o.Titles[0] = "\xEF\xBB\xBF" "First";
            o.ColumnTitle = title;
            const std::string path = dir.File("out" + std::to_string(n++) + ".csv");
            WriteFileAtomically(path, ExportDelimited(book, all, o));
            const std::string file = ReadWholeFile(path);
            // Written in UTF-8 only when its Windows-1252 bytes would read as UTF-8.
            EXPECT_EQ(ReadsAsUtf8(file), values == &utf8Like);
            if (values == &utf8Like) {
                EXPECT_NE(file.find(Win1252ToUtf8("\xC3\xA9")), std::string::npos);
            }

            // The import with its defaults.
            const ImportTable t = ReadDelimited(file, ImportOptions());
            ASSERT_EQ(t.Stop, ImportStop::None);
            ASSERT_EQ(t.Rows.size(), count + (title ? 1 : 0));
            EXPECT_EQ(t.Columns, 3u);
            const size_t first = title ? 1 : 0;
            if (title) {
                EXPECT_EQ(t.Values(0), o.Titles);
            }
            std::vector<std::string> captions;
            for (int f : fields) captions.push_back(Caption(f));
            ImportTable contactsOnly = t;
            if (title) contactsOnly.Rows[0].Checked = false;
            const std::vector<TEnreg> made = ImportedContacts(contactsOnly, captions, 0, Texts());
            ASSERT_EQ(made.size(), count);
            for (size_t k = 0; k < count; ++k) {
                const TEnreg& c = book.Contacts[k];
                EXPECT_TRUE(t.Rows[first + k].Checked);
                EXPECT_EQ(made[k].FirstName, c.FirstName) << Hex(c.FirstName) << " title " << title;
                EXPECT_EQ(made[k].Comment, c.Comment) << Hex(c.Comment) << " title " << title;
                EXPECT_EQ(made[k].Surname, c.Surname) << Hex(c.Surname) << " title " << title;
            }

            // Python's csv module reads the same values (and the empty one after the
            // trailing delimiter).
            const auto rows = PythonCsvRows(path);
            ASSERT_EQ(rows.size(), count + first);
            if (title) {
                EXPECT_EQ(rows[0], (std::vector<std::string>{Hex(o.Titles[0]), Hex(o.Titles[1]), Hex(o.Titles[2]), ""}));
            }
            for (size_t k = 0; k < count; ++k) {
                const TEnreg& c = book.Contacts[k];
                EXPECT_EQ(rows[first + k], (std::vector<std::string>{Hex(c.FirstName), Hex(c.Comment), Hex(c.Surname), ""}))
                    << Hex(c.FirstName);
            }
        }
    }
}
