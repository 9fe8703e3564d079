/*
 * Forwards each call to the matching service of the page context, so that a page and its
 * coroutines share one small handle. The context is held by reference and must outlive the handle;
 * the token is held by value.
 */
#include "app/spa/ui/spa_operations.h"
#include "app/state/workspaces_state.h"
#include "app/spa/spa_appointments.h"
#include "app/spa/spa_setup.h"
#include "app/spa/spa_booking_link.h"

#include "app/page_contract/page_context.h"
#include "app/spa/spa_feature.h"
#include "app/model/notifier.h"

namespace quorvel_app::spa::ui {

SpaOperations::SpaOperations(quorvel_app::PageContext& context, rt::LifetimeToken page)
    : _context(context), _page(std::move(page)) {}

SpaAppointments& SpaOperations::appointments() const { return _context.spa.appointments(); }
SpaSetup& SpaOperations::setup() const { return _context.spa.setup(); }
SpaBookingPublisher& SpaOperations::publisher() const { return _context.spa.bookingPublisher(); }
rt::Clock& SpaOperations::clock() const { return _context.clock; }
// Looked up on each call, not stored; the pages test the result for null.
const BusinessWorkspace* SpaOperations::activeBusiness() const { return _context.workspaces.activeBusiness(); }

void SpaOperations::showMessage(const QString& text, int durationMs) const {
    _context.notifier.showMessage(text, {.duration = std::chrono::milliseconds(durationMs)});
}

}  // namespace quorvel_app::spa::ui
