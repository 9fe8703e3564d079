#pragma once

#include "app/spa/spa_appointments.h"
#include "app/spa/spa_booking_link.h"
#include "app/spa/spa_setup.h"
#include "platform/runtime/lifetime.h"

#include <memory>

namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::spa::ui {

// What a spa page uses: the spa feature's operations, which outlive every
// page, and the page's own lifetime token, which its coroutines test after
// each wait before they touch the page.
class SpaOperations {
public:
    SpaOperations(quorvel_app::PageContext& context, rt::LifetimeToken page);

    static std::shared_ptr<SpaOperations> create(quorvel_app::PageContext& context, rt::LifetimeToken page) {
        return std::make_shared<SpaOperations>(context, std::move(page));
    }

    SpaAppointments& appointments() const;
    SpaSetup& setup() const;
    SpaBookingPublisher& publisher() const;
    rt::Clock& clock() const;
    const BusinessWorkspace* activeBusiness() const;
    bool isShown() const { return _page.alive(); }
    void showMessage(const QString& text, int durationMs) const;

private:
    quorvel_app::PageContext& _context;
    rt::LifetimeToken _page;
};

}  // namespace quorvel_app::spa::ui
