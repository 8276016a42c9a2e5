/*
 * Converts shortcut numbers to key sequences or portable text and back, with both text functions
 * going through the sequence ones.
 */
#include "core/gui/ShortcutSequence.h"

#include "core/Shortcut.h"

namespace vl {

QKeySequence ShortcutToKeySequence(int shortcut) {
    std::optional<QKeyCombination> combination = ShortcutToKeyCombination(shortcut);
    return combination ? QKeySequence(*combination) : QKeySequence();
}

std::optional<int> ShortcutFromKeySequence(const QKeySequence& sequence) {
    // Refuses several keys instead of taking the first ("Ctrl+K, Ctrl+C" counts 2), and keeps
    // sequence[0] from being read when empty.
    if (sequence.count() != 1) return std::nullopt;
    return ShortcutFromKeyCombination(sequence[0]);
}

std::string ShortcutToText(int shortcut) {
    return ShortcutToKeySequence(shortcut).toString(QKeySequence::PortableText).toStdString();
}

std::optional<int> ShortcutFromText(const std::string& portableText) {
    return ShortcutFromKeySequence(
        QKeySequence::fromString(QString::fromStdString(portableText), QKeySequence::PortableText));
}

} // namespace vl
