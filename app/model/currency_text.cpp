/*
 * Takes the currency code out of a display text and builds money texts on it, with the digit count
 * looked up in rt::money by that code.
 */
#include "app/model/currency_text.h"

#include "platform/runtime/money.h"

#include <algorithm>
#include <cmath>

namespace quorvel_app {

QString currencyCodeFromDisplay(const QString& display) {
    const QString trimmed = display.trimmed();
    // The trimmed text cannot start with a blank, so a separator is never found at 0 and the code
    // is never empty.
    const qsizetype separator = trimmed.indexOf(QLatin1String(" - "));
    if (separator >= 0) return trimmed.left(separator);
    return trimmed.isEmpty() ? QStringLiteral("KES") : trimmed;
}

int currencyMinorDigits(const QString& display) { return rt::money::minorDigits(currencyCodeFromDisplay(display)); }

QString formatCurrencyDisplay(const QString& currency, double amount, int decimals) {
    const QString code = currencyCodeFromDisplay(currency);
    QString number;
    if (std::isnan(amount)) {
        number = QStringLiteral("NaN");
    } else if (std::isinf(amount)) {
        number = amount < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    } else {
        // A negative count asks for the currency's own digits, but at least two: JPY has 0 and
        // shows 2.
        const int digits = decimals >= 0 ? std::min(decimals, 20) : std::max(2, rt::money::minorDigits(code));
        number = QString::number(amount, 'f', digits);
    }
    return code + QLatin1Char(' ') + number;
}

QString businessCurrencyDisplay(const QString& businessCurrency, const QString& fallback) {
    const QString currency = businessCurrency.trimmed();
    return currency.isEmpty() ? fallback : currency;
}

}  // namespace quorvel_app
