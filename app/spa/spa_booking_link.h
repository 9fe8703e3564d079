#pragma once

#include "app/model/business_workspace.h"
#include "app/spa/spa_appointments.h"
#include "platform/runtime/lifetime.h"
#include "app/model/notifier.h"
#include "platform/cloud_client/firestore.h"
#include "platform/runtime/clock.h"

#include <QCoroTask>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel_app::spa {

// The public booking profile of a spa and the link clients book through.
namespace spa_booking_link {

// The site that serves the booking page when no setting names one.
inline constexpr const char* kDefaultBookingSite = "https://quorvel-pos.web.app";

// The booking site's base address: QUORVEL_BOOKING_SITE when set, else the
// default; without a trailing slash.
QString bookingSiteBase(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Every character but ASCII letters, digits and - _ . ! ~ * ' ( ) written as
// the percent-encoded bytes of its UTF-8 form.
QString encodeUriComponent(const QString& text);

// "<site>/book/<encoded business id>".
QString bookingLink(const QString& siteBase, const QString& businessId);

// Whether the business has an active service and an active therapist.
bool canPublish(const BusinessWorkspace& business);

// The profile's fields, without the server's updatedAt: the active services
// in full and the active therapists without their phone.
rt::Map publicProfile(const BusinessWorkspace& business);

}  // namespace spa_booking_link

// What the publisher needs of the cloud, asked at the moment of publishing.
struct SpaCloudAccess {
    std::function<bool()> canUseCloudPersistence;
    std::function<bool()> isOffline;
    // The default cloud app's document database.
    std::function<cloud_client::Firestore()> firestore;
};

// Publishes the active business's booking profile and gives the link to share.
class SpaBookingPublisher {
public:
    static constexpr std::chrono::milliseconds kPublishLimit{20'000};

    // All must outlive this object.
    SpaBookingPublisher(const OperationServices& services, SpaCloudAccess cloud, QString siteBase);

    // Writes the profile (merged over what the document holds) and answers
    // the link; none after a message said why not (offline, nothing to book,
    // a failed or timed-out write) or when the page went away meanwhile.
    QCoro::Task<std::optional<QString>> publish();

    QString linkFor(const QString& businessId) const;

private:
    OperationServices _s;
    SpaCloudAccess _cloud;
    QString _siteBase;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::spa
