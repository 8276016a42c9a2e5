#pragma once
// A user's typing and pasting into a field, in widget tests, and what the field
// says back at it (ShowFieldMessage): each key is its own event with the event
// loop run after it, as when a user types at normal speed, so that whatever a
// key opens meets the keys that follow it.
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

namespace vl::test {

// Types `typed` into `field` one key at a time.
inline void TypeKeyByKey(QWidget* field, const QString& typed) {
    for (const QChar c : typed) {
        const Qt::Key key = c.unicode() < 0x80 ? QTest::asciiToKey(static_cast<char>(c.unicode())) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, field, key, QString(c), Qt::NoModifier);
        QApplication::processEvents();
    }
}

// Puts `text` on the clipboard and pastes it into `field` with Ctrl+V.
inline void PasteWithKeys(QWidget* field, const QString& text) {
    QApplication::clipboard()->setText(text);
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
}

// The message at a field: what it says while it is up, and how often it came up.
class FieldMessageWatch : public QObject {
public:
    explicit FieldMessageWatch(QWidget* field)
        : name_(field->objectName() + QStringLiteral("Message")), window_(field->window()) {
        qApp->installEventFilter(this);
    }

    // The times it was shown since the watch began.
    int Shown() const { return shown_; }

    // What it says now; empty while it is not up.
    QString Text() const {
        QLabel* label = Label();
        return label && label->isVisible() ? label->text() : QString();
    }

    // The user clicks it away.
    void ClickAway() {
        if (QLabel* label = Label(); label && label->isVisible()) QTest::mouseClick(label, Qt::LeftButton);
        QApplication::processEvents();
    }

    void Reset() {
        ClickAway();
        shown_ = 0;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->objectName() == name_) ++shown_;
        return false;
    }

private:
    QLabel* Label() const { return window_ ? window_->findChild<QLabel*>(name_) : nullptr; }

    QString name_;
    QPointer<QWidget> window_;
    int shown_ = 0;
};

} // namespace vl::test
