/*
 * Records stock that leaves without a sale, as damage or as a withdrawal. buildRecord checks the
 * form against a product and returns a record or an error text, changing no stock;
 * saveStockDisposition checks that record again against the live product. It then lowers the
 * quantity and adds the record and an audit entry in one edit, and queues a command with an undo
 * that reverses the three. The edit and the undo address the business by id, so they hold to the
 * same one even if another becomes active during the wait.
 */
#include "app/inventory/stock_dispositions.h"

#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/model/record_ids.h"

#include <chrono>

namespace quorvel_app::inventory {

using stock_operations::quantityAt;

namespace stock_dispositions {

// The label is more than display text: buildRecord stores it as the record's reason, and it goes
// into the audit reason. New wording therefore affects new records and leaves stored ones as they
// were.
QString typeLabel(StockDispositionType type) {
    switch (type) {
    case StockDispositionType::damaged: return QStringLiteral("Damaged stock");
    case StockDispositionType::ownerUse: return QStringLiteral("Owner personal use");
    case StockDispositionType::gift: return QStringLiteral("Gift");
    case StockDispositionType::staffUse: return QStringLiteral("Staff use");
    case StockDispositionType::sample: return QStringLiteral("Promotion / sample");
    case StockDispositionType::donation: return QStringLiteral("Donation");
    case StockDispositionType::internalUse: return QStringLiteral("Internal consumption");
    case StockDispositionType::other: break;
    }
    return QStringLiteral("Other withdrawal");
}

// Leaves out `damaged`, the one type that buildRecord does not treat as a withdrawal.
QList<StockDispositionType> withdrawalTypes() {
    return {StockDispositionType::ownerUse, StockDispositionType::gift,     StockDispositionType::staffUse,
            StockDispositionType::sample,   StockDispositionType::donation, StockDispositionType::internalUse,
            StockDispositionType::other};
}

QString availabilityLine(qint64 available, StockLocation source) {
    return QStringLiteral("%1 available in %2").arg(available).arg(stock_operations::locationLabel(source).toLower());
}

// Text that is not a whole number costs 0.0, so a blank or half-typed field is no error. A
// purchase price of 2.5 and "4" give 10.0. The range is not checked here; buildRecord does that.
double estimatedCost(const Product& product, const QString& quantityText) {
    const QString trimmed = quantityText.trimmed();
    bool ok = false;
    const qint64 quantity = trimmed.toLongLong(&ok);
    return ok ? product.purchasePrice * static_cast<double>(quantity) : 0.0;
}

}  // namespace stock_dispositions

namespace {

// Turns blank text into no value, so an optional field of the record is absent instead of holding
// an empty string.
std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

}  // namespace

// Takes ownership of `random`, which may be null; a generator seeded from the clock then takes its
// place. The cast keeps the low 32 bits of the microseconds, the part that changes fastest.
StockDispositions::StockDispositions(const OperationServices& services, InventoryCommands& commands,
                                     std::unique_ptr<rt::RandomSource> random)
    : _s(services), _commands(commands), _random(std::move(random)) {
    // Only the ids' uniqueness rests on it, so an ordinary generator will do.
    if (!_random) _random = std::make_unique<rt::SeededRandom>(static_cast<quint32>(_s.clock.epochMicros()));
}

std::variant<StockDispositionRecord, QString> StockDispositions::buildRecord(const Product& product,
                                                                             const DispositionForm& form) {
    const qint64 available = quantityAt(product, form.source);
    bool ok = false;
    const qint64 quantity = form.quantityText.trimmed().toLongLong(&ok);
    // With 7 available, "0", "8" and "abc" each bring the message naming 1 to 7. With nothing
    // available no quantity can pass, and the message says so instead of offering a range.
    if (!ok || quantity < 1 || quantity > available) {
        if (available > 0) return QStringLiteral("Enter a quantity from 1 to %1.").arg(available);
        return stock_dispositions::kNothingAvailable;
    }
    // One reading serves the id and createdAt, and saveStockDisposition uses createdAt again as
    // the audit entry's timestamp.
    const rt::DateTime now = _s.clock.now();
    const bool withdrawal = form.type != StockDispositionType::damaged;
    // Name and purchase price are copied into the record, so a later change to the product does
    // not alter what was recorded. Damaged stock has no recipient, even if the form holds one.
    return StockDispositionRecord{
        .id = record_ids::stamped(u"SD-", now.microsecondsSinceEpoch(), *_random),
        .productCode = product.productCode,
        .productName = product.name,
        .type = form.type,
        .source = form.source,
        .quantity = quantity,
        .unitCost = product.purchasePrice,
        .reason = stock_dispositions::typeLabel(form.type),
        .recordedBy = stock_operations::operatorName(_s.session),
        .createdAt = now,
        .recipient = withdrawal ? trimmedOrNone(form.recipientText) : std::nullopt,
        .notes = trimmedOrNone(form.notesText),
    };
}

QCoro::Task<> StockDispositions::saveStockDisposition(StockDispositionRecord record) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return;
    const Product* current = business->productWithCode(record.productCode);
    if (!current) co_return;
    // Copied because the business pointer should not be relied on after the wait, and the undo
    // needs the id later.
    const QString businessId = business->id;
    const qint64 available = quantityAt(*current, record.source);
    // The record was built earlier and the stock may have dropped since, so the quantity is tested
    // against the live product before anything changes.
    if (record.quantity < 1 || record.quantity > available) {
        _s.notifier.showMessage(stock_dispositions::kStockChanged, {.duration = std::chrono::seconds(4)});
        co_return;
    }

    const QString reason = QStringLiteral("%1 • %2").arg(stock_dispositions::typeLabel(record.type), record.id);
    const bool fromShop = record.source == StockLocation::shop;
    const rt::Map change = InventoryCommands::inventoryChange(*current, fromShop ? -record.quantity : 0,
                                                               fromShop ? 0 : -record.quantity);
    // Covers the source location alone: with 7 available and 3 taken, the delta is -3, the
    // previous quantity 7 and the new one 4.
    const InventoryAuditEntry entry{.productCode = current->productCode,
                                    .productName = current->name,
                                    .action = InventoryAuditAction::adjustment,
                                    .delta = -record.quantity,
                                    .previousQuantity = available,
                                    .newQuantity = available - record.quantity,
                                    .reason = reason,
                                    .timestamp = record.createdAt};
    Product updated;
    _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockDispositions | RecordKind::auditLog, [&](BusinessWorkspace& workspace) {
        // Needs no null test: the product was found in this same business above, and nothing was
        // awaited in between.
        Product* product = workspace.productWithCode(record.productCode);
        if (fromShop)
            product->stockQuantity -= record.quantity;
        else
            product->warehouseQuantity -= record.quantity;
        workspace.noteProductChanged(*product);
        // Copied after the quantity has changed, so the command carries the new stock figure.
        updated = *product;
        workspace.stockDispositions().prepend(record);
        workspace.auditLog.prepend(entry);
        workspace.changes().auditLog.notePrepended();
    });

    rt::Map recordMap = record.toMap();
    // The undo captures its data by value because it may run after this method's locals are gone.
    // It holds ids and copies, not pointers into the workspace.
    InventoryCommandExtras extras{
        .operation = rt::Map{{QStringLiteral("record"), recordMap}},
        .optimisticAuditEntries = {entry},
        .relatedDocument = recordMap,
        .relatedField = QStringLiteral("stockDispositions"),
        .undo =
            [this, businessId, record, entry, fromShop] {
                _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockDispositions | RecordKind::auditLog, [&](BusinessWorkspace& workspace) {
                    // The product may have been removed by now; the record and the audit entry are
                    // then still taken out. The quantity is added back instead of restoring the
                    // old total: if 7 became 4 and a sale made it 3, the result is 6.
                    if (Product* product = workspace.productWithCode(record.productCode)) {
                        if (fromShop)
                            product->stockQuantity += record.quantity;
                        else
                            product->warehouseQuantity += record.quantity;
                        workspace.noteProductChanged(*product);
                    }
                    workspace.stockDispositions().removeIf(
                        [&](const StockDispositionRecord& r) { return r.id == record.id; });
                    record_changes::removeOne(workspace.auditLog, workspace.changes().auditLog, entry);
                });
            },
    };
    // Named first: GCC 12 cannot hold braced lists in a co_await expression.
    rt::List changes{change};
    // Holds a copy, so moving `changed` into the call leaves `updated` intact for the name in the
    // closing message.
    QList<Product> changed{updated};
    bool saved = false;
    try {
        auto queueing = _commands.queueInventoryCommand(std::move(changes), std::move(changed), reason,
                                                         QStringLiteral("stockDisposition"), std::move(extras));
        saved = co_await std::move(queueing);
    } catch (const InventoryCommandNotQueued&) {
        // Neither closing message fits a command that was not queued, so the method ends without
        // one.
        co_return;
    }
    _s.notifier.showMessage(saved ? QStringLiteral("%1 recorded for %2.")
                                  .arg(stock_dispositions::typeLabel(record.type), updated.name)
                            : stock_dispositions::kSavedLocally);
}

}  // namespace quorvel_app::inventory
