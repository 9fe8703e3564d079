#pragma once

#include "app/model/enumerations.h"
#include "app/pos/sale_session.h"
#include "app/pos/transaction_window_protocol.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

class SaleSessions;

// The three messages between the main window and the transaction window,
// each one JSON object sent as text: snapshot (main -> window), action
// (window -> main) and feedback (main -> window). The catalogue travels in
// messages of its own (transaction_window_catalogue).

// --- snapshot, as the transaction window reads it ---
// Every key is optional with a default; a key of the wrong kind fails the
// reader with rt::TypeError, which makes the whole snapshot unreadable.

struct CashSalePopupTaxSnapshot {
    QString name = QStringLiteral("Tax");
    double percentage = 0.0;
    double amount = 0.0;

    static CashSalePopupTaxSnapshot fromMap(const rt::Map& map);
    friend bool operator==(const CashSalePopupTaxSnapshot&, const CashSalePopupTaxSnapshot&) = default;
};

struct CashSalePopupCatalogItem {
    QString name = QStringLiteral("Item");
    QString code{};
    QString barcode{};
    QString category = QStringLiteral("General");
    double unitPrice = 0.0;
    double retailPrice = 0.0;
    std::optional<double> wholesalePrice{};
    double discountPercent = 0.0;
    double discountAmount = 0.0;
    qint64 stockQuantity = 0;

    static CashSalePopupCatalogItem fromMap(const rt::Map& map);
    friend bool operator==(const CashSalePopupCatalogItem&, const CashSalePopupCatalogItem&) = default;
};

struct CashSalePopupCustomerSnapshot {
    QString id{};
    QString name = QStringLiteral("Unnamed customer");
    QString phone{};
    QString email{};

    static CashSalePopupCustomerSnapshot fromMap(const rt::Map& map);
    friend bool operator==(const CashSalePopupCustomerSnapshot&, const CashSalePopupCustomerSnapshot&) = default;
};

struct CashSalePopupItemSnapshot {
    QString lineId{};
    PricingType pricingType = PricingType::retail;
    QString name = QStringLiteral("Item");
    QString code{};
    qint64 quantity = 0;
    double unitPrice = 0.0;
    double discountPercent = 0.0;
    double discountAmount = 0.0;
    double total = 0.0;

    static CashSalePopupItemSnapshot fromMap(const rt::Map& map);
    friend bool operator==(const CashSalePopupItemSnapshot&, const CashSalePopupItemSnapshot&) = default;
};

struct CashSalePopupSnapshot {
    QString businessName = QStringLiteral("Quorvel POS");
    bool useLightTheme = true;  // every start begins light
    QString currencyDisplay = QStringLiteral("KES");
    QString customerName = QStringLiteral("Cash Customer");
    QString customerCode = QStringLiteral("CUST0001");
    QString orderNumber{};
    QString invoiceReference{};
    QString saleReference{};
    QString amountPaidText{};
    double amountPaid = 0.0;
    bool autoPrintReceipt = false;
    QString paymentMethod = QStringLiteral("Cash");
    QString downPaymentMethod = QStringLiteral("Cash");  // of what a credit sale pays at the till
    QString mobileMoneyLabel = QStringLiteral("Mobile Money");
    QString documentType = QStringLiteral("Sales Order");
    PricingType pricingType = PricingType::retail;
    QString sectionName = QStringLiteral("details");
    qint64 cartItems = 0;
    double subtotal = 0.0;
    double tax = 0.0;
    QList<CashSalePopupTaxSnapshot> taxes{};
    double total = 0.0;
    qint64 catalogueRevision = 0;  // of the catalogue it goes with (transaction_window_catalogue)
    QList<CashSalePopupCustomerSnapshot> customers{};
    QList<CashSalePopupItemSnapshot> items{};
    QString saleSessionId{};  // the sale the snapshot shows; actions send it back
    // The sale completed just before this one, while this one is still empty.
    std::optional<CompletedSale> completedSale{};

    // None for blank or malformed text, a value that is not an object, or a
    // key of the wrong kind (also one of the keys that are checked and dropped).
    static std::optional<CashSalePopupSnapshot> tryParse(const QString& text);
    static CashSalePopupSnapshot fromMap(const rt::Map& map);  // throws rt::TypeError
};

// --- action: the transaction window writes it, the main window reads it ---

// The keys an action carries beyond its "type", in the order they are sent:
// the window's header fields as they are at the moment of sending (with
// every action), the keys of the action's own, then the sale it was meant
// for. Each is read on its own: a key of the wrong kind reads as missing.
struct CashSalePopupActionFields {
    std::optional<QString> documentType{};
    std::optional<QString> customerName{};
    std::optional<QString> customerCode{};
    std::optional<QString> orderNumber{};
    std::optional<QString> invoiceReference{};
    std::optional<QString> saleReference{};
    std::optional<QString> amountPaidText{};
    std::optional<double> amountPaid{};  // finite; the window refuses anything else before sending
    std::optional<QString> sectionName{};
    std::optional<QString> sentAt{};  // the window's local time (messageTime)
    std::optional<QString> lineId{};
    std::optional<QString> productCode{};
    std::optional<double> quantity{};  // sent as a whole number
    std::optional<double> unitPrice{};
    std::optional<double> discountPercent{};
    std::optional<double> discountAmount{};
    std::optional<QString> pricingType{};
    std::optional<QString> paymentMethod{};
    std::optional<QString> newCustomerName{};
    std::optional<QString> newCustomerPhone{};
    std::optional<QString> newCustomerEmail{};
    std::optional<QString> newCustomerAddress{};
    // "printReceipt": the receipt the window shows as completed.
    std::optional<QString> receiptReference{};
    std::optional<bool> amountPaidEdited{};
    std::optional<bool> autoPrintReceipt{};
    std::optional<QString> downPaymentMethod{};
    std::optional<bool> native{};  // a window event the host reported
    // The sale of the snapshot the window acted on; none from a window that does not send it.
    std::optional<QString> saleSessionId{};
};

struct CashSalePopupAction {
    QString name{};  // the "type" as sent, never empty
    // None for a type this version does not know (a newer window's).
    std::optional<transaction_window_protocol::ActionType> type{};
    CashSalePopupActionFields fields{};

    // None when the text is not a JSON object or has no non-empty "type".
    static std::optional<CashSalePopupAction> tryParse(const QString& text);
};

namespace transaction_window_messages {

// The action's JSON text: "type", then the fields that hold a value, in
// their order.
QString buildCashSalePopupActionJson(transaction_window_protocol::ActionType type,
                                     const CashSalePopupActionFields& fields);

// What the snapshot needs beyond the sessions and the active business.
struct SnapshotInputs {
    bool useLightTheme = true;
    QString settingsCurrency = QStringLiteral("KES");  // used when the business has no currency
    qint64 catalogueRevision = 0;
};

// The snapshot of the active business and session. Lines without an id get
// one now, so the window can name them in its actions.
rt::Map buildCashSalePopupSnapshot(SaleSessions& sessions, const SnapshotInputs& inputs);
QString buildCashSalePopupSnapshotJson(SaleSessions& sessions, const SnapshotInputs& inputs);

// {"message", "sentAt"} with the local time of `now`.
QString buildCashSaleFeedbackJson(const QString& message, const rt::DateTime& now);

// The local time as the messages carry it: YYYY-MM-DDTHH:MM:SS.mmm[uuu], no zone.
QString messageTime(const rt::DateTime& now);

// Told to the cashier when an action names another sale than the active one.
extern const QString kStaleActionMessage;

// What the caller still has to await after applyCashSalePopupAction.
enum class ActionFollowUp {
    none,         // applied (snapshot already pushed when one was due) or ignored
    checkout,     // snapshot pushed; await the checkout, then push a snapshot
    addCustomer,  // await the customer (created from the action's fields, or the dialog), then
                  // applyPickedCustomer when one results, then push a snapshot
    printReceipt,  // print the last receipt when it is the one the window named
};

// Applies one action of the transaction window to the active session; the
// page must still be shown (the caller checks).
ActionFollowUp applyCashSalePopupAction(SaleSessions& sessions, const CashSalePopupAction& action);

// A customer picked or created from the transaction window becomes the sale's customer.
void applyPickedCustomer(SaleSessions& sessions, const QString& name, const QString& id);

}  // namespace transaction_window_messages

}  // namespace quorvel_app::pos
