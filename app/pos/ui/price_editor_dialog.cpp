/*
 * Asks for one price and keeps it only when it is a number above zero. Enter and the apply button
 * both end in applyPrice, which parses the text, stores _result and accepts; a refused text leaves
 * the dialog open and _result untouched. Whether a refusal shows a message depends on the
 * explainsErrors option, and the user's next edit hides it again.
 */
#include "app/pos/ui/price_editor_dialog.h"

#include "app/model/amount_parser.h"
#include "app/ui_kit/form_error.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

PriceEditorDialog::PriceEditorDialog(const Options& options, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Edit ") + options.itemName + QStringLiteral(" price")),
      _explainsErrors(options.explainsErrors) {
    setObjectName(QStringLiteral("priceEditorDialog"));
    auto* label = new QLabel(options.fieldLabel);
    // The start price is shown with two decimals, 12.5 as "12.50", and applying it without an edit
    // stores the number as shown.
    _field = new QLineEdit(QString::number(options.startPrice, 'f', 2));
    _field->setObjectName(QStringLiteral("priceField"));
    _field->setAccessibleName(options.fieldLabel);
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _field->setMaxLength(20);
    label->setBuddy(_field);
    _error = ui_kit::formErrorLabel();
    _error->setObjectName(QStringLiteral("priceError"));
    // textEdited comes from the user's edits and not from setText, so filling the field from code
    // leaves a shown message alone.
    connect(_field, &QLineEdit::textEdited, this, [this] {
        _error->clear();
        _error->hide();
    });
    connect(_field, &QLineEdit::returnPressed, this, &PriceEditorDialog::applyPrice);

    QPushButton* cancel = addButton(QStringLiteral("Cancel"));
    QPushButton* apply = addButton(options.applyLabel, ButtonRole::primary);
    // Enter in the field applies once, through the field.
    for (QPushButton* button : {cancel, apply}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(apply, &QPushButton::clicked, this, &PriceEditorDialog::applyPrice);

    QVBoxLayout* layout = body();
    layout->addWidget(label);
    layout->addWidget(_field);
    layout->addWidget(_error);
    _field->selectAll();
    _field->setFocus();
}

QString PriceEditorDialog::errorText() const { return _error->text(); }

void PriceEditorDialog::applyPrice() {
    // Read as the checkout reads amounts: "12,50" is 12.5, and text that is
    // not a finite number is refused.
    const std::optional<double> price = amount_parser::parseAmount(_field->text().trimmed());
    // Unreadable text gives an empty optional and fails the first test; a parsed 0 or -5 fails the
    // second.
    if (price && *price > 0) {
        _result = *price;
        accept();
        return;
    }
    if (_explainsErrors) {
        _error->setText(QStringLiteral("Enter a valid price greater than zero."));
        _error->show();
    }
}

}  // namespace quorvel_app::pos::ui
