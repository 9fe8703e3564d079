#pragma once

#include "app/model/business_workspace.h"
#include "platform/runtime/date_time.h"

#include <QHash>
#include <QString>

namespace quorvel_app::pos {

// The customers of a business as the Customers page and the transaction
// window's add-customer action need them.
namespace customers {

// A new customer: id "customer-" + epoch milliseconds, the trimmed texts,
// created at `now` (local time).
Customer newCustomer(const QString& name, const QString& phone, const QString& email, const QString& address,
                     const rt::DateTime& now);

// Loaded sales per lower-cased receipt customer name; a sale without a
// receipt or with a blank name counts for "walk-in customer".
QHash<QString, qint64> saleCountsByName(const BusinessWorkspace& business);

// The row text under a customer's name: the phone, e-mail and address that
// are not empty, joined by " • ", else "Customer profile".
QString contactLine(const Customer& customer);

}  // namespace customers

}  // namespace quorvel_app::pos
