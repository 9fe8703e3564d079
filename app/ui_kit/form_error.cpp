/*
 * Creates the error label, fills or hides it, and recognises it later by its "tone" property, so
 * no separate label class is needed.
 */
#include "app/ui_kit/form_error.h"

#include "app/ui_kit/text_tone.h"

#include <QLabel>

namespace quorvel_app::ui_kit {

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

bool showsFormError(const QWidget* widget) {
    const auto* label = qobject_cast<const QLabel*>(widget);
    // isVisible() is also false while a parent is hidden.
    return label && label->isVisible() && !label->text().isEmpty() &&
           label->property("tone").toString() == QLatin1String(toneName(Tone::error));
}

}  // namespace quorvel_app::ui_kit
