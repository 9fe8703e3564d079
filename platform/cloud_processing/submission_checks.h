#pragma once

// Whether submitted work is what a till makes: a sale whose figures are
// those of a sale and whose stock changes follow from its lines, a stock
// command whose changes fit its kind; each stock change of a product the
// business has, under that product's code; numbers and texts within the
// bounds the program keeps to. The processing applies nothing of work that
// fails these, and answers with the reason the terminal shows.

#include "platform/cloud_processing/processing_values.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cloud_processing::submission_checks {

// The bounds of the catalogue import, which the till keeps to as well: the
// units of one change or line, a money figure, a text; a note or a reason
// that a person types may be longer.
inline constexpr std::int64_t kMaxUnits = 1'000'000'000'000;
inline constexpr double kMaxAmount = 1e12;
inline constexpr qsizetype kMaxText = 500;
inline constexpr qsizetype kMaxNote = 5000;

// The business's products that the work's changes name, by document id.
using Products = QHash<QString, MapFieldValue>;

// One product's stock change of a command.
struct StockDelta {
    QString productId;
    QString productCode;
    std::int64_t shop = 0;
    std::int64_t warehouse = 0;
    std::optional<FieldValue> unitCost;  // as submitted, when given
};

// Why a text of the submission `data` (or a key of one of its maps) is longer
// than its bound; empty when all fit.
QString textRefusal(const MapFieldValue& data);

// Why a stock change stated with `code` is not a change of `product` (the
// document `productId`): by the product-key rule its code is another, or it
// has one where the change names none. Empty when it is that product's.
QString productRefusal(const QString& productId, const QString& code, const MapFieldValue& product);

// Why the sale submission `data` is not a sale; empty when it is. Every
// product its changes name is in `products`.
QString saleRefusal(const MapFieldValue& data, const Products& products);

// Why a sale of `amount` with `profit` and `units` would take `summary`
// beyond the bounds of its figures; empty when it fits.
QString summaryRefusal(const MapFieldValue& summary, double amount, double profit, std::int64_t units);

// Why the changes of a stock command of `type` with `operation` do not fit
// it; empty when they do. Every product they name is in `products`.
QString commandRefusal(const QString& type, const std::vector<StockDelta>& changes, const MapFieldValue& operation,
                       const Products& products);

}  // namespace cloud_processing::submission_checks
