/*
 * Checks how stored maps turn into typed records and back, and how the values derived from those
 * records are computed. A table built by recordCases() pairs each listed record type with its
 * expected defaults and a fully filled map, and the parameterized Records tests run the same
 * read-then-write checks over each row. The standalone tests after it cover what a generic round
 * trip can't show, such as number truncation, legacy keys, credit arithmetic, date forms and
 * fallbacks. The constant maps at the top are nested into one another and shared by both groups,
 * so changing one number can move the expected results of several tests.
 */
#include "app/model/expenses.h"
#include "app/model/parties.h"
#include "app/model/product.h"
#include "app/model/purchasing.h"
#include "app/model/record_ids.h"
#include "app/model/sale_record.h"
#include "app/model/spa_models.h"
#include "app/model/stock_records.h"
#include "app/model/tax_rate.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"
#include "tests/support/local_time_zone.h"
#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>
#include <QTime>

#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <set>

namespace rt {

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of Value.
// Encoding can throw for a value that has no text form, and the catch turns that into a bracketed
// message, so printing a failed assertion doesn't itself end the test with an exception.
inline void PrintTo(const Value& value, std::ostream* out) {
    try {
        *out << json::encodeText(value).toStdString();
    } catch (const std::exception& error) {
        *out << "<" << error.what() << ">";
    }
}
// Wraps the map in a Value so that it shares the encoder and the exception fallback above.
inline void PrintTo(const Map& map, std::ostream* out) { PrintTo(Value(map), out); }
// The " (local)" suffix shows which kind of time a value holds, which the tests check separately
// through isUtc(). Without it, a mismatch of kind alone would be hard to see in the output.
inline void PrintTo(const DateTime& value, std::ostream* out) {
    *out << iso_date::format(value).toStdString() << (value.isUtc() ? "" : " (local)");
}

}  // namespace rt

namespace quorvel_app {

namespace {

using rt::DateTime;
using rt::List;
using rt::Map;
using rt::Value;

// Serves messages that are streamed by hand with <<, where GoogleTest's own printers are not used.
// It falls back to the exception text for the same reason as the printer for Value.
QString show(const Value& value) {
    try {
        return rt::json::encodeText(value);
    } catch (const std::exception& error) {
        return QStringLiteral("<%1>").arg(QString::fromUtf8(error.what()));
    }
}

const Value kEpoch = DateTime::local(0);  // a required date that is missing
// The last argument is in microseconds: 123000 is the .123 of "2025-03-07T09:15:02.123Z", which
// the date tests expect to read as exactly this value.
const DateTime kSold = DateTime::fromUtcFields(2025, 3, 7, 9, 15, 2, 123000);
const DateTime kLater = DateTime::fromUtcFields(2025, 3, 9, 17, 0, 0);
// Appointments read their missing dates from the caller's "now".
const DateTime kNow = DateTime::fromUtcFields(2025, 4, 1, 10, 0, 0).toLocal();

// ---- the records as tables --------------------------------------------------

// One record type: what an empty map reads as, a map with every key set to
// something other than its default, and the keys whose value is tolerated in
// any kind (inline enumerations, lenient lists, values that are never read).
struct RecordCase {
    // Doubles as the test name suffix and as the lookup key of fullMapOf(), so it must be unique
    // and consist of letters, digits or underscores.
    const char* name;
    // Does the read and the write in one call, so a TypeError thrown by either half reaches the
    // test that made the call.
    std::function<Map(const Map&)> readAndWrite;
    // The null test takes its keys from here. A key that is written only when set, such as a
    // sale's "saleId", does not appear and so is not tried with null.
    Map defaults;
    // The wrong-kind and junk-entry tests walk these keys, so a key left out here is not covered
    // by them. A value equal to the default would also hide a field that is never read.
    Map full;
    // A key listed here must not throw when its value has the wrong kind, and a text, number,
    // boolean or list key that is not listed must throw rt::TypeError.
    std::set<QString> tolerant;
};

// Without this, GoogleTest would print a parameter of this type as raw bytes.
void PrintTo(const RecordCase& c, std::ostream* out) { *out << c.name; }

// Fits record types whose fromMap() can be called with the map alone. Product and SpaAppointment
// get their own lambdas in the table because they are given an accent colour or a current time as
// well.
template <typename R>
std::function<Map(const Map&)> via() {
    return [](const Map& map) { return R::fromMap(map).toMap(); };
}

// The remaining quantity has to stay above zero. Product drops used-up layers on reading, so a 0
// here would make the full Product map lose its layer in the round trip.
const Map kCostLayer{{"id", "layer-1"}, {"unitCost", 12.5}, {"remainingQuantity", 4},
                     {"receivedAt", kSold}, {"source", "Purchase PR-1"}};

// The code point must be an integer, because any other kind makes the reader return the default
// icon and the Product round trip would then fail.
const Map kIcon{{"codePoint", 57345}, {"fontFamily", "Glyphs"}, {"fontPackage", "glyph_pkg"},
                {"matchTextDirection", true}};

// The amounts agree with each other: a list price of 50.0 less a discount of 5.0 gives the unit
// price of 45.0.
const Map kReceiptItem{{"name", "Soap"},       {"quantity", 2},           {"unitPrice", 45.0},
                       {"productCode", "SKU-1"}, {"unitCost", 30.25},       {"listUnitPrice", 50.0},
                       {"discountPerItem", 5.0}};

const Map kReceiptTax{{"name", "VAT"}, {"percentage", 16.0}, {"amount", 12.4}};

// The figures fit together: 2 items at 45.0 make the subtotal of 90.0, and 90.0 + 12.4 + 1.5 gives
// the total of 103.9. "downPaymentMethod" is left out on purpose, since it is written only when
// set and has its own test.
const Map kReceipt{
    {"reference", "R-0001"},   {"cashier", "Ann"},          {"paymentMethod", "Credit Sale"},
    {"printerLabel", "Till"},  {"currencyCode", "KES"},     {"businessName", "Corner Shop"},
    {"businessAddress", "Main St"}, {"businessPhone", "0700"}, {"customerName", "Bea"},
    {"items", List{kReceiptItem}}, {"subtotal", 90.0},      {"tax", 12.4},
    {"taxes", List{kReceiptTax}}, {"serviceCharge", 1.5},   {"total", 103.9},
    {"discountTotal", 10.0},   {"amountPaid", 20.0},        {"change", 0.0},
    {"footerMessage", "Come again"}, {"issuedAt", kSold}};

const Map kReturnLine{{"originalLineIndex", 1}, {"productCode", "SKU-1"}, {"productName", "Soap"},
                      {"quantity", 1},          {"unitPrice", 45.0},      {"disposition", "sellable"}};

// Subtotal 45.0 plus tax 7.2 gives the total of 52.2, for the single returned unit in kReturnLine.
const Map kReturn{{"id", "RT-1"},          {"createdAt", kLater}, {"processedBy", "Ann"},
                  {"reason", "Damaged"},   {"refundMethod", "Cash"}, {"lines", List{kReturnLine}},
                  {"subtotal", 45.0},      {"tax", 7.2},          {"total", 52.2}};

const Map kCreditPayment{{"id", "CP-1"},     {"amount", 30.0},      {"paymentMethod", "Card"},
                         {"createdAt", kLater}, {"recordedBy", "Ann"}, {"reference", "TX9"},
                         {"note", "part"}};

const Map kCountLine{{"productCode", "SKU-1"}, {"productName", "Soap"}, {"expectedShop", 5},
                     {"expectedWarehouse", 2}, {"countedShop", 4},      {"countedWarehouse", 3}};

const Map kTransferLine{{"productCode", "SKU-1"}, {"productName", "Soap"}, {"dispatchedQuantity", 6},
                        {"receivedQuantity", 5}};

// Worth 4 × 2.5 = 10.0. With kOrderLine2 at 1 × 10.0 the order comes to 20.0, which is the total
// the PurchaseOrder row and the total test expect. One unit of four is received, so three remain.
const Map kOrderLine{{"productCode", "SKU-1"}, {"productName", "Soap"}, {"unitPrice", 2.5}, {"quantity", 4},
                     {"receivedQuantity", 1}};
const Map kOrderLine2{{"productCode", "SKU-2"}, {"productName", "Brush"}, {"unitPrice", 10.0}, {"quantity", 1},
                      {"receivedQuantity", 0}};

const Map kPurchaseReceiptLine{{"productCode", "SKU-1"}, {"productName", "Soap"}, {"quantity", 1},
                               {"unitCost", 2.5}};

// Holds the one received unit of SKU-1 and places it in the warehouse. The receivedAt() checks
// rely on both the quantity and the location.
const Map kPurchaseReceipt{{"id", "PR-1"}, {"location", "warehouse"}, {"lines", List{kPurchaseReceiptLine}},
                           {"receivedAt", kLater}, {"receivedBy", "Ann"}};

// Appointments write their dates as UTC text while kNow is a local time, so the conversion has to
// come before formatting.
QString iso(const DateTime& value) { return rt::iso_date::format(value.toUtc()); }

// Builds the whole table anew on each call. A row gives the name, the read-and-write function, the
// defaults, the full map and the tolerant keys, in the order of the RecordCase fields. A new
// record type gets the shared checks by adding one row.
std::vector<RecordCase> recordCases() {
    // An appointment read from an empty map takes its dates from the time passed in: with kNow at
    // 10:00 UTC it starts at 10:00 and ends 30 minutes later at 10:30. Deriving the expected texts
    // from kNow keeps them right if kNow changes.
    const DateTime nowUtc = kNow.toUtc();
    // Some values are bound to rules of the reader. Product's "accentValue" must equal the accent
    // passed to fromMap(), because the stored one is ignored, and PurchaseOrder's "total" must
    // equal the sum of its lines, because it is recomputed. That is also why both are tolerant of
    // any kind. SaleRecord's defaults leave out "saleId" and "receipt", which are written only
    // when present.
    return {
        {"InventoryCostLayer", via<InventoryCostLayer>(),
         Map{{"id", ""}, {"unitCost", 0.0}, {"remainingQuantity", 0}, {"receivedAt", kEpoch}, {"source", nullptr}},
         kCostLayer,
         {}},
        {"Product", [](const Map& m) { return Product::fromMap(m, kDarkThemeAccent).toMap(); },
         Map{{"name", "Unnamed product"}, {"category", "Uncategorized"}, {"productCode", ""}, {"barcode", ""},
             {"description", ""}, {"stockQuantity", 0}, {"warehouseQuantity", 0}, {"restockThreshold", 10},
             {"supplierId", nullptr}, {"purchasePrice", 0.0}, {"sellingPrice", 0.0}, {"bulkSellingPrice", nullptr},
             {"icon", quorvel_app::iconDataToMap(defaultProductIcon())},
             {"accentValue", static_cast<qint64>(kDarkThemeAccent)}, {"tags", List{}}, {"costLayers", List{}}},
         Map{{"name", "Soap"}, {"category", "Bath"}, {"productCode", "SKU-1"}, {"barcode", "5901234123457"},
             {"description", "Lavender"}, {"stockQuantity", 7}, {"warehouseQuantity", 3}, {"restockThreshold", 2},
             {"supplierId", "sup-1"}, {"purchasePrice", 40.0}, {"sellingPrice", 55.5}, {"bulkSellingPrice", 50.0},
             {"icon", kIcon}, {"accentValue", static_cast<qint64>(kDarkThemeAccent)}, {"tags", List{"eco", "bath"}},
             {"costLayers", List{kCostLayer}}},
         {"tags", "accentValue"}},
        {"SaleRecord", via<SaleRecord>(),
         Map{{"title", "Sale"}, {"subtitle", ""}, {"amount", 0.0}, {"timestamp", kEpoch}, {"returns", List{}},
             {"creditPayments", List{}}},
         Map{{"saleId", "sale-1"}, {"title", "Order R-0001"}, {"subtitle", "Credit Sale • 2 items"},
             {"amount", 103.9}, {"timestamp", kSold}, {"receipt", kReceipt}, {"returns", List{kReturn}},
             {"creditPayments", List{kCreditPayment}}},
         {}},
        {"ReceiptData",
         [](const Map& m) { return quorvel_app::receiptDataToMap(*quorvel_app::receiptDataFromRaw(m)); },
         Map{{"reference", ""}, {"cashier", ""}, {"paymentMethod", ""}, {"printerLabel", ""}, {"currencyCode", ""},
             {"businessName", ""}, {"businessAddress", ""}, {"businessPhone", ""}, {"customerName", ""},
             {"items", List{}}, {"subtotal", 0.0}, {"tax", 0.0}, {"taxes", List{}}, {"serviceCharge", 0.0},
             {"total", 0.0}, {"discountTotal", 0.0}, {"amountPaid", 0.0}, {"change", 0.0},
             {"footerMessage", "Thank you for shopping with us."}, {"issuedAt", kEpoch}},
         kReceipt,
         {}},
        {"ReceiptItem", via<ReceiptItem>(),
         Map{{"name", "Item"}, {"quantity", 0}, {"unitPrice", 0.0}, {"productCode", ""}, {"unitCost", nullptr},
             {"listUnitPrice", nullptr}, {"discountPerItem", 0.0}},
         kReceiptItem,
         {}},
        {"ReceiptTax", via<ReceiptTax>(), Map{{"name", "Tax"}, {"percentage", 0.0}, {"amount", 0.0}}, kReceiptTax, {}},
        {"CreditPaymentRecord", via<CreditPaymentRecord>(),
         Map{{"id", ""}, {"amount", 0.0}, {"paymentMethod", "Cash"}, {"createdAt", kEpoch},
             {"recordedBy", "Unspecified"}, {"reference", ""}, {"note", ""}},
         kCreditPayment,
         {}},
        {"SaleReturnRecord", via<SaleReturnRecord>(),
         Map{{"id", ""}, {"createdAt", kEpoch}, {"processedBy", "Unknown user"}, {"reason", "Other"},
             {"refundMethod", "Original payment"}, {"lines", List{}}, {"subtotal", 0.0}, {"tax", 0.0},
             {"total", 0.0}},
         kReturn,
         {}},
        {"SaleReturnLine", via<SaleReturnLine>(),
         Map{{"originalLineIndex", 0}, {"productCode", ""}, {"productName", "Unknown item"}, {"quantity", 0},
             {"unitPrice", 0.0}, {"disposition", "noRestock"}},
         kReturnLine,
         {"disposition"}},
        {"StockCount", via<StockCount>(),
         Map{{"id", ""}, {"scope", "both"}, {"status", "pendingReview"}, {"createdAt", kEpoch},
             {"createdBy", "Unknown user"}, {"lines", List{}}, {"approvedAt", nullptr}, {"approvedBy", nullptr}},
         Map{{"id", "SC-1"}, {"scope", "warehouse"}, {"status", "approved"}, {"createdAt", kSold},
             {"createdBy", "Ann"}, {"lines", List{kCountLine}}, {"approvedAt", kLater}, {"approvedBy", "Owner"}},
         {"scope", "status"}},
        {"StockCountLine", via<StockCountLine>(),
         Map{{"productCode", ""}, {"productName", "Unknown product"}, {"expectedShop", 0}, {"expectedWarehouse", 0},
             {"countedShop", nullptr}, {"countedWarehouse", nullptr}},
         kCountLine,
         {}},
        {"StockDispositionRecord", via<StockDispositionRecord>(),
         Map{{"id", ""}, {"productCode", ""}, {"productName", "Unknown product"}, {"type", "other"},
             {"source", "shop"}, {"quantity", 0}, {"unitCost", 0.0}, {"reason", ""}, {"recordedBy", "Unknown user"},
             {"createdAt", kEpoch}, {"recipient", nullptr}, {"notes", nullptr}},
         Map{{"id", "SD-1"}, {"productCode", "SKU-1"}, {"productName", "Soap"}, {"type", "staffUse"},
             {"source", "warehouse"}, {"quantity", 2}, {"unitCost", 30.0}, {"reason", "Cleaning"},
             {"recordedBy", "Ann"}, {"createdAt", kSold}, {"recipient", "Bea"}, {"notes", "monthly"}},
         {"type", "source"}},
        {"StockTransfer", via<StockTransfer>(),
         Map{{"id", ""}, {"direction", "warehouseToShop"}, {"status", "dispatched"}, {"lines", List{}},
             {"createdAt", kEpoch}, {"createdBy", ""}, {"updatedAt", nullptr}},
         Map{{"id", "TR-1"}, {"direction", "shopToWarehouse"}, {"status", "partiallyReceived"},
             {"lines", List{kTransferLine}}, {"createdAt", kSold}, {"createdBy", "Ann"}, {"updatedAt", kLater}},
         {"direction", "status"}},
        {"StockTransferLine", via<StockTransferLine>(),
         Map{{"productCode", ""}, {"productName", "Unknown product"}, {"dispatchedQuantity", 0},
             {"receivedQuantity", 0}},
         kTransferLine,
         {}},
        {"InventoryAuditEntry", via<InventoryAuditEntry>(),
         Map{{"productCode", ""}, {"productName", "Unknown product"}, {"action", "edited"}, {"delta", 0},
             {"previousQuantity", 0}, {"newQuantity", 0}, {"reason", nullptr}, {"timestamp", kEpoch}},
         Map{{"productCode", "SKU-1"}, {"productName", "Soap"}, {"action", "restock"}, {"delta", 5},
             {"previousQuantity", 2}, {"newQuantity", 7}, {"reason", "Delivery"}, {"timestamp", kSold}},
         {}},
        {"PurchaseOrder", via<PurchaseOrder>(),
         Map{{"id", ""}, {"supplierId", nullptr}, {"lines", List{}}, {"paymentType", "cash"}, {"created", kEpoch},
             {"dueDate", nullptr}, {"status", "ordered"}, {"total", 0.0}, {"receipts", List{}}},
         Map{{"id", "po-1"}, {"supplierId", "sup-1"}, {"lines", List{kOrderLine, kOrderLine2}},
             {"paymentType", "credit"}, {"created", kSold}, {"dueDate", kLater}, {"status", "partiallyReceived"},
             {"total", 20.0}, {"receipts", List{kPurchaseReceipt}}},
         {"total"}},
        {"POLine", via<POLine>(),
         Map{{"productCode", ""}, {"productName", "Unknown item"}, {"unitPrice", 0.0}, {"quantity", 0},
             {"receivedQuantity", 0}},
         kOrderLine,
         {}},
        {"PurchaseReceiptRecord", via<PurchaseReceiptRecord>(),
         Map{{"id", ""}, {"location", "shop"}, {"lines", List{}}, {"receivedAt", kEpoch}, {"receivedBy", ""}},
         kPurchaseReceipt,
         {"location"}},
        {"PurchaseReceiptLine", via<PurchaseReceiptLine>(),
         Map{{"productCode", ""}, {"productName", "Unknown item"}, {"quantity", 0}, {"unitCost", 0.0}},
         kPurchaseReceiptLine,
         {}},
        {"Supplier", via<Supplier>(), Map{{"id", ""}, {"name", "Unnamed supplier"}, {"contact", ""}},
         Map{{"id", "sup-1"}, {"name", "Acme"}, {"contact", "0700 000"}},
         {}},
        {"Customer", via<Customer>(),
         Map{{"id", ""}, {"name", "Unnamed customer"}, {"phone", ""}, {"email", ""}, {"address", ""},
             {"created", kEpoch}},
         Map{{"id", "customer-1"}, {"name", "Bea"}, {"phone", "0711"}, {"email", "bea@example.com"},
             {"address", "Hill Rd"}, {"created", kSold}},
         {}},
        {"ExpenseRecord", via<ExpenseRecord>(),
         Map{{"id", ""}, {"category", "Other"}, {"description", ""}, {"amount", 0.0}, {"paymentMethod", "Cash"},
             {"paidFrom", "Unspecified"}, {"createdAt", kEpoch}},
         Map{{"id", "expense-1"}, {"category", "Rent"}, {"description", "March"}, {"amount", 500.0},
             {"paymentMethod", "Bank Transfer"}, {"paidFrom", "Bank"}, {"createdAt", kSold}},
         {}},
        {"OwnerWithdrawalRecord", via<OwnerWithdrawalRecord>(),
         Map{{"id", ""}, {"amount", 0.0}, {"recipient", "Owner"}, {"reason", ""}, {"recordedBy", "Unspecified"},
             {"source", "Cash drawer / Today's sales"}, {"createdAt", kEpoch}},
         Map{{"id", "owner-withdrawal-1"}, {"amount", 80.0}, {"recipient", "Sam"}, {"reason", "Lunch"},
             {"recordedBy", "Ann"}, {"source", "Bank"}, {"createdAt", kSold}},
         {}},
        {"TaxRate", via<TaxRate>(), Map{{"name", "Tax"}, {"percentage", 0.0}}, Map{{"name", "VAT"}, {"percentage", 16.0}},
         {}},
        {"SpaService", via<SpaService>(),
         Map{{"id", ""}, {"name", "Unnamed service"}, {"category", "General"}, {"durationMinutes", 30},
             {"price", 0.0}, {"depositAmount", 0.0}, {"bufferMinutes", 0}, {"active", true}},
         Map{{"id", "svc-1"}, {"name", "Massage"}, {"category", "Body"}, {"durationMinutes", 60}, {"price", 80.0},
             {"depositAmount", 20.0}, {"bufferMinutes", 10}, {"active", false}},
         {}},
        {"SpaStaffProfile", via<SpaStaffProfile>(),
         Map{{"id", ""}, {"name", "Unnamed therapist"}, {"phone", ""}, {"serviceIds", List{}},
             {"workingDays", List{}}, {"workStartMinutes", 480}, {"workEndMinutes", 1080}, {"active", true}},
         Map{{"id", "staff-1"}, {"name", "Cleo"}, {"phone", "0722"}, {"serviceIds", List{"svc-1", "svc-2"}},
             {"workingDays", List{1, 3, 5}}, {"workStartMinutes", 540}, {"workEndMinutes", 1020}, {"active", false}},
         {}},
        {"SpaResource", via<SpaResource>(),
         Map{{"id", ""}, {"name", "Unnamed resource"}, {"type", "Treatment room"}, {"capacity", 1}, {"active", true},
             {"underMaintenance", false}},
         Map{{"id", "room-1"}, {"name", "Room A"}, {"type", "Sauna"}, {"capacity", 4}, {"active", false},
             {"underMaintenance", true}},
         {}},
        {"SpaAppointment", [](const Map& m) { return SpaAppointment::fromMap(m, kNow).toMap(); },
         Map{{"id", ""}, {"customerId", ""}, {"customerName", "Walk-in customer"}, {"customerPhone", ""},
             {"serviceId", ""}, {"staffId", ""}, {"resourceId", ""}, {"startsAt", iso(nowUtc)},
             {"endsAt", iso(nowUtc.addSeconds(30 * 60))}, {"status", "pending"}, {"totalAmount", 0.0},
             {"depositPaid", 0.0}, {"amountPaid", 0.0}, {"notes", ""}, {"createdAt", iso(nowUtc)}},
         Map{{"id", "apt-1"}, {"customerId", "customer-1"}, {"customerName", "Bea"}, {"customerPhone", "0711"},
             {"serviceId", "svc-1"}, {"staffId", "staff-1"}, {"resourceId", "room-1"},
             {"startsAt", "2025-03-07T09:00:00.000Z"}, {"endsAt", "2025-03-07T10:00:00.000Z"},
             {"status", "checkedIn"}, {"totalAmount", 80.0}, {"depositPaid", 20.0}, {"amountPaid", 60.0},
             {"notes", "Window seat"}, {"createdAt", "2025-03-01T08:30:15.250Z"}},
         {"status"}},
    };
}

// Lets a standalone test start from the same full map as the table. The map is returned by value,
// since the table it is found in lives only as long as the loop.
Map fullMapOf(const char* name) {
    for (const RecordCase& c : recordCases())
        if (QLatin1String(c.name) == QLatin1String(name)) return c.full;
    // ADD_FAILURE() marks the test as failed but lets it go on, which a function with a return
    // value needs: the fatal macros work only in functions returning void. The caller then carries
    // on with an empty map.
    ADD_FAILURE() << "no record case " << name;
    return {};
}

// Carries no state of its own. Each test instance gets one table row through GetParam().
class Records : public ::testing::TestWithParam<RecordCase> {};

TEST_P(Records, EmptyMapReadsTheDefaultsAndWritesEveryKeyInOrder) {
    const RecordCase& c = GetParam();
    EXPECT_EQ(c.readAndWrite(Map()), c.defaults);
    // Null reads exactly like a missing key.
    Map nulls;
    // Sets every default key to null at once, so a field that told null from a missing key, or
    // threw on it, would break the comparison.
    for (const QString& key : c.defaults.keys()) nulls.insert(key, nullptr);
    EXPECT_EQ(c.readAndWrite(nulls), c.defaults);
}

TEST_P(Records, FullMapRoundTripsWithItsKeyOrder) {
    const RecordCase& c = GetParam();
    // Comparing with the input, not with a second read, also catches a field that is read but
    // written back under another key or as another value.
    EXPECT_EQ(c.readAndWrite(c.full), c.full);
    // Keys arriving in another order are written back in the record's order.
    Map reversed;
    for (auto it = c.full.entries().rbegin(); it != c.full.entries().rend(); ++it) reversed.insert(it->first, it->second);
    EXPECT_EQ(c.readAndWrite(reversed), c.full);
}

// A value of another kind at any key fails the read, except where the record
// tolerates it. Maps and dates are tolerant by rule and covered separately.
TEST_P(Records, WrongKindFailsTheRead) {
    const RecordCase& c = GetParam();
    // Breaks one key per pass and leaves the rest valid, so a throw can be put down to that key.
    for (const auto& [key, value] : c.full) {
        Value wrong;
        // Picks a value of a clearly different kind. Numbers and flags get the text "5" rather
        // than some word, which also proves that numeric text is not parsed into a number. Nulls,
        // maps and dates fall through to the continue.
        if (value.isText()) wrong = 5;
        else if (value.isNumber() || value.isBool()) wrong = QStringLiteral("5");
        else if (value.isList()) wrong = Map{{"entry", 1}};
        else continue;
        // Starts again from the full map each time, otherwise the wrong value of an earlier key
        // would still be there and would make later keys appear to throw.
        Map broken = c.full;
        broken.insert(key, wrong);
        // For tolerant keys only the absence of an exception is checked here. Which fallback value
        // they read as is left to the tests of the single records.
        if (c.tolerant.count(key))
            EXPECT_NO_THROW(c.readAndWrite(broken)) << key.toStdString();
        else
            EXPECT_THROW(c.readAndWrite(broken), rt::TypeError) << key.toStdString() << " = " << show(wrong).toStdString();
    }
}

// List entries of the wrong kind are skipped; the list reads as if they were absent.
TEST_P(Records, ListEntriesOfTheWrongKindAreSkipped) {
    const RecordCase& c = GetParam();
    Map padded = c.full;
    // Pads every list of the record in the same map, so one read covers them all. A record without
    // lists simply repeats the plain round trip.
    for (const auto& [key, value] : c.full) {
        const List* list = value.ifList();
        if (list == nullptr) continue;
        // True and null are neither text, numbers nor maps, so they are junk for every list in the
        // table. For "workingDays" of 1, 3, 5 this also shows that true is not taken for the
        // number 1.
        List withJunk{true, nullptr};
        for (const Value& entry : *list) {
            withJunk.append(entry);
            withJunk.append(List{});
        }
        padded.insert(key, withJunk);
    }
    EXPECT_EQ(c.readAndWrite(padded), c.full);
}

// The lambda replaces the default numeric suffix with the row's name, so a failure reads like
// All/Records.FullMapRoundTripsWithItsKeyOrder/Product. GoogleTest refuses duplicate names and
// names with characters other than letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, Records, ::testing::ValuesIn(recordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// ---- numbers ------------------------------------------------------------------

TEST(RecordNumbers, WholeNumbersTruncateAndAmountsAcceptIntegers) {
    const Product p = Product::fromMap(
        Map{{"stockQuantity", 4.7}, {"warehouseQuantity", -2.9}, {"restockThreshold", 1e30}, {"purchasePrice", 5}});
    EXPECT_EQ(p.stockQuantity, 4);
    // Truncation goes towards zero: -2.9 becomes -2, where rounding down would give -3.
    EXPECT_EQ(p.warehouseQuantity, -2);
    EXPECT_EQ(p.restockThreshold, std::numeric_limits<qint64>::max());  // saturates, never wraps
    EXPECT_EQ(p.toMap().value("purchasePrice"), Value(5.0));            // written as a double
    // NaN has no nearest whole number to saturate to, so it fails the read, unlike the oversized
    // 1e30.
    EXPECT_THROW(Product::fromMap(Map{{"stockQuantity", std::nan("")}}), rt::TypeError);
}

TEST(RecordNumbers, FlagsAcceptOnlyBooleans) {
    EXPECT_FALSE(SpaService::fromMap(Map{{"active", false}}).active);
    // A number is not taken for a flag, so 1 fails the read and does not count as true.
    EXPECT_THROW(SpaService::fromMap(Map{{"active", 1}}), rt::TypeError);
}

// ---- nested records --------------------------------------------------------------

TEST(NestedRecords, AFailingEntryFailsTheEnclosingRecord) {
    // The bad line is still a map, so it is not skipped like an entry of the wrong kind. It is
    // read, its "quantity" throws, and the exception passes through the return and out of the
    // sale, two levels up.
    Map badLine = kReturnLine;
    badLine.insert("quantity", "one");
    Map badReturn = kReturn;
    badReturn.insert("lines", List{badLine});
    EXPECT_THROW(SaleRecord::fromMap(Map{{"returns", List{badReturn}}}), rt::TypeError);

    // The same rule one level down in a product: a layer that is a map with an unreadable cost
    // fails the product and is not silently left out.
    Map badLayer = kCostLayer;
    badLayer.insert("unitCost", "cheap");
    EXPECT_THROW(Product::fromMap(Map{{"costLayers", List{badLayer}}}), rt::TypeError);

    // Here the failing entry sits inside a single nested record. A receipt that is a map must be
    // readable, while a receipt that isn't a map at all reads as none.
    Map badItem = kReceiptItem;
    badItem.insert("name", 3);
    Map badReceipt = kReceipt;
    badReceipt.insert("items", List{badItem});
    EXPECT_THROW(SaleRecord::fromMap(Map{{"receipt", badReceipt}}), rt::TypeError);
}

// ---- product ---------------------------------------------------------------------

struct BarcodeCase {
    // Only labels the failure message, so that the failing case can be told apart.
    const char* what;
    Map stored;
    const char* barcode;
};

TEST(ProductReading, BarcodeFallsBackToTheCodeOnlyWhenMissing) {
    // Missing and null both fall back to the product code, but an empty text is a stored value and
    // stays empty. With neither key present the code's own default, an empty text, is what the
    // barcode ends up with.
    const BarcodeCase cases[] = {
        {"missing", Map{{"productCode", "SKU-9"}}, "SKU-9"},
        {"null", Map{{"productCode", "SKU-9"}, {"barcode", nullptr}}, "SKU-9"},
        {"empty text", Map{{"productCode", "SKU-9"}, {"barcode", ""}}, ""},
        {"own barcode", Map{{"productCode", "SKU-9"}, {"barcode", "123"}}, "123"},
        {"neither", Map(), ""},
    };
    for (const BarcodeCase& c : cases)
        EXPECT_EQ(Product::fromMap(c.stored).barcode, QString::fromUtf8(c.barcode)) << c.what;
}

TEST(ProductReading, LegacyRetailPriceIsReadButNeverWritten) {
    // The old price is an integer and reads as 250.0. Since only "sellingPrice" is written,
    // reading and writing such a product once moves the price to the current key.
    const Product legacy = Product::fromMap(Map{{"retailPrice", 250}});
    EXPECT_EQ(legacy.sellingPrice, 250.0);
    EXPECT_FALSE(legacy.toMap().contains("retailPrice"));
    // When both keys are stored the current one wins: 300, not 250.
    EXPECT_EQ(Product::fromMap(Map{{"retailPrice", 250}, {"sellingPrice", 300}}).sellingPrice, 300.0);
    // The legacy key is not looked at while sellingPrice is present.
    EXPECT_EQ(Product::fromMap(Map{{"retailPrice", "x"}, {"sellingPrice", 300}}).sellingPrice, 300.0);
}

TEST(ProductReading, UsedUpCostLayersAreDropped) {
    // Varies only the id and the remaining quantity of a valid layer, so nothing but the quantity
    // can decide whether it is kept.
    auto layer = [](const char* id, qint64 remaining) {
        Map m = kCostLayer;
        m.insert("id", id);
        m.insert("remainingQuantity", remaining);
        return Value(m);
    };
    // Of the remaining quantities 5, 0 and -2 only the first is above zero, so only layer "a"
    // survives. The filter belongs to reading, as the last check of this test shows.
    const Product p = Product::fromMap(Map{{"costLayers", List{layer("a", 5), layer("b", 0), layer("c", -2)}}});
    // Has to be fatal, because the next lines index the first layer and would go out of bounds on
    // an empty list.
    ASSERT_EQ(p.costLayers.size(), 1);
    EXPECT_EQ(p.costLayers[0].id, "a");
    EXPECT_EQ(p.toMap().value("costLayers").asList().size(), 1);
    // A layer held in memory is written as it is, even when used up.
    Product used = p;
    used.costLayers[0].remainingQuantity = 0;
    EXPECT_EQ(used.toMap().value("costLayers").asList()[0].asMap().value("remainingQuantity"), Value(0));
}

TEST(ProductReading, IconFallsBackToTheDefaultUnlessCodePointIsAnInteger) {
    // Covers every way to miss an integer code point: no value, values that aren't maps, a double
    // even though 57344.0 is whole, numeric text, and a map without the key. None of them throws.
    const Value cases[] = {
        Value(), Value("glyph"), Value(List{}), Value(Map{{"codePoint", 57344.0}}),
        Value(Map{{"codePoint", "57344"}}), Value(Map{{"fontFamily", "Glyphs"}}),
    };
    for (const Value& stored : cases)
        EXPECT_EQ(quorvel_app::iconDataFromMap(stored), defaultProductIcon()) << show(stored).toStdString();
    // An integer code point alone is enough. The font family then stays unset and the direction
    // flag is false; the default icon's values are not borrowed.
    const IconData bare = quorvel_app::iconDataFromMap(Map{{"codePoint", 57344}});
    EXPECT_EQ(bare.codePoint, 57344);
    EXPECT_EQ(bare.fontFamily, std::nullopt);
    EXPECT_FALSE(bare.matchTextDirection);
    // Once the code point is accepted the other keys are read strictly, so a wrong kind there
    // fails the read and does not fall back to the default icon.
    EXPECT_THROW(quorvel_app::iconDataFromMap(Map{{"codePoint", 57344}, {"fontFamily", 1}}), rt::TypeError);
    EXPECT_THROW(quorvel_app::iconDataFromMap(Map{{"codePoint", 57344}, {"matchTextDirection", "yes"}}),
                 rt::TypeError);
}

TEST(ProductReading, TagsKeepTextEntriesAndTolerateAnyOtherValue) {
    EXPECT_EQ(Product::fromMap(Map{{"tags", List{"a", 1, nullptr, "b"}}}).tags, QStringList({"a", "b"}));
    // A text is not split at its commas; it is no list, so it gives no tags.
    EXPECT_TRUE(Product::fromMap(Map{{"tags", "a,b"}}).tags.isEmpty());
    EXPECT_TRUE(Product::fromMap(Map{{"tags", Map{{"a", "b"}}}}).tags.isEmpty());
}

TEST(ProductReading, AccentComesFromTheCallerNotTheMap) {
    const Map stored{{"accentValue", 0xFF112233LL}};
    // Without a second argument the accent is kLightThemeAccent, whatever the map holds. This is
    // why the Product row of the table passes kDarkThemeAccent explicitly.
    EXPECT_EQ(Product::fromMap(stored).accentValue, kLightThemeAccent);
    EXPECT_EQ(Product::fromMap(stored, kDarkThemeAccent).accentValue, kDarkThemeAccent);
}

TEST(ProductCopy, ReplacesOnlyTheNamedFields) {
    const Product original = Product::fromMap(fullMapOf("Product"), kDarkThemeAccent);
    // Fields that are not named in the braces stay unset in the argument and keep the original's
    // value. Comparing with a copy changed by hand checks all the other compared fields at once.
    const Product copy = original.copyWith({.stockQuantity = 99});
    Product expected = original;
    expected.stockQuantity = 99;
    EXPECT_EQ(copy, expected);

    // An empty list and a zero are given values, not missing ones, so they must replace the old
    // contents. The designators have to follow the declaration order of the argument's fields, as
    // C++20 requires.
    const Product all = original.copyWith({.category = "Kitchen",
                                           .costLayers = QList<InventoryCostLayer>{},
                                           .icon = defaultProductIcon(),
                                           .purchasePrice = 1.5,
                                           .warehouseQuantity = 0});
    EXPECT_EQ(all.category, "Kitchen");
    EXPECT_TRUE(all.costLayers.isEmpty());
    EXPECT_EQ(all.icon, defaultProductIcon());
    EXPECT_EQ(all.purchasePrice, 1.5);
    EXPECT_EQ(all.warehouseQuantity, 0);
    EXPECT_EQ(all.tags, original.tags);
    EXPECT_EQ(all.barcode, original.barcode);
}

TEST(StringList, TextEntriesOfAListOnly) {
    // Calls the shared helper directly; like the tags above, it drops entries that are not text
    // and gives an empty list for anything that is not a list.
    EXPECT_EQ(quorvel_app::stringListFromRaw(List{"x", 2, "y"}), QStringList({"x", "y"}));
    EXPECT_TRUE(quorvel_app::stringListFromRaw(Value("x")).isEmpty());
    EXPECT_TRUE(quorvel_app::stringListFromRaw(Value()).isEmpty());
}

// ---- sales ----------------------------------------------------------------------------

TEST(SaleRecordMap, OptionalKeysAreLeftOutAndAReceiptOfAnotherKindIsNone) {
    SaleRecord sale = SaleRecord::fromMap(fullMapOf("SaleRecord"));
    // An empty id and an absent receipt stand for "none", and their keys must then vanish from the
    // map and not be written as empty or null.
    sale.saleId.clear();
    sale.receipt.reset();
    const Map written = sale.toMap();
    EXPECT_FALSE(written.contains("saleId"));
    EXPECT_FALSE(written.contains("receipt"));
    // Pins the order of the remaining keys as well as their names. The two lists stay in the map
    // even when they are empty, as the defaults in the table show.
    EXPECT_EQ(written.keys(), QStringList({"title", "subtitle", "amount", "timestamp", "returns", "creditPayments"}));

    // A credit sale's down-payment method is written after the other
    // receipt keys, and only when there is one: other receipts keep their form.
    ReceiptData receipt = *SaleRecord::fromMap(fullMapOf("SaleRecord")).receipt;
    // The shared receipt has no down-payment method, so its map must not gain the key. The same
    // rule lets the full ReceiptData map round-trip unchanged.
    EXPECT_FALSE(quorvel_app::receiptDataToMap(receipt).contains("downPaymentMethod"));
    receipt.downPaymentMethod = "M-Pesa";
    const Map withMethod = quorvel_app::receiptDataToMap(receipt);
    EXPECT_EQ(withMethod.keys().last(), "downPaymentMethod");
    EXPECT_EQ(quorvel_app::receiptDataFromRaw(withMethod)->downPaymentMethod, "M-Pesa");
    EXPECT_FALSE(receipt.paidInCash());
    // Surrounding spaces and letter case don't matter, and an empty method counts as cash, which
    // is what a receipt stored without the key reads as.
    for (const char* cash : {"", " cash ", "Cash"}) {
        receipt.downPaymentMethod = cash;
        EXPECT_TRUE(receipt.paidInCash()) << cash;
    }

    // A receipt of the wrong kind is treated as absent and the sale still reads, in contrast to a
    // receipt map with a bad entry, which fails the whole sale.
    EXPECT_FALSE(SaleRecord::fromMap(Map{{"receipt", List{kReceipt}}}).receipt.has_value());
    EXPECT_FALSE(SaleRecord::fromMap(Map{{"receipt", "R-1"}}).receipt.has_value());
    EXPECT_FALSE(quorvel_app::receiptDataFromRaw(Value()).has_value());
}

TEST(SaleReturns, DispositionNamesAreCaseSensitive) {
    // Anything but an exact name reads as noRestock: wrong case, a number and a missing value
    // alike. A wrong kind doesn't throw here, which is why the table lists "disposition" as
    // tolerant.
    const struct {
        Value stored;
        ReturnStockDisposition expected;
    } cases[] = {
        {"damaged", ReturnStockDisposition::damaged},   {"DAMAGED", ReturnStockDisposition::noRestock},
        {"sellable", ReturnStockDisposition::sellable}, {3, ReturnStockDisposition::noRestock},
        {Value(), ReturnStockDisposition::noRestock},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SaleReturnLine::fromMap(Map{{"disposition", c.stored}}).disposition, c.expected)
            << show(c.stored).toStdString();
}

// Sets only the index and the quantity, the two fields that the quantity sums and the full-return
// check are about.
SaleReturnLine returnLine(qint64 index, qint64 quantity) {
    SaleReturnLine line;
    line.originalLineIndex = index;
    line.quantity = quantity;
    return line;
}

TEST(SaleReturns, QuantitiesAddUpPerReceiptLine) {
    SaleReturnRecord first;
    first.lines = {returnLine(2, 1), returnLine(2, 3), returnLine(0, 1)};
    EXPECT_EQ(first.quantityForOriginalLine(2), 4);
    EXPECT_EQ(first.quantityForOriginalLine(0), 1);
    EXPECT_EQ(first.quantityForOriginalLine(5), 0);
    EXPECT_EQ(first.itemCount(), 5);

    SaleReturnRecord second;
    second.lines = {returnLine(2, 2)};
    SaleRecord sale;
    sale.returns = {first, second};
    EXPECT_EQ(sale.returnedQuantityForLine(2), 6);
    EXPECT_EQ(sale.returnedItemCount(), 7);
}

// Makes a sale of three units, two of A and one of B. The full-return test relies on that count,
// so changing the items here changes its outcome.
SaleRecord creditSale(const char* method, double total, double paidAtSale) {
    ReceiptData receipt;
    receipt.paymentMethod = QString::fromUtf8(method);
    receipt.total = total;
    receipt.amountPaid = paidAtSale;
    receipt.items = {ReceiptItem{.name = "A", .quantity = 2}, ReceiptItem{.name = "B", .quantity = 1}};
    SaleRecord sale;
    sale.receipt = receipt;
    return sale;
}

TEST(SaleCredit, OutstandingAfterPaymentsAndRefunds) {
    // The spaces around the label are deliberate: the method must still be recognized as a credit
    // sale. Of the 100.0 total 20.0 is paid at once, which leaves 80.0.
    SaleRecord sale = creditSale("  Credit Sale ", 100.0, 20.0);
    EXPECT_TRUE(sale.isCreditSale());
    EXPECT_DOUBLE_EQ(sale.creditOutstanding(), 80.0);
    EXPECT_FALSE(sale.isCreditSettled());

    SaleReturnRecord refund;
    refund.total = 30.0;
    refund.lines = {returnLine(0, 1)};
    CreditPaymentRecord payment;
    // A fraction of a cent short of 50.00, so that the checks below can tell rounding each amount
    // to cents from adding up the raw doubles.
    payment.amount = 49.996;
    sale = sale.copyWith({.creditPayments = QList<CreditPaymentRecord>{payment}, .returns = QList<SaleReturnRecord>{refund}});
    EXPECT_DOUBLE_EQ(sale.refundedTotal(), 30.0);
    // Each amount counts in cents: 49.996 is 50.00, and nothing stays owing.
    EXPECT_EQ(sale.creditPaidTotal(), 70.0);
    // The refund lowers what is owed to 100.00 - 30.00 = 70.00, and the payments are 20.00 at the
    // sale plus 50.00 later. Without the rounding 0.004 would stay open and the sale would not
    // count as settled.
    EXPECT_EQ(sale.creditOutstanding(), 0.0);
    EXPECT_TRUE(sale.isCreditSettled());

    // Overpaid never goes negative.
    payment.amount = 500.0;
    // The copy keeps the refund, so 520.00 paid stands against 70.00 owed. The difference is cut
    // off at zero and not reported as a negative debt.
    EXPECT_EQ(sale.copyWith({.creditPayments = QList<CreditPaymentRecord>{payment}}).creditOutstanding(), 0.0);
}

TEST(SaleCredit, OnlyCreditLabelsMakeACreditSale) {
    // Case doesn't matter, but the label is compared as a whole: "Credit card" begins with the
    // same word and is still no credit sale.
    EXPECT_TRUE(creditSale("credit", 10, 0).isCreditSale());
    EXPECT_FALSE(creditSale("Cash Sale", 10, 0).isCreditSale());
    EXPECT_FALSE(creditSale("Credit card", 10, 0).isCreditSale());
    EXPECT_EQ(creditSale("Cash Sale", 10, 0).creditOutstanding(), 0.0);
    // A sale that was never on credit owes nothing and is not settled either, so zero outstanding
    // alone doesn't mean settled.
    EXPECT_FALSE(creditSale("Cash Sale", 10, 0).isCreditSettled());
    EXPECT_FALSE(SaleRecord().isCreditSale());
}

TEST(SaleCredit, FullyReturnedNeedsEverySoldItemBack) {
    SaleRecord sale = creditSale("Card", 10, 10);
    SaleReturnRecord partial;
    // Returns both units of A, but B is still with the customer: 2 of 3. Adding the one unit of B
    // below makes the return complete.
    partial.lines = {returnLine(0, 2)};
    EXPECT_FALSE(sale.copyWith({.returns = QList<SaleReturnRecord>{partial}}).isFullyReturned());
    partial.lines.append(returnLine(1, 1));
    EXPECT_TRUE(sale.copyWith({.returns = QList<SaleReturnRecord>{partial}}).isFullyReturned());
    EXPECT_FALSE(SaleRecord().isFullyReturned());  // nothing sold, nothing to return
}

// Collects the debug lines written while it lives.
class DebugLines {
public:
    // The message handler is global to the process. Installing one returns the handler before it,
    // which is kept so that the destructor can put it back, even when a fatal assertion leaves the
    // test early.
    DebugLines() { _previous = qInstallMessageHandler(&DebugLines::handle); }
    ~DebugLines() { qInstallMessageHandler(_previous); }
    // Qt's handler is a plain function pointer without an object to pass along, so the lines must
    // be static. They outlive the instance, and a test has to clear them before it starts
    // capturing.
    static QStringList& lines() {
        static QStringList collected;
        return collected;
    }

private:
    // Collects messages of every level and does not pass them on, so unrelated Qt output during
    // the capture would count as well and would not be printed.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message) { lines().append(message); }
    QtMessageHandler _previous;
};

TEST(SaleRecordsFromRaw, SkipsNonMapsAndUnreadableSalesAndKeepsTheOrder) {
    // Cleared before the capture begins, so that lines left by an earlier capture don't enter the
    // count below.
    DebugLines::lines().clear();
    DebugLines capture;
    // Mixes three outcomes. The 7 and the "text" are no maps, the title 42 and the "returns" map
    // are of the wrong kind inside a map and throw, and the two sales with a text title are
    // readable.
    const List stored{Map{{"title", "first"}}, 7, Map{{"title", 42}}, "text", Map{{"title", "second"}},
                      Map{{"returns", Map()}}};
    const QList<SaleRecord> sales = quorvel_app::saleRecordsFromRaw(stored);
    ASSERT_EQ(sales.size(), 2);
    EXPECT_EQ(sales[0].title, "first");
    EXPECT_EQ(sales[1].title, "second");
    // Two lines for four skipped entries: only the sales that threw are reported, while entries
    // that are not maps are passed over silently.
    ASSERT_EQ(DebugLines::lines().size(), 2);
    for (const QString& line : DebugLines::lines())
        EXPECT_TRUE(line.startsWith("Skipped an unreadable completed sale: ")) << line.toStdString();
}

// ---- stock ---------------------------------------------------------------------------

TEST(StockReading, InlineEnumerationsTolerateAnyKindNamedOnesDoNot) {
    // A number as status and a name in the wrong case as scope both give the default and don't
    // fail the count.
    const StockCount count = StockCount::fromMap(Map{{"status", 3}, {"scope", "Shop"}});
    EXPECT_EQ(count.status, StockCountStatus::pendingReview);
    EXPECT_EQ(count.scope, StockCountScope::both);

    // An unknown name is tolerated here and reads as the default, edited. Only a value that isn't
    // text throws, as the checks below show, so the name and the kind are handled separately.
    EXPECT_EQ(InventoryAuditEntry::fromMap(Map{{"action", "stockIn"}}).action, InventoryAuditAction::edited);
    EXPECT_EQ(InventoryAuditEntry::fromMap(Map{{"action", "created"}}).action, InventoryAuditAction::created);
    EXPECT_THROW(InventoryAuditEntry::fromMap(Map{{"action", 5}}), rt::TypeError);
    EXPECT_THROW(PurchaseOrder::fromMap(Map{{"paymentType", 1}}), rt::TypeError);
    EXPECT_EQ(PurchaseOrder::fromMap(Map{{"status", "shipped"}}).status, PurchaseOrderStatus::ordered);
}

TEST(StockReading, OptionalDatesDifferInHowTheyReadAnUnreadableValue) {
    // An approval date reads through the optional reader: unreadable is none, a found date is UTC.
    EXPECT_EQ(StockCount::fromMap(Map{{"approvedAt", "not a date"}}).approvedAt, std::nullopt);
    // The offset is applied on reading: 12:00 at +03:00 is 09:00 UTC.
    const StockCount approved = StockCount::fromMap(Map{{"approvedAt", "2025-03-07T12:00:00+03:00"}});
    ASSERT_TRUE(approved.approvedAt.has_value());
    EXPECT_EQ(*approved.approvedAt, DateTime::fromUtcFields(2025, 3, 7, 9, 0, 0));
    EXPECT_TRUE(approved.approvedAt->isUtc());

    // Transfer and order dates are none only when missing; unreadable reads as epoch 0.
    EXPECT_EQ(StockTransfer::fromMap(Map()).updatedAt, std::nullopt);
    // Unlike the approval date, a present but unreadable text does not become "none". A caller
    // that tests only whether the date is set will therefore see one, at epoch 0.
    EXPECT_EQ(StockTransfer::fromMap(Map{{"updatedAt", "soon"}}).updatedAt, DateTime::local(0));
    EXPECT_EQ(PurchaseOrder::fromMap(Map()).dueDate, std::nullopt);
    EXPECT_EQ(PurchaseOrder::fromMap(Map{{"dueDate", "next week"}}).dueDate, DateTime::local(0));
    // Even a flag in place of a date gives epoch 0 and no TypeError. Dates are the exception to
    // the strict kinds, and the generic wrong-kind test skips them for that reason.
    EXPECT_EQ(PurchaseOrder::fromMap(Map{{"dueDate", true}}).dueDate, DateTime::local(0));
}

TEST(StockReading, RequiredDatesReadEveryStoredForm) {
    // The stamp counts seconds and DateTime::local() counts microseconds, so 1'700'000'000 becomes
    // 1'700'000'000'000'000.
    const rt::Timestamp stamp{1'700'000'000, 0};
    EXPECT_EQ(Customer::fromMap(Map{{"created", stamp}}).created, DateTime::local(1'700'000'000'000'000));
    // A bare integer is taken as milliseconds and is scaled by 1000 to microseconds, giving the
    // same instant as the stamp above.
    EXPECT_EQ(Customer::fromMap(Map{{"created", 1'700'000'000'000LL}}).created, DateTime::local(1'700'000'000'000'000));
    EXPECT_EQ(Customer::fromMap(Map{{"created", "2025-03-07T09:15:02.123Z"}}).created, kSold);
    // Only whole numbers count as a stored time. A double is unreadable and gives epoch 0.
    EXPECT_EQ(Customer::fromMap(Map{{"created", 1.5}}).created, DateTime::local(0));
}

// ---- purchasing --------------------------------------------------------------------

TEST(PurchaseOrderTotal, IsTheSumOfTheLinesNeverTheStoredValue) {
    // The stored 999.0 is far from the sum of the lines, 4 × 2.5 + 1 × 10.0 = 20.0, so the check
    // can tell which of the two was used. Writing then replaces the stored figure.
    const PurchaseOrder read =
        PurchaseOrder::fromMap(Map{{"lines", List{kOrderLine, kOrderLine2}}, {"total", 999.0}});
    EXPECT_EQ(read.total, 20.0);
    EXPECT_EQ(read.toMap().value("total"), Value(20.0));

    // The constructor takes no total and computes it, here 1.25 × 8 = 10.0, so an order built in
    // code follows the same rule as one that was read. Receipts are left out and default to an
    // empty list.
    const PurchaseOrder built("po-2", std::nullopt, {POLine{.unitPrice = 1.25, .quantity = 8}},
                              PurchasePaymentType::credit, kSold, std::nullopt, PurchaseOrderStatus::ordered);
    EXPECT_EQ(built.total, 10.0);
    EXPECT_TRUE(built.receipts.isEmpty());
    EXPECT_EQ(built.toMap().value("receipts"), Value(List{}));
}

TEST(PurchaseOrderDerived, QuantitiesSummaryAndReceivedStock) {
    PurchaseOrder order = PurchaseOrder::fromMap(fullMapOf("PurchaseOrder"));
    // Counts units and not lines: 4 of Soap plus 1 of Brush. One Soap unit has arrived, which
    // leaves 4 - 1 = 3 to come.
    EXPECT_EQ(order.itemQuantity(), 5);
    EXPECT_EQ(order.productSummary(), "Soap, Brush");
    EXPECT_EQ(order.lines[0].remaining(), 3);
    // Only a receipt says where goods went, as an order line knows just the quantity. The one unit
    // of SKU-1 was received in the warehouse, so the shop gets 0, and a code in another case
    // matches nothing.
    EXPECT_EQ(order.receivedAt("SKU-1", PurchaseReceivingLocation::warehouse), 1);
    EXPECT_EQ(order.receivedAt("SKU-1", PurchaseReceivingLocation::shop), 0);
    EXPECT_EQ(order.receivedAt("sku-1", PurchaseReceivingLocation::warehouse), 0);

    // A name made only of spaces is left out of the summary and the other one is trimmed, so no
    // stray comma remains. When no name is left the summary falls back to a fixed text.
    order.lines[0].productName = "  ";
    order.lines[1].productName = " Brush ";
    EXPECT_EQ(order.productSummary(), "Brush");
    order.lines[1].productName.clear();
    EXPECT_EQ(order.productSummary(), "Unknown product");
}

// ---- parties and money ------------------------------------------------------------

TEST(OwnerWithdrawals, CashDrawerIsAnExactMatch) {
    // The default source has to be the exact text that isFromCashDrawer() compares with, so
    // changing one without the other would stop withdrawals stored without a source from counting
    // as drawer money.
    OwnerWithdrawalRecord withdrawal = OwnerWithdrawalRecord::fromMap(Map());
    EXPECT_EQ(withdrawal.source, "Cash drawer / Today's sales");
    EXPECT_TRUE(withdrawal.isFromCashDrawer());
    withdrawal.source = "cash drawer / today's sales";
    EXPECT_FALSE(withdrawal.isFromCashDrawer());
}

// ---- spa -------------------------------------------------------------------------------

TEST(SpaStaff, ListsKeepOnlyEntriesOfTheirKind) {
    // The lists skip entries of the wrong kind but still convert numbers: 2.9 truncates to 2,
    // while the text "3" is not parsed and drops out.
    const SpaStaffProfile staff =
        SpaStaffProfile::fromMap(Map{{"workingDays", List{1, 2.9, "3", nullptr}}, {"serviceIds", List{"a", 1}}});
    EXPECT_EQ(staff.workingDays, QList<qint64>({1, 2}));
    EXPECT_EQ(staff.serviceIds, QStringList({"a"}));
    EXPECT_EQ(staff.workStartMinutes, 480);
    EXPECT_EQ(staff.workEndMinutes, 1080);
}

TEST(SpaAppointments, DatesAreIsoTextOnly) {
    // Other records accept a Timestamp or a DateTime in a date field, as the stock tests show.
    // Appointments refuse both and fail the read, so such values must be turned into ISO text
    // first.
    const Map fromCloud{{"startsAt", rt::Timestamp{1'741'338'000, 0}}};
    EXPECT_THROW(SpaAppointment::fromMap(fromCloud, kNow), rt::TypeError);
    EXPECT_THROW(SpaAppointment::fromMap(Map{{"endsAt", kSold}}, kNow), rt::TypeError);

    // The text is UTC, the value in memory is local time for the same instant, and writing turns
    // it back to UTC with milliseconds. The stored form therefore doesn't depend on the device's
    // zone.
    const SpaAppointment read = SpaAppointment::fromMap(Map{{"startsAt", "2025-03-07T09:00:00Z"}}, kNow);
    EXPECT_EQ(read.startsAt, DateTime::fromUtcFields(2025, 3, 7, 9, 0, 0).toLocal());
    EXPECT_FALSE(read.startsAt.isUtc());
    EXPECT_EQ(read.toMap().value("startsAt"), Value("2025-03-07T09:00:00.000Z"));

    // Text that is no date, empty text and null all end in the fallback and don't throw: the start
    // and the creation time become the given now, and the end comes 30 minutes after it.
    const SpaAppointment unreadable =
        SpaAppointment::fromMap(Map{{"startsAt", "tomorrow"}, {"endsAt", ""}, {"createdAt", nullptr}}, kNow);
    EXPECT_EQ(unreadable.startsAt, kNow);
    EXPECT_EQ(unreadable.endsAt, kNow.addSeconds(30 * 60));
    EXPECT_EQ(unreadable.createdAt, kNow);
}

TEST(SpaAppointments, LocalTimeFollowsTheDeviceZone) {
    // The object is named so that it lives to the end of the test. An unnamed temporary would be
    // destroyed at the end of this statement, before the appointment is read.
    const testing_support::LocalTimeZone nairobi("Africa/Nairobi");
    const SpaAppointment read = SpaAppointment::fromMap(Map{{"startsAt", "2025-03-07T09:00:00Z"}}, kNow);
    // Nairobi is three hours ahead of UTC all year, so 09:00 UTC shows as 12:00. The written text
    // stays at 09:00Z.
    EXPECT_EQ(read.startsAt.time(), QTime(12, 0));
    EXPECT_EQ(read.toMap().value("startsAt"), Value("2025-03-07T09:00:00.000Z"));
}

}  // namespace

// Starts with the weakest source of identity and adds a stronger one at each step, so every check
// also proves that the new source takes precedence over those already set.
TEST(SaleSharingIdentity, SaleIdThenReferenceThenTimestampAndTitle) {
    SaleRecord sale;
    sale.title = QStringLiteral("Order X");
    sale.timestamp = rt::DateTime::local(1'700'000'000'000'000);
    // The timestamp is a local value, but the text is in UTC: 1'700'000'000 seconds after the
    // epoch is 2023-11-14 22:13:20. The identity is thus the same on devices in different zones.
    EXPECT_EQ(quorvel_app::saleSharingIdentity(sale), "2023-11-14T22:13:20.000Z-Order X");
    sale.receipt = ReceiptData();
    sale.receipt->reference = QStringLiteral(" R-7 ");
    EXPECT_EQ(quorvel_app::saleSharingIdentity(sale), "R-7");
    // An id of nothing but spaces counts as missing, so the trimmed receipt reference still
    // decides.
    sale.saleId = QStringLiteral("  ");
    EXPECT_EQ(quorvel_app::saleSharingIdentity(sale), "R-7");
    sale.saleId = QStringLiteral("TW-1");
    EXPECT_EQ(quorvel_app::saleSharingIdentity(sale), "TW-1");
}

// Two terminals acting in the same clock reading still name different
// records, and the id keeps the shape records have always had.
TEST(RecordIds, OneClockReadingOnTwoTerminalsGivesTwoIdsOfTheKnownShape) {
    constexpr qint64 kSameInstant = 1'765'800'000'123'456;
    // Expects the prefix, the clock reading in microseconds as given and a random suffix of one to
    // seven digits. The anchors make sure nothing else surrounds them.
    const QRegularExpression shape(QStringLiteral("^SC-1765800000123456-(\\d{1,7})$"));
    // Two generators with different seeds play the two terminals. Fixed seeds make the run repeat
    // exactly, so the uniqueness check can't fail now and then by chance.
    rt::SeededRandom till(1);
    rt::SeededRandom backOffice(2);
    QSet<QString> ids;
    for (int sale = 0; sale < 50; ++sale) {
        // The casts to the base pointer give both entries of the braced list the same type, which
        // the loop needs to deduce one.
        for (rt::RandomSource* terminal : {static_cast<rt::RandomSource*>(&till), static_cast<rt::RandomSource*>(&backOffice)}) {
            const QString id = record_ids::stamped(u"SC-", kSameInstant, *terminal);
            const QRegularExpressionMatch match = shape.match(id);
            ASSERT_TRUE(match.hasMatch()) << id.toStdString();
            // The bound itself is excluded. At most seven digits fit easily in the unsigned
            // conversion, so a failed conversion can't pass here as 0.
            EXPECT_LT(match.captured(1).toUInt(), record_ids::kSuffixBound);
            ids.insert(id);
        }
    }
    // Fifty rounds on two terminals give 100 ids, and the set would be smaller if any two were
    // equal. The clock reading is the same throughout, so only the suffix keeps them apart, within
    // one terminal too.
    EXPECT_EQ(ids.size(), 100);
    // Without a generator argument the suffix is not under the test's control, so only the shape
    // can be checked.
    EXPECT_TRUE(shape.match(record_ids::stamped(u"SC-", kSameInstant)).hasMatch());
}

}  // namespace quorvel_app
