/*
 * Carries the texts of a language file onto a live window. ApplyLanguageFile reads the file once
 * and gives TranslateForm the text tables and a sink; the sink is an Applier, which finds a row's
 * object by name and picks the setter for its target: caption, hint, column or item. A name that
 * is not found is noted in the result and the run goes on. Without a window the sink stays empty
 * and only the tables are at stake.
 */
#include "core/gui/LanguageApplier.h"

#include "core/gui/ErrorGuard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QTreeView>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QToolBox>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "core/FileIO.h"
#include "core/ProgramFolder.h"
#include "core/TextCodec.h"

namespace vl {

QString Win1252ToQString(const std::string& text) { return QString::fromStdString(Win1252ToUtf8(text)); }

namespace {

// A row with a parent is searched inside that object alone, so the same name elsewhere in the
// window does not match; a parent that is not there gives null rather than a wider search. The
// scope is compared first because findChild looks at descendants and would pass over the scope
// itself.
QObject* FindObject(QWidget* window, const TextLookup& row, const std::string& name) {
    QObject* scope = window;
    if (!row.Parent.empty()) {
        scope = window->findChild<QObject*>(QString::fromStdString(row.Parent));
        if (!scope) return nullptr;
    }
    const QString objectName = QString::fromStdString(name);
    if (scope->objectName() == objectName) return scope;
    return scope->findChild<QObject*>(objectName);
}

// The page's tab widget (a page sits in the tab widget's inner stack) and its index.
bool SetPageTitle(QWidget* page, const QString& text) {
    // The climb passes through stacked widgets only. Any other parent ends it with false, which
    // tells SetCaption that the widget is no page and takes a window title instead.
    for (QWidget* p = page->parentWidget(); p; p = p->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
            const int index = tabs->indexOf(page);
            if (index < 0) return false;
            tabs->setTabText(index, text);
            return true;
        }
        if (auto* box = qobject_cast<QToolBox*>(p)) {
            const int index = box->indexOf(page);
            if (index < 0) return false;
            box->setItemText(index, text);
            return true;
        }
        if (!qobject_cast<QStackedWidget*>(p)) return false;
    }
    return false;
}

// The tests for menu, button, label and group box stand ahead of the one for QWidget: they are
// widgets too, and would otherwise give their window title instead of the caption that SetCaption
// writes.
QString CaptionOf(QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->text();
    if (auto* menu = qobject_cast<QMenu*>(object)) return menu->title();
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->text();
    if (auto* label = qobject_cast<QLabel*>(object)) return label->text();
    if (auto* group = qobject_cast<QGroupBox*>(object)) return group->title();
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
                const int index = tabs->indexOf(widget);
                if (index >= 0) return tabs->tabText(index);
                break;
            }
            if (!qobject_cast<QStackedWidget*>(p)) break;
        }
        return widget->windowTitle();
    }
    return object->property("text").toString();
}

void SetCaption(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->setText(text);
    if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(text);
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(object)) return button->setText(text);
    if (auto* label = qobject_cast<QLabel*>(object)) return label->setText(text);
    if (auto* group = qobject_cast<QGroupBox*>(object)) return group->setTitle(text);
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        if (SetPageTitle(widget, text)) return;
        widget->setWindowTitle(text);
        return;
    }
    // Where the class declares no text property, this makes a dynamic one, which CaptionOf reads
    // back.
    object->setProperty("text", text);
}

void SetHint(QObject* object, const QString& text) {
    if (auto* action = qobject_cast<QAction*>(object)) return action->setToolTip(text);
    if (auto* widget = qobject_cast<QWidget*>(object)) return widget->setToolTip(text);
    object->setProperty("toolTip", text);
}

// A column header has no shortcut letter: a caption shared with a menu shows
// without its "&" ("&&" stays one "&").
QString WithoutMnemonic(QString text) {
    // The doubled sign is parked as a control character first, so that removing the single ones
    // cannot take it: "R&&D &list" loses the sign before "list" and ends as "R&D list".
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// A column a translated caption made too narrow for it grows to show it whole
// (a hidden column, or one of no width, stays as it is).
void WidenToCaption(QHeaderView* header, int index, const QString& text) {
    if (!header || header->isSectionHidden(index) || header->sectionSize(index) == 0) return;
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // The header margin counts on both sides: a caption 90 pixels wide with a margin of 4 needs
    // 98, so a section of 80 grows to 98 and one of 120 keeps its width.
    const int needed = header->fontMetrics().horizontalAdvance(text) + 2 * margin;
    if (header->sectionSize(index) < needed) header->resizeSection(index, needed);
}

QHeaderView* HeaderOf(QAbstractItemView* view) {
    if (auto* tree = qobject_cast<QTreeView*>(view)) return tree->header();
    if (auto* table = qobject_cast<QTableView*>(view)) return table->horizontalHeader();
    return nullptr;
}

bool SetColumn(QObject* object, int index, const QString& caption) {
    const QString text = WithoutMnemonic(caption);
    bool set = false;
    // The tree and table widgets are tested before the general view they derive from, since their
    // headers are reached through items; other views go through the model, which may refuse the
    // text, and then nothing is widened.
    if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
        if (index >= tree->columnCount()) return false;
        tree->headerItem()->setText(index, text);
        set = true;
    } else if (auto* table = qobject_cast<QTableWidget*>(object)) {
        if (index >= table->columnCount()) return false;
        QTableWidgetItem* item = table->horizontalHeaderItem(index);
        // A column that was given no header item returns null here; the new item belongs to the
        // table once it is set.
        if (!item) table->setHorizontalHeaderItem(index, item = new QTableWidgetItem);
        item->setText(text);
        set = true;
    } else if (auto* view = qobject_cast<QAbstractItemView*>(object)) {
        QAbstractItemModel* model = view->model();
        if (!model || index >= model->columnCount()) return false;
        set = model->setHeaderData(index, Qt::Horizontal, text);
    }
    if (set) WidenToCaption(HeaderOf(qobject_cast<QAbstractItemView*>(object)), index, text);
    return set;
}

bool SetItem(QObject* object, int index, const QString& text) {
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        if (index >= combo->count()) return false;
        combo->setItemText(index, text);
        return true;
    }
    if (auto* list = qobject_cast<QListWidget*>(object)) {
        if (index >= list->count()) return false;
        list->item(index)->setText(text);
        return true;
    }
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        // The search covers the whole subtree, so a radio button added inside a nested widget
        // shifts the index of those after it.
        const QList<QRadioButton*> radios = widget->findChildren<QRadioButton*>();
        if (index >= radios.size()) return false;
        radios[index]->setText(text);
        return true;
    }
    return false;
}

bool SetTreeItem(QObject* object, int index, const QString& text) {
    auto* tree = qobject_cast<QTreeWidget*>(object);
    if (!tree) return false;
    int n = 0;
    // The iterator visits a parent before its children: with a first top item that has three
    // children, index 4 is the second top item.
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++n) {
        if (n == index) {
            (*it)->setText(0, text);
            return true;
        }
    }
    return false;
}

// Handles one row per call. It keeps references to the options and the result, so both must
// outlive it.
class Applier {
public:
    Applier(QWidget* window, const LanguageApplyOptions& options, LanguageApplyResult& result)
        : window_(window), options_(options), result_(result) {}

    void operator()(const TextLookup& row, const std::string& text) {
        const QString value = Win1252ToQString(text);
        // The window's title needs no lookup, so it is handled before the object name is used.
        if (row.Target == TextTarget::WindowCaption) {
            window_->setWindowTitle(value);
            return;
        }
        QObject* object = FindObject(window_, row, row.Object);
        if (!object) {
            Missing(row.Object);
            return;
        }
        switch (row.Target) {
        case TextTarget::Caption:
        case TextTarget::FieldCaption:
        case TextTarget::FixedCaption: SetCaption(object, value); break;
        case TextTarget::Hint: SetHint(object, value); break;
        case TextTarget::Column: SetColumn(object, row.Index, value); break;
        case TextTarget::Item:
        case TextTarget::Category: SetItem(object, row.Index, value); break;
        case TextTarget::TreeItem: SetTreeItem(object, row.Index, value); break;
        // The caption is read off the source control as it stands at this moment, so a translation
        // of the source shows in the copy only if its row has run already.
        case TextTarget::CopyCaption:
            if (QObject* source = FindObject(window_, row, row.Source))
                SetCaption(object, CaptionOf(source));
            else
                Missing(row.Source);
            break;
        case TextTarget::RecentFileMax:
            if (auto* spin = qobject_cast<QSpinBox*>(object); spin && options_.RecentFileMax >= 0)
                spin->setValue(options_.RecentFileMax);
            break;
        default: break;
        }
    }

private:
    // Keeps a name once, however many rows ask for it.
    void Missing(const std::string& name) {
        for (const std::string& m : result_.MissingObjects)
            if (m == name) return;
        result_.MissingObjects.push_back(name);
    }

    QWidget* window_;
    const LanguageApplyOptions& options_;
    LanguageApplyResult& result_;
};

} // namespace

LanguageApplyResult ApplyLanguage(QWidget* window, const std::string& language, const std::string& formKey,
                                  const LanguageApplyOptions& options) {
    return ApplyLanguageFile(window, LanguageFileName(language), formKey, options);
}

LanguageApplyResult ApplyLanguageFile(QWidget* window, const std::string& languageFileName,
                                      const std::string& formKey, const LanguageApplyOptions& options) {
    LanguageApplyResult result;
    if (!FileExists(languageFileName)) {
        ShowLanguageMessage(10);
        return result;
    }
    result.FileFound = true;
    // Read once: the file is not re-parsed for every one of several hundred keys.
    const IniFile language = IniFile::FromText(ReadWholeFile(languageFileName));
    // Without tables of its own a call works on the program-wide texts, so translating one window
    // can change what the others read from then on.
    TextTables& tables = options.Tables ? *options.Tables : Texts();
    TextSink sink;
    Applier applier(window, options, result);
    // The sink refers to the applier and through it to the locals of this call, so it is good only
    // until TranslateForm returns.
    if (window) sink = [&applier](const TextLookup& row, const std::string& text) { applier(row, text); };
    result.FormMatched =
        TranslateForm(language, formKey, tables, sink, CategoryFileExists(options.PhoneBookFileName));
    return result;
}

void InstallLanguageMessageBoxes(QWidget* parent) {
    // A QPointer turns null when the window is destroyed, so a message that comes later gets no
    // owner instead of a dangling pointer.
    QPointer<QWidget> owner(parent);
    SetLanguageMessageSink([owner](const std::string& text) {
        ShowMessageBox(owner.data(), Win1252ToQString(text));
    });
}

// UiText takes and gives UTF-8, so the values and the finished text are converted on both sides
// and characters beyond the Windows code page survive.
QString UiQText(ProgramText id, std::initializer_list<QString> values) {
    std::vector<std::string> utf8;
    for (const QString& v : values) utf8.push_back(v.toStdString());
    return QString::fromStdString(UiText(id, utf8));
}

} // namespace vl
