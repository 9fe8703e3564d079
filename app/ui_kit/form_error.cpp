#include "app/ui_kit/form_error.h"

#include "app/ui_kit/text_tone.h"

#include <QLabel>

namespace stallwick_app::ui_kit {

QLabel* formErrorLabel() {
    auto* label = new QLabel;
    setTone(label, Tone::error);
    label->setWordWrap(true);
    label->hide();
    return label;
}

void setFormError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace stallwick_app::ui_kit
