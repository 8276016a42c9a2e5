#include "core/gui/PasteRoads.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <utility>

namespace vl {

namespace {

// The context menu's Paste among the actions the field puts in its menu.
QAction* PasteActionOf(const QMenu* menu) {
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) return action;
    }
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->text().startsWith(caption)) return action;
    }
    return nullptr;
}

class PasteRoads : public QObject {
public:
    PasteRoads(QLineEdit* edit, PasteRule rule) : QObject(edit), edit_(edit), rule_(std::move(rule)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_) return false;
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) return false;
            Paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard));
            return true;
        case QEvent::MouseButtonRelease: {
            // The field inserts the window system's selection where the middle
            // button is let go (its press has put the cursor there).
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) return false;
            if (edit_->rect().contains(mouse->position().toPoint()) && Editable()) {
                edit_->deselect();
                Paste(QGuiApplication::clipboard()->text(QClipboard::Selection));
            }
            return true;
        }
        case QEvent::ContextMenu: {
            auto* asked = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = edit_->createStandardContextMenu();
            if (!menu) return true;
            if (QAction* paste = PasteActionOf(menu)) {
                QObject::disconnect(paste, nullptr, edit_, nullptr);
                if (rule_)
                    connect(paste, &QAction::triggered, this,
                            [this] { Paste(QGuiApplication::clipboard()->text(QClipboard::Clipboard)); });
                else
                    paste->setEnabled(false);
            }
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(asked->globalPos());
            return true;
        }
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (rule_) return false;  // the field shows where the text would go
            drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!rule_) {
                drop->ignore();
                return true;
            }
            // The field's own text moved within it stays the field's to move.
            if (drop->source() == edit_) return false;
            if (!Editable() || !drop->mimeData()->hasText()) {
                drop->ignore();
                return true;
            }
            const QString text = drop->mimeData()->text();
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            // The drop's cursor goes as when the drag leaves; the text goes
            // where it was dropped.
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(edit_, &leave);
            edit_->setCursorPosition(edit_->cursorPositionAt(drop->position().toPoint()));
            Paste(text);
            return true;
        }
        case QEvent::InputMethod: {
            auto* input = static_cast<QInputMethodEvent*>(event);
            const QString commit = input->commitString();
            if (commit.toUcs4().size() <= 1) return false;  // typed
            // What the input method is still composing stays the field's to show.
            QInputMethodEvent composing(input->preeditString(), input->attributes());
            QCoreApplication::sendEvent(edit_, &composing);
            if (Editable()) Paste(commit);
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool Editable() const { return edit_->isEnabled() && !edit_->isReadOnly(); }

    void Paste(const QString& text) {
        if (rule_ && Editable() && !text.isEmpty()) rule_(edit_, text);
    }

    QLineEdit* edit_;
    PasteRule rule_;
};

} // namespace

void RoutePastes(QLineEdit* edit, PasteRule rule) {
    if (!edit) return;
    // Nothing dropped on a field that takes no drop.
    if (!rule) edit->setAcceptDrops(false);
    edit->installEventFilter(new PasteRoads(edit, std::move(rule)));
}

} // namespace vl
