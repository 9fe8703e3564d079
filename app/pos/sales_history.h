#pragma once

#include "app/model/sale_record.h"

#include <QSet>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

// What the sales lists show of a sale: the search of the completed
// transactions, the date, and the badges of Sales History.
namespace sales_history {

// The query (trimmed, any case) occurs in the title, the subtitle, the amount
// with two decimals, or the receipt's reference, cashier or payment method.
bool matchesCompletedSearch(const SaleRecord& sale, const QString& query);

// DD/MM/YYYY of the sale in local time (stored sales hold UTC).
QString historyDate(const SaleRecord& sale);

enum class Tone { attention, warning, good };

struct Badge {
    QString text;
    Tone tone;
};

// "Needs attention" / "Pending sync" from the sync's sets of sale identities.
std::optional<Badge> syncBadge(const SaleRecord& sale, const QSet<QString>& needsReview,
                               const QSet<QString>& unconfirmed, const QSet<QString>& shared);
// "Returned" / "Partial return".
std::optional<Badge> returnBadge(const SaleRecord& sale);
// "Due <amount>" / "Paid" for a credit sale.
std::optional<Badge> creditBadge(const SaleRecord& sale, const QString& formattedOutstanding);

}  // namespace sales_history

}  // namespace quorvel_app::pos
