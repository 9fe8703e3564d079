/*
 * Checks how a shop's product catalogue is copied to the transaction window and kept equal there.
 * A whole catalogue goes first, in parts if it is long; after that, splices carry the entries that
 * changed, and each message names the revision it starts from and the one it leads to. The first
 * tests take differences, JSON messages and the feed singly. The later ones join them to a
 * workspace: its signals give the feed notes of each edit, a send turns the notes into messages,
 * and a small receiving struct applies them, so its list can be compared with the products.
 */
#include "app/pos/transaction_window_catalogue.h"

#include "app/state/workspaces_state.h"
#include "platform/runtime/json.h"

#include <gtest/gtest.h>

namespace quorvel_app::pos {

namespace twc = transaction_window_catalogue;

namespace {

// Codes that start with T go to Tools and the others to Food. Unless stock or price is given,
// products differ only by what follows from the code.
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

// The list the window ought to hold for these products; results of splices and messages are
// compared with it.
QList<twc::CatalogueEntry> entriesOf(const QList<Product>& list) {
    QList<twc::CatalogueEntry> out;
    for (const Product& p : list) out.append(twc::CatalogueEntry::ofProduct(p));
    return out;
}

// Removals carry no entries, so splices that only delete count as 0.
qsizetype itemsSent(const QList<twc::Splice>& splices) {
    qsizetype sent = 0;
    for (const twc::Splice& splice : splices) sent += splice.items.size();
    return sent;
}

// The splices must be right, which applying them shows, and also small, which the count shows:
// sending the full list each time would pass the first check and fail the second.
TEST(CatalogueDifferences, BringTheWindowsCatalogueToTheProductsSendingWhatChangedOnly) {
    const QList<Product> before = products({"A", "B", "C", "D", "E"});
    QList<Product> soldDown = before;
    soldDown[2].stockQuantity = 1;
    soldDown[4].sellingPrice = 120.0;
    QList<Product> imported = products({"N1", "N2"}) + before;
    QList<Product> removedAndChanged = before;
    // With B gone the rest moves up one place, yet only the renamed E has to be sent and not
    // everything behind the gap.
    removedAndChanged.removeAt(1);
    removedAndChanged.last().name = QStringLiteral("Renamed");
    QList<Product> swapped = before;
    // The order becomes A D C B E. C can stay between the two, so only B and D are sent.
    swapped.swapItemsAt(1, 3);
    // Now two products have the code A, so matching old and new must cope with a code that is not
    // unique.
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
    // There is nothing to remove here, so additions alone must build the list.
    ASSERT_TRUE(twc::applySplices(empty, twc::differences(empty, before)));
    EXPECT_EQ(empty, entriesOf(before));
}

TEST(CatalogueMessages, ReadBackAndRefuseWhatDoesNotFit) {
    // Two entries with a size of 5: a first part announces how long the whole catalogue will be,
    // so the size may exceed the items sent.
    const twc::WholeCatalogue whole{7, entriesOf(products({"A", "T1"})), 5};
    const auto read = twc::readWholeCatalogue(twc::wholeCatalogueJson(whole));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->revision, 7);
    EXPECT_EQ(read->items, whole.items);
    EXPECT_EQ(read->size, 5);
    // The length to make room for: never less than the items', nothing absurd, no refusal for it.
    for (const auto& [text, size] : std::initializer_list<std::pair<const char*, qsizetype>>{
             {R"({"revision": 1, "items": [{"code": "Z"}]})", 1},
             {R"({"revision": 1, "items": [{"code": "Z"}], "size": 0})", 1},
             {R"({"revision": 1, "items": [], "size": -4})", 0},
             {R"({"revision": 1, "items": [], "size": "many"})", 0},
             {R"({"revision": 1, "items": [], "size": 99999999999})", 10'000'000}}) {
        // An unusable size is replaced, not refused, as it only says how much room to make.
        // Missing, too small or not a number, it becomes the number of items; 99999999999 is held
        // to 10000000.
        const auto sized = twc::readWholeCatalogue(text);
        ASSERT_TRUE(sized.has_value()) << text;
        EXPECT_EQ(sized->size, size) << text;
    }
    // Defaults of a sparse entry, and texts that are no such message.
    const auto sparse = twc::readWholeCatalogue(R"({"revision": 1, "items": [{"code": "Z"}, 5]})");
    ASSERT_TRUE(sparse.has_value());
    // The 5 in the list is no object and is skipped; the other entry gets defaults for the fields
    // it lacks.
    ASSERT_EQ(sparse->items.size(), 1);
    EXPECT_EQ(sparse->items[0].name, "Item");
    EXPECT_EQ(sparse->items[0].category, "General");
    EXPECT_EQ(sparse->items[0].wholesalePrice, std::nullopt);
    for (const char* bad : {"", "[]", "{}", R"({"revision": "1", "items": []})",
                            R"({"revision": 1, "items": [{"stockQuantity": "2"}]})"})
        EXPECT_FALSE(twc::readWholeCatalogue(bad).has_value()) << bad;
    // Unlike an entry of a whole catalogue, an unreadable splice is not skipped: leaving one out
    // would give the window a different list, so the message is refused.
    for (const char* bad : {R"({"base": 1, "revision": 2})", R"({"base": 1, "revision": 2, "splices": [{"at": 0}]})",
                            R"({"base": 1, "revision": 2, "splices": [3]})"})
        EXPECT_FALSE(twc::readCatalogueChanges(bad).has_value()) << bad;

    // Splices that do not fit leave the list as it was.
    QList<twc::CatalogueEntry> list = whole.items;
    // The list has two entries. The splices start past its end, remove two where one is left, or
    // start before it. In the third case the first splice fits but leaves one entry, so the second
    // fails, and the first must not stay applied.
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
    // No whole catalogue has gone out, so changes have no revision to start from and the call
    // sends nothing.
    feed.sendChanges("b1", &shop);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(feed.revision(), 0);

    feed.sendWhole("b1", &shop);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].first, "catalogue");
    EXPECT_EQ(twc::readWholeCatalogue(sent[0].second)->items, entriesOf(shop));
    EXPECT_EQ(twc::readWholeCatalogue(sent[0].second)->size, 2);
    feed.sendChanges("b1", &shop);  // nothing changed
    EXPECT_EQ(sent.size(), 1);

    shop[1].stockQuantity = 0;
    ListChanges soldOut;
    soldOut.noteReplaced(1, shop.size());
    // The note only marks position 1. The entry itself is read from the products given to
    // sendChanges, so they must already hold the edit.
    feed.noteEdit("b1", soldOut, shop.size());
    feed.noteEdit("b2", soldOut, shop.size());  // another business's edit: no concern
    feed.sendChanges("b1", &shop);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[1].first, "catalogueChanges");
    const auto changes = twc::readCatalogueChanges(sent[1].second);
    // The whole catalogue was revision 1, and the send with nothing to tell used up no number.
    EXPECT_EQ(changes->base, 1);
    EXPECT_EQ(changes->revision, 2);
    // At position 1 one entry is taken out and one put in: a replacement is a removal and an
    // addition in one splice.
    EXPECT_EQ(changes->splices, (QList<twc::Splice>{{1, 1, {twc::CatalogueEntry::ofProduct(shop[1])}}}));
    EXPECT_EQ(feed.revision(), 2);

    // Another business goes whole; no business, an empty catalogue.
    const QList<Product> other = products({"T9"});
    feed.sendChanges("b2", &other);
    EXPECT_EQ(sent.last().first, "catalogue");
    // A null list stands for no business; the empty catalogue clears what the window held.
    feed.sendChanges(QString(), nullptr);
    EXPECT_EQ(sent.last().first, "catalogue");
    EXPECT_TRUE(twc::readWholeCatalogue(sent.last().second)->items.isEmpty());
}

// The transaction window's side of the messages: what it holds.
struct WindowCatalogue {
    // A whole catalogue replaces what is held. Changes must start from the revision held, because
    // their positions mean nothing on another list. A failed ASSERT ends this method, not the test
    // that caused the message.
    void receive(transaction_window_protocol::Message message, const QString& text) {
        if (message == transaction_window_protocol::Message::catalogue) {
            const auto whole = twc::readWholeCatalogue(text);
            ASSERT_TRUE(whole.has_value());
            revision = whole->revision;
            items = whole->items;
            announced = whole->size;
            return;
        }
        const auto changes = twc::readCatalogueChanges(text);
        ASSERT_TRUE(changes.has_value());
        ASSERT_EQ(changes->base, revision) << "changes from a revision the window does not hold";
        ASSERT_TRUE(twc::applySplices(items, changes->splices));
        revision = changes->revision;
        lastItemsSent = itemsSent(changes->splices);
    }
    // The feed counts from 0, so changes that came before a whole catalogue would not match.
    qint64 revision = -1;
    QList<twc::CatalogueEntry> items;
    qsizetype announced = 0;  // the whole catalogue's length, told with its first part
    // Set by messages of changes alone: a whole catalogue, or a send with nothing to tell, leaves
    // the former number standing.
    qsizetype lastItemsSent = 0;
};

// The feed follows the workspace's edits as the link wires it: each edit's
// own notes, the businesses replaced as an unknown change.
class FollowedShop : public ::testing::Test {
protected:
    // Seven products against parts of three, so the whole catalogue takes 3, 3 and 1. The
    // businesses are set before the signals are connected, so the feed starts without a note of
    // them.
    void SetUp() override {
        BusinessWorkspace shop;
        shop.id = "b1";
        shop.products = products({"A", "B", "C", "D", "E", "F", "G"});
        workspaces.setBusinesses({shop});
        QObject::connect(&workspaces, &WorkspacesState::businessChanged, [this](const BusinessChange& change) {
            feed.noteEdit(change.businessId, change.products, workspaces.businessById(change.businessId)->products.size());
        });
        QObject::connect(&workspaces, &WorkspacesState::businessesReplaced, [this] { feed.noteUnknownChange(); });
    }
    // Asked for afresh at each use, since edits and setBusinesses may change or replace the list.
    const QList<Product>& now() const { return workspaces.activeBusiness()->products; }
    void edit(RecordKinds kinds, const std::function<void(BusinessWorkspace&)>& change) {
        ASSERT_TRUE(workspaces.editActive(kinds, change));
    }
    // Changes are held back while parts of a whole catalogue are still due, so the loop goes on
    // until the feed has none left.
    void sendAll() {
        feed.sendChanges("b1", &now());
        while (feed.filling()) feed.sendNextPart("b1", &now());
    }

    WorkspacesState workspaces;
    // The feed's callback writes to the window, so the window is declared first and outlives the
    // feed.
    WindowCatalogue window;
    twc::CatalogueFeed feed{[this](transaction_window_protocol::Message message, const QString& text) {
                                window.receive(message, text);
                            },
                            3};
};

TEST_F(FollowedShop, TheWindowsCatalogueStaysTheWorkspacesThroughEditsAddsAndDeletes) {
    // Returns an edit to be run later, so the position counts in the list as the step's earlier
    // edits left it.
    const auto sell = [](qsizetype at) {
        return [at](BusinessWorkspace& b) {
            Product sold = b.products[at];
            sold.stockQuantity -= 1;
            record_changes::replace(b.products, b.changes().products, at, sold);
        };
    };
    const auto removeCode = [](const char* code) {
        return [code](BusinessWorkspace& b) {
            record_changes::removeIf(b.products, b.changes().products,
                                     [code](const Product& p) { return p.productCode == QLatin1String(code); });
        };
    };
    const struct Step {
        const char* name;
        // Their notes pile up until the one send. Selling positions 2, 5 and 2 again touches two
        // products, so two entries go, not three. In the step with a delete and an add, sell(3)
        // counts after D has gone and means F; A, F and T4 are sent.
        QList<std::function<void(BusinessWorkspace&)>> edits;  // before one send
        qsizetype itemsSent;  // -1: not checked
    } steps[] = {
        {"a sale", {sell(2)}, 1},
        {"two sales of one product and one of another", {sell(2), sell(5), sell(2)}, 2},
        {"a product added in front",
         {[](BusinessWorkspace& b) { record_changes::prepend(b.products, b.changes().products, product("N1")); }}, 1},
        {"products added at the back",
         {[](BusinessWorkspace& b) {
             b.products.append(products({"N2", "T3"}));
             // The append above was made directly on the list, so it needs this note of how many
             // products came at the end.
             b.changes().products.noteAppended(2);
         }},
         2},
        {"deletes at the front, within and at the back", {removeCode("N1"), removeCode("C"), removeCode("T3")}, 0},
        {"a sale beside a delete and an add", {sell(0), removeCode("D"), sell(3),
          [](BusinessWorkspace& b) { record_changes::prepend(b.products, b.changes().products, product("T4")); }},
         3},
        {"neighbours deleted and sold", {removeCode("E"), sell(4), removeCode("A")}, 1},
        {"a product put back within the list", {[](BusinessWorkspace& b) {
             record_changes::insert(b.products, b.changes().products, 2, product("Z"));
         }},
         1},
        {"the cloud's catalogue merged: one in the middle, one moved to the end, one repriced",
         {[](BusinessWorkspace& b) {
             // The list is T4 B Z F G N2 here. With M put in, T4 moved to the end and F, then at
             // position 3, made dearer, it is B M Z F G N2 T4: three entries to send.
             QList<Product> merged = b.products;
             merged.insert(2, product("M"));
             merged.move(0, merged.size() - 1);
             merged[3].sellingPrice += 1.0;
             // The old list is kept for the alignment, which pairs old and new products by code to
             // tell what stayed.
             const QList<Product> before = std::exchange(b.products, merged);
             b.changes().products.merge(
                 record_changes::alignByKey(before, b.products, [](const Product& p) { return p.productCode; }),
                 before.size());
         }},
         3},
        {"a rename no edit noted", {[](BusinessWorkspace& b) { b.products[1].name = "Renamed"; }}, 1},
        {"a product sorted elsewhere", {[](BusinessWorkspace& b) {
             b.products.move(0, b.products.size() - 1);
             // Marks the whole list as changed instead of naming positions; how many entries that
             // sends is left open, hence the -1.
             b.changes().products.noteWhole();
         }},
         -1},
    };
    feed.sendWhole("b1", &now());
    EXPECT_EQ(window.items.size(), 3);  // the first part
    EXPECT_EQ(window.announced, now().size());
    while (feed.filling()) feed.sendNextPart("b1", &now());
    ASSERT_EQ(window.items, entriesOf(now()));
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        for (const auto& change : step.edits) edit(RecordKind::products | RecordKind::stock, change);
        sendAll();
        // Checked after every step, also after the rename that was noted nowhere, as the next
        // step's splices build on this list.
        EXPECT_EQ(window.items, entriesOf(now()));
        if (step.itemsSent >= 0) {
            EXPECT_EQ(window.lastItemsSent, step.itemsSent);
        }
    }

    // The businesses replaced: compared whole, the window keeps its catalogue.
    BusinessWorkspace replaced = *workspaces.activeBusiness();
    replaced.products[0].sellingPrice = 1.0;
    // This signal brings no notes, only word of an unknown change, so the feed has to compare the
    // lists itself.
    workspaces.setBusinesses({replaced});
    const qint64 before = window.revision;
    sendAll();
    EXPECT_EQ(window.items, entriesOf(now()));
    EXPECT_EQ(window.revision, before + 1);
    EXPECT_EQ(window.lastItemsSent, 1);
}

TEST_F(FollowedShop, EditsWhileTheWholeCatalogueGoesInPartsFollowOnceItIsThere) {
    feed.sendWhole("b1", &now());
    EXPECT_EQ(window.items.size(), 3);  // the first part
    edit(RecordKind::stock, [](BusinessWorkspace& b) {
        b.products[5].stockQuantity = 0;  // not sent yet
        b.changes().products.noteReplaced(5, b.products.size());
    });
    feed.sendChanges("b1", &now());  // waits for the rest
    EXPECT_EQ(window.items.size(), 3);
    // Brings positions 3 to 5, among them the product whose stock has just gone to 0.
    feed.sendNextPart("b1", &now());
    edit(RecordKind::products, [](BusinessWorkspace& b) {
        // A is already in the window. With A out and N in front there are seven products again, so
        // the length alone would not show that the first entry held there is out of date.
        record_changes::removeIf(b.products, b.changes().products,
                                 [](const Product& p) { return p.productCode == QLatin1String("A"); });
        record_changes::prepend(b.products, b.changes().products, product("N"));
    });
    while (feed.filling()) feed.sendNextPart("b1", &now());
    // No sendChanges followed the last edit: sendNextPart itself sends the held changes once the
    // parts are through.
    EXPECT_EQ(window.items, entriesOf(now()));
    // Both sides must end on the same revision, or the next changes would not fit.
    EXPECT_EQ(feed.revision(), window.revision);
}

}  // namespace

}  // namespace quorvel_app::pos
