#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app {

// Barcode normalisation and matching. GTIN codes of different lengths (EAN-8,
// UPC-A, EAN-13, GTIN-14) match when they name the same number.
namespace barcode_utils {

// Drops whitespace, control characters and a scanner's symbology prefix ("]E0"),
// removes "." and "-" from codes made of digits, and lower-cases the rest.
QString normalizeBarcode(const QString& text);

// Whether the query names any candidate, by normalised text or by GTIN.
// Empty candidates are skipped; an empty query matches nothing.
bool barcodeMatchesAny(const QString& query, const QStringList& candidates);

// The 14-digit form of a valid GTIN (8, 12, 13 or 14 digits with a valid check
// digit), or none.
std::optional<QString> canonicalGtin(const QString& normalized);

// GS1 check digit of an all-digit text (weights 3, 1, 3, ... from the right,
// excluding the check digit itself).
bool hasValidGtinCheckDigit(const QString& digits);

}  // namespace barcode_utils

}  // namespace quorvel_app
