#include "core/gui/FaxNumberInput.h"

#include "core/Language.h"
#include "core/gui/FieldMessage.h"
#include "core/gui/LanguageApplier.h"
#include "core/gui/PasteRoads.h"

#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QValidator>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

namespace vl {

namespace {

// The characters a fax number takes as they are typed. A slash or a dot is
// no dial character, but one typed between digits may set off an area code or
// join two numbers: it stays, so that the field's whole text is judged as the
// user wrote it (FaxNumberFieldHoldsOneNumber).
constexpr std::u16string_view kFaxNumberCharacters = u"0123456789 *#,()-/.";

// What a fault of a paste (or of a field's whole text) says, and what it names.
void TellFault(const TPastedFaxNumber& judged, const std::function<void(ProgramText, std::initializer_list<QString>)>& tell) {
    switch (judged.Fault) {
    case TPastedNumberFault::None: break;
    case TPastedNumberFault::NotOneNumber: tell(kTxtFaxNumberNotOne, {}); break;
    case TPastedNumberFault::OddDigit: tell(kTxtFaxNumberOddDigit, {judged.Sign}); break;
    case TPastedNumberFault::SignTouching: tell(kTxtFaxNumberSignTouching, {judged.Sign}); break;
    case TPastedNumberFault::PlusSign: tell(kTxtFaxNumberNoPlus, {}); break;
    }
}

// Where the user's edit put its text into `after`: it ends at the cursor when
// the text after the cursor was there before (typing, pasting, a drop), else
// it lies between what the texts share at their start and at their end.
struct Insertion {
    qsizetype At = 0;
    qsizetype Length = 0;
};

Insertion InsertionOf(QStringView before, QStringView after, qsizetype cursor) {
    const qsizetype shorter = std::min(before.size(), after.size());
    qsizetype tail = 0;
    if (cursor >= 0 && cursor <= after.size() && before.endsWith(after.mid(cursor))) {
        tail = after.size() - cursor;
    } else {
        while (tail < shorter && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    }
    qsizetype head = 0;
    while (head < shorter - tail && before[head] == after[head]) ++head;
    return {head, after.size() - tail - head};
}

// Checks what the user types or pastes into a field; the text the program
// sets is kept as set. The user's own edits are told from the program's by
// the modified mark, which only they set.
class TypedTextValidator : public QValidator {
public:
    TypedTextValidator(QLineEdit* edit, ProgramText message)
        : QValidator(edit), edit_(edit), message_(message), before_(edit->text()) {
        // The text before an edit: the edit's own text is already the new one
        // while the edit is checked.
        QObject::connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) {
            before_ = text;
            // Qt takes a text changed by the check for a new one set, and
            // clears the modified mark with it: it is the user's edit still.
            if (std::exchange(changedByCheck_, false) && edit_) edit_->setModified(true);
        });
    }

    State validate(QString& input, int& pos) const final {
        if (!edit_ || !edit_->isModified()) return Acceptable;
        const Insertion in = InsertionOf(before_, input, pos);
        if (in.Length == 0) return Acceptable;
        const QStringView inserted = QStringView(input).mid(in.At, in.Length);
        const std::optional<QString> kept = Check(input, inserted);
        if (!kept) return Invalid;
        if (inserted == *kept) return Acceptable;
        input.replace(in.At, in.Length, *kept);
        pos = static_cast<int>(in.At + kept->size());
        changedByCheck_ = true;
        return Acceptable;
    }

protected:
    // What `inserted` (typed or pasted into `input`, never empty) becomes, or
    // nothing when it is refused.
    virtual std::optional<QString> Check(const QString& input, QStringView inserted) const = 0;

    // Said at the field to the user typing or pasting, in the user's language.
    void Tell() const { Tell(message_); }
    void Tell(ProgramText message, std::initializer_list<QString> values = {}) const {
        if (edit_ && edit_->isVisible()) ShowFieldMessage(edit_, UiQText(message, values));
    }

private:
    QPointer<QLineEdit> edit_;
    ProgramText message_;
    QString before_;
    mutable bool changedByCheck_ = false;
};

qsizetype DialLength(QStringView text) {
    return std::count_if(text.begin(), text.end(),
                         [](QChar c) { return c.unicode() < 0x80 && DialCharacterOf(static_cast<char>(c.unicode())); });
}

class FaxNumberValidator : public TypedTextValidator {
public:
    explicit FaxNumberValidator(QLineEdit* edit) : TypedTextValidator(edit, kTxtFaxNumberNoPlus) {}

    // Puts `text`, pasted by any road (RoutePastes), into the field by the
    // paste's rule, however short it is.
    void Paste(QLineEdit* edit, const QString& text) {
        pasting_ = true;
        edit->insert(text);
        pasting_ = false;
    }

protected:
    std::optional<QString> Check(const QString& input, QStringView inserted) const override {
        QString kept;
        if (pasting_ || inserted.size() > 1) {
            // A paste (by any road) or a key's text of more than one
            // character: one number as written, or nothing (FaxNumberOfPaste).
            TPastedFaxNumber pasted = FaxNumberOfPaste(inserted);
            if (pasted.Fault != TPastedNumberFault::None) {
                // Each refusal says its own reason, naming the sign that caused it.
                TellFault(pasted, [this](ProgramText text, std::initializer_list<QString> values) { Tell(text, values); });
                return std::nullopt;
            }
            // Without a label or words, what it sets apart is the field's
            // too: a paste of "/ 12346" after "12345" is a second number, and
            // what a label would have dropped is no label's. The field's text
            // with the paste in it is judged as a paste.
            if (std::none_of(inserted.begin(), inserted.end(), [](QChar c) { return c.isLetter(); }) &&
                FaxNumberOfPaste(input).Fault == TPastedNumberFault::NotOneNumber) {
                Tell(kTxtFaxNumberNotOne);
                return std::nullopt;
            }
            kept = std::move(pasted.Number);
        } else {
            if (HasPlusSign(inserted)) {
                Tell();
                return std::nullopt;
            }
            kept = FaxNumberCharacters(inserted);
        }
        // Nothing of it taken: refused, which keeps the edit's undo steps
        // (a changed text clears them).
        if (kept.isEmpty()) return std::nullopt;
        // A modem dials a number whole only up to its longest dial string; a
        // number the program set longer than that can still be shortened.
        const qsizetype added = DialLength(kept);
        if (added > 0 && DialLength(input) - DialLength(inserted) + added > qsizetype(kMaxDialCharacters)) {
            Tell(kTxtFaxNumberTooLong, {QString::number(kMaxDialCharacters)});
            return std::nullopt;
        }
        // Nor is a number longer, as written, than a fax job keeps: blanks
        // and brackets take room there too.
        if (input.size() - inserted.size() + kept.size() > qsizetype(kMaxFaxNumberText)) {
            Tell(kTxtFaxNumberTextTooLong, {QString::number(kMaxFaxNumberText)});
            return std::nullopt;
        }
        return kept;
    }

private:
    bool pasting_ = false;
};

class DialPrefixValidator : public TypedTextValidator {
public:
    DialPrefixValidator(QLineEdit* edit, const QValidator* rest)
        : TypedTextValidator(edit, kTxtDialPrefixNoPlus), rest_(rest) {}

protected:
    std::optional<QString> Check(const QString& input, QStringView inserted) const override {
        if (std::any_of(inserted.begin(), inserted.end(), &IsUndialable)) {
            Tell();
            return std::nullopt;
        }
        if (input.size() > qsizetype(kMaxDialPrefixText)) {
            Tell(kTxtDialPrefixTooLong, {QString::number(kMaxDialPrefixText)});
            return std::nullopt;
        }
        if (rest_) {
            // Such a character already there may stay while the user mends the rest.
            QString rest = input;
            rest.removeIf(&IsUndialable);
            int restPos = 0;
            if (rest_->validate(rest, restPos) == Invalid) return std::nullopt;
        }
        return inserted.toString();
    }

private:
    QPointer<const QValidator> rest_;
};

} // namespace

bool IsUndialable(QChar c) {
    if (c.unicode() > 127) return true;
    const char byte = static_cast<char>(c.unicode());
    return FaxNumberIsUndialable(std::string_view(&byte, 1));
}

bool HasPlusSign(QStringView text) {
    const QList<uint> characters = text.toUcs4();
    return std::any_of(characters.begin(), characters.end(), [](uint c) { return IsPlusSign(c); });
}

QString FaxNumberCharacters(QStringView text) {
    QString kept;
    for (const uint c : text.toUcs4()) {
        if (c < 0x80 && kFaxNumberCharacters.find(static_cast<char16_t>(c)) != std::u16string_view::npos)
            kept += QChar(static_cast<char16_t>(c));
        else if (QChar::isSpace(c))
            kept += QLatin1Char(' ');
        else if (QChar::isDigit(c))
            kept += QChar(u'0' + QChar::digitValue(c));
    }
    return kept;
}

bool FaxNumberFieldHoldsOneNumber(QLineEdit* edit) {
    if (!edit) return true;
    const TPastedFaxNumber judged = FaxNumberOfPaste(edit->text());
    if (judged.Fault == TPastedNumberFault::None) return true;
    // Said once: leaving the field for its window's button judges it before
    // the button does.
    if (edit->isVisible())
        TellFault(judged, [edit](ProgramText text, std::initializer_list<QString> values) {
            const QString message = UiQText(text, values);
            if (!FieldMessageShows(edit, message)) ShowFieldMessage(edit, message);
        });
    return false;
}

void JudgeFaxNumberWhenLeft(QLineEdit* edit) {
    if (!edit) return;
    // Leaving the field, the user has written the number: its whole text is
    // judged as a paste is. A context menu or another window taking the
    // keyboard for a while is no move away from it. Judged once the move has
    // been made: a click that leaves the field for its window's button ends
    // any message in the window first, and the button judges it too.
    class JudgeOnLeaving : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::FocusOut) {
                const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
                auto* field = static_cast<QLineEdit*>(watched);
                if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                    QMetaObject::invokeMethod(
                        field,
                        [field] {
                            if (field->isEnabled() && !field->isReadOnly() && !field->hasFocus())
                                FaxNumberFieldHoldsOneNumber(field);
                        },
                        Qt::QueuedConnection);
            }
            return false;
        }
    };
    edit->installEventFilter(new JudgeOnLeaving(edit));
}

void AcceptFaxNumberCharacters(QLineEdit* edit) {
    if (!edit) return;
    auto* validator = new FaxNumberValidator(edit);
    edit->setValidator(validator);
    // Every road a paste takes into the field meets the paste's rule.
    RoutePastes(edit, [validator = QPointer<FaxNumberValidator>(validator)](QLineEdit* field, const QString& text) {
        if (validator && field->validator() == validator) validator->Paste(field, text);
    });
    JudgeFaxNumberWhenLeft(edit);
}

void RefuseUndialableCharacters(QLineEdit* edit) {
    if (!edit) return;
    edit->setValidator(new DialPrefixValidator(edit, edit->validator()));
}

} // namespace vl
