#pragma once
// The one rule for typing a fax number, in every window that takes one: digits,
// blanks, "*" and "#", "," for a pause, brackets and "-". The dialer sends only
// the dial characters among them.
//
// A "+" is refused, with a message that says to type the international access
// prefix in its place: modems do not dial it (they skip it, which would call a
// national number of another subscriber), and no setting says what prefix it
// stands for ("DialPrefix" goes before every number).
#include "core/FaxNumber.h"

#include <string>

class QLineEdit;

namespace vl {

// The accepted characters as a regular expression class.
extern const char* const kFaxNumberCharacterClass;

// Lets `edit` take only those characters (typed or pasted). A "+" typed or
// pasted is refused and the message said once the edit is over; a number that
// holds one already (set by the program) can still be mended.
void AcceptFaxNumberCharacters(QLineEdit* edit);

// Lets `edit` (a dial prefix, which goes before every number) refuse a "+"
// typed or pasted, with the fax number fields' message; the rest of its text
// is checked by the validator it had.
void RefuseDialPlus(QLineEdit* edit);

} // namespace vl
