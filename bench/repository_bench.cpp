// Content hashes and child ids of a large catalogue: every hydration and every
// whole-business save names and hashes each product of the workspace.
#include "app/model/business_content_hash.h"
#include "app/model/product.h"

#include <benchmark/benchmark.h>

namespace {

using namespace quorvel_app::firestore_business_repository;

rt::List catalogue(int count) {
    rt::List products;
    products.reserve(count);
    for (int i = 0; i < count; ++i) {
        quorvel_app::Product product;
        product.name = QStringLiteral("Product number %1 — assorted").arg(i);
        product.category = QStringLiteral("Category %1").arg(i % 40);
        product.productCode = QStringLiteral("SKU-%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        product.barcode = QStringLiteral("6001%1").arg(i, 9, 10, QLatin1Char('0'));
        product.description = QStringLiteral("A product of a large shop's catalogue, #%1").arg(i);
        product.stockQuantity = i % 1000;
        product.warehouseQuantity = i % 37;
        product.purchasePrice = 61.25 + i % 300 * 0.5;
        product.sellingPrice = 99.99 + i % 500;
        product.tags = {QStringLiteral("tag-%1").arg(i % 13), QStringLiteral("seasonal")};
        for (int layer = 0; layer < 2; ++layer) {
            quorvel_app::InventoryCostLayer cost;
            cost.id = QStringLiteral("layer-%1-%2").arg(i).arg(layer);
            cost.remainingQuantity = 10 + layer;
            cost.unitCost = 12.5 + layer;
            cost.receivedAt = rt::DateTime::utc(1'700'000'000'000'000LL + qint64(i) * 60'000'000 + layer);
            product.costLayers.append(cost);
        }
        products.append(product.toMap());
    }
    return products;
}

// Id and content hash of every product, as a save or a hydration computes them.
void BM_HashCatalogue(benchmark::State& state) {
    const rt::List products = catalogue(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (qsizetype i = 0; i < products.size(); ++i) {
            const rt::Map& product = products[i].asMap();
            const QString id = normalizedBusinessChildId(QStringLiteral("products"), product, i);
            const QString hash = normalizedBusinessContentHash(product);
            bytes += id.size() + hash.size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * products.size());
}
BENCHMARK(BM_HashCatalogue)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The canonical text alone, to see how much of the hash is the text.
void BM_CanonicalJson(benchmark::State& state) {
    const rt::List products = catalogue(1000);
    for (auto _ : state) {
        qsizetype bytes = 0;
        for (const rt::Value& product : products) bytes += canonicalJson(product).size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * products.size());
}
BENCHMARK(BM_CanonicalJson)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
