#pragma once
// A message said at a field while the user types in it, without taking the
// keyboard from it (a message box would take the keys typed after the refused
// one, and the next key would close it unread): a balloon at the field, a
// label of the field's window named after the field with "Message" after its
// name ("EFaxNumberMessage").
//
// It sits below the field, or above it or beside it where that covers no
// control of the window; where every place would cover one, it lies below the
// field, where it lets every click through to what is under it. The keys typed
// next leave it where it is; it goes after a few seconds (kFieldMessageMs),
// at a click anywhere in the window (which still reaches its control), when
// the focus moves to another field, or when the field is hidden.
//
// While it shows, it is the field's accessible description too (a screen
// reader says it while the focus stays in the field), and an alert is raised
// for it.
class QString;
class QWidget;

namespace vl {

// How long a field's message stays up, unless the user moves on first.
inline constexpr int kFieldMessageMs = 8000;

// Says `text` at `field`. Said again while it is up, it is shown anew (a
// screen reader reads it again).
void ShowFieldMessage(QWidget* field, const QString& text);

// Whether `text` is up at `field` now.
bool FieldMessageShows(const QWidget* field, const QString& text);

} // namespace vl
