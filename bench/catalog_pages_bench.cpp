// What the Products and Inventory pages do per keystroke or chip in a large
// shop: filter the catalogue by category and search text and hand the
// positions to the page's model. No widgets: the views draw only the rows
// on screen, whatever the model holds.
#include "app/inventory/catalog_matches.h"
#include "app/inventory/catalog_queries.h"
#include "app/state/workspaces_state.h"
#include "app/inventory/ui/product_list_model.h"
#include "app/inventory/ui/product_table_model.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"

namespace {

const quorvel_app::BusinessWorkspace& shopOf(int products) {
    static const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(products));
    return shop;
}

// Filtering by a search text that matches a few products, as a cashier types one.
void BM_InventoryFilter(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace& shop = shopOf(int(state.range(0)));
    quorvel_app::inventory::ui::ProductTableModel model([&shop] { return &shop.products; });
    for (auto _ : state) {
        QList<qsizetype> rows = quorvel_app::inventory::catalog_queries::filteredRows(shop, quorvel_app::inventory::catalog_queries::kAll, QStringLiteral("00421"));
        model.setRows(shop, std::move(rows), 100);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_InventoryFilter)->Arg(100000)->Unit(benchmark::kMillisecond);

// Opening the Products page: every product of the catalogue in the list model.
void BM_ProductsOpen(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace& shop = shopOf(int(state.range(0)));
    for (auto _ : state) {
        quorvel_app::inventory::ui::ProductListModel model([&shop] { return &shop.products; });
        model.setRows(shop, quorvel_app::inventory::catalog_queries::filteredRows(shop, quorvel_app::inventory::catalog_queries::kAll, QString()));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ProductsOpen)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the Inventory page works out again after each sale while it shows a
// search: the matching rows, the categories and the stock figures. `range(1)`
// 0 scans the catalogue for all three, as the page did; 1 keeps the matches
// and categories between refreshes, as it does now.
void BM_InventoryRefreshAfterSale(benchmark::State& state) {
    using namespace quorvel_app;
    WorkspacesState workspaces;
    workspaces.setBusinesses({shopOf(int(state.range(0)))});
    inventory::CatalogMatches matches(workspaces);
    const bool kept = state.range(1) == 1;
    const QString search = QStringLiteral("00421");
    qsizetype sold = 0;
    // The state's own copy of the shop, made before the timing.
    workspaces.editActive(RecordKind::stock, [](BusinessWorkspace& b) { b.products[0].stockQuantity += 0; });
    for (auto _ : state) {
        workspaces.editActive(RecordKind::sales | RecordKind::stock | RecordKind::auditLog, [&](BusinessWorkspace& b) {
            b.products[sold++ % b.products.size()].stockQuantity -= 1;
        });
        const BusinessWorkspace& business = *workspaces.activeBusiness();
        const inventory::catalog_queries::StockFigures figures = inventory::catalog_queries::stockFigures(business.products);
        if (kept) {
            benchmark::DoNotOptimize(matches.categories(business).size());
            benchmark::DoNotOptimize(matches.rows(business, inventory::catalog_queries::kAll, search).size());
        } else {
            benchmark::DoNotOptimize(inventory::catalog_queries::categories(business).size());
            benchmark::DoNotOptimize(inventory::catalog_queries::categories(business).size());
            benchmark::DoNotOptimize(
                inventory::catalog_queries::filteredRows(business, inventory::catalog_queries::kAll, search).size());
        }
        benchmark::DoNotOptimize(figures.costValue);
    }
}
BENCHMARK(BM_InventoryRefreshAfterSale)->Args({100000, 0})->Args({100000, 1})->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
