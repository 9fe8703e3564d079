/*
 * Tests how a business is read from a stored key-value map with BusinessWorkspace::fromMap and
 * written back with toMap(). Cases go through the fixture's read(), which supplies a fixed clock
 * and fallback accent so that defaults are predictable. The checks then look at single fields, at
 * the written map, or at both in a round trip. Together they pin the key order, the defaults,
 * which bad values are replaced and which throw, which list records are dropped, and when the
 * business classification counts as locked.
 */
#include "app/model/business_workspace.h"

#include "platform/runtime/errors.h"
#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel_app {

namespace {

using rt::List;
using rt::Map;
using rt::Value;

// The value is above 2147483647, the largest signed 32-bit number, so it has to stay unsigned or
// be widened; the written map is checked against it as a qint64.
constexpr quint32 kFallbackAccent = 0xFF0EA5E9;

// Compared directly with the keys() of written maps, so the order matters as well as the names.
// The tail starting at "products" must hold only list-valued keys, because EmptyMapReadsDefaults
// expects an empty list for each of them.
const QStringList kKeyOrder = {
    "id", "name", "address", "phone", "dataVersion", "_clientUpdatedAt", "_revision", "_catalogSyncCursor",
    "location", "timeZone", "currency", "businessType", "businessCategory", "salesModel", "businessIndustry",
    "serviceType", "businessClassificationLocked", "businessClassificationLockedAt", "roleLabel", "accentValue",
    "printerEndpoint", "printerType", "scannerListening", "logoBase64", "logoName", "products", "recentSales",
    "auditLog", "suppliers", "purchaseOrders", "stockTransfers", "customers", "customCategories", "taxRates",
    "expenses", "ownerWithdrawals", "stockDispositions", "stockCounts", "spaServices", "spaStaff", "spaResources",
    "spaAppointments",
};

class BusinessWorkspaceTest : public ::testing::Test {
protected:
    // The time is in microseconds. Its last six digits are not zero, so a conversion to
    // milliseconds shows in the result.
    testing_support::FakeClock clock{1'700'000'000'123'456};

    // Uses the same accent and clock for every read, so two reads in one test can differ only
    // through their maps.
    BusinessWorkspace read(const Map& map) const { return BusinessWorkspace::fromMap(map, kFallbackAccent, clock); }
};

// A record's full map form, starting from its defaults.
template <typename T>
Value recordMap(Map overrides = {}) {
    // Reading the overrides and writing the record again fills in the keys that the caller left
    // out.
    Map map = T::fromMap(overrides).toMap();
    // The overrides go in again as given, over what the record wrote. If reading or writing a
    // record altered one of them, the round trip in FullMapWritesBackUnchanged would show a
    // mismatch instead of hiding it.
    for (const auto& [key, value] : overrides) map.insert(key, value);
    return map;
}

TEST_F(BusinessWorkspaceTest, EmptyMapReadsDefaults) {
    const BusinessWorkspace w = read({});
    // The generated id takes the clock in whole milliseconds: 1700000000123456 microseconds become
    // 1700000000123, and the last 456 are cut off.
    EXPECT_EQ(w.id, "business-1700000000123");
    EXPECT_EQ(w.name, "Unnamed business");
    // A map without a version reads as 0, whereas a workspace built in code starts at 2, as
    // ConstructorDefaults checks. Stored data without a version therefore stays distinguishable
    // from new data.
    EXPECT_EQ(w.dataVersion, 0);
    EXPECT_EQ(w.timeZone, "UTC");
    EXPECT_EQ(w.businessType, "Retail and wholesale");
    EXPECT_EQ(w.businessCategory, "product");
    EXPECT_EQ(w.salesModel, "retail_wholesale");
    EXPECT_EQ(w.businessIndustry, "general_merchandise");
    EXPECT_EQ(w.serviceType, "");
    EXPECT_EQ(w.roleLabel, "Owner");
    EXPECT_EQ(w.printerEndpoint, "Front Desk Printer");
    EXPECT_EQ(w.printerType, PrinterConnectionType::system);
    EXPECT_TRUE(w.scannerListening);
    EXPECT_FALSE(w.logoBytes);
    EXPECT_FALSE(w.cloudUpdatedAt);
    EXPECT_EQ(w.accentValue, kFallbackAccent);
    EXPECT_FALSE(w.isBusinessClassificationLocked());

    const Map written = w.toMap();
    EXPECT_EQ(written.keys(), kKeyOrder);
    // An absent accent is not left empty on writing: the fallback is stored as a number, while an
    // absent logo or client update time is written as a null value.
    EXPECT_EQ(written.value("accentValue"), Value(qint64{kFallbackAccent}));
    EXPECT_EQ(written.value("_clientUpdatedAt"), Value());
    EXPECT_EQ(written.value("logoBase64"), Value());
    EXPECT_EQ(written.value("printerType"), Value("system"));
    // mid() with only a start index runs to the end of the list, so this covers "products" and
    // every key after it.
    for (const QString& key : kKeyOrder.mid(kKeyOrder.indexOf("products")))
        EXPECT_EQ(written.value(key), Value(List())) << qPrintable(key);

    // Reading the written map gives the same map again (the id is now stored).
    EXPECT_EQ(read(written).toMap(), written);
}

// Designated initialisers leave the other members at their in-class defaults, which are separate
// from the defaults that fromMap applies to missing keys.
TEST_F(BusinessWorkspaceTest, ConstructorDefaults) {
    BusinessWorkspace w{.id = "business-1", .name = "Corner Shop", .location = "Kenya", .currency = "KES",
                        .businessType = "Retail and wholesale", .roleLabel = "Owner"};
    EXPECT_EQ(w.dataVersion, 2);
    EXPECT_EQ(w.timeZone, "UTC");
    EXPECT_EQ(w.salesModel, "retail_wholesale");
    EXPECT_EQ(w.businessIndustry, "general_merchandise");
    EXPECT_EQ(w.printerEndpoint, "Front Desk Printer");
    EXPECT_TRUE(w.scannerListening);
    EXPECT_FALSE(w.lazyExpenses);

    // The lists created on first use are the same list for every later caller.
    QList<ExpenseRecord>& first = w.expenses();
    // The check above found lazyExpenses unset, so it is the call to expenses() that fills it.
    // ASSERT stops the test here if it did not.
    ASSERT_TRUE(w.lazyExpenses);
    ExpenseRecord expense;
    expense.amount = 5;
    first.append(expense);
    EXPECT_EQ(w.expenses().size(), 1);
    // The single expense appended above is enough to lock the classification, although no lock was
    // ever set on the workspace.
    EXPECT_TRUE(w.isBusinessClassificationLocked());

    // The object is const on purpose: toMap() must be able to create the missing lists through
    // const access too.
    const BusinessWorkspace untouched{.id = "b"};
    const Map written = untouched.toMap();
    EXPECT_TRUE(untouched.lazyStockCounts);  // writing created it
    EXPECT_EQ(written.value("dataVersion"), Value(2));
}

// Every key gets a value, mostly different from its default, so a field that is lost on reading or
// writing comes back changed. Nested records are stored in their full written form, since toMap()
// writes all their keys and a partial record would not compare equal.
TEST_F(BusinessWorkspaceTest, FullMapWritesBackUnchanged) {
    // Products take the theme's accent on reading, here the fallback one.
    const Value product1 =
        Product::fromMap({{"name", "Soap"}, {"productCode", "SOAP-1"}, {"stockQuantity", 4}}, kFallbackAccent).toMap();
    const Value product2 = Product::fromMap({{"name", "Rice"}, {"productCode", "RICE-5"}}, kFallbackAccent).toMap();
    // Built by hand because fromMap needs a time here as its second argument, and recordMap passes
    // only the map.
    const Value appointment = SpaAppointment::fromMap({{"id", "apt-1"}}, clock.now()).toMap();
    Map full;
    full.insert("id", "business-42");
    full.insert("name", "Corner Shop");
    full.insert("address", "Moi Avenue 1");
    full.insert("phone", "+254 700 000000");
    full.insert("dataVersion", 2);
    full.insert("_clientUpdatedAt", "2025-03-07T09:15:02.123Z");
    full.insert("_revision", 17);
    full.insert("_catalogSyncCursor", "2025-03-06T21:00:00.000456Z");
    full.insert("location", "Kenya");
    full.insert("timeZone", "Africa/Nairobi");
    full.insert("currency", "KES");
    full.insert("businessType", "Retail only");
    full.insert("businessCategory", "product");
    full.insert("salesModel", "retail_only");
    full.insert("businessIndustry", "groceries");
    full.insert("serviceType", "");
    full.insert("businessClassificationLocked", true);
    full.insert("businessClassificationLockedAt", "2025-01-02T03:04:05.000Z");
    full.insert("roleLabel", "Manager");
    full.insert("accentValue", qint64{0xFF112233});
    full.insert("printerEndpoint", "Counter 2");
    full.insert("printerType", "network");
    full.insert("scannerListening", false);
    full.insert("logoBase64", "iVBORw0KGgo=");
    full.insert("logoName", "logo.png");
    full.insert("products", List{product1, product2});
    // The ids run s-2, then s-1, so sorting the sales on reading would break both the index check
    // and the comparison below.
    full.insert("recentSales", List{recordMap<SaleRecord>({{"saleId", "s-2"}}), recordMap<SaleRecord>({{"saleId", "s-1"}})});
    full.insert("auditLog", List{recordMap<InventoryAuditEntry>({{"action", "restock"}})});
    full.insert("suppliers", List{recordMap<Supplier>({{"id", "sup-1"}})});
    full.insert("purchaseOrders", List{recordMap<PurchaseOrder>({{"id", "po-1"}})});
    full.insert("stockTransfers", List{recordMap<StockTransfer>({{"id", "st-1"}})});
    full.insert("customers", List{recordMap<Customer>({{"id", "c-1"}})});
    full.insert("customCategories", List{"Snacks", "Drinks"});
    full.insert("taxRates", List{recordMap<TaxRate>({{"name", "VAT"}, {"percentage", 16.0}})});
    full.insert("expenses", List{recordMap<ExpenseRecord>({{"id", "e-1"}, {"amount", 250.0}})});
    full.insert("ownerWithdrawals", List{recordMap<OwnerWithdrawalRecord>({{"id", "w-1"}, {"amount", 100.0}})});
    full.insert("stockDispositions", List{recordMap<StockDispositionRecord>({{"id", "d-1"}})});
    full.insert("stockCounts", List{recordMap<StockCount>({{"id", "sc-1"}})});
    full.insert("spaServices", List{recordMap<SpaService>({{"id", "svc-1"}})});
    full.insert("spaStaff", List{recordMap<SpaStaffProfile>({{"id", "staff-1"}})});
    full.insert("spaResources", List{recordMap<SpaResource>({{"id", "room-1"}})});
    full.insert("spaAppointments", List{appointment});
    // Guards the test data itself: a key missing from the map or inserted out of order stops the
    // test before the workspace is read.
    ASSERT_EQ(full.keys(), kKeyOrder);

    const BusinessWorkspace w = read(full);
    // The last argument is in microseconds, so the .123 seconds in the stored text become 123'000.
    EXPECT_EQ(w.cloudUpdatedAt, rt::DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123'000));
    // The 12 base64 characters give 8 bytes. None of them is zero, so building the QByteArray from
    // a plain literal does not cut it short.
    EXPECT_EQ(w.logoBytes, QByteArray("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(w.accentValue, 0xFF112233u);
    EXPECT_EQ(w.printerType, PrinterConnectionType::network);
    ASSERT_EQ(w.products.size(), 2);
    EXPECT_EQ(w.products[1].productCode, "RICE-5");
    EXPECT_EQ(w.recentSales[0].saleId, "s-2");

    const Map written = w.toMap();
    EXPECT_EQ(written.keys(), kKeyOrder);
    // Comparing key by key names the field that differs, which one comparison of the whole maps
    // would not do.
    for (const QString& key : kKeyOrder) EXPECT_EQ(written.value(key), full.value(key)) << qPrintable(key);
}

// Each row gives a stored map and the four classification fields expected from it. A service keeps
// no sales model or industry, and a product keeps no service type, even when the map holds them.
// Unknown values are replaced: "massage" becomes "other_service" and the category "catering"
// becomes "product". The industry comes from a known stored industry first, then from the business
// type, whatever its letter case, and last from "general_merchandise". So "supermarket" with
// "beauty_cosmetics" keeps the latter, but with "bakery" it gives "groceries".
TEST_F(BusinessWorkspaceTest, Classification) {
    const struct {
        Map stored;
        const char* category;
        const char* salesModel;
        const char* industry;
        const char* serviceType;
    } cases[] = {
        {{{"businessCategory", "service"}, {"salesModel", "wholesale_only"}, {"serviceType", "spa"}},
         "service", "", "", "spa"},
        {{{"businessCategory", "service"}, {"serviceType", "massage"}}, "service", "", "", "other_service"},
        {{{"businessCategory", "catering"}}, "product", "retail_wholesale", "general_merchandise", ""},
        {{{"salesModel", "wholesale_only"}, {"serviceType", "spa"}}, "product", "wholesale_only", "general_merchandise", ""},
        {{{"businessType", "Electronics Store"}}, "product", "retail_wholesale", "electronics", ""},
        {{{"businessType", "SUPERMARKET"}}, "product", "retail_wholesale", "groceries", ""},
        {{{"businessType", "Electronics shop"}}, "product", "retail_wholesale", "general_merchandise", ""},
        {{{"businessType", "supermarket"}, {"businessIndustry", "beauty_cosmetics"}}, "product", "retail_wholesale",
         "beauty_cosmetics", ""},
        {{{"businessType", "supermarket"}, {"businessIndustry", "bakery"}}, "product", "retail_wholesale", "groceries", ""},
        {{{"businessCategory", "Product"}}, "product", "retail_wholesale", "general_merchandise", ""},  // case-sensitive
    };
    // The rows have no names, so each failure message carries the expected category and industry
    // to help find the row.
    for (const auto& c : cases) {
        const BusinessWorkspace w = read(c.stored);
        EXPECT_EQ(w.businessCategory, c.category) << c.category << c.industry;
        EXPECT_EQ(w.salesModel, c.salesModel) << c.category << c.industry;
        EXPECT_EQ(w.businessIndustry, c.industry) << c.category << c.industry;
        EXPECT_EQ(w.serviceType, c.serviceType) << c.category << c.industry;
    }

    // The writer blanks what does not belong to the category, whatever is held in memory.
    BusinessWorkspace spa{.id = "b", .businessCategory = "service", .salesModel = "retail_only",
                          .businessIndustry = "groceries", .serviceType = "spa"};
    const Map written = spa.toMap();
    EXPECT_EQ(written.value("salesModel"), Value(""));
    EXPECT_EQ(written.value("businessIndustry"), Value(""));
    EXPECT_EQ(written.value("serviceType"), Value("spa"));
}

// An unknown time zone gives way to the one for the location, so "Mars/Olympus" with Ghana reads
// as "Africa/Accra". A known zone is trimmed and wins over the location, so Paris stays although
// the location is Kenya.
TEST_F(BusinessWorkspaceTest, TimeZoneAndScalarReading) {
    EXPECT_EQ(read({{"timeZone", "Mars/Olympus"}, {"location", "Ghana"}}).timeZone, "Africa/Accra");
    EXPECT_EQ(read({{"location", "Kenya"}}).timeZone, "Africa/Nairobi");
    EXPECT_EQ(read({{"timeZone", " Europe/Paris "}, {"location", "Kenya"}}).timeZone, "Europe/Paris");
    // Fractions are cut off, not rounded: 3.9 gives 3, not 4.
    EXPECT_EQ(read({{"dataVersion", 3.9}}).dataVersion, 3);
    // 4278190335 is 0xFF0000FF. A colour may be stored as a double, and its value does not fit a
    // signed 32-bit integer.
    EXPECT_EQ(read({{"accentValue", 4278190335.0}}).accentValue, 0xFF0000FFu);
    EXPECT_EQ(read({{"id", ""}}).id, "");  // a stored id is kept, even an empty one
    EXPECT_EQ(read({{"printerType", "bluetooth"}}).printerType, PrinterConnectionType::bluetooth);
    // Names are matched exactly, so the capital B makes this an unknown name, which reads as
    // system instead of throwing.
    EXPECT_EQ(read({{"printerType", "Bluetooth"}}).printerType, PrinterConnectionType::system);
    EXPECT_EQ(read({{"_clientUpdatedAt", "not a date"}}).cloudUpdatedAt, std::nullopt);
    // A sync cursor may be stored as a timestamp value as well as text; 1700000000 seconds become
    // 1700000000000000 microseconds.
    EXPECT_EQ(read({{"_catalogSyncCursor", rt::Timestamp{1'700'000'000, 0}}}).catalogSyncCursor,
              rt::DateTime::utc(1'700'000'000'000'000));
    // Text that is not valid base64 counts as no logo. A value that is not text at all throws
    // instead, as WrongKindsFailTheRead checks.
    EXPECT_EQ(read({{"logoBase64", "not base64!"}}).logoBytes, std::nullopt);
    EXPECT_EQ(read({{"logoBase64", ""}}).logoBytes, std::nullopt);
    // Custom categories are lenient where other lists are not: a value that is not a list gives an
    // empty list here, while "products" or "taxRates" of the wrong kind throw.
    EXPECT_EQ(read({{"customCategories", "Snacks"}}).customCategories, QStringList());
    EXPECT_EQ(read({{"customCategories", List{"A", 3, Value(), "B"}}}).customCategories, QStringList({"A", "B"}));
}

// A value of the wrong kind directly under a business key makes the whole read throw, so it is
// never replaced by a default. This differs from text of the right kind with unknown content,
// which falls back. Infinity is a number, but no integer version can be made from it.
TEST_F(BusinessWorkspaceTest, WrongKindsFailTheRead) {
    const struct {
        const char* key;
        Value value;
    } cases[] = {
        {"dataVersion", "3"},       {"name", 5},
        {"id", 12},                 {"timeZone", 3},
        {"businessCategory", true}, {"_revision", "1"},
        {"accentValue", "blue"},    {"scannerListening", "yes"},
        {"printerType", 3},         {"logoBase64", 5},
        {"logoName", List()},       {"products", Map{{"name", "Soap"}}},
        {"recentSales", "none"},    {"spaAppointments", 1},
        {"taxRates", "VAT"},        {"businessClassificationLocked", 1},
        {"dataVersion", std::numeric_limits<double>::infinity()},
    };
    // Each map holds just the one bad key, so the exception can come only from that key.
    for (const auto& c : cases)
        EXPECT_THROW(read({{c.key, c.value}}), rt::TypeError) << c.key;
    // A record that cannot be read is set aside and counted; the rest of its
    // list and of the business still load.
    const BusinessWorkspace w = read({{"products", List{Map{{"name", 5}}, Map{{"name", "Soap"}}}},
                                      {"customers", List{Map{{"name", "Ama"}}, Map{{"name", List()}}}},
                                      {"spaAppointments", List{Map{{"startsAt", 3}}}},
                                      {"recentSales", List{Map{{"title", 5}}, Map{{"saleId", "s-1"}}, "junk"}}});
    ASSERT_EQ(w.products.size(), 1);
    EXPECT_EQ(w.products[0].name, "Soap");
    ASSERT_EQ(w.customers.size(), 1);
    EXPECT_EQ(w.customers[0].name, "Ama");
    EXPECT_TRUE(w.spaAppointments.isEmpty());
    // One product, one customer and one appointment make 3. The unreadable sale and the "junk"
    // entry in recentSales are left out of the count.
    EXPECT_EQ(w.setAsideRecords, 3);
    // A completed sale that cannot be read is skipped as before.
    ASSERT_EQ(w.recentSales.size(), 1);
    EXPECT_EQ(w.recentSales[0].saleId, "s-1");
    EXPECT_EQ(read({}).setAsideRecords, 0);
}

TEST_F(BusinessWorkspaceTest, DropsEmptyRecordsAndSkipsNonMaps) {
    // NaN compares false with everything, so a filter that drops amounts where amount <= 0 would
    // let it through. The reader has to keep only amounts known to be above zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const BusinessWorkspace w = read({
        {"products", List{3, "text", Map{{"productCode", "A"}}}},
        {"taxRates", List{Map{{"name", " "}, {"percentage", 16}}, Map{{"name", "VAT"}, {"percentage", 0}},
                          Map{{"name", "VAT"}, {"percentage", 16}}}},
        {"expenses", List{Map{{"id", "zero"}, {"amount", 0}}, Map{{"id", "neg"}, {"amount", -5}},
                          Map{{"id", "nan"}, {"amount", nan}}, Map{{"id", "kept"}, {"amount", 0.01}}}},
        {"ownerWithdrawals", List{Map{{"id", "zero"}, {"amount", 0.0}}, Map{{"id", "kept"}, {"amount", 3}}}},
    });
    ASSERT_EQ(w.products.size(), 1);
    EXPECT_EQ(w.products[0].productCode, "A");
    // A tax rate needs both a name that is not blank and a percentage other than zero; the first
    // two entries each lack one of these.
    ASSERT_EQ(w.taxRates.size(), 1);
    EXPECT_DOUBLE_EQ(w.taxRates[0].percentage, 16.0);
    // Zero, negative and NaN amounts are dropped, while 0.01 shows that small positive amounts are
    // not rounded away.
    ASSERT_EQ(w.expenses().size(), 1);
    EXPECT_EQ(w.expenses()[0].id, "kept");
    ASSERT_EQ(w.ownerWithdrawals().size(), 1);
    EXPECT_EQ(w.ownerWithdrawals()[0].id, "kept");
}

TEST_F(BusinessWorkspaceTest, OperationalTransactionsLockTheClassification) {
    const Value created = Map{{"action", "created"}};
    // Audit entries with the action "created" do not count as transactions, however many there
    // are.
    BusinessWorkspace w = read({{"auditLog", List{created, created}}});
    EXPECT_FALSE(w.hasOperationalTransactions());
    EXPECT_EQ(w.toMap().value("businessClassificationLocked"), Value(false));

    // Works on a copy, so the expense is the only difference from the workspace just found to be
    // unlocked.
    BusinessWorkspace withExpense = w;
    ExpenseRecord expense;
    expense.amount = 12;
    withExpense.expenses().append(expense);
    EXPECT_TRUE(withExpense.isBusinessClassificationLocked());
    // The stored flag stays false while the method answers true. toMap() writes the method's
    // answer, so the lock becomes permanent once the map is saved and read again.
    EXPECT_FALSE(withExpense.businessClassificationLocked);
    EXPECT_EQ(withExpense.toMap().value("businessClassificationLocked"), Value(true));

    EXPECT_TRUE(read({{"auditLog", List{created, Map{{"action", "restock"}}}}}).hasOperationalTransactions());
    // An empty map still reads as a record with defaults, and one such record is enough to count.
    EXPECT_TRUE(read({{"stockCounts", List{Map()}}}).hasOperationalTransactions());
    EXPECT_TRUE(read({{"spaAppointments", List{Map()}}}).hasOperationalTransactions());
    // Catalogue and parties alone do not count.
    EXPECT_FALSE(read({{"products", List{Map()}}, {"customers", List{Map()}}, {"suppliers", List{Map()}},
                       {"spaServices", List{Map()}}}).hasOperationalTransactions());
}

}  // namespace

}  // namespace quorvel_app
