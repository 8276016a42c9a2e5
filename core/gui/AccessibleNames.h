#pragma once
// Names for screen readers where Qt finds none of its own, or the wrong one: an
// editor inside a group box is otherwise named by the box's title, an item view
// or a picture button by nothing at all.
class QGroupBox;
class QLabel;
class QWidget;

namespace vl {

// The field is named by its label, now and after a language file changed the
// label's text: the label becomes its buddy, and a list or tree, which does not
// read buddies, gets the label's text as its name.
void NameAfterLabel(QLabel* label, QWidget* field);

// A list or tree alone in a group box is named by the box's title.
void NameAfterGroupBox(QGroupBox* box, QWidget* field);

// Every row of every form layout below root: its field is named after its label.
void NameFormFields(QWidget* root);

// A button that shows only a picture, an arrow or a glyph is named by its tool
// tip, now and whenever the tool tip changes.
void NameAfterToolTip(QWidget* control);

} // namespace vl
