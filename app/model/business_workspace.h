#pragma once

#include "app/model/business_change.h"
#include "app/model/business_index.h"
#include "app/model/enumerations.h"
#include "app/model/expenses.h"
#include "app/model/parties.h"
#include "app/model/product.h"
#include "app/model/product_keys.h"
#include "app/model/purchasing.h"
#include "app/model/record_changes.h"
#include "app/model/sale_record.h"
#include "app/model/spa_models.h"
#include "app/model/stock_records.h"
#include "app/model/tax_rate.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel_app {

// One business and everything it owns. Built with designated initializers in
// member order, which stand in for named arguments:
//
//   BusinessWorkspace{.id = ..., .name = ..., .location = ..., .currency = ...,
//                     .businessType = ..., .roleLabel = ..., .accentValue = ...};
//
// The constructor defaults below apply to a workspace made in code; a map read by
// fromMap takes the read defaults instead (dataVersion 0, not 2). Nothing is
// normalised on construction: the classification rules belong to fromMap and toMap.
struct BusinessWorkspace {
    QString id{};
    QString name{};
    QString address{};
    QString phone{};
    qint64 dataVersion = 2;
    std::optional<rt::DateTime> cloudUpdatedAt{};     // map key "_clientUpdatedAt"
    qint64 cloudRevision = 0;                         // map key "_revision"
    std::optional<rt::DateTime> catalogSyncCursor{};  // map key "_catalogSyncCursor"
    QString location{};                               // country name
    QString timeZone = QStringLiteral("UTC");         // IANA name; always a known zone once read
    QString currency{};
    QString businessType{};
    QString businessCategory = QStringLiteral("product");
    QString salesModel = QStringLiteral("retail_wholesale");
    QString businessIndustry = QStringLiteral("general_merchandise");
    QString serviceType{};
    bool businessClassificationLocked = false;
    std::optional<rt::DateTime> businessClassificationLockedAt{};
    QString roleLabel{};
    quint32 accentValue = kLightThemeAccent;  // 32-bit ARGB
    QString printerEndpoint = QStringLiteral("Front Desk Printer");
    PrinterConnectionType printerType = PrinterConnectionType::system;
    bool scannerListening = true;
    std::optional<QByteArray> logoBytes{};  // map key "logoBase64", standard Base64
    std::optional<QString> logoName{};

    QList<Product> products{};
    QList<SaleRecord> recentSales{};  // newest first
    QList<InventoryAuditEntry> auditLog{};
    QList<Supplier> suppliers{};
    QList<PurchaseOrder> purchaseOrders{};
    // Created on first use: call stockTransfers() rather than reading this.
    mutable std::optional<QList<StockTransfer>> lazyStockTransfers{};
    QList<Customer> customers{};
    QStringList customCategories{};  // kept even when no product uses them
    QList<TaxRate> taxRates{};
    // Created on first use: call expenses(), ownerWithdrawals(), stockDispositions()
    // and stockCounts() rather than reading these.
    mutable std::optional<QList<ExpenseRecord>> lazyExpenses{};
    mutable std::optional<QList<OwnerWithdrawalRecord>> lazyOwnerWithdrawals{};
    mutable std::optional<QList<StockDispositionRecord>> lazyStockDispositions{};
    mutable std::optional<QList<StockCount>> lazyStockCounts{};
    QList<SpaService> spaServices{};
    QList<SpaStaffProfile> spaStaff{};
    QList<SpaResource> spaResources{};
    QList<SpaAppointment> spaAppointments{};
    // Lookups into the lists above; not part of the business's value (see
    // ProductKeyIndex and BusinessIndex).
    mutable ProductKeyIndex productKeys{};
    mutable BusinessIndex lookupIndex{};
    // Records fromMap could not read and left out (each with a debug line);
    // whoever read the map keeps a copy of it. Not part of the map form.
    int setAsideRecords = 0;
    // What changed since the local save last took the changes (see
    // RecordChanges); kept by the workspaces' edit path. Not part of the value.
    mutable RecordChanges unsavedChanges{};
    // The mark of the last edit that touched `products` or `recentSales`, as
    // the edit path gives each record it changes one (see ChangeMark): a list
    // that still carries the mark and lies where it lay holds the same records.
    ChangeMark productsMark{};
    ChangeMark salesMark{};

    // Where an edit notes the records it changed (see RecordChanges).
    RecordChanges& changes() const { return unsavedChanges; }
    // Notes that `product`, one of `products`, changed in place.
    void noteProductChanged(const Product& product) const {
        unsavedChanges.products.noteReplaced(&product - products.constData(), products.size());
    }

    // The five lists held as none until first asked for: the first call stores an
    // empty list, so every later caller sees and changes the same one.
    QList<StockTransfer>& stockTransfers() { return created(lazyStockTransfers); }
    const QList<StockTransfer>& stockTransfers() const { return created(lazyStockTransfers); }
    QList<ExpenseRecord>& expenses() { return created(lazyExpenses); }
    const QList<ExpenseRecord>& expenses() const { return created(lazyExpenses); }
    QList<OwnerWithdrawalRecord>& ownerWithdrawals() { return created(lazyOwnerWithdrawals); }
    const QList<OwnerWithdrawalRecord>& ownerWithdrawals() const { return created(lazyOwnerWithdrawals); }
    QList<StockDispositionRecord>& stockDispositions() { return created(lazyStockDispositions); }
    const QList<StockDispositionRecord>& stockDispositions() const { return created(lazyStockDispositions); }
    QList<StockCount>& stockCounts() { return created(lazyStockCounts); }
    const QList<StockCount>& stockCounts() const { return created(lazyStockCounts); }

    QColor accentColor() const { return QColor::fromRgba(accentValue); }

    // Keyed lookups through the indexes; null when there is no such record.
    // The product a code names (ProductKeyIndex::withCode): the same code as
    // typed, else the first of the same key.
    const Product* productWithCode(const QString& code) const;
    qsizetype indexOfProductWithCode(const QString& code) const { return productKeys.withCode(products, code); }
    Product* productWithCode(const QString& code);
    const SaleRecord* saleWithId(const QString& saleId) const;
    const SaleRecord* saleWithReceiptReference(const QString& reference) const;
    // Call after changing a product code or barcode, a sale id or a receipt
    // reference in place outside the workspaces' edit path (which keeps the
    // product keys itself); replacing, adding or removing elements needs no call.
    void invalidateIndex() const {
        productKeys.clear();
        lookupIndex.invalidate();
    }
    // Takes an index built ahead over `recentSales` (see BusinessIndex::adoptSales).
    void adoptSalesIndex(BusinessIndex& built) const { lookupIndex.adoptSales(built, recentSales); }

    // Any sale, purchase order, transfer, expense, withdrawal, disposition, stock
    // count or appointment, or an audit entry other than a product registration.
    bool hasOperationalTransactions() const;
    // The stored lock, or operational transactions: the classification is then fixed.
    bool isBusinessClassificationLocked() const;

    // Reads the map form. Every key is optional; a present value of the wrong kind
    // throws rt::TypeError. `fallbackAccent` is taken when accentValue is missing
    // (and becomes the products' accent); `clock` gives the id of a map without one
    // ("business-" + epoch milliseconds) and the time that incomplete appointments take.
    static BusinessWorkspace fromMap(const rt::Map& map, quint32 fallbackAccent, const rt::Clock& clock);
    // The 42 keys in their fixed order; creates the five lists taken through their getters.
    rt::Map toMap() const;
    // The same keys with null in place of the three long lists (products,
    // recentSales, auditLog), for a writer that streams those record by record;
    // null too in place of the lists of the kinds `leftOut` names (customers;
    // expenses with owner withdrawals), for one that writes them by record.
    rt::Map toMapWithoutLongLists(RecordKinds leftOut = {}) const;

private:
    template <typename T>
    static QList<T>& created(std::optional<QList<T>>& list) {
        if (!list) list.emplace();
        return *list;
    }
};

// The logo of a stored logoBase64: none for null, empty text or text that is not
// standard Base64. A value that is neither text nor null throws rt::TypeError.
std::optional<QByteArray> decodeLogoBytes(const rt::Value& raw);

}  // namespace quorvel_app
