/*
 * Turns the product list into revision-numbered JSON messages for the transaction window, and
 * reads such messages back into splices that applySplices puts into a list. On the sending side
 * sendWhole has to come first, since the other sending calls do nothing before it. It copies the
 * products and sends the first part, and sendNextPart sends the rest from that copy. Meanwhile
 * noteEdit gathers edits in _pending, which sendChanges turns into splices once no part is left.
 * Each message's entries also go into _sent, so the next splices count their positions from what
 * was last sent.
 */
#include "app/pos/transaction_window_catalogue.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"

#include <QHash>

#include <algorithm>

namespace quorvel_app::pos {

namespace transaction_window_catalogue {
namespace {

namespace mr = map_reading;
namespace twp = transaction_window_protocol;

QString key(const char* name) { return QString::fromLatin1(name); }

// NaN counts as equal to NaN here. With plain == a product whose price is NaN would differ from
// its own entry and be sent again at every comparison.
bool sameNumber(double a, double b) { return a == b || (a != a && b != b); }

// Covers every field of CatalogueEntry. A field added to the struct but not here would let
// differences() miss its changes. The has_value() comparison stands before the dereference, so
// both prices exist when they are compared.
bool sameAs(const CatalogueEntry& entry, const Product& product) {
    return entry.code == product.productCode && entry.stockQuantity == product.stockQuantity &&
           sameNumber(entry.retailPrice, product.sellingPrice) &&
           entry.wholesalePrice.has_value() == product.bulkSellingPrice.has_value() &&
           (!entry.wholesalePrice || sameNumber(*entry.wholesalePrice, *product.bulkSellingPrice)) &&
           entry.name == product.name && entry.barcode == product.barcode && entry.category == product.category;
}

rt::List entriesList(const QList<CatalogueEntry>& items) {
    rt::List list;
    list.reserve(items.size());
    for (const CatalogueEntry& item : items) list.append(item.toMap());
    return list;
}

// Beyond any shop's catalogue: a larger size is not made room for.
constexpr qint64 kMostEntries = 10'000'000;

QList<CatalogueEntry> readEntries(const rt::Map& map, const char* name) {
    return mr::records<CatalogueEntry>(map, key(name), &CatalogueEntry::fromMap);
}

}  // namespace

CatalogueEntry CatalogueEntry::ofProduct(const Product& product) {
    // Filled by position, so the order must follow the struct's declaration; swapping two of the
    // text fields would still compile.
    return {product.name,         product.productCode,      product.barcode,      product.category,
            product.sellingPrice, product.bulkSellingPrice, product.stockQuantity};
}

CatalogueEntry CatalogueEntry::fromMap(const rt::Map& map) {
    CatalogueEntry out;
    out.name = mr::text(map, key("name"), out.name);
    out.code = mr::text(map, key("code"));
    out.barcode = mr::text(map, key("barcode"));
    out.category = mr::text(map, key("category"), out.category);
    out.retailPrice = mr::amount(map, key("retailPrice"));
    out.wholesalePrice = mr::optionalAmount(map, key("wholesalePrice"));
    out.stockQuantity = mr::wholeNumber(map, key("stockQuantity"));
    return out;
}

rt::Map CatalogueEntry::toMap() const {
    return rt::Map{{key("name"), name},
                   {key("code"), code},
                   {key("barcode"), barcode},
                   {key("category"), category},
                   {key("retailPrice"), retailPrice},
                   {key("wholesalePrice"), wholesalePrice ? rt::Value(*wholesalePrice) : rt::Value()},
                   {key("stockQuantity"), stockQuantity}};
}

QString wholeCatalogueJson(const WholeCatalogue& catalogue) {
    // The size written is at least the number of items: a catalogue with 3 items and size left at
    // 0 goes out with size 3.
    return rt::json::encodeText(rt::Map{{key("revision"), catalogue.revision},
                                        {key("items"), entriesList(catalogue.items)},
                                        {key("size"), qint64(std::max(catalogue.size, catalogue.items.size()))}});
}

QString catalogueChangesJson(const CatalogueChanges& changes) {
    rt::List splices;
    for (const Splice& splice : changes.splices)
        splices.append(rt::Map{{key("at"), qint64(splice.at)},
                               {key("remove"), qint64(splice.remove)},
                               {key("items"), entriesList(splice.items)}});
    return rt::json::encodeText(rt::Map{
        {key("base"), changes.base}, {key("revision"), changes.revision}, {key("splices"), splices}});
}

QString catalogueRequestJson(std::optional<qint64> heldRevision) {
    return rt::json::encodeText(rt::Map{{key("revision"), heldRevision ? rt::Value(*heldRevision) : rt::Value()}});
}

std::optional<WholeCatalogue> readWholeCatalogue(const QString& text) {
    return twp::readMessage(text, [](const rt::Map& map) -> std::optional<WholeCatalogue> {
        if (!map.value(key("revision")).isInt()) return std::nullopt;
        WholeCatalogue whole{mr::wholeNumber(map, key("revision")), readEntries(map, "items")};
        // A size that is not a count is no reason to refuse the items.
        const rt::Value& size = map.value(key("size"));
        // Clamped as qint64 before the conversion, then raised to the items that came. With 2000
        // items, a size of 5000 stays 5000 and a size of -1 becomes 2000.
        whole.size = std::max(size.isInt() ? qsizetype(std::clamp<qint64>(size.asInt(), 0, kMostEntries)) : 0,
                              whole.items.size());
        return whole;
    });
}

std::optional<CatalogueChanges> readCatalogueChanges(const QString& text) {
    return twp::readMessage(text, [](const rt::Map& map) -> std::optional<CatalogueChanges> {
        if (!map.value(key("base")).isInt() || !map.value(key("revision")).isInt()) return std::nullopt;
        CatalogueChanges changes{mr::wholeNumber(map, key("base")), mr::wholeNumber(map, key("revision")), {}};
        const rt::Value& splices = map.value(key("splices"));
        if (!splices.isList()) return std::nullopt;
        for (const rt::Value& value : splices.asList()) {
            const rt::Map& splice = value.asMap();
            // One unreadable splice refuses the whole message, because the positions of later
            // splices count on the earlier ones. Ranges are not checked here; applySplices does
            // that against the actual list.
            if (!splice.value(key("at")).isInt() || !splice.value(key("remove")).isInt()) return std::nullopt;
            changes.splices.append(Splice{mr::wholeNumber(splice, key("at")), mr::wholeNumber(splice, key("remove")),
                                          readEntries(splice, "items")});
        }
        return changes;
    });
}

bool applySplices(QList<CatalogueEntry>& items, const QList<Splice>& splices) {
    // The first pass only follows the length, so a misfit is found before anything is changed.
    // From 10 entries, {at 8, remove 3} is refused, while {at 8, remove 2} with 5 items leaves 13
    // for the next splice to fit. Comparing remove with size - at avoids an overflow in at +
    // remove.
    qsizetype size = items.size();
    for (const Splice& splice : splices) {
        if (splice.at < 0 || splice.remove < 0 || splice.at > size || splice.remove > size - splice.at) return false;
        size += splice.items.size() - splice.remove;
    }
    for (const Splice& splice : splices)
        spliceList(items, splice.at, splice.remove, splice.items.size(), [&](qsizetype i) { return splice.items[i]; });
    return true;
}

std::optional<QList<Splice>> splicesOfChanges(const ListChanges& changes, const QList<Product>& products,
                                              qsizetype sizeBefore) {
    // Without this length check the indices below could run past `products` or pick the wrong
    // ones. On nullopt sendChanges falls back to comparing every product.
    if (changes.whole || products.size() != sizeBefore + changes.sizeChange()) return std::nullopt;
    QList<Splice> splices;
    const auto entries = [&](qsizetype from, qsizetype count) {
        QList<CatalogueEntry> out;
        out.reserve(count);
        for (qsizetype i = from; i < from + count; ++i) out.append(CatalogueEntry::ofProduct(products[i]));
        return out;
    };
    if (changes.front > 0) splices.append(Splice{0, 0, entries(0, changes.front)});
    // The earlier list's positions that changed, in its order: the products
    // added before a position, then the one there replaced or removed. Each
    // splice stands where the ones before it left the window's list, which
    // is where the product now stands. Neighbours go as one splice.
    QList<qsizetype> positions = changes.replacedInOrder();
    positions.append(changes.removed);
    positions.append(changes.inserted);
    std::sort(positions.begin(), positions.end());
    // A position can be both removed and have products inserted before it; it must be visited
    // once, or its removal would be counted twice.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const QList<qsizetype> added = changes.insertedIndices();
    qsizetype entry = 0;
    qsizetype removedBefore = 0;
    const auto spliceAt = [&](qsizetype at) -> Splice& {
        // A change that starts right where the last splice's items end joins that splice. After a
        // splice at 4 with 2 items, a change at 6 joins it and one at 7 opens a new splice.
        if (splices.isEmpty() || splices.last().at + splices.last().items.size() != at) splices.append(Splice{at, 0, {}});
        return splices.last();
    };
    for (const qsizetype position : positions) {
        if (position < 0 || position > sizeBefore) return std::nullopt;
        // `entry` walks changes.inserted and `added` in step and never goes back, so both must be
        // in the same ascending order.
        for (; entry < added.size() && changes.inserted.at(entry) == position; ++entry) {
            const qsizetype index = added.at(entry);
            spliceAt(index).items.append(CatalogueEntry::ofProduct(products[index]));
        }
        // The binary search needs changes.removed in ascending order. A position that is also
        // marked replaced is treated as removed.
        const bool removed = std::binary_search(changes.removed.cbegin(), changes.removed.cend(), position);
        if (!removed && !changes.replaced.contains(position)) continue;
        // The position just past the earlier list's end can take insertions, but there is no
        // product there to replace or remove.
        if (position == sizeBefore) return std::nullopt;
        // With 2 products added in front, 1 removed and 1 inserted before it, position 5 now
        // stands at 2 + 5 - 1 + 1 = 7. When B is removed from A, B, C, D and C is replaced, both
        // changes come to 1 and make one splice: at 1, remove 2, one item.
        const qsizetype at = changes.front + position - removedBefore + entry;
        Splice& splice = spliceAt(at);
        ++splice.remove;
        if (removed)
            ++removedBefore;
        else
            splice.items.append(CatalogueEntry::ofProduct(products[at]));
    }
    // Comes last: by now the splices above have brought the list to products.size() - changes.back
    // entries, so this one appends at its end.
    if (changes.back > 0)
        splices.append(Splice{products.size() - changes.back, 0, entries(products.size() - changes.back, changes.back)});
    return splices;
}

QList<Splice> differences(const QList<CatalogueEntry>& sent, const QList<Product>& products) {
    const qsizetype m = sent.size();
    const qsizetype n = products.size();
    qsizetype head = 0;
    while (head < m && head < n && sameAs(sent[head], products[head])) ++head;
    // The tail stops where the head ended, so no entry is matched twice. For sent A, A and
    // products A the head takes one, the tail none, and one removal remains.
    qsizetype tail = 0;
    while (tail < m - head && tail < n - head && sameAs(sent[m - 1 - tail], products[n - 1 - tail])) ++tail;
    QList<Splice> splices;
    if (head == m && head == n) return splices;

    std::optional<Splice> open;
    // `open` collects neighbouring changes into one splice. It has to be flushed at each unchanged
    // entry and at the end, or separate changes would run together or the last would be lost.
    const auto flush = [&] {
        if (open) splices.append(std::move(*std::exchange(open, std::nullopt)));
    };
    const auto openAt = [&](qsizetype at) -> Splice& {
        if (!open) open = Splice{at, 0, {}};
        return *open;
    };
    const qsizetype sentEnd = m - tail;
    const qsizetype productsEnd = n - tail;
    if (m == n) {
        // Same length: every difference is a product changed where it stands.
        for (qsizetype i = head; i < sentEnd; ++i) {
            if (sameAs(sent[i], products[i])) {
                flush();
                continue;
            }
            Splice& splice = openAt(i);
            ++splice.remove;
            splice.items.append(CatalogueEntry::ofProduct(products[i]));
        }
        flush();
        return splices;
    }

    // Products added or removed: the two sides are walked by code, each code
    // counted by how often it is still to come on either side.
    QHash<QString, qsizetype> sentLeft;
    QHash<QString, qsizetype> productsLeft;
    // Counting occurrences, not mere presence, keeps repeated codes right: a code is gone from a
    // side only when its last occurrence there has been passed.
    for (qsizetype i = head; i < sentEnd; ++i) ++sentLeft[sent[i].code];
    for (qsizetype i = head; i < productsEnd; ++i) ++productsLeft[products[i].productCode];
    qsizetype s = head;
    qsizetype p = head;
    qsizetype out = head;  // where the window's list stands
    while (s < sentEnd || p < productsEnd) {
        if (s < sentEnd && p < productsEnd && sent[s].code == products[p].productCode) {
            --sentLeft[sent[s].code];
            --productsLeft[products[p].productCode];
            if (sameAs(sent[s], products[p])) {
                flush();
            } else {
                Splice& splice = openAt(out);
                ++splice.remove;
                splice.items.append(CatalogueEntry::ofProduct(products[p]));
            }
            ++s;
            ++p;
            ++out;
            continue;
        }
        // Sent A, B, C against B, A, C, D: A is still to come among the products, so it is taken
        // out at 0; B matches; A now has no sent entry left and is inserted at 1; C matches; D is
        // inserted at 3.
        const bool sentGone = s < sentEnd && productsLeft.value(sent[s].code) == 0;
        const bool productNew = p < productsEnd && sentLeft.value(products[p].productCode) == 0;
        // An entry that is gone is removed before a new product is inserted, so the two share a
        // splice. Once the sent side is used up this branch always runs, which keeps sent[s] below
        // in range.
        if (p < productsEnd && (productNew || s >= sentEnd) && !sentGone) {
            openAt(out).items.append(CatalogueEntry::ofProduct(products[p]));
            --productsLeft[products[p].productCode];
            ++p;
            ++out;
            continue;
        }
        // Removed, or met here out of its order (it comes back where it now stands).
        ++openAt(out).remove;
        --sentLeft[sent[s].code];
        ++s;
    }
    flush();
    return splices;
}

void CatalogueFeed::sendWhole(const QString& businessId, const QList<Product>* products) {
    _started = true;
    _businessId = businessId;
    // Notes from before this point are dropped because the list copied below already holds those
    // edits. _revision is not reset, so the new catalogue gets a number not used before.
    _pending = {};
    _sent.clear();
    // The entries are made a part at a time from a copy that shares the
    // list: a large catalogue is no long pass here. An edit meanwhile copies
    // the list once; its changes follow the whole catalogue.
    _source = products ? *products : QList<Product>();
    _sent.reserve(_source.size());
    sendPart(twp::Message::catalogue);
}

void CatalogueFeed::sendPart(twp::Message message) {
    const qsizetype from = _sent.size();
    const qsizetype whole = _source.size();
    // 4500 products with a part size of 2000 go as 2000, 2000 and 500. An empty list still sends
    // one message with no items.
    const qsizetype count = std::min(_partSize, whole - from);
    // Read only: the copy must go on sharing the business's list.
    for (qsizetype i = from; i < from + count; ++i) _sent.append(CatalogueEntry::ofProduct(_source.at(i)));
    // Emptying _source makes filling() false and lets go of the shared list. `whole` and `count`
    // were taken beforehand because the message still needs them.
    if (_sent.size() == _source.size()) _source = {};
    const qint64 base = _revision;
    ++_revision;
    if (message == twp::Message::catalogue)
        _send(message, wholeCatalogueJson({_revision, _sent, whole}));
    else
        _send(message, catalogueChangesJson({base, _revision, {Splice{from, 0, _sent.sliced(from, count)}}}));
}

void CatalogueFeed::sendNextPart(const QString& businessId, const QList<Product>* products) {
    if (!filling()) return;
    sendPart(twp::Message::catalogueChanges);
    // After the last part, edits noted while the parts went out are sent at once; sendChanges had
    // held them back.
    if (!filling()) sendChanges(businessId, products);
}

void CatalogueFeed::noteEdit(const QString& businessId, const ListChanges& edit, qsizetype sizeAfter) {
    if (!_started || businessId != _businessId || edit.isEmpty()) return;
    // The merge needs the length before the edit: 101 products after an edit that added one means
    // 100 before.
    _pending.merge(edit, edit.whole ? 0 : sizeAfter - edit.sizeChange());
}

void CatalogueFeed::sendSplices(QList<Splice> splices) {
    if (splices.isEmpty()) return;
    const qint64 base = _revision;
    // _sent takes the same splices as the message, so the next changes start from the state this
    // revision describes.
    applySplices(_sent, splices);
    ++_revision;
    _send(twp::Message::catalogueChanges, catalogueChangesJson({base, _revision, splices}));
}

void CatalogueFeed::sendChanges(const QString& businessId, const QList<Product>* products) {
    if (!_started) return;
    if (businessId != _businessId) {
        sendWhole(businessId, products);
        return;
    }
    // The rest of the whole catalogue goes first; the changes follow it.
    if (filling()) return;
    const ListChanges pending = std::exchange(_pending, {});
    if (pending.isEmpty()) return;
    const QList<Product> none;
    const QList<Product>& now = products ? *products : none;
    // Noted changes cost what they touched; a change no edit noted, or notes
    // that do not add up to the list, a comparison of every product.
    std::optional<QList<Splice>> splices = splicesOfChanges(pending, now, _sent.size());
    sendSplices(splices ? std::move(*splices) : differences(_sent, now));
}

}  // namespace transaction_window_catalogue

}  // namespace quorvel_app::pos
