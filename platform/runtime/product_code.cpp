/*
 * Reduces product codes to one comparable key. key() cleans the text with normalized() and then
 * lets canonicalGtin() widen a valid GTIN to 14 digits. keyInto() does the same in one buffer for
 * ASCII text and hands anything else to key(). The two routes must give equal keys, so a change to
 * one rule belongs in both.
 */
#include "platform/runtime/product_code.h"

#include <QVarLengthArray>

#include <algorithm>

namespace rt::product_code {

namespace {

bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isControl(char16_t c) { return c <= 0x1F || c == 0x7F; }

bool allDigits(const QString& text) {
    for (QChar c : text)
        if (!isAsciiDigit(c.unicode())) return false;
    return true;
}

// The GS1 check over `length` digits, the last being the check digit.
bool checkDigitHolds(const char16_t* digits, qsizetype length) {
    int sum = 0;
    int weight = 3;
    for (qsizetype i = length - 2; i >= 0; --i) {
        sum += (digits[i] - u'0') * weight;
        weight = weight == 3 ? 1 : 3;
    }
    // The outer remainder turns 10 into 0 when the sum is a multiple of ten. For 5901234123457 the
    // sum is 83, giving 7, the last digit.
    return (10 - sum % 10) % 10 == digits[length - 1] - u'0';
}

bool isGtinLength(qsizetype length) { return length == 8 || length == 12 || length == 13 || length == 14; }

}  // namespace

QString normalized(const QString& text) {
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace() && !isControl(c.unicode())) s.append(c);

    // Runs after blanks are gone and before the digit test, so the digits behind a prefix still
    // count as a digit code.
    if (s.size() >= 3 && s[0] == u']' && isAsciiLetter(s[1].unicode()) && isAsciiDigit(s[2].unicode())) s.remove(0, 3);

    // Separators go only if the whole text is digits, points and hyphens after a leading digit:
    // 12-34.5 becomes 12345, while 12-A keeps its hyphen.
    bool digitsWithSeparators = !s.isEmpty() && isAsciiDigit(s[0].unicode());
    for (qsizetype i = 1; digitsWithSeparators && i < s.size(); ++i)
        digitsWithSeparators = isAsciiDigit(s[i].unicode()) || s[i] == u'.' || s[i] == u'-';
    if (digitsWithSeparators) {
        s.remove(u'.');
        s.remove(u'-');
    }
    return s.toLower();
}

bool hasValidGtinCheckDigit(const QString& digits) {
    if (digits.isEmpty() || !allDigits(digits)) return false;
    return checkDigitHolds(reinterpret_cast<const char16_t*>(digits.constData()), digits.size());
}

std::optional<QString> canonicalGtin(const QString& normalized) {
    if (!isGtinLength(normalized.size()) || !hasValidGtinCheckDigit(normalized)) return std::nullopt;
    return normalized.rightJustified(14, u'0');
}

QString key(const QString& text) {
    QString normal = normalized(text);
    if (std::optional<QString> gtin = canonicalGtin(normal)) return std::move(*gtin);
    return normal;
}

void keyInto(const QString& text, QString& out) {
    // The steps of normalized() and canonicalGtin(), for ASCII text.
    const auto* source = reinterpret_cast<const char16_t*>(text.constData());
    // Holds a copy of what is kept, and `out` is written only after the last read of `text`, so
    // both may be the same string.
    QVarLengthArray<char16_t, 64> kept;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = source[i];
        if (c >= 0x80) {
            out = key(text);  // Unicode blanks and letter case
            return;
        }
        if (c > 0x20 && c != 0x7F) kept.append(c);  // blanks and control characters go
    }
    qsizetype begin = 0;
    if (kept.size() >= 3 && kept[0] == u']' && isAsciiLetter(kept[1]) && isAsciiDigit(kept[2])) begin = 3;
    bool digitCode = begin < kept.size() && isAsciiDigit(kept[begin]);
    for (qsizetype i = begin + 1; digitCode && i < kept.size(); ++i)
        digitCode = isAsciiDigit(kept[i]) || kept[i] == u'.' || kept[i] == u'-';
    qsizetype length = 0;
    for (qsizetype i = begin; i < kept.size(); ++i) {
        char16_t c = kept[i];
        if (digitCode && (c == u'.' || c == u'-')) continue;
        if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
        // Compacts in place: the write position never passes the read position, since each step
        // writes one character at most.
        kept[begin + length++] = c;
    }
    const char16_t* keyText = kept.constData() + begin;
    // A code of digits alone that is a valid GTIN takes its 14-digit form.
    qsizetype padding = 0;
    // digitCode with its separators dropped leaves digits only, which checkDigitHolds relies on. A
    // valid 13-digit code gets one leading zero.
    if (digitCode && isGtinLength(length) && checkDigitHolds(keyText, length)) padding = 14 - length;
    out.resize(padding + length);
    auto* target = reinterpret_cast<char16_t*>(out.data());
    std::fill(target, target + padding, u'0');
    std::copy(keyText, keyText + length, target + padding);
}

}  // namespace rt::product_code
