#pragma once

namespace stallwick_app {
class PageRegistry;
}  // namespace stallwick_app

namespace stallwick_app::backoffice::ui {

// Reports, Dashboard, Expenses, Suppliers and Purchases of a product business.
void registerBackofficePages(PageRegistry& registry);

}  // namespace stallwick_app::backoffice::ui
