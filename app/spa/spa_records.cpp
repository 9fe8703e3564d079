/*
 * Turns ids, amounts and instants into the texts the spa shows, and holds the preset categories.
 * The name lookups share one search, and a null workspace or an id with no record gives a fixed
 * fallback text. Nothing here changes a workspace; the category list is the one thing kept between
 * calls.
 */
#include "app/spa/spa_records.h"

#include "app/model/record_ids.h"

#include "app/model/currency_text.h"

#include <QDateTime>

#include <algorithm>

namespace quorvel_app::spa {

namespace spa_records {

namespace {

// The result points into the list itself, so it holds only until that list changes; the callers
// copy the name out at once.
template <typename Record>
const Record* byId(const QList<Record>& records, const QString& id) {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
    return found == records.end() ? nullptr : &*found;
}

}  // namespace

QString newSpaId(const QString& kind, const rt::Clock& clock) {
    return record_ids::stamped(QString(kind + QLatin1Char('-')), clock.epochMicros());
}

QString serviceName(const BusinessWorkspace* business, const QString& id) {
    const SpaService* service = business ? byId(business->spaServices, id) : nullptr;
    return service ? service->name : QStringLiteral("Unknown service");
}

QString staffName(const BusinessWorkspace* business, const QString& id) {
    const SpaStaffProfile* staff = business ? byId(business->spaStaff, id) : nullptr;
    return staff ? staff->name : QStringLiteral("Unassigned");
}

QString resourceName(const BusinessWorkspace* business, const QString& id) {
    const SpaResource* resource = business ? byId(business->spaResources, id) : nullptr;
    return resource ? resource->name : QStringLiteral("No room");
}

bool isAvailable(const SpaResource& resource) { return resource.active && !resource.underMaintenance; }

const QStringList& serviceCategories() {
    // Built on the first call and shared afterwards, so the returned reference stays valid. The
    // service form shows a category missing from this list as a custom one, so rewording an entry
    // moves services saved under the old text there.
    static const QStringList kCategories{
        QStringLiteral("Massage"),         QStringLiteral("Facial & Skincare"),  QStringLiteral("Hair"),
        QStringLiteral("Nails"),           QStringLiteral("Waxing & Hair Removal"), QStringLiteral("Body Treatments"),
        QStringLiteral("Makeup"),          QStringLiteral("Barbering & Grooming"), QStringLiteral("Wellness & Therapy"),
        QStringLiteral("Packages & Bundles"), QStringLiteral("Other"),
    };
    return kCategories;
}

// Must match the list's last entry exactly, since the service form compares categories with this
// text to decide whether a custom one is needed.
QString otherCategory() { return QStringLiteral("Other"); }

QString formatCurrency(const BusinessWorkspace* business, double amount) {
    const QString currency = business ? business->currency.trimmed() : QString();
    return quorvel_app::formatCurrencyDisplay(currency.isEmpty() ? QStringLiteral("KES") : currency, amount);
}

QString formatDateTime(const rt::DateTime& value) {
    return value.toQDateTime().toLocalTime().toString(QStringLiteral("dd / MM / yyyy HH:mm"));
}

QString formatTime(const rt::DateTime& value) {
    return value.toQDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString minutesText(qint64 minutes) {
    // Each part is padded to two digits: 545 is 9 hours and 5 minutes and gives "09:05".
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace spa_records

}  // namespace quorvel_app::spa
