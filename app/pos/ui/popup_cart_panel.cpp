/*
 * Shows the cart of the sale popup in widgets that decide nothing about the cart themselves.
 * showSnapshot() writes a snapshot into them, and what the cashier does leaves as signals for the
 * owner to act on. Line rows are kept by line id from one snapshot to the next, while the method
 * lists and the tax details are filled anew. showSnapshot() also stores the currency, the total
 * and the credit flag that showPaid() and showCompletedSale() rely on, so it has to be called
 * before them.
 */
#include "app/pos/ui/popup_cart_panel.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/text_tone.h"

#include "app/model/currency_text.h"
#include "app/pos/credit_payments.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/completed_sale_card.h"
#include "app/pos/ui/popup_quantity_field.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/ui_kit/form_error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/runtime/money.h"

#include <algorithm>

namespace quorvel_app::pos::ui {

namespace {

// A money text of the snapshot's currency.
QString money(const QString& currency, double amount) {
    return formatCurrencyDisplay(currency, amount);
}

// The button shows an icon without text, so the tooltip doubles as the name a screen reader gets.
QToolButton* iconButton(AppIconKind glyph, const QString& tooltip) {
    auto* button = new QToolButton;
    setThemedIcon(button, glyph);
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    return button;
}

}  // namespace

// Gives one label for each payment method, in enum order. Mobile money is called "M-Pesa" when the
// snapshot's method is exactly that; with the general label alone, showSnapshot() would not find
// the method in the list and would fall back to "Cash Sale".
QStringList popupPaymentMethodLabels(const QString& snapshotPaymentMethod) {
    QStringList labels;
    for (PaymentMethod method : enumValues<PaymentMethod>()) {
        if (method == PaymentMethod::mobileMoney)
            labels.append(snapshotPaymentMethod == QLatin1String("M-Pesa") ? QStringLiteral("M-Pesa")
                                                                           : QStringLiteral("Mobile Money"));
        else
            labels.append(enumLabel(method));
    }
    return labels;
}

// --- line row ---

PopupCartLineRow::PopupCartLineRow(const CashSalePopupItemSnapshot& item, QWidget* parent)
    : QWidget(parent), _item(item) {
    _name = new QLabel;
    // Without this a label guesses the format, and an item named "<b>Tea</b>" would be shown as
    // bold text instead of as written.
    _name->setTextFormat(Qt::PlainText);
    _name->setMinimumWidth(60);
    // The name gives way first when the row is narrow, down to the 60 pixels above, so the price
    // and total keep their room. showItem() puts the whole text in the tooltip.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // "%" is a letter of the app's typeface.
    _discount = new QToolButton;
    _discount->setText(QStringLiteral("%"));
    _discount->setObjectName(QStringLiteral("current-order-discount-") + item.lineId);
    _price = new QPushButton;
    _price->setFlat(true);
    _price->setToolTip(QStringLiteral("Edit price"));
    _price->setAccessibleName(QStringLiteral("Edit price"));
    // The callbacks and connections here send _item as it is when the cashier acts, not the item
    // the row was made with; showItem() keeps it current.
    _quantity = new PopupQuantityField(item.quantity, [this](qint64 q) { emit quantityEntered(_item, q); });
    _quantity->setObjectName(QStringLiteral("popup-quantity-") + item.lineId);
    _total = new QLabel;
    _total->setMinimumWidth(80);
    _total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _remove = new CartLineRemoveButton(item.name, [this] { emit removeRequested(_item); });
    _remove->setObjectName(QStringLiteral("remove-popup-cart-line-") + item.lineId);
    connect(_discount, &QToolButton::clicked, this, [this] { emit editDiscountRequested(_item); });
    connect(_price, &QPushButton::clicked, this, [this] { emit editPriceRequested(_item); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(_name, 1);
    layout->addWidget(_discount);
    layout->addWidget(_price);
    layout->addWidget(_quantity);
    layout->addWidget(_total);
    layout->addWidget(_remove);
}

// Takes over the line's new state and writes it to the controls. A new row needs this call as
// well, since the constructor leaves the name, price and total without text.
void PopupCartLineRow::showItem(const CashSalePopupItemSnapshot& item, const QString& currencyDisplay) {
    _item = item;
    const QString pricing = item.pricingType == PricingType::wholesale ? QStringLiteral("Wholesale")
                                                                       : QStringLiteral("Retail");
    _name->setText(item.name + QStringLiteral(" • ") + pricing);
    _name->setToolTip(_name->text());
    _name->setAccessibleName(_name->text());
    // Either kind counts: 10 percent or an amount of 5 both turn the button to the positive tone
    // and its tooltip to "Edit discount".
    const bool discounted = item.discountPercent > 0 || item.discountAmount > 0;
    _discount->setToolTip(discounted ? QStringLiteral("Edit discount") : QStringLiteral("Add discount"));
    _discount->setAccessibleName(_discount->toolTip());
    ui_kit::setTone(_discount, discounted ? ui_kit::Tone::positive : ui_kit::Tone::muted);
    _price->setText(money(currencyDisplay, item.unitPrice));
    _quantity->updateQuantity(item.quantity);
    _total->setText(money(currencyDisplay, item.total));
    // Lines without a code cannot be named in an action.
    const bool editable = !item.code.isEmpty();
    _discount->setEnabled(editable);
    _price->setEnabled(editable);
    _remove->setEnabled(editable);
}

// --- panel ---

PopupCartPanel::PopupCartPanel(QWidget* parent) : QWidget(parent) {
    // The build functions create the members that the show functions write to, so they all run
    // before the panel can take a snapshot. The layout below sets the order on screen, not the
    // order of these calls.
    QHBoxLayout* tools = buildTools();
    QHBoxLayout* customerRow = buildCustomerRow();
    QScrollArea* scroll = buildLines();
    _empty = new QLabel(QStringLiteral("Your cart is empty\nTap a product to begin."));
    _empty->setAlignment(Qt::AlignCenter);
    _completed = new CompletedSaleCard;
    _completed->hide();
    QFrame* payment = buildPayment();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addLayout(tools);
    layout->addLayout(customerRow);
    // The lines, the empty text and the completed sale share the stretched space. Once a snapshot
    // has been shown, showLines() and showEmptyState() keep exactly one of the three visible.
    layout->addWidget(scroll, 1);
    layout->addWidget(_empty, 1);
    layout->addWidget(_completed, 1);
    layout->addWidget(payment);
}

QHBoxLayout* PopupCartPanel::buildTools() {
    auto* bag = new QLabel;
    setThemedIcon(bag, AppIconKind::shoppingBag, 22);
    bag->setAccessibleName(QStringLiteral("Cart"));
    _saleType = new QComboBox;
    _saleType->setAccessibleName(QStringLiteral("Sale type"));
    _saleType->setToolTip(QStringLiteral("Sale type"));
    // activated is raised by the user's choice alone, so refilling the box in showSnapshot() is
    // not sent back as a new choice.
    connect(_saleType, &QComboBox::activated, this, [this](int row) { emit paymentMethodChosen(_saleType->itemText(row)); });
    _autoPrint = new QCheckBox(QStringLiteral("Print receipt"));
    _autoPrint->setObjectName(QStringLiteral("popup-auto-print-receipt"));
    _autoPrint->setAccessibleName(_autoPrint->text());
    // clicked is not raised by setChecked(), so neither the step back below nor the value from a
    // snapshot sends the signal again. With the box off, a click gives checked = true, the box
    // returns to off, and autoPrintChanged(true) goes out.
    connect(_autoPrint, &QCheckBox::clicked, this, [this](bool checked) {
        // The box shows the new state only when the next snapshot carries it.
        _autoPrint->setChecked(!checked);
        emit autoPrintChanged(checked);
    });
    _clear = iconButton(AppIconKind::deleteOutline, QStringLiteral("Clear cart"));
    connect(_clear, &QToolButton::clicked, this, &PopupCartPanel::clearRequested);
    auto* tools = new QHBoxLayout;
    tools->addWidget(bag);
    tools->addWidget(_saleType, 1);
    tools->addWidget(_autoPrint);
    tools->addWidget(_clear);

    return tools;
}

QHBoxLayout* PopupCartPanel::buildCustomerRow() {
    _pickCustomer = iconButton(AppIconKind::person, QStringLiteral("Select saved customer"));
    connect(_pickCustomer, &QToolButton::clicked, this, &PopupCartPanel::customerPickerRequested);
    _customer = new QLineEdit;
    _customer->setPlaceholderText(QStringLiteral("Customer"));
    _customer->setAccessibleName(QStringLiteral("Customer"));
    _customer->setMaxLength(200);
    // The typed name is announced on Enter; leaving the field sends nothing from here.
    connect(_customer, &QLineEdit::returnPressed, this, &PopupCartPanel::customerEntered);
    auto* customerRow = new QHBoxLayout;
    customerRow->addWidget(_pickCustomer);
    customerRow->addWidget(_customer, 1);
    return customerRow;
}

QScrollArea* PopupCartPanel::buildLines() {
    _linesBox = new QWidget;
    _lines = new QVBoxLayout(_linesBox);
    _lines->setContentsMargins(0, 0, 0, 0);
    _lines->setSpacing(6);
    // This stretch stays the last item, because showLines() inserts the rows by position in front
    // of it. It keeps a few lines together at the top instead of spread over the height.
    _lines->addStretch(1);
    auto* scroll = new QScrollArea;
    _linesScroll = scroll;
    scroll->setWidget(_linesBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setAccessibleName(QStringLiteral("Cart lines"));
    scroll->setFocusPolicy(Qt::NoFocus);  // the lines' own controls take the focus
    return scroll;
}

// The total, the amount paid with Save, and the payment details under a toggle.
QFrame* PopupCartPanel::buildPayment() {
    auto* payment = new QFrame;
    payment->setFrameShape(QFrame::StyledPanel);
    auto* totalCaption = new QLabel(QStringLiteral("Total"));
    _total = new QLabel;
    _total->setObjectName(QStringLiteral("popupTotal"));
    _total->setFont(app_theme::boldScaled(_total->font(), 1.6));
    _change = new QLabel;
    _change->setObjectName(QStringLiteral("popupChange"));
    _change->hide();
    _downPayment = new QComboBox;
    _downPayment->setObjectName(QStringLiteral("popup-down-payment-method"));
    _downPayment->setAccessibleName(QStringLiteral("Paid now by"));
    _downPayment->setToolTip(QStringLiteral("Paid now by"));
    _downPayment->hide();
    // As with the sale type, refilling this box from a snapshot sends nothing.
    connect(_downPayment, &QComboBox::activated, this,
            [this](int row) { emit downPaymentMethodChosen(_downPayment->itemText(row)); });
    _amountPrefix = new QLabel;
    _amount = new QLineEdit;
    _amount->setObjectName(QStringLiteral("popup-amount-paid"));
    _amount->setPlaceholderText(QStringLiteral("Amount paid"));
    _amount->setAccessibleName(QStringLiteral("Amount paid"));
    _amount->setFixedWidth(160);
    // Digits and separators only, and short: a run of digits that reads as
    // infinity can neither be sent nor checked out.
    _amount->setMaxLength(15);
    // This limits the characters, not their arrangement: "1.2,3" can be typed, so whoever reads
    // the field still has to parse it and handle a failure.
    _amount->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.,]*")), _amount));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amountPrefix->setBuddy(_amount);
    // Raised by typing and not by setText(), so an amount filled in by code neither clears the
    // error nor counts as an edit. _amountError is created further down, which works because the
    // lambda reads the member when it runs.
    connect(_amount, &QLineEdit::textEdited, this, [this] {
        _amountError->clear();
        _amountError->hide();
        emit amountEdited();
    });
    connect(_amount, &QLineEdit::returnPressed, this, &PopupCartPanel::amountSubmitted);
    _amountError = ui_kit::formErrorLabel();
    _amountError->setObjectName(QStringLiteral("popupAmountError"));
    _save = new QPushButton(QStringLiteral("Save"));
    setThemedIcon(_save, AppIconKind::lock, IconInk::onAccent);
    _save->setObjectName(QStringLiteral("popup-charge-button"));
    _save->setAccessibleName(QStringLiteral("Save"));
    _save->setFixedWidth(107);
    _toggle = iconButton(AppIconKind::expandMore, QStringLiteral("Show payment details"));
    _toggle->setObjectName(QStringLiteral("popup-payment-toggle"));
    // Whether the details are open is kept in _showDetails and is not part of a snapshot, so they
    // stay open or closed while showSnapshot() replaces the rows inside.
    connect(_toggle, &QToolButton::clicked, this, [this] {
        _showDetails = !_showDetails;
        _details->setVisible(_showDetails);
        _toggle->setToolTip(_showDetails ? QStringLiteral("Hide payment details")
                                         : QStringLiteral("Show payment details"));
        _toggle->setAccessibleName(_toggle->toolTip());
    });
    _details = new QWidget;
    _detailRows = new QVBoxLayout(_details);
    _detailRows->setContentsMargins(0, 0, 0, 0);
    _details->hide();

    auto* totals = new QVBoxLayout;
    totals->addWidget(totalCaption);
    totals->addWidget(_total);
    totals->addWidget(_change);
    auto* amountRow = new QHBoxLayout;
    amountRow->addWidget(_downPayment);
    amountRow->addWidget(_amountPrefix);
    amountRow->addWidget(_amount);
    amountRow->addWidget(_save);
    amountRow->addWidget(_toggle);
    auto* paymentRow = new QHBoxLayout;
    paymentRow->addLayout(totals, 1);
    paymentRow->addLayout(amountRow);
    auto* paymentLayout = new QVBoxLayout(payment);
    paymentLayout->addLayout(paymentRow);
    paymentLayout->addWidget(_amountError);
    paymentLayout->addWidget(_details);
    return payment;
}

// Writes the whole snapshot to the panel. It does not touch the change line or the completed
// sale's content, so showPaid() has to be called again if the change is to follow a new total.
void PopupCartPanel::showSnapshot(const CashSalePopupSnapshot& snapshot) {
    _currencyDisplay = snapshot.currencyDisplay;
    _hasLines = !snapshot.items.isEmpty();

    const QStringList labels = popupPaymentMethodLabels(snapshot.paymentMethod);
    // A method missing from the list is shown as "Cash Sale". The credit flag and the placeholder
    // below are worked out from this same label, so they agree with what the box shows.
    const QString selected = labels.contains(snapshot.paymentMethod) ? snapshot.paymentMethod : QStringLiteral("Cash Sale");
    // Another payment method recreates the field's content: what it showed is dropped.
    _saleType->setObjectName(QStringLiteral("popup-sale-type-") + snapshot.paymentMethod);
    _saleType->clear();
    _saleType->addItems(labels);
    _saleType->setCurrentText(selected);
    _saleTotal = snapshot.total;
    const std::optional<PaymentMethod> method = SaleSessions::paymentMethodFromLabel(selected);
    // An unknown label gives an empty optional, which compares unequal to a value, so the sale is
    // then not treated as credit.
    _credit = method == PaymentMethod::creditSale;
    _downPayment->clear();
    _downPayment->addItems(credit_payments::paymentMethods(snapshot.mobileMoneyLabel));
    // Unlike the sale type, an unlisted down payment method is added at the end rather than
    // replaced, so the box can show what the snapshot holds.
    if (_downPayment->findText(snapshot.downPaymentMethod) < 0) _downPayment->addItem(snapshot.downPaymentMethod);
    _downPayment->setCurrentText(snapshot.downPaymentMethod);
    _downPayment->setVisible(_credit);
    // Card, mobile money and the other non-cash methods are paid the total
    // unless the cashier types another amount: the field says so.
    const bool paysTheTotal = method && SaleSessions::paysTheTotal(*method);
    // At least two decimals are used: a total of 1500 reads "1500.00" for a currency with no minor
    // digits and "1500.000" for one with three.
    const int decimals = std::max(2, currencyMinorDigits(snapshot.currencyDisplay));
    // The total is just the placeholder, so the field's text stays empty and the total is not
    // mistaken for a typed amount.
    _amount->setPlaceholderText(paysTheTotal ? QString::number(snapshot.total, 'f', decimals) : QStringLiteral("Amount paid"));

    _autoPrint->setChecked(snapshot.autoPrintReceipt);
    // With an empty cart the box can still be switched off while it is on; once off, it stays
    // disabled until there are lines.
    _autoPrint->setEnabled(_hasLines || snapshot.autoPrintReceipt);
    _clear->setEnabled(_hasLines);
    _save->setEnabled(_hasLines);
    _toggle->setEnabled(_hasLines);
    _amountPrefix->setText(currencyCodeFromDisplay(snapshot.currencyDisplay) + QLatin1Char(' '));
    _total->setText(money(snapshot.currencyDisplay, snapshot.total));
    showLines(snapshot);
    showDetails(snapshot);
}

// Matches the rows to the snapshot by line id: a known line keeps its row widget, a new one gets a
// row, and a row whose line is gone is dropped. Keeping the widget spares a field the cashier is
// working in from being replaced at each snapshot. Line ids must be unique, as two items with the
// same id would share one row.
void PopupCartPanel::showLines(const CashSalePopupSnapshot& snapshot) {
    QSet<QString> shown;
    int position = 0;
    QWidget* previous = _customer;
    for (const CashSalePopupItemSnapshot& item : snapshot.items) {
        shown.insert(item.lineId);
        PopupCartLineRow* row = _rows.value(item.lineId);
        if (!row) {
            row = new PopupCartLineRow(item);
            connect(row, &PopupCartLineRow::quantityEntered, this, &PopupCartPanel::quantityEntered);
            connect(row, &PopupCartLineRow::removeRequested, this, &PopupCartPanel::removeRequested);
            connect(row, &PopupCartLineRow::editPriceRequested, this, &PopupCartPanel::editPriceRequested);
            connect(row, &PopupCartLineRow::editDiscountRequested, this, &PopupCartPanel::editDiscountRequested);
            _rows.insert(item.lineId, row);
        }
        // Inserting a row that is already in the layout moves it. With A, B, C on screen and a
        // snapshot of C, A, placing C at 0 gives C, A, B; A at 1 leaves that as it is, and B is
        // dropped by the loop below.
        _lines->insertWidget(position++, row);
        row->showItem(item, snapshot.currencyDisplay);
        row->setVisible(true);
        // Rows are made as lines arrive, at the end of the window's tab
        // order: Tab goes through them in cart order, after the customer.
        for (QWidget* stop : {static_cast<QWidget*>(row->discountButton()), static_cast<QWidget*>(row->priceButton()),
                              static_cast<QWidget*>(row->quantityField()), static_cast<QWidget*>(row->removeButton())}) {
            // Chains the stops one after another: customer, then discount, price, quantity and
            // remove of the first row, then the discount of the second. Qt accepts two widgets
            // here just when they are in the same window, so the row has to be in the layout
            // first.
            QWidget::setTabOrder(previous, stop);
            previous = stop;
        }
    }
    // Drops the rows whose id is not in this snapshot. erase() gives the next entry, so the
    // iterator is moved on by hand for kept rows alone.
    for (auto it = _rows.begin(); it != _rows.end();) {
        if (shown.contains(it.key())) {
            ++it;
            continue;
        }
        _lines->removeWidget(it.value());
        it.value()->hide();
        // The row is hidden at once but deleted later, since this may run in answer to a click on
        // the row's own remove button, whose handler would still be active.
        it.value()->deleteLater();
        it = _rows.erase(it);
    }
    _linesScroll->setVisible(_hasLines);
    showEmptyState();
}

// An empty value takes the completed sale away again. The card is given the currency of the last
// snapshot. While the cart has lines the flag is just remembered, and the card appears when a
// snapshot with an empty cart arrives.
void PopupCartPanel::showCompletedSale(const std::optional<CompletedSale>& sale) {
    _showsCompleted = sale.has_value();
    if (sale) _completed->showSale(*sale, _currencyDisplay);
    showEmptyState();
}

// Depends on both flags, so it is called whenever either changes. With lines in the cart both
// widgets are hidden; without lines exactly one is shown.
void PopupCartPanel::showEmptyState() {
    _empty->setVisible(!_hasLines && !_showsCompleted);
    _completed->setVisible(!_hasLines && _showsCompleted);
}

// Rebuilds the rows each time, since the number of taxes can differ between snapshots. This also
// runs while the details are hidden, so they are current when the toggle opens them.
void PopupCartPanel::showDetails(const CashSalePopupSnapshot& snapshot) {
    while (QLayoutItem* item = _detailRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto add = [&](const QString& label, double amount) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // The caption goes in before the value, and a row holds just these two labels;
        // detailRows() reads them back by that count and order.
        layout->addWidget(new QLabel(label), 1);
        auto* value = new QLabel(money(snapshot.currencyDisplay, amount));
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(value);
        _detailRows->addWidget(row);
    };
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    _detailRows->addWidget(divider);
    add(QStringLiteral("Subtotal"), snapshot.subtotal);
    // The single tax row stands in when there are no named taxes, so the tax is not listed twice.
    // A tax of 16 without a list gives "Tax"; a list with a 16 percent entry named VAT gives "VAT
    // (16.00%)" instead. A tax of 0 without a list gives no row.
    if (snapshot.taxes.isEmpty() && snapshot.tax > 0) add(QStringLiteral("Tax"), snapshot.tax);
    for (const CashSalePopupTaxSnapshot& tax : snapshot.taxes)
        add(tax.name + QStringLiteral(" (") + QString::number(tax.percentage, 'f', 2) + QStringLiteral("%)"), tax.amount);
}

// Shows what the amount paid means against the total of the last snapshot; no amount hides the
// line. For a total of 850, paying 1000 shows 150 as change, and paying 500 shows 350 as on credit
// for a credit sale or as outstanding balance for another.
void PopupCartPanel::showPaid(std::optional<double> amountPaid) {
    _change->setVisible(amountPaid.has_value());
    if (!amountPaid) {
        _change->clear();
        return;
    }
    // The sign of this difference picks the text, so it is worked out with the currency's minor
    // digits. In plain doubles 0.3 - (0.1 + 0.2) is slightly below zero, and an exact payment
    // would look short.
    const double change =
        rt::money::Sum(currencyMinorDigits(_currencyDisplay)).add(*amountPaid).add(-_saleTotal).value();
    // Short of the total nothing is handed back: a credit sale owes the rest,
    // any other sale still has it to pay before it can be saved.
    if (change >= 0)
        _change->setText(QStringLiteral("Change ") + money(_currencyDisplay, change));
    else if (_credit)
        _change->setText(QStringLiteral("On credit ") + money(_currencyDisplay, -change));
    else
        _change->setText(QStringLiteral("Outstanding balance ") + money(_currencyDisplay, -change));
}

// An empty text hides the label, so the same call also takes an error away.
void PopupCartPanel::showAmountError(const QString& text) {
    _amountError->setText(text);
    _amountError->setVisible(!text.isEmpty());
}

// Read from the layout because _rows is keyed by line id and does not give the cart order. The
// stretch at the end has no widget and is skipped.
QList<PopupCartLineRow*> PopupCartPanel::rows() const {
    QList<PopupCartLineRow*> ordered;
    for (int i = 0; i < _lines->count(); ++i)
        if (auto* row = qobject_cast<PopupCartLineRow*>(_lines->itemAt(i)->widget())) ordered.append(row);
    return ordered;
}

// Gives the caption and the value text of each detail row, from top to bottom. The divider
// contains no labels, so the test for exactly two leaves it out.
QList<QPair<QString, QString>> PopupCartPanel::detailRows() const {
    QList<QPair<QString, QString>> result;
    for (int i = 0; i < _detailRows->count(); ++i) {
        QWidget* row = _detailRows->itemAt(i)->widget();
        const QList<QLabel*> labels = row ? row->findChildren<QLabel*>() : QList<QLabel*>();
        if (labels.size() == 2) result.append({labels[0]->text(), labels[1]->text()});
    }
    return result;
}

}  // namespace quorvel_app::pos::ui
