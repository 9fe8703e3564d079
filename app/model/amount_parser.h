#pragma once

#include <QString>

#include <optional>

namespace quorvel_app {

// Amounts typed by users, with either decimal separator and grouping marks.
namespace amount_parser {

// 1,234.56 / 1.234,56 / 1 234,5 / 12,5 / 1,500 -> numbers; none for empty text,
// text that is not a number, and results that are not finite (NaN, Infinity, 1e999).
std::optional<double> parseAmount(const QString& text);

}  // namespace amount_parser

}  // namespace quorvel_app
