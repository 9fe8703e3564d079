#pragma once

// Receiving one delivery against a purchase order into the shop or the
// warehouse: the order as it stood is saved first, the delivery is applied to
// the open workspace (receipt, received quantities, stock, a FIFO cost layer
// at the agreed price) and one "purchaseReceive" inventory command carries it
// to the cloud processing.

#include "app/backoffice/purchase_orders.h"
#include "app/inventory/inventory_commands.h"
#include "app/state/shared_services.h"

#include <QCoroTask>
#include <QStringList>

#include <functional>

namespace quorvel_app::backoffice {

struct ReceiveForm {
    PurchaseReceivingLocation location = PurchaseReceivingLocation::shop;
    QStringList quantityTexts;  // one per order line, "0" at first
};

// The planned delivery, before anything changes.
struct ReceivePlan {
    QList<POLine> updatedLines;
    QList<PurchaseReceiptLine> receiptLines;
    QList<qint64> delivered;  // per order line
    qint64 total = 0;
};

// What a delivery did to the catalogue: the changed products (for the
// command) with their inventory changes, and each product before and after
// (for taking the delivery back).
struct DeliveredStock {
    rt::List changes;
    QList<Product> changedProducts;
    QList<std::pair<Product, Product>> replaced;
};

enum class ReceiveOutcome {
    refused,   // invalid input or nothing could be stored: the dialog stays open
    applied,   // the delivery is in the workspace: the dialog is done
};

struct ReceiveResult {
    ReceiveOutcome outcome = ReceiveOutcome::refused;
    QString error{};                  // the dialog's message for a refusal
    std::optional<int> durationMs{};  // set when it is a floating message
};

class PurchaseReceiving {
public:
    // The services, `commands` and `orders` must outlive this object.
    PurchaseReceiving(const OperationServices& services, inventory::InventoryCommands& commands,
                      PurchaseOrders& orders);

    // "Up to <remaining>" of each line, and the row text.
    static QString lineDescription(const POLine& line);

    // Checks the typed quantities against what is outstanding and against the
    // catalogue; the error to show, or the plan.
    std::variant<ReceivePlan, ReceiveResult> plan(const PurchaseOrder& order, const ReceiveForm& form) const;

    // Records the delivery. `dialogShown` tells whether the dialog is still
    // open (not cancelled, not parked); `onApplied` runs right after the
    // delivery entered the workspace. Once applied the delivery is never
    // applied again, whatever the later saves answer.
    QCoro::Task<ReceiveResult> receive(QString orderId, ReceiveForm form, DialogOwner owner,
                                       std::function<bool()> dialogShown, std::function<void()> onApplied = {});

    // "PO <id> updated to <status>. <n> item(s) received into <location>."
    static QString confirmation(const QString& orderId, PurchaseOrderStatus status, qint64 items,
                                PurchaseReceivingLocation location);
    static inline const QString kNothingEntered = QStringLiteral("Enter at least one quantity received in this delivery.");

private:
    const PurchaseOrder* findOrder(const QString& orderId) const;
    // Queues the applied delivery's "purchaseReceive" command and tells the
    // user how it went; the delivery is taken back when the queue refuses it.
    QCoro::Task<ReceiveResult> _queueReceipt(QString businessId, PurchaseOrder before, PurchaseOrder updated,
                                             PurchaseReceiptRecord receipt, DeliveredStock stock, qint64 items);

    OperationServices _s;
    inventory::InventoryCommands& _commands;
    PurchaseOrders& _orders;
};

}  // namespace quorvel_app::backoffice
