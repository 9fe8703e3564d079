#pragma once

namespace quorvel_app {
class PageRegistry;
}  // namespace quorvel_app

namespace quorvel_app::pos::ui {

// Point of Sale, Sales History and Customers.
void registerPosPages(PageRegistry& registry);

}  // namespace quorvel_app::pos::ui
