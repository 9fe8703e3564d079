/*
 * Builds a push button whose accessible name is set to its visible label.
 */
#include "app/ui_kit/labelled_button.h"

namespace quorvel_app::ui_kit {

QPushButton* labelledButton(const QString& label, QWidget* parent) {
    auto* button = new QPushButton(label, parent);
    button->setAccessibleName(label);
    return button;
}

}  // namespace quorvel_app::ui_kit
