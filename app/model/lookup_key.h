#pragma once

#include <QString>

namespace quorvel_app {

namespace lookup_key {

// Names match regardless of letter case and surrounding blanks: the key is
// the text trimmed and lower-cased (QString::toLower). Product codes and
// barcodes have their own key (product_keys.h).
inline QString of(const QString& text) { return text.trimmed().toLower(); }

// of(text) written into `out`, reusing its storage: the usual ASCII text costs
// no allocation, so a pass over a whole catalogue or over every sale line stays cheap.
inline void into(const QString& text, QString& out) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).isSpace()) ++begin;
    while (end > begin && text.at(end - 1).isSpace()) --end;
    const auto* source = reinterpret_cast<const char16_t*>(text.constData()) + begin;
    const qsizetype length = end - begin;
    for (qsizetype i = 0; i < length; ++i) {
        if (source[i] >= 0x80) {
            // Full Unicode lower-casing (one character may become two).
            out = of(text);
            return;
        }
    }
    out.resize(length);
    auto* target = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t unit = source[i];
        target[i] = unit >= u'A' && unit <= u'Z' ? char16_t(unit + (u'a' - u'A')) : unit;
    }
}

}  // namespace lookup_key

}  // namespace quorvel_app
