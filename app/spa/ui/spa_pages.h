#pragma once

namespace quorvel_app {
class PageRegistry;
}  // namespace quorvel_app

namespace quorvel_app::spa::ui {

// The pages of a spa business: "Dashboard" and "Reports" (spa kind),
// "Calendar", "Appointments", "Checkout", "Services", "Staff" and
// "Rooms & Resources".
void registerSpaPages(quorvel_app::PageRegistry& registry);

}  // namespace quorvel_app::spa::ui
