#pragma once
// The UI edge of stored texts: Windows-1252 bytes in the model, QString in
// the widgets. Edit fields that feed stored texts refuse, as the user types,
// any character the code page cannot hold, so nothing is changed silently.
#include <QString>
#include <QValidator>
#include <optional>
#include <string>

class QLineEdit;

namespace vl {

QString FromStored(const std::string& bytes);
// Nothing when text holds a character the code page lacks.
std::optional<std::string> ToStored(const QString& text);
// For fields guarded by StoredTextValidator: the stored bytes of their text.
std::string StoredOf(const QLineEdit* edit);

class StoredTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// Puts a StoredTextValidator on the edit.
void GuardStoredText(QLineEdit* edit);

} // namespace vl
