#pragma once

class QLabel;
class QString;
class QWidget;

namespace quorvel_app::ui_kit {

// The red message under a form field or at the foot of a dialog: wraps, and
// stays hidden until it has something to say.
QLabel* formErrorLabel();
// Shows `text` in the label, or hides it when `text` is empty.
void setFormError(QLabel* label, const QString& text);
// Whether `widget` is such a message (a label in the error tone) showing a text.
bool showsFormError(const QWidget* widget);

}  // namespace quorvel_app::ui_kit
