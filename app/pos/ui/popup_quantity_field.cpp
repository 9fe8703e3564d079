/*
 * Holds one whole quantity for editing in place. Enter runs submit(), which passes a value of 1 or
 * more to the callback; the field keeps _quantity as it was until updateQuantity brings the new
 * one.
 */
#include "app/pos/ui/popup_quantity_field.h"

#include <QRegularExpressionValidator>

namespace quorvel_app::pos::ui {

PopupQuantityField::PopupQuantityField(qint64 quantity, std::function<void(qint64)> onSubmit, QWidget* parent)
    : QLineEdit(QString::number(quantity), parent), _quantity(quantity), _onSubmit(std::move(onSubmit)) {
    setAccessibleName(QStringLiteral("Qty"));
    setPlaceholderText(QStringLiteral("Qty"));
    setAlignment(Qt::AlignCenter);
    setFixedWidth(78);
    setMaxLength(9);
    setInputMethodHints(Qt::ImhDigitsOnly);
    // Empty text matches too, so Enter on a cleared field still reaches submit(), which puts the
    // quantity back.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    connect(this, &QLineEdit::returnPressed, this, &PopupQuantityField::submit);
}

void PopupQuantityField::updateQuantity(qint64 quantity) {
    if (quantity == _quantity) return;
    _quantity = quantity;
    // A focused field keeps its typed text, but _quantity has already moved, so a refused entry
    // falls back to the newest quantity.
    if (!hasFocus()) setText(QString::number(quantity));
}

void PopupQuantityField::focusAndSelect() {
    if (!isVisible()) return;
    setFocus(Qt::OtherFocusReason);
    selectAll();
}

void PopupQuantityField::submit() {
    bool ok = false;
    const qint64 value = text().trimmed().toLongLong(&ok);
    if (!ok || value < 1) {
        setText(QString::number(_quantity));
        selectAll();
        return;
    }
    // Focus goes first, so an updateQuantity made during the callback can rewrite the text.
    clearFocus();
    if (_onSubmit) _onSubmit(value);
}

}  // namespace quorvel_app::pos::ui
