#pragma once

#include "app/model/business_workspace.h"
#include "app/model/spa_models.h"
#include "platform/runtime/clock.h"

#include <QString>
#include <QStringList>

namespace quorvel_app::spa {

// The small rules every spa screen shares: record ids, the names shown for
// ids, the service categories and the "HH:MM" form of working minutes.
namespace spa_records {

// "<kind>-<now in epoch microseconds>" ("resource", "staff", "service", "appointment").
QString newSpaId(const QString& kind, const rt::Clock& clock);

// The name of the first record with that id in `business` (null counts as
// empty), else "Unknown service", "Unassigned" and "No room".
QString serviceName(const BusinessWorkspace* business, const QString& id);
QString staffName(const BusinessWorkspace* business, const QString& id);
QString resourceName(const BusinessWorkspace* business, const QString& id);

// A room or resource can be booked: active and not under maintenance.
bool isAvailable(const SpaResource& resource);

// The preset categories, in menu order; the last is "Other".
const QStringList& serviceCategories();
QString otherCategory();

// "<currency code> <amount>" at two decimals in the business's display
// currency ("KES" when it names none).
QString formatCurrency(const BusinessWorkspace* business, double amount);

// An instant in the computer's local time as "dd / MM / yyyy HH:mm".
QString formatDateTime(const rt::DateTime& value);
// Its time of day alone, "HH:mm", whatever the system's locale writes.
QString formatTime(const rt::DateTime& value);

// Minutes after midnight as two-digit hours, ":", two-digit minutes; hours
// past 23 are written as they are (1500 -> "25:00").
QString minutesText(qint64 minutes);

}  // namespace spa_records

}  // namespace quorvel_app::spa
