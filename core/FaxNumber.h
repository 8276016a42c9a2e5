#pragma once
// A fax number (or the dial prefix that goes before every one) is dialled
// only as it stands. A "+" is never dialled: modems skip it, which calls a
// national number of another subscriber, and no setting says what
// international access prefix it stands for. Any other character the dial
// string drops (a letter, a look-alike of "+" or of a digit, any byte above
// 127) would call some other number too. Every road that would dial a number
// (a send, a resend, the fax server) refuses one that holds either.
#include "core/DialCharacters.h"

#include <QString>
#include <QStringView>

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
// look-alikes (modifier letter, superscript, subscript, heavy, small,
// full-width and Hebrew alternative plus), the invisible plus of formulas,
// which a copied number may hold in place of one, and the signs drawn with a
// plus in them ("\u00B1", "\u2213", the dot plus). All of them are undialable
// too (each is above ASCII but the first).
inline constexpr std::array<char32_t, 12> kPlusSigns{U'+',      U'\u02D6', U'\u207A', U'\u208A', U'\u2795',
                                                     U'\uFE62', U'\uFF0B', U'\uFB29', U'\u2064', U'\u00B1',
                                                     U'\u2213', U'\u2214'};

// Whether `c` is a "+" or a look-alike of it (kPlusSigns).
constexpr bool IsPlusSign(char32_t c) {
    return std::find(kPlusSigns.begin(), kPlusSigns.end(), c) != kPlusSigns.end();
}

// Whether the modem would not dial `number` whole: its dial string is longer
// than kMaxDialCharacters.
inline bool FaxNumberIsTooLong(std::string_view number) {
    return DialString(number).size() > kMaxDialCharacters;
}

// The characters of the dial command that dials `number` after `dialPrefix`:
// "ATD", the dial method and both dial strings (kMaxModemCommandLine at most
// for the modem to take it).
inline std::size_t DialCommandLength(std::string_view dialPrefix, std::string_view number) {
    return kDialCommandLength + DialString(dialPrefix).size() + DialString(number).size();
}

// Whether the modem would answer the dial command of `number` after
// `dialPrefix` with ERROR: together they pass its command line.
inline bool DialCommandIsTooLong(std::string_view dialPrefix, std::string_view number) {
    return DialCommandLength(dialPrefix, number) > kMaxModemCommandLine;
}

// The most characters of a fax number, as written (blanks, brackets and all),
// a fax job keeps: the recipient record's number field. A longer number is
// refused where it is typed and where a job would be written, never cut.
inline constexpr std::size_t kMaxFaxNumberText = 50;

// The most characters of the dial prefix the fax server keeps; the field that
// takes it refuses more.
inline constexpr std::size_t kMaxDialPrefixText = 40;

// Whether `number` (as stored: one byte a character) fits a fax job's field.
inline bool FaxNumberFitsJob(std::string_view number) { return number.size() <= kMaxFaxNumberText; }

// What a paste (or a drop) of `text` into a fax number field comes to.
enum class TPastedNumberFault {
    None,          // Number is what goes in
    PlusSign,      // it holds a "+" or a look-alike (kPlusSigns): the rest would call another subscriber
    NotOneNumber,  // its digits are not one number as written (a label's, an extension's, a second
                   // number's, a digit in brackets after the number)
    SignTouching,  // a symbol touches the number (a heavy or circled plus, a cross, the "°" of "N°" ...):
                   // it may stand for a "+" or say something of the number; Sign names it
    OddDigit,      // a superscript, circled or other digit that is not a plain one: some other number's
                   // (a note's, a list's) or one the modem would not dial; Sign names them
};

struct TPastedFaxNumber {
    TPastedNumberFault Fault = TPastedNumberFault::None;
    // The number as a fax number field holds it (digits, blanks, "*", "#",
    // ",", brackets, "-"); empty when nothing of the paste is kept.
    QString Number;
    // The characters that refused it, as pasted (SignTouching, OddDigit).
    QString Sign;
};

// The one rule for pasting a fax number. A paste keeps one number as written:
// the digits and what lies between them, which must all be separators of some
// kind (blanks of any kind, dots, dashes, slashes, brackets) or dial
// characters ("*", "#", ","); a label before it and words after it are
// dropped. Digits of another script become ASCII digits, blanks spaces, dashes
// "-", full-width brackets ASCII ones; dots, slashes, square brackets and
// invisible formatting characters go. A "+" (or a look-alike) anywhere, or
// anything else between two digits (a colon after a label's digit, "ext.", a
// line break, a second number's label), refuses the paste whole; so do two
// numbers joined as in a list (", ", a slash with blanks or without, " - ",
// dots, a dash between two whole numbers), told from a number's own layout by
// its digit groups, digits in brackets
// after the number ("(2)"), a superscript, circled or other digit that is
// not a plain one anywhere, and a symbol (by its Unicode category) touching
// the number. Text with no digit keeps what typing it would keep.
TPastedFaxNumber FaxNumberOfPaste(QStringView text);

} // namespace vl
