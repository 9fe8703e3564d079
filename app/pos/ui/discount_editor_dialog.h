#pragma once

#include "app/ui_kit/themed_dialog.h"

#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace quorvel_app::pos::ui {

// A discount as the editor gives it back: a percentage, or an amount per
// unit; the other is 0.
struct DiscountChoice {
    double discountPercent = 0.0;
    double discountAmount = 0.0;
};

// The discount editor of a cart line or a catalogue product: a percentage
// from 0 to 100 or an amount per unit from 0 to the unit price.
class DiscountEditorDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    enum class Mode { percentage, amount };

    DiscountEditorDialog(const QString& currencyDisplay, const QString& itemName, double unitPrice,
                         double currentPercent, double currentAmount, QWidget* parent = nullptr);

    Mode mode() const { return _mode; }
    void setMode(Mode mode);
    QLineEdit* valueField() const { return _value; }
    QString errorText() const;
    // The choice the dialog was accepted with.
    const std::optional<DiscountChoice>& result() const { return _result; }

    // "Apply discount" and Enter: accepts with a valid value, else shows why.
    void applyDiscount();

private:
    QString initialValueForMode(Mode mode) const;

    QString _currencyDisplay;
    double _unitPrice;
    double _currentPercent;
    double _currentAmount;
    Mode _mode;
    QAbstractButton* _percentButton;
    QAbstractButton* _amountButton;
    QLabel* _valueLabel;
    QLabel* _suffix;
    QLineEdit* _value;
    QLabel* _error;
    std::optional<DiscountChoice> _result;
};

}  // namespace quorvel_app::pos::ui
