/*
 * Checks the conversion between Windows-1252 bytes and Unicode in both directions: all 256 byte
 * values must survive the round trip, and text that does not fit the code page gives no result at
 * all, only the character that stopped it.
 */
#include "core/TextCodec.h"

#include <gtest/gtest.h>

using namespace vl;

TEST(TextCodec, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = Win1252ToUtf8(all);
    const auto back = Utf8ToWin1252(utf8);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(TextCodec, KnownCharacters) {
    struct Case { unsigned char byte; char16_t unicode; };
    const Case cases[] = {
        {0x41, u'A'}, {0x80, u'\u20AC'}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x92, u'\u2019'},
        {0x9F, u'\u0178'}, {0xA0, 0x00A0}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Win1252ToUnicode(c.byte), c.unicode) << int(c.byte);
        EXPECT_EQ(UnicodeToWin1252(c.unicode), c.byte) << int(c.byte);
    }
}

TEST(TextCodec, RefusesWhatTheCodePageCannotHold) {
    char32_t bad = 0;
    // The literal is split before the e, which the hex escape would otherwise take as a further
    // digit. ß and € fit, so the omega is reported.
    EXPECT_FALSE(Utf8ToWin1252("Stra\xC3\x9F" "e \xE2\x82\xAC \xCE\xA9", &bad).has_value());
    EXPECT_EQ(bad, U'\u03A9');
    EXPECT_FALSE(Utf8ToWin1252("\xF0\x9F\x98\x80", &bad).has_value());  // emoji
    EXPECT_EQ(bad, U'\U0001F600');
    // Broken UTF-8: a cut sequence, an overlong form, a lone continuation byte.
    for (const char* broken : {"abc\xC3", "\xC0\x80", "\x80", "\xE2\x82"}) {
        EXPECT_FALSE(Utf8ToWin1252(broken, &bad).has_value()) << broken;
        // Malformed input has no character to name, so U+FFFD is reported.
        EXPECT_EQ(bad, U'\uFFFD');
    }
    EXPECT_EQ(Utf8ToWin1252("Caf\xC3\xA9 \xE2\x82\xAC"), std::string("Caf\xE9 \x80"));
}
