#include "app/model/amount_parser.h"

#include <QLocale>

#include <cmath>

namespace quorvel_app {

namespace amount_parser {
namespace {

bool isAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }

// Optional sign, digits with an optional fraction (at least one digit), optional exponent.
bool isDecimalNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    qsizetype digits = 0;
    while (i < n && isAsciiDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        ++i;
        if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
        const qsizetype exponentStart = i;
        while (i < n && isAsciiDigit(text[i])) ++i;
        if (i == exponentStart) return false;
    }
    return i == n;
}

// Decides which of "," and "." is the decimal separator and removes grouping marks.
QString withDecimalPoint(QString s) {
    const qsizetype lastComma = s.lastIndexOf(u',');
    const qsizetype lastDot = s.lastIndexOf(u'.');
    if (lastComma >= 0 && lastDot >= 0) {
        if (lastDot > lastComma) {
            s.remove(u',');
        } else {
            s.remove(u'.');
            s.replace(s.indexOf(u','), 1, u'.');
        }
    } else if (lastComma >= 0) {
        const bool singleDecimalComma =
            s.count(u',') == 1 && s.size() - lastComma - 1 >= 1 && s.size() - lastComma - 1 <= 2;
        if (singleDecimalComma)
            s.replace(lastComma, 1, u'.');
        else
            s.remove(u',');
    } else if (lastDot >= 0 && s.count(u'.') >= 2) {
        s.remove(u'.');
    }
    return s;
}

}  // namespace

std::optional<double> parseAmount(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    for (QChar c : text)
        if (!c.isSpace()) compact.append(c);
    if (compact.isEmpty()) return std::nullopt;

    const QString number = withDecimalPoint(compact);
    // Only plain decimal notation: this also turns away "NaN", "Infinity" and hex.
    if (!isDecimalNumber(number)) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(number, &ok);
    // An exponent so large that the value overflows gives no amount either.
    if (!std::isfinite(value)) return std::nullopt;
    if (!ok) return value == 0.0 ? std::optional<double>(value) : std::nullopt;
    return value;
}

}  // namespace amount_parser

}  // namespace quorvel_app
