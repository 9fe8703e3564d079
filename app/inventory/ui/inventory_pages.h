#pragma once

namespace quorvel_app {
class PageRegistry;
}  // namespace quorvel_app

namespace quorvel_app::inventory::ui {

// The inventory feature's pages: "Inventory" (retail), "Products" and the spa
// menu's "Products & Inventory" (the Products page).
void registerInventoryPages(quorvel_app::PageRegistry& registry);

}  // namespace quorvel_app::inventory::ui
