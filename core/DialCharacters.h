#pragma once
// Which byte of a number reaches a modem's dial command, and as what: the one
// rule of the fax sender and of the voice dialer, and of the test that keeps
// a fax from dialling a number it would not dial whole.
//
// Numbers are the book's bytes (Windows-1252) or, where a text came from
// UTF-8, its UTF-8 bytes; every byte above 127 is dropped, so no look-alike of
// a digit or of "+" (a full-width or superscript plus, say) ever reaches the
// modem as what it looks like.
#include <cstddef>
#include <string>
#include <string_view>

namespace vl {

// The dial character `c` stands for, or 0 when it is dropped. Digits, "*",
// "#", "+", "," (pause), "!" (flash) and "@" (quiet answer) go as they are;
// the letters A to D (tones), W (wait for a dial tone), P (pulse) and T (tone)
// go as capitals whichever case they were typed in. Everything else (blanks,
// other punctuation and letters, control bytes, bytes above 127) is dropped.
constexpr char DialCharacterOf(char c) {
    if (c >= '0' && c <= '9') return c;
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (u >= 'A' && u <= 'D') return u;
    switch (u) {
    case '*': case '#': case '+': case ',': case '!': case '@': case 'W': case 'P': case 'T': return u;
    default: return 0;
    }
}

// The characters a number may hold for its reader only: dropped from the dial
// string, they change nothing of what is dialled.
constexpr bool IsNumberLayoutCharacter(char c) {
    switch (c) {
    case ' ': case '(': case ')': case '-': case '.': case '/': return true;
    default: return false;
    }
}

// The longest command line a modem takes whole, "AT" and all: a modem holds a
// command line of 40 characters at least, and what passes it is answered
// ERROR. The dial command is one such line: "ATD", the dial method ("T" tone,
// "P" pulse), then the dial string of the dial prefix and of the number.
inline constexpr std::size_t kMaxModemCommandLine = 40;
inline constexpr std::size_t kDialCommandLength = 4;  // "ATDT" or "ATDP"

// The longest dial string of a number alone (no dial prefix) that reaches a
// modem's dial command whole. Fields refuse a number whose dial string is
// longer; the fax queue refuses a number whose dial command, with the dial
// prefix, passes kMaxModemCommandLine.
inline constexpr std::size_t kMaxDialCharacters = kMaxModemCommandLine - kDialCommandLength;

// The dial characters of `number`, in order.
inline std::string DialString(std::string_view number) {
    std::string out;
    for (char c : number)
        if (const char d = DialCharacterOf(c)) out += d;
    return out;
}

} // namespace vl
