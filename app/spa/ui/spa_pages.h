#pragma once

namespace stallwick_app {
class PageRegistry;
}  // namespace stallwick_app

namespace stallwick_app::spa::ui {

// The pages of a spa business: "Dashboard" and "Reports" (spa kind),
// "Calendar", "Appointments", "Checkout", "Services", "Staff" and
// "Rooms & Resources".
void registerSpaPages(stallwick_app::PageRegistry& registry);

}  // namespace stallwick_app::spa::ui
