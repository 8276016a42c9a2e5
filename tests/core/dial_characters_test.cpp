// The one rule of which byte of a number a modem dials, and the test of a fax
// number (or dial prefix) that would not be dialled as written: a "+", a
// look-alike of it in UTF-8 or as a byte of the book's code page, a letter the
// dial string drops, against the reader's blanks and punctuation.
#include "core/DialCharacters.h"
#include "core/FaxNumber.h"
#include "core/TextCodec.h"

#include <gtest/gtest.h>

#include <string>

using namespace vl;

namespace {

// U+FF0B FULLWIDTH PLUS SIGN, U+FE62 SMALL PLUS SIGN, U+207A SUPERSCRIPT PLUS
// SIGN, U+208A SUBSCRIPT PLUS SIGN, in UTF-8.
const std::string kFullWidthPlus = "\xEF\xBC\x8B";
const std::string kSmallPlus = "\xEF\xB9\xA2";
const std::string kSuperscriptPlus = "\xE2\x81\xBA";
const std::string kSubscriptPlus = "\xE2\x82\x8A";

std::string Utf8(char32_t c) {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    return {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))};
}

TEST(DialCharacters, EachByteBecomesItsDialCharacterOrNothing) {
    const struct {
        std::string number;
        std::string dialled;
    } cases[] = {
        {"0123456789", "0123456789"},
        {"*70#,!@", "*70#,!@"},
        {"+33 (0)1 23-45.67", "+3301234567"},
        // Letters that dial go as capitals, whichever case they were typed in.
        {"9w0123p4t5", "9W0123P4T5"},
        {"abcd ABCD", "ABCDABCD"},
        // A number cannot carry a command of its own.
        {"+49 (30) 1234-56;ATH\r", "+4930123456AT"},
        {"call me", "CA"},
        {"", ""},
        // A look-alike of "+" is dropped: the rest would go out as a national number.
        {kFullWidthPlus + "49 30 1234567", "49301234567"},
        {kSmallPlus + "49", "49"},
        {kSuperscriptPlus + "49", "49"},
        // A full-width digit (U+FF19) and the code page's superscript two are no digits.
        {"\xEF\xBC\x99" "1", "1"},
        {"\xB2" "1", "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(DialString(c.number), c.dialled) << c.number;
    for (int b = 128; b < 256; ++b) EXPECT_EQ(DialCharacterOf(static_cast<char>(b)), 0) << b;
    for (int b = 0; b < 32; ++b) EXPECT_EQ(DialCharacterOf(static_cast<char>(b)), 0) << b;
}

TEST(DialCharacters, AFaxNumberIsRefusedWhenItWouldNotBeDialledAsWritten) {
    const struct {
        const char* what;
        std::string number;
        bool refused;
    } cases[] = {
        {"digits", "0049301234567", false},
        {"the reader's blanks and punctuation", "(030) 123-45.67/8 9", false},
        {"dial characters", "9,0w123*#pT!@AbCd", false},
        {"empty", "", false},
        {"a plus", "+49 30 1234567", true},
        {"a plus at the end", "0049 30 1234567+", true},
        {"a full-width plus in UTF-8", kFullWidthPlus + "49 30 1234567", true},
        {"a small plus in UTF-8", kSmallPlus + "49 30 1234567", true},
        {"a superscript plus in UTF-8", kSuperscriptPlus + "49 30 1234567", true},
        {"a subscript plus in UTF-8", kSubscriptPlus + "49 30 1234567", true},
        {"a full-width digit in UTF-8", "\xEF\xBC\x90" "49 30 1234567", true},
        // The code page holds none of those pluses (below); what it does hold
        // above 127 is no dial character either.
        {"the code page's no-break space", "0049\xA0" "30 1234567", true},
        {"the code page's plus-minus", "\xB1" "49 30 1234567", true},
        {"the code page's superscript two", "0049 30 123456\xB2", true},
        {"a letter the dial string drops", "j-0", true},
        {"an extension written out", "0301234567 ext 12", true},
        {"a semicolon", "0301234567;", true},
        {"an underscore", "030_1234567", true},
        {"a line end", "0301234567\r\n", true},
        {"a tab", "030\t1234567", true},
    };
    for (const auto& c : cases) EXPECT_EQ(FaxNumberIsUndialable(c.number), c.refused) << c.what;
    for (const std::string& plus : {kFullWidthPlus, kSmallPlus, kSuperscriptPlus, kSubscriptPlus})
        EXPECT_FALSE(Utf8ToWin1252(plus).has_value()) << "the code page has no such character";
}

} // namespace

namespace {

// What a reader takes for a "+" is one list: the plus and its look-alikes, the
// invisible plus and the signs drawn with a plus (plus-minus, minus-plus, dot
// plus), each of them undialable too; signs that only look near it (a minus, a
// cross, a dagger) and the blanks are no plus.
TEST(DialCharacters, APlusSignIsThePlusOrALookAlikeOfIt) {
    for (const char32_t c : {U'+', U'\uFF0B', U'\uFE62', U'\u207A', U'\u208A', U'\u2795', U'\u02D6', U'\uFB29',
                             U'\u2064', U'\u00B1', U'\u2213', U'\u2214'})
        EXPECT_TRUE(IsPlusSign(c)) << std::hex << static_cast<uint32_t>(c);
    for (const char32_t c : {U'-', U'0', U' ', U'*', U'#', U'\u00D7', U'\u2020', U'\u00A0', U'\u2212'})
        EXPECT_FALSE(IsPlusSign(c)) << std::hex << static_cast<uint32_t>(c);
    for (const char32_t c : kPlusSigns) {
        EXPECT_TRUE(FaxNumberIsUndialable(Utf8(c) + "49 30 1234567")) << std::hex << static_cast<uint32_t>(c);
        EXPECT_TRUE(FaxNumberIsUndialable("0049 30 1234567" + Utf8(c))) << std::hex << static_cast<uint32_t>(c);
    }
    EXPECT_EQ(Utf8(U'\uFF0B'), kFullWidthPlus);
}

} // namespace

namespace {

// A paste into a fax number field keeps one number as written, with its
// separators of any kind, and drops a label before it; digits that are not
// that number's (a label's, an extension's, a second line's) or a "+" drawn
// by any character refuse the paste whole, since what would be left of it is
// some other number.
struct PasteCase {
    const char* what;
    const char16_t* pasted;
    TPastedNumberFault fault;
    const char* kept;       // when not refused
    const char* sign = "";  // what refused it, when a sign or a digit drawn otherwise did (UTF-8)
};

const PasteCase kPasteCases[] = {
    {"a number alone", u"01 45 67 89 01", TPastedNumberFault::None, "01 45 67 89 01"},
    {"with its label", u"Fax: 01 45 67 89 01", TPastedNumberFault::None, "01 45 67 89 01"},
    {"with a label on the line before", u"Fax:\n01 45 67 89 01\n", TPastedNumberFault::None, "01 45 67 89 01"},
    {"with no-break and thin spaces", u"01\u00A045\u200967\u202F89", TPastedNumberFault::None, "01 45 67 89"},
    {"with dots", u"555.123.4567", TPastedNumberFault::None, "5551234567"},
    {"with slashes", u"030/123/4567", TPastedNumberFault::None, "0301234567"},
    {"with en dashes and a minus sign", u"555\u2013123\u22124567", TPastedNumberFault::None, "555-123-4567"},
    {"with brackets", u"Tel. (030) 123-4567", TPastedNumberFault::None, "(030) 123-4567"},
    {"with full-width brackets and digits", u"\uFF08\uFF10\uFF13\uFF10\uFF09 1", TPastedNumberFault::None,
     "(030) 1"},
    {"with square brackets", u"[030] 1234", TPastedNumberFault::None, "030 1234"},
    {"with zero-width spaces and direction marks", u"\u200E01\u200B45\u200F", TPastedNumberFault::None, "0145"},
    {"with a service code", u"*31#0145678901", TPastedNumberFault::None, "*31#0145678901"},
    {"with a pause", u"0,0145678901#", TPastedNumberFault::None, "0,0145678901#"},
    {"a label's sign set apart stays the label's", u"Fax # 0145", TPastedNumberFault::None, "0145"},
    {"with words after it", u"01 45 67 89 01 (office)", TPastedNumberFault::None, "01 45 67 89 01"},
    {"with no digit", u"Fax", TPastedNumberFault::None, ""},
    {"a pause alone", u" , ", TPastedNumberFault::None, ","},
    {"a digit in the label", u"Fax 2: 01 45 67 89 01", TPastedNumberFault::NotOneNumber, ""},
    {"an extension", u"555-123-4567 ext. 89", TPastedNumberFault::NotOneNumber, ""},
    {"an extension by x", u"555-123-4567x89", TPastedNumberFault::NotOneNumber, ""},
    {"a signature's two lines", u"Tel 01 45 67 89 00\nFax 01 45 67 89 01", TPastedNumberFault::NotOneNumber, ""},
    {"a number on each line", u"01 45 67 89 00\r\n01 45 67 89 01", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers on one line", u"01 45 67 89 00 / Fax 01 45 67 89 01", TPastedNumberFault::NotOneNumber, ""},
    {"a plus", u"+33 1 45 67 89 01", TPastedNumberFault::PlusSign, ""},
    {"a plus in the label", u"Fax (+): 0145", TPastedNumberFault::PlusSign, ""},
    {"a Hebrew alternative plus", u"\uFB2933 1 45 67 89 01", TPastedNumberFault::PlusSign, ""},
    {"an invisible plus", u"\u206433 1 45 67 89 01", TPastedNumberFault::PlusSign, ""},
    {"a plus-minus", u"\u00B133 1 45", TPastedNumberFault::PlusSign, ""},
    {"a minus-plus", u"\u221333 1 45", TPastedNumberFault::PlusSign, ""},
    {"a full-width plus", u"\uFF0B49 30 1234567", TPastedNumberFault::PlusSign, ""},
    // Two numbers joined as in a list, or a count after the number: the second
    // would be dialled after a pause (the comma) or as the number's end.
    {"two numbers joined by a comma", u"01 45 67 89 01, 01 45 67 89 02", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by a slash", u"01 45 67 89 01 / 01 45 67 89 02", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by a dash", u"555 123 4567 - 555 123 4568", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by an en dash", u"555 123 4567 \u2013 555 123 4568", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by dots", u"01.45.67.89.01 .. 01.45.67.89.02", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by a dot and a blank", u"01 45 67 89 01. 01 45 67 89 02", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by a middle dot", u"01 45 67 89 01 \u00B7 01 45 67 89 02", TPastedNumberFault::NotOneNumber, ""},
    {"a count in brackets after it", u"01 45 67 89 01 (2)", TPastedNumberFault::NotOneNumber, ""},
    {"a count in brackets touching it", u"01 45 67 89 01(2)", TPastedNumberFault::NotOneNumber, ""},
    {"a trunk prefix in brackets within it", u"0033 (0)1 45 67 89 01", TPastedNumberFault::None, "0033 (0)1 45 67 89 01"},
    {"pauses set apart by blanks before an extension", u"01 45 67 89 01 , , , 1234", TPastedNumberFault::None,
     "01 45 67 89 01 , , , 1234"},
    {"pauses after a comma and a blank", u"01 45 67 89 01, , 1234", TPastedNumberFault::None, "01 45 67 89 01, , 1234"},
    {"a dash without blanks", u"030-123 4567", TPastedNumberFault::None, "030-123 4567"},
    // A dash without blanks lays a number out, unless a whole number's digits
    // lie on each side of it.
    {"groups set off by dashes", u"555-123-4567", TPastedNumberFault::None, "555-123-4567"},
    {"two groups of four set off by a dash", u"9123-4567", TPastedNumberFault::None, "9123-4567"},
    {"an area code in brackets and a dash", u"(11) 91234-5678", TPastedNumberFault::None, "(11) 91234-5678"},
    {"a direct extension after a dash", u"0221 1234567-68", TPastedNumberFault::None, "0221 1234567-68"},
    {"two numbers joined by a dash without blanks", u"0145678901-0145678902", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers joined by a hyphen with a blank after it", u"0145678901- 0145678902",
     TPastedNumberFault::NotOneNumber, ""},
    {"two numbers of pairs joined by a dash without blanks", u"01 45 67 89 01-01 45 67 89 02",
     TPastedNumberFault::NotOneNumber, ""},
    {"two subscriber numbers joined by an en dash", u"1234567\u20131234568", TPastedNumberFault::NotOneNumber, ""},
    {"three numbers joined by dashes", u"0145678901-0145678902-0145678903", TPastedNumberFault::NotOneNumber, ""},
    // Whether a slash, a dash or dots between blanks join two numbers or lay
    // out one is told by the digit groups on each side: an area code set off
    // from the rest, or short groups set off alike all along, are one number.
    {"an area code set off by a slash", u"0221 / 123 45 67", TPastedNumberFault::None, "0221  123 45 67"},
    {"an area code set off by a slash from the rest whole", u"030 / 1234567", TPastedNumberFault::None,
     "030  1234567"},
    {"a long area code set off by a slash", u"033203 / 12345", TPastedNumberFault::None, "033203  12345"},
    {"an area code in brackets set off by a slash", u"(0221) / 123 45 67", TPastedNumberFault::None,
     "(0221)  123 45 67"},
    {"an area code set off by a dash", u"089 - 1234567", TPastedNumberFault::None, "089 - 1234567"},
    {"pairs set off by a dot and a blank", u"01. 45. 67. 89. 01", TPastedNumberFault::None, "01 45 67 89 01"},
    {"pairs set off by dots between blanks", u"01 . 45 . 67 . 89 . 01", TPastedNumberFault::None,
     "01  45  67  89  01"},
    {"groups set off by dashes between blanks", u"555 - 123 - 4567", TPastedNumberFault::None, "555 - 123 - 4567"},
    {"two local numbers joined by a slash", u"12345 / 12346", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers without blanks joined by a slash", u"0301234567 / 0301234568", TPastedNumberFault::NotOneNumber,
     ""},
    {"a second subscriber number after a slash", u"030 1234567 / 1234568", TPastedNumberFault::NotOneNumber, ""},
    {"an area code before two numbers", u"0221 / 1234567 / 1234568", TPastedNumberFault::NotOneNumber, ""},
    {"other last digits after a slash", u"01 45 67 89 01 / 02", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers of pairs set off by dots joined by a slash", u"01. 45. 67. 89. 01 / 01. 45. 67. 89. 02",
     TPastedNumberFault::NotOneNumber, ""},
    {"two numbers of pairs set off by dots in a row", u"01. 45. 67. 89. 01. 01. 45. 67. 89. 02",
     TPastedNumberFault::NotOneNumber, ""},
    {"two numbers set off by dashes in a row", u"5551234567 - 5551234568 - 5551234569",
     TPastedNumberFault::NotOneNumber, ""},
    // A slash written without blanks is judged by the same digit groups: it
    // sets off an area code or a number's groups laid out alike, or joins two
    // numbers (a second number's last digits after it are another number's,
    // or an extension's).
    {"an area code set off by a slash without blanks", u"0221/1234567", TPastedNumberFault::None, "02211234567"},
    {"an area code set off by a slash before groups", u"0221/123 45 67", TPastedNumberFault::None,
     "0221123 45 67"},
    {"two numbers joined by a slash without blanks", u"0145678901/0145678902", TPastedNumberFault::NotOneNumber, ""},
    {"two numbers of pairs joined by a slash without blanks", u"01 45 67 89 01/01 45 67 89 02",
     TPastedNumberFault::NotOneNumber, ""},
    {"other last digits after a slash without blanks", u"0221 1234567/68", TPastedNumberFault::NotOneNumber, ""},
    {"two local numbers joined by a slash without blanks", u"12345/12346", TPastedNumberFault::NotOneNumber, ""},
    {"two local numbers joined by a slash with a blank after it", u"12345/ 12346", TPastedNumberFault::NotOneNumber,
     ""},
    {"a slash alone", u" / ", TPastedNumberFault::None, "/"},
    // A sign touching the number, told by its Unicode category: it may stand
    // for a "+", and a digit drawn otherwise is not dialled.
    {"a heavy greek cross", u"\u271A33 1 45 67 89 01", TPastedNumberFault::SignTouching, "", "\u271A"},
    {"a circled plus", u"\u229533 1 45 67 89 01", TPastedNumberFault::SignTouching, "", "\u2295"},
    {"a heavy cross outside the basic plane", u"\U0001F7A233 1 45", TPastedNumberFault::SignTouching, "",
     "\U0001F7A2"},
    {"a cross after a zero-width space", u"\u2719\u200B33 1 45", TPastedNumberFault::SignTouching, "", "\u2719"},
    {"a symbol after it", u"01 45 67 89 01\u2605", TPastedNumberFault::SignTouching, "", "\u2605"},
    {"a currency sign within it", u"01 45\u20AC67 89", TPastedNumberFault::SignTouching, "", "\u20AC"},
    {"a degree sign after N", u"N\u00B001 45 67 89 01", TPastedNumberFault::SignTouching, "", "\u00B0"},
    {"a superscript digit after it", u"01 45 67 89 01\u00B2", TPastedNumberFault::OddDigit, "", "\u00B2"},
    {"a circled digit before it", u"\u2460 01 45 67 89 01", TPastedNumberFault::OddDigit, "", "\u2460"},
    {"a superscript digit within it", u"01 45 \u00B967 89", TPastedNumberFault::OddDigit, "", "\u00B9"},
    {"superscript digits before it", u"\u00B9\u00B2\u00B3 4567", TPastedNumberFault::OddDigit, "",
     "\u00B9\u00B2\u00B3"},
    {"a symbol set apart in the label", u"\u260E 01 45 67 89 01", TPastedNumberFault::None, "01 45 67 89 01"},
};

TEST(FaxNumberPaste, KeepsOneNumberAsWrittenOrRefusesThePaste) {
    for (const PasteCase& c : kPasteCases) {
        SCOPED_TRACE(c.what);
        const TPastedFaxNumber pasted = FaxNumberOfPaste(QStringView(c.pasted));
        EXPECT_EQ(static_cast<int>(pasted.Fault), static_cast<int>(c.fault));
        if (c.fault == TPastedNumberFault::None) {
            EXPECT_EQ(pasted.Number.toStdString(), c.kept);
        }
        EXPECT_EQ(pasted.Sign.toStdString(), c.sign);
    }
}

// A number reaches the modem's dial command only as its dial characters, and
// only whole: the length that counts is that of its dial string, blanks and
// brackets taking no room.
TEST(DialCharacters, ANumberTooLongIsOneWhoseDialStringIsLongerThanAModemTakes) {
    const std::string forty(kMaxDialCharacters, '5');  // the longest number
    EXPECT_FALSE(FaxNumberIsTooLong(forty));
    EXPECT_TRUE(FaxNumberIsTooLong(forty + "5"));
    // Laid out for a reader, far longer than forty characters, still forty dial characters.
    std::string laidOut;
    for (size_t i = 0; i < kMaxDialCharacters; i += 4) laidOut += "(" + forty.substr(0, 4) + ") - ";
    EXPECT_GT(laidOut.size(), kMaxDialCharacters);
    EXPECT_EQ(DialString(laidOut).size(), kMaxDialCharacters);
    EXPECT_FALSE(FaxNumberIsTooLong(laidOut));
    EXPECT_TRUE(FaxNumberIsTooLong(laidOut + "#"));
    // The dial prefix goes on the same command line, after "ATDT": together
    // they fit the modem's line, or the number is not dialled.
    EXPECT_EQ(kDialCommandLength + kMaxDialCharacters, kMaxModemCommandLine);
    EXPECT_EQ(DialCommandLength("", forty), kMaxModemCommandLine);
    EXPECT_FALSE(DialCommandIsTooLong("", laidOut));
    EXPECT_TRUE(DialCommandIsTooLong("0", forty));
    EXPECT_TRUE(DialCommandIsTooLong("9,", forty.substr(1)));
    EXPECT_FALSE(DialCommandIsTooLong("(0) ", forty.substr(1)));
}

} // namespace
