#pragma once
// Menu shortcut numbers as the settings file stores them: the low byte is a
// virtual-key code of the original platform, 0x2000 adds Shift, 0x4000 Ctrl and
// 0x8000 Alt (16464 = 0x4050 is Ctrl+P). Converted here to and from Qt key
// combinations (QtCore only; core/gui/ShortcutSequence.h adds QKeySequence).
#include <QKeyCombination>
#include <cstdint>
#include <optional>
#include <string>

namespace vl {

constexpr int kShortcutShift = 0x2000;
constexpr int kShortcutCtrl = 0x4000;
constexpr int kShortcutAlt = 0x8000;
constexpr int kShortcutKeyMask = 0x00FF;

// 0 means "no shortcut".
constexpr int kNoShortcut = 0;

// The Qt key combination of a shortcut number; nothing for 0, for an unknown
// virtual-key code or for bits outside the key byte and the three modifiers.
std::optional<QKeyCombination> ShortcutToKeyCombination(int shortcut);

// The shortcut number of a Qt key combination; nothing when the key has no
// virtual-key code (or uses a modifier the number cannot hold, such as Meta).
std::optional<int> ShortcutFromKeyCombination(QKeyCombination combination);

} // namespace vl
