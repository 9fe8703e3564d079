#pragma once

#include "app/model/parties.h"
#include "app/model/sale_record.h"
#include "app/state/shared_services.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

namespace quorvel_app {
class Notifier;
}  // namespace quorvel_app
namespace quorvel_app {
class SessionState;
class WorkspacePersistence;
class WorkspacesState;
}  // namespace quorvel_app

namespace quorvel_app::pos {

class Checkout;
class SaleSessions;

class ReceiptPrinting;

// The point-of-sale operations the pages and the transaction window need
// beyond the sessions, checkout, returns and printing: the window's actions,
// customers, credit payments and receipts of loaded sales. The home state
// owns one.
class PointOfSale : public QObject {
    Q_OBJECT
public:
    // What the point of sale has of its own beside the shared services.
    struct Setup {
        SaleSessions& sessions;
        Checkout& checkout;
        ReceiptPrinting& printing;
        // "<code> <amount>" in the active business's currency.
        std::function<QString(double)> formatCurrency;
    };

    PointOfSale(const SharedServices& services, Setup setup, QObject* parent = nullptr);
    ~PointOfSale() override;

    // One action of the transaction window, applied to the active sale.
    QCoro::Task<> handleCashSalePopupAction(QString actionJson);

    // Adds the customer to the active business and saves it; none (and the
    // list as before) when the save failed.
    QCoro::Task<std::optional<Customer>> createCustomer(QString name, QString phone, QString email, QString address);
    // The customer the main window's "Add Customer" dialog added for the sale
    // the transaction window asked from (addCustomerDialogRequested): it
    // becomes that sale's customer while that sale is still the active one.
    void useNewCustomerFor(const QString& businessId, const QString& saleSessionId,
                           const std::optional<Customer>& customer);

    // The owner, or staff with the pointOfSale permission.
    bool canRecordCreditPayments() const;
    bool signedInIsOwner() const;
    // Appends the payment to the sale as loaded now and saves that sale; a
    // failed save puts the sale back.
    QCoro::Task<> recordCreditPayment(SaleRecord sale, CreditPaymentRecord payment);

    // The sale's receipt becomes the last receipt, printed with what the
    // sale owes now.
    void setLastReceiptOf(const SaleRecord& sale);
    QCoro::Task<> printSaleReceipt(SaleRecord sale);
    // The loaded sale of the active business with this receipt's sale, when there is one.
    std::optional<SaleRecord> loadedSaleOf(const ReceiptData& receipt) const;

    QString formatCurrency(double amount) const { return _d.formatCurrency(amount); }
    rt::Clock& clock() const { return _s.clock; }

signals:
    // Sales, receipts or the printing state changed.
    void salesStateChanged();
    // The transaction window's add-customer action came without a name: the
    // main window opens its "Add Customer" dialog for that sale.
    void addCustomerDialogRequested(const QString& businessId, const QString& saleSessionId);

private:
    SharedServices _s;
    Setup _d;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::pos
