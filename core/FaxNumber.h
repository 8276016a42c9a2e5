#pragma once
// A fax number (or the dial prefix that goes before every one) is dialled
// only as it stands. A "+" is never dialled: modems skip it, which calls a
// national number of another subscriber, and no setting says what
// international access prefix it stands for. Any other character the dial
// string drops (a letter, a look-alike of "+" or of a digit, any byte above
// 127) would call some other number too. Every road that would dial a number
// (a send, a resend, the fax server) refuses one that holds either.
#include "core/DialCharacters.h"

#include <string_view>

namespace vl {

// Whether a fax number (or a dial prefix) holds a "+" or another character that
// would not be dialled as written: anything but dial characters and the
// reader's blanks, brackets, "-", "." and "/".
inline bool FaxNumberHasPlus(std::string_view number) {
    for (char c : number)
        if (c == '+' || (DialCharacterOf(c) == 0 && !IsNumberLayoutCharacter(c))) return true;
    return false;
}

} // namespace vl
