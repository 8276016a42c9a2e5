// Content encoders, header encoding, header folding and the text helpers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>

#include "Peers.h"
#include "core/Base64.h"
#include "mail/NetBuffers.h"
#include "mail/NetEncoders.h"
#include "mail/NetErrors.h"
#include "mail/NetHeaderList.h"
#include "mail/NetText.h"

using namespace vl;

namespace {

// The piece after the last CR LF is added even when empty, so "a\r\n" gives "a" and "", and an
// empty text gives one empty string. A lone CR or LF does not split and stays in its piece, which
// lets callers search for stray ones.
std::vector<std::string> SplitCrlf(const std::string& s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = s.find("\r\n", start);
        if (p == std::string::npos) {
            lines.push_back(s.substr(start));
            return lines;
        }
        lines.push_back(s.substr(start, p - start));
        start = p + 2;
    }
}

} // namespace

TEST(Base64Encoder, TextsAndStreamLimits) {
    EXPECT_EQ(TNetEncoderMIME::Encode("abc"), "YWJj");
    EXPECT_EQ(TNetEncoderMIME::Encode("ab"), "YWI=");
    EXPECT_EQ(TNetEncoderMIME::Encode("a"), "YQ==");
    TNetEncoderMIME enc;
    std::istringstream src("abcdefg");
    // A limit of 3 takes just "abc" from the stream and leaves the position at "d", so the next
    // call goes on with "defg" and pads its end.
    EXPECT_EQ(enc.EncodeStream(src, 3), "YWJj");
    EXPECT_EQ(enc.EncodeStream(src), "ZGVmZw==");
    std::istringstream src2("abcdefg");
    try {
        // Four bytes would need padding in the middle of the stream, so an explicit limit that is
        // not a multiple of three raises. The call without a limit above could pad its four bytes
        // because they were the last.
        enc.EncodeStream(src2, 4);
        FAIL();
    } catch (const ENetException& e) {
        EXPECT_STREQ(e.what(), "Uneven size in Encode.");
    }
}

TEST(Base64Encoder, AttachmentLinesOf76WithCrlf) {
    // 57 bytes become 57 / 3 * 4 = 76 characters, one full line, so 58 bytes need a second line of
    // 4. The last case leaves lineLengths empty, which skips the exact comparison; its 1025 lines
    // are checked only for their maximum length and by decoding.
    struct Case {
        std::size_t size;
        std::vector<std::size_t> lineLengths;
    } cases[] = {{0, {}}, {1, {4}}, {57, {76}}, {58, {76, 4}}, {114, {76, 76}}, {57 * 1024 + 1, {}}};
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        std::string data(c.size, '\0');
        for (auto& ch : data) ch = static_cast<char>(rng());
        std::istringstream src(data);
        StringSink sink;
        TNetMessageEncoderMIME().EncodeToStream(src, sink);
        if (c.size == 0) {
            // No input gives no output at all, not even a line break. It is checked apart because
            // the substr below needs at least two characters.
            EXPECT_EQ(sink.Data, "");
            continue;
        }
        ASSERT_EQ(sink.Data.substr(sink.Data.size() - 2), "\r\n");
        // The final CR LF is cut off first, otherwise SplitCrlf would add an empty last line and
        // the lengths would not match.
        auto lines = SplitCrlf(sink.Data.substr(0, sink.Data.size() - 2));
        if (!c.lineLengths.empty()) {
            std::vector<std::size_t> got;
            for (const auto& l : lines) got.push_back(l.size());
            EXPECT_EQ(got, c.lineLengths) << c.size;
        }
        std::string joined;
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), 76u);
            joined += l;
        }
        EXPECT_EQ(Base64DecodeText(joined), data) << c.size;
    }
    StringSink sink;
    EXPECT_THROW(TNetMessageEncoderMIME().EncodeFile("/nonexistent/file.bin", sink), EFOpenError);
}

TEST(QuotedPrintable, LineRules) {
    // These lengths lie around the soft break. It comes as soon as 72 characters are written, even
    // if only the line end follows, so l71 stays whole while l72 gets "=", a break and then an
    // empty rest.
    const std::string l70(70, 'a'), l71(71, 'a'), l72(72, 'a');
    // A blank or tab is escaped only at the end of a line or of the text, where transport may
    // strip it. A dot is escaped only at the start of a line, where SMTP gives it a meaning of its
    // own.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc \r\n", "abc=20\r\n"},
        {"abc\t\r\n", "abc=09\r\n"},
        {"a b\r\n", "a b\r\n"},
        {std::string(100, 'x') + "\r\n", std::string(72, 'x') + "=\r\n" + std::string(28, 'x') + "\r\n"},
        {l70 + "\r\n", l70 + "\r\n"},
        {l71 + "\r\n", l71 + "\r\n"},
        {l72 + "\r\n", l72 + "=\r\n\r\n"},
        {".abc\r\n", "=2Eabc\r\n"},
        {"a.b\r\n", "a.b\r\n"},
        {".\r\n", "=2E\r\n"},
        {"x=y\r\n", "x=3Dy\r\n"},
        {"caf\xE9\r\n", "caf=E9\r\n"},
        // A lone LF or CR is data; a dot after it starts no line on the wire.
        {"a\n.b\r\n", "a=0A.b\r\n"},
        {"a\rb\r\n", "a=0Db\r\n"},
        // Two lines in one call: the dot after the CR LF starts a line.
        {"a\r\n.b\r\n", "a\r\n=2Eb\r\n"},
        {"end ", "end=20"},
    };
    for (const auto& c : cases) EXPECT_EQ(TNetEncoderQuotedPrintable::Encode(c.in), c.out) << c.in;
}

// The writer encodes each body line with its line break without joining them: the
// output is the same as for the joined text, also where a soft break or an escaped
// blank falls at the end of the line.
TEST(QuotedPrintable, LineWithItsBreakEncodesAsTheJoinedText) {
    std::vector<std::string> lines = {"", " ", "\t", ".", ".x", "a b ", "=", "caf\xE9", "a\nb", "a\rb", "end\r"};
    // The lengths 68 to 80 run across the soft break at 72, each with a plain end, an escaped
    // blank, an escaped high byte, and a dot after a blank.
    for (std::size_t n = 68; n <= 80; ++n) {
        lines.push_back(std::string(n, 'x'));
        lines.push_back(std::string(n - 1, 'x') + " ");
        lines.push_back(std::string(n - 1, 'x') + "\xE9");
        lines.push_back(std::string(n - 2, 'x') + " .");
    }
    for (const auto& line : lines) {
        // Both outputs start with the same finished line, which shows that the two functions
        // append to what is there and treat the next byte as the start of a line.
        std::string joined = "prefix\r\n", separate = joined;
        TNetEncoderQuotedPrintable::EncodeInto(line + "\r\n", joined);
        // EncodeLineInto gets no line break and must add it itself, yet still escape a blank at
        // the end of the line as if it had seen the break.
        TNetEncoderQuotedPrintable::EncodeLineInto(line, separate);
        EXPECT_EQ(separate, joined) << line;
    }
}

TEST(QuotedPrintable, AnyBytesRoundTripThroughPythonQuopri) {
    vl::test::TempDir dir;
    std::mt19937 rng(99);
    std::string data(200000, '\0');
    for (auto& c : data) {
        // Six bytes in ten are letters, and one in ten each is a blank, a dot, an LF or a random
        // byte. That makes blanks and dots next to line ends and soft breaks frequent.
        const unsigned r = rng() % 10;
        c = r < 6 ? static_cast<char>('a' + rng() % 26) : r < 7 ? ' ' : r < 8 ? '.' : r < 9 ? '\n' : static_cast<char>(rng());
    }
    const std::string enc = TNetEncoderQuotedPrintable::Encode(data);
    for (const auto& line : SplitCrlf(enc)) {
        EXPECT_LE(line.size(), 76u);
        EXPECT_FALSE(line.starts_with("."));
        // SplitCrlf leaves a lone CR or LF inside its piece, so these two checks find one that was
        // written without being escaped.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), std::string::npos);
    }
    // Python's decoder shares no code with the encoder, so a mistake made alike in encoding and
    // decoding cannot hide. It reads and writes through the binary buffers, which leave line ends
    // unchanged.
    const std::string decoded = vl::test::RunPython(
        {"-c", "import sys,quopri; sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))"}, enc);
    EXPECT_EQ(decoded.size(), data.size());
    // Comparing inside EXPECT_TRUE keeps the 200000 bytes out of the failure message.
    EXPECT_TRUE(decoded == data);
}

TEST(HeaderEncoding, WordsAndEncodedPieces) {
    const char L = 'Q';
    const auto ht = THeaderTransfer::htEightBit;
    const std::string cs = "ISO-8859-1";
    EXPECT_EQ(EncodeHeaderText("Plain ASCII words", "", L, ht, cs), "Plain ASCII words");
    // Only the word with a byte outside ASCII is encoded; its plain neighbours stay readable.
    EXPECT_EQ(EncodeHeaderText("Une r\xE9union demain", "", L, ht, cs), "Une =?ISO-8859-1?Q?r=E9union?= demain");
    // Two neighbouring words that both need encoding become one encoded word with the blank as
    // "_". Readers drop the white space between two encoded words, so with separate words the
    // blank would be lost.
    EXPECT_EQ(EncodeHeaderText("Voil\xE0 \xE9t\xE9 fini", "", L, ht, cs), "=?ISO-8859-1?Q?Voil=E0_=E9t=E9?= fini");
    // Commas, quotes and brackets inside a word are escaped so that no fold
    // or quote scan can cut the word.
    EXPECT_EQ(EncodeHeaderText("\xE9t\xE9,\"x\"(y)", "", L, ht, cs), "=?ISO-8859-1?Q?=E9t=E9=2C=22x=22=28y=29?=");
    EXPECT_EQ(EncodeHeaderText("\xE9", "", 'B', ht, cs), "=?ISO-8859-1?B?6Q==?=");
    // A plain word that looks like an encoded word is encoded itself.
    EXPECT_EQ(EncodeHeaderText("=?x?Q?y?=", "", L, ht, cs), "=?ISO-8859-1?Q?=3D=3Fx=3FQ=3Fy=3F=3D?=");
    EXPECT_EQ(EncodeHeaderText("a b", "", '8', ht, cs), "a b");
}

TEST(HeaderEncoding, LongPiecesSplitIntoWordsOf75AndWholeCharacters) {
    std::string text;
    // Each round adds a two-byte character, a three-byte character and a blank, 240 bytes in all,
    // so cut points fall at varying places within the characters.
    for (int i = 0; i < 40; ++i) text += "\xC3\xA9\xE2\x82\xAC "; // é€ in UTF-8
    for (char letter : {'Q', 'B'}) {
        const std::string out =
            TrimRightControls(EncodeHeaderText(text, "", letter, THeaderTransfer::htEightBit, "UTF-8"));
        const auto pieces = SplitCrlf(out);
        ASSERT_GT(pieces.size(), 1u) << letter;
        std::string decoded;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string w = pieces[i];
            if (i > 0) {
                // Each further word stands on a folded line that begins with a tab. The tab
                // belongs to the fold and not to the text, so it is removed before measuring.
                ASSERT_EQ(w[0], '\t');
                w.erase(0, 1);
            }
            // 75 characters is the most that RFC 2047 allows for one encoded word, with its
            // charset, letter and marks included.
            EXPECT_LE(w.size(), 75u);
            const std::string start = std::string("=?UTF-8?") + letter + "?";
            ASSERT_TRUE(w.starts_with(start) && w.ends_with("?=")) << w;
            // What remains between the start and the closing "?=" is the encoded text.
            const std::string body = w.substr(start.size(), w.size() - start.size() - 2);
            std::string bytes;
            if (letter == 'B') {
                bytes = Base64DecodeText(body);
            } else {
                // Undoes the Q encoding by hand: "_" is a blank, "=C3" is the byte 0xC3, and other
                // characters stand for themselves. After an escape k moves on by 2, and the loop's
                // own step makes it 3.
                for (std::size_t k = 0; k < body.size(); ++k) {
                    if (body[k] == '_')
                        bytes += ' ';
                    else if (body[k] == '=') {
                        bytes += static_cast<char>(std::stoi(body.substr(k + 1, 2), nullptr, 16));
                        k += 2;
                    } else
                        bytes += body[k];
                }
            }
            // Each word holds whole UTF-8 characters.
            ASSERT_FALSE(bytes.empty());
            // A UTF-8 byte whose top two bits are 10 continues a character. A word that began with
            // one would have cut a character in two.
            EXPECT_NE(static_cast<unsigned char>(bytes[0]) & 0xC0, 0x80) << letter;
            decoded += bytes;
        }
        // The decoded words are joined with nothing between them, so the blanks of the text must
        // have been carried inside the words.
        EXPECT_EQ(decoded, TrimRightControls(text)) << letter;
    }
}

TEST(HeaderEncoding, CharsetFromSystemLanguage) {
    // The language and country decide, not the encoding named after the dot: "zh_CN.UTF-8" gives
    // GB2312, and "zh_TW" gives Big5. A language without an entry of its own, such as "C", gets
    // ISO-8859-1 with the letter Q.
    struct Case {
        const char* lang;
        const char* charset;
        char letter;
        THeaderTransfer transfer;
    } cases[] = {
        {"zh_CN.UTF-8", "GB2312", 'B', THeaderTransfer::htEightBit},
        {"zh_TW", "Big5", 'B', THeaderTransfer::htEightBit},
        {"ja_JP.UTF-8", "ISO-2022-JP", 'B', THeaderTransfer::htIso2022JP},
        {"ko_KR", "EUC-KR", 'B', THeaderTransfer::htEightBit},
        {"fr_FR.UTF-8", "ISO-8859-1", 'Q', THeaderTransfer::htEightBit},
        {"C", "ISO-8859-1", 'Q', THeaderTransfer::htEightBit},
    };
    for (const auto& c : cases) {
        const THeaderCharset h = ChooseHeaderCharset(c.lang);
        EXPECT_EQ(h.Charset, c.charset) << c.lang;
        EXPECT_EQ(h.Letter, c.letter) << c.lang;
        EXPECT_EQ(h.Transfer, c.transfer) << c.lang;
    }
}

TEST(HeaderEncoding, AddressItemsAndLists) {
    const auto ht = THeaderTransfer::htEightBit;
    TNetEMailAddressItem plain{"jd@x.org", "Jean Dupont"};
    EXPECT_EQ(FormatAddressItem(plain, 'Q', ht, "ISO-8859-1"), "\"Jean Dupont\" <jd@x.org>");
    // Inside the quoted name each quote and each backslash gets a backslash in front, so the name
    // cannot end its quotes early.
    TNetEMailAddressItem quoted{"a@x.org", "A \"B\" \\ C"};
    EXPECT_EQ(FormatAddressItem(quoted, 'Q', ht, "ISO-8859-1"), "\"A \\\"B\\\" \\\\ C\" <a@x.org>");
    TNetEMailAddressItem accented{"h@x.org", "H\xE9l\xE8ne Dupont"};
    // A name with an encoded word is written without quotes, because readers do not decode encoded
    // words inside a quoted string.
    EXPECT_EQ(FormatAddressItem(accented, 'Q', ht, "ISO-8859-1"), "=?ISO-8859-1?Q?H=E9l=E8ne?= Dupont <h@x.org>");
    TNetEMailAddressItem bare{"b@y.org", ""};
    EXPECT_EQ(FormatAddressItem(bare, 'Q', ht, "ISO-8859-1"), "b@y.org");
    TNetEMailAddressList list;
    list.SetAddressText("a@x.org, B <b@y.org>");
    EXPECT_EQ(FormatAddressList(list, 'Q', ht, "ISO-8859-1"), "a@x.org, \"B\" <b@y.org>");
    EXPECT_EQ(FormatAddressList(TNetEMailAddressList(), 'Q', ht, "ISO-8859-1"), "");
    // A line break in an address would let the text after it become a header line of its own, so
    // formatting raises instead of writing it.
    TNetEMailAddressItem injected{"a@x.org\r\nBcc: evil@x.org", ""};
    EXPECT_THROW(FormatAddressItem(injected, 'Q', ht, "ISO-8859-1"), ENetInvalidAddress);
}

TEST(HeaderList, StoreReplaceRemoveAndFold) {
    TNetHeaderList h;
    h.SetValue("X-Mailer", "One");
    h.SetValue("Subject", "S");
    // Setting a name again replaces the value at its old place, so X-Mailer stays ahead of
    // Subject.
    h.SetValue("X-Mailer", "Two");
    EXPECT_EQ(h.Lines, (std::vector<std::string>{"X-Mailer: Two", "Subject: S"}));
    EXPECT_EQ(h.Value("X-MAILER"), "Two");

    h.SetValue("To", "a@x.org,\r\n b@y.org");
    // The folded value is stored as two lines, so the count is 4 for three headers. Value joins
    // them again with a single blank.
    EXPECT_EQ(h.Count(), 4u);
    EXPECT_EQ(h.Value("To"), "a@x.org, b@y.org");
    // An empty value removes the header together with its continuation line.
    h.SetValue("To", "");
    EXPECT_EQ(h.Lines, (std::vector<std::string>{"X-Mailer: Two", "Subject: S"}));
    EXPECT_EQ(h.Value("Nope"), "");
    EXPECT_EQ(h.ValueAt(99), "");

    const std::string word(100, 'w');
    // The only blank is the one after the colon, so the line is folded there, and the word stays
    // whole although it is long.
    EXPECT_EQ(TNetHeaderList::FoldLine("X-Long: " + word), (std::vector<std::string>{"X-Long:", " " + word}));

    const std::string to = "To: first.address@example.org, second.address@example.org, third.address@example.org";
    const auto folded = TNetHeaderList::FoldLine(to);
    // The line has 84 characters and is folded at the last blank that keeps the first part short
    // enough, after 58. That blank becomes the start of the next line and marks it as a
    // continuation.
    ASSERT_EQ(folded.size(), 2u);
    EXPECT_EQ(folded[0], "To: first.address@example.org, second.address@example.org,");
    EXPECT_EQ(folded[1], " third.address@example.org");

    // Folds inside double quotes are not taken.
    const auto q = TNetHeaderList::FoldLine("X: \"" + std::string(90, 'a') + " b\" cd");
    // The quoted text stays on one line of 95 characters, its leading blank included. The blank
    // after the closing quote can be used again, which puts "cd" on a line of its own.
    EXPECT_EQ(q, (std::vector<std::string>{"X:", " \"" + std::string(90, 'a') + " b\"", " cd"}));
    // A bare line break cannot start a header line of its own.
    const auto inj = TNetHeaderList::FoldLine("Subject: hi\r\nBcc: evil@x.org");
    ASSERT_EQ(inj.size(), 2u);
    // The blank put in front makes this a continuation, so a reader takes the text as part of the
    // Subject and not as a Bcc header.
    EXPECT_EQ(inj[1], " Bcc: evil@x.org");
}

TEST(TextHelpers, InternetDateAndTokens) {
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so 103 and 0 mean January 2003; weekday 0 is
    // Sunday.
    tm.tm_year = 103;
    tm.tm_mon = 0;
    tm.tm_mday = 5;
    tm.tm_wday = 0;
    tm.tm_hour = 9;
    tm.tm_min = 7;
    tm.tm_sec = 3;
    // The second argument is the offset from UTC in minutes, written as hours and minutes: 330
    // becomes +0530 and -300 becomes -0500.
    EXPECT_EQ(FormatInternetDate(tm, 60), "Sun, 5 Jan 2003 09:07:03 +0100");
    EXPECT_EQ(FormatInternetDate(tm, 0), "Sun, 5 Jan 2003 09:07:03 +0000");
    EXPECT_EQ(FormatInternetDate(tm, -300), "Sun, 5 Jan 2003 09:07:03 -0500");
    EXPECT_EQ(FormatInternetDate(tm, 330), "Sun, 5 Jan 2003 09:07:03 +0530");

    const char* oldTz = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = oldTz ? oldTz : "";
    // POSIX counts the offset in TZ westwards, so "XYZ-1" is one hour east of UTC and gives +0100.
    setenv("TZ", "XYZ-1", 1);
    tzset();
    // This form takes days with the time as a fraction: 37626 is 5 January 2003, and 09:07:03 is
    // 32823 of 86400 seconds. The offset comes from the local time zone.
    EXPECT_EQ(FormatInternetDate(37626 + (9 * 3600 + 7 * 60 + 3) / 86400.0), "Sun, 5 Jan 2003 09:07:03 +0100");
    // TZ holds for the whole process, so later tests would see the change. A variable that was not
    // set is removed again and not left empty, and tzset makes the restored value take effect.
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    std::string s = "AUTH LOGIN PLAIN";
    EXPECT_EQ(CutToken(s, " "), "AUTH");
    EXPECT_EQ(s, "LOGIN PLAIN");
    // Without the delimiter in the text, all of it is the token and nothing is left.
    EXPECT_EQ(CutToken(s, "x"), "LOGIN PLAIN");
    EXPECT_EQ(s, "");
    std::string t = "abcXdef";
    // With both flags false the token is returned but the text stays as it was.
    EXPECT_EQ(CutToken(t, "x", false, false), "abc");
    EXPECT_EQ(t, "abcXdef");
    // Positions count from 1, so 0 can mean not found. An empty pattern and one longer than the
    // buffer give 0 too.
    EXPECT_EQ(FindInBuffer("\r\n", "ab\r\n", 4), 3u);
    EXPECT_EQ(FindInBuffer("", "ab", 2), 0u);
    EXPECT_EQ(FindInBuffer("abc", "ab", 2), 0u);
}

// The line break search looks at sixteen bytes at a time: a break at every place of a
// block and of the bytes after the last whole block, the first of two, none at all, and
// bytes that differ from CR and LF only in their top bit.
TEST(TextHelpers, FindCrOrLfFindsTheFirstBreakAnywhere) {
    for (std::size_t length = 0; length <= 48; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {  // at == length: no break
            for (const char breakByte : {'\r', '\n'}) {
                std::string s(length, 'a');
                // 0x8D and 0x8A are CR and LF with the top bit set. A search that ignored that bit
                // would stop at one of these.
                for (std::size_t i = 0; i < length; i += 3) s[i] = i % 2 ? '\x8d' : '\x8a';
                // Written after the filling, so the break replaces whatever stood there. With at
                // equal to length, neither this nor the two later breaks are written.
                if (at < length) s[at] = breakByte;
                if (at + 1 < length) s[at + 1] = '\r';
                if (at + 5 < length) s[at + 5] = '\n';
                const char* found = FindCrOrLf(s.data(), s.data() + length);
                // Without a break the end pointer is returned, whose distance is length, the same
                // as at. With length 20 and at 17 the answer is 17, in the bytes after the first
                // block, although 18 holds a break too.
                EXPECT_EQ(found - s.data(), static_cast<std::ptrdiff_t>(at)) << "length " << length << " at " << at;
            }
        }
    }
}

TEST(TextHelpers, TranscodingWithReferencesAndReplacements) {
    // Windows-1252 bytes: e acute and the euro sign.
    EXPECT_EQ(TranscodeText("\xE9\x80", "windows-1252", "UTF-8", false), "\xC3\xA9\xE2\x82\xAC");
    // With the last argument true, a character that the target charset lacks becomes a numeric
    // reference: the euro sign is U+20AC, decimal 8364. With false it becomes a question mark.
    EXPECT_EQ(TranscodeText("\xE9\x80", "windows-1252", "ISO-8859-1", true), "\xE9&#8364;");
    EXPECT_EQ(TranscodeText("\xE9\x80", "windows-1252", "ISO-8859-1", false), "\xE9?");
    EXPECT_EQ(TranscodeText("\xCE\xB1", "UTF-8", "ISO-8859-7", false), "\xE1");
    EXPECT_TRUE(CanTranscode("\xE9", "windows-1252", "ISO-8859-1"));
    EXPECT_FALSE(CanTranscode("\x80", "windows-1252", "ISO-8859-1"));
    // ESC $ B switches to the two-byte Japanese set and "F|" is the character. ESC ( B switches
    // back, so the text ends in ASCII.
    EXPECT_EQ(TranscodeText("\xE6\x97\xA5", "UTF-8", "ISO-2022-JP", false), "\x1B$BF|\x1B(B");
    EXPECT_THROW(TranscodeText("\xE9", "windows-1252", "NO-SUCH-CHARSET", false), ENetCharsetError);
    // Each control byte becomes one blank, so CR LF gives two and the length stays the same.
    EXPECT_EQ(BlankControls("a\r\nb\tc\x7F"), "a  b c ");
    EXPECT_TRUE(IsValidMailboxAddress("a.b@x.org"));
    for (const char* bad : {"", "@x.org", "a@", "a b@x.org", "a@x.org>", "nodomain", "a@x\r\n.org"})
        EXPECT_FALSE(IsValidMailboxAddress(bad)) << bad;
}
