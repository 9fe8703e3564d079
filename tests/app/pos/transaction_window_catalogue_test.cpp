#include "app/pos/transaction_window_catalogue.h"

#include "platform/runtime/json.h"

#include <gtest/gtest.h>

namespace quorvel_app::pos {

namespace twc = transaction_window_catalogue;

namespace {

Product product(const QString& code, qint64 stock = 5, double price = 100.0) {
    Product p;
    p.name = QStringLiteral("Item ") + code;
    p.productCode = code;
    p.category = code.startsWith(u'T') ? QStringLiteral("Tools") : QStringLiteral("Food");
    p.stockQuantity = stock;
    p.sellingPrice = price;
    return p;
}

QList<Product> products(const QStringList& codes) {
    QList<Product> out;
    for (const QString& code : codes) out.append(product(code));
    return out;
}

QList<twc::CatalogueEntry> entriesOf(const QList<Product>& list) {
    QList<twc::CatalogueEntry> out;
    for (const Product& p : list) out.append(twc::CatalogueEntry::ofProduct(p));
    return out;
}

qsizetype itemsSent(const QList<twc::Splice>& splices) {
    qsizetype sent = 0;
    for (const twc::Splice& splice : splices) sent += splice.items.size();
    return sent;
}

TEST(CatalogueDifferences, BringTheWindowsCatalogueToTheProductsSendingWhatChangedOnly) {
    const QList<Product> before = products({"A", "B", "C", "D", "E"});
    QList<Product> soldDown = before;
    soldDown[2].stockQuantity = 1;
    soldDown[4].sellingPrice = 120.0;
    QList<Product> imported = products({"N1", "N2"}) + before;
    QList<Product> removedAndChanged = before;
    removedAndChanged.removeAt(1);
    removedAndChanged.last().name = QStringLiteral("Renamed");
    QList<Product> swapped = before;
    swapped.swapItemsAt(1, 3);
    QList<Product> duplicated = before + products({"A"});
    QList<Product> withoutWholesale = before;
    withoutWholesale[0].bulkSellingPrice = 80.0;
    const struct {
        const char* name;
        QList<Product> now;
        qsizetype sent;  // entries the splices carry
    } cases[] = {
        {"nothing changed", before, 0},
        {"stock and a price changed where they stand", soldDown, 2},
        {"products added in front", imported, 2},
        {"one removed, the last renamed", removedAndChanged, 1},
        {"two swapped", swapped, 2},
        {"a duplicate code added", duplicated, 1},
        {"a wholesale price set", withoutWholesale, 1},
        {"all removed", {}, 0},
        {"everything new", products({"X", "Y"}), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QList<twc::CatalogueEntry> window = entriesOf(before);
        const QList<twc::Splice> splices = twc::differences(window, c.now);
        EXPECT_EQ(itemsSent(splices), c.sent);
        ASSERT_TRUE(twc::applySplices(window, splices));
        EXPECT_EQ(window, entriesOf(c.now));
        // Changes sent as a message read back the same.
        const auto read = twc::readCatalogueChanges(twc::catalogueChangesJson({3, 4, splices}));
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->splices, splices);
    }
    // From an empty window.
    QList<twc::CatalogueEntry> empty;
    ASSERT_TRUE(twc::applySplices(empty, twc::differences(empty, before)));
    EXPECT_EQ(empty, entriesOf(before));
}

TEST(CatalogueMessages, ReadBackAndRefuseWhatDoesNotFit) {
    const twc::WholeCatalogue whole{7, entriesOf(products({"A", "T1"}))};
    const auto read = twc::readWholeCatalogue(twc::wholeCatalogueJson(whole));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->revision, 7);
    EXPECT_EQ(read->items, whole.items);
    // Defaults of a sparse entry, and texts that are no such message.
    const auto sparse = twc::readWholeCatalogue(R"({"revision": 1, "items": [{"code": "Z"}, 5]})");
    ASSERT_TRUE(sparse.has_value());
    ASSERT_EQ(sparse->items.size(), 1);
    EXPECT_EQ(sparse->items[0].name, "Item");
    EXPECT_EQ(sparse->items[0].category, "General");
    EXPECT_EQ(sparse->items[0].wholesalePrice, std::nullopt);
    for (const char* bad : {"", "[]", "{}", R"({"revision": "1", "items": []})",
                            R"({"revision": 1, "items": [{"stockQuantity": "2"}]})"})
        EXPECT_FALSE(twc::readWholeCatalogue(bad).has_value()) << bad;
    for (const char* bad : {R"({"base": 1, "revision": 2})", R"({"base": 1, "revision": 2, "splices": [{"at": 0}]})",
                            R"({"base": 1, "revision": 2, "splices": [3]})"})
        EXPECT_FALSE(twc::readCatalogueChanges(bad).has_value()) << bad;

    // Splices that do not fit leave the list as it was.
    QList<twc::CatalogueEntry> list = whole.items;
    for (const QList<twc::Splice>& splices :
         {QList<twc::Splice>{{3, 0, {}}}, QList<twc::Splice>{{1, 2, {}}}, QList<twc::Splice>{{0, 1, {}}, {1, 1, {}}},
          QList<twc::Splice>{{-1, 0, {}}}}) {
        EXPECT_FALSE(twc::applySplices(list, splices));
        EXPECT_EQ(list, whole.items);
    }
}

TEST(CatalogueFeed, SendsNothingUntilAskedThenOnlyWhatChanged) {
    QList<std::pair<QString, QString>> sent;
    twc::CatalogueFeed feed(
        [&](transaction_window_protocol::Message message, const QString& text) { sent.append({enumName(message), text}); });
    QList<Product> shop = products({"A", "B"});
    feed.sendChanges("b1", &shop);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(feed.revision(), 0);

    feed.sendWhole("b1", &shop);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, "catalogue");
    EXPECT_EQ(twc::readWholeCatalogue(sent[0].second)->items, entriesOf(shop));
    feed.sendChanges("b1", &shop);  // nothing changed
    EXPECT_EQ(sent.size(), 1);

    shop[1].stockQuantity = 0;
    feed.sendChanges("b1", &shop);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].first, "catalogueChanges");
    const auto changes = twc::readCatalogueChanges(sent[1].second);
    EXPECT_EQ(changes->base, 1);
    EXPECT_EQ(changes->revision, 2);
    EXPECT_EQ(feed.revision(), 2);

    // Another business goes whole; no business, an empty catalogue.
    const QList<Product> other = products({"T9"});
    feed.sendChanges("b2", &other);
    EXPECT_EQ(sent.last().first, "catalogue");
    feed.sendChanges(QString(), nullptr);
    EXPECT_EQ(sent.last().first, "catalogue");
    EXPECT_TRUE(twc::readWholeCatalogue(sent.last().second)->items.isEmpty());
}

}  // namespace

}  // namespace quorvel_app::pos
