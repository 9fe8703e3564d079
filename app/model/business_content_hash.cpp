/*
 * Turns a workspace and its records into stable text, hashes and record ids, and merges and orders
 * record lists. For hashes, JsonWriter streams sorted-key JSON with UTC dates into an FNV-1a
 * state, which hexDigits prints. Record ids use a second, looser text form: naturalKey picks the
 * identifying fields, appendKeyText writes them, and childIdText joins a field prefix to their
 * hash. The childFields table decides which workspace keys are record lists, and so what the core
 * hash and the create payload leave out. A change to either text form changes the ids or hashes
 * built on it.
 */
#include "app/model/business_content_hash.h"

#include "platform/runtime/civil_date.h"
#include "platform/runtime/iso_date.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel_app {

namespace firestore_business_repository {
namespace {

// The standard 64-bit FNV-1a parameters. fnv1a and FnvSink share them, so both give the same hash
// for the same bytes.
constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr qint64 kMicrosPerSecond = 1'000'000;
constexpr qint64 kMicrosPerDay = 86'400 * kMicrosPerSecond;

using rt::civil_date::civilFromDays;
using rt::civil_date::Civil;
using rt::civil_date::floorDiv;

// The one-shot form, for text that is already in memory. Empty input returns the offset basis
// unchanged, and the multiplication wraps modulo 2^64 by design.
std::uint64_t fnv1a(const char* data, size_t size) {
    std::uint64_t hash = kFnvOffsetBasis;
    for (size_t i = 0; i < size; ++i) {
        // Without the unsigned cast, a byte from 0x80 up could be sign-extended where char is
        // signed and flip the upper 56 bits of the hash.
        hash ^= static_cast<unsigned char>(data[i]);
        hash *= kFnvPrime;
    }
    return hash;
}

// Takes canonical text byte by byte into FNV-1a, so the text is hashed as it
// is written and never stored. It offers the std::string calls the writers use.
class FnvSink {
public:
    // Must stay the same step as in fnv1a: xor first, then multiply. The append overloads end
    // here, so how the text is split into calls does not affect the hash.
    void push_back(char c) {
        _hash ^= static_cast<unsigned char>(c);
        _hash *= kFnvPrime;
    }
    void append(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) push_back(data[i]);
    }
    void append(size_t count, char c) {
        for (size_t i = 0; i < count; ++i) push_back(c);
    }
    FnvSink& operator+=(std::string_view text) {
        append(text.data(), text.size());
        return *this;
    }
    std::uint64_t hash() const { return _hash; }

private:
    // Starts at the basis and is never reset, so one sink serves one text.
    std::uint64_t _hash = kFnvOffsetBasis;
};

// Writes the 16 lower-case hexadecimal digits of `hash` at `out`.
template <typename Char>
void writeHexDigits(Char* out, std::uint64_t hash) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Fills from the last digit backwards, lowest four bits first. Leading zeros are kept, so the
    // width is 16 even for a small hash: 0x2f ends in "2f" after fourteen zeros.
    for (int i = 15; i >= 0; --i) {
        out[i] = Char(kHex[hash & 0xf]);
        hash >>= 4;
    }
}

QString hexDigits(std::uint64_t hash) {
    char text[16];
    writeHexDigits(text, hash);
    return QString::fromLatin1(text, 16);
}

// "<first two letters of the field>-<hash>", built in one allocation: a save
// names every record of the workspace.
QString childIdText(const QString& field, std::uint64_t hash) {
    // A field shorter than two letters gives a shorter prefix. The prefix alone does not tell
    // fields apart: stockCounts and stockTransfers both give "st".
    const qsizetype prefix = std::min<qsizetype>(field.size(), 2);
    // 17 is the dash plus 16 digits, so "products" gives 2 + 17 = 19 units. The string starts
    // uninitialized, so the writes below must fill exactly this many.
    QString id(prefix + 17, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(id.data());
    for (qsizetype i = 0; i < prefix; ++i) *out++ = field[i].unicode();
    *out++ = u'-';
    writeHexDigits(out, hash);
    return id;
}

// ---- calendar text ----

template <typename Out>
void appendPadded(Out& out, qint64 value, int width) {
    // Room for the longest 64-bit integer, 20 characters with its sign, so to_chars cannot run out
    // of space.
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    (void)ec;
    // `width` is a minimum: 7 at width 2 gives "07", while 12345 at width 4 is written whole.
    // Callers pass non-negative values, since a minus sign would land after the zeros.
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) out.push_back('0');
    out.append(digits, static_cast<size_t>(end - digits));
}

// Years as the other terminals write them: four digits with a sign when
// negative; six digits with a sign beyond four digits in ISO text.
template <typename Out>
void appendYear(Out& out, qint64 year, bool isoForm) {
    // The sign is written apart from the digits so that padding goes between them: -5 becomes
    // "-0005". Year 12345 becomes "+012345" in ISO form and "12345" otherwise.
    const qint64 magnitude = year < 0 ? -year : year;
    if (isoForm && magnitude > 9999) {
        out.push_back(year < 0 ? '-' : '+');
        appendPadded(out, magnitude, 6);
        return;
    }
    if (year < 0) out.push_back('-');
    appendPadded(out, magnitude, 4);
}

// "YYYY-MM-DD<sep>HH:MM:SS.mmm[uuu]" of wall-clock microseconds since the epoch.
template <typename Out>
void appendWallClock(Out& out, qint64 wallMicros, char separator, bool isoForm) {
    // Rounding down, not toward zero, keeps the time of day non-negative before 1970. For -1
    // microsecond the day is -1 and the rest is 86,399,999,999, which reads 1969-12-31
    // 23:59:59.999999.
    const qint64 days = floorDiv(wallMicros, kMicrosPerDay);
    const qint64 ofDay = wallMicros - days * kMicrosPerDay;
    const Civil civil = civilFromDays(days);
    appendYear(out, civil.year, isoForm);
    out.push_back('-');
    appendPadded(out, civil.month, 2);
    out.push_back('-');
    appendPadded(out, civil.day, 2);
    out.push_back(separator);
    const qint64 seconds = ofDay / kMicrosPerSecond;
    appendPadded(out, seconds / 3600, 2);
    out.push_back(':');
    appendPadded(out, (seconds / 60) % 60, 2);
    out.push_back(':');
    appendPadded(out, seconds % 60, 2);
    out.push_back('.');
    const qint64 fraction = ofDay % kMicrosPerSecond;
    // Milliseconds are written even when zero; the three microsecond digits follow only when they
    // are not all zero. So 123000 gives ".123" and 123456 gives ".123456".
    appendPadded(out, fraction / 1000, 3);
    if (fraction % 1000 != 0) appendPadded(out, fraction % 1000, 3);
}

// `micros` must already count from the epoch in UTC, because the "Z" is added without any
// conversion.
template <typename Out>
void appendIsoUtc(Out& out, qint64 micros) {
    appendWallClock(out, micros, 'T', true);
    out.push_back('Z');
}

// Digits below a microsecond are dropped: 1999 nanoseconds count as 1 microsecond. Two stamps that
// differ only there get the same canonical text and so the same hash.
qint64 timestampMicros(const rt::Timestamp& stamp) {
    return stamp.seconds * kMicrosPerSecond + stamp.nanoseconds / 1000;
}

// ---- numbers ----

// Appends the canonical text of a double: shortest round-trip digits, in
// plain notation from 1e-6 to below 1e21, else as d.ddde±X.
template <typename Out>
void appendDoubleText(Out& out, double value) {
    // NaN, the infinities and zero are handled before the digit splitting below, which expects a
    // finite, non-zero number.
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-Infinity" : "Infinity";
        return;
    }
    // Both zeros compare equal to 0, so the sign bit has to tell them apart. They get different
    // text and therefore different hashes.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buffer[64];
    // Without a precision argument, to_chars gives the fewest digits that read back as the same
    // double. Scientific form puts one digit before the point, which makes the split below
    // uniform.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    (void)ec;
    // Shortest digits "d[.ddd]e±XX" split into sign, digits and exponent.
    const char* p = buffer;
    if (*p == '-') {
        out.push_back('-');
        ++p;
    }
    char digits[32];
    int count = 0;
    // Collects the digits without the point, so "1.25e+01" leaves "125" and a count of 3. A double
    // needs at most 17 digits, well within the buffer.
    while (p < end && *p != 'e') {
        if (*p != '.') digits[count++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars rejects a leading plus sign, so it is stepped over; a minus sign is left for it
    // to read.
    if (p < end) std::from_chars(p[1] == '+' ? p + 2 : p + 1, end, exponent);
    if (exponent >= -6 && exponent < 21) {
        const int point = exponent + 1;  // digits before the decimal point
        // Values below 1 need zeros after the point. For 0.05 the digit is "5" and the exponent
        // -2, so `point` is -1 and one zero goes in: "0.05".
        if (point <= 0) {
            out += "0.";
            out.append(static_cast<size_t>(-point), '0');
            out.append(digits, static_cast<size_t>(count));
        } else if (point >= count) {
            // Whole numbers are filled up with zeros and keep a ".0". For 150 the digits are "15"
            // and `point` is 3, giving "150.0". The suffix keeps a double distinct from the
            // integer 150 in the hashed text.
            out.append(digits, static_cast<size_t>(count));
            out.append(static_cast<size_t>(point - count), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: "125" with `point` 2 gives "12.5".
            out.append(digits, static_cast<size_t>(point));
            out.push_back('.');
            out.append(digits + point, static_cast<size_t>(count - point));
        }
        return;
    }
    // Very large or very small values keep an exponent without padding zeros: 1.5e-7 stays
    // "1.5e-7", and 1e21 becomes "1e+21" with no fraction.
    out.push_back(digits[0]);
    if (count > 1) {
        out.push_back('.');
        out.append(digits + 1, static_cast<size_t>(count - 1));
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    char exponentDigits[8];
    auto [exponentEnd, exponentError] =
        std::to_chars(exponentDigits, exponentDigits + sizeof exponentDigits, exponent < 0 ? -exponent : exponent);
    (void)exponentError;
    out.append(exponentDigits, static_cast<size_t>(exponentEnd - exponentDigits));
}

std::string doubleText(double value) {
    std::string out;
    appendDoubleText(out, value);
    return out;
}

// ---- text ----

void appendUtf8(std::string& out, QStringView text) {
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        // Widened to 32 bits so that a joined surrogate pair fits in the same variable as a single
        // unit.
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[i + 1].unicode());
            // The low half of the pair is used up here; without this step the next round would see
            // it as a lone surrogate.
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;  // a lone surrogate has no UTF-8 form
        }
        if (c < 0x800) {
            // Each branch writes the lead byte and any middle bytes; the shared line after them
            // writes the last six bits.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

template <typename Out>
void appendEscapeU(Out& out, unsigned code) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    out.push_back(kHex[(code >> 12) & 0xf]);
    out.push_back(kHex[(code >> 8) & 0xf]);
    out.push_back(kHex[(code >> 4) & 0xf]);
    out.push_back(kHex[code & 0xf]);
}

// A JSON string: quotes, backslashes and control characters escaped, lone
// surrogates as \u escapes, everything else as UTF-8. One pass over the UTF-16
// units; plain ASCII goes straight through.
template <typename Out>
void appendJsonString(Out& out, QStringView text) {
    out.push_back('"');
    const char16_t* units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = units[i];
        if (c < 0x80) {
            // The common case leaves first. Only control characters, the quote and the backslash
            // reach the switch below.
            if (c >= 0x20 && c != '"' && c != '\\') {
                out.push_back(static_cast<char>(c));
                continue;
            }
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default: appendEscapeU(out, c); break;
            }
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (!QChar::isSurrogate(c)) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            // The pre-increment reads the low half and moves the loop past it in one step.
            const char32_t code = QChar::surrogateToUcs4(c, units[++i]);
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            // Differs from appendUtf8, which replaces a lone surrogate with U+FFFD. Here the
            // unit's own value survives, so strings with different lone surrogates stay distinct
            // in the hash.
            appendEscapeU(out, c);  // a lone surrogate has no UTF-8 form
        }
    }
    out.push_back('"');
}

// A view into the string's own buffer, valid only while `text` lives and is not changed. Comparing
// such views orders keys by raw code units, independent of locale.
std::u16string_view utf16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size())};
}

// Compact JSON of a value with every date in canonical ISO-8601 UTC text.
// `sortKeys` gives the canonical text; without it maps keep their own order.
template <typename Out>
class JsonWriter {
public:
    JsonWriter(Out& out, bool sortKeys) : _out(out), _sortKeys(sortKeys) {}

    // Writes one value and calls itself for nested lists and maps. The conversions must match
    // canonicalize, which applies the same rules to a value tree instead of text.
    void write(const rt::Value& value) {
        switch (value.kind()) {
            case rt::Value::Kind::Null: _out += "null"; break;
            case rt::Value::Kind::Bool: _out += *value.ifBool() ? "true" : "false"; break;
            case rt::Value::Kind::Int: {
                // Integers carry no fraction, so 3 and 3.0 are written as "3" and "3.0" and hash
                // differently.
                char digits[24];
                auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *value.ifInt());
                (void)ec;
                _out.append(digits, static_cast<size_t>(end - digits));
                break;
            }
            case rt::Value::Kind::Double: appendDoubleText(_out, *value.ifDouble()); break;
            case rt::Value::Kind::Text: appendJsonString(_out, *value.ifText()); break;
            case rt::Value::Kind::Bytes: {
                const QByteArray& bytes = value.asBytes();
                // Bytes become a list of numbers from 0 to 255, so two bytes 0x01 0xff are written
                // as [1,255]. Four characters are enough for each number.
                _out.push_back('[');
                for (qsizetype i = 0; i < bytes.size(); ++i) {
                    if (i) _out.push_back(',');
                    char digits[4];
                    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned char>(bytes[i]));
                    (void)ec;
                    _out.append(digits, static_cast<size_t>(end - digits));
                }
                _out.push_back(']');
                break;
            }
            case rt::Value::Kind::DateTime:
                _out.push_back('"');
                // A DateTime, a Timestamp and a text that holds the same canonical date all write
                // the same bytes. Changing only the type a date is stored as therefore leaves the
                // hash alone, down to the microsecond.
                appendIsoUtc(_out, value.ifDateTime()->microsecondsSinceEpoch());
                _out.push_back('"');
                break;
            case rt::Value::Kind::Timestamp:
                _out.push_back('"');
                appendIsoUtc(_out, timestampMicros(*value.ifTimestamp()));
                _out.push_back('"');
                break;
            case rt::Value::Kind::List: {
                _out.push_back('[');
                bool first = true;
                for (const rt::Value& item : *value.ifList()) {
                    if (!first) _out.push_back(',');
                    first = false;
                    write(item);
                }
                _out.push_back(']');
                break;
            }
            case rt::Value::Kind::Map: writeMap(*value.ifMap()); break;
        }
    }

private:
    void writeMap(const rt::Map& map) {
        _out.push_back('{');
        const auto& entries = map.entries();
        // Fewer than two entries are in order already, so the sort is skipped for them as well.
        if (!_sortKeys || entries.size() < 2) {
            bool first = true;
            for (const auto& entry : entries) writeEntry(entry, first);
        } else {
            // Record maps are small: sort positions on the stack when they fit.
            constexpr size_t kOnStack = 48;
            std::uint32_t local[kOnStack];
            std::vector<std::uint32_t> heap;
            std::uint32_t* sorted = local;
            // `sorted` points into whichever buffer is in use. The vector gets its full size here
            // and must not grow afterwards, or the pointer would dangle.
            if (entries.size() > kOnStack) {
                heap.resize(entries.size());
                sorted = heap.data();
            }
            for (size_t i = 0; i < entries.size(); ++i) sorted[i] = static_cast<std::uint32_t>(i);
            // By UTF-16 code units, compared inline: the sort is most of a small record's hash.
            std::sort(sorted, sorted + entries.size(), [&entries](std::uint32_t a, std::uint32_t b) {
                return utf16(entries[a].first) < utf16(entries[b].first);
            });
            bool first = true;
            for (size_t i = 0; i < entries.size(); ++i) writeEntry(entries[sorted[i]], first);
        }
        _out.push_back('}');
    }

    // `first` is shared by the whole map through the reference, so only the entries after the
    // first get a comma.
    void writeEntry(const rt::Map::Entry& entry, bool& first) {
        if (!first) _out.push_back(',');
        first = false;
        appendJsonString(_out, entry.first);
        _out.push_back(':');
        write(entry.second);
    }

    // Borrowed, not owned: the sink or string must outlive the writer, and callers read the result
    // from it afterwards.
    Out& _out;
    bool _sortKeys;
};

// Gives the same hash as canonicalJson followed by fnv1a64Bytes, but without building the text.
QString hashOfCanonical(const rt::Value& value) {
    FnvSink sink;
    JsonWriter<FnvSink>(sink, true).write(value);
    return hexDigits(sink.hash());
}

// ---- natural keys ----

void appendKeyText(std::string& out, const rt::Value& value);

void appendLocalWallClock(std::string& out, const rt::DateTime& value) {
    const qint64 micros = value.microsecondsSinceEpoch();
    // The offset is looked up for this very instant, so daylight saving time is taken into
    // account. With an offset of 3600 seconds, 12:00 UTC is written as 13:00, with no zone mark.
    const qint64 offsetSeconds =
        QDateTime::fromMSecsSinceEpoch(value.millisecondsSinceEpoch(), Qt::LocalTime).offsetFromUtc();
    appendWallClock(out, micros + offsetSeconds * kMicrosPerSecond, ' ', false);
}

// Writes a value as plain readable text for keys, unlike JsonWriter: text has no quotes or
// escapes, maps keep their own order and dates use a space instead of "T". Record ids hash this
// form, so altering a branch renames the records whose keys pass through it.
void appendKeyText(std::string& out, const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::Null: out += "null"; break;
        case rt::Value::Kind::Bool: out += *value.ifBool() ? "true" : "false"; break;
        case rt::Value::Kind::Int: out += std::to_string(*value.ifInt()); break;
        case rt::Value::Kind::Double: appendDoubleText(out, *value.ifDouble()); break;
        case rt::Value::Kind::Text: appendUtf8(out, *value.ifText()); break;
        case rt::Value::Kind::DateTime: {
            const rt::DateTime& date = *value.ifDateTime();
            // Only UTC dates end in "Z"; others are shown in the machine's local time.
            if (date.isUtc()) {
                appendWallClock(out, date.microsecondsSinceEpoch(), ' ', false);
                out.push_back('Z');
            } else {
                appendLocalWallClock(out, date);
            }
            break;
        }
        case rt::Value::Kind::Timestamp: {
            const rt::Timestamp& stamp = *value.ifTimestamp();
            // A Timestamp is spelled out field by field, so its key differs from that of a
            // DateTime at the same instant, although their canonical JSON is equal.
            out += "Timestamp(seconds=" + std::to_string(stamp.seconds) +
                   ", nanoseconds=" + std::to_string(stamp.nanoseconds) + ")";
            break;
        }
        case rt::Value::Kind::Bytes:
        case rt::Value::Kind::List: {
            // Keys are never lists; written the way a list prints itself.
            const rt::List items = value.isList() ? value.asList() : canonicalize(value).asList();
            out.push_back('[');
            bool first = true;
            for (const rt::Value& item : items) {
                if (!first) out += ", ";
                first = false;
                appendKeyText(out, item);
            }
            out.push_back(']');
            break;
        }
        case rt::Value::Kind::Map: {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : *value.ifMap()) {
                if (!first) out += ", ";
                first = false;
                appendUtf8(out, key);
                out += ": ";
                appendKeyText(out, item);
            }
            out.push_back('}');
            break;
        }
    }
}

// Treats a stored null like an absent key, so that the next candidate gets its turn. Empty text
// still counts as present. The pointer belongs to `map`.
const rt::Value* present(const rt::Map& map, const QString& key) {
    const rt::Value* value = map.find(key);
    return value && !value->isNull() ? value : nullptr;
}

// The natural key of a record as UTF-8 text, before trimming; none when the
// field has no key.
std::optional<std::string> naturalKey(const QString& field, const rt::Map& record) {
    std::string key;
    if (field == QLatin1String("products")) {
        // The first non-null field wins. A blank productCode is still chosen over the barcode; it
        // trims to nothing, and businessChildIdOf then names the product by position.
        const rt::Value* value = present(record, QStringLiteral("productCode"));
        if (!value) value = present(record, QStringLiteral("barcode"));
        if (!value) value = present(record, QStringLiteral("name"));
        if (!value) return std::nullopt;
        appendKeyText(key, *value);
        return key;
    }
    if (field == QLatin1String("recentSales")) {
        const rt::Value* receipt = present(record, QStringLiteral("receipt"));
        // The reference counts only when the receipt is a map. Otherwise the sale falls back to
        // its timestamp and title joined by a dash.
        const rt::Value* reference =
            receipt && receipt->isMap() ? present(receipt->asMap(), QStringLiteral("reference")) : nullptr;
        if (reference) {
            appendKeyText(key, *reference);
            return key;
        }
        appendKeyText(key, record.value(QStringLiteral("timestamp")));
        key.push_back('-');
        appendKeyText(key, record.value(QStringLiteral("title")));
        return key;
    }
    if (field == QLatin1String("auditLog")) {
        // The dashes make this key non-empty even when the parts are blank, so an audit entry
        // never gets a positional id.
        appendKeyText(key, record.value(QStringLiteral("timestamp")));
        key.push_back('-');
        appendKeyText(key, record.value(QStringLiteral("productCode")));
        key.push_back('-');
        appendKeyText(key, record.value(QStringLiteral("action")));
        return key;
    }
    // Reached by the remaining fields. Names outside childFields have no key, nor do records whose
    // id is absent or null.
    if (!isChildField(field)) return std::nullopt;
    const rt::Value* id = present(record, QStringLiteral("id"));
    if (!id) return std::nullopt;
    appendKeyText(key, *id);
    return key;
}

// Trims white space as QString::trimmed does, on UTF-8 text.
std::string trimmedUtf8(const std::string& text) {
    // Goes through QString because white space outside ASCII, such as the no-break space, takes
    // several bytes in UTF-8.
    const QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
    std::string out;
    out.reserve(text.size());
    appendUtf8(out, trimmed);
    return out;
}

// The ASCII characters that QString::trimmed strips. The two trimming paths must agree on this
// set, or an ASCII key would get a different id.
bool isAsciiBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    // Pure ASCII keys (nearly all) trim without a round trip through QString.
    for (unsigned char c : text)
        if (c >= 0x80) return trimmedUtf8(text);
    // Blank text moves `begin` up to `end`, so the result is empty and the caller falls back to
    // the positional id.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isAsciiBlank(text[begin])) ++begin;
    while (end > begin && isAsciiBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// True for keys that the core hash leaves out: the sync bookkeeping listed here and the record
// lists. Changes to those alone do not alter the core hash.
bool isMissingKeyOfCore(const QString& key) {
    static const QStringList kSyncKeys{QStringLiteral("id"),        QStringLiteral("_clientUpdatedAt"),
                                       QStringLiteral("ownerId"),   QStringLiteral("_revision"),
                                       QStringLiteral("_schemaVersion"), QStringLiteral("_catalogSyncCursor")};
    return kSyncKeys.contains(key) || isChildField(key);
}

// An empty result means the field has no date to sort by, and compareChildren then orders by name.
QString dateKeyOf(const QString& field) {
    if (field == QLatin1String("recentSales") || field == QLatin1String("auditLog")) return QStringLiteral("timestamp");
    if (field == QLatin1String("purchaseOrders") || field == QLatin1String("customers")) return QStringLiteral("created");
    if (field == QLatin1String("stockTransfers") || field == QLatin1String("expenses") ||
        field == QLatin1String("ownerWithdrawals") || field == QLatin1String("stockDispositions") ||
        field == QLatin1String("stockCounts"))
        return QStringLiteral("createdAt");
    return {};
}

// Names that are not text are written as key text first. A missing or null name gives an empty
// string, which sorts before the named records.
QString lowerName(const rt::Map& map) {
    const rt::Value* name = map.find(QStringLiteral("name"));
    if (!name || name->isNull()) return {};
    std::string text;
    appendKeyText(text, *name);
    return QString::fromStdString(text).toLower();
}

}  // namespace

// Pairs each workspace key with its collection name. They differ for recentSales, stored as
// "sales", and auditLog, stored as "auditEntries". The list is built on first use and lives as
// long as the program, so callers may keep the reference.
const QList<ChildField>& childFields() {
    static const QList<ChildField> kFields{
        {QStringLiteral("products"), QStringLiteral("products")},
        {QStringLiteral("recentSales"), QStringLiteral("sales")},
        {QStringLiteral("auditLog"), QStringLiteral("auditEntries")},
        {QStringLiteral("suppliers"), QStringLiteral("suppliers")},
        {QStringLiteral("purchaseOrders"), QStringLiteral("purchaseOrders")},
        {QStringLiteral("stockTransfers"), QStringLiteral("stockTransfers")},
        {QStringLiteral("stockDispositions"), QStringLiteral("stockDispositions")},
        {QStringLiteral("stockCounts"), QStringLiteral("stockCounts")},
        {QStringLiteral("customers"), QStringLiteral("customers")},
        {QStringLiteral("expenses"), QStringLiteral("expenses")},
        {QStringLiteral("ownerWithdrawals"), QStringLiteral("ownerWithdrawals")},
        {QStringLiteral("spaServices"), QStringLiteral("spaServices")},
        {QStringLiteral("spaStaff"), QStringLiteral("spaStaff")},
        {QStringLiteral("spaResources"), QStringLiteral("spaResources")},
        {QStringLiteral("spaAppointments"), QStringLiteral("spaAppointments")},
    };
    return kFields;
}

// Derived from childFields in the same order, so a new record list has to be added only there.
const QStringList& childFieldNames() {
    static const QStringList kNames = [] {
        QStringList names;
        for (const ChildField& child : childFields()) names.append(child.field);
        return names;
    }();
    return kNames;
}

bool isChildField(const QString& field) { return childCollection(field).has_value(); }

std::optional<QString> childCollection(const QString& field) {
    for (const ChildField& child : childFields())
        if (child.field == field) return child.collection;
    return std::nullopt;
}

// Hashes the bytes as given. Use fnv1a64 for a QString, which is encoded as UTF-8 first; both
// agree when the bytes are that encoding.
QString fnv1a64Bytes(const QByteArray& utf8) {
    return hexDigits(fnv1a(utf8.constData(), static_cast<size_t>(utf8.size())));
}

QString fnv1a64(const QString& text) {
    std::string utf8;
    // A lower bound: each non-ASCII character needs more bytes than units, and the string then
    // grows by itself.
    utf8.reserve(static_cast<size_t>(text.size()));
    appendUtf8(utf8, text);
    return hexDigits(fnv1a(utf8.data(), utf8.size()));
}

// Builds the canonical form as a value: sorted maps, bytes as number lists, dates as ISO text.
// Numbers, text, booleans and null come back unchanged.
rt::Value canonicalize(const rt::Value& value) {
    switch (value.kind()) {
        case rt::Value::Kind::Map: {
            const auto& entries = value.ifMap()->entries();
            // Sorts pointers so that entries are not copied before they are converted. They point
            // into `value`, which stays alive and unchanged during the call.
            std::vector<const rt::Map::Entry*> sorted;
            sorted.reserve(entries.size());
            for (const auto& entry : entries) sorted.push_back(&entry);
            std::sort(sorted.begin(), sorted.end(),
                      [](const rt::Map::Entry* a, const rt::Map::Entry* b) { return a->first < b->first; });
            rt::Map out;
            out.reserve(static_cast<qsizetype>(sorted.size()));
            for (const rt::Map::Entry* entry : sorted) out.insert(entry->first, canonicalize(entry->second));
            return out;
        }
        case rt::Value::Kind::List: {
            rt::List out;
            out.reserve(value.ifList()->size());
            for (const rt::Value& item : *value.ifList()) out.append(canonicalize(item));
            return out;
        }
        case rt::Value::Kind::Bytes: {
            rt::List out;
            for (char byte : value.asBytes()) out.append(static_cast<int>(static_cast<unsigned char>(byte)));
            return out;
        }
        case rt::Value::Kind::DateTime: {
            std::string text;
            appendIsoUtc(text, value.ifDateTime()->microsecondsSinceEpoch());
            return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
        case rt::Value::Kind::Timestamp: {
            std::string text;
            appendIsoUtc(text, timestampMicros(*value.ifTimestamp()));
            return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
        }
        default: return value;
    }
}

QByteArray canonicalJson(const rt::Value& value) {
    std::string text;
    JsonWriter<std::string>(text, true).write(value);
    return QByteArray::fromStdString(text);
}

QString canonicalDouble(double value) { return QString::fromStdString(doubleText(value)); }

QString normalizedBusinessContentHash(const rt::Map& map) { return hashOfCanonical(map); }

// Wraps the item in a one-entry map, so the number 5 is hashed as {"value":5}. The result is
// therefore not the hash of the bare item.
QString normalizedListItemHash(const rt::Value& item) { return hashOfCanonical(rt::Map{{QStringLiteral("value"), item}}); }

QString naturalKeyText(const rt::Value& value) {
    std::string text;
    appendKeyText(text, value);
    return QString::fromStdString(text);
}

// Finds a record's id in three steps: a sale's own saleId, then the hash of its trimmed natural
// key, then its position with its content. The second result tells the caller that the last step
// was used.
BusinessChildId businessChildIdOf(const QString& field, const rt::Map& record, qsizetype index) {
    if (field == QLatin1String("recentSales")) {
        const QString* saleId = record.value(QStringLiteral("saleId")).ifText();
        // A saleId is taken as it stands, with no prefix, trimming or hashing.
        if (saleId && !saleId->isEmpty()) return {*saleId, false};
    }
    const std::optional<std::string> key = naturalKey(field, record);
    std::string text = key ? trimmed(*key) : std::string();
    const bool positional = text.empty();
    if (positional) {
        // No key: the record's position and its whole map name it.
        text = std::to_string(index) + "-";
        // Written in the map's own key order, unlike the content hash. The id therefore changes
        // when the record moves, when a field changes, or when the same fields come in another
        // order.
        JsonWriter<std::string>(text, false).write(record);
    }
    return {childIdText(field, fnv1a(text.data(), text.size())), positional};
}

QString normalizedBusinessChildId(const QString& field, const rt::Map& record, qsizetype index) {
    return businessChildIdOf(field, record, index).id;
}

QString normalizedBusinessCoreHash(const rt::Map& workspace) {
    rt::Map core;
    core.reserve(workspace.size());
    for (const auto& [key, value] : workspace)
        if (!isMissingKeyOfCore(key)) core.insert(key, value);
    // The hash sorts keys itself, so the order in which the core was filled does not matter.
    return normalizedBusinessContentHash(core);
}

// Drops only the record lists. Sync keys such as ownerId and _revision stay in, unlike in the core
// hash.
rt::Map normalizedBusinessCreatePayload(const rt::Map& map) {
    rt::Map payload;
    payload.reserve(map.size());
    for (const auto& [key, value] : map)
        if (!isChildField(key)) payload.insert(key, value);
    return payload;
}

rt::List normalizedSalesWithCachedFallback(const std::optional<rt::List>& cachedSales, const rt::List& cloudSales) {
    QHash<QString, qsizetype> positions;
    std::vector<rt::Map> sales;
    // Adds a sale or, when its id is already known, replaces the earlier one in the same slot.
    // `positions` maps each id to its index in `sales`, which holds because entries are never
    // removed.
    auto enter = [&](const rt::Map& sale, qsizetype index) {
        const QString id = normalizedBusinessChildId(QStringLiteral("recentSales"), sale, index);
        const auto found = positions.constFind(id);
        if (found != positions.constEnd()) {
            sales[static_cast<size_t>(*found)] = sale;
            return;
        }
        positions.insert(id, static_cast<qsizetype>(sales.size()));
        sales.push_back(sale);
    };
    // Cached sales go in first so that a cloud sale with the same id overwrites its cached copy.
    // Cached sales the cloud list lacks are kept.
    if (cachedSales) {
        // Entries that are not maps are skipped but still use up an index, so positional ids
        // follow the place in the source list.
        for (qsizetype i = 0; i < cachedSales->size(); ++i)
            if (const rt::Map* sale = cachedSales->at(i).ifMap()) enter(*sale, i);
    }
    for (qsizetype i = 0; i < cloudSales.size(); ++i)
        if (const rt::Map* sale = cloudSales.at(i).ifMap()) enter(*sale, i);

    // Each date is read once, before sorting, and only small pairs are moved instead of whole
    // records.
    std::vector<std::pair<qint64, size_t>> order;
    order.reserve(sales.size());
    for (size_t i = 0; i < sales.size(); ++i)
        order.emplace_back(dateFromRaw(sales[i].value(QStringLiteral("timestamp"))).microsecondsSinceEpoch(), i);
    // Newest first. The stable sort keeps sales of the same microsecond in the order they were
    // entered. With cached A at 10 and B at 20, and a cloud A at 30, the result is A at 30, then B
    // at 20.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    rt::List out;
    out.reserve(static_cast<qsizetype>(order.size()));
    for (const auto& [when, i] : order) out.append(sales[i]);
    return out;
}

rt::List normalizedProductsWithLegacyFallback(const std::optional<rt::List>& legacyProducts,
                                              const rt::List& cloudProducts) {
    // All or nothing: a single cloud product makes the legacy list irrelevant, and the two are
    // never merged. Cloud items are returned unfiltered, while legacy items that are not maps are
    // dropped.
    if (!cloudProducts.isEmpty()) return cloudProducts;
    rt::List out;
    if (!legacyProducts) return out;
    for (const rt::Value& item : *legacyProducts)
        if (item.isMap()) out.append(item);
    return out;
}

rt::DateTime dateFromRaw(const rt::Value& raw) {
    if (const rt::Timestamp* stamp = raw.ifTimestamp()) return stamp->toDateTime();
    if (const rt::DateTime* date = raw.ifDateTime()) return *date;
    if (const QString* text = raw.ifText()) {
        if (const std::optional<rt::DateTime> parsed = rt::iso_date::tryParse(*text)) return *parsed;
    }
    // Anything unreadable, including null and plain numbers, counts as the epoch. Such records end
    // up behind those dated after 1970 when sorting newest first.
    return rt::DateTime::utc(0);
}

// Returns a negative number when `a` belongs before `b`. Dated fields put the later date first:
// 200 against 100 gives -1. The others sort by lower-cased name, ascending.
int compareChildren(const QString& field, const rt::Map& a, const rt::Map& b) {
    const QString dateKey = dateKeyOf(field);
    if (!dateKey.isEmpty()) {
        const qint64 left = dateFromRaw(a.value(dateKey)).microsecondsSinceEpoch();
        const qint64 right = dateFromRaw(b.value(dateKey)).microsecondsSinceEpoch();
        // Compares instead of subtracting, because a difference of two 64-bit values could not be
        // returned safely as an int.
        return right < left ? -1 : (right > left ? 1 : 0);
    }
    return lowerName(a).compare(lowerName(b));
}

}  // namespace firestore_business_repository

}  // namespace quorvel_app
