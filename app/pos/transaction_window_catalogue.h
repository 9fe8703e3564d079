#pragma once

#include "app/model/product.h"
#include "app/model/record_changes.h"
#include "app/pos/transaction_window_protocol.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>

namespace quorvel_app::pos {

// The catalogue of the transaction window. The window gets the active
// business's products once and then only what changed, so a snapshot carries
// the sale alone and an add costs the same in any size of shop. Messages over
// the window channel, each one JSON object sent as text:
//
//   "catalogue"         main -> window  {"revision", "items": [entry...], "size"}: the whole catalogue,
//                                       its first part when it comes in parts ("size": its length
//                                       once the parts that follow are in)
//   "catalogueChanges"  main -> window  {"base", "revision", "splices": [{"at", "remove", "items"}...]}:
//                                       from revision base, each splice in turn replaces
//                                       `remove` entries at `at` by `items`
//   "catalogueRequest"  window -> main  {"revision": the one the window holds, or null}
//
// Every snapshot names the revision it goes with ("catalogueRevision"); a
// window that holds another one, or gets changes from a base it does not
// hold, asks for the whole catalogue again.
namespace transaction_window_catalogue {

// One product as the window lists it. The price the sale's pricing type
// selects and the cart's discount are the window's to derive.
struct CatalogueEntry {
    QString name = QStringLiteral("Item");
    QString code{};
    QString barcode{};
    QString category = QStringLiteral("General");
    double retailPrice = 0.0;
    std::optional<double> wholesalePrice{};
    qint64 stockQuantity = 0;  // in the shop

    static CatalogueEntry ofProduct(const Product& product);
    // Missing keys take the defaults above; a key of the wrong kind throws rt::TypeError.
    static CatalogueEntry fromMap(const rt::Map& map);
    rt::Map toMap() const;
    friend bool operator==(const CatalogueEntry&, const CatalogueEntry&) = default;
};

}  // namespace transaction_window_catalogue
}  // namespace quorvel_app::pos

// Moved by memory when a long list grows or shrinks in the middle.
Q_DECLARE_TYPEINFO(quorvel_app::pos::transaction_window_catalogue::CatalogueEntry, Q_RELOCATABLE_TYPE);

namespace quorvel_app::pos {
namespace transaction_window_catalogue {

struct Splice {
    qsizetype at = 0;
    qsizetype remove = 0;
    QList<CatalogueEntry> items{};
    friend bool operator==(const Splice&, const Splice&) = default;
};

struct WholeCatalogue {
    qint64 revision = 0;
    QList<CatalogueEntry> items{};
    // The length once the parts that follow are in: the window makes room
    // for them at once. Never less than the items'.
    qsizetype size = 0;
};

struct CatalogueChanges {
    qint64 base = 0;
    qint64 revision = 0;
    QList<Splice> splices{};
};

QString wholeCatalogueJson(const WholeCatalogue& catalogue);
QString catalogueChangesJson(const CatalogueChanges& changes);
QString catalogueRequestJson(std::optional<qint64> heldRevision);
// None for text that is not such a message (or holds a key of the wrong kind).
std::optional<WholeCatalogue> readWholeCatalogue(const QString& text);
std::optional<CatalogueChanges> readCatalogueChanges(const QString& text);

// Applies the splices in turn; false, with `items` left as it was, when one
// does not fit the list.
bool applySplices(QList<CatalogueEntry>& items, const QList<Splice>& splices);

// Replaces the `remove` records at `at` by `count` made by `make(i)`,
// moving the records after them once (or not at all for as many as before).
template <typename T, typename Make>
void spliceList(QList<T>& list, qsizetype at, qsizetype remove, qsizetype count, const Make& make) {
    const qsizetype kept = std::min(remove, count);
    for (qsizetype i = 0; i < kept; ++i) list[at + i] = make(i);
    if (remove > kept) {
        list.remove(at + kept, remove - kept);
    } else if (count > kept) {
        list.insert(at + kept, count - kept, T{});
        for (qsizetype i = kept; i < count; ++i) list[at + i] = make(i);
    }
}

// The splices that turn the catalogue `sent` into the one of `products`,
// each product matched by its code: a changed product is replaced where it
// stands, added or removed ones are inserted or taken out. Empty when
// nothing changed.
QList<Splice> differences(const QList<CatalogueEntry>& sent, const QList<Product>& products);

// The splices that bring the catalogue of a product list to the one of
// `products`, the list after the changes `changes` (ListChanges, not whole)
// made to it: the added (at the ends or among the others) and replaced
// products and the removed positions, in work proportional to them. None when `products` is not as long as the
// changes make it.
std::optional<QList<Splice>> splicesOfChanges(const ListChanges& changes, const QList<Product>& products,
                                              qsizetype sizeBefore);

// The main window's side: what the window holds, and the messages that bring
// it up to date. Nothing is kept or sent until the window first asks. The
// whole catalogue goes in parts (the first as "catalogue", each further one
// appended by "catalogueChanges"), so that no message of a large shop holds
// either window for long; the link sends the next part on each turn of the
// event loop while filling() says so.
class CatalogueFeed {
public:
    using Send = std::function<void(transaction_window_protocol::Message message, const QString& text)>;
    explicit CatalogueFeed(Send send, qsizetype partSize = kPartSize) : _send(std::move(send)), _partSize(partSize) {}

    static constexpr qsizetype kPartSize = 2000;

    // 0 until the window has asked; the snapshot carries it.
    qint64 revision() const { return _revision; }
    bool started() const { return _started; }
    // Part of the whole catalogue is still to go.
    bool filling() const { return _sent.size() < _source.size(); }

    // The window asked: it gets the whole catalogue of the business
    // (`products` null: none active), its first part now.
    void sendWhole(const QString& businessId, const QList<Product>* products);
    // The next part of the whole catalogue; then, once the window holds it
    // all, any change noted meanwhile.
    void sendNextPart(const QString& businessId, const QList<Product>* products);
    // An edit of the business's products, with its changes of the list as the
    // edit path noted them (BusinessChange::products); `sizeAfter` is the
    // list's length after it. An edit of another business is no concern.
    void noteEdit(const QString& businessId, const ListChanges& edit, qsizetype sizeAfter);
    // The products may have changed in a way no edit noted (the businesses
    // replaced): the next sendChanges compares them all.
    void noteUnknownChange() { _pending.noteWhole(); }
    // The window gets what the noted changes did, if anything, or what a
    // comparison of every product finds after a change no edit noted.
    // Another business than the one the window holds goes whole.
    void sendChanges(const QString& businessId, const QList<Product>* products);

private:
    void sendSplices(QList<Splice> splices);
    // The next part of the whole catalogue, the first one as "catalogue".
    void sendPart(transaction_window_protocol::Message message);

    Send _send;
    qsizetype _partSize;
    bool _started = false;
    qint64 _revision = 0;
    QString _businessId;
    // What the window holds; while the whole catalogue goes out, the products
    // it is made from (the list as the window asked); the changes of the
    // products since (ListChanges over the whole catalogue).
    QList<CatalogueEntry> _sent;
    QList<Product> _source;
    ListChanges _pending;
};

}  // namespace transaction_window_catalogue

}  // namespace quorvel_app::pos
