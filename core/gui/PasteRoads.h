#pragma once
// Text reaches a line edit by many roads besides the keys typed: the paste
// keys (Ctrl+V, Shift+Insert, a keyboard's Paste key), the context menu's
// Paste, the middle button (the window system's selection), a drop, and an
// input method's text. A field whose pasted text must follow a rule of its own
// sends every one of those roads to one function (RoutePastes), so that no
// road gets around it. Keys typed are left to the field and its key filter.
#include <QString>

#include <functional>

class QLineEdit;

namespace vl {

// What a field does with `text` pasted into `edit` by any road; the field is
// neither read-only nor disabled when it is called, and `text` is not empty.
using PasteRule = std::function<void(QLineEdit* edit, const QString& text)>;

// Sends every road of pasted text into `edit` to `rule`. With no rule, every
// road does nothing: the paste keys and the middle button leave the field as
// it was, the context menu shows Paste disabled, a drop is not taken (not even
// of the field's own text), and an input method's text of more than one
// character goes nowhere. An input method's one character is typed: it is left
// to the field's key filter. A drop of the field's own text within it moves
// that text, as the field does, when a rule is given.
void RoutePastes(QLineEdit* edit, PasteRule rule);

} // namespace vl
