#pragma once

#include "platform/runtime/lifetime.h"

#include "app/model/business_change.h"
#include "app/model/business_time.h"
#include "app/model/business_workspace.h"
#include "app/model/sale_record.h"
#include "app/pos/sale_builders.h"
#include "app/pos/sale_sessions.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"
#include "platform/runtime/value.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel_app::offline {
class SaleOutbox;
class WorkspaceCache;
}  // namespace quorvel_app::offline
namespace quorvel_app {
class SessionState;
class SyncStatus;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::pos {

// The signed-in user as the checkout needs it.
struct CheckoutUser {
    QString userId{};
    QString ownerId{};
};

// What the checkout needs beside the shared state: the printing of its
// receipts and the cloud's side of a sale.
class CheckoutHost {
public:
    virtual ~CheckoutHost() = default;

    virtual QString printerLabel() const = 0;  // the printer name field, as typed
    virtual bool canUseCloudPersistence() const = 0;
    // Starts the retry cycle without waiting for it.
    virtual void retryPendingWorkspaceSync() = 0;
    // Tells the cloud repository the contents the cloud processing will write for this sale.
    virtual void registerPendingCheckout(const rt::List& auditEntries, const QString& businessId,
                                         const rt::List& products, const rt::Map& sale) = 0;
    // The sale's receipt is the last receipt now (the one that "Print" and
    // the receipt preview use); it is kept in one place, by the host.
    virtual void receiptIssued(const ReceiptData& receipt) = 0;
    // Prints a receipt, reporting its own result; never fails.
    virtual QCoro::Task<> printReceipt(ReceiptData receipt) = 0;
    // Prints the last receipt ("Print" beside the checkout's confirmation),
    // without waiting; reports its own result.
    virtual void printLastReceipt() = 0;
};

// A service paid outside the cart (a spa checkout): what was collected now,
// as one line at that price, paid in cash.
struct ServiceSale {
    QString businessId{};
    QString customerName{};
    QString serviceName{};
    double amount = 0.0;
};

// Turns the active sale session into a completed sale: validates it, costs it
// from the cost layers, queues it durably, and only then applies it.
class Checkout : public QObject {
    Q_OBJECT
public:
    // The shared state it reads and edits. `random` should be
    // rt::SecureRandom outside tests. What the cashier is told goes to
    // `notifier`'s cash-sale messages, which the transaction window, standing
    // in front of the main window, shows too.
    struct Services {
        WorkspacesState& workspaces;
        const SessionState& session;
        const SyncStatus& syncStatus;
        Notifier& notifier;
        rt::Clock& clock;
        rt::RandomSource& random;
    };

    // Everything passed must outlive the checkout.
    Checkout(Services services, CheckoutHost& host, SaleSessions& sessions, offline::SaleOutbox& saleOutbox,
             offline::WorkspaceCache& cache, QObject* parent = nullptr);
    ~Checkout();
    Checkout(const Checkout&) = delete;
    Checkout& operator=(const Checkout&) = delete;

    // Completes when the checkout has ended, also when it was refused; never
    // fails for a refused or unsaved sale, it reports by messages instead.
    QCoro::Task<> checkout();
    // Records a service sale the way a cart sale is recorded, without stock:
    // queued durably first, then put first among the business's sales and
    // saved on this device. The receipt reference; none when nothing was
    // collected, the business is gone or the queue write failed (a message
    // says so).
    QCoro::Task<std::optional<QString>> recordServiceSale(ServiceSale service);
    // The first problem of the active cart against the catalogue, or none.
    std::optional<QString> cartAvailabilityIssue();

    // A checkout is running (the Checkout button is disabled meanwhile).
    bool checkoutInProgress() const { return _checkoutInProgress; }

signals:
    // One state change has ended: redraw once.
    void stateChanged();

private:
    using ProductGroup = sale_builders::SoldProduct;

    // Applies a queued cart sale to its business (the sale first among its
    // sales, the stock taken) and ends the sold session.
    void _applySale(const QString& businessId, const QString& soldSessionId, const SaleRecord& sale,
                    const QList<ProductGroup>& products, bool credit);
    // Stock and cost layers of the sold products, newest audit entries first.
    void _deductSoldInventory(BusinessWorkspace& business, const QList<ProductGroup>& groups,
                              const QString& reference, const rt::DateTime& instant);
    QCoro::Task<bool> _saveLocally(CheckoutUser user);
    // The availability and the amount received, before anything is costed;
    // none, with the cashier told why, when the sale cannot go on.
    std::optional<double> _amountToSettle(bool credit);
    // The confirmation with its "Print" action.
    void _confirm(const QString& reference, const QString& change, bool saved);
    // A receipt reference no sale of the business holds yet.
    QString newReceiptReference(const BusinessWorkspace& business, const rt::DateTime& instant);
    // None when nobody is signed in (the built-in demo workspaces).
    std::optional<CheckoutUser> signedInUser() const;
    // The receipt's issue as the session and the sale sessions state it now.
    sale_builders::ReceiptIssue receiptIssue(const QString& reference, PaymentMethod method,
                                             const QString& customerName, const rt::DateTime& instant) const;

    // What names a sale: its id, its receipt reference and when it was made.
    struct SaleNames {
        QString saleId{};
        QString reference{};
        rt::DateTime instant{};
    };
    // A sale whose queue write failed, under what it was drawn for (the
    // session and its cart, or the service). Pressing again for the same
    // thing makes the same sale, so a retry can never become a second one,
    // even when the failed write did reach the queue.
    struct UnsavedSale {
        QString key{};
        SaleNames names{};
    };
    // The names of `unsaved` when it was drawn for `key` and its reference
    // is still free in `business`, else new ones.
    SaleNames saleNamesFor(const std::optional<UnsavedSale>& unsaved, const QString& key,
                           const BusinessWorkspace& business);

    Services _services;
    CheckoutHost& _host;
    Notifier& _notifier;
    SaleSessions& _sessions;
    offline::SaleOutbox& _saleOutbox;
    offline::WorkspaceCache& _cache;
    bool _checkoutInProgress = false;
    std::optional<UnsavedSale> _unsavedCartSale;
    std::optional<UnsavedSale> _unsavedServiceSale;
    // The zone each sale's business date is taken in, kept from sale to sale.
    business_time::BusinessZone _businessZone;
    // Ends with the checkout; one that wakes after it stops quietly.
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::pos
