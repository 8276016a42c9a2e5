/*
 * Turns exceptions into message boxes and keeps override cursors balanced around them. RunGuarded
 * catches, lets CursorRestorer unwind the cursors, then calls ShowMessageBox, which queues the
 * text while boxes are held and otherwise passes it to the installed handler or a modal box. The
 * handler, the queue and the cursor depth are shared by the whole program.
 */
#include "core/gui/ErrorGuard.h"

#include "core/TextCodec.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringDecoder>
#include <QWidget>

#include <utility>
#include <vector>

namespace vl {

namespace {

MessageBoxHandler& Handler() {
    static MessageBoxHandler handler;
    return handler;
}

struct HeldMessages {
    int Depth = 0;
    // The QPointer turns null if the parent dies while its text waits; the box then goes to the
    // active window.
    std::vector<std::pair<QPointer<QWidget>, QString>> Texts;
};

HeldMessages& Held() {
    static HeldMessages held;
    return held;
}

// Counts only cursors pushed through PushCursor, so CursorRestorer does not see one set directly
// through Qt.
int& OverrideDepth() {
    static int depth = 0;
    return depth;
}

void PushCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++OverrideDepth();
}

void PopCursor() {
    if (OverrideDepth() == 0) return;
    QGuiApplication::restoreOverrideCursor();
    --OverrideDepth();
}

} // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) { Handler() = std::move(handler); }

void HoldMessageBoxes() { ++Held().Depth; }

void ReleaseMessageBoxes() {
    HeldMessages& held = Held();
    // Holds nest: with Depth 2 the first release leaves 1 and shows nothing, the second shows the
    // texts. A release without a hold does nothing.
    if (held.Depth == 0 || --held.Depth > 0) return;
    // The queue is emptied before the loop because a box runs its own event loop, where a new hold
    // could add texts during the iteration.
    const auto texts = std::exchange(held.Texts, {});
    for (const auto& [parent, text] : texts) ShowMessageBox(parent.data(), text);
}

void ShowMessageBox(QWidget* parent, const QString& text) {
    if (Held().Depth > 0) {
        Held().Texts.emplace_back(parent, text);
        return;
    }
    // A box said without its window belongs to the window the user works in.
    if (!parent) parent = QApplication::activeWindow();
    if (Handler()) {
        Handler()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    // File names, a server's reply, an exception's text: shown as written.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString ExceptionText(const char* what) {
    const QByteArray bytes(what ? what : "");
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Stateless makes a sequence cut off at the end an error too: a lone final byte E9 is invalid
    // UTF-8 and becomes "é" through Windows-1252.
    if (!decoder.hasError()) return text;
    return QString::fromStdString(Win1252ToUtf8(bytes.toStdString()));
}

WaitCursor::WaitCursor() { PushCursor(); }
WaitCursor::~WaitCursor() { PopCursor(); }

CursorRestorer::CursorRestorer() : depth_(OverrideDepth()) {}
CursorRestorer::~CursorRestorer() {
    while (OverrideDepth() > depth_) PopCursor();
}

bool RunGuarded(QWidget* parent, const std::function<void()>& command) {
    QString message;
    {
        CursorRestorer restorer;
        try {
            command();
            return true;
        } catch (const std::exception& e) {
            message = ExceptionText(e.what());
        } catch (...) {
            message = QStringLiteral("Unknown error");
        }
    }
    // The cursor is back before the box appears.
    ShowMessageBox(parent, message);
    return false;
}

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    // If the handler throws, result stays false and the event counts as not handled.
    RunGuarded(QApplication::activeWindow(), [&] { result = QApplication::notify(receiver, event); });
    return result;
}

} // namespace vl
