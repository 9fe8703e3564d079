#include "app/pos/credit_payments.h"

#include "app/model/record_ids.h"

#include "app/model/amount_parser.h"

#include <algorithm>

namespace credit_payments {

std::optional<double> acceptedAmount(const QString& text, double outstanding) {
    const std::optional<double> amount = stallwick_app::amount_parser::parseAmount(text.trimmed());
    if (!amount || !(*amount > 0) || *amount > outstanding + 0.005) return std::nullopt;
    return amount;
}

QString amountRangeMessage(const QString& formattedOutstanding) {
    return QStringLiteral("Enter an amount from 0.01 to ") + formattedOutstanding + QLatin1Char('.');
}

stallwick_app::CreditPaymentRecord newPayment(double amount, const QString& method, const QString& recordedBy,
                               const QString& reference, const QString& note, const rt::DateTime& now) {
    stallwick_app::CreditPaymentRecord payment;
    payment.id = stallwick_app::record_ids::stamped(u"CP-", now.microsecondsSinceEpoch());
    payment.amount = amount;
    payment.paymentMethod = method;
    payment.createdAt = now.toLocal();
    payment.recordedBy = recordedBy;
    payment.reference = reference.trimmed();
    payment.note = note.trimmed();
    return payment;
}

QList<stallwick_app::SaleRecord> receivables(const QList<stallwick_app::SaleRecord>& sales) {
    QList<stallwick_app::SaleRecord> credit;
    for (const stallwick_app::SaleRecord& sale : sales)
        if (sale.isCreditSale()) credit.append(sale);
    std::stable_sort(credit.begin(), credit.end(),
                     [](const stallwick_app::SaleRecord& a, const stallwick_app::SaleRecord& b) { return a.timestamp > b.timestamp; });
    return credit;
}

QStringList paymentMethods(const QString& mobileMoneyLabel) {
    return {QStringLiteral("Cash"), mobileMoneyLabel, QStringLiteral("Card"), QStringLiteral("Bank Transfer")};
}

}  // namespace credit_payments
