// Reports: the variables templates ask for, the template text format, and the band
// engine printing to PDF, read back with poppler's pdftotext.
#include "exchange/ReportTemplate.h"
#include "exchange/ReportVariables.h"
#include "exchange/gui/ReportEngine.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/Language.h"

#include "ExchangePeers.h"
#include "QtTestApp.h"
#include "core/TempDir.h"

#include <QPrinter>

#include <gtest/gtest.h>

using namespace vl;
using namespace vl::test;

namespace {

TEnreg Person(const std::string& first, const std::string& surname) {
    TEnreg c;
    c.FirstName = first;
    c.Surname = surname;
    return c;
}

std::string Shipped(const std::string& name) { return ReadWholeFile(std::string(VL_SOURCE_DIR) + "/Template/" + name); }

// Prints the report of contacts (in that order) to a PDF and gives pdftotext's text.
std::string PrintToText(const ReportTemplate& t, const std::vector<TEnreg>& contacts, const TempDir& dir,
                        int* pages = nullptr) {
    // Qt needs its application object before fonts and printers are used, so this comes first.
    App();
    std::vector<int32_t> selection;
    for (int32_t i = 0; i < static_cast<int32_t>(contacts.size()); ++i) selection.push_back(i);
    // Taken before the spare entry is added, so the walk and the report's total count real
    // contacts only. Two contacts give the selection {0, 1, 1} and a count of 2.
    int32_t count = static_cast<int32_t>(selection.size());
    selection.push_back(selection.empty() ? 0 : selection.back());
    int32_t cursor = 0;
    // The walk points at these locals and the lambdas below capture them by reference, so they
    // must all outlive PrintReport.
    ReportWalk walk{&selection, &count, &cursor};
    ReportSource s;
    s.First = [&] { walk.First(); };
    s.Eof = [&] { return walk.Eof(); };
    s.Next = [&] { walk.Next(); };
    s.Count = count;
    s.Value = [&](const std::string& name) -> std::optional<std::string> {
        const int32_t i = walk.Current();
        // With no contacts the spare entry is 0, which is no valid index here; the check then
        // leaves the name to the labels.
        if (i >= 0 && i < static_cast<int32_t>(contacts.size()))
            if (auto v = ReportValueVariable(name, contacts[static_cast<size_t>(i)])) return v;
        return ReportLabelVariable(name, Texts(), "Birthday:");
    };
    // The name is fixed, so a second print into the same directory replaces the first report; the
    // text is read back before that can happen.
    const std::string pdf = dir.File("report.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    // The page setup has to reach the printer before painting begins, so it stands ahead of
    // PrintReport.
    SetupReportPrinter(t, printer);
    const int n = PrintReport(t, s, printer);
    if (pages) *pages = n;
    // -layout keeps texts printed side by side on one line, which the label test relies on; the
    // final "-" sends the text to standard output.
    const RunResult r = RunProgram("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // The font's ligatures come back as single characters.
    std::string out = r.Out;
    for (const auto& [lig, letters] : {std::pair<std::string, std::string>{"\xEF\xAC\x83", "ffi"},
                                       {"\xEF\xAC\x84", "ffl"}, {"\xEF\xAC\x80", "ff"},
                                       {"\xEF\xAC\x81", "fi"}, {"\xEF\xAC\x82", "fl"}})
        for (size_t at; (at = out.find(lig)) != std::string::npos;) out.replace(at, lig.size(), letters);
    return out;
}

} // namespace

TEST(ReportVariables, ValuesAndLabelsByTheirExactNames) {
    TEnreg c = Person("Ann", "Lee");
    c.Street = "1 Road";
    c.CompanyEMail1 = "first@co.test";
    c.CompanyEMail3 = "third@co.test";
    c.Children[0] = "Ann";
    c.Children[1] = "Bob";
    c.Job = "Cook";
    c.CompanyPostalCode = "75001";
    EXPECT_EQ(ReportValueVariable("Adress", c), "1 Road");
    EXPECT_EQ(ReportValueVariable("Street", c), "1 Road");
    EXPECT_EQ(ReportValueVariable("CompanyEMail", c), "first@co.test");
    EXPECT_EQ(ReportValueVariable("JobTitle", c), "Cook");
    EXPECT_EQ(ReportValueVariable("CompanyPostCode", c), "75001");
    // Each of the ten children is followed by a CR, the empty ones too: two names and ten CRs.
    EXPECT_EQ(ReportValueVariable("Children", c), "Ann\rBob\r\r\r\r\r\r\r\r\r");
    for (const char* none : {"name", "Company", "CompanyMobile", "Telex", "CompanyEMail2", "NameId"})
        EXPECT_FALSE(ReportValueVariable(none, c)) << none;
    EXPECT_EQ(ReportLabelVariable("CompanyEMailId", Texts(), "B:"), Texts().FieldCaption(43));
    // The spelling is part of the template format: "Assitant" here and "PostalCod" below must stay
    // as they are, or templates that use these names lose their labels.
    EXPECT_EQ(ReportLabelVariable("AssitantFaxNumberId", Texts(), "B:"), Texts().FieldCaption(38));
    EXPECT_EQ(ReportLabelVariable("CompanyPostalCodId", Texts(), "B:"), Texts().FieldCaption(26));
    EXPECT_EQ(ReportLabelVariable("AddressId", Texts(), "B:"), Texts().FieldCaption(48));
    // The birthday label is the caller's third argument and not a caption from the language table.
    EXPECT_EQ(ReportLabelVariable("BirthdayId", Texts(), "Birthday:"), "Birthday:");
    EXPECT_FALSE(ReportLabelVariable("nameid", Texts(), "B:"));
    EXPECT_EQ(ReportVariableNames().size(), 44u + 49u);

    // The walk: past the end the spare entry gives the last contact.
    std::vector<int32_t> selection = {4, 2, 2};
    // The count leaves out the third entry, a copy of the last contact. Two steps use up entries 4
    // and 2, and Current must still give 2.
    int32_t count = 2, cursor = 0;
    ReportWalk walk{&selection, &count, &cursor};
    EXPECT_FALSE(walk.Eof());
    EXPECT_EQ(walk.Current(), 4);
    walk.Next();
    walk.Next();
    EXPECT_TRUE(walk.Eof());
    EXPECT_EQ(walk.Current(), 2);
}

TEST(ReportTemplateText, ShippedTemplatesReadAndFaultsAreNamed) {
    for (const char* name : {"Contact list.vrt", "Address labels.vrt", "Contact card.vrt"})
        EXPECT_NO_THROW(ParseReportTemplate(Shipped(name))) << name;
    // The example of the format's description reads as it stands.
    const std::string doc = Shipped("Report templates.txt");
    std::string example;
    // Collects the indented block that starts at the header line and stops at the first line
    // without two leading blanks. The indent and any note after "<-" are cut off, since they
    // belong to the description and not to the template.
    for (size_t at = doc.find("  VELLICHORUM"); at != std::string::npos && doc.compare(at, 2, "  ") == 0;) {
        const size_t end = doc.find("\r\n", at);
        std::string line = doc.substr(at + 2, end - at - 2);
        if (line.find("<-") != std::string::npos) line.erase(line.find("<-"));
        example += line + "\r\n";
        at = end + 2;
    }
    EXPECT_NO_THROW(ParseReportTemplate(example)) << example;
    const ReportTemplate labels = ParseReportTemplate(Shipped("Address labels.vrt"));
    EXPECT_EQ(labels.Columns, 3);
    EXPECT_TRUE(labels.Detail.Present);
    EXPECT_FALSE(labels.PageHeader.Present);

    struct Case {
        std::string Text;
        std::string Says;
    };
    const std::string h = "VELLICHORUM REPORT 1\r\n";
    // The length is given because the bytes contain NULs; without it the string would end after
    // the first byte.
    const Case cases[] = {
        {std::string("\x17\0\0\0\x01\x02\x03\x04\xFE\x7F\0\x10", 12), "old binary format"},
        {"[Page]\r\nSize=A4\r\n", "first line must be"},
        {h + "[Page]\r\nSize=A3\r\n", "line 3"},
        {h + "[Detail]\r\nText=1,2,3 | x\r\n", "line 3: expected 4 numbers"},
        {h + "[Detail]\r\nText=1,2,3,4; Blink | x\r\n", "unknown text option"},
        {h + "[Nowhere]\r\n", "unknown section"},
        {h + "Height=5\r\n", "outside any section"},
        {h + "[Detail]\r\nHeight=400\r\n", "higher than the room"},
        {h + "[Page]\r\nMargins=100,0,100,0\r\n", "no room"},
    };
    for (const Case& c : cases) {
        try {
            ParseReportTemplate(c.Text);
            ADD_FAILURE() << c.Says;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
    auto value = [](const std::string& n) -> std::optional<std::string> {
        if (n == "Name") return "Ann";
        return std::nullopt;
    };
    // A known name gives its value, "[[" gives one bracket, and an unknown name gives nothing,
    // which leaves two blanks. Brackets around text that cannot be a name, and a bracket never
    // closed, stay as written.
    EXPECT_EQ(ExpandReportText("[Name] [[x] [unknown] [not a name] [", value), "Ann [x]  [not a name] [");
}

TEST(ReportEngine, ContactListOfThreeContactsPrintsToPdfInOrder) {
    TempDir dir;
    // The order follows neither first names nor surnames, so a report that sorted its contacts
    // would fail the position checks.
    std::vector<TEnreg> contacts = {Person("Bob", "Miller"), Person("Amy", "Young"), Person("Zed", "Adams")};
    contacts[0].Phone1 = "555-0101";
    contacts[1].EMail1 = "amy@young.test";
    contacts[2].Mobile = "07-22-33";
    int pages = 0;
    const std::string text = PrintToText(ParseReportTemplate(Shipped("Contact list.vrt")), contacts, dir, &pages);
    EXPECT_EQ(pages, 1);
    const size_t bob = text.find("Bob Miller"), amy = text.find("Amy Young"), zed = text.find("Zed Adams");
    // These must stop the test: npos is the largest size_t, so a missing last name would pass the
    // "less than" checks below.
    ASSERT_NE(bob, std::string::npos) << text;
    ASSERT_NE(amy, std::string::npos) << text;
    ASSERT_NE(zed, std::string::npos) << text;
    EXPECT_LT(bob, amy);
    EXPECT_LT(amy, zed);
    for (const char* v : {"555-0101", "amy@young.test", "07-22-33", "3 contacts", "Page 1 of 1", "Phone 1", "E mail"})
        EXPECT_NE(text.find(v), std::string::npos) << v << "\n" << text;
}

TEST(ReportEngine, EveryVariableReachesThePageAndFootersAfterTheEndShowTheLastContact) {
    TempDir dir;
    std::string t = "VELLICHORUM REPORT 1\r\n[Page]\r\nMargins=10,10,10,10\r\nFont=Sans,7\r\n[Detail]\r\nHeight=4\r\n";
    TEnreg c = Person("Name0", "Surname0");
    const std::vector<std::string> names = ReportVariableNames();
    int n = 0;
    double y = 0;
    std::string details;
    for (const std::string& name : names) {
        // Children hold line breaks and would not come back as one piece of text; the names ending
        // in Id are labels, two of which the footer checks.
        if (name == "Children" || name.ends_with("Id")) continue;
        // Three texts share a row, at 0, 63 and 126, each 62 wide. The fourth name starts the next
        // row at x 0 and y 4, and four names make a band height of 8.
        details += "Text=" + std::to_string((n % 3) * 63) + "," + std::to_string(y) + ",62,4 | " + name + "=[" + name + "]\r\n";
        if (++n % 3 == 0) y += 4;
    }
    // The height is known only after the loop. It is replaced before the details and the footer
    // are added, while the band's placeholder is the only Height in the text.
    t.replace(t.find("Height=4"), 8, "Height=" + std::to_string(y + 4));
    t += details;
    t += "[PageFooter]\r\nHeight=6\r\nText=0,0,190,5 | footer [Name] [PAGE]/[PAGES] [SurnameId] [BirthdayId]\r\n";
    TEnreg full;
    // Every field gets its own number, so a variable that reads the wrong field prints a different
    // value.
    for (int f = 0; f < kTextFieldCount; ++f) full.Text(f) = "x" + std::to_string(f);
    std::vector<TEnreg> contacts = {full, Person("Last", "One")};
    const std::string text = PrintToText(ParseReportTemplate(t), contacts, dir);
    for (const std::string& name : names) {
        if (name == "Children" || name.ends_with("Id")) continue;
        const std::string v = *ReportValueVariable(name, full);
        EXPECT_NE(text.find(name + "=" + v), std::string::npos) << name << "\n" << text;
    }
    // The footer prints when the walk is past its end, so [Name] comes from the spare entry: the
    // second contact, not the first.
    EXPECT_NE(text.find("footer Last 1/1 Surname Birthday:"), std::string::npos) << text;
}

TEST(ReportEngine, PagesBreakAndLabelsGoAcross) {
    TempDir dir;
    std::vector<TEnreg> contacts;
    // Four digits throughout keep one name from being the start of another, as P1 would be of P10.
    for (int i = 0; i < 100; ++i) contacts.push_back(Person("P" + std::to_string(1000 + i), "S"));
    int pages = 0;
    std::string text = PrintToText(ParseReportTemplate(Shipped("Contact list.vrt")), contacts, dir, &pages);
    EXPECT_EQ(pages, 3);
    EXPECT_NE(text.find("Page 3 of 3"), std::string::npos);
    EXPECT_LT(text.find("P1000"), text.find("P1099"));
    text = PrintToText(ParseReportTemplate(Shipped("Address labels.vrt")), contacts, dir, &pages);
    // Four full pages hold 84 labels, and the remaining 16 need a fifth.
    EXPECT_EQ(pages, 5);  // 21 labels a page
    // Three labels on one line of text.
    EXPECT_NE(text.find("P1000 S"), std::string::npos);
    // Cuts out the whole text line that holds the first label. Finding the next two contacts in it
    // shows that labels fill a row before going down; filling by column would put them underneath.
    const size_t line = text.find("P1000 S");
    const std::string row = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(row.find("P1001 S"), std::string::npos) << row;
    EXPECT_NE(row.find("P1002 S"), std::string::npos) << row;
}
