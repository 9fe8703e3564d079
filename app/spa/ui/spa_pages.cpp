/*
 * Registers the eight spa pages by name, each with a factory that creates the page when it is
 * called and not at registration. Several entries share one class: the appointments page is
 * created in three modes and the setup page for three kinds. The factories return pages without a
 * parent, so ownership passes to the caller.
 */
#include "app/spa/ui/spa_pages.h"

#include "app/page_contract/page_registry.h"
#include "app/spa/ui/spa_appointments_page.h"
#include "app/spa/ui/spa_overview_pages.h"
#include "app/spa/ui/spa_setup_pages.h"

namespace quorvel_app::spa::ui {

using quorvel_app::PageContext;
using quorvel_app::PageKind;

void registerSpaPages(quorvel_app::PageRegistry& registry) {
    using Mode = SpaAppointmentsPage::Mode;
    using Kind = SpaSetupPage::Kind;
    // Dashboard and Reports name the spa kind explicitly; the entries from Calendar on leave that
    // argument to its default.
    registry.add(QStringLiteral("Dashboard"), [](PageContext& c) { return new SpaDashboardPage(c); }, PageKind::spa);
    registry.add(QStringLiteral("Reports"), [](PageContext& c) { return new SpaReportsPage(c); }, PageKind::spa);
    registry.add(QStringLiteral("Calendar"), [](PageContext& c) { return new SpaAppointmentsPage(c, Mode::calendar); });
    registry.add(QStringLiteral("Appointments"),
                 [](PageContext& c) { return new SpaAppointmentsPage(c, Mode::appointments); });
    registry.add(QStringLiteral("Checkout"), [](PageContext& c) { return new SpaAppointmentsPage(c, Mode::checkout); });
    registry.add(QStringLiteral("Services"), [](PageContext& c) { return new SpaSetupPage(c, Kind::services); });
    registry.add(QStringLiteral("Staff"), [](PageContext& c) { return new SpaSetupPage(c, Kind::staff); });
    registry.add(QStringLiteral("Rooms & Resources"), [](PageContext& c) { return new SpaSetupPage(c, Kind::resources); });
}

}  // namespace quorvel_app::spa::ui
