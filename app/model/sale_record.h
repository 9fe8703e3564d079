#pragma once

#include "app/model/change_mark.h"
#include "app/model/enumerations.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace rt::json {
class Reader;
}  // namespace rt::json

namespace quorvel_app {

// One line of a receipt; a return line points at it by its position.
struct ReceiptItem {
    QString name = QStringLiteral("Item");
    qint64 quantity = 0;
    double unitPrice = 0.0;  // charged per unit, after the line discount
    QString productCode{};
    std::optional<double> unitCost{};       // FIFO unit cost at sale time; none when unknown
    std::optional<double> listUnitPrice{};  // unit price before the line discount
    double discountPerItem = 0.0;

    static ReceiptItem fromMap(const rt::Map& map);
    static ReceiptItem fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const ReceiptItem&, const ReceiptItem&) = default;
};

// One applied tax of a receipt.
struct ReceiptTax {
    QString name = QStringLiteral("Tax");
    double percentage = 0.0;
    double amount = 0.0;

    static ReceiptTax fromMap(const rt::Map& map);
    static ReceiptTax fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const ReceiptTax&, const ReceiptTax&) = default;
};

// The receipt of a sale. Read and written through receiptDataFromRaw and
// receiptDataToMap.
struct ReceiptData {
    QString reference{};
    QString cashier{};
    QString paymentMethod{};  // the payment label as shown
    QString printerLabel{};
    QString currencyCode{};
    QString businessName{};
    QString businessAddress{};
    QString businessPhone{};
    QString customerName{};
    QList<ReceiptItem> items{};
    double subtotal = 0.0;
    double tax = 0.0;
    QList<ReceiptTax> taxes{};
    double serviceCharge = 0.0;
    double total = 0.0;
    double discountTotal = 0.0;
    double amountPaid = 0.0;
    double change = 0.0;
    QString footerMessage = QStringLiteral("Thank you for shopping with us.");
    rt::DateTime issuedAt{};
    // How a credit sale's amount paid at the till was paid ("Cash", "M-Pesa",
    // "Card", ...). Stored only when set; a receipt without one was paid as
    // the form offered then: in cash.
    QString downPaymentMethod{};
    // Whether the amount paid at the till went into the cash drawer.
    bool paidInCash() const;

    friend bool operator==(const ReceiptData&, const ReceiptData&) = default;
};

// A later payment against a credit sale.
struct CreditPaymentRecord {
    QString id{};
    double amount = 0.0;
    QString paymentMethod = QStringLiteral("Cash");
    rt::DateTime createdAt{};
    QString recordedBy = QStringLiteral("Unspecified");
    QString reference{};
    QString note{};

    static CreditPaymentRecord fromMap(const rt::Map& map);
    static CreditPaymentRecord fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const CreditPaymentRecord&, const CreditPaymentRecord&) = default;
};

// One returned receipt line.
struct SaleReturnLine {
    qint64 originalLineIndex = 0;  // position in the receipt's items
    QString productCode{};
    QString productName = QStringLiteral("Unknown item");
    qint64 quantity = 0;
    double unitPrice = 0.0;
    ReturnStockDisposition disposition = ReturnStockDisposition::noRestock;

    static SaleReturnLine fromMap(const rt::Map& map);
    static SaleReturnLine fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    friend bool operator==(const SaleReturnLine&, const SaleReturnLine&) = default;
};

// One return against a sale.
struct SaleReturnRecord {
    QString id{};
    rt::DateTime createdAt{};
    QString processedBy = QStringLiteral("Unknown user");
    QString reason = QStringLiteral("Other");
    QString refundMethod = QStringLiteral("Original payment");
    QList<SaleReturnLine> lines{};
    double subtotal = 0.0;
    double tax = 0.0;
    double total = 0.0;

    static SaleReturnRecord fromMap(const rt::Map& map);
    static SaleReturnRecord fromReader(rt::json::Reader& in);
    rt::Map toMap() const;

    // The returned quantity of the receipt line at `index`.
    qint64 quantityForOriginalLine(qint64 index) const;
    // The returned quantity over all lines.
    qint64 itemCount() const;

    friend bool operator==(const SaleReturnRecord&, const SaleReturnRecord&) = default;
};

// The lists SaleRecord::copyWith may replace.
struct SaleRecordChanges {
    std::optional<QList<CreditPaymentRecord>> creditPayments{};
    std::optional<QList<SaleReturnRecord>> returns{};
};

// One completed sale. Returns and credit payments are empty lists when there are none.
struct SaleRecord {
    QString saleId{};  // written only when not empty
    QString title = QStringLiteral("Sale");
    QString subtitle{};
    double amount = 0.0;
    rt::DateTime timestamp{};
    std::optional<ReceiptData> receipt{};  // written only when present
    QList<SaleReturnRecord> returns{};
    QList<CreditPaymentRecord> creditPayments{};
    ChangeMark changeMark{};

    static SaleRecord fromMap(const rt::Map& map);
    // The map that comes next in `in`, read as fromMap reads its map form,
    // without building it; fails for a key met twice (see record_fields).
    // Each fromReader of a record here does the same for its record.
    static SaleRecord fromReader(rt::json::Reader& in);
    rt::Map toMap() const;
    SaleRecord copyWith(const SaleRecordChanges& changes) const;

    // The returned quantity of the receipt line at `index`, over all returns.
    qint64 returnedQuantityForLine(qint64 index) const;
    qint64 returnedItemCount() const;
    // At least one item was sold and every sold item has come back.
    bool isFullyReturned() const;
    // The sum of the totals of the sale's returns.
    double refundedTotal() const;
    // The receipt's payment label, trimmed and lower-cased, is "credit sale" or "credit".
    bool isCreditSale() const;
    // Paid at the sale plus the later credit payments.
    double creditPaidTotal() const;
    // What is still owed on a credit sale (0 for any other sale).
    double creditOutstanding() const;
    // A credit sale with at most 0.005 outstanding.
    bool isCreditSettled() const;

    friend bool operator==(const SaleRecord&, const SaleRecord&) = default;
};

// A stored receipt; any value that is not a map gives none.
std::optional<ReceiptData> receiptDataFromRaw(const rt::Value& raw);
rt::Map receiptDataToMap(const ReceiptData& receipt);

// The identity under which the local and cloud copies of a sale are matched:
// the sale id when not blank, else the trimmed receipt reference when not
// empty, else the timestamp as ISO-8601 UTC text, "-" and the title.
QString saleSharingIdentity(const SaleRecord& sale);

// The readable sales of a stored list, in order. Entries that are not maps are
// skipped; a sale that fails to read is skipped with a debug line.
QList<SaleRecord> saleRecordsFromRaw(const rt::List& raw);
// One entry of such a list: none when it is not a map or fails to read.
std::optional<SaleRecord> saleRecordFromRaw(const rt::Value& raw);

}  // namespace quorvel_app
