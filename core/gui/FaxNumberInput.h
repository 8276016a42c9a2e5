#pragma once
// The one rule for typing a fax number, in every window that takes one: digits,
// blanks, "*" and "#", "," for a pause, brackets, "-", and the "/" and "." a
// number is laid out with. The dialer sends only the dial characters among
// them. Typed key by key, the text is judged whole when the user leaves the
// field or sends, by the rule a paste is judged by: two numbers joined
// ("12345 / 12346") are refused and said, never dialled as one.
//
// Any other key is dropped without a word, but a "+" (or a look-alike of it:
// kPlusSigns), which is typed meaning something the modem cannot dial, is
// refused with a message at the field that says to type the international
// access prefix in its place: modems do not dial it (they skip it, which would
// call a national number of another subscriber), and no setting says what
// prefix it stands for ("DialPrefix" goes before every number).
//
// A paste, whatever its road (the paste keys, the context menu, the middle
// button, a drop, an input method's text: RoutePastes), and however short,
// keeps one number as written (FaxNumberOfPaste): a label
// before it goes, separators of any kind become the field's; one that holds a
// "+" is refused whole, since the rest would be another subscriber's number,
// and so is one whose digits are not one number (a label's digit, an
// extension, a second line), said at the field too. A key or a paste that
// would make the number's dial string longer than a modem takes whole
// (kMaxDialCharacters) is refused and said, and so is one that would make the
// number, as written, longer than a fax job keeps (kMaxFaxNumberText). Text
// the program sets is kept as set, so a number that holds a "+" already can be
// mended.
#include "core/FaxNumber.h"

#include <QChar>
#include <QString>
#include <QStringView>

class QLineEdit;

namespace vl {

// Whether `c` would keep a dial prefix (or a fax number) from being dialled as
// written (FaxNumberIsUndialable): a "+", any character above ASCII, or one
// the dial string drops other than blanks, brackets, "-", "." and "/".
bool IsUndialable(QChar c);

// Whether `text` holds a "+" or a look-alike of it (IsPlusSign).
bool HasPlusSign(QStringView text);

// What typing `text` puts into a fax number: blanks of any kind (no-break,
// thin, tabs ...) become spaces, a digit of another script (a full-width one,
// say) its ASCII digit, the fax number characters (a slash and a dot among
// them) stay and everything else (letters, signs ...) goes. A "+" goes too:
// the fields refuse text that holds one before it gets here.
QString FaxNumberCharacters(QStringView text);

// Lets `edit` take only those characters, typed or pasted by any road; a "+" is refused
// with a message at the field (ShowFieldMessage). When the user leaves the
// field, its whole text is judged as FaxNumberFieldHoldsOneNumber does.
void AcceptFaxNumberCharacters(QLineEdit* edit);

// Judges the whole text of a fax number field by the rule a paste is judged
// by (FaxNumberOfPaste): typed key by key, two numbers joined by a slash, a
// dash or dots set off by blanks, or a list's comma, are refused as they are
// pasted, and said at the field with the paste's message. Returns whether the
// field holds one number (or no digit); a window sends nothing to a field that
// does not.
bool FaxNumberFieldHoldsOneNumber(QLineEdit* edit);

// Judges the whole text of `edit` (FaxNumberFieldHoldsOneNumber) each time the
// user leaves it, for a fax number field whose characters another filter lets in.
void JudgeFaxNumberWhenLeft(QLineEdit* edit);

// Lets `edit` (a dial prefix, which goes before every number and has no
// characters of its own) refuse every character it could not dial as written
// (IsUndialable), typed or pasted, with a message at the field that names the
// dial prefix, and an edit that would make it longer than the fax server keeps
// (kMaxDialPrefixText), said too; the rest of its text is checked by the
// validator it had. A prefix that holds one already can still be mended.
void RefuseUndialableCharacters(QLineEdit* edit);

} // namespace vl
