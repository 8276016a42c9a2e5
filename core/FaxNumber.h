#pragma once
// A fax number (or the dial prefix that goes before every one) is dialled
// only as it stands. A "+" is never dialled: modems skip it, which calls a
// national number of another subscriber, and no setting says what
// international access prefix it stands for. Any other character the dial
// string drops (a letter, a look-alike of "+" or of a digit, any byte above
// 127) would call some other number too. Every road that would dial a number
// (a send, a resend, the fax server) refuses one that holds either.
#include "core/DialCharacters.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vl {

// Whether a fax number (or a dial prefix) holds a character that would not be
// dialled as written: a "+", or anything but dial characters and the reader's
// blanks, brackets, "-", "." and "/".
inline bool FaxNumberIsUndialable(std::string_view number) {
    for (char c : number)
        if (c == '+' || (DialCharacterOf(c) == 0 && !IsNumberLayoutCharacter(c))) return true;
    return false;
}

// The characters a reader takes for a "+", the one a user types meaning
// something no modem dials (an international access prefix): the plus and its
// look-alikes (modifier letter, superscript, subscript, heavy, small and
// full-width plus). All of them are undialable too (each is above ASCII but
// the first).
inline constexpr std::array<char32_t, 7> kPlusSigns{U'+',      U'\u02D6', U'\u207A', U'\u208A',
                                                    U'\u2795', U'\uFE62', U'\uFF0B'};

// Whether `c` is a "+" or a look-alike of it (kPlusSigns).
constexpr bool IsPlusSign(char32_t c) {
    return std::find(kPlusSigns.begin(), kPlusSigns.end(), c) != kPlusSigns.end();
}

} // namespace vl
