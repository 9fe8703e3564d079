#include "app/model/barcode_utils.h"

namespace quorvel_app {

namespace barcode_utils {
namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
bool isAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}
bool isControl(QChar c) { return c.unicode() <= 0x1F || c.unicode() == 0x7F; }

bool allDigits(const QString& text) {
    for (QChar c : text)
        if (!isAsciiDigit(c)) return false;
    return true;
}

}  // namespace

QString normalizeBarcode(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace() && !isControl(c)) s.append(c);

    if (s.size() >= 3 && s[0] == u']' && isAsciiLetter(s[1]) && isAsciiDigit(s[2])) s.remove(0, 3);

    bool digitsWithSeparators = !s.isEmpty() && isAsciiDigit(s[0]);
    for (qsizetype i = 1; digitsWithSeparators && i < s.size(); ++i)
        digitsWithSeparators = isAsciiDigit(s[i]) || s[i] == u'.' || s[i] == u'-';
    if (digitsWithSeparators) {
        s.remove(u'.');
        s.remove(u'-');
    }
    return s.toLower();
}

bool hasValidGtinCheckDigit(const QString& digits) {
    if (digits.isEmpty() || !allDigits(digits)) return false;
    int sum = 0;
    int weight = 3;
    for (qsizetype i = digits.size() - 2; i >= 0; --i) {
        sum += (digits[i].unicode() - u'0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    const int expected = (10 - sum % 10) % 10;
    return expected == digits.back().unicode() - u'0';
}

std::optional<QString> canonicalGtin(const QString& normalized) {
    const qsizetype length = normalized.size();
    if (length != 8 && length != 12 && length != 13 && length != 14) return std::nullopt;
    if (!allDigits(normalized) || !hasValidGtinCheckDigit(normalized)) return std::nullopt;
    return normalized.rightJustified(14, u'0');
}

bool barcodeMatchesAny(const QString& query, const QStringList& candidates) {
    const QString normalizedQuery = normalizeBarcode(query);
    if (normalizedQuery.isEmpty()) return false;
    const std::optional<QString> queryGtin = canonicalGtin(normalizedQuery);
    for (const QString& candidate : candidates) {
        const QString normalized = normalizeBarcode(candidate);
        if (normalized.isEmpty()) continue;
        if (normalized == normalizedQuery) return true;
        if (queryGtin && canonicalGtin(normalized) == queryGtin) return true;
    }
    return false;
}

}  // namespace barcode_utils

}  // namespace quorvel_app
