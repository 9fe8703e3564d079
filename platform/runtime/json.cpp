#include "platform/runtime/json.h"
#include "platform/runtime/json_stream.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/work_pool.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <QtConcurrent/QtConcurrentMap>

#include <atomic>
#include <exception>
#include <numeric>

namespace rt::json {
namespace {

constexpr int kMaxDepth = 512;
// Bounds the key cache when maps are keyed by ids rather than field names.
constexpr size_t kMaxSharedKeys = 1024;
// Longer keys and texts are rarely repeated ones; they are read on their own.
constexpr qsizetype kMaxSharedLength = 64;

}  // namespace

namespace detail {

// ---- writer ------------------------------------------------------------

// Output collected in fixed-size chunks and joined once at the end: growing
// one buffer to a workspace's megabytes would copy it over and over. Given a
// sink, it instead hands each full chunk to the sink and reuses it, so a
// document of any size needs one chunk of memory.
class Output {
public:
    Output() = default;
    explicit Output(StreamWriter::Sink sink) : _sink(std::move(sink)) {}

    void push_back(char c) {
        if (_pos == _limit) grow(1);
        *_pos++ = c;
    }
    void append(const char* text, size_t n) { 
        std::memcpy(room(n), text, n);
        _pos += n;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
    // Space for `n` more bytes at the returned position; commit with advance(n).
    char* room(size_t n) {
        if (static_cast<size_t>(_limit - _pos) < n) grow(n);
        return _pos;
    }
    void advance(size_t n) { _pos += n; }

    // Hands what is written so far to the sink.
    void flush() {
        if (_chunks.empty()) return;
        char* start = _chunks.back().data.get();
        if (_pos > start) _sink(start, static_cast<qsizetype>(_pos - start));
        _pos = start;
    }

    QByteArray take() {
        closeChunk();
        size_t total = 0;
        for (const auto& chunk : _chunks) total += chunk.used;
        QByteArray out(static_cast<qsizetype>(total), Qt::Uninitialized);
        char* dst = out.data();
        for (const auto& chunk : _chunks) {
            std::memcpy(dst, chunk.data.get(), chunk.used);
            dst += chunk.used;
        }
        _chunks.clear();
        return out;
    }

private:
    static constexpr size_t kChunkSize = 64 * 1024;
    struct Chunk {
        std::unique_ptr<char[]> data;
        size_t used = 0;
    };

    void closeChunk() {
        if (!_chunks.empty()) _chunks.back().used = static_cast<size_t>(_pos - _chunks.back().data.get());
    }
    void grow(size_t n) {
        if (_sink) {
            flush();
            if (!_chunks.empty() && static_cast<size_t>(_limit - _pos) >= n) return;
            _chunks.clear();  // too small for `n` (and empty after the flush)
        }
        closeChunk();
        const size_t size = std::max(kChunkSize, n);
        _chunks.push_back({std::unique_ptr<char[]>(new char[size]), 0});
        _pos = _chunks.back().data.get();
        _limit = _pos + size;
    }

    StreamWriter::Sink _sink;  // with a sink, _chunks holds one chunk at most
    std::vector<Chunk> _chunks;
    char* _pos = nullptr;
    char* _limit = nullptr;
};

class Writer {
public:
    explicit Writer(bool datesAsUtcText = false) : _datesAsUtcText(datesAsUtcText) {}
    Writer(bool datesAsUtcText, StreamWriter::Sink sink) : _datesAsUtcText(datesAsUtcText), _out(std::move(sink)) {}
    QByteArray take() { return _out.take(); }
    void flush() { _out.flush(); }
    void punctuation(char c) { _out.push_back(c); }
    void raw(const QByteArray& text) { _out.append(text.constData(), size_t(text.size())); }
    void key(const QString& text) {
        writeString(text);
        _out.push_back(':');
    }

    // `depth` counts the lists and maps around `value`.
    void write(const Value& value, int depth) {
        if ((value.isList() || value.isMap()) && depth >= kMaxDepth)
            throw FormatException(QStringLiteral("Cannot write JSON nested deeper than %1 levels").arg(kMaxDepth));
        switch (value.kind()) {
        case Value::Kind::Null: _out.append("null", 4); break;
        case Value::Kind::Bool: _out.append(value.asBool() ? "true" : "false"); break;
        case Value::Kind::Int: writeInt(*value.ifInt()); break;
        case Value::Kind::Double: writeDouble(*value.ifDouble()); break;
        case Value::Kind::Text: writeString(*value.ifText()); break;
        case Value::Kind::DateTime:
            writeIso(iso_date::format(_datesAsUtcText ? value.ifDateTime()->toUtc() : *value.ifDateTime()));
            break;
        case Value::Kind::Timestamp:
            if (!_datesAsUtcText)
                throw FormatException(QStringLiteral("Cannot write a %1 value as JSON").arg(describeKind(value)));
            writeIso(iso_date::format(value.ifTimestamp()->toDateTime()));
            break;
        case Value::Kind::Bytes:
            throw FormatException(QStringLiteral("Cannot write a %1 value as JSON").arg(describeKind(value)));
        case Value::Kind::List: {
            _out.push_back('[');
            bool first = true;
            for (const Value& item : *value.ifList()) {
                if (!first) _out.push_back(',');
                first = false;
                write(item, depth + 1);
            }
            _out.push_back(']');
            break;
        }
        case Value::Kind::Map: {
            _out.push_back('{');
            bool first = true;
            for (const auto& [key, item] : *value.ifMap()) {
                if (!first) _out.push_back(',');
                first = false;
                writeString(key);
                _out.push_back(':');
                write(item, depth + 1);
            }
            _out.push_back('}');
            break;
        }
        }
    }

private:
    void writeIso(const QString& text) {
        // ISO text is plain ASCII: nothing to escape.
        _out.push_back('"');
        for (const QChar c : text) _out.push_back(static_cast<char>(c.unicode()));
        _out.push_back('"');
    }

    void writeInt(std::int64_t v) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, v);
        _out.append(buf, static_cast<size_t>(res.ptr - buf));
    }

    void writeDouble(double v) {
        if (!std::isfinite(v))
            throw FormatException(QStringLiteral("Cannot write the non-finite number %1 as JSON").arg(v));
        char buf[40];
        const auto res = std::to_chars(buf, buf + sizeof buf - 2, v);
        char* end = res.ptr;
        // Keep doubles recognisable as doubles when read back: 5.0, not 5.
        if (std::memchr(buf, '.', end - buf) == nullptr && std::memchr(buf, 'e', end - buf) == nullptr) {
            *end++ = '.';
            *end++ = '0';
        }
        _out.append(buf, static_cast<size_t>(end - buf));
    }

    void writeString(const QString& text) {
        static constexpr char kHex[] = "0123456789abcdef";
        _out.push_back('"');
        const char16_t* p = reinterpret_cast<const char16_t*>(text.constData());
        const char16_t* const end = p + text.size();
        while (p < end) {
            // Plain ASCII runs go out in one append.
            const char16_t* run = p;
            while (p < end && *p >= 0x20 && *p < 0x80 && *p != u'"' && *p != u'\\') ++p;
            if (p > run) {
                const size_t n = static_cast<size_t>(p - run);
                char* dst = _out.room(n);
                for (size_t i = 0; i < n; ++i) dst[i] = static_cast<char>(run[i]);
                _out.advance(n);
            }
            if (p >= end) break;
            const char16_t c = *p++;
            if (c < 0x80) {
                switch (c) {
                case u'"': _out.append("\\\"", 2); break;
                case u'\\': _out.append("\\\\", 2); break;
                case u'\b': _out.append("\\b", 2); break;
                case u'\f': _out.append("\\f", 2); break;
                case u'\n': _out.append("\\n", 2); break;
                case u'\r': _out.append("\\r", 2); break;
                case u'\t': _out.append("\\t", 2); break;
                default: {
                    const char esc[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                    _out.append(esc, 6);
                }
                }
                continue;
            }
            char32_t cp = c;
            if (c >= 0xD800 && c <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
                cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(*p) - 0xDC00);
                ++p;
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
            }
            appendUtf8(cp);
        }
        _out.push_back('"');
    }

    void appendUtf8(char32_t cp) {
        char buf[4];
        int n;
        if (cp < 0x800) {
            buf[0] = static_cast<char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 3;
        } else {
            buf[0] = static_cast<char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
            n = 4;
        }
        _out.append(buf, static_cast<size_t>(n));
    }

    const bool _datesAsUtcText;
    Output _out;
};

// ---- parser ------------------------------------------------------------

// Recursive descent straight over the UTF-8 bytes. Nesting is bounded by
// kMaxDepth, so the recursion depth is too.
class Parser {
public:
    Parser(const char* data, qsizetype size)
        : _begin(data), _p(data), _end(data + size), _shareTexts(size >= kShareTextsFrom) {}

    Value parseDocument() {
        skipSpace();
        Value value = parseValue(0);
        finish();
        return value;
    }

    void finish() {
        skipSpace();
        if (_p != _end) fail("unexpected text after the value");
    }

    // The first character of the next value, after white space; 0 at the end.
    char peek() {
        skipSpace();
        return _p < _end ? *_p : '\0';
    }

    // Consumes the '[' or '{' the caller has peeked; `depth` is the nesting
    // of the container it opens.
    void enter(int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        ++_p;
    }

    // Steps to the next entry of an open map or list: true when one follows,
    // false after its closing bracket. `first` is true for the first call.
    bool next(bool first, char close) {
        skipSpace();
        if (_p >= _end) fail("unexpected end of input");
        if (*_p == close) {
            ++_p;
            return false;
        }
        if (!first) {
            if (*_p != ',') fail(close == '}' ? "expected ',' or '}'" : "expected ',' or ']'");
            ++_p;
            skipSpace();
        }
        return true;
    }

    // The key of a map entry and its ':'.
    QString entryKey() {
        if (_p >= _end || *_p != '"') fail("expected a key in double quotes");
        QString key = parseKey();
        skipSpace();
        if (_p >= _end || *_p != ':') fail("expected ':'");
        ++_p;
        skipSpace();
        return key;
    }

    Value parseValue(int depth) {
        skipSpace();
        return parseValueHere(depth);
    }

    // Steps over the next value, checking its brackets and quotes only (its
    // text is checked when the span is read); where it lies in the input.
    std::pair<qsizetype, qsizetype> skipValue(int depth) {
        skipSpace();
        const char* start = _p;
        if (_p >= _end) fail("unexpected end of input");
        if (*_p == '"') {
            skipString();
        } else if (*_p == '{' || *_p == '[') {
            int level = 0;
            while (true) {
                _p = nextStructural(_p, _end);
                if (_p >= _end) fail("unexpected end of input");
                const char c = *_p;
                if (c == '"') {
                    skipString();
                    continue;
                }
                if (c == '{' || c == '[') {
                    if (depth + ++level > kMaxDepth) fail("nesting too deep");
                } else if (--level == 0) {
                    ++_p;
                    break;
                }
                ++_p;
            }
        } else {
            parseValueHere(depth);  // a number or a word: nothing to allocate
        }
        return {start - _begin, _p - start};
    }

    qsizetype offset() const { return _p - _begin; }

    // How a scan of list items from one place went (see scanItems).
    struct ItemScan {
        std::vector<std::pair<qsizetype, qsizetype>> spans;
        qsizetype stop = -1;  // where the next item starts, or after the list's ']'
        bool closed = false;  // the list ended
        std::exception_ptr failure;
    };

    // Steps over the items of a list from `from` (where one starts) until
    // the list closes or the next item starts at `limit` or beyond. Only a
    // scan from a true item start is sound; a failure is kept, not thrown.
    ItemScan scanItems(qsizetype from, qsizetype limit, int depth) {
        ItemScan scan;
        _p = _begin + from;
        try {
            while (true) {
                const auto span = skipValue(depth);
                scan.spans.push_back(span);
                skipSpace();
                if (_p >= _end) fail("unexpected end of input in a list");
                if (*_p == ']') {
                    ++_p;
                    scan.closed = true;
                    break;
                }
                if (*_p != ',') fail("expected ',' or ']'");
                ++_p;
                skipSpace();
                if (_p - _begin >= limit) break;
            }
            scan.stop = _p - _begin;
        } catch (...) {
            scan.failure = std::current_exception();
        }
        return scan;
    }

    // The opening of the map item at `at` up to its first key's ':' (as
    // `{"name":`), which the records of one list share; empty when the item
    // is no map or its first key is not plain.
    std::string_view itemOpening(qsizetype at) const {
        const char* p = _begin + at;
        if (p >= _end || *p != '{') return {};
        const char* q = p + 1;
        if (q >= _end || *q != '"') return {};
        for (++q; q < _end && q - p < 64; ++q) {
            if (*q == '\\' || static_cast<unsigned char>(*q) < 0x20) return {};
            if (*q == '"') return q + 1 < _end && q[1] == ':' ? std::string_view(p, size_t(q + 2 - p)) : std::string_view();
        }
        return {};
    }

    // Where a list item that opens as `opening` starts in [from, to), after
    // '}' and ',' (white space between): a guess, as the same bytes can stand
    // inside a text or a nested list. -1 when none.
    qsizetype guessItemStart(qsizetype from, qsizetype to, std::string_view opening) const {
        const char* const stop = std::min(_begin + to + qsizetype(opening.size()), _end);
        for (const char* at = _begin + from; at < stop; ++at) {
            const size_t found = std::string_view(at, size_t(stop - at)).find(opening);
            if (found == std::string_view::npos) return -1;
            at += found;
            const char* q = at - 1;
            while (q >= _begin && isSpace(*q)) --q;
            if (q < _begin || *q != ',') continue;
            --q;
            while (q >= _begin && isSpace(*q)) --q;
            if (q >= _begin && *q == '}') return at - _begin;
        }
        return -1;
    }

    void seek(qsizetype offset) { _p = _begin + offset; }

    // Parses the `size` bytes at `offset` as a whole document, keeping what
    // was learnt of the keys (their views stay within the same text).
    Value parseSpan(qsizetype offset, qsizetype size) {
        limit(offset, size);
        return parseDocument();
    }

    // Makes the `size` bytes at `offset` all the input there is, keeping
    // what was learnt of the keys.
    void limit(qsizetype offset, qsizetype size) {
        _p = _begin + offset;
        _end = _p + size;
    }

private:
    // The first '"', '{', '}', '[' or ']' from `p` on; `end` when none.
    static const char* nextStructural(const char* p, const char* end) {
#if defined(__SSE2__)
        // Sixteen bytes at a time; brackets and braces differ in one bit.
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i bit = _mm_set1_epi8(0x20);
        const __m128i open = _mm_set1_epi8('{');
        const __m128i close = _mm_set1_epi8('}');
        while (end - p >= 16) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i folded = _mm_or_si128(chunk, bit);
            const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, quote),
                                              _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
            if (const int mask = _mm_movemask_epi8(hits)) return p + std::countr_zero(static_cast<unsigned>(mask));
            p += 16;
        }
#endif
        while (p < end && *p != '"' && (*p | 0x20) != '{' && (*p | 0x20) != '}') ++p;
        return p;
    }

    void skipString() {
        ++_p;  // opening quote
        while (true) {
            const auto* quote = static_cast<const char*>(std::memchr(_p, '"', static_cast<size_t>(_end - _p)));
            if (!quote) fail("unterminated text");
            qsizetype backslashes = 0;
            for (const char* b = quote - 1; b >= _p && *b == '\\'; --b) ++backslashes;
            _p = quote + 1;
            if (backslashes % 2 == 0) return;
        }
    }

    [[noreturn]] void fail(const char* what) const { failAt(_p, what); }
    [[noreturn]] void failAt(const char* at, const char* what) const {
        const qsizetype offset = at - _begin;
        throw FormatException(QStringLiteral("Invalid JSON at offset %1: %2").arg(offset).arg(QLatin1String(what)),
                              offset);
    }

    static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    void skipSpace() {
        while (_p < _end && isSpace(*_p)) ++_p;
    }

    bool consumeWord(const char* word, qsizetype n) {
        if (_end - _p < n || std::memcmp(_p, word, static_cast<size_t>(n)) != 0) return false;
        _p += n;
        return true;
    }

    Value parseValueHere(int depth) {
        if (_p >= _end) fail("unexpected end of input");
        switch (*_p) {
        case '{': return parseObject(depth + 1);
        case '[': return parseArray(depth + 1);
        case '"': return Value(parseString());
        case 't':
            if (!consumeWord("true", 4)) fail("invalid literal");
            return Value(true);
        case 'f':
            if (!consumeWord("false", 5)) fail("invalid literal");
            return Value(false);
        case 'n':
            if (!consumeWord("null", 4)) fail("invalid literal");
            return Value();
        default:
            if (*_p == '-' || (*_p >= '0' && *_p <= '9')) return parseNumber();
            fail("unexpected character");
        }
    }

    Value parseArray(int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        ++_p;  // '['
        std::vector<Value> items;
        skipSpace();
        if (_p < _end && *_p == ']') {
            ++_p;
            return Value(List(std::move(items)));
        }
        while (true) {
            skipSpace();
            items.push_back(parseValueHere(depth));
            skipSpace();
            if (_p >= _end) fail("unexpected end of input in a list");
            if (*_p == ',') {
                ++_p;
                continue;
            }
            if (*_p == ']') {
                ++_p;
                return Value(List(std::move(items)));
            }
            fail("expected ',' or ']'");
        }
    }

    Value parseObject(int depth) {
        if (depth > kMaxDepth) fail("nesting too deep");
        ++_p;  // '{'
        Map map;
        skipSpace();
        if (_p < _end && *_p == '}') {
            ++_p;
            return Value(std::move(map));
        }
        // Records of one list have the same keys: a map takes the size of
        // the last one met at its depth, so it is allocated once.
        constexpr int kShapeDepths = 16;
        const int shape = std::min(depth, kShapeDepths - 1);
        map.reserve(std::max<qsizetype>(8, _lastMapSize[static_cast<size_t>(shape)]));
        while (true) {
            skipSpace();
            if (_p >= _end || *_p != '"') fail("expected a key in double quotes");
            QString key = parseKey();
            skipSpace();
            if (_p >= _end || *_p != ':') fail("expected ':'");
            ++_p;
            skipSpace();
            map.insert(key, parseValueHere(depth));
            skipSpace();
            if (_p >= _end) fail("unexpected end of input in a map");
            if (*_p == ',') {
                ++_p;
                continue;
            }
            if (*_p == '}') {
                ++_p;
                _lastMapSize[static_cast<size_t>(shape)] = map.size();
                return Value(std::move(map));
            }
            fail("expected ',' or '}'");
        }
    }

    // Keys repeat across thousands of records; plain ones share one QString.
    QString parseKey() {
        const char* const start = _p + 1;
        const char* const q = scanPlainText(start);
        if (q < _end && *q == '"') {
            const std::string_view view(start, static_cast<size_t>(q - start));
            _p = q + 1;
            // A few recent keys by a cheap hash first: field names repeat in
            // every record, and this spares hashing the whole key each time.
            RecentText& recent = _recentKeys[recentKeySlot(view)];
            if (recent.text == view) return recent.value;
            auto it = _keys.find(view);
            if (it != _keys.end()) {
                recent = {it->first, it->second};
                return it->second;
            }
            QString key = QString::fromLatin1(start, q - start);
            if (_keys.size() < kMaxSharedKeys) {
                _keys.emplace(view, key);
                recent = {view, key};
            }
            return key;
        }
        return parseQuotedText(q);
    }

    // A text met lately, with the QString that stands for it.
    struct RecentText {
        std::string_view text;
        QString value;
    };
    static constexpr size_t kRecentKeySlots = 256;
    static size_t recentKeySlot(std::string_view text) {
        const size_t n = text.size();
        if (n == 0) return 0;
        const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
        return (n * 31 + at(0) * 7 + at(n / 2) * 3 + at(n - 1)) % kRecentKeySlots;
    }

    // Where the plain ASCII run from `start` ends, looking no further than
    // the longest text that is shared; the caller shares it when a quote
    // ends it there.
    const char* scanPlainText(const char* start) const {
        const char* const limit = std::min(_end, start + kMaxSharedLength);
        const char* q = start;
        while (q < limit && isPlainTextByte(*q)) ++q;
        return q;
    }

    // A text value. Short texts repeat across the records of a large
    // document (a category, a payment method, a font): a plain one met
    // lately is shared, which spares an allocation and its memory per repeat.
    QString parseString() {
        if (!_shareTexts) return parseQuotedText();
        const char* const start = _p + 1;
        const char* const q = scanPlainText(start);
        if (q < _end && *q == '"' && q != start) {
            const std::string_view view(start, static_cast<size_t>(q - start));
            _p = q + 1;
            if (!_recentTexts) _recentTexts = std::make_unique<std::array<RecentText, kRecentTextSlots>>();
            RecentText& recent = (*_recentTexts)[std::hash<std::string_view>()(view) % kRecentTextSlots];
            if (recent.text != view) recent = {view, QString::fromLatin1(start, q - start)};
            return recent.value;
        }
        return parseQuotedText(q);
    }

    // Plain ASCII that stands for itself inside quotes.
    static bool isPlainTextByte(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && c != '"' && c != '\\';
    }

    // `plainUntil`, when given, is where a scan from the opening quote found
    // the first byte that is not plain ASCII: those bytes are not looked at again.
    QString parseQuotedText(const char* plainUntil = nullptr) {
        ++_p;  // opening quote
        QString out;
        const char* run = _p;
        if (plainUntil) _p = plainUntil;
        while (true) {
            if (_p >= _end) fail("unterminated text");
            const unsigned char c = static_cast<unsigned char>(*_p);
            if (c == '"') {
                appendUtf8Run(out, run, _p);
                ++_p;
                return out;
            }
            if (c == '\\') {
                appendUtf8Run(out, run, _p);
                parseEscape(out);
                run = _p;
                continue;
            }
            if (c < 0x20) fail("control character in text");
            if (c < 0x80) {
                ++_p;
                continue;
            }
            skipUtf8Sequence();
        }
    }

    static void appendUtf8Run(QString& out, const char* from, const char* to) {
        if (to == from) return;
        if (out.isEmpty())
            out = QString::fromUtf8(from, to - from);
        else
            out.append(QString::fromUtf8(from, to - from));
    }

    // Checks one multi-byte UTF-8 sequence (no overlongs, no surrogates, at
    // most U+10FFFF) and steps over it.
    void skipUtf8Sequence() {
        const auto* u = reinterpret_cast<const unsigned char*>(_p);
        const qsizetype left = _end - _p;
        int n = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (u[0] >= 0xC2 && u[0] <= 0xDF) {
            n = 2;
        } else if (u[0] >= 0xE0 && u[0] <= 0xEF) {
            n = 3;
            if (u[0] == 0xE0) lo = 0xA0;
            if (u[0] == 0xED) hi = 0x9F;
        } else if (u[0] >= 0xF0 && u[0] <= 0xF4) {
            n = 4;
            if (u[0] == 0xF0) lo = 0x90;
            if (u[0] == 0xF4) hi = 0x8F;
        } else {
            fail("invalid UTF-8");
        }
        if (left < n || u[1] < lo || u[1] > hi) fail("invalid UTF-8");
        for (int i = 2; i < n; ++i)
            if ((u[i] & 0xC0) != 0x80) fail("invalid UTF-8");
        _p += n;
    }

    int hex4() {
        if (_end - _p < 4) fail("incomplete \\u escape");
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = _p[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else failAt(_p + i, "invalid \\u escape");
            value = value * 16 + digit;
        }
        _p += 4;
        return value;
    }

    void parseEscape(QString& out) {
        const char* start = _p;
        ++_p;  // backslash
        if (_p >= _end) fail("unterminated text");
        const char c = *_p++;
        switch (c) {
        case '"': out.append(QLatin1Char('"')); return;
        case '\\': out.append(QLatin1Char('\\')); return;
        case '/': out.append(QLatin1Char('/')); return;
        case 'b': out.append(QLatin1Char('\b')); return;
        case 'f': out.append(QLatin1Char('\f')); return;
        case 'n': out.append(QLatin1Char('\n')); return;
        case 'r': out.append(QLatin1Char('\r')); return;
        case 't': out.append(QLatin1Char('\t')); return;
        case 'u': {
            const int unit = hex4();
            if (unit >= 0xDC00 && unit <= 0xDFFF) failAt(start, "lone low surrogate in \\u escape");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (_end - _p < 2 || _p[0] != '\\' || _p[1] != 'u') failAt(start, "lone high surrogate in \\u escape");
                _p += 2;
                const int low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) failAt(start, "lone high surrogate in \\u escape");
                out.append(QChar(static_cast<char16_t>(unit)));
                out.append(QChar(static_cast<char16_t>(low)));
                return;
            }
            out.append(QChar(static_cast<char16_t>(unit)));
            return;
        }
        default: failAt(start, "invalid escape");
        }
    }

    Value parseNumber() {
        const char* start = _p;
        bool isInteger = true;
        if (*_p == '-') ++_p;
        if (_p >= _end || *_p < '0' || *_p > '9') fail("invalid number");
        if (*_p == '0') {
            ++_p;
            if (_p < _end && *_p >= '0' && *_p <= '9') fail("leading zero in number");
        } else {
            while (_p < _end && *_p >= '0' && *_p <= '9') ++_p;
        }
        if (_p < _end && *_p == '.') {
            isInteger = false;
            ++_p;
            if (_p >= _end || *_p < '0' || *_p > '9') fail("expected a digit after '.'");
            while (_p < _end && *_p >= '0' && *_p <= '9') ++_p;
        }
        if (_p < _end && (*_p == 'e' || *_p == 'E')) {
            isInteger = false;
            ++_p;
            if (_p < _end && (*_p == '+' || *_p == '-')) ++_p;
            if (_p >= _end || *_p < '0' || *_p > '9') fail("expected a digit in the exponent");
            while (_p < _end && *_p >= '0' && *_p <= '9') ++_p;
        }
        if (isInteger) {
            std::int64_t v = 0;
            const auto res = std::from_chars(start, _p, v);
            if (res.ec == std::errc() && res.ptr == _p) return Value(static_cast<long long>(v));
            // Too large for 64 bits: falls through to a double.
        }
        double d = 0;
        const auto res = std::from_chars(start, _p, d);
        if (res.ec == std::errc::result_out_of_range) {
            // An infinity could never be written back, so overflow is refused;
            // a magnitude below the smallest double reads as a signed zero.
            if (decimalMagnitude(start, _p) > 0) failAt(start, "number out of range");
            return Value(*start == '-' ? -0.0 : 0.0);
        }
        if (res.ec != std::errc() || res.ptr != _p) failAt(start, "invalid number");
        return Value(d);
    }

    // The power of ten of the first significant digit of a well-formed number
    // (3 for "1234", -2 for "0.05", 1 for "0.001e4"), clamped far beyond the
    // double range so that an exponent of any length cannot overflow it.
    static std::int64_t decimalMagnitude(const char* begin, const char* end) {
        constexpr std::int64_t kClamp = 1'000'000'000;
        const char* p = begin;
        if (*p == '-') ++p;
        std::int64_t place = 0;  // of the first significant digit
        bool found = false;
        std::int64_t integerDigits = 0;
        std::int64_t firstSignificant = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            if (!found && *p != '0') {
                found = true;
                firstSignificant = integerDigits;
            }
            integerDigits = std::min(integerDigits + 1, kClamp);
            ++p;
        }
        if (found) place = integerDigits - 1 - firstSignificant;
        if (p < end && *p == '.') {
            ++p;
            std::int64_t fractionDigit = 0;
            while (p < end && *p >= '0' && *p <= '9') {
                ++fractionDigit;
                if (!found && *p != '0') {
                    found = true;
                    place = -std::min(fractionDigit, kClamp);
                }
                ++p;
            }
        }
        if (!found) return std::numeric_limits<std::int64_t>::min();  // zero
        std::int64_t exponent = 0;
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            const bool negative = p < end && *p == '-';
            if (p < end && (*p == '+' || *p == '-')) ++p;
            while (p < end && *p >= '0' && *p <= '9') {
                exponent = std::min(exponent * 10 + (*p - '0'), kClamp);
                ++p;
            }
            if (negative) exponent = -exponent;
        }
        return place + exponent;
    }

    const char* const _begin;
    const char* _p;
    const char* _end;
    std::unordered_map<std::string_view, QString> _keys;
    std::array<RecentText, kRecentKeySlots> _recentKeys{};
    // Texts are shared in documents of this size or more, among the last met
    // in this many slots (by hash): enough that the few repeating values of a
    // field stay while unique ones pass through. Keys are shared in any
    // document; both up to kMaxSharedLength bytes.
    static constexpr qsizetype kShareTextsFrom = 64 * 1024;
    static constexpr size_t kRecentTextSlots = 2048;
    const bool _shareTexts;  // a large document (a span of one counts as all of it)
    std::unique_ptr<std::array<RecentText, kRecentTextSlots>> _recentTexts;
    std::array<qsizetype, 16> _lastMapSize{};
};

}  // namespace detail

using detail::Parser;
using detail::Writer;

QByteArray encode(const Value& value) {
    Writer writer;
    writer.write(value, 0);
    return writer.take();
}

QString encodeText(const Value& value) { return QString::fromUtf8(encode(value)); }

QByteArray encodeWithDatesAsUtcText(const Value& value) {
    Writer writer(/*datesAsUtcText=*/true);
    writer.write(value, 0);
    return writer.take();
}

Value decode(const QByteArray& utf8) {
    Parser parser(utf8.constData(), utf8.size());
    return parser.parseDocument();
}

Value decodeText(const QString& text) { return decode(text.toUtf8()); }

}  // namespace rt::json

namespace rt::json {

Reader::Reader(const QByteArray& utf8)
    : _text(utf8), _parser(std::make_unique<Parser>(utf8.constData(), utf8.size())) {}
Reader::~Reader() = default;

bool Reader::atMap() { return _parser->peek() == '{'; }
bool Reader::atList() { return _parser->peek() == '['; }

void Reader::enterMap() {
    _parser->enter(int(_first.size()) + 1);
    _first.push_back(true);
}

void Reader::enterList() { enterMap(); }

std::optional<QString> Reader::nextKey() {
    const bool first = _first.back();
    _first.back() = false;
    if (!_parser->next(first, '}')) {
        _first.pop_back();
        return std::nullopt;
    }
    return _parser->entryKey();
}

bool Reader::nextItem() {
    const bool first = _first.back();
    _first.back() = false;
    if (_parser->next(first, ']')) return true;
    _first.pop_back();
    return false;
}

Value Reader::read() { return _parser->parseValue(int(_first.size())); }

std::vector<std::pair<qsizetype, qsizetype>> Reader::skipItems(qsizetype pieceBytes) {
    // The list's own depth, as enterList would count it.
    const int depth = int(_first.size()) + 1;
    _parser->enter(depth);  // the '['
    if (_parser->peek() == ']') {
        _parser->seek(_parser->offset() + 1);
        return {};
    }
    const qsizetype start = _parser->offset();

    // The rest of the text is cut into pieces. Each is scanned, on several
    // threads in order, from the first place in it where an item seems to
    // start (a '{' opening as the first item does, after '}' and ',') to
    // that of the next piece; pieces past a scan that saw the list close are
    // left. Places are guessed only as pieces are reached.
    const int threads = std::max(1, workPool().maxThreadCount());
    const qsizetype pieceSize =
        std::max({pieceBytes, (_text.size() - start) / (qsizetype(threads) * 8), qsizetype(1)});
    const size_t pieces = size_t((_text.size() - start) / pieceSize) + 1;
    const std::string_view opening = _parser->itemOpening(start);
    constexpr qsizetype kUnknown = -2;
    std::vector<std::atomic<qsizetype>> guesses(pieces);
    for (std::atomic<qsizetype>& guess : guesses) guess.store(kUnknown, std::memory_order_relaxed);
    guesses[0].store(start);
    // Where piece `k` is scanned from; -1 when no item seems to start in it.
    const auto guessOf = [&](size_t k) {
        qsizetype guess = guesses[k].load(std::memory_order_relaxed);
        if (guess == kUnknown) {
            const qsizetype from = start + qsizetype(k) * pieceSize;
            guess = opening.empty() ? -1 : _parser->guessItemStart(from, from + pieceSize, opening);
            guesses[k].store(guess, std::memory_order_relaxed);
        }
        return guess;
    };
    // Where a scan of piece `k` stops: the start of the next piece that has one.
    const auto limitOf = [&](size_t k) {
        for (size_t j = k + 1; j < pieces; ++j)
            if (const qsizetype guess = guessOf(j); guess >= 0) return guess;
        return _text.size();
    };
    std::vector<Parser::ItemScan> scans(pieces);
    if (pieces > 1 && !opening.empty()) {
        std::atomic<size_t> next{0};
        std::atomic<size_t> closedAt{pieces};
        std::vector<int> workers(size_t(std::min<qsizetype>(threads, qsizetype(pieces))));
        QtConcurrent::blockingMap(&workPool(), workers, [&](int&) {
            Parser parser(_text.constData(), _text.size());
            for (size_t k = next++; k < pieces && k <= closedAt.load(); k = next++) {
                const qsizetype from = guessOf(k);
                if (from < 0) continue;
                scans[k] = parser.scanItems(from, limitOf(k), depth);
                if (scans[k].closed) {
                    size_t seen = closedAt.load();
                    while (k < seen && !closedAt.compare_exchange_weak(seen, k)) {}
                }
            }
        });
    }

    // The scans joined from the list's true start: a scan counts only when
    // the one before it stopped exactly where it began; where none did, the
    // items are scanned here.
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    qsizetype at = start;
    size_t k = 0;
    while (true) {
        while (k < pieces && guessOf(k) < at) ++k;
        Parser::ItemScan scan;
        if (k < pieces && guessOf(k) == at && (scans[k].stop >= 0 || scans[k].failure)) {
            scan = std::move(scans[k]);
        } else {
            const qsizetype limit = k >= pieces ? _text.size() : guessOf(k) == at ? limitOf(k) : guessOf(k);
            Parser parser(_text.constData(), _text.size());
            scan = parser.scanItems(at, limit, depth);
        }
        if (scan.failure) std::rethrow_exception(scan.failure);
        if (spans.empty())
            spans = std::move(scan.spans);
        else
            spans.insert(spans.end(), scan.spans.begin(), scan.spans.end());
        at = scan.stop;
        if (scan.closed) break;
    }
    _parser->seek(at);
    return spans;
}
qsizetype Reader::offset() const { return _parser->offset(); }
void Reader::finish() { _parser->finish(); }

SpanReader::SpanReader(const QByteArray& utf8) : Reader(utf8) {}
SpanReader::~SpanReader() = default;

namespace {

void checkSpan(const QByteArray& text, std::pair<qsizetype, qsizetype> span) {
    if (span.first < 0 || span.second < 0 || span.first + span.second > text.size())
        throw FormatException(QStringLiteral("Invalid JSON span at offset %1").arg(span.first), span.first);
}

}  // namespace

Value SpanReader::read(std::pair<qsizetype, qsizetype> span) {
    checkSpan(_text, span);
    _first.clear();
    return _parser->parseSpan(span.first, span.second);
}

void SpanReader::open(std::pair<qsizetype, qsizetype> span) {
    checkSpan(_text, span);
    _first.clear();
    _parser->limit(span.first, span.second);
}

StreamWriter::StreamWriter() : _writer(std::make_unique<Writer>(/*datesAsUtcText=*/true)) {}
StreamWriter::StreamWriter(Sink sink) : _writer(std::make_unique<Writer>(/*datesAsUtcText=*/true, std::move(sink))) {}
StreamWriter::~StreamWriter() = default;

void StreamWriter::separate() {
    if (_afterKey) {
        _afterKey = false;
        return;
    }
    if (_first.empty()) return;
    if (!_first.back()) _writer->punctuation(',');
    _first.back() = false;
}

void StreamWriter::open(char bracket) {
    separate();
    if (int(_first.size()) >= kMaxDepth)
        throw FormatException(QStringLiteral("Cannot write JSON nested deeper than %1 levels").arg(kMaxDepth));
    _writer->punctuation(bracket);
    _first.push_back(true);
}

void StreamWriter::close(char bracket) {
    _first.pop_back();
    _writer->punctuation(bracket);
}

void StreamWriter::beginMap() { open('{'); }
void StreamWriter::endMap() { close('}'); }
void StreamWriter::beginList() { open('['); }
void StreamWriter::endList() { close(']'); }

void StreamWriter::key(const QString& key) {
    separate();
    _writer->key(key);
    _afterKey = true;
}

void StreamWriter::value(const Value& value) {
    separate();
    _writer->write(value, int(_first.size()));
}

void StreamWriter::encoded(const QByteArray& text) {
    separate();
    _writer->raw(text);
}

QByteArray StreamWriter::take() { return _writer->take(); }

void StreamWriter::flush() { _writer->flush(); }

}  // namespace rt::json
