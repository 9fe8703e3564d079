#include "app/spa/spa_feature.h"

#include "app/firebase/cloud_connection.h"
#include "app/pos/checkout.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/spa/spa_appointments.h"
#include "app/spa/spa_booking_link.h"
#include "app/spa/spa_setup.h"
#include "app/spa/spa_shared_appointments.h"
#include "app/model/notifier.h"

namespace stallwick_app::spa {

class SpaFeature::Host final : public SpaAppointmentsHost {
public:
    Host(const SharedServices& services, Checkout& checkout) : _s(services), _checkout(checkout) {}

    const BusinessWorkspace* activeBusiness() const override { return _s.workspaces.activeBusiness(); }
    bool editBusiness(const QString& businessId, RecordKinds kinds,
                      const std::function<void(BusinessWorkspace&)>& change) override {
        return _s.workspaces.edit(businessId, kinds, change);
    }
    bool isShown() const override { return true; }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                   bool deleteRecord) override {
        return _s.persistence.persistBusinessChildOrNotify(std::move(businessId), std::move(field), std::move(value),
                                                           deleteRecord);
    }
    QCoro::Task<bool> recordCheckoutSale(QString businessId, SpaAppointment appointment, QString serviceName,
                                         double amount) override {
        auto record = _checkout.recordServiceSale(ServiceSale{.businessId = businessId,
                                                              .customerName = appointment.customerName,
                                                              .serviceName = serviceName,
                                                              .amount = amount});
        const std::optional<QString> reference = co_await std::move(record);
        co_return reference.has_value();
    }

private:
    const SharedServices& _s;
    Checkout& _checkout;
};

SpaFeature::SpaFeature(SharedServices services, Setup setup, QObject* parent)
    : QObject(parent), _services(std::move(services)) {
    _host = std::make_unique<Host>(_services, setup.checkout);
    _appointments = std::make_unique<SpaAppointments>(*_host, _services.notifier, _services.clock);
    _setup = std::make_unique<SpaSetup>(*_host, _services.notifier, _services.clock);
    _publisher = std::make_unique<SpaBookingPublisher>(
        *_host, _services.notifier, _services.clock,
        SpaCloudAccess{[this] { return _services.cloud.canUse(); }, [this] { return _services.syncStatus.isOffline(); },
                       [this, defaultFirestore = std::move(setup.defaultFirestore)] {
                           const std::optional<cloud_client::Firestore>& own = _services.cloud.firestore();
                           return own ? *own : defaultFirestore();
                       }},
        spa_booking_link::bookingSiteBase());
}

SpaFeature::~SpaFeature() = default;

firebase::SpaSnapshotMerge SpaFeature::mergeSpaRows(const BusinessWorkspace& business, const rt::List& rows,
                                                    const rt::DateTime& now) const {
    spa_shared_appointments::MergeResult merged =
        spa_shared_appointments::merge(business.spaAppointments, rows, business.spaServices, now);
    return firebase::SpaSnapshotMerge{std::move(merged.appointments), merged.newPublicBookings};
}

}  // namespace stallwick_app::spa
