#include "app/pos/transaction_window_catalogue.h"

#include "app/model/map_reading.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"

#include <QHash>

namespace quorvel_app::pos {

namespace transaction_window_catalogue {
namespace {

namespace mr = map_reading;
namespace twp = transaction_window_protocol;

QString key(const char* name) { return QString::fromLatin1(name); }

bool sameNumber(double a, double b) { return a == b || (a != a && b != b); }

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

QList<CatalogueEntry> readEntries(const rt::Map& map, const char* name) {
    return mr::records<CatalogueEntry>(map, key(name), &CatalogueEntry::fromMap);
}

}  // namespace

CatalogueEntry CatalogueEntry::ofProduct(const Product& product) {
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
    return rt::json::encodeText(
        rt::Map{{key("revision"), catalogue.revision}, {key("items"), entriesList(catalogue.items)}});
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
        return WholeCatalogue{mr::wholeNumber(map, key("revision")), readEntries(map, "items")};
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
            if (!splice.value(key("at")).isInt() || !splice.value(key("remove")).isInt()) return std::nullopt;
            changes.splices.append(Splice{mr::wholeNumber(splice, key("at")), mr::wholeNumber(splice, key("remove")),
                                          readEntries(splice, "items")});
        }
        return changes;
    });
}

bool applySplices(QList<CatalogueEntry>& items, const QList<Splice>& splices) {
    qsizetype size = items.size();
    for (const Splice& splice : splices) {
        if (splice.at < 0 || splice.remove < 0 || splice.at > size || splice.remove > size - splice.at) return false;
        size += splice.items.size() - splice.remove;
    }
    for (const Splice& splice : splices) {
        if (splice.remove == splice.items.size()) {
            for (qsizetype i = 0; i < splice.remove; ++i) items[splice.at + i] = splice.items[i];
            continue;
        }
        QList<CatalogueEntry> next;
        next.reserve(items.size() - splice.remove + splice.items.size());
        next.append(items.first(splice.at));
        next.append(splice.items);
        next.append(items.sliced(splice.at + splice.remove));
        items = std::move(next);
    }
    return true;
}

QList<Splice> differences(const QList<CatalogueEntry>& sent, const QList<Product>& products) {
    const qsizetype m = sent.size();
    const qsizetype n = products.size();
    qsizetype head = 0;
    while (head < m && head < n && sameAs(sent[head], products[head])) ++head;
    qsizetype tail = 0;
    while (tail < m - head && tail < n - head && sameAs(sent[m - 1 - tail], products[n - 1 - tail])) ++tail;
    QList<Splice> splices;
    if (head == m && head == n) return splices;

    std::optional<Splice> open;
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
        const bool sentGone = s < sentEnd && productsLeft.value(sent[s].code) == 0;
        const bool productNew = p < productsEnd && sentLeft.value(products[p].productCode) == 0;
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
    _sent.clear();
    if (products) {
        _sent.reserve(products->size());
        for (const Product& product : *products) _sent.append(CatalogueEntry::ofProduct(product));
    }
    ++_revision;
    _send(twp::Message::catalogue, wholeCatalogueJson({_revision, _sent}));
}

void CatalogueFeed::sendChanges(const QString& businessId, const QList<Product>* products) {
    if (!_started) return;
    if (businessId != _businessId) {
        sendWhole(businessId, products);
        return;
    }
    const QList<Product> none;
    const QList<Splice> splices = differences(_sent, products ? *products : none);
    if (splices.isEmpty()) return;
    const qint64 base = _revision;
    applySplices(_sent, splices);
    ++_revision;
    _send(twp::Message::catalogueChanges, catalogueChangesJson({base, _revision, splices}));
}

}  // namespace transaction_window_catalogue

}  // namespace quorvel_app::pos
