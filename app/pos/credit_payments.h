#pragma once

#include "app/model/sale_record.h"
#include "platform/runtime/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

// Later payments against credit sales: the amount check of the payment
// dialog, the new record, and the receivables list.
namespace credit_payments {

// The dialog's amount: a number above 0 and at most the outstanding amount
// (half a cent over is absorbed); none otherwise.
std::optional<double> acceptedAmount(const QString& text, double outstanding);

// "Enter an amount from 0.01 to <outstanding>." with the formatted amount.
QString amountRangeMessage(const QString& formattedOutstanding);

// A new payment: id "CP-" + epoch microseconds, created at `now` (local).
CreditPaymentRecord newPayment(double amount, const QString& method, const QString& recordedBy,
                               const QString& reference, const QString& note, const rt::DateTime& now);

// The loaded credit sales, newest first.
QList<SaleRecord> receivables(const QList<SaleRecord>& sales);

// The payment methods offered, mobile money under its local label.
QStringList paymentMethods(const QString& mobileMoneyLabel);

}  // namespace credit_payments

}  // namespace quorvel_app::pos
