#pragma once

#include "platform/runtime/lifetime.h"

#include "app/inventory/inventory_commands.h"
#include "app/model/business_change.h"
#include "app/model/business_workspace.h"
#include "app/model/notifier.h"
#include "app/model/sale_record.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the returns need from the home page that owns them.
class SaleReturnsHost {
public:
    virtual ~SaleReturnsHost() = default;

    // The workspace every operation works on; null when there is none.
    virtual const BusinessWorkspace* activeBusiness() const = 0;
    // The one way an operation changes a business: applies `change` to the
    // business with that id and tells every page showing `kinds` of it; false,
    // with nothing run, when it is gone. An operation captures the id when it
    // starts, so a change after a wait never lands in another business.
    virtual bool editBusiness(const QString& businessId, RecordKinds kinds,
                              const std::function<void(BusinessWorkspace&)>& change) = 0;
    // The signed-in user's staff access is the owner's.
    virtual bool signedInIsOwner() const = 0;
    // The signed-in user's staff access name; none without a staff access.
    virtual std::optional<QString> staffAccessName() const = 0;
    virtual QString cashierName() const = 0;
    // Whether the home page is still shown.
    virtual bool isShown() const = 0;
    virtual QString formatCurrency(double amount) const = 0;
    // Saves one record of a workspace list field; reports its own failure.
    virtual QCoro::Task<bool> persistBusinessChildOrNotify(QString field, rt::Map record) = 0;
    // Queues an inventory command for a change already applied (InventoryCommands).
    virtual QCoro::Task<bool> queueInventoryCommand(rt::List changes, QList<Product> products, QString reason,
                                                    QString type, stallwick_app::inventory::InventoryCommandExtras extras) = 0;
    // One state change has ended: redraw once.
    virtual void returnsStateChanged() = 0;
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
class SaleReturns {
public:
    // `host` and `clock` must outlive this object.
    SaleReturns(SaleReturnsHost& host, stallwick_app::Notifier& notifier, rt::Clock& clock);
    ~SaleReturns();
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
    // The receipt's tax in proportion to `subtotal`; 0 when the receipt's subtotal is not above 0.
    static double taxRefund(const ReceiptData& receipt, double subtotal);
    // The selected lines in receipt order.
    static QList<SaleReturnLine> draftLines(const SaleRecord& sale, const SaleReturnDraft& draft);
    static double draftSubtotal(const SaleRecord& sale, const SaleReturnDraft& draft);

    // "Complete Return": the new return, or none with the draft's error text set.
    std::optional<SaleReturnRecord> completeReturn(const SaleRecord& sale, SaleReturnDraft& draft) const;

    // Applies the return to the sale as loaded now (found by its sharing
    // identity and checked again), restocks, then saves the sale and queues
    // the stock change. A save that answers false puts the sale, the stock and
    // the audit log back and queues nothing; the save reports that failure.
    QCoro::Task<> _processSaleReturn(SaleRecord sale, SaleReturnRecord returnRecord);

private:
    void _undoReturn(BusinessWorkspace& business, const QString& identity, const SaleRecord& returned,
                     const SaleRecord& before, const QList<Product>& previousProducts,
                     const QList<Product>& changedProducts, const QList<InventoryAuditEntry>& auditEntries);

    SaleReturnsHost& _host;
    stallwick_app::Notifier& _notifier;
    rt::Clock& _clock;
    // Ends with the returns; one that wakes after it stops quietly.
    rt::Lifetime _lifetime;
};
