/*
 * Translates between stored shortcut numbers and Qt key combinations. Both directions share one
 * table for the irregular keys and compute letters, digits, keypad digits and function keys by
 * offset. The modifiers are handled apart from the key, except for the keypad flag, which has no
 * bit in the number: it is implied by the virtual-key code and serves to choose that code on the
 * way back.
 */
#include "core/Shortcut.h"

#include <array>

namespace vl {

namespace {

// One key in both numberings; keypad separates keys that share a Qt key, such as 0x6D and 0xBD,
// both Key_Minus.
struct KeyPair {
    int virtualKey;
    int qtKey;
    bool keypad;
};

// Virtual-key codes that have a Qt key. Letters and digits are handled by range.
constexpr std::array kKeys{
    KeyPair{0x08, Qt::Key_Backspace, false}, KeyPair{0x09, Qt::Key_Tab, false},
    KeyPair{0x0D, Qt::Key_Return, false},    KeyPair{0x13, Qt::Key_Pause, false},
    KeyPair{0x1B, Qt::Key_Escape, false},    KeyPair{0x20, Qt::Key_Space, false},
    KeyPair{0x21, Qt::Key_PageUp, false},    KeyPair{0x22, Qt::Key_PageDown, false},
    KeyPair{0x23, Qt::Key_End, false},       KeyPair{0x24, Qt::Key_Home, false},
    KeyPair{0x25, Qt::Key_Left, false},      KeyPair{0x26, Qt::Key_Up, false},
    KeyPair{0x27, Qt::Key_Right, false},     KeyPair{0x28, Qt::Key_Down, false},
    KeyPair{0x2C, Qt::Key_Print, false},     KeyPair{0x2D, Qt::Key_Insert, false},
    KeyPair{0x2E, Qt::Key_Delete, false},    KeyPair{0x6A, Qt::Key_Asterisk, true},
    KeyPair{0x6B, Qt::Key_Plus, true},       KeyPair{0x6D, Qt::Key_Minus, true},
    KeyPair{0x6E, Qt::Key_Period, true},     KeyPair{0x6F, Qt::Key_Slash, true},
    KeyPair{0xBA, Qt::Key_Semicolon, false}, KeyPair{0xBB, Qt::Key_Equal, false},
    KeyPair{0xBC, Qt::Key_Comma, false},     KeyPair{0xBD, Qt::Key_Minus, false},
    KeyPair{0xBE, Qt::Key_Period, false},    KeyPair{0xBF, Qt::Key_Slash, false},
    KeyPair{0xC0, Qt::Key_QuoteLeft, false}, KeyPair{0xDB, Qt::Key_BracketLeft, false},
    KeyPair{0xDC, Qt::Key_Backslash, false}, KeyPair{0xDD, Qt::Key_BracketRight, false},
    KeyPair{0xDE, Qt::Key_Apostrophe, false},
};

std::optional<KeyPair> PairOfVirtualKey(int vk) {
    if (vk >= 'A' && vk <= 'Z') return KeyPair{vk, Qt::Key_A + (vk - 'A'), false};
    if (vk >= '0' && vk <= '9') return KeyPair{vk, Qt::Key_0 + (vk - '0'), false};
    // Keypad digits yield the same Qt keys as the main row, so the flag alone tells 0x61 from '1'
    // (0x31).
    if (vk >= 0x60 && vk <= 0x69) return KeyPair{vk, Qt::Key_0 + (vk - 0x60), true};
    // F1 to F24: 0x87 is 0x70 + 23.
    if (vk >= 0x70 && vk <= 0x87) return KeyPair{vk, Qt::Key_F1 + (vk - 0x70), false};
    for (const KeyPair& p : kKeys)
        if (p.virtualKey == vk) return p;
    return std::nullopt;
}

std::optional<int> VirtualKeyOf(int qtKey, bool keypad) {
    // Must precede the plain digit test, which would turn keypad 1 into 0x31 instead of 0x61.
    if (keypad && qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return 0x60 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return 'A' + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return '0' + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70 + (qtKey - Qt::Key_F1);
    // Qt has separate Return and Enter keys, but both share code 0x0D, so Enter comes back from a
    // round trip as Return.
    if (qtKey == Qt::Key_Enter) return 0x0D;
    // Keypad variants first when the combination says keypad, then the main keys.
    for (const KeyPair& p : kKeys)
        if (p.qtKey == qtKey && p.keypad == keypad) return p.virtualKey;
    // Second pass without the keypad flag: an arrow key reported with it still finds 0x25 to 0x28,
    // and an asterisk without it finds 0x6A.
    for (const KeyPair& p : kKeys)
        if (p.qtKey == qtKey) return p.virtualKey;
    return std::nullopt;
}

} // namespace

std::optional<QKeyCombination> ShortcutToKeyCombination(int shortcut) {
    if (shortcut == kNoShortcut) return std::nullopt;
    // Refuses stray bits rather than dropping them: 0x1050 gives nothing, not plain P.
    if (shortcut & ~(kShortcutKeyMask | kShortcutShift | kShortcutCtrl | kShortcutAlt)) return std::nullopt;
    std::optional<KeyPair> pair = PairOfVirtualKey(shortcut & kShortcutKeyMask);
    if (!pair) return std::nullopt;
    Qt::KeyboardModifiers mods;
    if (shortcut & kShortcutShift) mods |= Qt::ShiftModifier;
    if (shortcut & kShortcutCtrl) mods |= Qt::ControlModifier;
    if (shortcut & kShortcutAlt) mods |= Qt::AltModifier;
    if (pair->keypad) mods |= Qt::KeypadModifier;
    // For 0x4061 this is Ctrl and Keypad with Key_1, which ShortcutFromKeyCombination turns back
    // into 0x4061.
    return QKeyCombination(mods, static_cast<Qt::Key>(pair->qtKey));
}

std::optional<int> ShortcutFromKeyCombination(QKeyCombination combination) {
    Qt::KeyboardModifiers mods = combination.keyboardModifiers();
    // Dropping Meta instead would make Meta+P the same shortcut as plain P.
    if (mods & Qt::MetaModifier) return std::nullopt;
    std::optional<int> vk = VirtualKeyOf(combination.key(), mods.testFlag(Qt::KeypadModifier));
    if (!vk) return std::nullopt;
    // No key maps to code 0, so a result never equals kNoShortcut.
    int number = *vk;
    if (mods & Qt::ShiftModifier) number |= kShortcutShift;
    if (mods & Qt::ControlModifier) number |= kShortcutCtrl;
    if (mods & Qt::AltModifier) number |= kShortcutAlt;
    return number;
}

} // namespace vl
