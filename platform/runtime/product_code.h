#pragma once

// The one form in which a product code or a barcode is compared, shared by the
// program (app/model's barcode and product-key rules) and the cloud's
// processing, which ties every stock change to the product its line names.

#include <QString>

#include <optional>

namespace rt::product_code {

// Drops whitespace, control characters and a scanner's symbology prefix
// ("]E0"), removes "." and "-" from codes made of digits, and lower-cases the rest.
QString normalized(const QString& text);

// GS1 check digit of an all-digit text (weights 3, 1, 3, ... from the right,
// excluding the check digit itself).
bool hasValidGtinCheckDigit(const QString& digits);

// The 14-digit form of a valid GTIN (8, 12, 13 or 14 digits with a valid check
// digit) in normalised text, or none.
std::optional<QString> canonicalGtin(const QString& normalized);

// The key of a code: normalized(text), and for a valid GTIN its 14-digit
// form, so that 05901234123457 and 5901234123457 are one key. Empty for a
// blank text.
QString key(const QString& text);

// key(text) written into `out`, reusing its storage: plain ASCII text, which
// codes and barcodes nearly always are, costs no allocation.
void keyInto(const QString& text, QString& out);

}  // namespace rt::product_code
