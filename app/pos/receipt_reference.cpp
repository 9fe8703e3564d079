/*
 * Builds the printed receipt reference and the internal sale id from an instant and a random
 * source. The reference uses the local date and a short code, the id epoch microseconds and a
 * padded number.
 */
#include "app/pos/receipt_reference.h"

#include <QDate>

namespace quorvel_app::pos {

namespace receipt_reference {

namespace {

constexpr char kAlphabet[] = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";
// Less one for the terminating NUL, leaving 32 characters; three picks give 32768 codes.
constexpr quint32 kAlphabetSize = sizeof(kAlphabet) - 1;

// Returns the first usable character: " é-shop" becomes "É-SHOP", whose first match is "S".
QString normalizedPrefix(const QString& prefix)
{
    const QString upper = prefix.trimmed().toUpper();
    for (const QChar c : upper) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return QString(c);
    }
    return QStringLiteral("A");
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString generateReceiptReference(const rt::DateTime& instant, rt::RandomSource& random, const QString& prefix)
{
    const QDate date = instant.toLocal().date();
    QString code;
    for (int i = 0; i < 3; ++i)
        code.append(QLatin1Char(kAlphabet[random.nextBelow(kAlphabetSize)]));
    // 7 March 2025 gives "250307".
    return normalizedPrefix(prefix) + QLatin1Char('-') + twoDigits(date.year() % 100) + twoDigits(date.month())
        + twoDigits(date.day()) + QLatin1Char('-') + code;
}

QString generateInternalSaleId(const rt::DateTime& instant, rt::RandomSource& random)
{
    // Padded to six digits, so 42 becomes "000042".
    return QStringLiteral("TW-%1-%2")
        .arg(instant.microsecondsSinceEpoch())
        .arg(random.nextBelow(1'000'000), 6, 10, QLatin1Char('0'));
}

}  // namespace receipt_reference

}  // namespace quorvel_app::pos
