#pragma once

// Whether submitted work is what it says it is: a sale whose figures are
// those of a sale and whose stock changes follow from its lines, a stock
// command whose changes fit its kind. The processing applies nothing of work
// that fails these, and answers with the reason the terminal shows.

#include "platform/cloud_processing/processing_values.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace cloud_processing::submission_checks {

// The most units one change may move: far above any shop, far below overflow.
inline constexpr std::int64_t kMaxUnits = 1'000'000'000'000;

// One product's stock change of a command.
struct StockDelta {
    QString productCode;
    std::int64_t shop = 0;
    std::int64_t warehouse = 0;
    std::optional<FieldValue> unitCost;  // as submitted, when given
};

// Why the sale submission `data` is not a sale; empty when it is.
QString saleRefusal(const MapFieldValue& data);

// Why the changes of a stock command of `type` with `operation` do not fit
// it; empty when they do.
QString commandRefusal(const QString& type, const std::vector<StockDelta>& changes, const MapFieldValue& operation);

}  // namespace cloud_processing::submission_checks
