/*
 * Turns the return dialog's choices into a return record and applies that record to the shop's
 * data. The draft helpers limit the selected quantities and work out the refund, and
 * completeReturn freezes the result into a SaleReturnRecord. processSaleReturn then checks the
 * quantities again against the loaded sale, changes sale, stock and audit log in one edit, saves
 * the sale, and queues the stock change once the save has succeeded. A failed save goes through
 * _undoReturn, while a failed queueing leaves the local return in place. The object may be
 * destroyed while a save or queueing is awaited, so the lifetime token is tested after each wait.
 */
#include "app/pos/sale_returns.h"

#include "app/model/record_ids.h"

#include "app/model/fifo_cost.h"
#include "app/model/return_refunds.h"
#include "app/state/session_state.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/logger.h"

#include "platform/runtime/money.h"

#include <algorithm>
#include <exception>

namespace quorvel_app::pos {

namespace {

const QString kStockAdjustment = QStringLiteral("stockAdjustment");

// The audit entry, the cost layer and the queued command all carry this text, so the three can be
// matched to one return by its id.
QString customerReturnReason(const QString& returnId) {
    return QStringLiteral("Customer return ") + returnId;
}

}  // namespace

SaleReturns::SaleReturns(const OperationServices& services, SaleReturnsHost& host, QObject* parent)
    : QObject(parent), _services(services), _host(host) {}

SaleReturns::~SaleReturns() = default;

// The chosen text is stored in the return record as it stands. The first entry equals the default
// reason in SaleReturnDraft, so the two must change together.
QStringList SaleReturns::reasons() {
    return {QStringLiteral("Defective"), QStringLiteral("Wrong item"), QStringLiteral("Customer changed mind"),
            QStringLiteral("Pricing error"), QStringLiteral("Other")};
}

// As with the reasons, the first entry must stay equal to the draft's default refund method.
QStringList SaleReturns::refundMethods() {
    return {QStringLiteral("Original payment"), QStringLiteral("Cash"), QStringLiteral("Store credit"),
            QStringLiteral("Exchange")};
}

QString SaleReturns::dispositionLabel(ReturnStockDisposition disposition) {
    switch (disposition) {
    case ReturnStockDisposition::sellable:
        return QStringLiteral("Return to sellable stock");
    case ReturnStockDisposition::damaged:
        return QStringLiteral("Damaged / unsellable");
    case ReturnStockDisposition::noRestock:
        return QStringLiteral("Do not restock");
    }
    // Reached only by a value outside the cases above. Leaving out a default case lets a compiler
    // that checks switches report a newly added disposition.
    return QString();
}

bool SaleReturns::canStartReturn(const SaleRecord& sale) const {
    // Signed out (the demo workspaces) the whole menu is open, returns too.
    const accounts::StaffAccess* access = _services.session.staffAccess();
    return sale.receipt.has_value() && (!access || access->isOwner);
}

qint64 SaleReturns::availableToReturn(const SaleRecord& sale, qint64 index) {
    if (!sale.receipt || index < 0 || index >= sale.receipt->items.size()) return 0;
    const qint64 sold = sale.receipt->items[index].quantity;
    if (sold <= 0) return 0;
    // The clamp covers records that disagree: with 5 sold and 2 returned, 3 are left, and with 7
    // recorded as returned the answer is 0 instead of -2. The early return for a sold quantity of
    // 0 or less keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    return std::clamp(sold - sale.returnedQuantityForLine(index), qint64(0), sold);
}

qint64 SaleReturns::selectedQuantity(const SaleRecord& sale, const SaleReturnDraft& draft, qint64 index) {
    // A line missing from the draft counts as 0, and a selection of 9 where 3 are available
    // becomes 3.
    return std::clamp(draft.selected.value(index, 0), qint64(0), availableToReturn(sale, index));
}

namespace {

int digitsOf(const ReceiptData& receipt) { return rt::money::minorDigits(receipt.currencyCode); }

// What the lines refund (see draftSubtotal).
double refundSubtotal(const SaleRecord& sale, const QList<SaleReturnLine>& lines) {
    if (!sale.receipt) return 0.0;
    const int digits = digitsOf(*sale.receipt);
    qint64 subtotal = 0;
    for (const SaleReturnLine& line : lines) {
        const qint64 before = sale.returnedQuantityForLine(line.originalLineIndex);
        // The units returned earlier are passed along because the refund is the growth of the
        // line's rounded total, not the price of these units rounded by themselves. Adding whole
        // minor units keeps the sum exact, and a line without a refund value adds nothing.
        subtotal += return_refunds::lineRefund(line.unitPrice, before, line.quantity, digits).value_or(0);
    }
    return rt::money::fromMinorUnits(subtotal, digits);
}

}  // namespace

double SaleReturns::taxRefund(const ReceiptData& receipt, double subtotal) {
    if (receipt.subtotal <= 0) return 0.0;
    // With a receipt subtotal of 40.00 and tax of 3.00, returning 10.00 gives back 0.75. The guard
    // above prevents a division by zero.
    return rt::money::rounded(receipt.tax * (subtotal / receipt.subtotal), digitsOf(receipt));
}

double SaleReturns::taxRefund(const SaleRecord& sale, double subtotal) {
    if (!sale.receipt || sale.receipt->subtotal <= 0) return 0.0;
    const int digits = digitsOf(*sale.receipt);
    double returnedBefore = 0.0;
    rt::money::Sum taxBefore(digits);
    for (const SaleReturnRecord& earlier : sale.returns) {
        returnedBefore += earlier.subtotal;
        taxBefore += earlier.tax;
    }
    // On a receipt of 30.00 with 1.00 tax, three returns of 10.00 bring the rounded tax to 0.33,
    // 0.67 and 1.00, so they refund 0.33, 0.34 and 0.33. Rounding each part separately would give
    // 0.99. The sale passed in must not yet contain the return being worked out, or its share
    // would be counted twice.
    return rt::money::Sum(digits)
        .add(taxRefund(*sale.receipt, returnedBefore + subtotal))
        .add(-taxBefore.value())
        .value();
}

QList<SaleReturnLine> SaleReturns::draftLines(const SaleRecord& sale, const SaleReturnDraft& draft) {
    QList<SaleReturnLine> lines;
    if (!sale.receipt) return lines;
    for (qint64 i = 0; i < sale.receipt->items.size(); ++i) {
        const qint64 quantity = selectedQuantity(sale, draft, i);
        // Unselected lines are left out, so an empty list means there is nothing to return, which
        // is what completeReturn tests.
        if (quantity <= 0) continue;
        const ReceiptItem& item = sale.receipt->items[i];
        SaleReturnLine line;
        // The position on the receipt is what later ties this line to its sold quantity, earlier
        // returns and unit cost. The product code could not do that, since two receipt lines may
        // carry the same code.
        line.originalLineIndex = i;
        line.productCode = item.productCode;
        line.productName = item.name;
        line.quantity = quantity;
        line.unitPrice = item.unitPrice;
        line.disposition = draft.dispositions.value(i, ReturnStockDisposition::sellable);
        lines.append(line);
    }
    return lines;
}

double SaleReturns::draftSubtotal(const SaleRecord& sale, const SaleReturnDraft& draft) {
    return refundSubtotal(sale, draftLines(sale, draft));
}

std::optional<SaleReturnRecord> SaleReturns::completeReturn(const SaleRecord& sale, SaleReturnDraft& draft) const {
    QList<SaleReturnLine> lines = draftLines(sale, draft);
    // This also covers a sale without a receipt, for which draftLines gives no lines, so the
    // receipt can be dereferenced further down.
    if (lines.isEmpty()) {
        draft.errorText = QStringLiteral("Select at least one item to return.");
        return std::nullopt;
    }
    // One clock reading serves both the id and the creation time, so the two agree.
    const qint64 micros = _services.clock.epochMicros();
    SaleReturnRecord record;
    record.id = record_ids::stamped(u"RT-", micros);
    record.createdAt = rt::DateTime::local(micros);
    const accounts::StaffAccess* access = _services.session.staffAccess();
    record.processedBy = access ? access->name : _services.session.cashierName();
    record.reason = draft.reason;
    record.refundMethod = draft.refundMethod;
    record.lines = std::move(lines);
    // Order matters here: the subtotal reads the lines just moved into the record, the tax needs
    // the subtotal, and the total adds both.
    record.subtotal = refundSubtotal(sale, record.lines);
    record.tax = taxRefund(sale, record.subtotal);
    record.total = rt::money::Sum(digitsOf(*sale.receipt)).add(record.subtotal).add(record.tax).value();
    return record;
}

namespace {

// Each line asks for units of its sale line that are sold and not yet returned.
bool quantitiesStillReturnable(const SaleRecord& current, const QList<SaleReturnLine>& lines) {
    const ReceiptData& receipt = *current.receipt;
    QHash<qint64, qint64> askedPerLine;
    for (const SaleReturnLine& line : lines) {
        const qint64 index = line.originalLineIndex;
        const bool known = index >= 0 && index < receipt.items.size();
        // An index outside the receipt counts as 0 sold, so a line asking for at least one unit
        // fails the test below. restockOf relies on this when it indexes the receipt's items
        // without a check of its own.
        const qint64 sold = known ? receipt.items[index].quantity : 0;
        const qint64 returned = known ? current.returnedQuantityForLine(index) : 0;
        // Requests for the same receipt line add up. With 5 sold and 2 returned, two return lines
        // of 2 units each fail at the second, because 4 is more than the 3 left.
        const qint64 asked = askedPerLine.value(index, 0) + line.quantity;
        if (line.quantity < 1 || asked > sold - returned) return false;
        askedPerLine.insert(index, asked);
    }
    return true;
}

// What the sellable units of a return do to the catalogue, product by product.
struct Restock {
    // The lists run in step: entry i of each concerns the same product, and both the edit and the
    // undo pair them by index.
    rt::List changes{};  // the stock command's changes
    QList<Product> previousProducts{};
    QList<Product> changedProducts{};
    QList<qsizetype> positions{};  // of the changed products in the business's list
    QList<InventoryAuditEntry> auditEntries{};
};

// Expects the product as it was before restocking. For a stock of 10 and 3 returned units it
// records 10, 13 and a delta of 3; the restocked product would give 13 and 16.
InventoryAuditEntry returnAuditEntry(const Product& product, qint64 quantity, const SaleReturnRecord& returnRecord) {
    InventoryAuditEntry entry;
    entry.productCode = product.productCode;
    entry.productName = product.name;
    entry.action = InventoryAuditAction::adjustment;
    entry.delta = quantity;
    entry.previousQuantity = product.stockQuantity;
    entry.newQuantity = product.stockQuantity + quantity;
    entry.reason = customerReturnReason(returnRecord.id);
    entry.timestamp = returnRecord.createdAt;
    return entry;
}

// The product with the returned units back in stock, in a cost layer of their own.
Product restocked(const Product& product, qint64 quantity, double unitCost, const SaleReturnRecord& returnRecord) {
    QList<InventoryCostLayer> layers = normalizedCostLayers(product);
    InventoryCostLayer layer;
    // restockOf merges the return's lines per product, so return id and product code together name
    // one layer, as in RT-5-A7.
    layer.id = returnRecord.id + QStringLiteral("-") + product.productCode;
    layer.unitCost = unitCost;
    layer.remainingQuantity = quantity;
    layer.receivedAt = returnRecord.createdAt;
    layer.source = customerReturnReason(returnRecord.id);
    layers.append(layer);
    ProductChanges productChanges;
    // Stock and layers grow by the same quantity; raising only one would leave units without a
    // cost or a cost without units.
    productChanges.stockQuantity = product.stockQuantity + quantity;
    productChanges.costLayers = layers;
    return product.copyWith(productChanges);
}

Restock restockOf(const BusinessWorkspace& business, const ReceiptData& receipt, const SaleReturnRecord& returnRecord) {
    // Restocked quantity per product, found by code as the till finds it, in
    // the order first met (lines whose codes differ yet name one product add
    // up); the cost of lines without a recorded unit cost is added once the
    // product is known.
    struct Returned {
        qsizetype position;
        qint64 units = 0;
        double recordedCost = 0.0;
        qint64 unknownCostUnits = 0;
    };
    QList<Returned> returned;
    for (const SaleReturnLine& line : returnRecord.lines) {
        // Damaged and unrestocked lines, and those without a code, leave the catalogue alone, as
        // does a code it no longer holds. They still count in the refund and in the sale's
        // returned quantities.
        if (line.disposition != ReturnStockDisposition::sellable || line.productCode.isEmpty()) continue;
        const qsizetype position = business.indexOfProductWithCode(line.productCode);
        if (position < 0) continue;
        auto entry = std::find_if(returned.begin(), returned.end(),
                                  [&](const Returned& each) { return each.position == position; });
        // Insertion may move the list's storage, so the iterator is taken anew from what insert
        // returns.
        if (entry == returned.end()) entry = returned.insert(returned.end(), Returned{.position = position});
        entry->units += line.quantity;
        const std::optional<double>& unitCost = receipt.items[line.originalLineIndex].unitCost;
        if (unitCost)
            entry->recordedCost += double(line.quantity) * *unitCost;
        else
            entry->unknownCostUnits += line.quantity;
    }

    Restock restock;
    for (const Returned& entry : std::as_const(returned)) {
        const Product& product = business.products.at(entry.position);
        // Two units with a recorded cost of 4.00 and one without, at a purchase price of 7.00,
        // cost 15.00 together, so the new layer holds 3 units at 5.00. The unit count is not 0,
        // since the quantity check has refused lines below 1.
        const double cost = entry.recordedCost + double(entry.unknownCostUnits) * product.purchasePrice;
        const double unitCost = cost / double(entry.units);
        restock.previousProducts.append(product);
        restock.changedProducts.append(restocked(product, entry.units, unitCost, returnRecord));
        // Depends on restocked appending the return's layer after the existing ones, so that the
        // last layer is the new one.
        restock.changes.append(inventory::InventoryCommands::inventoryChange(
            product, entry.units, 0, restock.changedProducts.last().costLayers.last()));
        restock.auditEntries.append(returnAuditEntry(product, entry.units, returnRecord));
        restock.positions.append(entry.position);
    }
    return restock;
}

qsizetype saleIndexByIdentity(const BusinessWorkspace& business, const QString& identity) {
    for (qsizetype i = 0; i < business.recentSales.size(); ++i)
        if (saleSharingIdentity(business.recentSales[i]) == identity) return i;
    return -1;
}

}  // namespace

// Both records are taken by value because the coroutine still needs them after it has been
// suspended, when the caller's objects may be gone.
QCoro::Task<> SaleReturns::processSaleReturn(SaleRecord sale, SaleReturnRecord returnRecord) {
    const BusinessWorkspace* business = _services.workspaces.activeBusiness();
    if (!business || !sale.receipt) co_return;
    // By identity, never by receipt reference: references repeat across
    // terminals, and the return must land on this very sale.
    const QString identity = saleSharingIdentity(sale);
    const qsizetype saleIndex = saleIndexByIdentity(*business, identity);
    if (saleIndex < 0) co_return;

    // Checked against, and appended to, the sale as loaded now: the caller's
    // copy may predate another return of the same sale, whose record must not
    // be lost nor its units returned twice.
    const SaleRecord current = business->recentSales[saleIndex];
    // From the lookup of the sale to the edit below nothing is awaited, so the sale's index and
    // the product positions still fit the lists when they are used. An await placed between them
    // would break that.
    if (!current.receipt) co_return;
    if (!quantitiesStillReturnable(current, returnRecord.lines)) {
        _services.notifier.showMessage(QStringLiteral("Return quantities are no longer valid."),
                              {.duration = std::chrono::milliseconds(4000)});
        co_return;
    }
    const Restock restock = restockOf(*business, *current.receipt, returnRecord);
    const QList<Product>& previousProducts = restock.previousProducts;
    const QList<Product>& changedProducts = restock.changedProducts;
    const QList<InventoryAuditEntry>& auditEntries = restock.auditEntries;
    const rt::List& changes = restock.changes;

    SaleRecordChanges saleChanges;
    saleChanges.returns = current.returns + QList<SaleReturnRecord>{returnRecord};
    const SaleRecord updatedSale = current.copyWith(saleChanges);
    const QString businessId = business->id;
    // Stock and audit log are named only when a product changes; a return of damaged goods touches
    // the sale alone.
    const RecordKinds kinds =
        changedProducts.isEmpty() ? RecordKinds(RecordKind::sales) : RecordKind::sales | RecordKind::stock | RecordKind::auditLog;
    _services.workspaces.edit(businessId, kinds, [&](BusinessWorkspace& target) {
        for (qsizetype i = 0; i < restock.positions.size(); ++i)
            record_changes::replace(target.products, target.changes().products, restock.positions[i], changedProducts[i]);
        record_changes::replace(target.recentSales, target.changes().sales, saleIndex, updatedSale);
        target.auditLog = auditEntries + target.auditLog;
        // The count must match the entries just put in front of the log.
        target.changes().auditLog.notePrepended(auditEntries.size());
    });
    emit stateChanged();

    // Taken before the first wait, since members may not be touched afterwards without asking it.
    const rt::LifetimeToken alive = _lifetime.token();
    const rt::Map saleMap = updatedSale.toMap();
    const QString field = QStringLiteral("recentSales");
    QCoro::Task<bool> save = _services.persistence.persistBusinessChildOrNotify(businessId, field, saleMap);
    const bool saved = co_await std::move(save);
    if (!alive) co_return;

    if (!saved) {
        // Not on this device (or refused for good): a return kept only in
        // memory would be written by later whole saves and its stock queued
        // as if it had happened. Undo it; the save has told the cashier.
        const bool undone = _services.workspaces.edit(businessId, kinds, [&](BusinessWorkspace& target) {
            _undoReturn(target, identity, updatedSale, current, previousProducts, changedProducts, auditEntries);
        });
        if (undone) emit stateChanged();
        co_return;
    }

    // Starts as true so that a return with nothing to restock, which queues nothing, is reported
    // as completed.
    bool queued = true;
    if (!changes.isEmpty()) {
        inventory::InventoryCommandExtras extras;
        extras.optimisticAuditEntries = auditEntries;
        const QString reason = customerReturnReason(returnRecord.id);
        try {
            QCoro::Task<bool> queue =
                _host.queueInventoryCommand(changes, changedProducts, reason, kStockAdjustment, extras);
            queued = co_await std::move(queue);
        } catch (const std::exception& error) {
            // Not queued: the stock change is recorded locally only.
            rt::logFailure(QStringLiteral("queue the stock of return ") + returnRecord.id, error);
            // An exception is treated like an answer of false: the saved return stays and the
            // cashier is told that syncing needs attention. The handler uses only the coroutine's
            // own data, because the object may already be gone.
            queued = false;
        }
        if (!alive) co_return;
    }

    if (queued)
        _services.notifier.showMessage(QStringLiteral("Return ") + returnRecord.id + QStringLiteral(" completed. Refund ") +
                              _host.formatCurrency(returnRecord.total) + QStringLiteral("."));
    else
        _services.notifier.showMessage(QStringLiteral("Return recorded locally, but cloud sync still needs attention."));
}

void SaleReturns::_undoReturn(BusinessWorkspace& business, const QString& identity, const SaleRecord& returned,
                              const SaleRecord& before, const QList<Product>& previousProducts,
                              const QList<Product>& changedProducts,
                              const QList<InventoryAuditEntry>& auditEntries) {
    // Only what still holds this return's own values goes back; a change made
    // by something else during the save stays.
    const qsizetype index = saleIndexByIdentity(business, identity);
    if (index >= 0 && business.recentSales[index] == returned)
        record_changes::replace(business.recentSales, business.changes().sales, index, before);
    for (qsizetype i = 0; i < changedProducts.size(); ++i) {
        for (Product& product : business.products) {
            // Products are compared as whole values, so one sold or edited in the meantime no
            // longer matches and keeps its newer state.
            if (product == changedProducts[i]) {
                product = previousProducts[i];
                business.noteProductChanged(product);
                break;
            }
        }
    }
    for (const InventoryAuditEntry& entry : auditEntries)
        record_changes::removeOne(business.auditLog, business.changes().auditLog, entry);
}

}  // namespace quorvel_app::pos
