/*
 * Lets the user enter a discount either as a percentage or as an amount per unit, one mode at a
 * time. The two mode buttons and the constructor go through setMode(), which relabels the field
 * and refills it from the discount the dialog was opened with. Enter and the apply button both end
 * in applyDiscount(), which parses the text, checks it against the bound of the mode, and then
 * either stores a result and accepts or shows an error and stays open. The result is set on the
 * accepting path alone, so it is empty after a cancel.
 */
#include "app/pos/ui/discount_editor_dialog.h"

#include "app/model/amount_parser.h"
#include "app/model/currency_text.h"
#include "app/ui_kit/form_error.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel_app::pos::ui {

// A current percentage above 0 opens the dialog in percentage mode. Anything else, an existing
// amount or no discount at all, opens it in amount mode; if both are given, the percentage
// decides.
DiscountEditorDialog::DiscountEditorDialog(const QString& currencyDisplay, const QString& itemName, double unitPrice,
                                           double currentPercent, double currentAmount, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Discount ") + itemName),
      _currencyDisplay(currencyDisplay),
      _unitPrice(unitPrice),
      _currentPercent(currentPercent),
      _currentAmount(currentAmount),
      _mode(currentPercent > 0 ? Mode::percentage : Mode::amount) {
    setObjectName(QStringLiteral("discountEditorDialog"));

    auto* percent = new QPushButton(QStringLiteral("Percentage"));
    auto* amount = new QPushButton(QStringLiteral("Amount"));
    for (QPushButton* button : {percent, amount}) {
        button->setCheckable(true);
        button->setAccessibleName(button->text());
        // Not the dialog's default button: Enter in the value field would
        // otherwise also press "Percentage", switch the mode and drop the value.
        button->setAutoDefault(false);
    }
    // The exclusive group unchecks the other button when one is checked, so setMode() has to check
    // just the button of the new mode.
    auto* segments = new QButtonGroup(this);
    segments->setExclusive(true);
    segments->addButton(percent);
    segments->addButton(amount);
    _percentButton = percent;
    _amountButton = amount;
    connect(percent, &QPushButton::clicked, this, [this] { setMode(Mode::percentage); });
    connect(amount, &QPushButton::clicked, this, [this] { setMode(Mode::amount); });

    _valueLabel = new QLabel;
    _value = new QLineEdit;
    _value->setObjectName(QStringLiteral("discountValue"));
    _value->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _value->setMaxLength(20);
    _valueLabel->setBuddy(_value);
    _suffix = new QLabel(QStringLiteral("%"));
    _error = ui_kit::formErrorLabel();
    _error->setObjectName(QStringLiteral("discountError"));
    // textEdited is raised by typing but not by setText(), so setMode() has to clear the error
    // itself when it refills the field.
    connect(_value, &QLineEdit::textEdited, this, [this] { _error->hide(); _error->clear(); });
    connect(_value, &QLineEdit::returnPressed, this, &DiscountEditorDialog::applyDiscount);

    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* apply = addButton(QStringLiteral("Apply discount"), ButtonRole::primary);
    // Enter in the field applies once, through the field.
    apply->setDefault(false);
    apply->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &DiscountEditorDialog::applyDiscount);

    auto* segmentRow = new QHBoxLayout;
    segmentRow->addWidget(percent);
    segmentRow->addWidget(amount);
    auto* valueRow = new QHBoxLayout;
    valueRow->addWidget(_value, 1);
    valueRow->addWidget(_suffix);
    QVBoxLayout* layout = body();
    layout->addLayout(segmentRow);
    layout->addWidget(_valueLabel);
    layout->addLayout(valueRow);
    layout->addWidget(_error);

    const Mode start = _mode;
    // setMode() returns early for the mode it is already in. Opened with 10 percent, _mode is
    // first turned to amount here, and setMode(percentage) then runs through and writes "10.00".
    _mode = start == Mode::percentage ? Mode::amount : Mode::percentage;  // so setMode fills the field
    setMode(start);
    _value->setFocus();
}

void DiscountEditorDialog::setMode(Mode mode) {
    (mode == Mode::percentage ? _percentButton : _amountButton)->setChecked(true);
    // A click on the button of the current mode ends here, which keeps what was typed so far.
    if (mode == _mode) return;
    _mode = mode;
    const bool percent = mode == Mode::percentage;
    _valueLabel->setText(percent ? QStringLiteral("Discount percentage")
                                 : currencyCodeFromDisplay(_currencyDisplay) +
                                       QStringLiteral(" discount per item"));
    _value->setAccessibleName(_valueLabel->text());
    _suffix->setVisible(percent);
    // A value typed in the other mode is dropped.
    _value->setText(initialValueForMode(mode));
    _value->selectAll();
    _error->hide();
    _error->clear();
}

// The text comes from the discount the dialog was opened with, not from what was typed last.
// Opened with 12.5 percent and no amount, the field reads "12.50" in percentage mode and "0.00" in
// amount mode.
QString DiscountEditorDialog::initialValueForMode(Mode mode) const {
    return QString::number(mode == Mode::percentage ? _currentPercent : _currentAmount, 'f', 2);
}

QString DiscountEditorDialog::errorText() const { return _error->text(); }

void DiscountEditorDialog::applyDiscount() {
    const bool percent = _mode == Mode::percentage;
    // The bound itself is allowed: with a unit price of 250 an amount of 250 passes and 250.01 is
    // refused, so the discount cannot exceed the price.
    const double bound = percent ? 100.0 : _unitPrice;
    // The same reading as the checkout's: "12,50" is 12.5, never 1250.
    const std::optional<double> value = amount_parser::parseAmount(_value->text().trimmed());
    // Text that cannot be parsed gives no value and falls through to the error. A plain 0 is valid
    // and gives a choice with both parts 0.
    if (value && std::isfinite(*value) && *value >= 0 && *value <= bound) {
        // Just the part of the current mode is filled: 15 gives {15, 0} as a percentage and {0,
        // 15} as an amount. It is stored before accept(), so a slot on the accepted signal already
        // finds it.
        _result = DiscountChoice{percent ? *value : 0.0, percent ? 0.0 : *value};
        accept();
        return;
    }
    _error->setText(percent ? QStringLiteral("Enter a percentage from 0 to 100.")
                            : QStringLiteral("Enter an amount from 0 to ") +
                                  formatCurrencyDisplay(_currencyDisplay, bound) + QLatin1Char('.'));
    _error->show();
}

}  // namespace quorvel_app::pos::ui
