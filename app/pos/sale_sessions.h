#pragma once

#include "app/pos/sale_session.h"

#include "app/model/business_workspace.h"
#include "app/model/currency_text.h"
#include "app/model/notifier.h"
#include "platform/runtime/clock.h"

namespace quorvel_app {
class WorkspacesState;
}

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

// The cash-sale form of the home page: the active session's header as the
// cashier edits it (only through the transaction window).
struct CashSaleForm {
    QString customerName = QStringLiteral("Cash Customer");
    QString customerCode = QStringLiteral("CUST0001");
    QString orderNumber{};
    QString invoiceReference{};
    QString saleReference{};
    QString amountPaidText{};  // as typed
    rt::DateTime saleDate{};
    QString documentType = QStringLiteral("Sales Order");
    PaymentMethod paymentMethod = PaymentMethod::cashSale;
    // How the part of a credit sale paid at the till is paid ("Cash", the
    // mobile-money label, "Card", "Bank Transfer").
    QString downPaymentMethod = QStringLiteral("Cash");
    bool amountPaidAuto = true;  // the amount field is under program control
    CashSaleWindowSection section = CashSaleWindowSection::details;
};

// A tax of the active cart; taxes are exclusive, each on the whole subtotal.
// Fields of the cash-sale form to set; those left empty stay.
struct CashSaleFormEdit {
    std::optional<QString> customerName{};
    std::optional<QString> customerCode{};
    std::optional<QString> orderNumber{};
    std::optional<QString> invoiceReference{};
    std::optional<QString> saleReference{};
    std::optional<QString> documentType{};
    std::optional<QString> amountPaidText{};
    std::optional<bool> amountPaidAuto{};
    std::optional<QString> downPaymentMethod{};
    std::optional<CashSaleWindowSection> section{};
};

struct ConfiguredTax {
    QString name{};
    double percentage = 0.0;
    double amount = 0.0;

    friend bool operator==(const ConfiguredTax&, const ConfiguredTax&) = default;
};

// The open cash sales of every business, the cash-sale form and the
// transaction-window flags. All operations work on the active business; what
// the cashier is told goes through the notifier to both windows. The
// transaction window's link follows the window signals.
class SaleSessions : public QObject {
    Q_OBJECT
public:
    // The default of the display currency, while the business has none.
    static inline const QString kDefaultCurrency = QString::fromLatin1(kDefaultCurrencyDisplay);

    SaleSessions(const WorkspacesState& workspaces, Notifier& notifier,
                 rt::Clock& clock, QObject* parent = nullptr);

    // --- sessions of the active business (made on the first look at a business, with one closed session) ---
    const QList<SaleSession>& saleSessions() const;
    QString activeSaleSessionId() const;
    const SaleSession& activeSaleSession() const;
    QList<SaleSession> minimizedSaleSessions() const;
    const QList<CartLine>& cart() const;
    qint64 cartItems() const;

    // --- totals of the active cart, each rounded to the currency's minor units ---
    int minorDigits() const;  // of the display currency
    double lineTotal(const CartLine& line) const;
    double subtotal() const;  // the sum of the rounded line totals
    QList<ConfiguredTax> configuredTaxes() const;
    double tax() const;
    double total() const;
    // The amount typed; without one, the total for a method that is paid to
    // the amount due (card, mobile money, bank transfer, split), else 0. 0
    // for an amount that cannot be read.
    double cashSaleAmountPaid() const;
    double cashSaleChangeBalance() const;  // negative while the amount falls short
    // Whether an empty amount means the whole total: a card, mobile-money or
    // bank payment pays the exact amount. Cash, credit and a split payment
    // (parts the cashier adds up) are asked for their amount.
    static bool paysTheTotal(PaymentMethod method);
    // The business's currency, else `settingsCurrency` (the settings form's choice).
    QString displayCurrency(const QString& settingsCurrency) const;
    QString mobileMoneyLabel() const;
    QString paymentMethodLabel(PaymentMethod method) const;
    static std::optional<PaymentMethod> paymentMethodFromLabel(const QString& label);
    static QString formatCashSaleDate(const rt::DateTime& date);

    // --- form and life cycle ---
    SaleSession newSaleSession();
    void saveActiveSaleSessionDetails();
    void loadActiveSaleSessionDetails();
    QString nextCashSaleOrderNumber() const;
    void resetCashSaleDraft();
    void createSaleSession(bool openWindow = true);
    void startNewCashSale();
    // The transaction window's link calls this when the window cannot be shown.
    void reportCashSaleWindowBlocked();
    // A chip of the dock; an id that is not a session of the business does nothing.
    void activateSaleSession(const QString& sessionId);
    void minimizeActiveTransaction(bool hideWindow = true);
    void closeCashSaleWindow();
    // Restores the active session when it is minimized; false (nothing done) otherwise.
    bool restoreActiveTransaction();
    // After a checkout: drops the sold session and opens the next one, which
    // the transaction window shows at once with `completed` until its first
    // item, so the cashier can scan the next sale straight away.
    void replaceSoldSaleSession(const QString& soldSessionId, std::optional<CompletedSale> completed = std::nullopt);
    // The sale completed just before the active session, while that session
    // is still empty; none once the next sale has started.
    std::optional<CompletedSale> completedSaleShown() const;
    // The sold session of a business that is no longer the active one: it goes,
    // so its cart cannot be sold a second time when that business comes back.
    void discardSoldSaleSession(const QString& businessId, const QString& soldSessionId);
    // Logout: every business starts again with session number 1.
    void clearAllSaleSessions();
    // Products deleted from a business's catalogue leave every open cart of
    // that business, so none of them can be sold any more; the transaction
    // window gets the cart as it is now.
    void removeDeletedProducts(const QString& businessId, const QList<Product>& deleted);

    // --- cart edits ---
    bool addProduct(const Product& product, qint64 quantity = 1);
    void updateQuantity(const CartLine& line, qint64 quantity);
    void updateUnitPrice(const CartLine& line, double price);
    void updateLineDiscount(const CartLine& line, double amount, double percent);
    void setActiveSalePricingType(PricingType pricingType);
    void deleteCashSaleLines();
    void clearCashSaleHeaderForm();
    void refreshAmountPaidForSaleType(bool force = false);
    // Header fields of the form, as the transaction window sends them: each
    // given one is set, then the form is saved into the active session.
    void editForm(const CashSaleFormEdit& edit);
    // A new payment method: the amount field goes back to the program.
    void setPaymentMethod(PaymentMethod method);
    // The active cart emptied without a word (a new branch starts with none).
    void clearActiveCart();
    // Gives the line its id when it has none yet (the snapshot does this) and returns it.
    QString ensureLineId(const CartLine& line);

    // Two products are the same when both trimmed codes are non-empty and
    // equal; without a code, only a product equal in every field.
    static bool isSameProduct(const Product& a, const Product& b);
    // The position of the first catalogue product that is the same as `product`; -1 when none.
    static qsizetype catalogueIndex(const BusinessWorkspace& business, const Product& product);

    const BusinessWorkspace* activeBusiness() const;
    rt::Clock& clock() const { return _clock; }
    Notifier& notifier() const { return _notifier; }
    const CashSaleForm& form() const { return _form; }

    // The transaction window is shown / minimised to the dock.
    bool cashSaleWindowVisible() const { return _cashSaleWindowVisible; }
    bool cashSaleWindowMinimized() const { return _cashSaleWindowMinimized; }
    // Print the receipt of every completed sale without asking.
    bool autoPrintReceipt() const { return _autoPrintReceipt; }
    void setAutoPrintReceipt(bool automatic) { _autoPrintReceipt = automatic; }

    // For the other sale operations: anything the window shows may have
    // changed (a fresh snapshot goes to it); the sale alone changed; one state
    // change has ended.
    void pushSnapshot() { emit snapshotRequested(); }
    void pushSale() { emit saleChanged(); }
    void hideWindow() { emit windowHideRequested(); }
    void changed();

signals:
    // Show the transaction window with a fresh snapshot (the link calls
    // reportCashSaleWindowBlocked when it cannot).
    void windowOpenRequested();
    // Push a fresh snapshot of everything the window shows.
    void snapshotRequested();
    // Push the sale alone: the catalogue did not change.
    void saleChanged();
    void windowHideRequested();
    // One state change has ended: redraw once.
    void stateChanged();

private:
    QString businessId() const;
    // The active business's sessions, made on the first look.
    QList<SaleSession>& sessionsOfActive();
    SaleSession& activeSession();
    void setActiveSaleSessionId(const QString& id);
    const Product* catalogueProduct(const Product& product) const;
    CartLine* lineByIdentity(const CartLine& line);
    qint64 lineIdMicros(const CartLine& line);

    const WorkspacesState& _workspaces;
    Notifier& _notifier;
    rt::Clock& _clock;
    CashSaleForm _form;
    QHash<QString, QList<SaleSession>> _saleSessionsByBusiness;
    QHash<QString, QString> _activeSaleSessionIds;
    QHash<QString, qint64> _saleSessionCounters;
    quint64 _nextLineIdentity = 1;
    bool _cashSaleWindowVisible = false;
    bool _cashSaleWindowMinimized = false;
    bool _autoPrintReceipt = false;
    // The last completed sale and the session that followed it.
    struct CompletedSaleOf {
        QString businessId;
        QString nextSessionId;
        CompletedSale sale;
    };
    std::optional<CompletedSaleOf> _completedSale;
};

}  // namespace quorvel_app::pos
