#include "core/gui/AccessibleNames.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace vl {

namespace {

QString WithoutMnemonic(QString text) {
    // "&&" is a literal ampersand, a single "&" marks the shortcut letter.
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text.trimmed();
}

class ToolTipNamer : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTipChange && watched->isWidgetType()) {
            auto* control = static_cast<QWidget*>(watched);
            control->setAccessibleName(control->toolTip());
        }
        return false;
    }
};

// Copies the label's text (or the group box's title) into the field's name
// whenever one of them is about to be seen or used: the label repaints after its
// text changed, the field is shown or takes the focus (before the screen reader
// is told of it).
class LabelNamer : public QObject {
public:
    LabelNamer(QWidget* label, QWidget* field) : QObject(field), label_(label), field_(field) {
        label->installEventFilter(this);
        field->installEventFilter(this);
        Sync();
    }
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::Show:
        case QEvent::FocusIn:
            Sync();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void Sync() {
        if (!label_ || !field_) return;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(label_.data())) text = label->text();
        else if (auto* box = qobject_cast<QGroupBox*>(label_.data())) text = box->title();
        const QString name = WithoutMnemonic(text);
        if (field_->accessibleName() != name) field_->setAccessibleName(name);
    }
    QPointer<QWidget> label_;
    QPointer<QWidget> field_;
};

} // namespace

void NameAfterLabel(QLabel* label, QWidget* field) {
    if (!label || !field) return;
    label->setBuddy(field);
    if (qobject_cast<QAbstractItemView*>(field)) new LabelNamer(label, field);
}

void NameAfterGroupBox(QGroupBox* box, QWidget* field) {
    if (box && field) new LabelNamer(box, field);
}

void NameFormFields(QWidget* root) {
    if (!root) return;
    for (QFormLayout* form : root->findChildren<QFormLayout*>()) {
        for (int row = 0; row < form->rowCount(); ++row) {
            const QLayoutItem* labelItem = form->itemAt(row, QFormLayout::LabelRole);
            QLayoutItem* fieldItem = form->itemAt(row, QFormLayout::FieldRole);
            auto* label = labelItem ? qobject_cast<QLabel*>(labelItem->widget()) : nullptr;
            if (!label || !fieldItem) continue;
            QWidget* field = fieldItem->widget();
            // A field made of several controls (an edit and its button) is named by its first.
            if (!field && fieldItem->layout() && fieldItem->layout()->count() > 0)
                field = fieldItem->layout()->itemAt(0)->widget();
            if (field) NameAfterLabel(label, field);
        }
    }
}

void NameAfterToolTip(QWidget* control) {
    if (!control) return;
    control->setAccessibleName(control->toolTip());
    control->installEventFilter(new ToolTipNamer(control));
}

} // namespace vl
