#include "app/model/currency_text.h"

#include <algorithm>
#include <cmath>

namespace stallwick_app {

QString currencyCodeFromDisplay(const QString& display) {
    const QString trimmed = display.trimmed();
    const qsizetype separator = trimmed.indexOf(QLatin1String(" - "));
    if (separator >= 0) return trimmed.left(separator);
    return trimmed.isEmpty() ? QStringLiteral("KES") : trimmed;
}

QString formatCurrencyDisplay(const QString& currency, double amount, int decimals) {
    QString number;
    if (std::isnan(amount))
        number = QStringLiteral("NaN");
    else if (std::isinf(amount))
        number = amount < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    else
        number = QString::number(amount, 'f', std::clamp(decimals, 0, 20));
    return currencyCodeFromDisplay(currency) + QLatin1Char(' ') + number;
}

}  // namespace stallwick_app
