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

// What a reader takes for a "+" is one list: the plus and its look-alikes, each of
// them undialable too; signs that only look near it (a minus, plus-minus, a cross, a
// dagger) and the blanks are no plus.
TEST(DialCharacters, APlusSignIsThePlusOrALookAlikeOfIt) {
    for (const char32_t c : {U'+', U'\uFF0B', U'\uFE62', U'\u207A', U'\u208A', U'\u2795', U'\u02D6'})
        EXPECT_TRUE(IsPlusSign(c)) << std::hex << static_cast<uint32_t>(c);
    for (const char32_t c : {U'-', U'0', U' ', U'*', U'#', U'\u00B1', U'\u00D7', U'\u2020', U'\u00A0', U'\u2212'})
        EXPECT_FALSE(IsPlusSign(c)) << std::hex << static_cast<uint32_t>(c);
    for (const char32_t c : kPlusSigns) {
        EXPECT_TRUE(FaxNumberIsUndialable(Utf8(c) + "49 30 1234567")) << std::hex << static_cast<uint32_t>(c);
        EXPECT_TRUE(FaxNumberIsUndialable("0049 30 1234567" + Utf8(c))) << std::hex << static_cast<uint32_t>(c);
    }
    EXPECT_EQ(Utf8(U'\uFF0B'), kFullWidthPlus);
}

} // namespace
