#include "app/model/business_workspace_json.h"

#include "platform/runtime/errors.h"
#include "platform/runtime/json.h"
#include "tests/support/fake_clock.h"
#include "tests/support/worker_threads.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cmath>

namespace quorvel_app {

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

// A long list is read with room in front, so a record put there moves none of
// the others; an item that does not parse far into the list fails the read.
TEST_F(BusinessWorkspaceJsonTest, LongListsHaveRoomInFrontAndABrokenItemFailsTheRead) {
    List products;
    for (int i = 0; i < 3000; ++i) products.append(Map{{"productCode", QStringLiteral("P%1").arg(i)}});
    QByteArray text = rt::json::encode(Map{{"products", products}});
    BusinessWorkspace business = readText(text);
    ASSERT_EQ(business.products.size(), 3000);
    const Product* first = &business.products.at(0);
    business.products.prepend(Product{});
    EXPECT_EQ(&business.products.at(1), first);
    EXPECT_EQ(business.products.at(1).productCode, "P0");
    EXPECT_EQ(business.products.last().productCode, "P2999");

    text.replace(R"("P2500")", R"("P2500","stockQuantity":1x)");
    EXPECT_THROW(readText(text), rt::FormatException);
}

// A large shop's lists are read and written in runs on several threads: the
// caller's and the work pool's, never Qt's global pool, whose threads a paint
// may wait for while the shop opens.
TEST_F(BusinessWorkspaceJsonTest, LongListsAreReadAndWrittenOnTheWorkPool) {
    List products;
    for (int i = 0; i < 6000; ++i) products.append(Map{{"productCode", QStringLiteral("P%1").arg(i)}});
    const QByteArray text = rt::json::encode(Map{{"products", products}});
    testing_support::WorkerThreads reading;
    rt::json::Reader reader(text);
    const BusinessWorkspace business = business_workspace_json::read(reader, kJsonFallbackAccent, clock, nullptr,
                                                                     [&reading](qsizetype) { reading.note(); });
    EXPECT_EQ(business.products.size(), 6000);
    EXPECT_TRUE(reading.onlyWorkPoolOr(QThread::currentThread()));

    testing_support::WorkerThreads writing;
    rt::json::StreamWriter writer;
    business_workspace_json::writeEncodedList(writer, 20'000, [&writing](qsizetype i) {
        writing.note();
        return QByteArray::number(i);
    });
    EXPECT_TRUE(writing.onlyWorkPoolOr(QThread::currentThread()));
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

// Records of every kind of the long lists with odd values, read straight from
// the text and through their map form: both must give the same records, in
// the same order, and set aside the same ones.
struct OddRecords {
    const char* name;
    QByteArray products;  // list items, as text
    QByteArray sales;
    QByteArray audit;
};

const OddRecords kOddRecords[] = {
    {"unknown keys, nested and escaped, and unicode",
     R"({"productCode":"A","extra":{"x":[1,2.0,{"y":null}],"z":"}{]["},"name":"Ünïcødé 🍎 \u00e9\n\"q\"",
         "tags":["a",1,null,"b\u20ac"],"descr\u0069ption":"Esc","category":"","accentValue":4294901760})",
     R"({"saleId":"s-ü","note":{"deep":[[[]]]},"receipt":{"reference":"R1","items":[{"name":"Çay","quantity":2,
         "unitPrice":1.5,"more":"x"}],"taxes":[{"name":"VAT","percentage":7.5,"amount":0.2}],"footer":"?",
         "downPaymentMethod":"M-Pesa"},
         "timestamp":"2024-03-01T10:00:00.123456+02:00"})",
     R"({"productCode":"A","x":[],"productName":"Δ","action":"restock","reason":"tab\tnew\nline"})"},
    {"big integers and doubles that look like integers",
     R"({"productCode":"B","stockQuantity":9223372036854775807,"warehouseQuantity":-9223372036854775808,
         "restockThreshold":1e3,"purchasePrice":5.0,"sellingPrice":7,"bulkSellingPrice":-0.0,
         "icon":{"codePoint":57000,"fontFamily":null,"matchTextDirection":true},
         "costLayers":[{"id":"l1","unitCost":2,"remainingQuantity":3.9,"receivedAt":1700000000000},
                       {"id":"used","remainingQuantity":0},"not a layer",
                       {"id":"l2","unitCost":1e-7,"remainingQuantity":18446744073709551616,"receivedAt":"2023-01-01"}]})",
     R"({"saleId":"s2","amount":1e308,"timestamp":1700000000000,"receipt":{"total":10,"amountPaid":10.0,
         "downPaymentMethod":7,
         "items":[{"quantity":2.0,"unitPrice":3,"unitCost":null,"listUnitPrice":4.0}],"issuedAt":null},
         "returns":[{"id":"r1","lines":[{"originalLineIndex":0,"quantity":1,"disposition":"sellable"},
                                        {"disposition":"meltedAway"}],"total":3}],
         "creditPayments":[{"id":"c1","amount":5,"createdAt":"2024-01-01T00:00:00Z"}]})",
     R"({"productCode":"B","delta":2.0,"previousQuantity":-3.7,"newQuantity":1e20,"action":"sold",
         "timestamp":1700000000123})"},
    {"missing, null and fallback values",
     R"({})",
     R"({"title":null,"receipt":"not a receipt","returns":null,"creditPayments":[]})",
     R"({"reason":null,"action":null,"timestamp":null})"},
    {"older keys and lenient values",
     R"({"productCode":"C","retailPrice":3.25,"barcode":null,"icon":{"codePoint":2.0},"tags":"x"})",
     R"({"saleId":"s3","receipt":null,"timestamp":"not a date"})",
     R"({"productCode":"C","timestamp":"2024-02-30T00:00:00Z"})"},
    {"keys met twice: the later value counts",
     R"({"productCode":"D","name":"first","name":null,"sellingPrice":"x","sellingPrice":2.5,"barcode":"",
         "costLayers":[{"id":"a","id":"b","remainingQuantity":1}]})",
     R"({"saleId":"s4","receipt":{"reference":"R"},"receipt":null,"amount":"x","amount":1})",
     R"({"productCode":"D","delta":"x","delta":4})"},
    {"records that cannot be read",
     R"({"productCode":5})",
     R"({"saleId":"s5","amount":"five"})",
     R"({"productCode":"E","action":5})"},
    {"more records that cannot be read",
     R"({"productCode":"F","costLayers":[{"remainingQuantity":"many"}]})",
     R"({"saleId":"s6","returns":"x"})",
     R"({"productCode":"F","timestamp":"10000-01-01T00:00:00Z"})"},
    {"items that are no maps",
     R"("text")",
     R"([1,2])",
     R"(null)"},
};

// The text of a business whose long lists hold `copies` rounds of the odd
// item, each followed by a plain record that tells the rounds apart.
QByteArray oddBusiness(const OddRecords& odd, int copies) {
    const auto list = [copies](const QByteArray& item, const char* plainKey) {
        QByteArrayList items;
        for (int i = 0; i < copies; ++i)
            items << item << QByteArray(R"({")") + plainKey + R"(":"r)" + QByteArray::number(i) + R"("})";
        return "[" + items.join(',') + "]";
    };
    return R"({"id":"b","products":)" + list(odd.products, "productCode") + R"(,"recentSales":)" +
           list(odd.sales, "saleId") + R"(,"auditLog":)" + list(odd.audit, "productCode") + "}";
}

// Names the first record that differs, rather than printing thousands.
template <typename T>
void expectSameRecords(const QList<T>& actual, const QList<T>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        ADD_FAILURE() << "record " << i << " is " << rt::json::encode(actual[i].toMap()).constData() << ", expected "
                      << rt::json::encode(expected[i].toMap()).constData();
        return;
    }
}

TEST_F(BusinessWorkspaceJsonTest, RecordsReadStraightFromTheTextAreThoseOfTheirMapForm) {
    for (const OddRecords& odd : kOddRecords) {
        SCOPED_TRACE(odd.name);
        // One of each, and enough of them for the lists to be read on several threads.
        for (const int copies : {1, 3000}) {
            const QByteArray text = oddBusiness(odd, copies);
            const BusinessWorkspace direct = readText(text);
            const BusinessWorkspace mapped =
                BusinessWorkspace::fromMap(rt::json::decode(text).asMap(), kJsonFallbackAccent, clock);
            expectSameRecords(direct.products, mapped.products);
            expectSameRecords(direct.recentSales, mapped.recentSales);
            expectSameRecords(direct.auditLog, mapped.auditLog);
            EXPECT_EQ(direct.setAsideRecords, mapped.setAsideRecords);
            EXPECT_EQ(direct.toMap(), mapped.toMap());
        }
    }
    // The straight readers themselves agree with fromMap where no key comes
    // twice, failing where it fails.
    for (const OddRecords& odd : kOddRecords) {
        SCOPED_TRACE(odd.name);
        if (QByteArray(odd.name).contains("twice")) continue;
        const auto same = [](const QByteArray& text, auto fromReader, auto fromMap) {
            const rt::Value value = rt::json::decode(text);
            if (!value.isMap()) return;
            rt::json::Reader reader(text);
            std::optional<decltype(fromMap(value.asMap()))> expected;
            try {
                expected = fromMap(value.asMap());
            } catch (const std::exception&) {
                EXPECT_ANY_THROW(fromReader(reader)) << text.data();
                return;
            }
            EXPECT_EQ(fromReader(reader), *expected) << text.data();
            reader.finish();
        };
        same(odd.products, [](rt::json::Reader& in) { return Product::fromReader(in, kJsonFallbackAccent); },
             [](const Map& map) { return Product::fromMap(map, kJsonFallbackAccent); });
        same(odd.sales, [](rt::json::Reader& in) { return SaleRecord::fromReader(in); }, &SaleRecord::fromMap);
        same(odd.audit, [](rt::json::Reader& in) { return InventoryAuditEntry::fromReader(in); },
             &InventoryAuditEntry::fromMap);
    }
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

}  // namespace quorvel_app
