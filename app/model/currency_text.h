#pragma once

#include <QString>

namespace stallwick_app {

// Currency display texts are either a bare code ("KES") or the code, " - " and
// the currency's name ("KES - Kenyan Shilling").

// The code of a display text: the part before the first " - ", else the trimmed
// text, else "KES".
QString currencyCodeFromDisplay(const QString& display);

// "<code> <amount>" with exactly `decimals` digits after the point and no grouping
// ("KES 1234.50", "KES -20.00").
QString formatCurrencyDisplay(const QString& currency, double amount, int decimals = 2);

}  // namespace stallwick_app
