#include "core/gui/FaxNumberInput.h"

#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace vl {

const char* const kFaxNumberCharacterClass = "[0-9 +*#,()-]";

void AcceptFaxNumberCharacters(QLineEdit* edit) {
    if (!edit) return;
    const QRegularExpression rule(QString::fromLatin1(kFaxNumberCharacterClass) + QStringLiteral("*"));
    edit->setValidator(new QRegularExpressionValidator(rule, edit));
}

} // namespace vl
