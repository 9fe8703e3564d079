/*
 * Runs the sale dialogs as coroutines: a flow opens a dialog, waits until it closes, copies its
 * result and then acts on the sale. The receipt preview can lead on to a return, and the
 * receivables list leads to payment entry or payment history. Parent and dialog are held in
 * QPointers because either may be destroyed during a wait, so they are tested again before further
 * use. The page context is held by reference and must outlive the flow.
 */
#include "app/pos/ui/sale_flows.h"
#include "app/state/workspaces_state.h"
#include "app/state/session_state.h"

#include "app/pos/credit_payments.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/ui/sale_dialogs.h"
#include "app/page_contract/page_context.h"
#include "app/pos/pos_feature.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/model/notifier.h"
#include "platform/runtime/async.h"

#include <QPushButton>

namespace quorvel_app::pos::ui {

namespace {

PointOfSale& pos(PageContext& context) { return context.pos.pointOfSale(); }

// The returned function refers to the context, and ReturnItemsDialog keeps a copy of it, so the
// context must live as long as that dialog.
CurrencyFormat formatter(PageContext& context) {
    return [&context](double amount) { return pos(context).formatCurrency(amount); };
}

}  // namespace

QCoro::Task<> showReceiptPreview(PageContext& context, QPointer<QWidget> parent,
                                 std::optional<ReceiptData> receipt, std::optional<SaleRecord> sale) {
    ReceiptPrinting& printing = context.pos.receiptPrinting();
    // A missing receipt falls back to the last one; if there is none either, the flow ends without
    // a dialog.
    if (!receipt) receipt = printing.lastReceipt();
    if (!receipt || !parent) co_return;
    if (!sale) sale = pos(context).loadedSaleOf(*receipt);
    QPointer<ReceiptPreviewDialog> dialog = new ReceiptPreviewDialog(
        *receipt, sale, pos(context).signedInIsOwner(), printing.isPrintingReceipt(), formatter(context), parent);
    // Receipt and sale are captured by value, so each press of Print has its own data to work
    // from. Only a credit sale passes on an amount owed.
    QObject::connect(dialog, &ReceiptPreviewDialog::printRequested, dialog, [&context, receipt, sale] {
        const std::optional<double> owed =
            sale && sale->isCreditSale() ? std::optional(sale->creditOutstanding()) : std::nullopt;
        rt::startDetached(context.pos.receiptPrinting().printReceipt(*receipt, owed), QStringLiteral("print a receipt"));
    });
    const int outcome = co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();
    if (!parent || outcome != ReceiptPreviewDialog::ReturnItems || !sale) co_return;
    co_await showReturnItems(context, parent, *sale);
}

QCoro::Task<> showCreditReceivables(PageContext& context, QPointer<QWidget> parent) {
    const BusinessWorkspace* business = context.workspaces.activeBusiness();
    if (!business || !parent) co_return;
    QPointer<ReceivablesDialog> dialog =
        new ReceivablesDialog(credit_payments::receivables(business->recentSales), formatter(context), parent);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog) co_return;
    // chosen() refers to a member of the dialog, so the sale is copied before the dialog is given
    // up for deletion.
    const std::optional<SaleRecord> chosen = dialog->chosen();
    dialog->deleteLater();
    if (!chosen || !parent) co_return;
    // Settled sales are sorted out first, so the permission message appears only when there is
    // still something to pay.
    if (chosen->isCreditSettled()) {
        co_await showCreditPaymentHistory(parent, *chosen, context);
    } else if (pos(context).canRecordCreditPayments()) {
        co_await recordCreditPayment(context, parent, *chosen);
    } else {
        context.notifier.showMessage(QStringLiteral("Point of Sale permission is required to record credit payments."),
                                     {.duration = std::chrono::milliseconds(4000)});
        co_await showCreditPaymentHistory(parent, *chosen, context);
    }
}

// The sale is taken by value, so it stays valid while the coroutine waits.
QCoro::Task<> recordCreditPayment(PageContext& context, QPointer<QWidget> parent, SaleRecord sale) {
    if (!parent) co_return;
    const QStringList methods = credit_payments::paymentMethods(context.pos.saleSessions().mobileMoneyLabel());
    QPointer<CreditPaymentDialog> dialog = new CreditPaymentDialog(sale, methods, formatter(context), parent);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog) co_return;
    const std::optional<CreditPaymentDialog::Entry> entry = dialog->entry();
    dialog->deleteLater();
    if (!entry || !parent) co_return;
    // The payment is recorded under the staff member's name when the session has staff access,
    // otherwise under the cashier name.
    const accounts::StaffAccess* access = context.session.staffAccess();
    const CreditPaymentRecord payment = credit_payments::newPayment(
        entry->amount, entry->method, access ? access->name : context.session.cashierName(), entry->reference,
        entry->note, pos(context).clock().now());
    co_await pos(context).recordCreditPayment(sale, payment);
}

QCoro::Task<> showCreditPaymentHistory(QPointer<QWidget> parent, SaleRecord sale, PageContext& context) {
    if (!parent) co_return;
    QPointer<PaymentHistoryDialog> dialog = new PaymentHistoryDialog(sale, formatter(context), parent);
    co_await ui_kit::openAndWait(dialog);
    if (dialog) dialog->deleteLater();
}

QCoro::Task<> showReturnItems(PageContext& context, QPointer<QWidget> parent, SaleRecord sale) {
    SaleReturns& returns = context.pos.saleReturns();
    // Checked before the dialog is made, so a sale that cannot start a return opens nothing.
    if (!parent || !returns.canStartReturn(sale)) co_return;
    QPointer<ReturnItemsDialog> dialog = new ReturnItemsDialog(sale, returns, formatter(context), parent);
    co_await ui_kit::openAndWait(dialog);
    if (!dialog) co_return;
    const std::optional<SaleReturnRecord> record = dialog->result();
    dialog->deleteLater();
    if (!record || !parent) co_return;
    // The dialog only drew up the record; the return is processed here, after it has closed.
    co_await returns.processSaleReturn(sale, *record);
}

}  // namespace quorvel_app::pos::ui
