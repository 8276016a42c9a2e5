#include "core/gui/FaxNumberInput.h"

#include "core/Language.h"
#include "core/gui/ErrorGuard.h"
#include "core/gui/LanguageApplier.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace vl {

const char* const kFaxNumberCharacterClass = "[0-9 *#,()-]";

bool IsUndialable(QChar c) {
    if (c.unicode() > 127) return true;
    const char byte = static_cast<char>(c.unicode());
    return FaxNumberHasPlus(std::string_view(&byte, 1));
}

namespace {

// Refuses a new character of a kind (a "+", say) with a message and hands the
// rest of the text to another validator: the fax number characters, or what
// the edit checked before.
class RefusingValidator : public QValidator {
public:
    RefusingValidator(QLineEdit* edit, const QValidator* rest, bool (*refused)(QChar), ProgramText message)
        : QValidator(edit), edit_(edit), rest_(rest), refused_(refused), message_(message), before_(edit->text()) {
        // The text before an edit: the edit's own text is already the new one
        // while the edit is checked.
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
    }

    State validate(QString& input, int& pos) const override {
        // Such a character already there (put in by the program) may stay
        // while the user mends the rest; only a new one is refused. A text the
        // program sets is checked too (and kept whatever the answer), but only
        // the user's own typing or pasting, which marks the edit modified, is
        // told.
        if (Refused(input) > Refused(before_)) {
            if (edit_ && edit_->isModified()) Tell();
            return Invalid;
        }
        if (!rest_) return Acceptable;
        QString rest = input;
        rest.removeIf([this](QChar c) { return refused_(c); });
        int restPos = 0;
        (void)pos;
        return rest_->validate(rest, restPos);
    }

private:
    qsizetype Refused(const QString& text) const { return std::count_if(text.begin(), text.end(), refused_); }

    // Said to the user typing or pasting (not for a number the program puts
    // into a field not yet shown), after the key or the paste is handled,
    // never from inside the edit's own work.
    void Tell() const {
        if (!edit_ || told_ || !edit_->isVisible() || !edit_->isEnabled()) return;
        told_ = true;
        const QPointer<const RefusingValidator> self(this);
        QTimer::singleShot(0, edit_, [edit = edit_, message = message_, self] {
            if (self) self->told_ = false;
            if (edit) ShowMessageBox(edit->window(), UiQText(message));
        });
    }

    QPointer<QLineEdit> edit_;
    QPointer<const QValidator> rest_;
    bool (*refused_)(QChar);
    ProgramText message_;
    QString before_;
    mutable bool told_ = false;
};

} // namespace

void AcceptFaxNumberCharacters(QLineEdit* edit) {
    if (!edit) return;
    auto* characters = new QRegularExpressionValidator(
        QRegularExpression(QString::fromLatin1(kFaxNumberCharacterClass) + QStringLiteral("*")), edit);
    edit->setValidator(new RefusingValidator(edit, characters, &IsUndialable, kTxtFaxNumberNoPlus));
}

void RefuseDialPlus(QLineEdit* edit) {
    if (!edit) return;
    edit->setValidator(new RefusingValidator(edit, edit->validator(), &IsUndialable, kTxtDialPrefixNoPlus));
}

} // namespace vl
