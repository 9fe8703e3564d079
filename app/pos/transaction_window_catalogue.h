#pragma once

#include "app/model/product.h"
#include "app/pos/transaction_window_protocol.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel_app::pos {

// The catalogue of the transaction window. The window gets the active
// business's products once and then only what changed, so a snapshot carries
// the sale alone and an add costs the same in any size of shop. Messages over
// the window channel, each one JSON object sent as text:
//
//   "catalogue"         main -> window  {"revision", "items": [entry...]}: the whole catalogue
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

struct Splice {
    qsizetype at = 0;
    qsizetype remove = 0;
    QList<CatalogueEntry> items{};
    friend bool operator==(const Splice&, const Splice&) = default;
};

struct WholeCatalogue {
    qint64 revision = 0;
    QList<CatalogueEntry> items{};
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

// The splices that turn the catalogue `sent` into the one of `products`,
// each product matched by its code: a changed product is replaced where it
// stands, added or removed ones are inserted or taken out. Empty when
// nothing changed.
QList<Splice> differences(const QList<CatalogueEntry>& sent, const QList<Product>& products);

// The main window's side: what the window holds, and the message that
// brings it up to date. Nothing is kept or sent until the window first asks.
class CatalogueFeed {
public:
    using Send = std::function<void(transaction_window_protocol::Message message, const QString& text)>;
    explicit CatalogueFeed(Send send) : _send(std::move(send)) {}

    // 0 until the window has asked; the snapshot carries it.
    qint64 revision() const { return _revision; }
    bool started() const { return _started; }

    // The window asked: it gets the whole catalogue of the business
    // (`products` null: none active).
    void sendWhole(const QString& businessId, const QList<Product>* products);
    // The products may have changed: the window gets what did, if anything.
    // Another business than the one the window holds goes whole.
    void sendChanges(const QString& businessId, const QList<Product>* products);

private:
    Send _send;
    bool _started = false;
    qint64 _revision = 0;
    QString _businessId;
    QList<CatalogueEntry> _sent;
};

}  // namespace transaction_window_catalogue

}  // namespace quorvel_app::pos
