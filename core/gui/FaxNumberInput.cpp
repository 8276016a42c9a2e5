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

class FaxNumberValidator : public QRegularExpressionValidator {
public:
    explicit FaxNumberValidator(QLineEdit* edit)
        : QRegularExpressionValidator(
              QRegularExpression(QString::fromLatin1(kFaxNumberCharacterClass) + QStringLiteral("*")), edit),
          edit_(edit), before_(edit->text()) {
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
        QString rest = input;
        rest.remove(QLatin1Char('+'));
        int restPos = 0;
        (void)pos;
        return QRegularExpressionValidator::validate(rest, restPos);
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
    QString before_;
    mutable bool told_ = false;
};

} // namespace

void AcceptFaxNumberCharacters(QLineEdit* edit) {
    if (!edit) return;
    edit->setValidator(new FaxNumberValidator(edit));
}

bool FaxNumberHasPlus(const std::string& number) { return number.find('+') != std::string::npos; }

} // namespace vl
