#include "core/gui/FieldMessage.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace vl {

namespace {

// Wide enough for a sentence or two on a few lines under a narrow field.
constexpr int kBalloonMinWidth = 320;
// Beside the field it takes what room the window has, down to this.
constexpr int kBalloonNarrowest = 180;
// Its distance from the field when it sits beside it.
constexpr int kBalloonGap = 4;

// Whether `w` is something the user clicks or types into.
bool IsControl(const QWidget* w) {
    return w->focusPolicy() != Qt::NoFocus || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QTabBar*>(w);
}

class FieldBalloon : public QLabel {
public:
    explicit FieldBalloon(QWidget* field) : QLabel(field->window()), field_(field) {
        setObjectName(field->objectName() + QStringLiteral("Message"));
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setMargin(4);
        setFrameShape(QFrame::Box);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);
        setFocusPolicy(Qt::NoFocus);
        // A click on it is meant for what it lies over.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
        timer_->setObjectName(QStringLiteral("StaysUp"));
        timer_->setSingleShot(true);
        timer_->setInterval(kFieldMessageMs);
        QObject::connect(timer_, &QTimer::timeout, this, [this] { hide(); });
        field->installEventFilter(this);
    }

    void Say(const QString& text) {
        setText(text);
        hide();
        Place();
        show();
        raise();
        timer_->start();
        Describe(text);
        // While it is up, a click anywhere in the window ends it.
        qApp->installEventFilter(this);
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }

    bool Serves(const QWidget* field) const { return field_ == field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_) {
            if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() &&
                static_cast<QWidget*>(watched)->window() == window())
                hide();
            return false;
        }
        switch (event->type()) {
        case QEvent::FocusOut: {
            // A context menu (its Paste) or another window taking the
            // keyboard for a while is no move away from the field.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) hide();
            break;
        }
        case QEvent::Hide: hide(); break;
        case QEvent::Move:
        case QEvent::Resize:
            if (isVisible()) Place();
            break;
        default: break;
        }
        return false;
    }

    void hideEvent(QHideEvent* event) override {
        timer_->stop();
        qApp->removeEventFilter(this);
        Undescribe();
        QLabel::hideEvent(event);
    }

private:
    // The message is the field's description while it shows; the field's own
    // comes back after it.
    void Describe(const QString& text) {
        if (!field_) return;
        if (!describing_) {
            ownDescription_ = field_->accessibleDescription();
            describing_ = true;
        }
        if (field_->accessibleDescription() != text) field_->setAccessibleDescription(text);
        QAccessibleEvent changed(field_, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }

    void Undescribe() {
        if (!describing_) return;
        describing_ = false;
        if (field_) field_->setAccessibleDescription(ownDescription_);
    }

    // The first of its places at the field that covers no control of the
    // window: below the field, above it, beside it; where each would cover
    // one, below it (or above where the window ends below it).
    void Place() {
        const QWidget* window = parentWidget();
        if (!field_ || !window) return;
        const QRect at(field_->mapTo(window, QPoint(0, 0)), field_->size());
        const QRect room = window->rect();
        std::vector<QRect> places;
        for (const int width : {std::max(at.width(), kBalloonMinWidth), at.width()}) {
            const int w = std::min(width, room.width());
            const int h = heightForWidth(w);
            const int x = std::clamp(at.left(), 0, std::max(0, room.width() - w));
            places.emplace_back(x, at.bottom() + 1, w, h);
            places.emplace_back(x, at.top() - h, w, h);
        }
        const int besideX = at.right() + 1 + kBalloonGap;
        const int besideWidth = std::min(kBalloonMinWidth, room.width() - besideX);
        if (besideWidth >= kBalloonNarrowest) places.emplace_back(besideX, at.top(), besideWidth, heightForWidth(besideWidth));
        for (const QRect& place : places) {
            if (room.contains(place) && !CoversAControl(place)) return setGeometry(place);
        }
        const QRect below = places.front();
        if (room.contains(below)) return setGeometry(below);
        setGeometry(below.translated(0, std::max(0, at.top() - below.height()) - below.top()));
    }

    bool CoversAControl(const QRect& place) const {
        const QWidget* window = parentWidget();
        for (const QWidget* w : window->findChildren<QWidget*>()) {
            if (w == this || w == field_ || !w->isVisible() || !IsControl(w)) continue;
            if (field_->isAncestorOf(w) || w->isAncestorOf(field_)) continue;
            if (QRect(w->mapTo(window, QPoint(0, 0)), w->size()).intersects(place)) return true;
        }
        return false;
    }

    QPointer<QWidget> field_;
    QTimer* timer_ = new QTimer(this);
    QString ownDescription_;
    bool describing_ = false;
};

} // namespace

namespace {

FieldBalloon* BalloonOf(const QWidget* field) {
    for (QLabel* label : field->window()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        auto* b = dynamic_cast<FieldBalloon*>(label);
        if (b && b->Serves(field)) return b;
    }
    return nullptr;
}

} // namespace

void ShowFieldMessage(QWidget* field, const QString& text) {
    if (!field) return;
    FieldBalloon* balloon = BalloonOf(field);
    if (!balloon) balloon = new FieldBalloon(field);
    balloon->Say(text);
}

bool FieldMessageShows(const QWidget* field, const QString& text) {
    const FieldBalloon* balloon = field ? BalloonOf(field) : nullptr;
    return balloon && balloon->isVisible() && balloon->text() == text;
}

} // namespace vl
