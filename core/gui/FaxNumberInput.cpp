#include "core/gui/FaxNumberInput.h"

#include "core/Language.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace vl {

const char* const kFaxNumberCharacterClass = "[0-9 *#,()-]";

namespace {

// Refuses a new "+" with the message and hands the rest of the text to another
// validator: the fax number characters, or what the edit checked before.
class FaxNumberValidator : public QValidator {
public:
    FaxNumberValidator(QLineEdit* edit, const QValidator* rest)
        : QValidator(edit), edit_(edit), rest_(rest), before_(edit->text()) {
        // The text before an edit: the edit's own text is already the new one
        // while the edit is checked.
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
    }

    State validate(QString& input, int& pos) const override {
        // A "+" already there (a number the program put in) may stay while the
        // user mends the rest; only a new one is refused.
        if (input.count(QLatin1Char('+')) > before_.count(QLatin1Char('+'))) {
            TellNoPlus();
            return Invalid;
        }
        if (!rest_) return Acceptable;
        QString rest = input;
        rest.remove(QLatin1Char('+'));
        int restPos = 0;
        (void)pos;
        return rest_->validate(rest, restPos);
    }

private:
    // Said to the user typing or pasting (not for a number the program puts
    // into a field not yet shown), after the key or the paste is handled,
    // never from inside the edit's own work.
    void TellNoPlus() const {
        if (!edit_ || told_ || !edit_->isVisible() || !edit_->isEnabled()) return;
        told_ = true;
        QTimer::singleShot(0, edit_, [edit = edit_, self = QPointer<const FaxNumberValidator>(this)] {
            if (self) self->told_ = false;
            if (edit) ShowMessageBox(edit->window(), UiQText(kTxtFaxNumberNoPlus));
        });
    }

    QPointer<QLineEdit> edit_;
    QPointer<const QValidator> rest_;
    QString before_;
    mutable bool told_ = false;
};

} // namespace

void AcceptFaxNumberCharacters(QLineEdit* edit) {
    if (!edit) return;
    auto* characters = new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kFaxNumberCharacterClass) + QStringLiteral("*")), edit);
    edit->setValidator(new FaxNumberValidator(edit, characters));
}

void RefuseDialPlus(QLineEdit* edit) {
    if (!edit) return;
    edit->setValidator(new FaxNumberValidator(edit, edit->validator()));
}

} // namespace vl
