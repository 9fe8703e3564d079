/*
 * Decides what a sales list shows for one SaleRecord: whether a search finds it, its date text,
 * and its sync, return and credit badges. The functions are independent and keep no state. Each
 * badge function gives nullopt when its badge does not apply, so a caller can ask for all three
 * and show what comes back.
 */
#include "app/pos/sales_history.h"

namespace quorvel_app::pos {

namespace sales_history {

bool matchesCompletedSearch(const SaleRecord& sale, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return true;
    if (sale.title.toLower().contains(q) || sale.subtitle.toLower().contains(q) ||
        QString::number(sale.amount, 'f', 2).contains(q))
        return true;
    return sale.receipt && (sale.receipt->reference.toLower().contains(q) || sale.receipt->cashier.toLower().contains(q) ||
                            sale.receipt->paymentMethod.toLower().contains(q));
}

QString historyDate(const SaleRecord& sale) {
    // In local time: a sale at 01:30 in Nairobi is held as 22:30 UTC the day before.
    const QDate date = sale.timestamp.toLocal().date();
    return QStringLiteral("%1/%2/%3").arg(date.day(), 2, 10, QLatin1Char('0')).arg(date.month(), 2, 10, QLatin1Char('0')).arg(date.year());
}

std::optional<Badge> syncBadge(const SaleRecord& sale, const QSet<QString>& needsReview,
                               const QSet<QString>& unconfirmed, const QSet<QString>& shared) {
    const QString key = saleSharingIdentity(sale);
    // Review wins: a sale in both needsReview and unconfirmed gets "Needs attention". An
    // unconfirmed sale that is also in shared gets no badge.
    if (needsReview.contains(key)) return Badge{QStringLiteral("Needs attention"), Tone::attention};
    if (unconfirmed.contains(key) && !shared.contains(key)) return Badge{QStringLiteral("Pending sync"), Tone::warning};
    return std::nullopt;
}

std::optional<Badge> returnBadge(const SaleRecord& sale) {
    if (sale.returns.isEmpty()) return std::nullopt;
    return sale.isFullyReturned() ? Badge{QStringLiteral("Returned"), Tone::warning}
                                  : Badge{QStringLiteral("Partial return"), Tone::warning};
}

std::optional<Badge> creditBadge(const SaleRecord& sale, const QString& formattedOutstanding) {
    if (!sale.isCreditSale()) return std::nullopt;
    // A remainder of up to half a hundredth counts as paid, which absorbs floating-point residue:
    // 0.004 gives "Paid", 0.01 gives "Due".
    if (sale.creditOutstanding() > 0.005) return Badge{QStringLiteral("Due ") + formattedOutstanding, Tone::attention};
    return Badge{QStringLiteral("Paid"), Tone::good};
}

}  // namespace sales_history

}  // namespace quorvel_app::pos
