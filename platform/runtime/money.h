#pragma once

#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace rt::money {

// How every figure of a sale and of a report is rounded. Amounts are kept as
// stored (doubles in the major unit); a line's total, a tax, a sale's total,
// the change and each term of a report's sum are rounded to the currency's
// minor units, half away from zero, here and nowhere else.

// Digits after the point of a currency's minor unit by its ISO 4217 code (any
// case, blanks around it): 0 for the yen, the Uganda shilling and their like, 3
// for the dinars and the rial omani, else 2.
int minorDigits(QStringView currencyCode);

// `amount` rounded to `digits` decimals, half away from zero. A half that the
// binary form of a decimal amount puts just below itself (1.005) still counts
// as a half. NaN and infinities come back unchanged; a zero has no sign.
double rounded(double amount, int digits = 2);

// `amount` in whole minor units of `digits` decimals, rounded as rounded()
// rounds it; none for NaN and infinities. A sum of such units, turned back
// by fromMinorUnits, is what adding the rounded amounts one at a time and
// rounding each partial sum gives, without the rounding per term.
std::optional<qint64> minorUnits(double amount, int digits = 2);
// `units` minor units of `digits` decimals as an amount; a zero has no sign.
double fromMinorUnits(qint64 units, int digits = 2);

// A sum of amounts, each rounded first and counted in whole minor units, so
// the sum never drifts from the sum of what each term shows.
class Sum {
public:
    explicit Sum(int digits = 2);
    Sum& add(double amount);
    Sum& operator+=(double amount) { return add(amount); }
    double value() const;
    int digits() const { return _digits; }

private:
    qint64 _units = 0;
    int _digits;
};

}  // namespace rt::money
