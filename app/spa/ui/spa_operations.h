#pragma once

#include "app/spa/spa_appointments.h"
#include "app/spa/spa_booking_link.h"
#include "app/spa/spa_setup.h"
#include "app/ui_kit/lifetime.h"

#include <memory>

namespace stallwick_app {
struct PageContext;
}

// The spa operations of one page over the home state's shared slices. A
// page keeps them in a shared pointer that its coroutines copy, so an
// operation that is still waiting for a save when the page goes away
// finishes on live objects; it then sees the page gone and undoes nothing.
class SpaOperations final : public SpaAppointmentsHost {
public:
    // `page` is the lifetime token of the page the operations serve.
    SpaOperations(stallwick_app::PageContext& context, ui_kit::LifetimeToken page);

    static std::shared_ptr<SpaOperations> create(stallwick_app::PageContext& context, ui_kit::LifetimeToken page) {
        return std::make_shared<SpaOperations>(context, std::move(page));
    }

    SpaAppointments& appointments() { return _appointments; }
    SpaSetup& setup() { return _setup; }
    SpaBookingPublisher& publisher() { return _publisher; }
    rt::Clock& clock() const { return _clock; }

    // --- SpaAppointmentsHost ---
    const BusinessWorkspace* activeBusiness() const override;
    bool mutateBusiness(const QString& businessId, const std::function<void(BusinessWorkspace&)>& change) override;
    bool isPageShown() const override;
    QCoro::Task<bool> persistBusinessChildOrNotify(QString businessId, QString field, rt::Map value,
                                                   bool deleteRecord) override;
    void showMessage(const QString& text, std::optional<int> durationMs) override;
    QString shortTimeOfDay(const QTime& time) const override;

private:
    stallwick_app::PageContext& _context;
    ui_kit::LifetimeToken _page;
    rt::Clock& _clock;
    SpaAppointments _appointments;
    SpaSetup _setup;
    SpaBookingPublisher _publisher;
};
