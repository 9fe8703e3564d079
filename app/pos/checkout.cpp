#include "app/pos/checkout.h"

#include "app/model/amount_parser.h"
#include "app/model/currency_text.h"
#include "app/model/fifo_cost.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/offline/workspace_store_native.h"
#include "app/pos/receipt_reference.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_cache_save.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"
#include "platform/runtime/money.h"

#include <cmath>
#include <exception>

namespace quorvel_app::pos {

namespace {

// The catalogue product a cart line sells, by the sessions' rule of sameness.
qsizetype catalogueIndex(const BusinessWorkspace& business, const Product& product) {
    return SaleSessions::catalogueIndex(business, product);
}

// Whether `received` covers `total` (rounded already), compared in the
// currency's minor units: an amount typed as exactly the total is never short
// by floating-point noise.
bool covers(double received, double total, int digits) { return rt::money::rounded(received, digits) >= total; }

// What the cashier is told when the sale's queue write failed: a full disk
// as what to do about it (`retry` says how to try again), anything else by
// its own text. The queue holds no part of a failed write.
QString unsavedSaleText(const std::exception_ptr& failure, const QString& retry) {
    try {
        std::rethrow_exception(failure);
    } catch (const offline::workspace_store_native::FileSystemException& error) {
        if (error.diskFull())
            return QStringLiteral("The sale could not be saved: this computer's disk is full. Free some space, then ") +
                   retry;
    } catch (...) {
    }
    return QStringLiteral("The sale could not be saved safely on this device: ") + rt::errorText(failure);
}

// Writes the sale to its durable queue; when that failed, what the cashier is
// told (see unsavedSaleText).
QCoro::Task<std::optional<QString>> enqueueSale(offline::SaleOutbox& outbox, offline::LocalSaleSubmission submission,
                                                QString retry) {
    std::exception_ptr failure;
    try {
        auto write = outbox.enqueue(std::move(submission));
        co_await std::move(write);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) co_return unsavedSaleText(failure, retry);
    co_return std::nullopt;
}

sale_builders::SubmissionContext submissionContext(const CheckoutUser& user, const BusinessWorkspace& business,
                                                   const QString& summaryDate, bool offline) {
    return {user.userId, user.ownerId, business.id, summaryDate, offline};
}

// The amount received when it settles the active sale; none, with the
// cashier told why and the payment section shown, when it does not. A credit
// sale may leave it empty; a card, mobile-money or bank-transfer sale left
// empty is paid its total (SaleSessions::paysTheTotal).
std::optional<double> settlingAmount(Notifier& notifier, SaleSessions& sessions, bool credit) {
    const CashSaleForm& form = sessions.form();
    const QString amountText = form.amountPaidText.trimmed();
    const double total = sessions.total();
    std::optional<double> received;
    if (amountText.isEmpty() && credit)
        received = 0.0;
    else if (amountText.isEmpty() && SaleSessions::paysTheTotal(form.paymentMethod))
        received = total;
    else
        received = amount_parser::parseAmount(amountText);
    if (received && *received >= 0 && (credit || covers(*received, total, sessions.minorDigits()))) return received;
    sessions.editForm({.section = CashSaleWindowSection::payment});
    notifier.showCashSaleMessage(credit ? QStringLiteral("Amount received cannot be negative.")
                                        : QStringLiteral("Amount received must cover the amount due."));
    return std::nullopt;
}

// The sale's amounts as the sessions total them, and what was received.
void settleReceipt(ReceiptData& receipt, const SaleSessions& sessions, double received) {
    const double total = sessions.total();
    receipt.subtotal = sessions.subtotal();
    receipt.tax = sessions.tax();
    for (const ConfiguredTax& tax : sessions.configuredTaxes())
        receipt.taxes.append(ReceiptTax{tax.name, tax.percentage, tax.amount});
    receipt.total = total;
    receipt.amountPaid = received;
    // Only a credit sale pays part at the till by a method of its own.
    const CashSaleForm& form = sessions.form();
    if (form.paymentMethod == PaymentMethod::creditSale && received > 0)
        receipt.downPaymentMethod = form.downPaymentMethod.trimmed();
    const double change = rt::money::Sum(sessions.minorDigits()).add(received).add(-total).value();
    receipt.change = change > 0 ? change : 0.0;
}

// What makes a press of Save the same sale as an earlier one: the
// business, the session and each line as it is sold.
QString cartSaleKey(const QString& businessId, const QString& sessionId, const QList<CartLine>& lines) {
    constexpr QChar kSeparator = u'\x1f';
    QStringList parts{businessId, sessionId};
    for (const CartLine& line : lines) {
        parts += {QString::number(line.identity), line.product.productCode, line.product.name,
                  enumName(line.pricingType), QString::number(line.quantity), QString::number(line.unitPrice, 'g', 17),
                  QString::number(line.discountPercent, 'g', 17), QString::number(line.discountAmount, 'g', 17)};
    }
    return parts.join(kSeparator);
}

QString serviceSaleKey(const ServiceSale& service) {
    return QStringList{service.businessId, service.customerName, service.serviceName,
                       QString::number(service.amount, 'g', 17)}
        .join(u'\x1f');
}

// A cart sale as it is queued and applied.
struct CartSale {
    SaleRecord sale{};  // with its receipt
    rt::Map saleMap{};
    sale_builders::StockChanges changes{};
};

CartSale buildCartSale(const sale_builders::ReceiptIssue& issue, const SaleSessions& sessions,
                       const BusinessWorkspace& business, const QList<CartLine>& lines,
                       const sale_builders::CostedCart& costed, double received, const QString& saleId,
                       const QString& reference, const rt::DateTime& instant) {
    namespace sb = sale_builders;
    ReceiptData receipt = sb::receiptHeader(business, issue);
    const qint64 units = sb::addCartLines(receipt, lines, costed, sessions.minorDigits());
    settleReceipt(receipt, sessions, received);
    CartSale built;
    built.sale = sb::saleRecord(saleId, receipt, units, receipt.total);
    built.saleMap = built.sale.toMap();
    built.changes = sb::stockChanges(costed, reference, instant);
    return built;
}

// The sold session ends as a completed sale while its business is active;
// otherwise it is dropped.
void closeSoldSession(SaleSessions& sessions, const QString& businessId, const QString& soldSessionId,
                      const CompletedSale& completed) {
    const BusinessWorkspace* nowActive = sessions.activeBusiness();
    if (nowActive != nullptr && nowActive->id == businessId)
        sessions.replaceSoldSaleSession(soldSessionId, completed);
    else
        sessions.discardSoldSaleSession(businessId, soldSessionId);
}

// Clears the in-progress flag on an early exit, unless released or the checkout is gone.
class InProgressGuard {
public:
    InProgressGuard(rt::LifetimeToken alive, bool& flag) : _alive(std::move(alive)), _flag(flag) {}
    ~InProgressGuard() {
        if (_armed && _alive) _flag = false;
    }
    InProgressGuard(const InProgressGuard&) = delete;
    InProgressGuard& operator=(const InProgressGuard&) = delete;
    void release() { _armed = false; }

private:
    rt::LifetimeToken _alive;
    bool& _flag;
    bool _armed = true;
};

}  // namespace

Checkout::Checkout(Services services, CheckoutHost& host, SaleSessions& sessions, offline::SaleOutbox& saleOutbox,
                   offline::WorkspaceCache& cache, QObject* parent)
    : QObject(parent),
      _services(services),
      _host(host),
      _notifier(services.notifier),
      _sessions(sessions),
      _saleOutbox(saleOutbox),
      _cache(cache) {}

Checkout::~Checkout() = default;

std::optional<CheckoutUser> Checkout::signedInUser() const {
    const accounts::StaffAccess* access = _services.session.staffAccess();
    if (!access) return std::nullopt;
    return CheckoutUser{access->userId, access->ownerId};
}

sale_builders::ReceiptIssue Checkout::receiptIssue(const QString& reference, PaymentMethod method,
                                                   const QString& customerName, const rt::DateTime& instant) const {
    return {.reference = reference,
            .cashier = _services.session.cashierName(),
            .paymentLabel = _sessions.paymentMethodLabel(method),
            .printerLabel = _host.printerLabel(),
            .currencyCode = currencyCodeFromDisplay(
                _sessions.displayCurrency(SaleSessions::kDefaultCurrency)),
            .customerName = customerName,
            .instant = instant};
}

std::optional<QString> Checkout::cartAvailabilityIssue() {
    const BusinessWorkspace* business = _sessions.activeBusiness();
    if (business == nullptr) return std::nullopt;
    // Lines of one product (different prices or pricing types) draw on the
    // same stock, so each line is checked against what the earlier ones left.
    QHash<qsizetype, qint64> claimed;
    for (const CartLine& line : _sessions.cart()) {
        const qsizetype index = catalogueIndex(*business, line.product);
        if (index < 0) return line.product.name + QStringLiteral(" is no longer in inventory.");
        const Product& product = business->products.at(index);
        claimed[index] += line.quantity;
        if (product.stockQuantity < claimed.value(index))
            return QStringLiteral("Only %1 %2 available.").arg(product.stockQuantity).arg(product.name);
    }
    return std::nullopt;
}

std::optional<double> Checkout::_amountToSettle(bool credit) {
    if (const std::optional<QString> issue = cartAvailabilityIssue()) {
        _notifier.showCashSaleMessage(*issue);
        return std::nullopt;
    }
    const std::optional<double> received = settlingAmount(_notifier, _sessions, credit);
    if (!received) emit stateChanged();
    return received;
}

void Checkout::_confirm(const QString& reference, const QString& change, bool saved) {
    // "Print" prints the last receipt, which this sale's receipt now is.
    _notifier.showCashSaleMessage(sale_builders::checkoutConfirmation(reference, change, saved),
                                  {.actionLabel = QStringLiteral("Print"),
                                   .action = [this, printable = _lifetime.token()] {
                                       if (printable) _host.printLastReceipt();
                                   }});
}

QCoro::Task<> Checkout::checkout() {
    namespace sb = sale_builders;
    // 1. Start.
    if (_checkoutInProgress || _sessions.cart().isEmpty()) co_return;
    const BusinessWorkspace* active = _sessions.activeBusiness();
    if (active == nullptr) co_return;

    // 2. Availability. 3. Amount received.
    const CashSaleForm& form = _sessions.form();
    const bool credit = form.paymentMethod == PaymentMethod::creditSale;
    const std::optional<double> received = _amountToSettle(credit);
    if (!received) co_return;

    // 4. Costing, on a copy of the lines; nothing changes yet.
    _sessions.saveActiveSaleSessionDetails();
    const QString soldSessionId = _sessions.activeSaleSession().id;
    const QList<CartLine> lines = _sessions.cart();
    // Read only until the queue write; after it the sale goes to the business
    // with this id, wherever it then is. (A copy of the business would make
    // every one of its lists copy itself when the sale is applied.)
    const BusinessWorkspace& business = *active;
    const QString businessId = business.id;
    const sb::CostedCart costed = sb::costCart(business, lines);
    if (costed.missingProduct) {
        _notifier.showCashSaleMessage(*costed.missingProduct + QStringLiteral(" is no longer in inventory."));
        co_return;
    }
    _checkoutInProgress = true;
    emit stateChanged();
    // Should building the sale fail unexpectedly, the flag must not block every later checkout.
    InProgressGuard guard(_lifetime.token(), _checkoutInProgress);

    // 5. Build: the sale a failed press of Save drew for this cart, else a new one.
    const QString cartKey = cartSaleKey(businessId, soldSessionId, lines);
    const SaleNames names = saleNamesFor(_unsavedCartSale, cartKey, business);
    const rt::DateTime& instant = names.instant;
    const QString& saleId = names.saleId;
    const QString& reference = names.reference;
    const QString currencyDisplay = _sessions.displayCurrency(SaleSessions::kDefaultCurrency);
    const CartSale built = buildCartSale(receiptIssue(reference, form.paymentMethod, form.customerName, instant),
                                         _sessions, business, lines, costed, *received, saleId, reference, instant);
    const ReceiptData& receipt = *built.sale.receipt;
    const SaleRecord& sale = built.sale;
    const rt::Map& saleMap = built.saleMap;
    const sb::StockChanges& changes = built.changes;

    // 6.1 Queue: the durable write comes before any change in memory.
    const rt::LifetimeToken alive = _lifetime.token();
    const std::optional<CheckoutUser> user = signedInUser();
    if (user) {
        const QString summaryDate = _businessZone.dateId(sale.timestamp, business.timeZone);
        auto write = enqueueSale(_saleOutbox,
                                 sb::saleSubmission(submissionContext(*user, business, summaryDate, _services.syncStatus.isOffline()),
                                                    sale, saleMap, changes.productChanges, changes.inventoryMovements),
                                 QStringLiteral("press Save again. Nothing was recorded."));
        const std::optional<QString> failure = co_await std::move(write);
        if (!alive) co_return;
        if (failure) {
            _unsavedCartSale = UnsavedSale{cartKey, names};
            _checkoutInProgress = false;
            _notifier.showCashSaleMessage(*failure);
            emit stateChanged();
            co_return;
        }
    }

    _unsavedCartSale.reset();

    // 6.2 Apply, to the business the sale was queued for; 6.4 the sold session goes.
    _applySale(businessId, soldSessionId, sale, costed.products, credit);
    guard.release();
    _checkoutInProgress = false;
    emit stateChanged();

    // 6.3 Register what the cloud processing will write.
    if (user) _host.registerPendingCheckout(changes.auditEntries, businessId, sb::productsAfterSale(costed), saleMap);

    // 7. Local save.
    bool saved = true;
    if (user) {
        auto save = _saveLocally(*user);
        saved = co_await std::move(save);
        if (!alive) co_return;
    }

    // 8. Confirm. The sale is in its queue either way; a failed save of the
    // shop's copy is said as what it is, and the receipt still prints. The
    // change is what the cashier hands over next, so the confirmation says it.
    _confirm(reference, credit ? QString() : formatCurrencyDisplay(currencyDisplay, receipt.change), saved);
    if (_sessions.autoPrintReceipt()) {
        auto print = _host.printReceipt(receipt);
        co_await print;
    }
}

Checkout::SaleNames Checkout::saleNamesFor(const std::optional<UnsavedSale>& unsaved, const QString& key,
                                           const BusinessWorkspace& business) {
    if (unsaved && unsaved->key == key && business.saleWithReceiptReference(unsaved->names.reference) == nullptr)
        return unsaved->names;
    SaleNames names;
    names.instant = _services.clock.now().toLocal();
    names.saleId = receipt_reference::generateInternalSaleId(names.instant, _services.random);
    names.reference = newReceiptReference(business, names.instant);
    return names;
}

QString Checkout::newReceiptReference(const BusinessWorkspace& business, const rt::DateTime& instant) {
    QString reference;
    do {
        reference = receipt_reference::generateReceiptReference(instant, _services.random);
    } while (business.saleWithReceiptReference(reference) != nullptr);
    return reference;
}

QCoro::Task<std::optional<QString>> Checkout::recordServiceSale(ServiceSale service) {
    namespace sb = sale_builders;
    const BusinessWorkspace* business = _services.workspaces.businessById(service.businessId);
    if (business == nullptr || !(service.amount > 0.0) || !std::isfinite(service.amount)) co_return std::nullopt;
    const QString serviceKey = serviceSaleKey(service);
    const SaleNames names = saleNamesFor(_unsavedServiceSale, serviceKey, *business);
    const rt::DateTime& instant = names.instant;
    const QString& saleId = names.saleId;
    const QString& reference = names.reference;

    ReceiptData receipt = sb::receiptHeader(
        *business, receiptIssue(reference, PaymentMethod::cashSale, service.customerName, instant));
    ReceiptItem item;
    item.name = service.serviceName;
    item.quantity = 1;
    item.unitPrice = service.amount;
    item.listUnitPrice = service.amount;
    receipt.items = {item};
    receipt.subtotal = service.amount;
    receipt.total = service.amount;
    receipt.amountPaid = service.amount;
    const SaleRecord sale = sb::saleRecord(saleId, receipt, 1, service.amount);

    // Queued before anything changes in memory, as a cart sale is.
    const rt::LifetimeToken alive = _lifetime.token();
    const std::optional<CheckoutUser> user = signedInUser();
    if (user) {
        const QString summaryDate = _businessZone.dateId(sale.timestamp, business->timeZone);
        auto write = enqueueSale(_saleOutbox,
                                 sb::saleSubmission(submissionContext(*user, *business, summaryDate, _services.syncStatus.isOffline()),
                                                    sale, sale.toMap(), {}, {}),
                                 QStringLiteral("record this payment again. It was not recorded as a sale."));
        const std::optional<QString> failure = co_await std::move(write);
        if (!alive) co_return std::nullopt;
        if (failure) {
            _unsavedServiceSale = UnsavedSale{serviceKey, names};
            _notifier.showCashSaleMessage(
                *failure,
                {.duration = std::chrono::milliseconds(4000)});
            co_return std::nullopt;
        }
    }
    _unsavedServiceSale.reset();
    _services.workspaces.edit(service.businessId, RecordKind::sales, [&](BusinessWorkspace& target) {
        record_changes::prepend(target.recentSales, target.changes().sales, sale);
    });
    _host.receiptIssued(receipt);
    emit stateChanged();
    if (user) {
        auto save = _saveLocally(*user);
        co_await std::move(save);
    }
    co_return reference;
}

void Checkout::_applySale(const QString& businessId, const QString& soldSessionId, const SaleRecord& sale,
                          const QList<ProductGroup>& products, bool credit) {
    const ReceiptData& receipt = *sale.receipt;
    _host.receiptIssued(receipt);
    _services.workspaces.edit(businessId, RecordKind::sales | RecordKind::stock | RecordKind::auditLog,
                              [&](BusinessWorkspace& target) {
                                  _deductSoldInventory(target, products, receipt.reference, sale.timestamp);
                                  target.recentSales.prepend(sale);
                                  target.changes().sales.notePrepended();
                              });
    // Cart edits made during the queue write go with the sold session.
    closeSoldSession(_sessions, businessId, soldSessionId,
                     CompletedSale{.reference = receipt.reference,
                                   .total = sale.amount,
                                   .amountPaid = receipt.amountPaid,
                                   .change = receipt.change,
                                   .credit = credit});
}

void Checkout::_deductSoldInventory(BusinessWorkspace& business, const QList<ProductGroup>& groups,
                                    const QString& reference, const rt::DateTime& instant) {
    for (const ProductGroup& group : groups) {
        // The list may have changed during the queue write: the remembered
        // position is used only while it still holds the sold product.
        qsizetype index = group.productIndex;
        if (index < 0 || index >= business.products.size() ||
            !SaleSessions::isSameProduct(business.products.at(index), group.product))
            index = catalogueIndex(business, group.product);
        if (index < 0) continue;
        Product& product = business.products[index];
        const InventoryAuditEntry entry = sale_builders::saleAuditEntry(product, group.quantity, reference, instant);
        FifoCostResult cost = consumeFifoCost(product, group.quantity);
        product.stockQuantity -= group.quantity;
        product.costLayers = std::move(cost.layers);
        business.changes().products.noteReplaced(index, business.products.size());
        business.auditLog.prepend(entry);
        business.changes().auditLog.notePrepended();
    }
}

QCoro::Task<bool> Checkout::_saveLocally(CheckoutUser user) {
    const rt::LifetimeToken alive = _lifetime.token();
    try {
        // The cache knows its pending flag once it has read or written the
        // file; only a cache this session has not touched is read for it.
        std::optional<bool> cachedPending = _cache.knownPendingSync(user.userId);
        if (!cachedPending) {
            auto load = _cache.load(user.userId);
            const std::optional<offline::CachedWorkspaceSnapshot> cached = co_await load;
            if (!alive) co_return false;
            cachedPending = cached && cached->pendingSync;
        }
        const bool pending = *cachedPending || _services.syncStatus.counters().hasPendingLocalPersist;
        // Encoded and written off this thread; completes once a save holding
        // this sale is on disk. The marks the workspaces' copies share are
        // those of the workspaces themselves.
        auto save = saveWorkspacesToCache(_cache, _services.workspaces, user.userId, pending);
        co_await std::move(save);
        // Saved here: the cloud may take what it still owes now.
        if (alive && _host.canUseCloudPersistence()) _host.retryPendingWorkspaceSync();
        co_return true;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("save the workspace cache after checkout"), error);
        co_return false;
    }
}

}  // namespace quorvel_app::pos
