#include "core/gui/FieldMessage.h"

#include <QAccessible>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>

#include <algorithm>

namespace vl {

namespace {

// Wide enough for a sentence or two on a few lines under a narrow field.
constexpr int kBalloonMinWidth = 320;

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
        hide();
        field->installEventFilter(this);
    }

    void Say(const QString& text) {
        setText(text);
        hide();
        Place();
        show();
        raise();
        QAccessibleEvent alert(this, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }

    bool Serves(const QWidget* field) const { return field_ == field; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != field_) return false;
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

    void mousePressEvent(QMouseEvent*) override { hide(); }

private:
    // Under the field, or over it where the window ends below it.
    void Place() {
        const QWidget* window = parentWidget();
        if (!field_ || !window) return;
        const int width = std::min(std::max(field_->width(), kBalloonMinWidth), window->width());
        const int height = heightForWidth(width);
        const QPoint below = field_->mapTo(window, QPoint(0, field_->height()));
        const int x = std::max(0, std::min(below.x(), window->width() - width));
        int y = below.y();
        if (y + height > window->height()) y = std::max(0, below.y() - field_->height() - height);
        setGeometry(x, y, width, height);
    }

    QPointer<QWidget> field_;
};

} // namespace

void ShowFieldMessage(QWidget* field, const QString& text) {
    if (!field) return;
    QWidget* window = field->window();
    FieldBalloon* balloon = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        auto* b = dynamic_cast<FieldBalloon*>(label);
        if (b && b->Serves(field)) balloon = b;
    }
    if (!balloon) balloon = new FieldBalloon(field);
    balloon->Say(text);
}

} // namespace vl
