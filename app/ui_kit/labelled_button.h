#pragma once

#include <QPushButton>
#include <QString>

namespace quorvel_app::ui_kit {

// A push button named by its label, so screen readers and tests find it.
QPushButton* labelledButton(const QString& label, QWidget* parent = nullptr);

}  // namespace quorvel_app::ui_kit
