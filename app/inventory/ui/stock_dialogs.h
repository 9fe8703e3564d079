#pragma once

// The dialogs of the stock operations. Each opens over `parent`, waits for the
// user, and hands the result to the operation; every step after a wait
// re-checks that the dialog (and with it the page) still exists.

#include "app/model/business_workspace.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

namespace quorvel_app::inventory { class InventoryOperations; }

namespace quorvel_app::inventory::ui {

namespace inventory_dialogs {

// What the scan buttons show: this platform has no camera scanning.
inline const QString kCameraScanningUnavailable = QStringLiteral(
    "Camera scanning is not available on this platform. You can still use a USB barcode scanner or type the barcode.");

// "Restock <name>": closes once the restock was applied (saved or not), so a
// second press cannot queue it twice.
QCoro::Task<> restock(QPointer<QWidget> parent, InventoryOperations& operations, Product product);
// "Record damaged stock" / "Withdraw stock", then the disposition's save.
QCoro::Task<> recordDisposition(QPointer<QWidget> parent, InventoryOperations& operations, bool damaged);
// "Stock disposition history".
QCoro::Task<> showDispositionHistory(QPointer<QWidget> parent, BusinessWorkspace business);
// "History — <name>".
QCoro::Task<> showProductHistory(QPointer<QWidget> parent, BusinessWorkspace business, Product product);
// "New stock transfer", then the dispatch.
QCoro::Task<> newTransfer(QPointer<QWidget> parent, InventoryOperations& operations);
// "Receive transferred items": pick a transfer, then receive it.
QCoro::Task<> receiveTransfers(QPointer<QWidget> parent, InventoryOperations& operations);
// "Receive <id>", then the receipt.
QCoro::Task<> receiveTransfer(QPointer<QWidget> parent, InventoryOperations& operations, StockTransfer transfer);
// "Find a product": the chosen product's code, or none.
QCoro::Task<std::optional<QString>> findProduct(QPointer<QWidget> parent, QList<Product> products);
// "New physical stock count", then the count's save.
QCoro::Task<> startStockCount(QPointer<QWidget> parent, InventoryOperations& operations);

}  // namespace inventory_dialogs

}  // namespace quorvel_app::inventory::ui
