#include "core/gui/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vl {

namespace {

bool Fittable(const QWidget* window) {
    if (!window || !window->isWindow()) return false;
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SubWindow:
        return false;
    default:
        break;
    }
    return !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

// Platforms whose window manager adds the frame only once the window is mapped.
bool FrameKnownOnlyWhenMapped() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

// Moves the window so that its frame's top-left corner lands on frameTopLeft.
void MoveFrameTo(QWidget* window, const QMargins& frame, const QPoint& frameTopLeft) {
    const QPoint client = frameTopLeft + QPoint(frame.left(), frame.top());
    if (client == window->geometry().topLeft()) return;
    // move() places the window by the frame that Qt knows of, which may still be none.
    const QPoint known = window->geometry().topLeft() - window->pos();
    window->move(client - known);
}

// Places a frame rectangle wholly inside area (it is never larger).
QRect Inside(QRect frame, const QRect& area) {
    frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    return frame;
}

FrameReport& FrameReportStandIn() {
    static FrameReport report;
    return report;
}

// The frame as the platform (or its stand-in) knows it now.
std::optional<QMargins> ReportedFrame(const QWidget* window) {
    if (const FrameReport& report = FrameReportStandIn()) return report(window);
    if (const QWindow* handle = window->windowHandle()) {
        const QMargins known = handle->frameMargins();
        if (!known.isNull()) return known;
    }
    if (!FrameKnownOnlyWhenMapped() || window->testAttribute(Qt::WA_Mapped)) return QMargins();
    return std::nullopt;
}

// The frame a window was last fitted with, while its real one may still come.
constexpr const char* kFittedFrame = "vlFittedFrame";
// A dialog that the program had not placed when it was shown, to be placed over
// its owner once its own show handling has settled its size (a message box sizes
// itself then), unless that handling placed it.
constexpr const char* kPlaceOverOwner = "vlPlaceOverOwner";
// A dialog placed so: placed afresh at its next show, as Qt centres dialogs.
constexpr const char* kPlacedOverOwner = "vlPlacedOverOwner";
// A window the user has acted in (a click, a key) since it showed: it is no
// longer fitted again when its frame moves.
constexpr const char* kUserHandled = "vlUserHandled";
// How often a window was fitted again since it showed, and the most times.
constexpr const char* kRefits = "vlRefits";
constexpr int kMostRefits = 20;

QWidget* WidgetOfWindow(const QWindow* handle) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == handle) return w;
    return nullptr;
}

class ScreenKeeper : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            if (watched->isWidgetType()) {
                // Show reaches a window before it is mapped, before its own show handling.
                auto* widget = static_cast<QWidget*>(watched);
                if (!widget->isWindow()) break;
                if (qobject_cast<QDialog*>(widget) && !widget->testAttribute(Qt::WA_Moved)) {
                    widget->setProperty(kPlaceOverOwner, true);
                    break;
                }
                Fit(widget);
            } else if (watched->isWindowType()) {
                // The native window's show comes after the widget's show handling and
                // before the window is mapped. A dialog that placed itself there (in its
                // showEvent) keeps its place; Qt's own centring leaves WA_Moved unset.
                QWidget* widget = WidgetOfWindow(static_cast<QWindow*>(watched));
                if (!widget || !widget->property(kPlaceOverOwner).toBool()) break;
                widget->setProperty(kPlaceOverOwner, QVariant());
                if (!widget->testAttribute(Qt::WA_Moved)) {
                    widget->setProperty(kPlacedOverOwner, true);
                    PlaceOverOwner(widget);
                }
                Fit(widget);
            }
            break;
        case QEvent::Expose:
            if (watched->isWindowType()) KeepInside(WidgetOfWindow(static_cast<QWindow*>(watched)));
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowStateChange:
            // A window manager that frames a window moves it into its frame, and
            // may place or size it by its own lights as late as it likes.
            if (watched->isWidgetType()) KeepInside(static_cast<QWidget*>(watched));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::KeyPress:
            // The window is in the user's hands: where it goes from now on is theirs.
            if (watched->isWidgetType()) {
                QWidget* window = static_cast<QWidget*>(watched)->window();
                if (window && window->property(kFittedFrame).isValid()) window->setProperty(kUserHandled, true);
            }
            break;
        case QEvent::Hide:
            if (watched->isWidgetType()) {
                watched->setProperty(kFittedFrame, QVariant());
                watched->setProperty(kUserHandled, QVariant());
                watched->setProperty(kRefits, QVariant());
                if (watched->property(kPlacedOverOwner).toBool()) {
                    watched->setProperty(kPlacedOverOwner, QVariant());
                    static_cast<QWidget*>(watched)->setAttribute(Qt::WA_Moved, false);
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    static void Fit(QWidget* widget) {
        FitToScreen(widget);
        widget->setProperty(kFittedFrame, QVariant::fromValue(WindowFrameMargins(widget)));
    }
    // Until the user takes the window in hand, every change of its frame (the
    // window manager's frame becoming known or changing, a move or a resize the
    // window manager makes however late) that leaves the frame other than the
    // one it was fitted with, or not wholly on the screen, fits it again, by the
    // frame the window manager tells (or the assumed one while it tells none).
    static void KeepInside(QWidget* widget) {
        if (!widget || !widget->isWindow() || !widget->isVisible()) return;
        const QVariant fitted = widget->property(kFittedFrame);
        if (!fitted.isValid() || widget->property(kUserHandled).toBool() || !Fittable(widget)) return;
        const int refits = widget->property(kRefits).toInt();
        // A window manager that keeps putting the window back is let have its way.
        if (refits >= kMostRefits) return;
        const std::optional<QMargins> reported = ReportedFrame(widget);
        const bool known = reported && !reported->isNull();
        const bool reframed = known && *reported != fitted.value<QMargins>();
        const QMargins frame = known ? *reported : fitted.value<QMargins>();
        const QRect area = AvailableScreenArea(widget);
        if (!reframed && (area.isEmpty() || area.contains(widget->geometry().marginsAdded(frame)))) return;
        widget->setProperty(kRefits, refits + 1);
        // A dialog placed over its owner by an assumed frame is centred by its own.
        if (reframed && widget->property(kPlacedOverOwner).toBool()) PlaceOverOwner(widget);
        // Recorded first: the fit's own moves come back here and find it done.
        widget->setProperty(kFittedFrame, QVariant::fromValue(WindowFrameMargins(widget)));
        FitToScreen(widget);
    }
};

} // namespace

void SetFrameReport(FrameReport report) { FrameReportStandIn() = std::move(report); }

QRect AvailableScreenArea(const QWidget* window) {
    const QScreen* screen = nullptr;
    if (window) {
        if (const QWindow* handle = window->windowHandle()) screen = handle->screen();
        if (!screen && window->parentWidget()) screen = window->parentWidget()->window()->screen();
        if (!screen) screen = window->screen();
    }
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins WindowFrameMargins(const QWidget* window) {
    if (!window) return {};
    const Qt::WindowType type = window->windowType();
    if ((window->windowFlags() & Qt::FramelessWindowHint) || type == Qt::SplashScreen || type == Qt::Popup ||
        type == Qt::ToolTip)
        return {};
    if (const std::optional<QMargins> reported = ReportedFrame(window)) return *reported;
    // Not mapped yet: a title bar a little taller than the style's own and thin borders.
    const int title = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return QMargins(4, std::max(30, title + 8), 4, 4);
}

QSize RoomOnScreen(const QWidget* window) {
    const QRect area = AvailableScreenArea(window);
    const QMargins frame = WindowFrameMargins(window);
    return QSize(std::max(1, area.width() - frame.left() - frame.right()),
                 std::max(1, area.height() - frame.top() - frame.bottom()));
}

void FitToScreen(QWidget* window) {
    if (!Fittable(window)) return;
    const QRect area = AvailableScreenArea(window);
    if (area.isEmpty()) return;
    const QMargins frame = WindowFrameMargins(window);
    const QSize room = RoomOnScreen(window);

    if (window->minimumWidth() > room.width() || window->minimumHeight() > room.height())
        window->setMinimumSize(window->minimumSize().boundedTo(room));
    // A window of fixed size keeps a maximum; lowered with the minimum.
    const QSize maximum = window->maximumSize();
    if ((maximum.width() < QWIDGETSIZE_MAX && maximum.width() > room.width()) ||
        (maximum.height() < QWIDGETSIZE_MAX && maximum.height() > room.height()))
        window->setMaximumSize(QSize(maximum.width() < QWIDGETSIZE_MAX ? std::min(maximum.width(), room.width())
                                                                       : maximum.width(),
                                     maximum.height() < QWIDGETSIZE_MAX ? std::min(maximum.height(), room.height())
                                                                        : maximum.height()));

    const QRect before = window->geometry().marginsAdded(frame);
    const QSize size = window->size().boundedTo(room);
    QRect placed(QPoint(), size.grownBy(frame));
    placed.moveCenter(before.center());
    if (size == window->size()) placed.moveTopLeft(before.topLeft());  // a window that fits keeps its place
    placed = Inside(placed, area);
    if (size != window->size()) window->resize(size);
    MoveFrameTo(window, frame, placed.topLeft());
}

void CentreOnScreen(QWidget* window) {
    if (!window) return;
    const QRect area = AvailableScreenArea(window);
    if (area.isEmpty()) return;
    const QMargins frame = WindowFrameMargins(window);
    QRect placed(QPoint(), window->size().grownBy(frame));
    placed.moveCenter(area.center());
    MoveFrameTo(window, frame, Inside(placed, area).topLeft());
}

QWidget* OwnerWindow(const QWidget* window) {
    if (!window) return nullptr;
    QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (!owner) {
        if (const QWindow* handle = window->windowHandle(); handle && handle->transientParent())
            owner = WidgetOfWindow(handle->transientParent());
    }
    if (!owner) owner = QApplication::activeWindow();
    return owner && owner != window && owner->isVisible() ? owner : nullptr;
}

void PlaceOverOwner(QWidget* window) {
    if (!window) return;
    const QWidget* owner = OwnerWindow(window);
    if (!owner) {
        CentreOnScreen(window);
        return;
    }
    const QRect area = AvailableScreenArea(owner);
    const QMargins frame = WindowFrameMargins(window);
    QRect placed(QPoint(), window->size().grownBy(frame));
    placed.moveCenter(owner->geometry().marginsAdded(WindowFrameMargins(owner)).center());
    MoveFrameTo(window, frame, area.isEmpty() ? placed.topLeft() : Inside(placed, area).topLeft());
}

void KeepWindowsOnScreen() {
    static QPointer<ScreenKeeper> keeper;
    if (keeper || !QCoreApplication::instance()) return;
    keeper = new ScreenKeeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

} // namespace vl
