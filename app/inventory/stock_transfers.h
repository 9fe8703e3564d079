#pragma once

// Stock moved into storage directly and between shop and warehouse by
// transfers: dispatched at once (the source loses the stock), received later
// in one or several deliveries (the destination gains it). Every movement is
// applied to the open workspace first and then queued as an inventory command.

#include "app/state/shared_services.h"
#include "app/inventory/inventory_commands.h"
#include "app/inventory/stock_operations.h"
#include "app/model/notifier.h"
#include "app/model/product.h"
#include "app/model/stock_records.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::inventory {

namespace stock_transfers {

// "Warehouse to Shop", "Shop to Warehouse".
QString directionLabel(StockTransferDirection direction);
// "Dispatched", "Partially received", "Received".
QString statusLabel(StockTransferStatus status);
StockLocation source(StockTransferDirection direction);
StockLocation destination(StockTransferDirection direction);

qint64 dispatchedQuantity(const StockTransfer& transfer);
qint64 receivedQuantity(const StockTransfer& transfer);
qint64 inTransitQuantity(const StockTransfer& transfer);

// The transfers not yet received, in list order.
QList<StockTransfer> receivable(const QList<StockTransfer>& transfers);

// Products whose lower-cased name, code or barcode contains the trimmed,
// lower-cased query; `allWhenEmpty` decides what an empty query gives.
QList<Product> search(const QList<Product>& products, const QString& query, bool allWhenEmpty);
// The same search as positions into `products`.
QList<qsizetype> searchPositions(const QList<Product>& products, const QString& query, bool allWhenEmpty);

inline const QString kQuantityNotAvailable = QStringLiteral("Enter a quantity available at the source.");
inline const QString kNothingReceived = QStringLiteral("Enter at least one received quantity.");
inline const QString kSelectProductAndQuantity = QStringLiteral("Select a product and enter a quantity.");
inline const QString kNoTransfersAwaiting = QStringLiteral("There are no transfers awaiting receipt.");
inline const QString kAlreadyReceived = QStringLiteral("These items have already been received.");

}  // namespace stock_transfers

// One item of a transfer being prepared.
struct TransferItem {
    QString productCode{};
    QString productName{};
    qint64 quantity = 0;

    friend bool operator==(const TransferItem&, const TransferItem&) = default;
};

// What the "New stock transfer" dialog holds while it is open.
class StockTransferDraft {
public:
    StockTransferDirection direction() const { return _direction; }
    const QList<TransferItem>& items() const { return _items; }

    // Another direction empties the items.
    void setDirection(StockTransferDirection direction);
    // "Add item": a whole number above 0 and not above the product's stock at
    // the source replaces any earlier quantity of that product. The error text
    // when refused, else empty.
    QString addItem(const Product& product, const QString& quantityText);
    void removeItem(const QString& productCode);

private:
    StockTransferDirection _direction = StockTransferDirection::warehouseToShop;
    QList<TransferItem> _items;
};

// One line of the receipt dialog: a line with something left to receive.
struct ReceiptLine {
    QString productCode{};
    QString productName{};
    qint64 remaining = 0;
};

// The quantities of a confirmed receipt by product code (in line order), or
// the error the dialog shows instead.
struct ReceiptDraft {
    QList<std::pair<QString, qint64>> quantities{};
    QString error{};
};

class StockTransfers {
public:
    // The services and `commands` must outlive this object.
    StockTransfers(const OperationServices& services, InventoryCommands& commands);
    StockTransfers(const StockTransfers&) = delete;
    StockTransfers& operator=(const StockTransfers&) = delete;

    // Checks the items against the live stock, takes them from the source,
    // lists the transfer first and queues its "transferDispatch" command.
    QCoro::Task<> dispatch(StockTransferDirection direction, QList<TransferItem> items);

    static QList<ReceiptLine> receiptLines(const StockTransfer& transfer);
    // Reads the dialog's texts by product code; blank texts are skipped.
    static ReceiptDraft readReceipt(const StockTransfer& transfer, const QHash<QString, QString>& texts);

    // Receives into the transfer with that id as it is now: quantities above
    // what is still in transit are cut to it, products gone from the
    // catalogue are skipped, and nothing left means no change and no command.
    QCoro::Task<> receive(QString transferId, QList<std::pair<QString, qint64>> quantities);

    // "Add to storage": true when the stock was added (the field is cleared then).
    QCoro::Task<bool> addWarehouseStock(std::optional<QString> productCode, QString quantityText);

private:
    OperationServices _s;
    InventoryCommands& _commands;
};

}  // namespace quorvel_app::inventory
