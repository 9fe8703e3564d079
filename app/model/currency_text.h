#pragma once

#include <QString>

namespace quorvel_app {

// Currency display texts are either a bare code ("KES") or the code, " - " and
// the currency's name ("KES - Kenyan Shilling").

// The code of a display text: the part before the first " - ", else the trimmed
// text, else "KES".
QString currencyCodeFromDisplay(const QString& display);

// Asks formatCurrencyDisplay for the currency's own decimals.
inline constexpr int kCurrencyDecimals = -1;

// The money text of every screen, receipt and report: "<code> <amount>", the
// amount's fixed-point text with exactly `decimals` digits after the point and
// no grouping ("KES 1234.50", "KES -20.00"). The figures themselves are
// rounded by rt::money before they get here. By default the decimals are two,
// or three for a currency whose minor unit is a thousandth (KWD), so that a
// figure shows every minor unit it was rounded to.
QString formatCurrencyDisplay(const QString& currency, double amount, int decimals = kCurrencyDecimals);

// The currency a business's money is shown in when it names none.
inline constexpr const char* kDefaultCurrencyDisplay = "KES - Kenyan Shilling";

// The display text of a business's currency: its own, trimmed, else `fallback`.
QString businessCurrencyDisplay(const QString& businessCurrency,
                                const QString& fallback = QString::fromLatin1(kDefaultCurrencyDisplay));

// Digits after the point of the currency of a display text ("KES - Kenyan
// Shilling" gives 2, "JPY" 0): what its amounts are rounded to.
int currencyMinorDigits(const QString& display);

}  // namespace quorvel_app
