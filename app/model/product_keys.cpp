#include "app/model/product_keys.h"

#include "app/model/record_changes.h"
#include "platform/runtime/product_code.h"
#include "platform/runtime/work_pool.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace quorvel_app {

namespace product_key {

QString of(const QString& text) { return rt::product_code::key(text); }

void into(const QString& text, QString& out) { rt::product_code::keyInto(text, out); }

}  // namespace product_key

namespace {

// Whether `text` has the key `key`, with `buffer` for the key where the text
// needs more than letter case folded (blanks, a scanner prefix, a code of
// digits, letters beyond ASCII); a code such as "SKU-000123" is compared in place.
bool hasKey(const QString& text, const QString& key, QString& buffer) {
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    bool plain = size > 0 && units[0] != u']' && !(units[0] >= u'0' && units[0] <= u'9');
    for (qsizetype i = 0; plain && i < size; ++i) plain = units[i] > 0x20 && units[i] < 0x7F;
    if (!plain) {
        product_key::into(text, buffer);
        return buffer == key;
    }
    if (size != key.size()) return false;
    const auto* wanted = reinterpret_cast<const char16_t*>(key.constData());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i] >= u'A' && units[i] <= u'Z' ? char16_t(units[i] + (u'a' - u'A')) : units[i];
        if (unit != wanted[i]) return false;
    }
    return true;
}

constexpr qint64 kFree = std::numeric_limits<qint64>::min();
constexpr std::size_t kSeed = 0x6b2f'91d3u;

// Never 0, which stands for no key where hashes are worked out ahead.
quint64 hashOf(const QString& key) {
    const auto hash = quint64(qHash(QStringView(key), kSeed));
    return hash ? hash : 1;
}

// The hash of the key of `text`, 0 for none.
quint64 keyHashOf(const QString& text, QString& buffer) {
    product_key::into(text, buffer);
    return buffer.isEmpty() ? 0 : hashOf(buffer);
}

// Serial numbers of products by the hash of a key: open addressing with
// linear probing. Several entries may share a hash: products that share a
// key, keys that share a hash, and entries left for a key a product no
// longer has, which the lookups' checks pass over.
class KeyTable {
public:
    void reserve(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        if (capacity > _slots.size()) rehash(capacity);
    }
    std::size_t size() const { return _count; }

    void insert(quint64 hash, qint64 serial) {
        if (2 * (_count + 1) > _slots.size()) rehash(std::max<std::size_t>(16, 2 * _slots.size()));
        place(hash, serial);
        ++_count;
    }
    bool contains(quint64 hash, qint64 serial) const {
        bool found = false;
        forEach(hash, [&](qint64 candidate) { found = found || candidate == serial; });
        return found;
    }
    template <typename Visit>
    void forEach(quint64 hash, const Visit& visit) const {
        if (_slots.empty()) return;
        for (std::size_t at = hash & _mask; _slots[at].serial != kFree; at = (at + 1) & _mask)
            if (_slots[at].hash == hash) visit(_slots[at].serial);
    }

private:
    struct Entry {
        quint64 hash = 0;
        qint64 serial = kFree;
    };
    void place(quint64 hash, qint64 serial) {
        std::size_t at = hash & _mask;
        while (_slots[at].serial != kFree) at = (at + 1) & _mask;
        _slots[at] = {hash, serial};
    }
    void rehash(std::size_t capacity) {
        std::vector<Entry> old = std::exchange(_slots, std::vector<Entry>(capacity));
        _mask = capacity - 1;
        for (const Entry& entry : old)
            if (entry.serial != kFree) place(entry.hash, entry.serial);
    }

    std::vector<Entry> _slots;
    std::size_t _mask = 0;
    std::size_t _count = 0;
};

// How many removals and left-over entries the index carries before it is
// built again.
constexpr std::size_t kMostRemoved = 1024;

}  // namespace

// Each product has a serial number: those indexed together 0, 1, 2, ...,
// those added in front the numbers below the first, those added at the back
// the numbers past the last. A removed product's number goes into `removed`,
// so a position is its number's distance from the first less the removed
// numbers before it, and a change of the list's front or back renumbers
// nothing.
struct ProductKeyIndex::State {
    qint64 first = 0;
    qint64 end = 0;
    std::vector<qint64> removed;  // ascending
    KeyTable codes;
    KeyTable barcodes;
    std::size_t stale = 0;  // entries left for keys that products no longer have

    // -1 for a number removed or never given.
    qsizetype positionOf(qint64 serial) const {
        if (serial < first || serial >= end) return -1;
        const auto at = std::lower_bound(removed.cbegin(), removed.cend(), serial);
        if (at != removed.cend() && *at == serial) return -1;
        return qsizetype(serial - first - (at - removed.cbegin()));
    }
    qint64 serialAt(qsizetype position) const {
        qint64 serial = first + position;
        for (const qint64 gone : removed) {
            if (gone > serial) break;
            ++serial;
        }
        return serial;
    }

    // Enters the keys of `product`, numbered `serial`, that are not entered yet.
    void enter(const Product& product, qint64 serial, QString& buffer, bool fresh) {
        for (auto [text, table] : {std::pair{&product.productCode, &codes}, std::pair{&product.barcode, &barcodes}}) {
            product_key::into(*text, buffer);
            if (buffer.isEmpty()) continue;
            const quint64 hash = hashOf(buffer);
            if (fresh) {
                table->insert(hash, serial);
            } else if (!table->contains(hash, serial)) {
                table->insert(hash, serial);
                ++stale;  // the entry of the key it had, if any
            }
        }
    }

    std::size_t live() const { return std::size_t(end - first) - removed.size(); }
    bool wornOut() const { return removed.size() > kMostRemoved || stale > live() / 2 + kMostRemoved; }
};

namespace {

// The product a lookup answers with, among the candidates it is shown.
class Choice {
public:
    // `latest`: the last candidate in the list wins, else the first. Every
    // candidate offered goes into `all` where given.
    explicit Choice(bool latest, QList<qsizetype>* all = nullptr) : _latest(latest), _all(all) {}

    // `preferred`: a candidate that matches more closely (the same code as
    // typed) beats one nearer the winning end of the list.
    void offer(qsizetype position, bool preferred = false) {
        if (_all) _all->append(position);
        const bool nearer = _latest ? position > _position : position < _position;
        if (_position < 0 || (preferred && !_preferred) || (preferred == _preferred && nearer)) {
            _position = position;
            _preferred = preferred;
        }
    }
    qsizetype position() const { return _position; }

private:
    bool _latest;
    QList<qsizetype>* _all;
    qsizetype _position = -1;
    bool _preferred = false;
};

enum class Field { code, barcode };

const QString& textOf(const Product& product, Field field) {
    return field == Field::code ? product.productCode : product.barcode;
}

// One lookup's look at the products: offers each product it is shown that
// has the key in the field looked at.
class Matcher {
public:
    Matcher(const QList<Product>& products, ProductKeyIndex::Buffers& buffers, Choice& choice, const QString* typed)
        : _products(products), _buffers(buffers), _choice(choice), _typed(typed) {}

    void offer(qsizetype position, Field field) {
        if (position < 0 || position >= _products.size()) return;
        const Product& product = _products.at(position);
        if (!hasKey(textOf(product, field), _buffers.key, _buffers.candidate)) return;
        _choice.offer(position,
                      _typed && QStringView(product.productCode).trimmed() == QStringView(*_typed).trimmed());
    }
    void offerRange(qsizetype from, qsizetype to, Field field) {
        for (qsizetype i = from; i < to; ++i) offer(i, field);
    }
    // The index's candidates, by their positions in the list the index
    // follows, moved by `now` to where they stand.
    template <typename Now>
    void offerCandidates(const ProductKeyIndex::State& state, Field field, const Now& now) {
        const KeyTable& table = field == Field::code ? state.codes : state.barcodes;
        table.forEach(hashOf(_buffers.key), [&](qint64 serial) { offer(now(state.positionOf(serial)), field); });
    }

private:
    const QList<Product>& _products;
    ProductKeyIndex::Buffers& _buffers;
    Choice& _choice;
    const QString* _typed;
};

}  // namespace

ProductKeyIndex::ProductKeyIndex() = default;
ProductKeyIndex::~ProductKeyIndex() = default;
ProductKeyIndex::ProductKeyIndex(const ProductKeyIndex&) {}
ProductKeyIndex& ProductKeyIndex::operator=(const ProductKeyIndex& other) {
    if (this != &other) clear();
    return *this;
}
ProductKeyIndex::ProductKeyIndex(ProductKeyIndex&&) noexcept = default;
ProductKeyIndex& ProductKeyIndex::operator=(ProductKeyIndex&&) noexcept = default;

void ProductKeyIndex::clear() {
    _state.reset();
    _stamp = {};
    _editing = false;
    _pending = nullptr;
    _atEditEnd.reset();
}

void ProductKeyIndex::takeAtEditEnd(ProductKeyIndex& built) {
    if (!_editing || !built._state || built._editing) return;
    _atEditEnd = std::move(built._state);
    _atEditEndStamp = built._stamp;
    built.clear();
}

void ProductKeyIndex::build(const QList<Product>& products) { index(products); }

void ProductKeyIndex::index(const QList<Product>& products) const {
    auto state = std::make_unique<State>();
    const auto size = std::size_t(products.size());
    state->end = products.size();
    state->codes.reserve(size);
    state->barcodes.reserve(size);
    // The keys are worked out on several threads for a long list (most of
    // the work), then entered in list order.
    std::vector<std::pair<quint64, quint64>> hashes(size);
    const auto hashRun = [&](const std::pair<std::size_t, std::size_t>& run) {
        QString buffer;
        for (std::size_t i = run.first; i < run.second; ++i) {
            const Product& product = products.at(qsizetype(i));
            hashes[i] = {keyHashOf(product.productCode, buffer), keyHashOf(product.barcode, buffer)};
        }
    };
    const std::size_t threads = size < 20'000 ? 1 : std::size_t(std::clamp(QThread::idealThreadCount(), 1, 8));
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t t = 0; t < threads; ++t) runs.emplace_back(size * t / threads, size * (t + 1) / threads);
    if (threads == 1)
        hashRun(runs.front());
    else
        QtConcurrent::blockingMap(&rt::workPool(), runs, hashRun);
    for (std::size_t i = 0; i < size; ++i) {
        if (hashes[i].first) state->codes.insert(hashes[i].first, qint64(i));
        if (hashes[i].second) state->barcodes.insert(hashes[i].second, qint64(i));
    }
    _state = std::move(state);
    _stamp = stampOf(products);
}

void ProductKeyIndex::adopt(ProductKeyIndex& built, const QList<Product>& products) {
    if (_editing || isBuiltFor(products) || !built.isBuiltFor(products)) return;
    _state = std::move(built._state);
    _stamp = built._stamp;
}

void ProductKeyIndex::copyFrom(const ProductKeyIndex& other, const QList<Product>& products) {
    if (_editing || other._editing || !other.isBuiltFor(products)) return;
    _state = std::make_unique<State>(*other._state);
    _stamp = other._stamp;
}

const ProductKeyIndex::State* ProductKeyIndex::ready(const QList<Product>& products) const {
    if (_editing) {
        // Built during an edit only while the list is still as the edit found it.
        if (!_state && _pending && _pending->isEmpty() && stampOf(products) == _base) index(products);
        return _state.get();
    }
    if (!_state || _stamp != stampOf(products)) index(products);
    return _state.get();
}

void ProductKeyIndex::beginEdit(const QList<Product>& products, const ListChanges& pending) {
    // An index the list left behind outside the edit path is of no use to it.
    if (_state && _stamp != stampOf(products)) clear();
    _editing = true;
    _pending = &pending;
    _base = stampOf(products);
}

void ProductKeyIndex::follow(const QList<Product>& products, const ListChanges& edit) {
    const bool wasEditing = std::exchange(_editing, false);
    _pending = nullptr;
    if (std::unique_ptr<State> built = std::move(_atEditEnd); built && _atEditEndStamp == stampOf(products)) {
        _state = std::move(built);
        _stamp = _atEditEndStamp;
        return;
    }
    if (!_state) return;
    // Records added among the others would need numbers between those of
    // their neighbours: the index is built again (or taken from a worker).
    if (edit.whole || !wasEditing || !edit.inserted.isEmpty()) {
        clear();
        return;
    }
    State& state = *_state;
    // Base positions to numbers, before the numbering changes.
    QList<std::pair<qsizetype, qint64>> replaced;
    replaced.reserve(edit.replaced.size());
    for (const qsizetype position : edit.replaced) replaced.append({position, state.serialAt(position)});
    std::vector<qint64> removed;
    removed.reserve(std::size_t(edit.removed.size()));
    for (const qsizetype position : edit.removed) removed.push_back(state.serialAt(position));
    for (const qint64 serial : removed) {
        state.removed.insert(std::lower_bound(state.removed.begin(), state.removed.end(), serial), serial);
        state.stale += 2;
    }
    QString buffer;
    state.first -= edit.front;
    for (qsizetype i = 0; i < edit.front; ++i) state.enter(products.at(i), state.first + i, buffer, true);
    for (qsizetype i = 0; i < edit.back; ++i)
        state.enter(products.at(products.size() - edit.back + i), state.end + i, buffer, true);
    state.end += edit.back;
    for (const auto& [position, serial] : std::as_const(replaced))
        state.enter(products.at(edit.currentIndex(position)), serial, buffer, false);
    Q_ASSERT(qsizetype(state.live()) == products.size());
    _stamp = stampOf(products);
    if (state.wornOut() || qsizetype(state.live()) != products.size()) clear();
}

qsizetype ProductKeyIndex::lookUp(const QList<Product>& products, const QString& text, bool barcode,
                                  bool preferTyped, bool latest, Buffers& buffers, QList<qsizetype>* all) const {
    product_key::into(text, buffers.key);
    if (buffers.key.isEmpty()) return -1;
    const Field field = barcode ? Field::barcode : Field::code;
    const State* state = ready(products);
    Choice choice(latest, all);
    Matcher matcher(products, buffers, choice, preferTyped ? &text : nullptr);
    if (!_editing) {
        matcher.offerCandidates(*state, field, [](qsizetype at) { return at; });
    } else if (!state || !_pending || _pending->whole) {
        matcher.offerRange(0, products.size(), field);
    } else {
        // The edit's notes so far tell where the indexed products stand and
        // which it added; a product it gave a key in place is found by the
        // pass over the list below, where no other has the key.
        const ListChanges& pending = *_pending;
        matcher.offerCandidates(*state, field, [&](qsizetype at) -> qsizetype {
            if (at < 0 || std::binary_search(pending.removed.cbegin(), pending.removed.cend(), at)) return -1;
            return pending.currentIndex(at);
        });
        matcher.offerRange(0, std::min(pending.front, products.size()), field);
        matcher.offerRange(std::max(qsizetype(0), products.size() - pending.back), products.size(), field);
        for (const qsizetype index : pending.insertedIndices()) matcher.offer(index, field);
        if (choice.position() < 0) matcher.offerRange(0, products.size(), field);
    }
    return choice.position();
}

qsizetype ProductKeyIndex::withCode(const QList<Product>& products, const QString& code) const {
    Buffers buffers;
    return withCode(products, code, buffers);
}

qsizetype ProductKeyIndex::withCode(const QList<Product>& products, const QString& code, Buffers& buffers) const {
    return lookUp(products, code, false, true, false, buffers);
}

qsizetype ProductKeyIndex::lastWithCode(const QList<Product>& products, const QString& code, Buffers& buffers) const {
    return lookUp(products, code, false, false, true, buffers);
}

qsizetype ProductKeyIndex::withBarcode(const QList<Product>& products, const QString& barcode) const {
    Buffers buffers;
    return lookUp(products, barcode, true, false, false, buffers);
}

namespace {

// The positions offered, each once and in list order (a pass during an edit
// may offer one twice).
QList<qsizetype> ascendingOnce(QList<qsizetype> positions) {
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

}  // namespace

QList<qsizetype> ProductKeyIndex::allWithCode(const QList<Product>& products, const QString& code) const {
    Buffers buffers;
    QList<qsizetype> all;
    lookUp(products, code, false, false, false, buffers, &all);
    return ascendingOnce(std::move(all));
}

QList<qsizetype> ProductKeyIndex::allWithBarcode(const QList<Product>& products, const QString& barcode) const {
    Buffers buffers;
    QList<qsizetype> all;
    lookUp(products, barcode, true, false, false, buffers, &all);
    return ascendingOnce(std::move(all));
}

}  // namespace quorvel_app
