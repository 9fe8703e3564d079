#pragma once

#include "app/model/sale_record.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::pos::ui {

// The dialogs of a sale as the POS pages open them, each re-checking after
// its wait that the page is still there.

// The receipt preview of `receipt` (the last receipt when none); `sale` is
// the loaded sale it belongs to, when the caller knows it.
QCoro::Task<> showReceiptPreview(PageContext& context, QPointer<QWidget> parent,
                                 std::optional<ReceiptData> receipt, std::optional<SaleRecord> sale);
QCoro::Task<> showCreditReceivables(PageContext& context, QPointer<QWidget> parent);
QCoro::Task<> recordCreditPayment(PageContext& context, QPointer<QWidget> parent, SaleRecord sale);
QCoro::Task<> showCreditPaymentHistory(QPointer<QWidget> parent, SaleRecord sale, PageContext& context);
QCoro::Task<> showReturnItems(PageContext& context, QPointer<QWidget> parent, SaleRecord sale);

}  // namespace quorvel_app::pos::ui
