#pragma once

namespace stallwick_app {
class PageRegistry;
}  // namespace stallwick_app

namespace stallwick_app::inventory::ui {

// The inventory feature's pages: "Inventory" (retail), "Products" and the spa
// menu's "Products & Inventory" (the Products page).
void registerInventoryPages(stallwick_app::PageRegistry& registry);

}  // namespace stallwick_app::inventory::ui
