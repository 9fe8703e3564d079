#include "app/model/business_workspace_json.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using rt::List;
using rt::Map;
using rt::Value;

constexpr quint32 kJsonFallbackAccent = 0xFF0EA5E9;

class BusinessWorkspaceJsonTest : public ::testing::Test {
protected:
    testing_support::FakeClock clock{1'700'000'000'123'456};

    BusinessWorkspace readText(const QByteArray& text, Value* rawId = nullptr) const {
        rt::json::Reader reader(text);
        BusinessWorkspace business = business_workspace_json::read(reader, kJsonFallbackAccent, clock, rawId);
        reader.finish();
        return business;
    }
    // What the map path makes of the same text.
    Map viaMap(const QByteArray& text) const {
        return BusinessWorkspace::fromMap(rt::json::decode(text).asMap(), kJsonFallbackAccent, clock).toMap();
    }
};

TEST_F(BusinessWorkspaceJsonTest, ReadsTheLongListsEntryByEntryAsFromMapDoes) {
    const Map stored{
        {"id", "b1"},
        {"name", "Corner Shop"},
        {"products", List{3, Map{{"productCode", "A"}, {"accentValue", 1}},
                          Map{{"productCode", "B"},
                              {"costLayers", List{Map{{"id", "used"}, {"remainingQuantity", 0}},
                                                  Map{{"id", "left"}, {"remainingQuantity", 2}}}}}}},
        // The middle sale cannot be read: it is skipped, the others stay.
        {"recentSales", List{Map{{"saleId", "s2"}, {"amount", 4.5}}, Map{{"saleId", "bad"}, {"amount", "x"}},
                             "not a sale", Map{{"saleId", "s1"}}}},
        {"auditLog", List{Map{{"productCode", "A"}, {"action", "restock"}, {"delta", 3}}}},
        {"customers", List{Map{{"id", "c1"}, {"name", "Ama"}}}},
        {"accentValue", 0xFF112233},
    };
    const QByteArray text = rt::json::encode(stored);
    Value rawId;
    const BusinessWorkspace business = readText(text, &rawId);
    EXPECT_EQ(business.toMap(), viaMap(text));
    EXPECT_EQ(rawId, Value("b1"));
    ASSERT_EQ(business.products.size(), 2);
    EXPECT_EQ(business.products[0].accentValue, kJsonFallbackAccent);
    EXPECT_EQ(business.products[1].costLayers.size(), 1);
    ASSERT_EQ(business.recentSales.size(), 2);
    EXPECT_EQ(business.recentSales[1].saleId, "s1");

    // A repeated key replaces the earlier value, in either order; long lists
    // of another kind fail as they do in fromMap.
    const QByteArray cases[] = {
        R"({"products":[{"productCode":"A"}],"products":null,"id":"b2"})",
        R"({"products":null,"products":[{"productCode":"A"}]})",
        R"({"recentSales":[],"recentSales":[{"saleId":"s9"}],"auditLog":null})",
    };
    for (const QByteArray& repeated : cases) EXPECT_EQ(readText(repeated).toMap(), viaMap(repeated)) << repeated.data();
    EXPECT_THROW(readText(R"({"products":{"productCode":"A"}})"), rt::TypeError);
    // A record that cannot be read is set aside and counted, the rest stays.
    const QByteArray unreadable = R"({"products":[{"productCode":7},{"productCode":"B"}],"auditLog":[{"delta":"x"}]})";
    const BusinessWorkspace partial = readText(unreadable);
    EXPECT_EQ(partial.toMap(), viaMap(unreadable));
    EXPECT_EQ(partial.products.size(), 1);
    EXPECT_EQ(partial.setAsideRecords, 2);
    EXPECT_THROW(readText(R"({"products":[{"productCode":"A"} {}]})"), rt::FormatException);
}

TEST_F(BusinessWorkspaceJsonTest, WritesTheTextOfItsMapForm) {
    BusinessWorkspace business{.id = "b1", .name = "Corner Shop", .businessType = "Supermarket"};
    business.cloudUpdatedAt = rt::DateTime::local(1'741'000'000'123'000);
    business.products.append(Product{.name = "Rice", .productCode = "A", .sellingPrice = 5.0});
    business.recentSales.append(SaleRecord{.saleId = "s1", .amount = 5.0, .timestamp = rt::DateTime::utc(7)});
    business.auditLog.append(InventoryAuditEntry{.productCode = "A", .delta = 1});
    business.expenses().append(ExpenseRecord{.id = "e1", .amount = 2.0});

    rt::json::StreamWriter writer;
    business_workspace_json::write(writer, business);
    EXPECT_EQ(writer.take(), rt::json::encodeWithDatesAsUtcText(business.toMap()));
}

// Items are made on several threads a batch at a time; the text keeps their
// order across batches, and an item that cannot be written fails the whole.
TEST_F(BusinessWorkspaceJsonTest, WritesAnEncodedListInOrderAndFailsAsAnItemFails) {
    for (const qsizetype count : {0, 1, 20'000}) {
        rt::json::StreamWriter writer;
        business_workspace_json::writeEncodedList(writer, count, [](qsizetype i) { return QByteArray::number(i); });
        List expected;
        for (qsizetype i = 0; i < count; ++i) expected.append(qint64(i));
        EXPECT_EQ(writer.take(), rt::json::encode(expected)) << count;
    }
    rt::json::StreamWriter writer;
    EXPECT_THROW(business_workspace_json::writeEncodedList(writer, 20'000,
                                                           [](qsizetype i) {
                                                               return rt::json::encode(
                                                                   i == 12'345 ? Value(std::nan("")) : Value(qint64(i)));
                                                           }),
                 rt::FormatException);
}

}  // namespace
