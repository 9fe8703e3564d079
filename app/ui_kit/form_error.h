#pragma once

class QLabel;
class QString;

namespace stallwick_app::ui_kit {

// The red message under a form field or at the foot of a dialog: wraps, and
// stays hidden until it has something to say.
QLabel* formErrorLabel();
// Shows `text` in the label, or hides it when `text` is empty.
void setFormError(QLabel* label, const QString& text);

}  // namespace stallwick_app::ui_kit
