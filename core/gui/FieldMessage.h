#pragma once
// A message said at a field while the user types in it, without taking the
// keyboard from it (a message box would take the keys typed after the refused
// one, and the next key would close it unread): a balloon just below the
// field, a label of the field's window named after the field with "Message"
// after its name ("EFaxNumberMessage"). The keys typed next leave it where it
// is; it goes when the focus moves to another field, when the field is hidden,
// or on a click on it.
class QString;
class QWidget;

namespace vl {

// Says `text` at `field`. Said again while it is up, it is shown anew (a
// screen reader reads it again).
void ShowFieldMessage(QWidget* field, const QString& text);

} // namespace vl
