/*
 * Turns a business into a public booking profile in the cloud and answers the link clients open.
 * The free functions form the site's base address, encode the business id into the link and reduce
 * a workspace to its publishable fields. SpaBookingPublisher::publish checks the connection first
 * and the business second, then writes the profile under a time limit. The publisher may be gone
 * when that wait ends, so a lifetime token guards the later uses of its members.
 */
#include "app/spa/spa_booking_link.h"
#include "app/model/notifier.h"

#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/model/currency_text.h"
#include "platform/cloud_client/field_value.h"
#include "platform/runtime/async.h"
#include "platform/runtime/errors.h"
#include "platform/runtime/logger.h"

namespace quorvel_app::spa {

namespace spa_booking_link {

QString bookingSiteBase(const QProcessEnvironment& environment) {
    // Trimming first makes a value of only spaces count as unset, so the default site applies.
    QString base = environment.value(QStringLiteral("QUORVEL_BOOKING_SITE")).trimmed();
    if (base.isEmpty()) base = QString::fromLatin1(kDefaultBookingSite);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QString encodeUriComponent(const QString& text) {
    static const QByteArray kUnreserved = QByteArrayLiteral("-_.!~*'()");
    QString encoded;
    // Works on UTF-8 bytes, not characters: é is the bytes C3 A9 and becomes %C3%A9. A slash in an
    // id becomes %2F, which keeps the id a single path segment.
    for (const char byte : text.toUtf8()) {
        // char may be signed; without the cast a byte such as C3 would be negative and give the
        // wrong hex digits.
        const auto c = static_cast<unsigned char>(byte);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           kUnreserved.contains(static_cast<char>(c));
        if (plain)
            encoded.append(QLatin1Char(static_cast<char>(c)));
        else
            encoded.append(QStringLiteral("%%1").arg(c, 2, 16, QLatin1Char('0')).toUpper());
    }
    return encoded;
}

QString bookingLink(const QString& siteBase, const QString& businessId) {
    return siteBase + QStringLiteral("/book/") + encodeUriComponent(businessId);
}

bool canPublish(const BusinessWorkspace& business) {
    const bool service = std::any_of(business.spaServices.begin(), business.spaServices.end(),
                                     [](const SpaService& s) { return s.active; });
    const bool staff = std::any_of(business.spaStaff.begin(), business.spaStaff.end(),
                                   [](const SpaStaffProfile& s) { return s.active; });
    return service && staff;
}

// Services go out through toMap(), so a field added there becomes public too. Therapists are
// copied key by key, and a new staff field stays unpublished until it is listed here.
rt::Map publicProfile(const BusinessWorkspace& business) {
    rt::List services;
    for (const SpaService& s : business.spaServices)
        if (s.active) services.append(s.toMap());
    rt::List staff;
    for (const SpaStaffProfile& s : business.spaStaff) {
        if (!s.active) continue;
        rt::Map entry;
        entry.insert(QStringLiteral("id"), s.id);
        entry.insert(QStringLiteral("name"), s.name);
        entry.insert(QStringLiteral("serviceIds"), s.toMap().value(QStringLiteral("serviceIds")));
        entry.insert(QStringLiteral("workingDays"), s.toMap().value(QStringLiteral("workingDays")));
        entry.insert(QStringLiteral("workStartMinutes"), s.workStartMinutes);
        entry.insert(QStringLiteral("workEndMinutes"), s.workEndMinutes);
        entry.insert(QStringLiteral("active"), s.active);
        staff.append(entry);
    }
    rt::Map profile;
    profile.insert(QStringLiteral("businessId"), business.id);
    profile.insert(QStringLiteral("businessName"), business.name);
    profile.insert(QStringLiteral("currencyCode"), quorvel_app::currencyCodeFromDisplay(business.currency));
    profile.insert(QStringLiteral("enabled"), true);
    profile.insert(QStringLiteral("services"), services);
    profile.insert(QStringLiteral("staff"), staff);
    return profile;
}

}  // namespace spa_booking_link

SpaBookingPublisher::SpaBookingPublisher(const OperationServices& services, SpaCloudAccess cloud, QString siteBase)
    : _s(services), _cloud(std::move(cloud)), _siteBase(std::move(siteBase)) {}

QString SpaBookingPublisher::linkFor(const QString& businessId) const {
    return spa_booking_link::bookingLink(_siteBase, businessId);
}

QCoro::Task<std::optional<QString>> SpaBookingPublisher::publish() {
    // Offline the cloud client would hold the write until the connection
    // returns, leaving the user waiting with no word.
    if (!_cloud.canUseCloudPersistence() || _cloud.isOffline() || !_cloud.firestore().isValid()) {
        _s.notifier.showMessage(QStringLiteral("Connect to the internet to publish the booking page."),
                              {.duration = std::chrono::milliseconds(4000)});
        co_return std::nullopt;
    }
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business || !spa_booking_link::canPublish(*business)) {
        _s.notifier.showMessage(QStringLiteral("Add an active service and therapist before sharing the booking link."),
                              {.duration = std::chrono::milliseconds(4000)});
        co_return std::nullopt;
    }
    // Copied before the wait: the link is built from it afterwards, when the workspace pointer may
    // no longer be valid.
    const QString businessId = business->id;
    const rt::LifetimeToken alive = _lifetime.token();
    cloud_client::WriteData data(spa_booking_link::publicProfile(*business));
    data.insert(QStringLiteral("updatedAt"), cloud_client::FieldValue::serverTimestamp());
    try {
        const cloud_client::DocumentReference document =
            _cloud.firestore().collection(QStringLiteral("publicBookingProfiles")).document(businessId);
        // Merging keeps stored fields the profile does not name, but a list is replaced whole, so
        // a therapist made inactive drops out at the next publish. A timeout ends in the catch
        // below, like a failed write.
        auto publish = rt::withTimeout(document.set(std::move(data), cloud_client::SetOptions::mergeAll()),
                                       kPublishLimit, _s.clock, QStringLiteral("Publishing the booking page"));
        co_await std::move(publish);
    } catch (...) {
        const QString error = rt::errorText(std::current_exception());
        // Logging uses no member and can run after the publisher is gone; the message goes through
        // _s and cannot.
        rt::logDebug(QStringLiteral("Failed to publish booking page: ") + error);
        if (alive)
            _s.notifier.showMessage(QStringLiteral("Could not publish booking page: ") + error);
        co_return std::nullopt;
    }
    // The write has succeeded here, yet linkFor reads _siteBase, so no link can be given once the
    // publisher is gone.
    if (!alive) co_return std::nullopt;
    co_return linkFor(businessId);
}

}  // namespace quorvel_app::spa
