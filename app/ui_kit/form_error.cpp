#include "app/ui_kit/form_error.h"

#include <QLabel>

namespace ui_kit {

QLabel* formErrorLabel() {
    auto* label = new QLabel;
    // This red reads on the light and the dark surfaces alike.
    label->setStyleSheet(QStringLiteral("color: #DC2626;"));
    label->setWordWrap(true);
    label->hide();
    return label;
}

void setFormError(QLabel* label, const QString& text) {
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

}  // namespace ui_kit
