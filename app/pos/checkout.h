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
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class SaleOutbox;
class WorkspaceCache;

// The signed-in user as the checkout needs it.
struct CheckoutUser {
    QString userId{};
    QString ownerId{};
};

// What the checkout needs from the home page that owns it.
class CheckoutHost {
public:
    virtual ~CheckoutHost() = default;

    // The business with this id; null when it is gone.
    virtual const BusinessWorkspace* businessById(const QString& businessId) const = 0;
    // The one way an operation changes a business: applies `change` to the
    // business with that id and tells every page showing `kinds` of it; false,
    // with nothing run, when it is gone. An operation captures the id when it
    // starts, so a change after a wait never lands in another business.
    virtual bool editBusiness(const QString& businessId, RecordKinds kinds,
                              const std::function<void(BusinessWorkspace&)>& change) = 0;
    // None when nobody is signed in (the built-in demo workspaces).
    virtual std::optional<CheckoutUser> signedInUser() const = 0;
    virtual QString cashierName() const = 0;         // "Main Counter" when nobody is signed in
    virtual QString printerLabel() const = 0;        // the printer name field, as typed
    virtual QString settingsCurrency() const = 0;    // the settings form's currency choice
    virtual bool isOffline() const = 0;
    // Every workspace of the page, all businesses, for the local save.
    virtual QList<BusinessWorkspace> workspaces() const = 0;
    // A whole-workspace save is still owed to the cloud.
    virtual bool hasPendingWorkspaceSave() const = 0;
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
    // One state change has ended: redraw once.
    virtual void checkoutStateChanged() = 0;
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
class Checkout {
public:
    // Everything passed must outlive the checkout. `random` should be
    // rt::SecureRandom outside tests.
    // What the cashier is told goes to `notifier`'s cash-sale messages, which
    // the transaction window, standing in front of the main window, shows too.
    Checkout(CheckoutHost& host, stallwick_app::Notifier& notifier, SaleSessions& sessions, SaleOutbox& saleOutbox,
             WorkspaceCache& cache, rt::Clock& clock, rt::RandomSource& random);
    ~Checkout();
    Checkout(const Checkout&) = delete;
    Checkout& operator=(const Checkout&) = delete;

    // Completes when the checkout has ended, also when it was refused; never
    // fails for a refused or unsaved sale, it reports by messages instead.
    QCoro::Task<> _checkout();
    // Records a service sale the way a cart sale is recorded, without stock:
    // queued durably first, then put first among the business's sales and
    // saved on this device. The receipt reference; none when nothing was
    // collected, the business is gone or the queue write failed (a message
    // says so).
    QCoro::Task<std::optional<QString>> recordServiceSale(ServiceSale service);
    // The first problem of the active cart against the catalogue, or none.
    std::optional<QString> _cartAvailabilityIssue();

    // A checkout is running (the Checkout button is disabled meanwhile).
    bool checkoutInProgress() const { return _checkoutInProgress; }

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
    // A receipt reference no sale of the business holds yet.
    QString newReceiptReference(const BusinessWorkspace& business, const rt::DateTime& instant);

    CheckoutHost& _host;
    stallwick_app::Notifier& _notifier;
    SaleSessions& _sessions;
    SaleOutbox& _saleOutbox;
    WorkspaceCache& _cache;
    rt::Clock& _clock;
    rt::RandomSource& _random;
    bool _checkoutInProgress = false;
    // The zone each sale's business date is taken in, kept from sale to sale.
    business_time::BusinessZone _businessZone;
    // Ends with the checkout; one that wakes after it stops quietly.
    rt::Lifetime _lifetime;
};
