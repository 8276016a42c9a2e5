/*
 * Text passes through UTF-8 on its way between the model's bytes and QString, and the validator
 * tests input with ToStored, the conversion StoredOf also uses.
 */
#include "mail/gui/TextEdge.h"

#include "core/TextCodec.h"

#include <QLineEdit>

namespace vl {

QString FromStored(const std::string& bytes) {
    return QString::fromStdString(Win1252ToUtf8(bytes));
}

std::optional<std::string> ToStored(const QString& text) {
    return Utf8ToWin1252(text.toStdString());
}

std::string StoredOf(const QLineEdit* edit) {
    // Text that cannot be converted gives an empty string.
    return ToStored(edit->text()).value_or(std::string());
}

QValidator::State StoredTextValidator::validate(QString& input, int&) const {
    return ToStored(input) ? Acceptable : Invalid;
}

void GuardStoredText(QLineEdit* edit) {
    edit->setValidator(new StoredTextValidator(edit));
}

} // namespace vl
