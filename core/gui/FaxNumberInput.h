#pragma once
// The one rule for typing a fax number, in every window that takes one: digits,
// blanks, "*" and "#", "," for a pause, brackets and "-". The dialer sends only
// the dial characters among them.
//
// A "+" (or anything else the modem would not dial as written, a look-alike of
// "+" such as the full-width or superscript plus among them: IsUndialable) is
// refused, with a message that says to type the international access prefix in
// its place: modems do not dial it (they skip it, which would call a national
// number of another subscriber), and no setting says what prefix it stands for
// ("DialPrefix" goes before every number).
#include "core/FaxNumber.h"

#include <QChar>

#include <string>

class QLineEdit;

namespace vl {

// The accepted characters as a regular expression class.
extern const char* const kFaxNumberCharacterClass;

// Whether `c` would keep a dial prefix (or a fax number) from being dialled as
// written (FaxNumberHasPlus): a "+", any character above ASCII, or one the dial
// string drops other than blanks, brackets, "-", "." and "/".
bool IsUndialable(QChar c);

// Lets `edit` take only those characters (typed or pasted). A "+" or another
// undialable character typed or pasted is refused and the message said once
// the edit is over; a number that
// holds one already (set by the program) can still be mended.
void AcceptFaxNumberCharacters(QLineEdit* edit);

// Lets `edit` (a dial prefix, which goes before every number) refuse every
// character it could not dial as written (IsUndialable) typed or pasted, with a
// message that names the dial prefix; the rest of its text is checked by the
// validator it had. A prefix that holds one already can still be mended.
void RefuseDialPlus(QLineEdit* edit);

} // namespace vl
