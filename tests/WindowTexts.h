#pragma once
// The texts a window shows its user, each under the place it shows in (the
// object names from the window down, then what it is: "title", "text", "tip",
// "tab 2", "column 1", "item 3"), so that the same window opened in two
// languages can be compared text by text. Contents (list and tree rows, edited
// text) are left out; so are texts without two letters in a row.
#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QStackedWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <map>
#include <set>

#include "QStringPrinter.h"

namespace vl::test {

inline bool HasWords(const QString& text) {
    static const QRegularExpression word(QStringLiteral("\\p{L}\\p{L}"));
    return word.match(text).hasMatch();
}

// An unnamed object is known by its class and its place among its unnamed siblings.
inline QString PlaceOf(const QObject* object, const QObject* top) {
    QStringList parts;
    for (const QObject* o = object; o && o != top; o = o->parent()) {
        if (!o->objectName().isEmpty()) {
            parts.prepend(o->objectName());
            continue;
        }
        int n = 0;
        if (o->parent())
            for (const QObject* sibling : o->parent()->children()) {
                if (sibling == o) break;
                if (sibling->objectName().isEmpty() && sibling->metaObject() == o->metaObject()) ++n;
            }
        parts.prepend(QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('#') + QString::number(n));
    }
    return parts.join('/');
}

// A widget shows when the window shows, or when the user turns to its page of a
// stack of pages (a tab); a widget in a tool bar shows with its action.
inline bool WidgetShows(const QWidget* w, const QWidget* window) {
    for (; w && w != window; w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        if (auto* bar = qobject_cast<const QToolBar*>(parent)) {
            bool found = false;
            for (QAction* a : bar->actions())
                if (bar->widgetForAction(a) == w) {
                    if (!a->isVisible()) return false;
                    found = true;
                }
            if (found) continue;
        }
        if (w->isHidden() && !qobject_cast<const QStackedWidget*>(parent)) return false;
    }
    return true;
}

// An action shows where it is in a menu or a bar that shows.
inline bool ActionShows(const QAction* action, const QWidget* window) {
    if (!action->isVisible()) return false;
    for (const QObject* o : action->associatedObjects()) {
        if (const auto* menu = qobject_cast<const QMenu*>(o)) {
            if (menu->menuAction()->isVisible() && !menu->menuAction()->associatedObjects().isEmpty()) return true;
            if (menu->parentWidget() && menu->parentWidget()->window() == window) return true;  // a context menu
        } else if (const auto* w = qobject_cast<const QWidget*>(o); w && WidgetShows(w, window)) {
            return true;
        }
    }
    return false;
}

inline std::map<QString, QString> ShownTexts(QWidget* window) {
    std::map<QString, QString> texts;
    auto add = [&texts](const QString& place, const QString& text) {
        if (HasWords(text)) texts[place] = text;
    };
    add(QStringLiteral("title"), window->windowTitle());
    for (QObject* o : window->findChildren<QObject*>()) {
        const QString at = PlaceOf(o, window);
        if (auto* action = qobject_cast<QAction*>(o)) {
            if (action->isSeparator() || !ActionShows(action, window)) continue;
            add(at + QStringLiteral(" text"), action->text());
            if (action->toolTip() != action->text() && action->toolTip() != QString(action->text()).remove('&'))
                add(at + QStringLiteral(" tip"), action->toolTip());
            continue;
        }
        auto* w = qobject_cast<QWidget*>(o);
        if (!w) continue;
        if (w->isWindow() && w != window) continue;  // another window (a menu is one; its actions count)
        if (!WidgetShows(w, window)) continue;
        if (qobject_cast<QFontComboBox*>(w)) continue;  // the system's font names
        if (!w->toolTip().isEmpty()) add(at + QStringLiteral(" tip"), w->toolTip());
        if (auto* label = qobject_cast<QLabel*>(w)) add(at + QStringLiteral(" text"), label->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) add(at + QStringLiteral(" text"), button->text());
        else if (auto* box = qobject_cast<QGroupBox*>(w)) add(at + QStringLiteral(" title"), box->title());
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) add(at + QStringLiteral(" placeholder"), edit->placeholderText());
        if (auto* tabs = qobject_cast<QTabWidget*>(w); tabs && !tabs->tabBar()->isHidden())
            for (int i = 0; i < tabs->count(); ++i) add(at + QStringLiteral(" tab %1").arg(i), tabs->tabText(i));
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && !combo->isEditable())
            for (int i = 0; i < combo->count(); ++i) add(at + QStringLiteral(" item %1").arg(i), combo->itemText(i));
        if (auto* view = qobject_cast<QTreeView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c) {
                if (view->isColumnHidden(c) || view->columnWidth(c) == 0) continue;  // not shown
                add(at + QStringLiteral(" column %1").arg(c), model->headerData(c, Qt::Horizontal).toString());
            }
        }
        if (auto* view = qobject_cast<QTableView*>(w); view && view->model()) {
            const QAbstractItemModel* model = view->model();
            for (int c = 0; c < model->columnCount(); ++c) {
                if (view->isColumnHidden(c) || view->columnWidth(c) == 0) continue;
                add(at + QStringLiteral(" column %1").arg(c), model->headerData(c, Qt::Horizontal).toString());
            }
        }
    }
    return texts;
}

// The places whose French text is the English one, but for the words both write
// alike and texts that are data (`data` matches them whole).
inline QStringList Untranslated(const std::map<QString, QString>& english, const std::map<QString, QString>& french,
                                const std::set<QString>& alike, const QRegularExpression& data = {}) {
    QStringList found;
    for (const auto& [place, text] : french) {
        const auto en = english.find(place);
        if (en == english.end() || en->second != text) continue;
        if (alike.count(QString(text).remove('&').trimmed())) continue;
        if (!data.pattern().isEmpty() && data.match(text).hasMatch()) continue;
        found << place + QStringLiteral(": ") + text;
    }
    return found;
}

// What a screen reader reads as the names of a shown window's objects (and
// their descriptions), walking its accessibility tree from the window, each
// under its object's place ("name" or "description" after it; an item of a
// control, its place and "item n"); names without two letters in a row are
// left out.
inline std::map<QString, QString> AccessibleTexts(QWidget* window) {
    std::map<QString, QString> texts;
    std::function<void(QAccessibleInterface*, const QString&, int)> walk = [&](QAccessibleInterface* node,
                                                                              const QString& parentPlace, int depth) {
        if (!node || !node->isValid() || depth > 40) return;
        QString place = parentPlace;
        if (QObject* object = node->object()) {
            const QString own = PlaceOf(object, window);
            place = own == parentPlace || own.isEmpty() ? parentPlace : own;
        }
        for (const auto& [what, text] : {std::pair{QStringLiteral("name"), node->text(QAccessible::Name)},
                                         std::pair{QStringLiteral("description"), node->text(QAccessible::Description)}})
            if (HasWords(text)) texts[(place.isEmpty() ? QStringLiteral("window") : place) + " " + what] = text;
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface* child = node->child(i);
            if (!child) continue;
            const bool item = child->object() == node->object() || !child->object();
            walk(child, item ? place + QStringLiteral(" item %1").arg(i) : place, depth + 1);
        }
    };
    walk(QAccessible::queryAccessibleInterface(window), QString(), 0);
    return texts;
}

// What the tooltip of a shown widget shows when the pointer rests at `at`
// (in the widget's coordinates; a view's items take their viewport),
// read as a screen reader reads the tip; empty when none shows.
inline QString ShownToolTip(QWidget* widget, QPoint at = QPoint(2, 2)) {
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    QString read;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == QLatin1String("qtooltip_label") && top->isVisible())
            if (QAccessibleInterface* tip = QAccessible::queryAccessibleInterface(top))
                read = tip->text(QAccessible::Name);
    QToolTip::hideText();
    return read;
}

// The places of a shown window whose text its control cuts at the control's
// present size: labels and buttons narrower than their text, group boxes
// narrower than their title, and column headers narrower than their caption (the
// last column, which takes the rest of the view's width, alike). Only the
// controls on screen count: the window is shown, and each page to check is
// turned to before.
inline QStringList CutTexts(QWidget* window) {
    QStringList cut;
    auto report = [&](QObject* o, const QString& what, const QString& text, int needed, int has) {
        cut << QStringLiteral("%1 %2: \"%3\" needs %4 pixels, has %5")
                   .arg(PlaceOf(o, window), what, text)
                   .arg(needed)
                   .arg(has);
    };
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || (w->isWindow() && w != window)) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty() || Qt::mightBeRichText(label->text())) continue;
            if (label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;  // elided on purpose
            QString text = label->text();
            if (label->buddy()) text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
            int needed = 0;
            for (const QString& line : text.split(QLatin1Char('\n')))
                needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
            const int has = label->contentsRect().width() - 2 * label->margin() - std::max(label->indent(), 0);
            if (HasWords(text) && needed > has) report(label, QStringLiteral("text"), label->text(), needed, has);
            const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
            if (HasWords(text) && lines * label->fontMetrics().height() > label->contentsRect().height())
                report(label, QStringLiteral("height"), label->text(), lines * label->fontMetrics().height(),
                       label->contentsRect().height());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!HasWords(button->text()) || qobject_cast<QToolBar*>(button->parentWidget())) continue;
            if (button->sizeHint().width() > button->width())
                report(button, QStringLiteral("text"), button->text(), button->sizeHint().width(), button->width());
            else if (button->sizeHint().height() > button->height())  // squeezed by the rows around it
                report(button, QStringLiteral("height"), button->text(), button->sizeHint().height(), button->height());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            const int needed = box->fontMetrics().horizontalAdvance(QString(box->title()).remove('&')) + 16;
            if (HasWords(box->title()) && needed > box->width())
                report(box, QStringLiteral("title"), box->title(), needed, box->width());
        } else if (auto* header = qobject_cast<QHeaderView*>(w)) {
            if (header->orientation() != Qt::Horizontal || !header->model()) continue;
            const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c) || header->sectionSize(c) == 0) continue;
                const QString text = header->model()->headerData(c, Qt::Horizontal).toString();
                const int needed = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
                if (HasWords(text) && needed > header->sectionSize(c))
                    report(header, QStringLiteral("column %1").arg(c), text, needed, header->sectionSize(c));
            }
        }
    }
    return cut;
}

} // namespace vl::test
