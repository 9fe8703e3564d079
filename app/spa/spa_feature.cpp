/*
 * Builds the spa's operation objects from the shared services and ties them to the rest of the
 * app. The appointments object records a checkout's sale through Host, the booking publisher
 * reaches the cloud through callbacks, and rows from other terminals pass through a merge that
 * returns a new list and leaves the workspace as it is. The checkout is held by reference, so it
 * must outlive the feature.
 */
#include "app/spa/spa_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/pos/checkout.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "app/spa/spa_appointments.h"
#include "app/spa/spa_booking_link.h"
#include "app/spa/spa_setup.h"
#include "app/spa/spa_shared_appointments.h"
#include "app/model/notifier.h"

namespace quorvel_app::spa {

// A checkout's money goes to the point of sale's checkout.
class SpaFeature::Host final : public SpaAppointmentsHost {
public:
    explicit Host(pos::Checkout& checkout) : _checkout(checkout) {}

    // Takes its arguments by value so they stay alive in the coroutine while the sale is awaited.
    // A returned reference means the sale was recorded; none gives false.
    QCoro::Task<bool> recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName,
                                         double amount) override {
        auto record = _checkout.recordServiceSale(pos::ServiceSale{.businessId = businessId,
                                                              .customerName = appointment.customerName,
                                                              .serviceName = serviceName,
                                                              .amount = amount});
        const std::optional<QString> reference = co_await std::move(record);
        co_return reference.has_value();
    }

private:
    pos::Checkout& _checkout;
};

SpaFeature::SpaFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    const OperationServices spa = OperationServices::of(_services);
    // Made before the appointments, which receive it by reference; the header also declares it
    // before them, so it is destroyed after them.
    _host = std::make_unique<Host>(setup.checkout);
    _appointments = std::make_unique<SpaAppointments>(spa, *_host);
    _setup = std::make_unique<SpaSetup>(spa);
    _publisher = std::make_unique<SpaBookingPublisher>(
        spa,
        SpaCloudAccess{[this] { return _services.cloud.canUse(); }, [this] { return _services.syncStatus.isOffline(); },
                       [this, defaultFirestore = std::move(setup.defaultFirestore)] {
                           // Looked up on each call, so the publisher uses the workspace's own
                           // database once there is one and the default until then.
                           const std::optional<cloud_client::Firestore>& own = _services.cloud.firestore();
                           return own ? *own : defaultFirestore();
                       }},
        spa_booking_link::bookingSiteBase());
}

// Defined here because the header only forward-declares the types that its unique_ptr members
// delete.
SpaFeature::~SpaFeature() = default;

firebase::SpaSnapshotMerge SpaFeature::mergeSpaRows(const BusinessWorkspace& business, const rt::List& rows,
                                                    const rt::DateTime& now) const {
    spa_shared_appointments::MergeResult merged =
        spa_shared_appointments::merge(business.spaAppointments, rows, business.spaServices, now);
    return firebase::SpaSnapshotMerge{std::move(merged.appointments), merged.newPublicBookings};
}

}  // namespace quorvel_app::spa
