#include "app/spa/ui/spa_operations.h"

#include "app/shell/frame/page_context.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/ui_kit/notifier.h"

SpaOperations::SpaOperations(stallwick_app::PageContext& context, ui_kit::LifetimeToken page)
    : _context(context), _page(std::move(page)) {}

SpaAppointments& SpaOperations::appointments() const { return _context.home.spaAppointments(); }
SpaSetup& SpaOperations::setup() const { return _context.home.spaSetup(); }
SpaBookingPublisher& SpaOperations::publisher() const { return _context.home.spaBookingPublisher(); }
rt::Clock& SpaOperations::clock() const { return _context.home.clock(); }
const BusinessWorkspace* SpaOperations::activeBusiness() const { return _context.workspaces.activeBusiness(); }

void SpaOperations::showMessage(const QString& text, int durationMs) const {
    _context.notifier.showMessage(text, {.duration = std::chrono::milliseconds(durationMs)});
}
