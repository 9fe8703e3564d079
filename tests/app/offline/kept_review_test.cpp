/*
 * Checks the review of a sale kept back from sending: whether the device can rebuild the entry
 * from its own records, and where the kept entry differs from that copy. Each case starts from the
 * same consistent shop and queued sale, passes the entry through its stored form, and then damages
 * the entry or removes something from the shop. The rebuilt copy is compared with the untouched
 * queued entry, and the reported differences with the places the case damaged.
 */
#include "app/offline/kept_review.h"

#include "app/model/business_content_hash.h"
#include "app/model/business_time.h"
#include "platform/runtime/json.h"

#include <functional>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

namespace {

namespace repository = firestore_business_repository;

// 10:00 UTC on 2 March 2026, which is 13:00 in the shop's time zone, so both give the date in the
// receipt's reference.
const rt::DateTime kSoldAt = rt::DateTime::utc(1'772'445'600'000'000).toLocal();

// A shop that sold two of its tea, and the sale as its checkout queued it.
struct Shop {
    BusinessWorkspace business;
    LocalSaleSubmission queued;
};

// The figures here must agree with one another, since the review rebuilds the entry from them: two
// at 150 make 300, and 21 in stock less 2 leaves 19. Change one and the product, receipt, movement
// and payload have to follow.
Shop shop() {
    Shop shop;
    BusinessWorkspace& business = shop.business;
    business.id = QStringLiteral("b1");
    business.timeZone = QStringLiteral("Africa/Nairobi");
    Product tea;
    tea.name = QStringLiteral("Tea 250g");
    tea.productCode = QStringLiteral("TEA");
    tea.stockQuantity = 19;
    business.products = {tea};
    ReceiptData receipt;
    receipt.reference = QStringLiteral("A-260302-VEC");
    receipt.currencyCode = QStringLiteral("KES");
    receipt.paymentMethod = QStringLiteral("Cash");
    receipt.items = {ReceiptItem{.name = tea.name, .quantity = 2, .unitPrice = 150.0, .productCode = tea.productCode}};
    receipt.total = receipt.amountPaid = 300.0;
    receipt.issuedAt = kSoldAt;
    SaleRecord sale{.saleId = QStringLiteral("TW-1"), .title = QStringLiteral("Order A-260302-VEC"),
                    .subtitle = QStringLiteral("Cash • 2 items"), .amount = 300.0, .timestamp = kSoldAt,
                    .receipt = receipt};
    business.recentSales = {sale};
    const InventoryAuditEntry movement{.productCode = tea.productCode, .productName = tea.name,
                                       .action = InventoryAuditAction::adjustment, .delta = -2,
                                       .previousQuantity = 21, .newQuantity = 19,
                                       .reason = QStringLiteral("Completed sale A-260302-VEC"), .timestamp = kSoldAt};
    business.auditLog = {movement};
    rt::Map movementMap = movement.toMap();
    // The id is worked out from the movement before the id itself is added to the map.
    movementMap.insert("documentId", repository::normalizedBusinessChildId("auditLog", movementMap, 0));
    const rt::Map payload{
        {"cashierId", "u1"},
        {"terminalId", "pos-u1"},
        {"occurredAt", kSoldAt},
        {"offlineAtCheckout", true},
        {"summaryDate", business_time::businessDateId(kSoldAt, business.timeZone)},
        {"sale", sale.toMap()},
        {"saleDocumentId", sale.saleId},
        {"productChanges", rt::List{rt::Map{{"productId", repository::normalizedBusinessChildId("products", tea.toMap(), 0)},
                                            {"productCode", tea.productCode},
                                            {"quantityDelta", -2}}}},
        {"inventoryMovements", rt::List{movementMap}},
    };
    shop.queued = {.saleId = sale.saleId, .ownerId = "o1", .businessId = business.id, .payload = payload,
                   .createdAt = kSoldAt};
    return shop;
}

// The entry as the queue reads it back from its file: its stored form.
LocalSaleSubmission asRead(const LocalSaleSubmission& entry) {
    return LocalSaleSubmission::fromMap(rt::json::decode(SaleQueue::encodeEntry(entry.toMap())).asMap());
}

// The value with what lies at `path` (map keys, list positions from 0) replaced.
rt::Value replacedAt(const rt::Value& value, QStringList path, const rt::Value& replacement) {
    // The path is this call's own copy, shortened by one step at each level, and an empty one
    // means the place is reached. For productChanges, 0, quantityDelta the calls go through a map,
    // a list and a map, and each level returns a changed copy.
    if (path.isEmpty()) return replacement;
    const QString step = path.takeFirst();
    if (const rt::Map* map = value.ifMap()) {
        rt::Map copy = *map;
        copy.insert(step, replacedAt(map->value(step), path, replacement));
        return copy;
    }
    rt::List list = value.asList();
    // The position must already exist, as the list is not extended. A step that is no number would
    // turn into 0 and replace the first element.
    list[step.toInt()] = replacedAt(list.at(step.toInt()), path, replacement);
    return list;
}

void setAt(rt::Map& map, const QStringList& path, const rt::Value& value) { map = replacedAt(map, path, value).asMap(); }

struct ReviewCase {
    const char* what;
    // Gets both sides: the shop is what the device still holds, the kept entry is what the queue
    // set aside.
    std::function<void(Shop&, LocalSaleSubmission& kept)> change;
    bool ownCopy;
    QStringList differences{};  // where, as the review names them
};

// A kept sale is sent as this device's own copy only where the device can
// rebuild the whole entry from what it holds; where the kept entry differs,
// the review says where. Without a whole copy there is none to send.
TEST(KeptReview, TheOwnCopyIsTheEntryTheCheckoutQueuedRebuiltFromTheDevicesRecords) {
    // Path and value are captured by copy because the change runs later, from the list of cases.
    // Positions in these paths count from 0 while the review names them from 1, so items.0.name is
    // expected as items › 1 › name.
    const auto inPayload = [](const QString& path, const rt::Value& value) {
        return [path, value](Shop&, LocalSaleSubmission& kept) { setAt(kept.payload, path.split(u'.'), value); };
    };
    const QList<ReviewCase> cases{
        {"as queued", [](Shop&, LocalSaleSubmission&) {}, true},
        {"its title damaged", inPayload("sale.title", "OXder A-260302-VEC"), true, {"sale › title"}},
        {"a zero in its receipt's item", inPayload("sale.receipt.items.0.name", "Tea\uFFFD250g"), true,
         {"sale › receipt › items › 1 › name"}},
        {"its stock change's quantity damaged", inPayload("productChanges.0.quantityDelta", -9), true,
         {"productChanges › 1 › quantityDelta"}},
        {"its movement's figures damaged", inPayload("inventoryMovements.0.newQuantity", 10), true,
         {"inventoryMovements › 1 › newQuantity"}},
        {"its cashier damaged", inPayload("cashierId", "\uFFFD1"), true, {"cashierId"}},
        {"found by its receipt when its ids were damaged",
         [](Shop&, LocalSaleSubmission& kept) {
             // Both ids are changed, so neither leads to TW-1 any more, but the receipt is intact.
             // The rebuilt copy must carry the device's id again.
             kept.saleId = QStringLiteral("TV-1");
             setAt(kept.payload, {"saleDocumentId"}, "TV-1");
         },
         true, {"saleId", "saleDocumentId"}},
        {"a return made since, which goes as a change of its own",
         [](Shop& shop, LocalSaleSubmission&) {
             // Only the device's record has the return. The copy must leave it out, and it must
             // not be listed as a difference.
             shop.business.recentSales[0].returns = {SaleReturnRecord{.id = "r1", .total = 150.0}};
         },
         true},
        {"its movement gone from the audit log, the record's figures agreeing",
         [](Shop& shop, LocalSaleSubmission&) { shop.business.auditLog.clear(); }, true},
        {"its movement gone from the audit log, the record's figures not agreeing",
         [](Shop& shop, LocalSaleSubmission& kept) {
             // With the log empty, the entry's own figures have to add up: 12 less 2 is not 19,
             // whereas the 21 of the case before is right.
             shop.business.auditLog.clear();
             setAt(kept.payload, {"inventoryMovements", "0", "previousQuantity"}, 12);
         },
         false},
        {"the sale gone from the device", [](Shop& shop, LocalSaleSubmission&) { shop.business.recentSales.clear(); },
         false},
        {"its product gone from the device", [](Shop& shop, LocalSaleSubmission&) { shop.business.products.clear(); },
         false},
        {"a stock change the device's sale does not have",
         [](Shop&, LocalSaleSubmission& kept) {
             // The list is a copy, so it has to be put back after the append. The entry then has
             // two stock changes against the one item the device's sale has, which rules out a
             // copy instead of being reported as a difference.
             rt::List changes = kept.payload.value("productChanges").asList();
             changes.append(changes.at(0));
             kept.payload.insert("productChanges", changes);
         },
         false},
    };
    for (const ReviewCase& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable hides the function of the same name even in its own initializer, hence the
        // qualified call.
        Shop shop = ::quorvel_app::offline::shop();
        LocalSaleSubmission kept = asRead(shop.queued);
        c.change(shop, kept);
        SaleQueue::keepForReview(kept);
        const QList<BusinessWorkspace> businesses{shop.business};
        const kept_review::SaleReview review = kept_review::reviewSale(kept, businesses, "u1", "o1");
        // An assertion that stops the test, because the own copy is dereferenced below.
        ASSERT_EQ(review.own.has_value(), c.ownCopy);
        if (!c.ownCopy) {
            EXPECT_TRUE(review.differences.isEmpty());
            continue;
        }
        // What checkout queued, to the byte, but for the returns that came later.
        EXPECT_EQ(SaleQueue::encodeEntry(review.own->toMap()), SaleQueue::encodeEntry(shop.queued.toMap()));
        QStringList where;
        for (const kept_review::Difference& difference : review.differences) where.append(difference.what);
        // The order counts too: saleId is expected ahead of saleDocumentId.
        EXPECT_EQ(where, c.differences);
    }
}

}  // namespace

}  // namespace quorvel_app::offline
