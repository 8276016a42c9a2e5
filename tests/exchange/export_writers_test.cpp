// The three export writers against the documented outputs: the template's markers,
// tags and escaping, delimited text and the SQL script, byte for byte.
#include "exchange/ContactExport.h"
#include "exchange/DelimitedImport.h"
#include "exchange/ExportFields.h"
#include "exchange/RecentTemplates.h"
#include "exchange/TagInsertion.h"

#include "core/DateTime.h"
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/Settings.h"

#include "core/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vl;

namespace {

// The names are raw Windows-1252 bytes, as later tests pass "Ren\xE9"; fields not set here keep
// the defaults of TEnreg.
TEnreg Contact(const std::string& first, const std::string& surname) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    return c;
}

// The braces in BookOf({c}) copy c into the list, so changing c afterwards leaves a book already
// built as it was.
TPhoneBook BookOf(std::vector<TEnreg> contacts) {
    TPhoneBook book;
    book.Contacts = std::move(contacts);
    return book;
}

// A selection is a list of zero-based positions in Contacts; this one takes the whole book in its
// own order, 0 to ContactCount() - 1, and is empty for an empty book.
std::vector<int32_t> All(const TPhoneBook& book) {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < book.ContactCount(); ++i) s.push_back(i);
    return s;
}

// ExpandTemplate takes its clock as a function, so a constant one makes $$DATE and $$TIME
// predictable: 04/03/2026 and 05:06:07 under the formats the fixture sets.
TDateTime Fixed() { return EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7); }

std::string Expand(const std::vector<std::string>& lines, const TPhoneBook& book, std::vector<int32_t> selection) {
    return ExpandTemplate(lines, book, selection, Fixed);
}

// The date and time formats are settings shared by the whole program, not arguments of
// ExpandTemplate. They are set before each test so that the expected texts depend neither on the
// locale nor on a test run earlier.
class TemplateTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetShortDateFormat("dd/mm/yyyy");
        SetLongTimeFormat("hh:nn:ss");
    }
};

} // namespace

// If one tag began another, a search for the shorter would also match inside the longer and write
// the wrong field. The double loop visits both orders of a pair, so one starts_with per visit is
// enough. Comparing addresses skips just the entry itself; two rows with equal text still fail.
TEST(ExchangeFields, TagsAreDistinctAndNoneBeginsAnother) {
    for (const auto& a : kExchangeFields)
        for (const auto& b : kExchangeFields)
            if (&a != &b) {
                EXPECT_NE(a.Column, b.Column);
                EXPECT_FALSE(b.Tag.starts_with(a.Tag)) << a.Tag << " begins " << b.Tag;
            }
    // Fields are chosen by their position in this table, so two entries with similar meanings are
    // pinned to their places; a reordered table would export the wrong column.
    EXPECT_EQ(kExchangeFields[39].Column, "COMPANYMOBILE");
    EXPECT_EQ(kExchangeFields[14].Column, "CELLULAR");
}

// The rows show when each message is due: 6 when no begin line is found, 7 when no end line is,
// and 8 when End is less than Begin. A lone begin line gives 0 and -1, hence both 7 and 8; with
// neither marker the two are equal at -1, so 8 stays out.
TEST(TemplateMarkers, MessagesFollowTheMissingOrMisplacedMarkers) {
    struct Case {
        std::vector<std::string> Lines;
        int Begin, End;
        std::vector<int> Messages;
    };
    // With repeated markers the last of each counts, so two begins and two ends give 1 and 3.
    // Markers are matched by exact case.
    const Case cases[] = {
        {{"head", "$$ITEM_BEGIN", "x", "$$ITEM_END"}, 1, 3, {}},
        {{"head"}, -1, -1, {6, 7}},
        {{"$$ITEM_BEGIN"}, 0, -1, {7, 8}},
        {{"$$ITEM_END", "$$ITEM_BEGIN"}, 1, 0, {8}},
        {{"$$ITEM_BEGIN $$ITEM_END"}, 0, 0, {}},  // same line: no message, nothing written
        {{"$$ITEM_BEGIN", "$$ITEM_BEGIN", "$$ITEM_END", "$$ITEM_END"}, 1, 3, {}},
        {{"$$item_begin", "$$item_end"}, -1, -1, {6, 7}},
    };
    for (const Case& c : cases) {
        const TemplateMarkers m = FindTemplateMarkers(c.Lines);
        EXPECT_EQ(m.Begin, c.Begin);
        EXPECT_EQ(m.End, c.End);
        EXPECT_EQ(m.Messages, c.Messages);
    }
    EXPECT_FALSE(FindTemplateMarkers({"$$ITEM_BEGIN $$ITEM_END"}).Writable());
}

TEST(HtmlEscape, NoControlCharacterIsWrittenAsItStands) {
    const std::string r = "&#xFFFD;";
    // Values with a NUL are built with their length, since a plain literal would end at the first
    // NUL. Tab, CR and LF are the control characters that pass, and bytes such as 80 or E9 stay
    // single Windows-1252 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {std::string("a\0b", 3), "a" + r + "b"},
        {"\x01\x08\x0B\x0C\x0E\x1B\x1F", r + r + r + r + r + r + r},
        {"\x7F", r},
        {"\x81\x8D\x8F\x90\x9D", r + r + r + r + r},  // undefined in Windows-1252: C1 controls
        {"tab\tline\r\nfeed\n", "tab\tline\r\nfeed\n"},
        {"\x80\x9C\xA0\xE9 <&>\"'", "\x80\x9C\xA0\xE9 &lt;&amp;&gt;&quot;&#39;"},
    };
    for (const auto& [value, written] : cases) {
        std::string out;
        AppendHtmlEscaped(out, value);
        EXPECT_EQ(out, written) << testing::PrintToString(value);
    }
}

// Covers which tags work where. Item tags stay as text in the head, a marker is cut out while the
// rest of its line is kept, and tags are matched by case. A book without a file name gives NA for
// its three file tags.
TEST_F(TemplateTest, HeadItemsAndFootWithTheirTags) {
    TPhoneBook book = BookOf({Contact("Ann", "Lee"), Contact("Bo", "Ray"), Contact("Cy", "Sun")});
    // Ten contacts tell apart the two readings of $$TOTALCONTACTS: the head and foot give the
    // count, 10, while a line in the item block gives one less, 9.
    for (int i = 0; i < 7; ++i) book.Contacts.push_back(Contact("x", "y"));  // 10 contacts
    book.Contacts[2].Children[0] = "A";
    book.Contacts[2].Children[1] = "B";
    const std::vector<std::string> lines = {
        "<h1>$$TOTALCONTACTS $$DATE $$TIME $$FILENAME $$FILEPATH $$FILESIZE $$ITEM_NAME</h1>",
        "<ul>$$ITEM_BEGIN<!-- list -->",
        "<li>$$ITEM_NAME $$ITEM_SURNAME $$ITEM_NAME $$item_name $$TOTALCONTACTS $$ITEM_CHILDREN</li>",
        "$$ITEM_END</ul>",
        "<p>$$TOTALCONTACTS</p>"};
    // The item lines follow the order of the selection, so {2, 0} writes Cy before Ann. All ten
    // children are written, each followed by <BR>, even when empty.
    EXPECT_EQ(Expand(lines, book, {2, 0}),
              "<h1>10 04/03/2026 05:06:07 NA NA NA $$ITEM_NAME</h1>\r\n"
              "<ul><!-- list -->\r\n"
              "<li>Cy Sun Cy $$item_name 9 A<BR>B<BR><BR><BR><BR><BR><BR><BR><BR><BR></li>\r\n"
              "<li>Ann Lee Ann $$item_name 9 <BR><BR><BR><BR><BR><BR><BR><BR><BR><BR></li>\r\n"
              "</ul>\r\n"
              "<p>10</p>\r\n");
    // An empty selection writes everything but the item block.
    EXPECT_EQ(Expand(lines, book, {}).find("<li>"), std::string::npos);
    // Of two begin lines the earlier is an ordinary head line.
    EXPECT_EQ(Expand({"$$ITEM_BEGIN a", "$$ITEM_BEGIN b", "$$ITEM_NAME", "$$ITEM_END"}, book, {0}),
              "$$ITEM_BEGIN a\r\n b\r\nAnn\r\n\r\n");
    EXPECT_THROW(Expand({"$$ITEM_BEGIN $$ITEM_END"}, book, {0}), std::invalid_argument);
}

// The size is looked up when the template is expanded, not kept in the book: the same book gives
// 1234, then -1 once its file is gone, while name and path still come from PhoneBookFileName.
TEST_F(TemplateTest, FileTagsNameTheBookFileAndItsSizeOnDisk) {
    test::TempDir dir;
    TPhoneBook book = BookOf({Contact("A", "B")});
    book.PhoneBookFileName = dir.File("Fri&nds.kxd");
    WriteFileAtomically(book.PhoneBookFileName, std::string(1234, 'x'));
    const std::vector<std::string> lines = {"$$FILENAME|$$FILEPATH|$$FILESIZE", "$$ITEM_BEGIN", "$$ITEM_END"};
    // The file name is expected escaped and the folder as it stands, which holds as long as the
    // temporary folder's path has no character that HTML escapes. The two empty lines are what is
    // left of the marker lines.
    EXPECT_EQ(Expand(lines, book, {}), "Fri&amp;nds.kxd|" + dir.Path().string() + "/|1234\r\n\r\n\r\n");
    std::filesystem::remove(book.PhoneBookFileName);
    EXPECT_EQ(Expand(lines, book, {}), "Fri&amp;nds.kxd|" + dir.Path().string() + "/|-1\r\n\r\n\r\n");
}

// A value is put in after the tags of its line have been found, and the result is not searched
// again. The surname is made of tags, so a second pass would show up in the output.
TEST_F(TemplateTest, ValuesAreEscapedAndNeverReadAsTags) {
    TEnreg c = Contact("<script>alert('x')</script>", "$$ITEM_NAME$$FILEPATH$$DATE");
    c.Street = "1 A & B Road\r\n\"Upper\"";
    c.Children[0] = "<b>";
    TPhoneBook book = BookOf({c});
    // Gives $$FILEPATH something to print: if the tag inside the surname were expanded, this
    // folder would appear in the page.
    book.PhoneBookFileName = "/secret/folder/book.kxd";
    const std::string out =
        Expand({"$$ITEM_BEGIN", "$$ITEM_NAME|$$ITEM_SURNAME|$$ITEM_STREET|$$ITEM_CHILDREN", "$$ITEM_END"}, book, {0});
    EXPECT_EQ(out,
              "\r\n&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;|$$ITEM_NAME$$FILEPATH$$DATE|"
              "1 A &amp; B Road\r\n&quot;Upper&quot;|&lt;b&gt;<BR><BR><BR><BR><BR><BR><BR><BR><BR><BR>\r\n\r\n");
    // A tag that follows "$" is still found.
    EXPECT_EQ(Expand({"$$$ITEM_BEGIN", "$$$ITEM_SURNAME$", "$$ITEM_END"}, BookOf({Contact("a", "b")}), {0}),
              "$\r\n$b$\r\n\r\n");
}

TEST_F(TemplateTest, EveryItemTagGivesItsField) {
    TEnreg c;
    // Each text field holds its own number, so a tag tied to the wrong field gives a visibly wrong
    // value, such as v7 where v6 is due.
    for (int n = 0; n < kTextFieldCount; ++n) c.Text(n) = "v" + std::to_string(n);
    const TPhoneBook book = BookOf({c});
    for (int i = 0; i < kExchangeFieldCount; ++i) {
        const auto& f = kExchangeFields[static_cast<size_t>(i)];
        std::string expected;
        // A negative FieldNumber marks the entry that stands for no single text: it joins the ten
        // children, starting at fnChild1, each with its <BR>.
        if (f.FieldNumber >= 0) expected = "v" + std::to_string(f.FieldNumber);
        else
            for (int k = 0; k < 10; ++k) expected += "v" + std::to_string(fnChild1 + k) + "<BR>";
        EXPECT_EQ(Expand({"$$ITEM_BEGIN", std::string(f.Tag), "$$ITEM_END"}, book, {0}), "\r\n" + expected + "\r\n\r\n")
            << f.Tag;
    }
}

// Each value is followed by the delimiter, the last one too, so a row of two fields holds two
// delimiters and an empty field still leaves its own.
TEST(DelimitedExport, LinesAsDocumented) {
    TEnreg x = Contact("X", "Smith");
    x.PostalCode = "12345";
    x.Comment = "a;b;c";
    x.Street = "1 Road\r\nTown";
    x.Title = "say \"hi\" 'there'";
    x.Children[0] = "A";
    x.Children[1] = "B";
    const TPhoneBook book = BookOf({x, Contact("Y", "")});
    struct Case {
        std::vector<int> Fields;
        std::string D, R;
        bool Title;
        std::string Expected;
    };
    // Fields are numbers in the order they are to be written, as {1, 0} shows. A CR LF pair
    // becomes one blank, and 46 writes the ten children with a slash after each: A and B give
    // "A/B/" and eight more. No fields at all still gives one empty line per contact and one for
    // the titles.
    const Case cases[] = {
        {{0, 6}, ";", ",", false, "X;12345;\r\nY;;\r\n"},
        {{22}, ";", ",", false, "a,b,c;\r\n;\r\n"},
        {{22}, ";", "", false, "abc;\r\n;\r\n"},
        {{4}, ";", ",", false, "1 Road Town;\r\n;\r\n"},
        {{1, 0}, ";", ",", true, "Surname;First name;\r\nSmith;X;\r\n;Y;\r\n"},
        {{0, 6}, "", ",", false, "X12345\r\nY\r\n"},
        {{2}, ";", ",", false, "say \"hi\" 'there';\r\n;\r\n"},
        {{46}, ";", ",", false, "A/B/////////;\r\n//////////;\r\n"},
        {{}, ";", ",", true, "\r\n\r\n\r\n"},
        // A blank delimiter: the blanks standing for line breaks are replaced too.
        {{4, 0}, " ", "_", false, "1_Road_Town X \r\n Y \r\n"},
    };
    for (const Case& c : cases) {
        DelimitedOptions o;
        o.Fields = c.Fields;
        // Titles runs parallel to Fields, one entry for each, in the same order. The "?" is a
        // filler for fields whose title is not printed in these cases.
        for (int f : c.Fields) o.Titles.push_back(f == 1 ? "Surname" : f == 0 ? "First name" : "?");
        o.Delimiter = c.D;
        o.Replacement = c.R;
        o.ColumnTitle = c.Title;
        EXPECT_EQ(ExportDelimited(book, All(book), o), c.Expected) << c.Expected;
    }
}

TEST(DelimitedExport, LoneLineBreaksNeverSplitARow) {
    TEnreg c = Contact("a\rb", "c\nd");
    // A pair counts as one break and a single CR or LF as one too, so two pairs in a row leave two
    // blanks.
    c.Comment = "e\r\n\r\nf";
    const TPhoneBook book = BookOf({c});
    DelimitedOptions o;
    o.Fields = {0, 1, 22};
    EXPECT_EQ(ExportDelimited(book, All(book), o), "a b;c d;e  f;\r\n");
}

// A page of memory whose last bytes a text can be put in, followed by a page that
// cannot be read: a look past the text's last byte stops the program.
class TextAtTheEndOfReadableMemory {
public:
    // Both pages come from one mapping, which guarantees that the unreadable one follows directly.
    // The protection is changed only after the first page is filled.
    TextAtTheEndOfReadableMemory() : page_(static_cast<size_t>(::sysconf(_SC_PAGESIZE))) {
        void* p = ::mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("mmap");
        bytes_ = static_cast<char*>(p);
        std::memset(bytes_, 'x', page_);
        if (::mprotect(bytes_ + page_, page_, PROT_NONE) != 0) throw std::runtime_error("mprotect");
    }
    ~TextAtTheEndOfReadableMemory() { ::munmap(bytes_, 2 * page_); }

    // Field n of contact holds bytes, its last one the last readable byte: no NUL
    // follows it.
    void Put(TEnreg& contact, int n, std::string_view bytes) {
        // Counted back from the page's end, so bytes must fit in one page. There is room for one
        // text at a time: the next Put overwrites it, and a contact still pointing here would see
        // the change. The contact must not be read after this object is gone.
        char* at = bytes_ + page_ - bytes.size();
        std::memcpy(at, bytes.data(), bytes.size());
        contact.PointAtPackedText(n, at, bytes.size());
    }

private:
    size_t page_;
    char* bytes_ = nullptr;
};

// A value is written by its own bytes alone, whatever follows them: a text with no
// NUL after it, at the very end of readable memory, is written as the same text
// stored with one; first in the file and past it.
TEST(DelimitedExport, AValueIsDecidedByItsOwnBytesAlone) {
    using namespace std::string_view_literals;
    // The sv suffix takes the length from the literal itself, so "a\0b" is three bytes and "\0" is
    // one; a plain char pointer would lose what follows the NUL.
    const std::string_view values[] = {
        "Anne"sv, "a;b"sv, "ends;"sv, "one\r\ntwo"sv, "\"quoted\""sv, "\x1A" "z"sv, "a\0b"sv, "\0"sv, "x"sv,
    };
    TextAtTheEndOfReadableMemory memory;
    for (const std::string_view value : values) {
        // Both orders are needed because the first value of the file is treated differently from
        // later ones.
        for (const std::vector<int>& fields : {std::vector<int>{0, 1}, std::vector<int>{1, 0}}) {
            SCOPED_TRACE(testing::PrintToString(std::string(value)) + (fields[0] == 0 ? " first" : " second"));
            DelimitedOptions o;
            o.Fields = fields;
            TPhoneBook stored = BookOf({Contact(std::string(value), "Lee")});
            TPhoneBook unended;
            unended.Contacts.resize(1);
            unended.Contacts[0].Surname = "Lee";
            memory.Put(unended.Contacts[0], fnFirstName, value);
            // Stops here if the contact does not show exactly the bytes put at the page's end,
            // since the comparison below would then prove nothing.
            ASSERT_EQ(unended.Contacts[0].FirstName.view(), value);
            EXPECT_EQ(ExportDelimited(unended, All(unended), o), ExportDelimited(stored, All(stored), o));
        }
    }
    // The values so written.
    DelimitedOptions o;
    // The surname is written first and is empty, so each expected line begins with a bare
    // delimiter and the first name is past the start of the file.
    o.Fields = {1, 0};
    TPhoneBook book;
    book.Contacts.resize(1);
    // Comparing two exports cannot show that both are right, so three results are spelled out: the
    // delimiter is replaced, a value with a NUL is put in quotes, and a plain one is left alone.
    for (const auto& [value, line] : {std::pair{"a;b"sv, ";a,b;\r\n"sv}, std::pair{"a\0b"sv, ";\"a\0b\";\r\n"sv},
                                      std::pair{"Anne"sv, ";Anne;\r\n"sv}}) {
        memory.Put(book.Contacts[0], fnFirstName, value);
        EXPECT_EQ(ExportDelimited(book, All(book), o), line) << testing::PrintToString(std::string(value));
    }
}

// A byte that changes a value (a line break, the delimiter, NUL) is found at any
// place in a value of any length, and only there: each value ends readable memory.
TEST(DelimitedExport, AByteThatChangesAValueIsFoundWhereverItStands) {
    // Covers a one-byte delimiter, a control character as delimiter, one of two bytes and none. A
    // single ":" must survive under "::", and with no delimiter nothing is replaced.
    const struct {
        std::string Delimiter, Replacement;
    } options[] = {{";", ","}, {"\t", "|"}, {"::", "."}, {"", ""}};
    TextAtTheEndOfReadableMemory memory;
    TPhoneBook book;
    book.Contacts.resize(1);
    for (const auto& opt : options) {
        DelimitedOptions o;
        // The value second on its line: the file's first value always goes through the rules, unscanned.
        o.Fields = {1, 0};
        o.Delimiter = opt.Delimiter;
        o.Replacement = opt.Replacement;
        // Lengths 1 to 25 with the byte at each place make 325 placements. A scan that takes 8 or
        // 16 bytes at once thus meets the byte inside whole blocks as well as in the shorter rest
        // after them.
        for (size_t n = 1; n <= 25; ++n) {
            for (size_t at = 0; at < n; ++at) {
                // Bytes that must change nothing, such as 'a' and 0xAD, are mixed in to catch a
                // scan that finds too much.
                for (const char byte : {'a', ';', '\t', ':', '\r', '\n', '\0', '\xAD'}) {
                    std::string value(n, 'v');
                    value[at] = byte;
                    std::string written = value;
                    // The expected text is worked out here by simple rules, apart from the
                    // exporter. With ";" and ",", length 3 and the byte at 1, "v;v" becomes "v,v"
                    // and the whole line is ";v,v;".
                    if (byte == '\r' || byte == '\n') written[at] = ' ';
                    else if (!o.Delimiter.empty() && byte == o.Delimiter[0] && o.Delimiter.size() == 1)
                        written.replace(at, 1, o.Replacement);
                    // The quotes go on last: adding them earlier would shift the position at which
                    // the byte is replaced.
                    if (byte == '\0') written = '"' + written + '"';
                    memory.Put(book.Contacts[0], fnFirstName, value);
                    EXPECT_EQ(ExportDelimited(book, All(book), o), o.Delimiter + written + o.Delimiter + "\r\n")
                        << testing::PrintToString(o.Delimiter) << " " << testing::PrintToString(value);
                }
            }
        }
    }
}

TEST(DelimitedExport, OptionsThatCannotBeReadBackAreRefused) {
    DelimitedOptions o;
    EXPECT_EQ(DelimitedOptionsProblem(o), "");
    // A replacement that contains the delimiter would put back what it is meant to remove: with
    // ";" each ";" in a value would become "a;b" and split it again.
    o.Replacement = "a;b";
    EXPECT_NE(DelimitedOptionsProblem(o), "");
    // With no delimiter there is nothing for the replacement to contain, so the same "a;b" is now
    // accepted.
    o.Delimiter = "";
    EXPECT_EQ(DelimitedOptionsProblem(o), "");
    // A quote or Ctrl+Z would be read as the start of a quoted value or the end of
    // the file, a line break as the end of the line.
    const std::pair<std::string, std::string> refused[] = {
        {"\"", ","}, {";", "\""}, {"\x1A", ","}, {";", "a\x1A"}, {"\r", ","}, {";", "\n"}, {std::string(1, '\0'), ","},
    };
    // Both members are set on each round, so a pair is judged without anything left over from the
    // one before; the valid partner in each pair leaves one cause for the refusal.
    for (const auto& [d, r] : refused) {
        o.Delimiter = d;
        o.Replacement = r;
        EXPECT_NE(DelimitedOptionsProblem(o), "") << testing::PrintToString(d) << testing::PrintToString(r);
    }
    o.Delimiter = "\"";
    o.Replacement = ",";
    EXPECT_EQ(DelimitedOptionsProblem(o), UiText(kTxtDelimiterQuote));
}

// Apostrophes are doubled, so x''y is written with four. Besides the chosen columns there is NUM,
// which counts the written contacts from 1.
TEST(SqlExport, TheDocumentedLinesByteForByte) {
    const TPhoneBook book = BookOf({Contact("a'b", ""), Contact("x''y", "z")});
    SqlOptions o;
    o.Fields = {0, 1};
    o.Drop = o.Create = true;
    EXPECT_EQ(ExportSqlScript(book, All(book), o),
              "/*!40101 SET NAMES latin1 */;\r\n"
              "DROP TABLE IF EXISTS Sample;\r\n"
              "CREATE TABLE Sample(NAME TEXT, SURNAME TEXT, NUM INT);\r\n"
              "INSERT INTO Sample (NAME, SURNAME, NUM) VALUES ('a''b', '', '1');\r\n"
              "INSERT INTO Sample (NAME, SURNAME, NUM) VALUES ('x''''y', 'z', '2');\r\n");
    // Update wins over Drop and Create, which are still set: the script then holds neither of
    // those statements.
    o.Update = true;
    EXPECT_EQ(ExportSqlScript(book, All(book), o),
              "/*!40101 SET NAMES latin1 */;\r\n"
              "UPDATE Sample SET NAME = 'a''b', SURNAME ='' WHERE NUM = '1';\r\n"
              "UPDATE Sample SET NAME = 'x''''y', SURNAME ='z' WHERE NUM = '2';\r\n");
    // Columns in the chosen order; the first-name column keeps its blanks wherever it stands.
    o.Fields = {1, 0};
    // NUM is the place in the selection, not in the book: the contact at position 1 is written
    // alone and gets '1'.
    EXPECT_EQ(ExportSqlScript(book, std::vector<int32_t>{1}, o),
              "/*!40101 SET NAMES latin1 */;\r\nUPDATE Sample SET SURNAME ='z', NAME = 'x''''y' WHERE NUM = '1';\r\n");
    // No contact: only drop and create.
    o.Update = false;
    // Drop and Create are still true from the start of the test and take effect again once Update
    // is off.
    EXPECT_EQ(ExportSqlScript(book, std::vector<int32_t>{}, o),
              "/*!40101 SET NAMES latin1 */;\r\nDROP TABLE IF EXISTS Sample;\r\nCREATE TABLE Sample(SURNAME TEXT, NAME TEXT, NUM INT);\r\n");
}

// A value with a backslash or a NUL is written as hexadecimal digits as a whole, while line breaks
// stay as they are inside the quotes. The surname looks like SQL but has no apostrophe, so it
// remains an ordinary quoted text.
TEST(SqlExport, MultiLineValuesAndBackslashes) {
    TEnreg c = Contact("\\", ", 1, 1); DROP TABLE Sample; -- ");
    c.Comment = "line 1\r\nline 2";
    // The length 8 keeps the NUL and the four letters after it; they appear in the script as 00
    // 62797465.
    c.Title = std::string("nul\0byte", 8);
    const TPhoneBook book = BookOf({c});
    SqlOptions o;
    o.Fields = {0, 1, 22, 2, 46};
    EXPECT_EQ(ExportSqlScript(book, All(book), o),
              "/*!40101 SET NAMES latin1 */;\r\n"
              "INSERT INTO Sample (NAME, SURNAME, COMMENT, TITLE, CHILDREN, NUM) VALUES (/*!40101 _latin1*/X'5C', "
              "', 1, 1); DROP TABLE Sample; -- ', 'line 1\r\nline 2', /*!40101 _latin1*/X'6E756C0062797465', "
              "'//////////', '1');\r\n");
    // Whatever the server makes of a backslash, the script holds none, nor NUL nor Ctrl+Z.
    c.Surname = "a\x1A";
    // The selection still comes from the earlier book, which works because both books have one
    // contact, at position 0.
    const std::string script = ExportSqlScript(BookOf({c}), All(book), o);
    // The search set is given its length because it contains a NUL itself.
    EXPECT_EQ(script.find_first_of(std::string("\\\0\x1A", 3)), std::string::npos) << script;
}

// One byte above 127 turns the whole value into hexadecimal: "Ren\xE9" becomes 52 65 6E E9. In a
// multi-byte character set such as GBK, BF 5C reads as one character, which would change how the
// quoting around it is understood; hexadecimal digits read the same in any of them.
TEST(SqlExport, ValuesWithBytesAbove127AreHexadecimalSoTheScriptIsAscii) {
    TEnreg c = Contact("Ren\xE9", "\xBF\\'; DROP TABLE Sample; -- ");
    c.Comment = "plain";
    const TPhoneBook book = BookOf({c});
    SqlOptions o;
    o.Fields = {0, 1, 22};
    const std::string script = ExportSqlScript(book, All(book), o);
    EXPECT_EQ(script,
              "/*!40101 SET NAMES latin1 */;\r\n"
              "INSERT INTO Sample (NAME, SURNAME, COMMENT, NUM) VALUES (/*!40101 _latin1*/X'52656EE9', "
              "/*!40101 _latin1*/X'BF5C273B2044524F50205441424C452053616D706C653B202D2D20', 'plain', '1');\r\n");
    o.Update = true;
    EXPECT_EQ(ExportSqlScript(book, All(book), o),
              "/*!40101 SET NAMES latin1 */;\r\n"
              "UPDATE Sample SET NAME = /*!40101 _latin1*/X'52656EE9', SURNAME =/*!40101 _latin1*/"
              "X'BF5C273B2044524F50205441424C452053616D706C653B202D2D20', COMMENT ='plain' WHERE NUM = '1';\r\n");
    // The loop variable is unsigned on purpose: where char is signed, a byte above 127 would be
    // negative and pass the comparison. The text checked is the INSERT script, taken before Update
    // was set.
    for (unsigned char ch : script) EXPECT_LT(ch, 0x80);
}

TEST(SqlExport, TheTableNameMustBeAnIdentifier) {
    for (const char* good : {"Sample", "_t", "t_2", "A"}) EXPECT_TRUE(IsSqlIdentifier(good)) << good;
    for (const char* bad : {"", "2t", "x; DROP TABLE y", "a b", "a-b", "t`", "é"}) EXPECT_FALSE(IsSqlIdentifier(bad)) << bad;
    // One character more than the 64 that MySQL allows for a table name.
    EXPECT_FALSE(IsSqlIdentifier(std::string(65, 'a')));
    SqlOptions o;
    o.Fields = {0};
    o.Table = "x;DROP TABLE y";
    // Written out with try and catch because the text of the message matters too. The name is
    // checked even though no contact is to be written.
    try {
        ExportSqlScript(BookOf({}), std::vector<int32_t>{}, o);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), kSqlTableNameMessage);
    }
}

// Positions past the end or below zero add no line, not even an empty one, so a selection made
// before contacts were deleted can still be passed.
TEST(Export, ContactsTheBookNoLongerHasAreSkipped) {
    const TPhoneBook book = BookOf({Contact("A", "")});
    DelimitedOptions o;
    o.Fields = {0};
    EXPECT_EQ(ExportDelimited(book, std::vector<int32_t>{0, 5, -1}, o), "A;\r\n");
}

// X counts from 1 and the tag goes in before that column; the new caret is X plus the tag's
// length, 3 + 15 = 18 in the first case. A caret beyond the line's end adds the tag at the end
// without filling up with blanks, yet the column still counts from X: 10 + 6 = 16.
TEST(TagInsertion, AtTheCaret) {
    struct Case {
        std::string Line;
        int X;
        std::string Tag, Expected;
        int Column;
    };
    const Case cases[] = {
        {"ab12", 3, "$$ITEM_NICKNAME", "ab$$ITEM_NICKNAME12", 18},
        {"", 1, "$$ITEM_BEGIN", "$$ITEM_BEGIN", 13},
        {"", 1, "$$ITEM_COMPANYPHONE", "$$ITEM_COMPANYPHONE", 20},
        {"abc", 10, "$$DATE", "abc$$DATE", 16},
    };
    for (const Case& c : cases) {
        const InsertedTag r = InsertTagAt(c.Line, c.X, c.Tag);
        EXPECT_EQ(r.Line, c.Expected);
        EXPECT_EQ(r.Column, c.Column);
    }
}

TEST(RecentTemplatesList, FourNewestFirstStoredInMRUExport) {
    test::TempDir dir;
    IniFile ini(dir.File("s.ini"));
    // Only the second slot is filled: an empty slot before it must not stop the reading or show up
    // as an empty item.
    ini.WriteString("MRUExport", "MRU2", "/t/only.html");
    RecentTemplates list;
    list.Load(ini);
    EXPECT_EQ(list.Items(), std::vector<std::string>{"/t/only.html"});
    for (const char* p : {"/t/1.html", "/t/2.html", "/t/3.html", "/t/4.html", "/t/5.html"}) list.Add(p);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"/t/5.html", "/t/4.html", "/t/3.html", "/t/2.html"}));
    // Paths are compared without regard to case, so this moves the existing entry to the front, in
    // its new spelling, and the list stays at four.
    list.Add("/T/3.HTML");
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"/T/3.HTML", "/t/5.html", "/t/4.html", "/t/2.html"}));
    list.Save(ini);
    RecentTemplates again;
    again.Load(ini);
    EXPECT_EQ(again.Items(), list.Items());
    RecentTemplates two;
    two.Add("/a.html");
    two.Add("/b.html");
    // The file still holds four entries from the earlier save. Saving a shorter list has to remove
    // MRU3 and MRU4, or the old paths would come back at the next Load.
    two.Save(ini);
    EXPECT_FALSE(ini.ValueExists("MRUExport", "MRU3"));
    EXPECT_FALSE(ini.ValueExists("MRUExport", "MRU4"));
    EXPECT_EQ(ini.ReadString("MRUExport", "MRU1", ""), "/b.html");
    EXPECT_EQ(RecentTemplates::MenuCaption(2, "/x/My list.html"), "&2 My list");
}

TEST(ExportFile, ANewFileFollowsTheUmaskAReplacedOneKeepsItsMode) {
    test::TempDir dir;
    // The mask drops the file type bits that stat returns with the mode. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    auto mode = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    auto write = [](const std::string& path) { WriteExportFile(path, [](const ExportSink& sink) { sink("x;\r\n"); }); };
    // The umask belongs to the whole process and can be read only by setting it, so the old one is
    // kept here and put back at the end for the tests that follow.
    const mode_t saved = ::umask(022);
    struct Case {
        mode_t Umask;
        int Before;  // the mode of the file replaced, -1 for none
        mode_t After;
    };
    // A new file gets 0666 without the umask's bits, so 027 gives 0640. A replaced file keeps its
    // mode whatever the umask: 0664 survives 077, and a read-only 0444 file is replaced and stays
    // read-only.
    const Case cases[] = {
        {022, -1, 0644}, {027, -1, 0640}, {077, -1, 0600}, {002, -1, 0664},
        {022, 0600, 0600}, {077, 0664, 0664}, {022, 0640, 0640}, {000, 0444, 0444},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("f" + std::to_string(n++) + ".csv");
        if (c.Before >= 0) {
            WriteFileAtomically(path, "old");
            // chmod is not affected by the umask, so the old file has exactly the mode of the
            // case.
            ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.Before)), 0);
        }
        ::umask(c.Umask);
        // The umask of the case is in force for this one call only; the files read and prepared
        // around it are handled under 022.
        write(path);
        ::umask(022);
        EXPECT_EQ(mode(path), c.After) << "umask " << std::oct << c.Umask << " before " << c.Before;
        EXPECT_EQ(ReadWholeFile(path), "x;\r\n");
    }
    ::umask(saved);
}

TEST(ExportFile, AFailedExportLeavesTheOldFileAndNoTemporaryOne) {
    test::TempDir dir;
    const std::string path = dir.File("out.csv");
    WriteFileAtomically(path, "old");
    EXPECT_THROW(WriteExportFile(path,
                                 [](const ExportSink& sink) {
                                     // Some output is handed over before the failure, so the test
                                     // covers a file already begun and not just one that was never
                                     // opened.
                                     sink("new part");
                                     throw EInOutError(28, "Disk full");
                                 }),
                 EInOutError);
    EXPECT_EQ(ReadWholeFile(path), "old");
    // One entry in the folder means that only out.csv is there; a temporary file left beside it
    // would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
    EXPECT_THROW(WriteExportFile(dir.File("no/such/folder.csv"), [](const ExportSink& sink) { sink("x"); }), EInOutError);
    // A big export arrives whole, in pieces.
    TPhoneBook book = BookOf({});
    // Each row is 311 bytes, a name of 300, a surname of 7, two delimiters and the line end, so
    // the file comes to 1,555,000 bytes.
    for (int i = 0; i < 5000; ++i) book.Contacts.push_back(Contact(std::string(300, static_cast<char>('a' + i % 26)), "Surname"));
    DelimitedOptions o;
    o.Fields = {0, 1};
    int pieces = 0;
    WriteExportFile(path, [&](const ExportSink& sink) {
        ExportDelimited(book, All(book), o, [&](std::string_view piece) {
            ++pieces;
            sink(piece);
        });
    });
    // Shows that the text was handed on in parts; the comparison after it shows that the parts
    // were joined without loss and in order.
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(ReadWholeFile(path), ExportDelimited(book, All(book), o));

    // Texts that are valid UTF-8 ("\xC3\xA9" is "Ã©" in Windows-1252) are held back
    // until a text shows the file is not UTF-8, or to the end, and come out whole
    // in the encoding the file needs.
    TPhoneBook looksUtf8 = BookOf({});
    std::string first;
    for (int k = 0; k < 150; ++k) first += "\xC3\xA9";
    for (int i = 0; i < 5000; ++i) looksUtf8.Contacts.push_back(Contact(first, "Surname"));
    // The last argument fixes the encoding by hand, which gives a text to compare with the exports
    // that have to find the encoding themselves.
    const std::string utf8 = ExportDelimitedAs(looksUtf8, All(looksUtf8), o, true);
    EXPECT_EQ(ExportDelimited(looksUtf8, All(looksUtf8), o), utf8);
    EXPECT_TRUE(ReadsAsUtf8(utf8));
    // The deciding byte is in the very last row: E9 followed by ";" is not valid UTF-8, so the
    // encoding of all the rows before it depends on this one.
    looksUtf8.Contacts.back().Surname = "Ren\xE9";
    const std::string win1252 = ExportDelimitedAs(looksUtf8, All(looksUtf8), o, false);
    pieces = 0;
    std::string streamed;
    ExportDelimited(looksUtf8, All(looksUtf8), o, [&](std::string_view piece) {
        ++pieces;
        streamed += piece;
    });
    EXPECT_EQ(streamed, win1252);
    EXPECT_FALSE(ReadsAsUtf8(win1252));
}

// A book whose texts read as UTF-8 for longer than the export holds back: the rest
// of the file is looked at ahead, and the file still comes out in pieces, in the
// encoding the whole of it needs.
TEST(DelimitedExport, ABookThatReadsAsUtf8PastWhatIsHeldBackIsDecidedAhead) {
    std::string first;
    for (int k = 0; k < 150; ++k) first += "\xC3\xA9";
    TPhoneBook book = BookOf({});
    // Without any conversion a row takes 311 bytes, so 60,000 of them are 18,660,000, above the 16
    // MiB (16,777,216 bytes) checked below.
    for (int i = 0; i < 60000; ++i) book.Contacts.push_back(Contact(first, "Surname"));
    DelimitedOptions o;
    o.Fields = {0, 1};
    // Joins the pieces and reports the size of the biggest through largest, so one export gives
    // both the text and the proof that it came in parts.
    auto streamed = [&](size_t& largest) {
        std::string all;
        largest = 0;
        ExportDelimited(book, All(book), o, [&](std::string_view piece) {
            largest = std::max(largest, piece.size());
            all += piece;
        });
        return all;
    };
    // The order of the two rounds matters: the second changes the last contact, and the book is
    // not set back.
    for (const bool lastNotUtf8 : {false, true}) {
        if (lastNotUtf8) book.Contacts.back().Surname = "Ren\xE9";
        const std::string expected = ExportDelimitedAs(book, All(book), o, !lastNotUtf8);
        ASSERT_GT(expected.size(), 16u << 20);
        size_t largest = 0;
        EXPECT_EQ(streamed(largest), expected) << lastNotUtf8;
        // A file of more than 16 MiB in pieces of at most 2 MiB cannot have been collected and
        // handed over at once.
        EXPECT_LE(largest, 2u << 20) << lastNotUtf8;
        EXPECT_EQ(ReadsAsUtf8(expected), !lastNotUtf8);
    }
}
