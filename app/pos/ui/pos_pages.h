#pragma once

namespace stallwick_app {
class PageRegistry;
}

namespace pos_ui {

// Point of Sale, Sales History and Customers.
void registerPosPages(stallwick_app::PageRegistry& registry);

}  // namespace pos_ui
