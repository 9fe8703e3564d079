/*
 * Ties menu titles to factories that build a new page from the PageContext they are given;
 * "Products" and "Products & Inventory" both lead to ProductsPage, so a change there shows under
 * both titles.
 */
#include "app/inventory/ui/inventory_pages.h"

#include "app/inventory/ui/inventory_page.h"
#include "app/inventory/ui/products_page.h"
#include "app/page_contract/page_registry.h"

namespace quorvel_app::inventory::ui {

void registerInventoryPages(quorvel_app::PageRegistry& registry) {
    using quorvel_app::PageContext;
    registry.add(QStringLiteral("Inventory"), [](PageContext& context) { return new InventoryPage(context); });
    registry.add(QStringLiteral("Products"), [](PageContext& context) { return new ProductsPage(context); });
    registry.add(QStringLiteral("Products & Inventory"), [](PageContext& context) { return new ProductsPage(context); });
}

}  // namespace quorvel_app::inventory::ui
