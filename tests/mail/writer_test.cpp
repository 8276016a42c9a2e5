// The MIME writer on a string sink: layouts, boundaries, header order,
// the control guard, and what Python's email package reads back.
#include <gtest/gtest.h>

#include <fstream>

#include "BigTextBody.h"
#include "Peers.h"
#include "mail/NetBuffers.h"
#include "mail/NetErrors.h"
#include "mail/NetMessageClient.h"

using namespace vl;

namespace {

// Writes messages into a string and compares the result byte for byte, line by line or as Python
// decodes it. Most tests fill a message with Basic, pass it to Write, and cut the text with
// HeaderBlock, BodyOf and Lines. The date is fixed so that the expected header can be computed and
// a second write gives the same bytes. Files to attach go through WriteTemp into a TempDir that
// has to live until the message is written, since attachments are read at that point.
constexpr TDateTime kFixedDate = 37626.5; // 5 Jan 2003, noon

// Splits at CRLF only, so a lone CR or LF stays inside its line where a test can find it. A CRLF
// at the very end adds no empty entry: "a\r\n\r\n" gives "a" and "", while "a" without a line end
// is kept as well.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t p = s.find("\r\n", start);
        if (p == std::string::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        lines.push_back(s.substr(start, p - start));
        start = p + 2;
    }
    return lines;
}

// Takes the message by non-const reference because writing can store defaults in its parts.
std::string Write(TNetMessage& m, bool headersOnly = false) {
    StringSink sink;
    TNetMessageWriter w(sink);
    w.WriteMessage(m, headersOnly);
    return sink.Data;
}

// The decoded text with line ends as LF and without the empty line that the
// layout puts before the next boundary.
std::string Normalized(const QJsonValue& v) {
    std::string s = v.toString().toStdString(), r;
    // Drops a CR only in front of an LF, so a lone CR in the decoded text would still show up as a
    // difference.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) r += s[i];
    while (r.ends_with("\n\n")) r.pop_back();
    return r;
}

// The 2 keeps the CRLF of the last header line, so each header can be searched for with its line
// end. For "A: 1\r\n\r\nx" this gives "A: 1\r\n".
std::string HeaderBlock(const std::string& mail) { return mail.substr(0, mail.find("\r\n\r\n") + 2); }
// Skips all four characters of the separator. Like HeaderBlock it needs a blank line in the mail:
// without one, npos plus the offset wraps round to a small number.
std::string BodyOf(const std::string& mail) { return mail.substr(mail.find("\r\n\r\n") + 4); }

// Returns its argument so that a test can set one more property in the same statement. It sets no
// charset, content type or parts; a test that needs them adds them.
TNetMessage& Basic(TNetMessage& m) {
    m.HeaderLanguage = "fr_FR";
    m.Date = kFixedDate;
    m.From.SetText("Ann <ann@x.org>");
    m.Recipients.SetAddressText("bob@y.org");
    m.Subject = "Hello";
    return m;
}

std::string WriteTemp(const vl::test::TempDir& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir.File(name);
    // Binary mode keeps the bytes as given, and the temporary stream is closed at the end of the
    // statement, so the file is complete when the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(MessageWriter, NoPartsAndEmptyBodyWritesHeadersOnly) {
    TNetMessage m;
    Basic(m);
    const std::string out = Write(m);
    // The last header line is followed by the blank line and nothing else, even though there is no
    // body.
    EXPECT_EQ(out.substr(out.size() - 4), "\r\n\r\n");
    EXPECT_EQ(BodyOf(out), "");
    // Without parts there is neither a Content-Type nor a MIME-Version line.
    EXPECT_EQ(Lines(HeaderBlock(out)),
              (std::vector<std::string>{"From: \"Ann\" <ann@x.org>", "Subject: Hello", "To: bob@y.org",
                                        "Date: " + FormatInternetDate(kFixedDate)}));
}

TEST(MessageWriter, PriorityAndReceiptHeaders) {
    struct Case {
        TNetMessagePriority p;
        // A null value means that no X-Priority line may be written at all, as for mpNormal.
        const char* value;
    } cases[] = {{TNetMessagePriority::mpNormal, nullptr},
                 {TNetMessagePriority::mpLow, "4"},
                 {TNetMessagePriority::mpHigh, "2"},
                 {TNetMessagePriority::mpHighest, "1"},
                 {TNetMessagePriority::mpLowest, "5"}};
    for (const auto& c : cases) {
        TNetMessage m;
        Basic(m).Priority = c.p;
        m.ReceiptRecipient.SetText(m.From.Text());
        const std::string h = HeaderBlock(Write(m));
        if (c.value)
            EXPECT_NE(h.find(std::string("\r\nX-Priority: ") + c.value + "\r\n"), std::string::npos) << h;
        else
            EXPECT_EQ(h.find("X-Priority"), std::string::npos);
        EXPECT_NE(h.find("\r\nDisposition-Notification-To: \"Ann\" <ann@x.org>\r\n"), std::string::npos);
    }
}

TEST(MessageWriter, OneTextPartLayoutWithCharsetOnThePart) {
    TNetMessage m;
    Basic(m).CharSet = "ISO-8859-7";
    // The type set here does not win: a single text without attachments goes out as
    // multipart/alternative, as the expected header shows.
    m.ContentType = "multipart/mixed";
    m.SourceCharSet = "UTF-8";
    TNetText& t = TNetText::Create(m.MessageParts);
    t.SetContentType("text/plain");
    // The source is UTF-8, two bytes for each Greek letter. In ISO-8859-7 they become the single
    // bytes E1 and E2, written as "=E1=E2". The lone dot is written as "=2E", so it cannot be
    // taken for the end of the data.
    t.SetBody({"\xCE\xB1\xCE\xB2 ok", "."});
    m.ExtraHeaders.SetValue("X-Mailer", "Tester");
    const std::string out = Write(m);
    const auto h = Lines(HeaderBlock(out));
    const std::vector<std::string> expectHeader{
        "From: \"Ann\" <ann@x.org>",
        "Subject: Hello",
        "To: bob@y.org",
        "Content-Type: multipart/alternative;",
        " boundary=\"=_NextPart_2rfkmailsadvnqw3nerasdf\";",
        "\tcharset=\"ISO-8859-7\"",
        "MIME-Version: 1.0",
        "Date: " + FormatInternetDate(kFixedDate),
        "X-Mailer: Tester"};
    EXPECT_EQ(h, expectHeader);
    EXPECT_EQ(BodyOf(out), "This is a multi-part message in MIME format\r\n"
                           "\r\n"
                           "--=_NextPart_2rfkmailsadvnqw3nerasdf\r\n"
                           "Content-Type: text/plain; charset=\"ISO-8859-7\"\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n"
                           "\r\n"
                           "=E1=E2 ok\r\n"
                           "=2E\r\n"
                           "\r\n"
                           "--=_NextPart_2rfkmailsadvnqw3nerasdf--\r\n");
    // Writing again gives the same bytes: the defaults stored in the part
    // and the charset parameter are not added twice.
    EXPECT_EQ(Write(m), out);
}

TEST(MessageWriter, AttachmentLayoutsAndBoundaries) {
    vl::test::TempDir dir;
    const std::string data(100, 'z');
    const std::string path = WriteTemp(dir, "notes.txt", data);
    const std::string empty = WriteTemp(dir, "empty.bin", "");

    struct Case {
        // The number of text parts and the two flags choose the layout, and the last two fields
        // name the outer type and boundary it must get.
        int texts;
        bool related;
        bool body;
        const char* topType;
        const char* boundary;
    } cases[] = {
        {1, false, false, "multipart/mixed", kBoundaryMixed},
        {2, false, false, "multipart/mixed", kBoundaryMixed},
        {0, false, true, "multipart/mixed", kBoundaryMixed},
        {1, true, false, "multipart/related", kBoundaryRelated},
    };
    for (const auto& c : cases) {
        TNetMessage m;
        Basic(m);
        for (int i = 0; i < c.texts; ++i) {
            TNetText& t = TNetText::Create(m.MessageParts);
            t.SetContentType(i == 0 ? "text/html" : "text/plain");
            t.SetBody({"<p>part " + std::to_string(i) + "</p>"});
        }
        // With no text part the plain Body becomes the first section.
        if (c.body) m.Body = {"plain body", ".dot"};
        TNetAttachment& a = TNetAttachment::Create(m.MessageParts, path);
        // A Content-ID on an attachment is what turns the outer type from mixed into related.
        if (c.related) a.ExtraHeaders.SetValue("Content-ID", "<img1>");
        // An empty file comes last in every case, so its section is directly followed by the
        // closing boundary.
        TNetAttachment::Create(m.MessageParts, empty);
        const std::string out = Write(m);
        const std::string head = HeaderBlock(out);
        EXPECT_NE(head.find(std::string("Content-Type: ") + c.topType), std::string::npos) << head;
        const auto body = Lines(BodyOf(out));
        ASSERT_GE(body.size(), 4u);
        EXPECT_EQ(body[0], "This is a multi-part message in MIME format");
        EXPECT_EQ(body[1], "");
        EXPECT_EQ(body[2], std::string("--") + c.boundary);
        if (c.texts == 2) {
            // Two texts are alternatives of each other, so they are wrapped in an inner multipart
            // with a boundary of its own, nested in the outer mixed one.
            EXPECT_EQ(body[3], "Content-Type: multipart/alternative; ");
            EXPECT_EQ(body[4], "        boundary=\"=_NextPart_2altrfkmailsadvnqw3nerasdf\"");
            EXPECT_EQ(body[6], "--=_NextPart_2altrfkmailsadvnqw3nerasdf");
        } else if (c.texts == 1) {
            // The message names no charset here, so the part gets windows-1252.
            EXPECT_EQ(body[3], "Content-Type: text/html; charset=\"windows-1252\"");
        } else {
            EXPECT_EQ(body[3], "Content-Type: text/plain");
            EXPECT_EQ(body[4], "Content-Transfer-Encoding: 7bit");
            EXPECT_EQ(body[6], "plain body");
            // This section is sent as 7bit, where a dot cannot be encoded. A leading dot is
            // doubled instead, so ".dot" becomes "..dot".
            EXPECT_EQ(body[7], "..dot");
        }
        // The attachment section, then the empty file's section with no lines.
        const std::string section = std::string("--") + c.boundary + "\r\n"
                                    "Content-Type: application/octet-stream;\r\n"
                                    "        name=\"notes.txt\"\r\n"
                                    "Content-Transfer-Encoding: base64\r\n"
                                    "Content-Disposition: attachment;\r\n"
                                    "        filename=\"notes.txt\"\r\n" +
                                    std::string(c.related ? "Content-ID: <img1>\r\n" : "") + "\r\n";
        EXPECT_NE(out.find(section), std::string::npos) << out;
        // The three line ends close the filename line, the headers of the part and the one empty
        // line that stands before a boundary.
        const std::string emptySection = "        filename=\"empty.bin\"\r\n\r\n\r\n--" + std::string(c.boundary) + "--\r\n";
        EXPECT_TRUE(out.ends_with(emptySection)) << out;
    }
}

TEST(MessageWriter, MissingAttachmentFileRaises) {
    TNetMessage m;
    Basic(m);
    // Creating the part with a path that does not exist raises nothing; the file is opened, and
    // the error raised, only when the message is written.
    TNetAttachment::Create(m.MessageParts, "/nonexistent/dir/file.pdf");
    EXPECT_THROW(Write(m), EFOpenError);
}

TEST(MessageWriter, ControlsNeverAddAHeaderLineOrEndTheData) {
    TNetMessage m;
    // Line breaks are planted in the subject, a display name, an extra header and a body line.
    // Each would start a forged header, or end the data, if it were copied through as it is.
    Basic(m).Subject = "Hi\r\nBcc: evil@x.org";
    m.From.Name = "Ann\r\nX-Evil: 1";
    m.ExtraHeaders.Add("X-Note: a\nX-Evil: 2");
    TNetText& t = TNetText::Create(m.MessageParts);
    t.SetBody({"line one\r\n.\r\nMAIL FROM:<x@y>", "last"});
    const std::string out = Write(m);
    for (const auto& l : Lines(out)) {
        EXPECT_FALSE(l.starts_with("Bcc:")) << l;
        EXPECT_FALSE(l.starts_with("X-Evil")) << l;
        // A line that holds a single dot ends the DATA phase in SMTP, and the text after it would
        // be read as commands.
        EXPECT_NE(l, ".");
        EXPECT_EQ(l.find('\r'), std::string::npos);
        EXPECT_EQ(l.find('\n'), std::string::npos);
    }
    // CR and LF are each replaced by a space, hence the two spaces before "Bcc:", and the text
    // stays in the subject line.
    EXPECT_NE(out.find("\r\nSubject: Hi  Bcc: evil@x.org\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\nline one\r\n=2E\r\nMAIL FROM:<x@y>\r\nlast\r\n"), std::string::npos);
    TNetMessage bad;
    // An address is not cleaned up like a subject or a name: the writer refuses the whole message.
    Basic(bad).Recipients.Add().Address = "c@z.org\r\nBcc: d@z.org";
    EXPECT_THROW(Write(bad), ENetInvalidAddress);
}

TEST(MessageWriter, PythonReadsBackTextsNamesAndFiles) {
    vl::test::TempDir dir;
    std::string binary(5000, '\0');
    // 31 is odd, so 256 bytes in a row take 256 different values, and 5000 of them cover every
    // byte value.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 31 + 7);
    const std::string file = WriteTemp(dir, "data.bin", binary);
    const std::string utf8Named = WriteTemp(dir, "r\xC3\xA9sum\xC3\xA9.txt", "caf\xC3\xA9");

    TNetMessage m;
    Basic(m).CharSet = "ISO-8859-1";
    // Windows-1252 source: e acute and the euro sign, which Latin-1 lacks.
    m.Subject = "R\xE9union \x80 tr\xE8s \"longue\", avec des mots accentu\xE9s: \xE9t\xE9, ao\xFBt, "
                "No\xEBl et p\xE2ques, pour voir le pliage";
    m.From.SetText("\"H\xE9l\xE8ne Dupont\" <helene@x.org>");
    // The comma inside the quotes belongs to the name and must not split the list, so two
    // recipients are expected below. The literal is broken after \xF6 because the following "e"
    // would otherwise be read as another hex digit.
    m.Recipients.SetAddressText("\"Dupont, Jean\" <jd@y.org>, Z\xF6" "e <zoe@y.org>");
    TNetText& t = TNetText::Create(m.MessageParts);
    t.SetContentType("text/html");
    // These lines try a character that the charset lacks, a line that has to be wrapped, a blank
    // at a line end and a lone dot.
    t.SetBody({"<p>Co\xFBt: 5 \x80</p>", std::string(300, 'x') + " end ", ".", "caf\xE9"});
    TNetAttachment::Create(m.MessageParts, file);
    TNetAttachment::Create(m.MessageParts, utf8Named);
    const std::string out = Write(m);
    const std::string path = WriteTemp(dir, "mail.eml", out);
    const QJsonObject j = vl::test::ParseMailWithPython(path);

    EXPECT_EQ(j["subject"].toString().toStdString(),
              "R\xC3\xA9union \xE2\x82\xAC tr\xC3\xA8s \"longue\", avec des mots accentu\xC3\xA9s: \xC3\xA9t\xC3\xA9, "
              "ao\xC3\xBBt, No\xC3\xABl et p\xC3\xA2ques, pour voir le pliage");
    EXPECT_EQ(j["from"].toArray()[0].toObject()["name"].toString().toStdString(), "H\xC3\xA9l\xC3\xA8ne Dupont");
    const QJsonArray to = j["to"].toArray();
    ASSERT_EQ(to.size(), 2);
    EXPECT_EQ(to[0].toObject()["name"].toString().toStdString(), "Dupont, Jean");
    EXPECT_EQ(to[1].toObject()["name"].toString().toStdString(), "Z\xC3\xB6""e");
    EXPECT_EQ(to[1].toObject()["addr"].toString().toStdString(), "zoe@y.org");
    EXPECT_TRUE(j["defects"].toArray().isEmpty());

    const QJsonArray parts = j["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    const QJsonObject html = parts[0].toObject();
    EXPECT_EQ(html["charset"].toString(), "iso-8859-1");
    // The euro sign, missing from Latin-1, survives as a character reference.
    EXPECT_EQ(Normalized(html["text"]),
              "<p>Co\xC3\xBBt: 5 &#8364;</p>\n" + std::string(300, 'x') + " end \n.\ncaf\xC3\xA9\n");
    EXPECT_EQ(parts[1].toObject()["size"].toInt(), 5000);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "data.bin");
    EXPECT_EQ(parts[2].toObject()["filename"].toString().toStdString(), "r\xC3\xA9sum\xC3\xA9.txt");

    // Every line fits: 76 in the encoded bodies, 78 in the header block.
    const auto headerLines = Lines(HeaderBlock(out));
    for (const auto& l : headerLines) EXPECT_LE(l.size(), 78u) << l;
    for (const auto& l : Lines(BodyOf(out))) EXPECT_LE(l.size(), 76u) << l;
    // Header order of the built lines.
    std::vector<std::string> names;
    for (const auto& n : j["header_names"].toArray()) names.push_back(n.toString().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"From", "Subject", "To", "Content-Type", "MIME-Version", "Date"}));
}

// A whole 10 MB body, written as a message is sent: every line of the encoded part fits
// in 76 characters, none opens with a dot, and Python's quopri gives the text back.
// Among the lines: one whose encoding is longer than the writer's buffer, and one that
// holds line breaks of its own (a lone CR or LF breaks the line too).
TEST(MessageWriter, WholeTenMegabyteBodyDecodesBackWithPythonQuopri) {
    // The two inserts below need a long list: at least 1000 lines for the first, and 2000 once
    // that one is in.
    std::vector<std::string> lines = vl::test::BigTextBodyLines();
    // Grows in steps of 13 characters to 300001, and the dot makes 300002. In each step é, = and è
    // take three characters when encoded, so 13 become at least 19.
    std::string longLine;
    while (longLine.size() < 300000) longLine += "caf\xE9 = cr\xE8me ";
    longLine += ".";
    lines.insert(lines.begin() + 1000, longLine);
    lines.insert(lines.begin() + 2000, "one\rtwo\nthree\r\n.four  ");
    TNetMessage m;
    vl::test::SetBigTextBody(m, lines);
    const std::string out = Write(m);
    ASSERT_EQ(m.MessageParts.Count(), 1u);
    const std::string head = "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
    const std::size_t start = out.find(head);
    const std::size_t end = out.rfind("\r\n\r\n--" + std::string(kBoundaryMixed) + "--");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // Runs from behind the part's blank line up to the last CRLF of the text. The 2 keeps that
    // CRLF, while the empty line before the boundary stays out.
    const std::string encoded = out.substr(start + head.size(), end + 2 - start - head.size());
    std::size_t longest = 0, dotLines = 0, bareEnds = 0;
    for (const auto& l : Lines(encoded)) {
        longest = std::max(longest, l.size());
        if (l.starts_with(".")) ++dotLines;
        // Lines has already split at each CRLF, so a CR or LF found here stands alone.
        if (l.find_first_of("\r\n") != std::string::npos) ++bareEnds;
    }
    EXPECT_LE(longest, 76u);
    EXPECT_EQ(dotLines, 0u);
    EXPECT_EQ(bareEnds, 0u);
    std::string expected;
    for (const auto& l : lines) {
        // The one entry with breaks of its own comes back as four lines. CR, LF and CRLF all turn
        // into CRLF, and the two blanks at the end survive.
        if (l.starts_with("one\r")) expected += "one\r\ntwo\r\nthree\r\n.four  \r\n";
        else expected += l + "\r\n";
    }
    // Python reads and writes through the binary buffers, so no line end is translated on the way
    // and the comparison is byte for byte.
    const std::string decoded = vl::test::RunPython(
        {"-c", "import sys,quopri; sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))"}, encoded);
    EXPECT_EQ(decoded.size(), expected.size());
    // Compared as a plain bool, so a failure does not print two texts of 10 MB.
    EXPECT_TRUE(decoded == expected);
}
