#pragma once

#include "app/model/tax_rate.h"

#include "app/ui_kit/themed_dialog.h"

#include <optional>

class QLabel;
class QLineEdit;
namespace quorvel_app {
namespace accounts { class BusinessSettings; }
}  // namespace quorvel_app

namespace quorvel_app::accounts::ui {

// "Add tax": a name and a percentage, checked by the business settings.
class AddTaxDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    explicit AddTaxDialog(const BusinessSettings& settings, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _name; }
    QLineEdit* percentageField() const { return _percentage; }
    QLabel* error() const { return _error; }
    const std::optional<TaxRate>& tax() const { return _tax; }
    // The dialog's "Add tax" (and Enter in "Percentage").
    void saveTax();

private:
    const BusinessSettings& _settings;
    QLineEdit* _name;
    QLineEdit* _percentage;
    QLabel* _error;
    std::optional<TaxRate> _tax;
};

}  // namespace quorvel_app::accounts::ui
