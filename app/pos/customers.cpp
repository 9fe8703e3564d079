/*
 * Builds customer records and the counts and texts shown with them from the values passed in;
 * adding a new customer to a business and saving it is left to the caller.
 */
#include "app/pos/customers.h"

#include "app/model/record_ids.h"

#include <QStringList>

namespace quorvel_app::pos {

namespace customers {

Customer newCustomer(const QString& name, const QString& phone, const QString& email, const QString& address,
                     const rt::DateTime& now) {
    Customer customer;
    customer.id = record_ids::stamped(u"customer-", now.millisecondsSinceEpoch());
    customer.name = name.trimmed();
    customer.phone = phone.trimmed();
    customer.email = email.trimmed();
    customer.address = address.trimmed();
    customer.created = now.toLocal();
    return customer;
}

QHash<QString, qint64> saleCountsByName(const BusinessWorkspace& business) {
    QHash<QString, qint64> counts;
    for (const SaleRecord& sale : business.recentSales) {
        QString name = sale.receipt ? sale.receipt->customerName : QString();
        if (name.trimmed().isEmpty()) name = QStringLiteral("Walk-in customer");
        // A lookup must lower-case the name as well: sales to "Ann" and "ANN" both count under
        // "ann". A name seen for the first time starts from 0.
        counts[name.toLower()] += 1;
    }
    return counts;
}

QString contactLine(const Customer& customer) {
    QStringList parts;
    for (const QString& part : {customer.phone, customer.email, customer.address})
        if (!part.isEmpty()) parts.append(part);
    return parts.isEmpty() ? QStringLiteral("Customer profile") : parts.join(QStringLiteral(" • "));
}

}  // namespace customers

}  // namespace quorvel_app::pos
