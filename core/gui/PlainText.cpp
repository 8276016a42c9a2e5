#include "core/gui/PlainText.h"

#include <QLabel>
#include <QTextDocument>
#include <QTreeWidgetItem>
#include <QWidget>

namespace vl {

QLabel* PlainLabel(QLabel* label) {
    if (label) label->setTextFormat(Qt::PlainText);
    return label;
}

QString AutoTextAsWritten(const QString& text) {
    // A tooltip has no text format of its own: Qt guesses, as a label in
    // its default format does. Escaped text is not markup to the guess, so
    // the paragraph makes it so.
    if (!Qt::mightBeRichText(text)) return text;
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<p style='white-space:pre-wrap'>") + escaped + QLatin1String("</p>");
}

void SetPlainToolTip(QWidget* widget, const QString& text) {
    if (!widget) return;
    widget->setToolTip(AutoTextAsWritten(text));
    // Without a description of its own a screen reader reads the tooltip's
    // source, escaped where it had to be.
    widget->setAccessibleDescription(text);
}

void SetPlainToolTip(QTreeWidgetItem* item, int column, const QString& text) {
    if (item) item->setToolTip(column, AutoTextAsWritten(text));
}

QMessageBox::StandardButton PlainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace vl
