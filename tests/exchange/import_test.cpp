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

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

ImportTable Read(const std::string& text, char delimiter = ';', bool quoted = true) {
    ImportOptions o;
    o.Delimiter = delimiter;
    o.Quoted = quoted;
    return ReadDelimited(text, o);
}

std::vector<std::vector<std::string>> Values(const ImportTable& t) {
    std::vector<std::vector<std::string>> v;
    for (const ImportRow& r : t.Rows) v.push_back(r.Values);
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
        EXPECT_EQ(t.Error, "");
        EXPECT_EQ(t.Columns, c.Columns) << c.Text;
        EXPECT_EQ(Values(t), c.Values) << c.Text;
        EXPECT_EQ(Checks(t), c.Checked) << c.Text;
    }
}

TEST(DelimitedImport, QuotedValuesHoldDelimitersQuotesAndLineBreaks) {
    const ImportTable t = Read("\"a;b\";\"say \"\"hi\"\"\";\"two\nlines\";\"\"\r\n\"x\r\ny\";z\r\n");
    EXPECT_EQ(t.Error, "");
    ASSERT_EQ(t.Rows.size(), 2u);
    EXPECT_EQ(t.Rows[0].Values, (std::vector<std::string>{"a;b", "say \"hi\"", "two\r\nlines", ""}));
    EXPECT_EQ(t.Rows[1].Values, (std::vector<std::string>{"x\r\ny", "z", "", ""}));
    // Without quoted values every quote stands.
    EXPECT_EQ(Read("\"a;b\";c\n", ';', false).Rows[0].Values, (std::vector<std::string>{"\"a", "b\"", "c"}));
    // A quote never closed: the line reads as it stands, the next lines as usual.
    const ImportTable open = Read("\"never closed;x\nnext;y\n");
    EXPECT_EQ(open.Error, "");
    EXPECT_EQ(Values(open), (std::vector<std::vector<std::string>>{{"\"never closed", "x"}, {"next", "y"}}));
}

TEST(DelimitedImport, HostileFilesGiveAClearErrorAndTheRowsBeforeTheDamage) {
    const std::string good = "a;b;\nc;d;\n";
    struct Case {
        std::string Damage;
        std::string Says;
    };
    const Case cases[] = {
        {std::string(10000, ';') + "\n", "more than 256 values"},
        {std::string(10 << 20, 'x') + ";\n", "longer than"},
        {"\"" + std::string(2 << 20, 'q') + "\n\n", "quoted value runs over"},
        {std::string("nul\0here;\n", 10), "NUL byte"},
    };
    for (const Case& c : cases) {
        const ImportTable t = Read(good + c.Damage + "e;f;\n");
        EXPECT_NE(t.Error.find(c.Says), std::string::npos) << t.Error;
        EXPECT_NE(t.Error.find("Line 3"), std::string::npos) << t.Error;
        EXPECT_EQ(Values(t), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}}));
    }
    ImportOptions few;
    few.Limits.MaxRows = 2;
    const ImportTable t = ReadDelimited("1;\n2;\n3;\n", few);
    EXPECT_EQ(t.Rows.size(), 2u);
    EXPECT_NE(t.Error, "");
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
    with open(sys.argv[1] + '/' + name + '.csv', 'w', newline='', encoding='cp1252') as f:
        csv.writer(f, **kwargs).writerows(rows)
)";
    const RunResult r = Python(script, {QString::fromStdString(dir.Path().string())});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<std::pair<std::string, char>> files = {
        {"excel", ','}, {"semicolon", ';'}, {"tab", '\t'}, {"all", ';'}, {"unix", '|'}};
    auto w = [](const char* utf8) { return *Utf8ToWin1252(utf8); };
    for (const auto& [name, delimiter] : files) {
        ImportOptions o;
        o.Delimiter = delimiter;
        const ImportTable t = ReadDelimited(ReadWholeFile(dir.File(name + ".csv")), o);
        ASSERT_EQ(t.Error, "") << name;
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
        ASSERT_EQ(t.Error, "");
        EXPECT_EQ(t.Columns, 48u);
        const std::vector<TEnreg> made = ImportedContacts(t, captions, 0, Texts());
        ASSERT_EQ(made.size(), 4u);
        for (size_t k = 0; k < 4; ++k) EXPECT_EQ(made[k], book.Contacts[k]) << k << " quoted " << quoted;
    }
}
