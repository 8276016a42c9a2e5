/*
 * Converts text between Windows-1252 bytes and UTF-8, going through one Unicode code point at a
 * time. Only bytes 0x80 to 0x9F need a table, which is indexed one way and searched the other.
 * Decoding to UTF-8 cannot fail, while encoding stops at the first broken sequence or unsupported
 * character and returns no partial text.
 */
#include "core/TextCodec.h"

#include <array>

namespace vl {
namespace {

// 0x80-0x9F of Windows-1252; the five undefined bytes keep their C1 value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each trailing byte carries six bits under a 10 prefix, and the lead byte tells the length:
// 0x20AC becomes E2 82 AC. The caller must pass a valid code point, as nothing is checked here.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Returns nothing when broken.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) { ++i; return lead; }
    if ((lead & 0xE0) == 0xC0) { extra = 1; cp = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { extra = 2; cp = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { extra = 3; cp = lead & 0x07; }
    else return std::nullopt;
    // i + extra is the index of the last byte needed, so a sequence cut off by the end of the text
    // is rejected before it is read.
    if (i + extra >= s.size()) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest value allowed for each number of extra bytes. C0 80 decodes to 0, below 0x80, and
    // is refused as an overlong form; surrogates such as ED A0 80 (0xD800) are refused as well.
    constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    // i moves only on success; after a failure it still points at the broken sequence.
    i += extra + 1;
    return cp;
}

} // namespace

char16_t Win1252ToUnicode(unsigned char byte) {
    if (byte >= 0x80 && byte < 0xA0) return kHighControls[byte - 0x80];
    return byte;
}

std::optional<unsigned char> UnicodeToWin1252(char32_t cp) {
    // In these ranges byte and code point are equal. 0x80 to 0x9F must go through the table:
    // U+0081 is found there, but U+0080 is not, since byte 0x80 means U+20AC.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (size_t k = 0; k < kHighControls.size(); ++k)
        if (kHighControls[k] == cp) return static_cast<unsigned char>(0x80 + k);
    return std::nullopt;
}

std::string Win1252ToUtf8(std::string_view bytes) {
    std::string out;
    // An estimate only: a byte can grow to three, and the string then reallocates.
    out.reserve(bytes.size() + bytes.size() / 8);
    // The cast matters where char is signed, since a negative value would not give the byte's
    // code.
    for (char c : bytes) AppendUtf8(out, Win1252ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToWin1252(std::string_view utf8, char32_t* firstBad) {
    std::string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        const auto cp = NextCodePoint(utf8, i);
        if (!cp) {
            if (firstBad) *firstBad = 0xFFFD;
            return std::nullopt;
        }
        const auto byte = UnicodeToWin1252(*cp);
        if (!byte) {
            if (firstBad) *firstBad = *cp;
            return std::nullopt;
        }
        out += static_cast<char>(*byte);
    }
    return out;
}

} // namespace vl
