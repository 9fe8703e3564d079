#pragma once

namespace quorvel_app {
class PageRegistry;
}  // namespace quorvel_app

namespace quorvel_app::backoffice::ui {

// Reports, Dashboard, Expenses, Suppliers and Purchases of a product business.
void registerBackofficePages(PageRegistry& registry);

}  // namespace quorvel_app::backoffice::ui
