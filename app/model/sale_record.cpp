/*
 * Converts sales, with their receipts, returns and credit payments, between stored form and
 * records, and computes from them what was returned, refunded and is still owed. One field table
 * per record drives both directions, and the map and JSON stream readers share it, so a field
 * added to a table reaches both. The receipt is handled beside the sale's table because a sale may
 * have none. Lists of stored sales pass through saleRecordFromRaw, which drops an entry it cannot
 * read. Money is summed through rt::money::Sum with the digits of the receipt's currency.
 */
#include "app/model/sale_record.h"

#include "app/model/record_fields.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/money.h"

#include <algorithm>

namespace quorvel_app {

namespace {

using namespace record_fields;

// The key texts are the stored format: a renamed key would make records already stored read back
// with the member's default. The order here is the order toMap inserts.
const auto kReceiptItemFields = std::tuple{
    field(u"name", &ReceiptItem::name),
    field(u"quantity", &ReceiptItem::quantity),
    field(u"unitPrice", &ReceiptItem::unitPrice),
    field(u"productCode", &ReceiptItem::productCode),
    field(u"unitCost", &ReceiptItem::unitCost),
    field(u"listUnitPrice", &ReceiptItem::listUnitPrice),
    field(u"discountPerItem", &ReceiptItem::discountPerItem),
};

const auto kReceiptTaxFields = std::tuple{
    field(u"name", &ReceiptTax::name),
    field(u"percentage", &ReceiptTax::percentage),
    field(u"amount", &ReceiptTax::amount),
};

// Each table entry takes one bit of the 64 that readRecordFrom uses to notice a repeated key,
// which caps the length of a table. The items are records themselves and are read through
// ReceiptItem.
const auto kReceiptFields = std::tuple{
    field(u"reference", &ReceiptData::reference),
    field(u"cashier", &ReceiptData::cashier),
    field(u"paymentMethod", &ReceiptData::paymentMethod),
    field(u"printerLabel", &ReceiptData::printerLabel),
    field(u"currencyCode", &ReceiptData::currencyCode),
    field(u"businessName", &ReceiptData::businessName),
    field(u"businessAddress", &ReceiptData::businessAddress),
    field(u"businessPhone", &ReceiptData::businessPhone),
    field(u"customerName", &ReceiptData::customerName),
    field(u"items", &ReceiptData::items),
    field(u"subtotal", &ReceiptData::subtotal),
    field(u"tax", &ReceiptData::tax),
    field(u"taxes", &ReceiptData::taxes),
    field(u"serviceCharge", &ReceiptData::serviceCharge),
    field(u"total", &ReceiptData::total),
    field(u"discountTotal", &ReceiptData::discountTotal),
    field(u"amountPaid", &ReceiptData::amountPaid),
    field(u"change", &ReceiptData::change),
    field(u"footerMessage", &ReceiptData::footerMessage),
    field(u"issuedAt", &ReceiptData::issuedAt),
};

// Written after the other receipt fields, and only when set, so that the
// receipts that have none keep their stored form.
const QString kDownPaymentMethod = QStringLiteral("downPaymentMethod");

const auto kCreditPaymentFields = std::tuple{
    field(u"id", &CreditPaymentRecord::id),
    field(u"amount", &CreditPaymentRecord::amount),
    field(u"paymentMethod", &CreditPaymentRecord::paymentMethod),
    field(u"createdAt", &CreditPaymentRecord::createdAt),
    field(u"recordedBy", &CreditPaymentRecord::recordedBy),
    field(u"reference", &CreditPaymentRecord::reference),
    field(u"note", &CreditPaymentRecord::note),
};

// originalLineIndex ties the returned units to a line of the receipt; quantityForOriginalLine and
// the refund rule both add up units by it, so it must keep its meaning when the table changes.
const auto kReturnLineFields = std::tuple{
    field(u"originalLineIndex", &SaleReturnLine::originalLineIndex),
    field(u"productCode", &SaleReturnLine::productCode),
    field(u"productName", &SaleReturnLine::productName),
    field(u"quantity", &SaleReturnLine::quantity),
    field(u"unitPrice", &SaleReturnLine::unitPrice),
    field(u"disposition", &SaleReturnLine::disposition),
};

const auto kReturnFields = std::tuple{
    field(u"id", &SaleReturnRecord::id),
    field(u"createdAt", &SaleReturnRecord::createdAt),
    field(u"processedBy", &SaleReturnRecord::processedBy),
    field(u"reason", &SaleReturnRecord::reason),
    field(u"refundMethod", &SaleReturnRecord::refundMethod),
    field(u"lines", &SaleReturnRecord::lines),
    field(u"subtotal", &SaleReturnRecord::subtotal),
    field(u"tax", &SaleReturnRecord::tax),
    field(u"total", &SaleReturnRecord::total),
};

// The fields every sale map holds; saleId and receipt are added around them.
const auto kSaleFields = std::tuple{
    field(u"title", &SaleRecord::title),
    field(u"subtitle", &SaleRecord::subtitle),
    field(u"amount", &SaleRecord::amount),
    field(u"timestamp", &SaleRecord::timestamp),
};

// What a sale reads besides its receipt.
const auto kSaleReadFields = std::tuple_cat(std::tuple{field(u"saleId", &SaleRecord::saleId)}, kSaleFields,
                                            std::tuple{field(u"returns", &SaleRecord::returns),
                                                       field(u"creditPayments", &SaleRecord::creditPayments)});

const QString kReceipt = QStringLiteral("receipt");

// An amount still owed of up to 0.005 counts as settled, while 0.01 does not.
constexpr double kSettledTolerance = 0.005;

}  // namespace

ReceiptItem ReceiptItem::fromMap(const rt::Map& map) { return readRecord<ReceiptItem>(map, kReceiptItemFields); }
// The reader must stand at a map when this is called; readRecordsFrom checks that for entries of a
// list and steps over the others.
ReceiptItem ReceiptItem::fromReader(rt::json::Reader& in) { return readRecordFrom<ReceiptItem>(in, kReceiptItemFields); }
rt::Map ReceiptItem::toMap() const { return writeRecord(*this, kReceiptItemFields); }

ReceiptTax ReceiptTax::fromMap(const rt::Map& map) { return readRecord<ReceiptTax>(map, kReceiptTaxFields); }
ReceiptTax ReceiptTax::fromReader(rt::json::Reader& in) { return readRecordFrom<ReceiptTax>(in, kReceiptTaxFields); }
rt::Map ReceiptTax::toMap() const { return writeRecord(*this, kReceiptTaxFields); }

CreditPaymentRecord CreditPaymentRecord::fromMap(const rt::Map& map) {
    return readRecord<CreditPaymentRecord>(map, kCreditPaymentFields);
}
CreditPaymentRecord CreditPaymentRecord::fromReader(rt::json::Reader& in) {
    return readRecordFrom<CreditPaymentRecord>(in, kCreditPaymentFields);
}
rt::Map CreditPaymentRecord::toMap() const { return writeRecord(*this, kCreditPaymentFields); }

SaleReturnLine SaleReturnLine::fromMap(const rt::Map& map) { return readRecord<SaleReturnLine>(map, kReturnLineFields); }
SaleReturnLine SaleReturnLine::fromReader(rt::json::Reader& in) {
    return readRecordFrom<SaleReturnLine>(in, kReturnLineFields);
}
rt::Map SaleReturnLine::toMap() const { return writeRecord(*this, kReturnLineFields); }

SaleReturnRecord SaleReturnRecord::fromMap(const rt::Map& map) { return readRecord<SaleReturnRecord>(map, kReturnFields); }
SaleReturnRecord SaleReturnRecord::fromReader(rt::json::Reader& in) {
    return readRecordFrom<SaleReturnRecord>(in, kReturnFields);
}
rt::Map SaleReturnRecord::toMap() const { return writeRecord(*this, kReturnFields); }

// Goes through all the lines instead of stopping at the first match, since one return may list the
// same receipt line more than once: entries of 2 and 1 for the line give 3.
qint64 SaleReturnRecord::quantityForOriginalLine(qint64 index) const {
    qint64 sum = 0;
    for (const SaleReturnLine& line : lines)
        if (line.originalLineIndex == index) sum += line.quantity;
    return sum;
}

// Counts units, not lines: two lines with quantities 2 and 3 give 5.
qint64 SaleReturnRecord::itemCount() const {
    qint64 sum = 0;
    for (const SaleReturnLine& line : lines) sum += line.quantity;
    return sum;
}

SaleRecord SaleRecord::fromMap(const rt::Map& map) {
    SaleRecord sale = readRecord<SaleRecord>(map, kSaleReadFields);
    sale.receipt = quorvel_app::receiptDataFromRaw(map.value(kReceipt));
    return sale;
}

SaleRecord SaleRecord::fromReader(rt::json::Reader& in) {
    // Kept outside the sale because readRecordFrom builds its record internally, out of the
    // callback's reach; it is moved in once the whole map has been read.
    std::optional<ReceiptData> receipt;
    quint64 seen = 0;
    // Called for keys that are not in the table. Returning false makes readRecordFrom step over
    // the value itself, so a branch that returns true must have read exactly one value, or the
    // reader would be out of step with the keys that follow.
    SaleRecord sale = readRecordFrom<SaleRecord>(in, kSaleReadFields, [&](const QString& key) {
        if (key != kReceipt) return false;
        // The bits in readRecordFrom cover table fields alone, so the receipt needs its own to
        // make a second "receipt" key fail in the same way.
        takeOnce(seen, 0, key);
        // Anything but a map is no receipt, as receiptDataFromRaw reads it.
        if (in.atMap()) {
            QString downPaymentMethod;
            receipt = readRecordFrom<ReceiptData>(in, kReceiptFields, [&](const QString& receiptKey) {
                if (receiptKey != kDownPaymentMethod) return false;
                // Read before its kind is known, so that a value that is not text is consumed too.
                const rt::Value value = in.read();
                if (const QString* text = value.ifText()) downPaymentMethod = *text;
                return true;
            });
            // Set afterwards because the receipt does not exist yet while the inner callback runs.
            receipt->downPaymentMethod = downPaymentMethod;
        } else
            (void)in.read();
        return true;
    });
    sale.receipt = std::move(receipt);
    return sale;
}

rt::Map SaleRecord::toMap() const {
    // Built apart and copied below so that saleId can come first in the finished map.
    const rt::Map fields = writeRecord(*this, kSaleFields);
    rt::Map map;
    // The four extra places are for saleId, receipt, returns and creditPayments, so a sale that
    // has them all fills 4 + 4 = 8 entries without growing the map.
    map.reserve(fields.size() + 4);
    if (!saleId.isEmpty()) map.insert(QStringLiteral("saleId"), saleId);
    for (const auto& [key, value] : fields) map.insert(key, value);
    // A sale without a receipt gets no key at all, whereas the two lists below are written even
    // when empty.
    if (receipt) map.insert(QStringLiteral("receipt"), quorvel_app::receiptDataToMap(*receipt));
    map.insert(QStringLiteral("returns"), map_reading::toList(returns));
    map.insert(QStringLiteral("creditPayments"), map_reading::toList(creditPayments));
    return map;
}

// A change that is not set keeps the current list; one that is set replaces it whole, so a set but
// empty list clears it.
SaleRecord SaleRecord::copyWith(const SaleRecordChanges& changes) const {
    SaleRecord copy = *this;
    if (changes.creditPayments) copy.creditPayments = *changes.creditPayments;
    if (changes.returns) copy.returns = *changes.returns;
    return copy;
}

qint64 SaleRecord::returnedQuantityForLine(qint64 index) const {
    qint64 sum = 0;
    for (const SaleReturnRecord& entry : returns) sum += entry.quantityForOriginalLine(index);
    return sum;
}

qint64 SaleRecord::returnedItemCount() const {
    qint64 sum = 0;
    for (const SaleReturnRecord& entry : returns) sum += entry.itemCount();
    return sum;
}

bool SaleRecord::isFullyReturned() const {
    qint64 sold = 0;
    if (receipt)
        for (const ReceiptItem& item : receipt->items) sold += item.quantity;
    // Without the check for at least one unit sold, a sale with no receipt or no items would count
    // as fully returned, as 0 >= 0. Units are compared as totals over the whole sale.
    return sold >= 1 && returnedItemCount() >= sold;
}

namespace {

// Shared by the three totals below so that they are all summed to the same number of digits.
int digitsOf(const std::optional<ReceiptData>& receipt) {
    return rt::money::minorDigits(receipt ? receipt->currencyCode : QString());
}

}  // namespace

double SaleRecord::refundedTotal() const {
    rt::money::Sum sum(digitsOf(receipt));
    for (const SaleReturnRecord& entry : returns) sum += entry.total;
    return sum.value();
}

// Matches the whole method after trimming and lower-casing: " Credit Sale " counts, "credit card"
// does not. A sale without a receipt is not a credit sale.
bool SaleRecord::isCreditSale() const {
    if (!receipt) return false;
    const QString method = receipt->paymentMethod.trimmed().toLower();
    return method == QLatin1String("credit sale") || method == QLatin1String("credit");
}

// What was paid at the till counts first, then the later payments: 20 on the receipt and payments
// of 30 and 10 give 60.
double SaleRecord::creditPaidTotal() const {
    rt::money::Sum sum(digitsOf(receipt));
    if (receipt) sum += receipt->amountPaid;
    for (const CreditPaymentRecord& payment : creditPayments) sum += payment.amount;
    return sum.value();
}

double SaleRecord::creditOutstanding() const {
    if (!isCreditSale()) return 0.0;
    // A total of 100 with 20 refunded and 50 paid leaves 30. With 90 paid the sum is -10, which
    // the line below turns into 0, so an overpaid sale never shows a negative debt.
    const double outstanding =
        rt::money::Sum(digitsOf(receipt)).add(receipt->total).add(-refundedTotal()).add(-creditPaidTotal()).value();
    return std::max(0.0, outstanding);
}

// The first test matters because creditOutstanding gives 0 for other sales too, and they would
// otherwise pass as settled credit.
bool SaleRecord::isCreditSettled() const { return isCreditSale() && creditOutstanding() <= kSettledTolerance; }

// Tries the sale id, then the receipt's reference, then the time and title. The id is returned as
// stored, spaces included; the reference is returned trimmed.
QString saleSharingIdentity(const SaleRecord& sale) {
    if (!sale.saleId.trimmed().isEmpty()) return sale.saleId;
    if (sale.receipt) {
        const QString reference = sale.receipt->reference.trimmed();
        if (!reference.isEmpty()) return reference;
    }
    // Formatted in UTC so that the identity does not depend on the device's zone.
    return rt::iso_date::format(sale.timestamp.toUtc()) + QLatin1Char('-') + sale.title;
}

// Gives none for anything but a map. A failure while reading a field is not caught here, so within
// a sale it reaches saleRecordFromRaw and the whole sale is skipped.
std::optional<ReceiptData> receiptDataFromRaw(const rt::Value& raw) {
    const rt::Map* map = raw.ifMap();
    if (map == nullptr) return std::nullopt;
    ReceiptData receipt = readRecord<ReceiptData>(*map, kReceiptFields);
    if (const QString* method = map->value(kDownPaymentMethod).ifText()) receipt.downPaymentMethod = *method;
    return receipt;
}

rt::Map receiptDataToMap(const ReceiptData& receipt) {
    rt::Map map = writeRecord(receipt, kReceiptFields);
    if (!receipt.downPaymentMethod.isEmpty()) map.insert(kDownPaymentMethod, receipt.downPaymentMethod);
    return map;
}

// Looks at the down payment's method, not at paymentMethod. A receipt that names none counts as
// cash.
bool ReceiptData::paidInCash() const {
    const QString method = downPaymentMethod.trimmed().toLower();
    return method.isEmpty() || method == u"cash";
}

std::optional<SaleRecord> saleRecordFromRaw(const rt::Value& raw) {
    const rt::Map* map = raw.ifMap();
    if (map == nullptr) return std::nullopt;
    try {
        return SaleRecord::fromMap(*map);
    } catch (const std::exception& error) {
        // One damaged sale must not cost the business its other sales.
        rt::logDebug(QStringLiteral("Skipped an unreadable completed sale: ") + QString::fromUtf8(error.what()));
        // The caller gets the same result as for a value that is not a map; the log line is the
        // only difference.
        return std::nullopt;
    }
}

// Keeps the order of the readable entries, but positions may shift: three entries with the second
// unreadable give two sales, so an index here is not an index into the stored list.
QList<SaleRecord> saleRecordsFromRaw(const rt::List& raw) {
    QList<SaleRecord> sales;
    sales.reserve(raw.size());
    for (const rt::Value& entry : raw)
        if (std::optional<SaleRecord> sale = saleRecordFromRaw(entry)) sales.append(std::move(*sale));
    return sales;
}

}  // namespace quorvel_app
