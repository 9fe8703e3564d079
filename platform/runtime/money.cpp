/*
 * Rounds amounts by scaling them to minor units, rounding there and scaling back. The single and
 * the summed paths share powerOfTen and roundScaled, so a term of a Sum rounds just as rounded()
 * does. Sum adds up integers and divides only when its value is read.
 */
#include "platform/runtime/money.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cmath>

namespace rt::money {

namespace {

constexpr std::array<const char*, 17> kNoMinorUnit = {"BIF", "CLP", "DJF", "GNF", "ISK", "JPY", "KMF", "KRW", "PYG",
                                                      "RWF", "UGX", "UYI", "VND", "VUV", "XAF", "XOF", "XPF"};
constexpr std::array<const char*, 7> kThousandths = {"BHD", "IQD", "JOD", "KWD", "LYD", "OMR", "TND"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& codes, const QString& code) {
    return std::any_of(codes.begin(), codes.end(), [&](const char* each) { return code == QLatin1String(each); });
}

double powerOfTen(int digits) {
    constexpr std::array<double, 7> kPowers = {1.0, 10.0, 100.0, 1e3, 1e4, 1e5, 1e6};
    // Digits outside 0 to 6 take the nearest end, so 9 scales like 6.
    return kPowers[static_cast<std::size_t>(std::clamp(digits, 0, 6))];
}

// The scaled amount, rounded half away from zero. A few units in the last
// place lift a half that the binary form left just below it; nothing that is
// not within them of a half moves.
double roundScaled(double scaled) {
    // 1.005 * 100 comes out just below 100.5; the lift carries it over, giving 101 and so 1.01.
    // copysign pushes negative amounts away from zero too.
    const double lift = std::abs(scaled) * 0x1p-50;
    return std::round(scaled + std::copysign(lift, scaled));
}

}  // namespace

int minorDigits(QStringView currencyCode) {
    const QString code = currencyCode.trimmed().toString().toUpper();
    if (listed(kNoMinorUnit, code)) return 0;
    if (listed(kThousandths, code)) return 3;
    return 2;
}

double rounded(double amount, int digits) {
    if (!std::isfinite(amount)) return amount;
    const double factor = powerOfTen(digits);
    const double result = roundScaled(amount * factor) / factor;
    // -0.001 rounds to -0.0, which compares equal to 0.0 and is replaced by it.
    return result == 0.0 ? 0.0 : result;
}

std::optional<qint64> minorUnits(double amount, int digits) {
    if (!std::isfinite(amount)) return std::nullopt;
    return static_cast<qint64>(roundScaled(amount * powerOfTen(digits)));
}

double fromMinorUnits(qint64 units, int digits) {
    const double result = static_cast<double>(units) / powerOfTen(digits);
    return result == 0.0 ? 0.0 : result;
}

// Clamped as in powerOfTen, so digits() reports the scale really used.
Sum::Sum(int digits) : _digits(std::clamp(digits, 0, 6)) {}

Sum& Sum::add(double amount) {
    // NaN and infinities are skipped. Adding 0.005 twice at two digits counts 1 + 1 units, so
    // value() is 0.02.
    if (const std::optional<qint64> units = minorUnits(amount, _digits)) _units += *units;
    return *this;
}

double Sum::value() const { return fromMinorUnits(_units, _digits); }

}  // namespace rt::money
