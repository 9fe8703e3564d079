#pragma once

namespace stallwick_app {
class PageRegistry;
}  // namespace stallwick_app

namespace stallwick_app::pos::ui {

// Point of Sale, Sales History and Customers.
void registerPosPages(PageRegistry& registry);

}  // namespace stallwick_app::pos::ui
