#pragma once

namespace stallwick_app {

class PageRegistry;

// Reports, Dashboard, Expenses, Suppliers and Purchases of a product business.
void registerBackofficePages(PageRegistry& registry);

}  // namespace stallwick_app
