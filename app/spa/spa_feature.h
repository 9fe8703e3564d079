#pragma once

// The spa feature: appointments, the setup lists (services, therapists,
// rooms) and the public booking profile. The home state makes one; the spa
// pages get it through their context, the live sync merges the spa rows other
// terminals write through it.

#include "app/firebase/shared_listeners.h"
#include "app/state/shared_services.h"
#include "platform/cloud_client/firestore.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quorvel_app::pos { class Checkout; }

namespace quorvel_app::spa {

class SpaAppointments;
class SpaBookingPublisher;
class SpaSetup;

class SpaFeature final : public QObject, public firebase::SpaRowsMerger {
    Q_OBJECT
public:
    struct Setup {
        // An appointment's checkout records its sale here.
        pos::Checkout& checkout;
        // The default cloud app's document database (the booking profile
        // goes there while nobody's repository is open).
        std::function<cloud_client::Firestore()> defaultFirestore;
    };

    SpaFeature(SharedServices services, Setup setup, QObject* parent = nullptr);
    ~SpaFeature() override;

    SpaAppointments& appointments() { return *_appointments; }
    SpaSetup& setup() { return *_setup; }
    SpaBookingPublisher& bookingPublisher() { return *_publisher; }
    rt::Clock& clock() { return _services.clock; }

    firebase::SpaSnapshotMerge mergeSpaRows(const BusinessWorkspace& business, const rt::List& rows,
                                            const rt::DateTime& now) const override;

private:
    class Host;

    SharedServices _services;
    std::unique_ptr<Host> _host;
    std::unique_ptr<SpaAppointments> _appointments;
    std::unique_ptr<SpaSetup> _setup;
    std::unique_ptr<SpaBookingPublisher> _publisher;
};

}  // namespace quorvel_app::spa
