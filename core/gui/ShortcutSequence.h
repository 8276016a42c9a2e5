#pragma once
// Shortcut numbers of the settings file as QKeySequence, for menu items and the
// key-sequence edits of the Preferences dialog.
#include <QKeySequence>
#include <optional>
#include <string>

namespace vl {

// An empty sequence for 0 or a number that names no key.
QKeySequence ShortcutToKeySequence(int shortcut);

// The number of the first key of the sequence; nothing for an empty sequence,
// a sequence of several keys or a key the number cannot hold.
std::optional<int> ShortcutFromKeySequence(const QKeySequence& sequence);

// Qt's portable text ("Ctrl+P"); empty for 0 or an unknown number.
std::string ShortcutToText(int shortcut);
std::optional<int> ShortcutFromText(const std::string& portableText);

} // namespace vl
