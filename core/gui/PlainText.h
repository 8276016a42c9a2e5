#pragma once
// Text that comes from outside the program (a far machine's identity, a name,
// a number or a path read from a file, another program's or a server's
// message) is shown as written, never read as markup. Qt takes the text of a
// label, a message box or a tooltip as HTML when it looks like some (its first
// tag is one Qt knows, or it holds "&lt;"): "<b><!--" in a caller's identity
// would hide the rest of the line, "<h1>" make it a heading, "<img>" load a
// picture. Every window shows such text through these.
#include <QMessageBox>
#include <QString>

class QLabel;
class QTreeWidgetItem;
class QWidget;

namespace vl {

// The label shows its text as written; returned for chaining.
QLabel* PlainLabel(QLabel* label);

// For a place whose format Qt guesses (a tooltip, a message box's details):
// text itself when Qt would not take it as markup, else text escaped in a
// paragraph of its own, which shows it as written.
QString AutoTextAsWritten(const QString& text);

// The widget's tooltip, and what a screen reader says of it (its accessible
// description), are text as written.
void SetPlainToolTip(QWidget* widget, const QString& text);

// The item's tooltip in column shows text as written.
void SetPlainToolTip(QTreeWidgetItem* item, int column, const QString& text);

// A message box whose text shows as written (QMessageBox::information and
// the like read it as markup when it looks like some): the button clicked.
QMessageBox::StandardButton PlainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace vl
