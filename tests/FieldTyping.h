#pragma once
// A user's typing and pasting into a field, in widget tests, and what the field
// says back at it (ShowFieldMessage): each key is its own event with the event
// loop run after it, as when a user types at normal speed, so that whatever a
// key opens meets the keys that follow it.
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <vector>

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

// The accessible object of `object` in the accessibility tree under `root`, as a
// screen reader walks it from the window; none when the tree does not hold it.
inline QAccessibleInterface* FindAccessible(QAccessibleInterface* root, const QObject* object) {
    if (!root) return nullptr;
    if (root->object() == object) return root;
    for (int i = 0; i < root->childCount(); ++i)
        if (QAccessibleInterface* found = FindAccessible(root->child(i), object)) return found;
    return nullptr;
}

// What a screen reader reads as `field`'s description, found through the tree
// of its window; "(not in the tree)" when the walk does not reach it.
inline QString DescriptionReadAt(QWidget* field) {
    QAccessibleInterface* i = FindAccessible(QAccessible::queryAccessibleInterface(field->window()), field);
    return i ? i->text(QAccessible::Description) : QStringLiteral("(not in the tree)");
}

// The controls of `window` (buttons, fields, lists ...) that `area` (in the
// window's coordinates) lies over, the field `but` and what holds it aside.
inline std::vector<QWidget*> ControlsUnder(QWidget* window, const QRect& area, const QWidget* but) {
    std::vector<QWidget*> under;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisible() || w == but || w->isAncestorOf(but) || but->isAncestorOf(w)) continue;
        if (w->focusPolicy() == Qt::NoFocus && !qobject_cast<QAbstractButton*>(w) &&
            !qobject_cast<QAbstractSlider*>(w))
            continue;
        if (QRect(w->mapTo(window, QPoint(0, 0)), w->size()).intersects(area)) under.push_back(w);
    }
    return under;
}

// A user's click at `at` (in `window`'s coordinates), as the window system
// delivers it: to whatever the window shows there.
inline void ClickAt(QWidget* window, QPoint at) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
}

// Whether a user's click at the middle of where `area` lies over `control`
// reaches that control (or a part of it); the click is kept from acting, so
// that a button clicked this way does nothing.
inline bool ClickReaches(QWidget* window, QWidget* control, const QRect& area) {
    class Catch : public QObject {
    public:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::MouseButtonPress) ++pressed;
            return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease ||
                   event->type() == QEvent::MouseButtonDblClick;
        }
        int pressed = 0;
    } caught;
    control->installEventFilter(&caught);
    for (QWidget* part : control->findChildren<QWidget*>()) part->installEventFilter(&caught);
    const QRect at = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).intersected(area);
    ClickAt(window, at.center());
    control->removeEventFilter(&caught);
    for (QWidget* part : control->findChildren<QWidget*>()) part->removeEventFilter(&caught);
    return caught.pressed == 1;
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

    // Where it lies in its window; empty while it is not up.
    QRect Area() const {
        QLabel* label = Label();
        return label && label->isVisible() ? label->geometry() : QRect();
    }

    // The few seconds it stays up run out.
    void TimeRunsOut() {
        QLabel* label = Label();
        QTimer* timer = label ? label->findChild<QTimer*>(QStringLiteral("StaysUp")) : nullptr;
        if (timer && timer->isActive()) QMetaObject::invokeMethod(timer, "timeout");
        QApplication::processEvents();
    }

    // How long it stays up unless the user moves on; 0 when nothing ends it.
    int StaysUpMs() const {
        QLabel* label = Label();
        QTimer* timer = label ? label->findChild<QTimer*>(QStringLiteral("StaysUp")) : nullptr;
        return timer && timer->isActive() ? timer->interval() : 0;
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
