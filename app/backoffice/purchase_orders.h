#pragma once

// Purchase orders of the active business: labels and lookups the pages share,
// creating and editing orders, and the binding of an order dialog to the
// business and user it was opened for.

#include "app/model/business_workspace.h"
#include "app/model/product.h"
#include "app/model/purchasing.h"
#include "app/state/shared_services.h"
#include "platform/runtime/date_time.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace quorvel_app::backoffice {

namespace purchase_rules {

// ordered while nothing is received, partiallyReceived while any line has
// less than it orders (units beyond another line, which a till holding an
// older copy may have ordered down, make up for nothing), received otherwise.
PurchaseOrderStatus statusOf(const QList<POLine>& lines);

// A line of the Receiving Queue's order details: "<product> x<ordered>", then
// " | Shop <a> | Warehouse <b>" once something was received, then
// " | Earlier receipts <n>" for received stock that no receipt accounts for,
// then " @ <unit price>".
QString queueLineText(const PurchaseOrder& order, const POLine& line, const QString& unitPrice);

// The shortest text that reads back as the same price, ".0" for whole amounts.
QString priceText(double price);
// A whole number from the trimmed text; none when it is not one.
std::optional<qint64> readQuantity(const QString& text);
// A finite price above 0 read with the amount parser; none otherwise.
std::optional<double> readPrice(const QString& text);
// A due date typed as an ISO-8601 date (local midnight) or date-time.
std::optional<rt::DateTime> readDueDate(const QString& text);
// The order's due date as its device-local calendar date, "YYYY-MM-DD".
QString dueDateText(const std::optional<rt::DateTime>& dueDate);

// The catalogue product of an order line: the product its code names, as
// the till finds it (BusinessWorkspace::indexOfProductWithCode), when the
// line has a code, else by trimmed lower-case name.
std::optional<qsizetype> findProductForPurchaseLine(const BusinessWorkspace& business, const POLine& line);
// The products whose name, code, category, description and tags contain the
// trimmed lower-case search; every product for an empty search.
bool matchesCreateSearch(const Product& product, const QString& search);

inline const QString kEnterQuantity = QStringLiteral("Enter a quantity for at least one product.");
inline const QString kAddProduct = QStringLiteral("Add at least one product.");
inline const QString kEnterDueDate = QStringLiteral("Enter a valid due date.");
inline const QString kOtherBusiness =
    QStringLiteral("This purchase order was opened for another business or user and was not saved.");
inline const QString kOrderGone = QStringLiteral("This purchase order is no longer loaded and was not saved.");

}  // namespace purchase_rules

// Who an order dialog belongs to. A dialog parked across a business switch
// or a sign-out must not save into whatever is active when it comes back.
struct DialogOwner {
    QString businessId;
    std::optional<QString> userId;

    friend bool operator==(const DialogOwner&, const DialogOwner&) = default;
};

// A validation outcome: an error to show (with its duration when it is a
// floating message rather than the dialog's own text), or nothing.
struct OrderProblem {
    QString message;
    std::optional<int> durationMs{};
};

// What the create dialog holds for one product row.
struct CreateOrderRow {
    Product product;
    QString quantityText{};
    QString priceText{};
};

struct CreateOrderForm {
    std::optional<QString> supplierId{};
    PurchasePaymentType paymentType = PurchasePaymentType::cash;
    QString dueDateText{};
    QList<CreateOrderRow> rows;  // in the order their rows were first drawn
    std::optional<QString> orderId{};  // made at the first save attempt, kept for retries
};

// What the edit dialog holds for one line.
struct EditOrderRow {
    QString productCode;
    QString productName;
    QString quantityText;
    QString priceText;
};

struct EditOrderForm {
    QString orderId;
    std::optional<QString> supplierId{};
    PurchasePaymentType paymentType = PurchasePaymentType::cash;
    QString dueDateText{};
    QList<EditOrderRow> rows;
};

class PurchaseOrders {
public:
    // The services must outlive this object.
    explicit PurchaseOrders(const OperationServices& services);

    DialogOwner currentOwner();
    // The problem to show when the dialog's owner is not the active one.
    std::optional<OrderProblem> ownerProblem(const DialogOwner& owner);

    // The running total of the create dialog: rows with a quantity above 0.
    static double createTotal(const CreateOrderForm& form);
    // Builds the new order or says what is wrong. Gives the form its order id
    // on the first call, so a retry replaces the order instead of adding one.
    std::variant<PurchaseOrder, OrderProblem> composeNewOrder(CreateOrderForm& form);
    // Builds the edited order from the form and the order as the business
    // holds it now: receipts and received quantities are never older than
    // the business's own, whatever arrived while the dialog was open.
    std::variant<PurchaseOrder, OrderProblem> composeEditedOrder(const EditOrderForm& form);

    // Puts the order into the active business (a new one at the front, or in
    // place of the one with its id) and saves it. True when saved.
    QCoro::Task<bool> saveOrder(PurchaseOrder order, DialogOwner owner);

    static EditOrderForm editFormFor(const PurchaseOrder& order);

private:
    OperationServices _s;
};

}  // namespace quorvel_app::backoffice
