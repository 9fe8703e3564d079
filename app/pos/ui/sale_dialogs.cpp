/*
 * Builds the dialogs that follow a sale: receipt preview, credit sales list, credit payment entry,
 * payment history and item return. Each constructor takes the sale data and a currency formatter
 * and lays out its rows once. What the user decided is read after closing, from a stored optional
 * or, for the preview, from the dialog's outcome code. The return dialog also keeps a live draft:
 * its boxes write into _draft, and refreshTotals works out the refund from it again.
 */
#include "app/pos/ui/sale_dialogs.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/text_tone.h"
#include "app/pos/credit_payments.h"
#include "app/pos/receipt_lines.h"
#include "platform/runtime/money.h"
#include "app/ui_kit/form_error.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app::pos::ui {

namespace {

// Plain text is forced because item and customer names can hold characters such as "<", which
// QLabel might otherwise take for rich text. The text also serves as the accessible name, set once
// when the label is made.
QLabel* label(const QString& text, bool bold = false) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setAccessibleName(text);
    if (bold) {
        QFont font = l->font();
        font.setBold(true);
        l->setFont(font);
    }
    return l;
}

QFrame* divider() {
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    return line;
}

// A button at the foot of the dialog; Enter never presses it.
QPushButton* footButton(ui_kit::Dialog* dialog, const QString& text, bool primary) {
    QPushButton* button =
        dialog->addButton(text, primary ? ui_kit::Dialog::ButtonRole::primary : ui_kit::Dialog::ButtonRole::secondary);
    // QDialog makes its push buttons auto-default, so Enter in a line edit would press one of
    // them. With both flags off, Enter acts only through a field's own returnPressed; in the
    // credit payment dialog a button press would otherwise come on top of the submit that the
    // amount field already starts.
    button->setDefault(false);
    button->setAutoDefault(false);
    return button;
}

// The rate gets two decimals, so a tax named "VAT" with percentage 16 reads "VAT (16.00%)".
QString percentLabel(const ReceiptTax& tax) {
    return tax.name + QStringLiteral(" (") + QString::number(tax.percentage, 'f', 2) + QStringLiteral("%)");
}

// A line of the sale in the return dialog: its price each, and for a
// discounted line what its units came to after the discount, as the receipt
// printed it ("Soap bar • 3 × KES 33.33 − KES 7.00 discount = KES 92.99").
QString returnLineText(const ReceiptItem& item, const CurrencyFormat& format, int digits) {
    const receipt_lines::ShownLine shown = receipt_lines::shownLine(item, digits);
    // The negated test sends a zero discount, and a NaN one too, to the short "each" form. Only a
    // real discount gets the long form, where 3 × 33.33 is 99.99 and taking off 7.00 leaves the
    // 92.99 shown.
    if (!(shown.discount > 0)) return item.name + QStringLiteral(" • ") + format(shown.price) + QStringLiteral(" each");
    return item.name + QStringLiteral(" • ") + QString::number(item.quantity) + QStringLiteral(" × ") + format(shown.price) +
           QStringLiteral(" − ") + format(shown.discount) + QStringLiteral(" discount = ") + format(shown.charged);
}

// The dialog's (scrolling) body at a given width.
QVBoxLayout* scrollBody(ui_kit::Dialog* dialog, int width) {
    dialog->resize(width, 560);
    return dialog->body();
}

}  // namespace

// The caption is added before the amount, and that order must stay: ReturnItemsDialog finds the
// amount to update as the last QLabel of the row. The row comes back without a parent, and the
// layout it is added to gives it one. The caption takes the spare width, which keeps the amounts
// at the right edge.
QWidget* dialogMetricRow(const QString& labelText, const QString& value, bool emphasized) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    QLabel* caption = label(labelText);
    ui_kit::setTone(caption, ui_kit::Tone::muted);
    layout->addWidget(caption, 1);
    layout->addSpacing(8);
    QLabel* amount = label(value, true);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (emphasized) ui_kit::setTone(amount, ui_kit::Tone::positive);
    layout->addWidget(amount);
    return row;
}

// --- receipt preview ---

ReceiptPreviewDialog::ReceiptPreviewDialog(const ReceiptData& receipt, const std::optional<SaleRecord>& sale,
                                           bool ownerMayReturn, bool printing, const CurrencyFormat& format,
                                           QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Receipt Preview")) {
    setObjectName(QStringLiteral("receiptPreviewDialog"));
    QVBoxLayout* body = scrollBody(this, 520);
    body->addWidget(label(QStringLiteral("Ref ") + receipt.reference + QStringLiteral(" • ") + receipt.paymentMethod +
                              QStringLiteral(" • ") + receipt.cashier,
                          true));
    // As the printed receipt shows them: each line at its list price, its
    // discount noted below the lines and taken off once, above the subtotal.
    const int digits = rt::money::minorDigits(receipt.currencyCode);
    QStringList discounts;
    for (const ReceiptItem& item : receipt.items) {
        const receipt_lines::ShownLine shown = receipt_lines::shownLine(item, digits);
        body->addWidget(dialogMetricRow(item.name + QStringLiteral(" × ") + QString::number(item.quantity) +
                                            QStringLiteral(" @ ") + format(shown.price),
                                        format(shown.gross)));
        // Notes are collected here and added after the loop, so they do not break up the item
        // rows.
        if (shown.discount > 0) discounts.append(item.name + QStringLiteral(": discount ") + format(shown.discount));
    }
    for (const QString& text : std::as_const(discounts)) {
        QLabel* note = label(text);
        ui_kit::setTone(note, ui_kit::Tone::muted);
        body->addWidget(note);
    }
    body->addWidget(divider());
    if (receipt.discountTotal > 0)
        body->addWidget(dialogMetricRow(QStringLiteral("Discount"), QStringLiteral("-") + format(receipt.discountTotal)));
    body->addWidget(dialogMetricRow(QStringLiteral("Subtotal"), format(receipt.subtotal)));
    // The single Tax row stands in only when the receipt has no list of taxes; with a list, each
    // tax has its own row below, and showing both would count the tax twice.
    if (receipt.taxes.isEmpty() && receipt.tax > 0) body->addWidget(dialogMetricRow(QStringLiteral("Tax"), format(receipt.tax)));
    for (const ReceiptTax& tax : receipt.taxes) body->addWidget(dialogMetricRow(percentLabel(tax), format(tax.amount)));
    body->addWidget(dialogMetricRow(QStringLiteral("Service Charge"), format(receipt.serviceCharge)));
    body->addWidget(dialogMetricRow(QStringLiteral("Total"), format(receipt.total), true));
    body->addWidget(dialogMetricRow(QStringLiteral("Amount Paid"), format(receipt.amountPaid)));
    // What is owed now: a credit sale's later payments and returns count.
    const double outstanding =
        sale && sale->isCreditSale() ? sale->creditOutstanding() : receipt.total - receipt.amountPaid;
    // The amounts are doubles, so a rest of 0.005 or less counts as rounding noise. A total of 100
    // with 99.99 paid leaves 0.01 and shows the row; 100 paid leaves 0 and hides it. Paying more
    // than the total makes the rest negative, which hides it too.
    if (outstanding > 0.005)
        body->addWidget(dialogMetricRow(QStringLiteral("Outstanding Balance"), format(outstanding), true));
    body->addWidget(dialogMetricRow(QStringLiteral("Change"), format(receipt.change), true));
    // Returns are read from the loaded sale, so a receipt shown without its sale has no return
    // section.
    if (sale && !sale->returns.isEmpty()) {
        body->addWidget(divider());
        QLabel* state = label(sale->isFullyReturned() ? QStringLiteral("Returned in full")
                                                      : QStringLiteral("Partially returned"),
                              true);
        ui_kit::setTone(state, ui_kit::Tone::warning);
        body->addWidget(state);
        body->addWidget(dialogMetricRow(QStringLiteral("%1 item(s) returned").arg(sale->returnedItemCount()),
                                        QStringLiteral("-") + format(sale->refundedTotal())));
    }
    body->addStretch(1);

    connect(footButton(this, QStringLiteral("Close"), false), &QPushButton::clicked, this,
            &QDialog::reject);
    _print = footButton(this, QStringLiteral("Print"), true);
    // This is the printing state at the moment the dialog was built; the class does not update the
    // button afterwards.
    _print->setEnabled(!printing);
    // Print is passed on as a signal and leaves the dialog open, while Return Items ends it.
    connect(_print, &QPushButton::clicked, this, &ReceiptPreviewDialog::printRequested);
    // With no loaded sale, or one already returned in full, no button is made and _return stays
    // null. A user who may not return items still gets the button, but greyed.
    if (sale && !sale->isFullyReturned()) {
        _return = footButton(this, QStringLiteral("Return Items"), true);
        _return->setEnabled(ownerMayReturn);
        // A greyed button says why it is greyed, on hover and to a screen reader.
        if (!ownerMayReturn) {
            const QString reason = QStringLiteral("Only the business owner can return items.");
            _return->setToolTip(reason);
            _return->setAccessibleDescription(reason);
        }
        // ReturnItems has the value 1, the same as QDialog::Accepted, and Close rejects with 0,
        // the value of Closed. A plain accept() added to this dialog would therefore be read by
        // the caller as a request to return items.
        connect(_return, &QPushButton::clicked, this, [this] { done(ReturnItems); });
    }
}

// The search goes through the whole child tree, so labels inside the metric rows are found as well
// as those placed directly in the body. Button texts are not part of the result.
QStringList ReceiptPreviewDialog::texts() const {
    QStringList result;
    for (const QLabel* l : findChildren<QLabel*>()) result.append(l->text());
    return result;
}

// --- receivables ---

ReceivablesDialog::ReceivablesDialog(const QList<SaleRecord>& creditSales, const CurrencyFormat& format,
                                     QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Credit Sales / Receivables")), _sales(creditSales) {
    setObjectName(QStringLiteral("receivablesDialog"));
    resize(760, 520);
    QVBoxLayout* layout = body();
    if (_sales.isEmpty()) {
        layout->addWidget(label(QStringLiteral("No credit sales are loaded.")));
    } else {
        auto* list = new QListWidget;
        list->setAccessibleName(windowTitle());
        // Rows are added in the order of _sales, and choose uses the row number as an index into
        // that list. Sorting the widget or skipping a sale here would make a click pick another
        // sale. Each sale in the list has to carry a receipt.
        for (const SaleRecord& sale : _sales) {
            const ReceiptData& receipt = *sale.receipt;
            const QString customer =
                receipt.customerName.trimmed().isEmpty() ? QStringLiteral("Unspecified customer") : receipt.customerName.trimmed();
            // One flag drives the closing text, the colour and the icon, so the three agree: a
            // settled sale ends in "PAID", an open one in the amount still owed.
            const bool settled = sale.isCreditSettled();
            const QString text =
                receipt.reference + QStringLiteral(" • ") + customer + QLatin1Char('\n') +
                QStringLiteral("%1 later payment(s)").arg(sale.creditPayments.size()) +
                QStringLiteral(" • Paid ") + format(sale.creditPaidTotal()) + QStringLiteral(" of ") +
                format(receipt.total) + QStringLiteral("    ") + (settled ? QStringLiteral("PAID") : format(sale.creditOutstanding()));
            // Giving the list to the constructor appends the item, so no addItem call follows.
            auto* item = new QListWidgetItem(text, list);
            // A tick on a settled sale, the receipt mark on one still owing.
            const QColor ink = app_theme::toneColor(AppPalette::of(this),
                                                                   settled ? ui_kit::Tone::positive : ui_kit::Tone::error);
            item->setForeground(ink);
            item->setIcon(appIcon(
                settled ? AppIconKind::check : AppIconKind::receiptLong, ink));
        }
        // itemActivated brings in the keyboard and itemClicked a single click; both turn the item
        // into its row and go through choose.
        connect(list, &QListWidget::itemActivated, this, [this, list](QListWidgetItem* item) { choose(list->row(item)); });
        connect(list, &QListWidget::itemClicked, this, [this, list](QListWidgetItem* item) { choose(list->row(item)); });
        layout->addWidget(list, 1);
    }
    connect(footButton(this, QStringLiteral("Close"), false), &QPushButton::clicked, this,
            &QDialog::reject);
}

void ReceivablesDialog::choose(int row) {
    // Since choose is public, the row is checked here: with three sales, -1 and 3 are both
    // ignored, the dialog stays open and _chosen does not change.
    if (row < 0 || row >= _sales.size()) return;
    // The sale is stored before accept(), so chosen() is already filled when the code waiting for
    // the dialog goes on. Closing without a choice leaves it empty.
    _chosen = _sales[row];
    accept();
}

// --- credit payment ---

CreditPaymentDialog::CreditPaymentDialog(const SaleRecord& sale, const QStringList& methods,
                                         const CurrencyFormat& format, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Record payment • ") + (sale.receipt ? sale.receipt->reference : QString())),
      _outstanding(sale.creditOutstanding()) {
    setObjectName(QStringLiteral("creditPaymentDialog"));
    resize(520, 420);
    // The message is built once from the same _outstanding that submit checks against, so the
    // limit the user reads and the limit applied are the same number. Both are the balance at the
    // time the dialog was made.
    _rangeMessage = credit_payments::amountRangeMessage(format(_outstanding));
    QVBoxLayout* layout = body();
    layout->addWidget(dialogMetricRow(QStringLiteral("Customer"), sale.receipt ? sale.receipt->customerName : QString()));
    layout->addWidget(dialogMetricRow(QStringLiteral("Outstanding"), format(_outstanding), true));
    auto* form = new QFormLayout;
    _amount = new QLineEdit;
    _amount->setAccessibleName(QStringLiteral("Amount received"));
    _amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _amount->setMaxLength(20);
    form->addRow(QStringLiteral("Amount received"), _amount);
    _error = ui_kit::formErrorLabel();
    // The empty caption puts the message in the field column, directly under the amount it refers
    // to.
    form->addRow(QString(), _error);
    _method = new QComboBox;
    _method->setAccessibleName(QStringLiteral("Method"));
    _method->addItems(methods);
    form->addRow(QStringLiteral("Method"), _method);
    _reference = new QLineEdit;
    _reference->setAccessibleName(QStringLiteral("Payment reference (optional)"));
    form->addRow(QStringLiteral("Payment reference (optional)"), _reference);
    _note = new QLineEdit;
    _note->setAccessibleName(QStringLiteral("Note (optional)"));
    form->addRow(QStringLiteral("Note (optional)"), _note);
    layout->addLayout(form);
    connect(footButton(this, QStringLiteral("Cancel"), false), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(footButton(this, QStringLiteral("Record Payment"), true), &QPushButton::clicked,
            this, &CreditPaymentDialog::submit);
    // Only the amount field submits on Enter; the reference and note fields have no such
    // connection.
    connect(_amount, &QLineEdit::returnPressed, this, &CreditPaymentDialog::submit);
    _amount->setFocus();
}

QString CreditPaymentDialog::errorText() const { return _error->text(); }

// Reading the text and checking it against the balance happen in one call, so unreadable text and
// an amount out of range get the same message. A refusal returns early: the dialog stays open with
// everything the user typed, and _entry is not set.
void CreditPaymentDialog::submit() {
    const std::optional<double> amount = credit_payments::acceptedAmount(_amount->text(), _outstanding);
    if (!amount) {
        _error->setText(_rangeMessage);
        _error->show();
        return;
    }
    // Filled before accept(), so an empty entry() after closing means that no payment was entered.
    // The amount is the accepted number and not the raw text; reference and note are trimmed, so
    // one made only of spaces becomes empty.
    _entry = Entry{*amount, _method->currentText(), _reference->text().trimmed(), _note->text().trimmed()};
    accept();
}

// --- payment history ---

PaymentHistoryDialog::PaymentHistoryDialog(const SaleRecord& sale, const CurrencyFormat& format, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Payments • ") + (sale.receipt ? sale.receipt->reference : QString())) {
    setObjectName(QStringLiteral("paymentHistoryDialog"));
    resize(560, 420);
    QVBoxLayout* layout = body();
    // Without later payments there is no list at all, only a sentence with the checkout amount,
    // which falls back to 0.0 when the sale has no receipt.
    if (sale.creditPayments.isEmpty()) {
        layout->addWidget(label(QStringLiteral("No later payments. The amount received at checkout was ") +
                                format(sale.receipt ? sale.receipt->amountPaid : 0.0) + QLatin1Char('.')));
    } else {
        auto* list = new QListWidget;
        list->setAccessibleName(windowTitle());
        for (const CreditPaymentRecord& payment : sale.creditPayments) {
            QString subtitle = payment.createdAt.toLocal().toQDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            // QDateTime stops at milliseconds, so the remaining microseconds are appended as text.
            // For 123045 the format has written ".123" and the remainder 45 is padded to "045",
            // giving ".123045"; without the padding it would read ".12345". For 123000 the
            // remainder is 0 and nothing is added.
            if (const int micros = payment.createdAt.microsecondOfSecond() % 1000) subtitle += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
            subtitle += QStringLiteral(" • ") + payment.recordedBy;
            // Reference and note are optional in the payment dialog, so an empty one is left out
            // together with its separator.
            if (!payment.reference.isEmpty()) subtitle += QStringLiteral(" • ") + payment.reference;
            if (!payment.note.isEmpty()) subtitle += QStringLiteral(" • ") + payment.note;
            new QListWidgetItem(payment.paymentMethod + QStringLiteral(" • ") + format(payment.amount) +
                                    QLatin1Char('\n') + subtitle,
                                list);
        }
        layout->addWidget(list, 1);
    }
    connect(footButton(this, QStringLiteral("Close"), false), &QPushButton::clicked, this,
            &QDialog::reject);
}

QStringList PaymentHistoryDialog::texts() const {
    QStringList result;
    for (const QLabel* l : findChildren<QLabel*>()) result.append(l->text());
    // The payments are list items and not labels, so they are read separately. When the sale has
    // no later payments, findChild returns null and the labels are the whole result.
    if (const auto* list = findChild<QListWidget*>())
        for (int i = 0; i < list->count(); ++i) result.append(list->item(i)->text());
    return result;
}

// --- returns ---

ReturnItemsDialog::ReturnItemsDialog(const SaleRecord& sale, SaleReturns& returns, const CurrencyFormat& format,
                                     QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Return items • ") + (sale.receipt ? sale.receipt->reference : QString())),
      _sale(sale),
      _returns(returns),
      _format(format) {
    // The dialog works on its own copy of the sale but holds the SaleReturns object by reference,
    // so that object must outlive the dialog.
    setObjectName(QStringLiteral("returnItemsDialog"));
    QVBoxLayout* body = scrollBody(this, 680);
    body->addWidget(label(QStringLiteral("Refunds use the prices and tax recorded on the original receipt.")));
    // A sale without a receipt gives an empty list, and the dialog then opens with no lines to
    // return.
    const QList<ReceiptItem> items = sale.receipt ? sale.receipt->items : QList<ReceiptItem>();
    const int digits = rt::money::minorDigits(sale.receipt ? sale.receipt->currencyCode : QString());
    // The index i identifies a receipt line everywhere below: in availableToReturn, in the draft's
    // quantities and dispositions, and as the position in _quantities and _dispositions. A line
    // with nothing left to return still gets its boxes, because skipping it would shift the lines
    // after it.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ReceiptItem& item = items[i];
        const qint64 available = SaleReturns::availableToReturn(sale, i);
        auto* row = new QHBoxLayout;
        row->addWidget(label(returnLineText(item, format, digits), true), 1);
        auto* quantity = new QComboBox;
        quantity->setAccessibleName(QStringLiteral("Quantity to return of ") + item.name);
        // The choices end at what is still available, so the box cannot ask for more: with 3
        // available it offers 0, 1, 2 and 3. The number is also stored as item data, which the
        // handler below reads instead of the text. With 0 available the only choice is 0 and the
        // box is disabled.
        for (qint64 q = 0; q <= available; ++q) quantity->addItem(QString::number(q), q);
        quantity->setEnabled(available > 0);
        row->addWidget(quantity);
        body->addLayout(row);
        body->addWidget(label(QString::number(available) + QStringLiteral(" of ") + QString::number(item.quantity) +
                              QStringLiteral(" available to return")));
        auto* disposition = new QComboBox;
        disposition->setAccessibleName(QStringLiteral("Inventory handling"));
        for (ReturnStockDisposition d : {ReturnStockDisposition::sellable, ReturnStockDisposition::damaged,
                                         ReturnStockDisposition::noRestock})
            disposition->addItem(SaleReturns::dispositionLabel(d), int(d));
        // The choice and its label show only while the line has something to return.
        auto* handling = new QWidget;
        auto* handlingRow = new QHBoxLayout(handling);
        handlingRow->setContentsMargins(0, 0, 0, 0);
        handlingRow->addWidget(label(QStringLiteral("Inventory handling")));
        handlingRow->addWidget(disposition, 1);
        handling->hide();
        body->addWidget(handling);
        // The draft is updated before refreshTotals, which computes from it. A changed quantity
        // makes an earlier refusal out of date, so its text is cleared first as well. Going back
        // to 0 stores a 0 for the line and hides the handling choice, but a disposition already
        // picked stays in the draft.
        connect(quantity, &QComboBox::currentIndexChanged, this, [this, i, quantity, handling] {
            _draft.selected.insert(i, quantity->currentData().toLongLong());
            handling->setVisible(quantity->currentData().toLongLong() > 0);
            _draft.errorText.clear();
            refreshTotals();
        });
        // Connected after the box was filled, so the preselected first entry, sellable, is not
        // written to the draft. An untouched box leaves no disposition for its line, and whatever
        // reads the draft has to take a missing one as sellable.
        connect(disposition, &QComboBox::currentIndexChanged, this, [this, i, disposition] {
            _draft.dispositions.insert(i, ReturnStockDisposition(disposition->currentData().toInt()));
        });
        _quantities.append(quantity);
        _dispositions.append(disposition);
    }
    body->addWidget(divider());
    _reason = new QComboBox;
    _reason->setAccessibleName(QStringLiteral("Reason"));
    _reason->addItems(SaleReturns::reasons());
    _refund = new QComboBox;
    _refund->setAccessibleName(QStringLiteral("Refund method"));
    _refund->addItems(SaleReturns::refundMethods());
    // These two are also connected after filling, so the first reason and refund method are shown
    // without being copied into the draft. The draft's starting values have to match those first
    // entries.
    connect(_reason, &QComboBox::currentTextChanged, this, [this](const QString& text) { _draft.reason = text; });
    connect(_refund, &QComboBox::currentTextChanged, this, [this](const QString& text) { _draft.refundMethod = text; });
    auto* choices = new QFormLayout;
    choices->addRow(QStringLiteral("Reason"), _reason);
    choices->addRow(QStringLiteral("Refund method"), _refund);
    body->addLayout(choices);
    auto* subtotalRow = dialogMetricRow(QStringLiteral("Refund subtotal"), QString());
    auto* taxRow = dialogMetricRow(QStringLiteral("Tax refund"), QString());
    auto* totalRow = dialogMetricRow(QStringLiteral("Total refund"), QString(), true);
    // The last label of a metric row is its amount. The rows are made with no amount, and
    // refreshTotals fills them in.
    _subtotal = subtotalRow->findChildren<QLabel*>().last();
    _tax = taxRow->findChildren<QLabel*>().last();
    _total = totalRow->findChildren<QLabel*>().last();
    body->addWidget(subtotalRow);
    body->addWidget(taxRow);
    body->addWidget(totalRow);
    _error = ui_kit::formErrorLabel();
    body->addWidget(_error);
    body->addStretch(1);
    connect(footButton(this, QStringLiteral("Cancel"), false), &QPushButton::clicked, this,
            &QDialog::reject);
    connect(footButton(this, QStringLiteral("Complete Return"), true), &QPushButton::clicked,
            this, &ReturnItemsDialog::completeReturn);
    // Runs last because it writes to the three amount labels and the error label, which must exist
    // by then. It gives the dialog its first figures before any box is touched.
    refreshTotals();
}

// value() returns a null pointer for a line outside the list, where indexing would be invalid, so
// a caller has to check the result when the line may not exist.
QComboBox* ReturnItemsDialog::quantityField(int line) const { return _quantities.value(line); }
QComboBox* ReturnItemsDialog::dispositionField(int line) const { return _dispositions.value(line); }
QString ReturnItemsDialog::errorText() const { return _error->text(); }
QString ReturnItemsDialog::refundText() const { return _total->text(); }

// Computes everything anew from _sale and _draft instead of adjusting the shown figures. The tax
// refund depends on the subtotal, so that comes first, and the total adds the two numbers before
// formatting: 100 with a tax refund of 16 shows 116. The error line follows the draft too, so a
// caller changes _draft.errorText and then calls this.
void ReturnItemsDialog::refreshTotals() {
    const double subtotal = SaleReturns::draftSubtotal(_sale, _draft);
    const double tax = SaleReturns::taxRefund(_sale, subtotal);
    _subtotal->setText(_format(subtotal));
    _tax->setText(_format(tax));
    _total->setText(_format(subtotal + tax));
    _error->setText(_draft.errorText);
    _error->setVisible(!_draft.errorText.isEmpty());
}

// Turns the draft into a return record. The refresh comes before the test so that an error text in
// the draft is shown when no record was made; the dialog then stays open for another try. With a
// record it closes, and the caller passes result() on for processing.
void ReturnItemsDialog::completeReturn() {
    _result = _returns.completeReturn(_sale, _draft);
    refreshTotals();
    if (_result) accept();
}

}  // namespace quorvel_app::pos::ui
