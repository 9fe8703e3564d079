/*
 * Carries stock between shop and warehouse in two steps, and adds stock to the warehouse directly.
 * A draft gathers items against one source; dispatch checks them again, takes them from that
 * source and lists a transfer. readReceipt turns typed texts into quantities, and receive adds
 * them to the destination. Between the two steps the goods exist only as the gap between
 * dispatched and received on the transfer's lines. Each movement edits the workspace by business
 * id first, then queues a command that carries an undo closure reversing that edit.
 */
#include "app/inventory/stock_transfers.h"

#include "app/state/session_state.h"
#include "app/state/workspaces_state.h"
#include "app/model/record_ids.h"

#include <QMap>

#include <algorithm>
#include <numeric>

namespace quorvel_app::inventory {

using stock_operations::quantityAt;

namespace stock_transfers {

QString directionLabel(StockTransferDirection direction) {
    return direction == StockTransferDirection::warehouseToShop ? QStringLiteral("Warehouse to Shop")
                                                                : QStringLiteral("Shop to Warehouse");
}

QString statusLabel(StockTransferStatus status) {
    switch (status) {
    case StockTransferStatus::dispatched: return QStringLiteral("Dispatched");
    case StockTransferStatus::partiallyReceived: return QStringLiteral("Partially received");
    case StockTransferStatus::received: break;
    }
    // The received case breaks out to here, so this return also ends the function for a value
    // outside the enum.
    return QStringLiteral("Received");
}

StockLocation source(StockTransferDirection direction) {
    return direction == StockTransferDirection::warehouseToShop ? StockLocation::warehouse : StockLocation::shop;
}

StockLocation destination(StockTransferDirection direction) {
    return direction == StockTransferDirection::warehouseToShop ? StockLocation::shop : StockLocation::warehouse;
}

qint64 dispatchedQuantity(const StockTransfer& transfer) {
    qint64 total = 0;
    for (const StockTransferLine& line : transfer.lines) total += line.dispatchedQuantity;
    return total;
}

qint64 receivedQuantity(const StockTransfer& transfer) {
    qint64 total = 0;
    for (const StockTransferLine& line : transfer.lines) total += line.receivedQuantity;
    return total;
}

// Summed over the lines: 10 and 5 dispatched with 10 and 2 received leave 3 in transit.
qint64 inTransitQuantity(const StockTransfer& transfer) {
    return dispatchedQuantity(transfer) - receivedQuantity(transfer);
}

QList<StockTransfer> receivable(const QList<StockTransfer>& transfers) {
    QList<StockTransfer> open;
    for (const StockTransfer& transfer : transfers) {
        if (transfer.status != StockTransferStatus::received) open.append(transfer);
    }
    return open;
}

// The positions index into `products` as passed, so they hold only while that list keeps its order
// and size. A query of blanks counts as empty, because it is trimmed first.
QList<qsizetype> searchPositions(const QList<Product>& products, const QString& query, bool allWhenEmpty) {
    const QString needle = query.trimmed().toLower();
    QList<qsizetype> found;
    if (needle.isEmpty()) {
        if (!allWhenEmpty) return found;
        found.resize(products.size());
        // Fills in 0, 1, 2 and so on, which selects the whole list in its own order.
        std::iota(found.begin(), found.end(), qsizetype{0});
        return found;
    }
    const auto has = [&needle](const QString& text) { return text.contains(needle, Qt::CaseInsensitive); };
    for (qsizetype i = 0; i < products.size(); ++i) {
        const Product& product = products[i];
        if (has(product.name) || has(product.productCode) || has(product.barcode)) found.append(i);
    }
    return found;
}

QList<Product> search(const QList<Product>& products, const QString& query, bool allWhenEmpty) {
    QList<Product> found;
    for (qsizetype i : searchPositions(products, query, allWhenEmpty)) found.append(products[i]);
    return found;
}

}  // namespace stock_transfers

namespace {

// A negative quantity takes stock away. Nothing here stops at zero, so the caller has to check the
// amount beforehand, as dispatch does.
void addAt(Product& product, StockLocation location, qint64 quantity) {
    if (location == StockLocation::shop)
        product.stockQuantity += quantity;
    else
        product.warehouseQuantity += quantity;
}

// The pointer leads into the list itself, so it must not be kept across an insertion or removal.
StockTransfer* transferWithId(QList<StockTransfer>& transfers, const QString& id) {
    for (StockTransfer& transfer : transfers) {
        if (transfer.id == id) return &transfer;
    }
    return nullptr;
}

}  // namespace

void StockTransferDraft::setDirection(StockTransferDirection direction) {
    // Choosing the current direction again must not lose the items already entered.
    if (direction == _direction) return;
    _direction = direction;
    // The quantities were checked against the stock of the old source and say nothing about the
    // new one.
    _items.clear();
}

QString StockTransferDraft::addItem(const Product& product, const QString& quantityText) {
    const std::optional<qint64> quantity = stock_operations::parseQuantity(quantityText);
    // With 5 at the source, "5" is accepted, while "6", "0", "-1" and an empty text are refused.
    // The parse result is tested first, so it is dereferenced only when it holds a number.
    if (!quantity || *quantity <= 0 || *quantity > quantityAt(product, stock_transfers::source(_direction)))
        return stock_transfers::kQuantityNotAvailable;
    const TransferItem item{.productCode = product.productCode, .productName = product.name, .quantity = *quantity};
    for (TransferItem& existing : _items) {
        if (existing.productCode == product.productCode) {
            // Replaces and does not add up: entering 3 and then 2 leaves 2. The check above
            // therefore covers the product's whole quantity in the draft, and each code appears at
            // most once.
            existing = item;
            return {};
        }
    }
    _items.append(item);
    return {};
}

void StockTransferDraft::removeItem(const QString& productCode) {
    _items.removeIf([&](const TransferItem& item) { return item.productCode == productCode; });
}

StockTransfers::StockTransfers(const OperationServices& services, InventoryCommands& commands)
    : _s(services), _commands(commands) {}

QCoro::Task<> StockTransfers::dispatch(StockTransferDirection direction, QList<TransferItem> items) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (items.isEmpty() || !business) co_return;
    // Copied out because the undo closure needs the id later, when another business may be active.
    const QString businessId = business->id;
    const StockLocation from = stock_transfers::source(direction);

    // The stock may have moved while the dialog was open (a sale, another terminal).
    for (const TransferItem& item : items) {
        const Product* product = business->productWithCode(item.productCode);
        if (!product) {
            _s.notifier.showMessage(QStringLiteral("%1 is no longer in the catalogue.").arg(item.productName));
            co_return;
        }
        // The loop goes through the items before the edit below takes any stock, so a refusal at
        // the last item leaves the earlier ones untouched.
        if (item.quantity > quantityAt(*product, from)) {
            _s.notifier.showMessage(QStringLiteral("%1 no longer has enough stock.").arg(product->name));
            co_return;
        }
    }

    const rt::DateTime now = _s.clock.now();
    StockTransfer transfer{.id = record_ids::stamped(u"TR-", now.millisecondsSinceEpoch()),
                           .direction = direction,
                           .status = StockTransferStatus::dispatched,
                           .createdAt = now,
                           .createdBy = _s.session.cashierName()};
    rt::List changes;
    QList<Product> changed;
    rt::List lineMaps;
    // Nothing is awaited between the checks and this edit, so the products found above are still
    // there and the lambda uses the pointers without a null test. The lambda also fills
    // `transfer`, `changes`, `changed` and `lineMaps`, which the command below is built from.
    _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockTransfers, [&](BusinessWorkspace& workspace) {
        for (const TransferItem& item : items) {
            Product* product = workspace.productWithCode(item.productCode);
            addAt(*product, from, -item.quantity);
            workspace.noteProductChanged(*product);
            const StockTransferLine line{.productCode = product->productCode,
                                         .productName = product->name,
                                         .dispatchedQuantity = item.quantity,
                                         .receivedQuantity = 0};
            transfer.lines.append(line);
            lineMaps.append(line.toMap());
            // The two numbers are the shop change and the warehouse change. Sending 4 from the
            // warehouse gives 0 and -4, sending 4 from the shop gives -4 and 0; the destination
            // gains nothing until the receipt.
            changes.append(InventoryCommands::inventoryChange(*product, from == StockLocation::shop ? -item.quantity : 0,
                                                               from == StockLocation::warehouse ? -item.quantity : 0));
            // Copied after the subtraction, so the command carries the product with its reduced
            // stock.
            changed.append(*product);
        }
        // Has to follow the loop, which is what gives the transfer its lines.
        workspace.stockTransfers().prepend(transfer);
    });

    InventoryCommandExtras extras{
        .operation = rt::Map{{QStringLiteral("direction"), enumName(direction)}, {QStringLiteral("lines"), lineMaps}},
        .relatedDocument = transfer.toMap(),
        .relatedField = QStringLiteral("stockTransfers"),
        .undo =
            [this, businessId, items, from, id = transfer.id] {
                // The closure owns copies of the items, the source and the ids, so it does not
                // lean on this coroutine's locals. It does hold `this`, which must still exist
                // when it runs.
                _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockTransfers, [&](BusinessWorkspace& workspace) {
                    for (const TransferItem& item : items) {
                        // By the time of an undo the product may have left the catalogue, so
                        // unlike in the edit above the pointer is tested; the other items still
                        // get their stock back.
                        if (Product* product = workspace.productWithCode(item.productCode)) {
                            addAt(*product, from, item.quantity);
                            workspace.noteProductChanged(*product);
                        }
                    }
                    workspace.stockTransfers().removeIf([&](const StockTransfer& t) { return t.id == id; });
                });
            },
    };
    // InventoryCommandNotQueued ends here, so the caller sees a normal finish in that case too.
    // Other exceptions pass through to whoever awaits the dispatch.
    try {
        // A failed save has been reported by the save itself.
        auto queueing = _commands.queueInventoryCommand(std::move(changes), std::move(changed), transfer.id,
                                                         QStringLiteral("transferDispatch"), std::move(extras));
        co_await std::move(queueing);
    } catch (const InventoryCommandNotQueued&) {
    }
}

QList<ReceiptLine> StockTransfers::receiptLines(const StockTransfer& transfer) {
    QList<ReceiptLine> lines;
    for (const StockTransferLine& line : transfer.lines) {
        // A line with 10 dispatched and 4 received has 6 remaining; one with 10 and 10 has 0 and
        // drops out of the dialog.
        const qint64 remaining = line.dispatchedQuantity - line.receivedQuantity;
        if (remaining > 0)
            lines.append(ReceiptLine{.productCode = line.productCode, .productName = line.productName,
                                     .remaining = remaining});
    }
    return lines;
}

ReceiptDraft StockTransfers::readReceipt(const StockTransfer& transfer, const QHash<QString, QString>& texts) {
    ReceiptDraft draft;
    // Walks the open lines and not the texts, so a text for an unknown code or a completed line is
    // ignored, and the result follows line order.
    for (const ReceiptLine& line : receiptLines(transfer)) {
        const auto text = texts.constFind(line.productCode);
        if (text == texts.constEnd() || text->trimmed().isEmpty()) continue;
        const std::optional<qint64> quantity = stock_operations::parseQuantity(*text);
        // With 6 remaining, "6" passes while "7", "-1" and "abc" stop the reading. The error is
        // returned in a fresh draft, so quantities already read from earlier lines are not handed
        // out with it.
        if (!quantity || *quantity < 0 || *quantity > line.remaining) {
            return ReceiptDraft{.error = QStringLiteral("Check the received quantity for %1.").arg(line.productName)};
        }
        // A typed 0 is valid but adds no entry. If the other lines are blank or 0 as well, the
        // draft stays empty and gets the error below.
        if (*quantity > 0) draft.quantities.append({line.productCode, *quantity});
    }
    if (draft.quantities.isEmpty()) draft.error = stock_transfers::kNothingReceived;
    return draft;
}

QCoro::Task<> StockTransfers::receive(QString transferId, QList<std::pair<QString, qint64>> quantities) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (quantities.isEmpty() || !business) co_return;
    const QString businessId = business->id;

    // The transfer as it is now: a reload or another receipt may have replaced
    // the copy the dialog was opened with.
    StockTransfer before;
    bool found = false;
    for (const StockTransfer& transfer : business->stockTransfers()) {
        if (transfer.id == transferId) {
            // A full copy, needed twice: as the starting point of `after` and as the state the
            // undo puts back.
            before = transfer;
            found = true;
            break;
        }
    }
    if (!found) co_return;
    const StockLocation to = stock_transfers::destination(before.direction);

    rt::List changes;
    QList<Product> changed;
    rt::Map received;
    QList<std::pair<QString, qint64>> applied;
    // The new state is worked out on this copy; the workspace stays unchanged until the edit
    // below, so leaving early needs no cleanup.
    StockTransfer after = before;
    for (const auto& [code, wanted] : quantities) {
        auto line = std::find_if(after.lines.begin(), after.lines.end(),
                                 [&](const StockTransferLine& l) { return l.productCode == code; });
        if (line == after.lines.end()) continue;
        // Cuts the wish to what is in transit: with 10 dispatched and 7 received, a wanted 5
        // becomes 3. On a completed line the result is 0 and the next check skips it.
        const qint64 quantity = std::min(wanted, line->dispatchedQuantity - line->receivedQuantity);
        if (quantity <= 0) continue;
        if (!business->productWithCode(code)) continue;  // gone: no stock change, line unchanged
        line->receivedQuantity += quantity;
        applied.append({code, quantity});
    }
    // Reached when each wanted quantity was skipped above, whether the line was complete, unknown
    // or its product gone.
    if (applied.isEmpty()) {
        _s.notifier.showMessage(stock_transfers::kAlreadyReceived);
        co_return;
    }
    // Looks at each line of the transfer, not just those in this receipt. With one line at 10 of
    // 10 and another at 3 of 5, the transfer stays partially received.
    const bool complete = std::all_of(after.lines.cbegin(), after.lines.cend(), [](const StockTransferLine& l) {
        return l.receivedQuantity >= l.dispatchedQuantity;
    });
    after.status = complete ? StockTransferStatus::received : StockTransferStatus::partiallyReceived;
    after.updatedAt = _s.clock.now();

    // `applied` holds only codes whose product was found above, and nothing is awaited in between,
    // so the product pointer is used without a null test.
    _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockTransfers, [&](BusinessWorkspace& workspace) {
        for (const auto& [code, quantity] : applied) {
            Product* product = workspace.productWithCode(code);
            addAt(*product, to, quantity);
            workspace.noteProductChanged(*product);
            // Only the destination changes, since dispatch already took the goods from the source.
            // Receiving 3 in the shop gives 3 and 0.
            changes.append(InventoryCommands::inventoryChange(*product, to == StockLocation::shop ? quantity : 0,
                                                               to == StockLocation::warehouse ? quantity : 0));
            changed.append(*product);
            received.insert(code, quantity);
        }
        // Replaces the listed transfer as a whole, which brings in the line quantities, the status
        // and the update time together.
        if (StockTransfer* transfer = transferWithId(workspace.stockTransfers(), transferId)) *transfer = after;
    });

    InventoryCommandExtras extras{
        .operation = rt::Map{{QStringLiteral("received"), received}},
        .relatedDocument = after.toMap(),
        .relatedField = QStringLiteral("stockTransfers"),
        .undo =
            [this, businessId, applied, to, before] {
                // Reverses the applied quantities and not the wanted ones: if 5 were wanted and 3
                // received, 3 are taken back. Restoring `before` also resets the status and the
                // update time.
                _s.workspaces.edit(businessId, RecordKind::stock | RecordKind::stockTransfers, [&](BusinessWorkspace& workspace) {
                    for (const auto& [code, quantity] : applied) {
                        if (Product* product = workspace.productWithCode(code)) {
                            addAt(*product, to, -quantity);
                            workspace.noteProductChanged(*product);
                        }
                    }
                    if (StockTransfer* transfer = transferWithId(workspace.stockTransfers(), before.id))
                        *transfer = before;
                });
            },
    };
    try {
        auto queueing = _commands.queueInventoryCommand(std::move(changes), std::move(changed), transferId,
                                                         QStringLiteral("transferReceive"), std::move(extras));
        co_await std::move(queueing);
    } catch (const InventoryCommandNotQueued&) {
    }
}

QCoro::Task<bool> StockTransfers::addWarehouseStock(std::optional<QString> productCode, QString quantityText) {
    const std::optional<qint64> quantity = stock_operations::parseQuantity(quantityText);
    // An empty `productCode` means nothing was selected. The order of the tests matters, as the
    // quantity may be read only after it is known to exist.
    if (!productCode || !quantity || *quantity < 1) {
        _s.notifier.showMessage(stock_transfers::kSelectProductAndQuantity);
        co_return false;
    }
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    // Ends without a message, unlike the input check above. It also lets the edit below use its
    // product pointer untested.
    if (!business || !business->productWithCode(*productCode)) co_return false;
    const QString businessId = business->id;

    Product updated;
    _s.workspaces.edit(businessId, RecordKind::stock, [&](BusinessWorkspace& workspace) {
        Product* product = workspace.productWithCode(*productCode);
        product->warehouseQuantity += *quantity;
        workspace.noteProductChanged(*product);
        // Copied after the addition, because the command and the final message need the product
        // once the edit is over.
        updated = *product;
    });
    // Subtracts the added amount and does not restore the old total, so later movements survive.
    // With 10 in storage, adding 5 gives 15; if 2 then leave, an undo turns 13 into 8.
    InventoryCommandExtras extras{.undo = [this, businessId, code = *productCode, q = *quantity] {
        _s.workspaces.edit(businessId, RecordKind::stock, [&](BusinessWorkspace& workspace) {
            if (Product* product = workspace.productWithCode(code)) {
                product->warehouseQuantity -= q;
                workspace.noteProductChanged(*product);
            }
        });
    }};
    // Named first: GCC 12 cannot hold braced lists in a co_await expression.
    rt::List changes{InventoryCommands::inventoryChange(updated, 0, *quantity)};
    QList<Product> changed{updated};
    bool saved = false;
    try {
        auto queueing = _commands.queueInventoryCommand(std::move(changes), std::move(changed),
                                                         QStringLiteral("Warehouse stock added"),
                                                         QStringLiteral("warehouseRestock"), std::move(extras));
        saved = co_await std::move(queueing);
    } catch (const InventoryCommandNotQueued&) {
        co_return false;
    }
    // `saved` decides only about the message. Once the command is queued the result is true either
    // way; only a command that was not queued returns false, through the catch above.
    if (saved)
        _s.notifier.showMessage(QStringLiteral("%1 %2 added to warehouse/storage.").arg(*quantity).arg(updated.name));
    co_return true;
}

}  // namespace quorvel_app::inventory
