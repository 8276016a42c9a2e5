#pragma once
// The pictures of the compose window's buttons, drawn at run time so the
// window looks the same on every desktop theme.
#include <QColor>
#include <QIcon>

namespace vl {

enum class TComposeGlyph {
    Send, Attach, Undo, Redo, Cut, Copy, Paste, Scan,
    Bold, Italic, Underline, AlignLeft, AlignCenter, AlignRight, Justify,
    Outdent, Indent, NumberedList, BulletedList, Link, Image, Line,
    Bigger, Smaller, TextColor, BackColor,
};

// size is the edge in pixels; colour is the strip of the two colour glyphs
// (an invalid colour draws an empty frame).
QIcon ComposeIcon(TComposeGlyph glyph, int size, const QColor& colour = QColor());

} // namespace vl
