#include "app/pos/checkout.h"

#include "app/model/business_content_hash.h"
#include "app/model/amount_parser.h"
#include "app/model/business_time.h"
#include "app/model/count_text.h"
#include "app/model/currency_text.h"
#include "app/model/fifo_cost.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/pos/receipt_reference.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

#include <cmath>
#include <exception>

namespace {

// The catalogue product a cart line sells, by the sessions' rule of sameness.
qsizetype catalogueIndex(const BusinessWorkspace& business, const Product& product) {
    return SaleSessions::_catalogueIndex(business, product);
}

// Whether `received` covers `total`, compared in cents: an amount typed as
// exactly the total is never short by floating-point noise.
bool coversInCents(double received, double total) {
    return std::llround(received * 100.0) >= std::llround(total * 100.0);
}

QString errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

InventoryAuditEntry saleAuditEntry(const Product& product, qint64 quantity, const QString& reference,
                                   const rt::DateTime& instant) {
    InventoryAuditEntry entry;
    entry.productCode = product.productCode;
    entry.productName = product.name;
    entry.action = InventoryAuditAction::adjustment;
    entry.delta = -quantity;
    entry.previousQuantity = product.stockQuantity;
    entry.newQuantity = product.stockQuantity - quantity;
    entry.reason = QStringLiteral("Completed sale ") + reference;
    entry.timestamp = instant;
    return entry;
}

// The queue entry of a completed sale: the submission the cloud processing
// turns into the sale document, its stock changes and the summaries.
LocalSaleSubmission saleSubmission(const CheckoutUser& user, const QString& businessId, const QString& timeZone,
                                   bool offline, const SaleRecord& sale, const rt::Map& saleMap,
                                   const rt::List& productChanges, const rt::List& inventoryMovements) {
    rt::Map payload;
    payload.insert(QStringLiteral("cashierId"), user.userId);
    payload.insert(QStringLiteral("terminalId"), QStringLiteral("pos-") + user.userId);
    payload.insert(QStringLiteral("occurredAt"), sale.timestamp);
    payload.insert(QStringLiteral("offlineAtCheckout"), offline);
    payload.insert(QStringLiteral("summaryDate"), business_time::businessDateId(sale.timestamp, timeZone));
    payload.insert(QStringLiteral("sale"), saleMap);
    payload.insert(QStringLiteral("saleDocumentId"), sale.saleId);
    payload.insert(QStringLiteral("productChanges"), productChanges);
    payload.insert(QStringLiteral("inventoryMovements"), inventoryMovements);

    LocalSaleSubmission submission;
    submission.saleId = sale.saleId;
    submission.ownerId = user.ownerId;
    submission.businessId = businessId;
    submission.payload = payload;
    submission.status = SaleSyncStatus::pending;
    submission.createdAt = sale.timestamp;
    return submission;
}

// Clears the in-progress flag on an early exit, unless released or the checkout is gone.
class InProgressGuard {
public:
    InProgressGuard(ui_kit::LifetimeToken alive, bool& flag) : _alive(std::move(alive)), _flag(flag) {}
    ~InProgressGuard() {
        if (_armed && _alive) _flag = false;
    }
    InProgressGuard(const InProgressGuard&) = delete;
    InProgressGuard& operator=(const InProgressGuard&) = delete;
    void release() { _armed = false; }

private:
    ui_kit::LifetimeToken _alive;
    bool& _flag;
    bool _armed = true;
};

}  // namespace

Checkout::Checkout(CheckoutHost& host, SaleSessions& sessions, SaleOutbox& saleOutbox, WorkspaceCache& cache,
                   rt::Clock& clock, rt::RandomSource& random)
    : _host(host), _sessions(sessions), _saleOutbox(saleOutbox), _cache(cache), _clock(clock), _random(random) {}

Checkout::~Checkout() = default;

std::optional<QString> Checkout::_cartAvailabilityIssue() {
    const BusinessWorkspace* business = _sessions.activeBusiness();
    if (business == nullptr) return std::nullopt;
    // Lines of one product (different prices or pricing types) draw on the
    // same stock, so each line is checked against what the earlier ones left.
    QHash<qsizetype, qint64> claimed;
    for (const CartLine& line : _sessions._cart()) {
        const qsizetype index = catalogueIndex(*business, line.product);
        if (index < 0) return line.product.name + QStringLiteral(" is no longer in inventory.");
        const Product& product = business->products.at(index);
        claimed[index] += line.quantity;
        if (product.stockQuantity < claimed.value(index))
            return QStringLiteral("Only %1 %2 available.").arg(product.stockQuantity).arg(product.name);
    }
    return std::nullopt;
}

QCoro::Task<> Checkout::_checkout() {
    // 1. Start.
    if (_checkoutInProgress || _sessions._cart().isEmpty()) co_return;
    const BusinessWorkspace* active = _sessions.activeBusiness();
    if (active == nullptr) co_return;

    // 2. Availability.
    if (const std::optional<QString> issue = _cartAvailabilityIssue()) {
        _host.showCashSaleMessage(*issue);
        co_return;
    }

    // 3. Amount received.
    CashSaleForm& form = _sessions.form();
    const bool credit = form.paymentMethod == PaymentMethod::creditSale;
    const QString amountText = form.amountPaidText.trimmed();
    const std::optional<double> received =
        credit && amountText.isEmpty() ? std::optional<double>(0.0) : amount_parser::parseAmount(amountText);
    const double total = _sessions._total();
    if (!received || *received < 0 || (!credit && !coversInCents(*received, total))) {
        form.section = CashSaleWindowSection::payment;
        _host.showCashSaleMessage(credit ? QStringLiteral("Amount received cannot be negative.")
                                         : QStringLiteral("Amount received must cover the amount due."));
        _host.checkoutStateChanged();
        co_return;
    }

    // 4. Costing, on a copy of the lines; nothing changes yet.
    _sessions._saveActiveSaleSessionDetails();
    const QString soldSessionId = _sessions._activeSaleSession().id;
    const QList<CartLine> lines = _sessions._cart();
    // Read only until the queue write; after it the sale goes to the business
    // with this id, wherever it then is. (A copy of the business would make
    // every one of its lists copy itself when the sale is applied.)
    const BusinessWorkspace& business = *active;
    const QString businessId = business.id;
    QList<ProductGroup> groups;
    QList<qsizetype> groupOfLine;
    for (const CartLine& line : lines) {
        const qsizetype index = catalogueIndex(business, line.product);
        if (index < 0) {
            _host.showCashSaleMessage(line.product.name + QStringLiteral(" is no longer in inventory."));
            co_return;
        }
        auto found = std::find_if(groups.begin(), groups.end(),
                                  [&](const ProductGroup& group) { return group.productIndex == index; });
        if (found == groups.end()) {
            groupOfLine.append(groups.size());
            groups.append({business.products.at(index), index, line.quantity});
        } else {
            groupOfLine.append(found - groups.begin());
            found->quantity += line.quantity;
        }
    }
    QList<double> unitCosts;
    QList<QList<InventoryCostLayer>> layersAfterSale;
    for (const ProductGroup& group : groups) {
        FifoCostResult cost = stallwick_app::consumeFifoCost(group.product, group.quantity);
        unitCosts.append(cost.quantity > 0 ? cost.totalCost / double(cost.quantity) : 0.0);
        layersAfterSale.append(std::move(cost.layers));
    }
    _checkoutInProgress = true;
    _host.checkoutStateChanged();
    // Should building the sale fail unexpectedly, the flag must not block every later checkout.
    InProgressGuard guard(_lifetime.token(), _checkoutInProgress);

    // 5. Build.
    const rt::DateTime instant = _clock.now().toLocal();
    const QString saleId = receipt_reference::generateInternalSaleId(instant, _random);
    const QString reference = newReceiptReference(business, instant);

    const QString paymentLabel = _sessions._paymentMethodLabel(form.paymentMethod);
    ReceiptData receipt;
    receipt.reference = reference;
    receipt.cashier = _host.cashierName();
    receipt.paymentMethod = paymentLabel;
    receipt.printerLabel = _host.printerLabel().trimmed();
    const QString currencyDisplay = _sessions._displayCurrency(_host.settingsCurrency());
    receipt.currencyCode = stallwick_app::_currencyCodeFromDisplay(currencyDisplay);
    receipt.businessName = business.name;
    receipt.businessAddress = business.address.isEmpty() ? business.location : business.address;
    receipt.businessPhone = business.phone;
    receipt.customerName = form.customerName.trimmed();
    qint64 totalQuantity = 0;
    double discountTotal = 0.0;
    for (qsizetype lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        const CartLine& line = lines.at(lineIndex);
        const qint64 q = line.quantity;
        ReceiptItem item;
        item.name = line.product.name;
        item.quantity = q;
        item.unitPrice = q == 0 ? 0.0 : line.total() / double(q);
        item.productCode = line.product.productCode;
        item.unitCost = unitCosts.at(groupOfLine.at(lineIndex));
        item.listUnitPrice = line.unitPrice;
        item.discountPerItem = q == 0 ? 0.0 : line.discount() / double(q);
        receipt.items.append(item);
        totalQuantity += q;
        discountTotal += line.discount();
    }
    receipt.subtotal = _sessions._subtotal();
    receipt.tax = _sessions._tax();
    for (const ConfiguredTax& tax : _sessions._configuredTaxes())
        receipt.taxes.append(ReceiptTax{tax.name, tax.percentage, tax.amount});
    receipt.serviceCharge = 0.0;
    receipt.total = total;
    receipt.discountTotal = discountTotal;
    receipt.amountPaid = *received;
    receipt.change = *received > total ? *received - total : 0.0;
    receipt.issuedAt = instant;

    SaleRecord sale;
    sale.saleId = saleId;
    sale.title = QStringLiteral("Order ") + reference;
    sale.subtitle = paymentLabel + QStringLiteral(" • ") +
                    count_text::countText(totalQuantity, QStringLiteral("item"), QStringLiteral("items"));
    sale.amount = total;
    sale.timestamp = instant;
    sale.receipt = receipt;
    const rt::Map saleMap = sale.toMap();

    rt::List productChanges;
    rt::List inventoryMovements;
    rt::List auditMaps;
    rt::List registeredProducts;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Product& product = groups.at(i).product;
        const qint64 q = groups.at(i).quantity;
        const rt::Map productMap = product.toMap();
        rt::Map change;
        change.insert(QStringLiteral("productId"), firestore_business_repository::normalizedBusinessChildId(
                                                       QStringLiteral("products"), productMap, 0));
        change.insert(QStringLiteral("productCode"), productMap.value(QStringLiteral("productCode")));
        change.insert(QStringLiteral("quantityDelta"), -q);
        productChanges.append(change);

        const rt::Map auditMap = saleAuditEntry(product, q, reference, instant).toMap();
        auditMaps.append(auditMap);
        rt::Map movement = auditMap;
        movement.insert(QStringLiteral("documentId"), firestore_business_repository::normalizedBusinessChildId(
                                                          QStringLiteral("auditLog"), auditMap, i));
        inventoryMovements.append(movement);

        // As the product will stand here and in the cloud after the sale.
        Product sold = product;
        sold.stockQuantity -= q;
        sold.costLayers = layersAfterSale.at(i);
        registeredProducts.append(sold.toMap());
    }

    // 6.1 Queue: the durable write comes before any change in memory.
    const ui_kit::LifetimeToken alive = _lifetime.token();
    const std::optional<CheckoutUser> user = _host.signedInUser();
    if (user) {
        LocalSaleSubmission submission = saleSubmission(*user, businessId, business.timeZone, _host.isOffline(), sale,
                                                        saleMap, productChanges, inventoryMovements);

        std::exception_ptr failure;
        try {
            auto write = _saleOutbox.enqueue(std::move(submission));
            co_await write;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) co_return;
        if (failure) {
            _checkoutInProgress = false;
            _host.showCashSaleMessage(QStringLiteral("The sale could not be saved safely on this device: ") +
                                      errorText(failure));
            _host.checkoutStateChanged();
            co_return;
        }
    }

    // 6.2 Apply, to the business the sale was queued for.
    _host.receiptIssued(receipt);
    _host.editBusiness(businessId, RecordKind::sales | RecordKind::stock | RecordKind::auditLog,
                       [&](BusinessWorkspace& target) {
                           _deductSoldInventory(target, groups, reference, instant);
                           target.recentSales.prepend(sale);
                       });
    guard.release();
    // 6.4 The sold session goes; cart edits made during the queue write go with it.
    const BusinessWorkspace* nowActive = _sessions.activeBusiness();
    if (nowActive != nullptr && nowActive->id == businessId)
        _sessions._replaceSoldSaleSession(
            soldSessionId, CompletedSale{.reference = reference,
                                         .total = total,
                                         .amountPaid = receipt.amountPaid,
                                         .change = receipt.change,
                                         .credit = credit});
    else
        _sessions._discardSoldSaleSession(businessId, soldSessionId);
    _checkoutInProgress = false;
    _host.checkoutStateChanged();

    // 6.3 Register what the cloud processing will write.
    if (user) _host.registerPendingCheckout(auditMaps, businessId, registeredProducts, saleMap);

    // 7. Local save.
    bool saved = true;
    if (user) {
        auto save = _saveLocally(*user);
        saved = co_await save;
        if (!alive) co_return;
        if (saved && _host.canUseCloudPersistence()) _host.retryPendingWorkspaceSync();
    }

    // 8. Confirm. The sale is in its queue either way; a failed save of the
    // shop's copy is said as what it is, and the receipt still prints. The
    // change is what the cashier hands over next, so the confirmation says it.
    const QString change = credit ? QString()
                                  : QStringLiteral(" Change due ") +
                                        stallwick_app::_formatCurrencyDisplay(currencyDisplay, receipt.change) +
                                        QLatin1Char('.');
    if (saved)
        _host.showFloatingMessage(QStringLiteral("Checkout complete. Receipt ") + reference + QStringLiteral(" ready.") +
                                      change + QStringLiteral(" The sale is saved locally and will sync automatically."),
                                  true, std::nullopt);
    else
        _host.showFloatingMessage(QStringLiteral("Checkout complete. Receipt ") + reference +
                                      QStringLiteral(" is safe in the sale queue and will sync.") + change +
                                      QStringLiteral(" This device's copy of the shop could not be saved; keep the "
                                                     "app open so it can be saved again."),
                                  true, std::nullopt);
    if (_sessions.autoPrintReceipt()) {
        auto print = _host.printReceipt(receipt);
        co_await print;
    }
}

QString Checkout::newReceiptReference(const BusinessWorkspace& business, const rt::DateTime& instant) {
    QString reference;
    do {
        reference = receipt_reference::generateReceiptReference(instant, _random);
    } while (business.saleWithReceiptReference(reference) != nullptr);
    return reference;
}

QCoro::Task<std::optional<QString>> Checkout::recordServiceSale(ServiceSale service) {
    const BusinessWorkspace* business = _host.businessById(service.businessId);
    if (business == nullptr || !(service.amount > 0.0) || !std::isfinite(service.amount)) co_return std::nullopt;
    const rt::DateTime instant = _clock.now().toLocal();
    const QString saleId = receipt_reference::generateInternalSaleId(instant, _random);
    const QString reference = newReceiptReference(*business, instant);
    const QString paymentLabel = _sessions._paymentMethodLabel(PaymentMethod::cashSale);

    ReceiptData receipt;
    receipt.reference = reference;
    receipt.cashier = _host.cashierName();
    receipt.paymentMethod = paymentLabel;
    receipt.printerLabel = _host.printerLabel().trimmed();
    receipt.currencyCode =
        stallwick_app::_currencyCodeFromDisplay(_sessions._displayCurrency(_host.settingsCurrency()));
    receipt.businessName = business->name;
    receipt.businessAddress = business->address.isEmpty() ? business->location : business->address;
    receipt.businessPhone = business->phone;
    receipt.customerName = service.customerName.trimmed();
    ReceiptItem item;
    item.name = service.serviceName;
    item.quantity = 1;
    item.unitPrice = service.amount;
    item.listUnitPrice = service.amount;
    receipt.items = {item};
    receipt.subtotal = service.amount;
    receipt.total = service.amount;
    receipt.amountPaid = service.amount;
    receipt.issuedAt = instant;

    SaleRecord sale;
    sale.saleId = saleId;
    sale.title = QStringLiteral("Order ") + reference;
    sale.subtitle = paymentLabel + QStringLiteral(" • 1 item");
    sale.amount = service.amount;
    sale.timestamp = instant;
    sale.receipt = receipt;

    // Queued before anything changes in memory, as a cart sale is.
    const ui_kit::LifetimeToken alive = _lifetime.token();
    const std::optional<CheckoutUser> user = _host.signedInUser();
    if (user) {
        LocalSaleSubmission submission = saleSubmission(*user, service.businessId, business->timeZone,
                                                        _host.isOffline(), sale, sale.toMap(), {}, {});
        std::exception_ptr failure;
        try {
            auto write = _saleOutbox.enqueue(std::move(submission));
            co_await std::move(write);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive) co_return std::nullopt;
        if (failure) {
            _host.showFloatingMessage(QStringLiteral("The sale could not be saved safely on this device: ") +
                                          errorText(failure),
                                      false, 4000);
            co_return std::nullopt;
        }
    }
    _host.editBusiness(service.businessId, RecordKind::sales,
                       [&](BusinessWorkspace& target) { target.recentSales.prepend(sale); });
    _host.receiptIssued(receipt);
    _host.checkoutStateChanged();
    if (user) {
        auto save = _saveLocally(*user);
        const bool saved = co_await std::move(save);
        if (!alive) co_return reference;
        if (saved && _host.canUseCloudPersistence()) _host.retryPendingWorkspaceSync();
    }
    co_return reference;
}

void Checkout::_deductSoldInventory(BusinessWorkspace& business, const QList<ProductGroup>& groups,
                                    const QString& reference, const rt::DateTime& instant) {
    for (const ProductGroup& group : groups) {
        // The list may have changed during the queue write: the remembered
        // position is used only while it still holds the sold product.
        qsizetype index = group.productIndex;
        if (index < 0 || index >= business.products.size() ||
            !SaleSessions::_isSameProduct(business.products.at(index), group.product))
            index = catalogueIndex(business, group.product);
        if (index < 0) continue;
        Product& product = business.products[index];
        const InventoryAuditEntry entry = saleAuditEntry(product, group.quantity, reference, instant);
        FifoCostResult cost = stallwick_app::consumeFifoCost(product, group.quantity);
        product.stockQuantity -= group.quantity;
        product.costLayers = std::move(cost.layers);
        business.auditLog.prepend(entry);
    }
}

QCoro::Task<bool> Checkout::_saveLocally(CheckoutUser user) {
    const ui_kit::LifetimeToken alive = _lifetime.token();
    try {
        // The cache knows its pending flag once it has read or written the
        // file; only a cache this session has not touched is read for it.
        std::optional<bool> cachedPending = _cache.knownPendingSync(user.userId);
        if (!cachedPending) {
            auto load = _cache.load(user.userId);
            const std::optional<CachedWorkspaceSnapshot> cached = co_await load;
            if (!alive) co_return false;
            cachedPending = cached && cached->pendingSync;
        }
        const bool pending = *cachedPending || _host.hasPendingWorkspaceSave();
        // Encoded and written off this thread; completes once a save holding this sale is on disk.
        auto save = _cache.saveInBackground(user.userId, WorkspaceCache::snapshotOf(_host.workspaces()), pending);
        co_await save;
        co_return true;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("save the workspace cache after checkout"), error);
        co_return false;
    }
}
