#pragma once

#include "app/model/sale_record.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace stallwick_app {
struct PageContext;
}

namespace pos_ui {

// The dialogs of a sale as the POS pages open them, each re-checking after
// its wait that the page is still there.

// The receipt preview of `receipt` (the last receipt when none); `sale` is
// the loaded sale it belongs to, when the caller knows it.
QCoro::Task<> showReceiptPreview(stallwick_app::PageContext& context, QPointer<QWidget> parent,
                                 std::optional<stallwick_app::ReceiptData> receipt, std::optional<stallwick_app::SaleRecord> sale);
QCoro::Task<> showCreditReceivables(stallwick_app::PageContext& context, QPointer<QWidget> parent);
QCoro::Task<> recordCreditPayment(stallwick_app::PageContext& context, QPointer<QWidget> parent, stallwick_app::SaleRecord sale);
QCoro::Task<> showCreditPaymentHistory(QPointer<QWidget> parent, stallwick_app::SaleRecord sale, stallwick_app::PageContext& context);
QCoro::Task<> showReturnItems(stallwick_app::PageContext& context, QPointer<QWidget> parent, stallwick_app::SaleRecord sale);

}  // namespace pos_ui
