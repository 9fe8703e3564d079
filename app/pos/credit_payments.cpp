/*
 * Helpers for paying off credit sales: they check a typed amount, build the payment record and
 * pick the credit sales out of a list. They work only on the values passed in, so putting a
 * payment on its sale and saving it is up to the caller.
 */
#include "app/pos/credit_payments.h"

#include "app/model/record_ids.h"

#include "app/model/amount_parser.h"

#include <algorithm>

namespace quorvel_app::pos {

namespace credit_payments {

std::optional<double> acceptedAmount(const QString& text, double outstanding) {
    const std::optional<double> amount = amount_parser::parseAmount(text.trimmed());
    // Written as !(x > 0) so that a NaN is refused too. With 20.00 outstanding, 20.004 passes and
    // 20.01 does not; an accepted amount is returned as parsed, not cut to the balance.
    if (!amount || !(*amount > 0) || *amount > outstanding + 0.005) return std::nullopt;
    return amount;
}

QString amountRangeMessage(const QString& formattedOutstanding) {
    return QStringLiteral("Enter an amount from 0.01 to ") + formattedOutstanding + QLatin1Char('.');
}

CreditPaymentRecord newPayment(double amount, const QString& method, const QString& recordedBy,
                               const QString& reference, const QString& note, const rt::DateTime& now) {
    CreditPaymentRecord payment;
    payment.id = record_ids::stamped(u"CP-", now.microsecondsSinceEpoch());
    payment.amount = amount;
    payment.paymentMethod = method;
    payment.createdAt = now.toLocal();
    payment.recordedBy = recordedBy;
    payment.reference = reference.trimmed();
    payment.note = note.trimmed();
    return payment;
}

QList<SaleRecord> receivables(const QList<SaleRecord>& sales) {
    QList<SaleRecord> credit;
    for (const SaleRecord& sale : sales)
        if (sale.isCreditSale()) credit.append(sale);
    // Stable, so sales with equal timestamps keep the order they came in.
    std::stable_sort(credit.begin(), credit.end(),
                     [](const SaleRecord& a, const SaleRecord& b) { return a.timestamp > b.timestamp; });
    return credit;
}

QStringList paymentMethods(const QString& mobileMoneyLabel) {
    return {QStringLiteral("Cash"), mobileMoneyLabel, QStringLiteral("Card"), QStringLiteral("Bank Transfer")};
}

}  // namespace credit_payments

}  // namespace quorvel_app::pos
