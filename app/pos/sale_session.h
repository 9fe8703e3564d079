#pragma once

#include "app/model/enumerations.h"
#include "app/model/product.h"
#include "platform/runtime/date_time.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app::pos {

// One line of a cart. Edits replace a line by a copy; only the line id is
// filled in on first use, so that every copy keeps the same id.
struct CartLine {
    Product product{};
    QString lineId{};  // empty until first asked for
    PricingType pricingType = PricingType::retail;
    qint64 quantity = 1;
    double unitPrice = 0.0;
    double discountPercent = 0.0;  // 0 to 100
    double discountAmount = 0.0;   // per unit; used only while discountPercent is not above 0
    // Stands in for object identity: copies made by copyWith keep it, so an
    // edit finds "its" line even when two lines look alike. 0 = not in a cart.
    quint64 identity = 0;

    double grossTotal() const;
    double discount() const;
    double total() const;
    // What receipts, totals and reports add up: the total rounded to the
    // currency's minor units (`digits` after the point), and the discount as
    // the rounded gross total less that, so that the two add up.
    double roundedTotal(int digits) const;
    double roundedDiscount(int digits) const;

    // "<product code>-<epoch microseconds>" made once; later calls return the same id.
    const QString& ensureLineId(qint64 epochMicros);

    struct Changes {
        std::optional<qint64> quantity{};
        std::optional<double> unitPrice{};
        std::optional<double> discountPercent{};
        std::optional<double> discountAmount{};
    };
    // Keeps product, pricing type and line id (created first when missing).
    CartLine copyWith(const Changes& changes, qint64 epochMicros);
};

// One open cash sale; held in memory only.
struct SaleSession {
    QString id{};
    QString label{};
    QString customerName = QStringLiteral("Cash Customer");
    QString customerCode{};
    QList<CartLine> lines{};
    SaleSessionState state = SaleSessionState::active;
    rt::DateTime saleDate{};
    QString documentType = QStringLiteral("Sales Order");
    QString orderNumber{};
    QString invoiceReference{};
    QString saleReference{};
    double amountPaid = 0.0;
    bool amountPaidAuto = true;
    PaymentMethod paymentMethod = PaymentMethod::cashSale;
    QString downPaymentMethod = QStringLiteral("Cash");
    CashSaleWindowSection section = CashSaleWindowSection::details;
    std::optional<PricingType> pricingType{};  // none means retail

    double total(int digits) const;  // sum of the rounded line totals, before taxes
    qint64 itemCount() const;  // sum of the line quantities
    QString displayName() const;
};

// The sale just completed, as the transaction window keeps it in view (the
// change due above all) until the cashier starts the next sale.
struct CompletedSale {
    QString reference{};  // the receipt's
    double total = 0.0;
    double amountPaid = 0.0;
    double change = 0.0;  // 0 when nothing is due back
    bool credit = false;  // a credit sale owes the rest instead of getting change
};

}  // namespace quorvel_app::pos
