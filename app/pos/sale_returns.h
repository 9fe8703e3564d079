#pragma once

#include "platform/runtime/lifetime.h"

#include "app/inventory/inventory_commands.h"
#include "app/model/business_change.h"
#include "app/model/business_workspace.h"
#include "app/model/notifier.h"
#include "app/model/sale_record.h"
#include "platform/runtime/clock.h"
#include "app/state/shared_services.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::pos {

// What the returns need beside the shared state: money in the shop's
// currency and the queue of stock changes.
class SaleReturnsHost {
public:
    virtual ~SaleReturnsHost() = default;

    virtual QString formatCurrency(double amount) const = 0;
    // Queues an inventory command for a change already applied (InventoryCommands).
    virtual QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason,
                                                    QString type, inventory::InventoryCommandExtras extras) = 0;
};

// The return dialog's choices while it is open.
struct SaleReturnDraft {
    QHash<qint64, qint64> selected{};                         // per receipt line; none = 0
    QHash<qint64, ReturnStockDisposition> dispositions{};     // per receipt line; none = sellable
    QString reason = QStringLiteral("Defective");
    QString refundMethod = QStringLiteral("Original payment");
    QString errorText{};
};

// Takes back items of a completed sale: the dialog's arithmetic and the
// processing of a finished return (stock, cost layers, audit, saves).
class SaleReturns : public QObject {
    Q_OBJECT
public:
    // Everything passed must outlive this object.
    SaleReturns(const OperationServices& services, SaleReturnsHost& host, QObject* parent = nullptr);
    ~SaleReturns() override;
    SaleReturns(const SaleReturns&) = delete;
    SaleReturns& operator=(const SaleReturns&) = delete;

    static QStringList reasons();
    static QStringList refundMethods();
    static QString dispositionLabel(ReturnStockDisposition disposition);

    // Only the owner may return items, and only of a sale with a receipt.
    bool canStartReturn(const SaleRecord& sale) const;

    // The receipt line's quantity not yet returned, between 0 and its quantity.
    static qint64 availableToReturn(const SaleRecord& sale, qint64 index);
    // The draft's selection for the line, kept between 0 and what is available.
    static qint64 selectedQuantity(const SaleRecord& sale, const SaleReturnDraft& draft, qint64 index);
    // The receipt's tax in proportion to `subtotal`, rounded to the
    // currency's minor units; 0 when the receipt's subtotal is not above 0.
    static double taxRefund(const ReceiptData& receipt, double subtotal);
    // The same for a return of `subtotal` after the sale's earlier returns:
    // the tax of everything returned so far, rounded, less what they took
    // back, so that a sale returned in parts refunds its whole tax.
    static double taxRefund(const SaleRecord& sale, double subtotal);
    // The selected lines in receipt order.
    static QList<SaleReturnLine> draftLines(const SaleRecord& sale, const SaleReturnDraft& draft);
    // What the selected lines refund, each line rounded the same way as the
    // tax: the line's total over all its units returned so far, less what
    // the earlier returns refunded of it.
    static double draftSubtotal(const SaleRecord& sale, const SaleReturnDraft& draft);

    // "Complete Return": the new return, or none with the draft's error text set.
    std::optional<SaleReturnRecord> completeReturn(const SaleRecord& sale, SaleReturnDraft& draft) const;

    // Applies the return to the sale as loaded now (found by its sharing
    // identity and checked again), restocks, then saves the sale and queues
    // the stock change. A save that answers false puts the sale, the stock and
    // the audit log back and queues nothing; the save reports that failure.
    QCoro::Task<> processSaleReturn(SaleRecord sale, SaleReturnRecord returnRecord);

signals:
    // One state change has ended: redraw once.
    void stateChanged();

private:
    void _undoReturn(BusinessWorkspace& business, const QString& identity, const SaleRecord& returned,
                     const SaleRecord& before, const QList<Product>& previousProducts,
                     const QList<Product>& changedProducts, const QList<InventoryAuditEntry>& auditEntries);

    OperationServices _services;
    SaleReturnsHost& _host;
    // Ends with the returns; one that wakes after it stops quietly.
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::pos
