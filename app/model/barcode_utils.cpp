/*
 * Passes normalising and GTIN checks on to the runtime's product-code functions, and builds on
 * them a lookup that compares one query with a list of candidates, first by text and then by GTIN.
 */
#include "app/model/barcode_utils.h"

#include "platform/runtime/product_code.h"

namespace quorvel_app {

namespace barcode_utils {

QString normalizeBarcode(const QString& text) { return rt::product_code::normalized(text); }

bool hasValidGtinCheckDigit(const QString& digits) { return rt::product_code::hasValidGtinCheckDigit(digits); }

std::optional<QString> canonicalGtin(const QString& normalized) { return rt::product_code::canonicalGtin(normalized); }

bool barcodeMatchesAny(const QString& query, const QStringList& candidates) {
    const QString normalizedQuery = normalizeBarcode(query);
    if (normalizedQuery.isEmpty()) return false;
    const std::optional<QString> queryGtin = canonicalGtin(normalizedQuery);
    for (const QString& candidate : candidates) {
        const QString normalized = normalizeBarcode(candidate);
        if (normalized.isEmpty()) continue;
        if (normalized == normalizedQuery) return true;
        // Two codes that are no GTIN both give none and would compare equal, so the query must
        // have a GTIN first.
        if (queryGtin && canonicalGtin(normalized) == queryGtin) return true;
    }
    return false;
}

}  // namespace barcode_utils

}  // namespace quorvel_app
