#pragma once
// The one rule for typing a fax number, in every window that takes one: digits,
// blanks, "+" before a country code, "*" and "#", "," for a pause, brackets and
// "-". The dialer sends only the dial characters among them.
class QLineEdit;

namespace vl {

// The accepted characters as a regular expression class.
extern const char* const kFaxNumberCharacterClass;

// Lets `edit` take only those characters (typed or pasted).
void AcceptFaxNumberCharacters(QLineEdit* edit);

} // namespace vl
