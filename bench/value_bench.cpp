// JSON encode/decode of a workspace-sized document: the local workspace cache
// of a large shop is read at start-up and written after every change.
#include "platform/runtime/json.h"
#include "platform/runtime/value.h"

#include <benchmark/benchmark.h>

namespace {

// Both inputs feed the values, so layers differ within a product and between products. In unitCost
// the remainder is taken first: product 100, layer 1 gives 12.5 + 3 * 0.25 + 1 = 14.25. The qint64
// cast keeps the time offset from overflowing int, which it would from product 36 on.
rt::Value costLayer(int product, int layer) {
    return rt::Map{
        {"layerId", QStringLiteral("layer-%1-%2").arg(product).arg(layer)},
        {"quantity", 10 + layer},
        {"unitCost", 12.5 + product % 97 * 0.25 + layer},
        {"receivedAt", rt::DateTime::utc(1'700'000'000'000'000LL + qint64(product) * 60'000'000 + layer)},
    };
}

// Everything derives from i, with no random source, so each run measures the same document. The
// barcode pads i to nine digits: 42 gives 6001000000042. The sku product is computed in int, so i
// must stay at or below 271181.
rt::Value product(int i) {
    return rt::Map{
        {"id", QStringLiteral("prod-%1").arg(i, 6, 10, QLatin1Char('0'))},
        {"name", QStringLiteral("Product number %1 — assorted").arg(i)},
        {"sku", QStringLiteral("SKU%1").arg(i * 7919)},
        {"barcode", QStringLiteral("6001%1").arg(i, 9, 10, QLatin1Char('0'))},
        {"category", QStringLiteral("Category %1").arg(i % 40)},
        {"unit", "pcs"},
        {"description", QStringLiteral("A workspace product used to measure cache reading and writing, #%1").arg(i)},
        {"price", 99.99 + i % 500},
        {"cost", 61.25 + i % 300 * 0.5},
        {"taxRate", 0.16},
        {"quantity", i % 1000},
        {"reorderLevel", 5},
        {"version", i},
        {"isActive", i % 9 != 0},
        {"trackStock", true},
        {"isService", false},
        {"discount", 0.0},
        {"supplierId", QStringLiteral("sup-%1").arg(i % 25)},
        {"updatedAt", rt::DateTime::utc(1'735'000'000'000'000LL + qint64(i) * 1'000'123)},
        {"costLayers", rt::List{costLayer(i, 0), costLayer(i, 1), costLayer(i, 2)}},
    };
}

rt::Value workspace(int products) {
    rt::List list;
    list.reserve(products);
    for (int i = 0; i < products; ++i) list.append(product(i));
    return rt::Map{
        {"businessId", "biz-001"},
        {"savedAt", rt::DateTime::utc(1'735'000'000'000'000LL)},
        {"products", list},
    };
}

// The document is built before the loop, so its cost is not timed, while freeing each encoded text
// is. Every pass encodes the same document, so the last size times the iterations is the total.
void BM_JsonEncode(benchmark::State& state) {
    const rt::Value doc = workspace(static_cast<int>(state.range(0)));
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray text = rt::json::encode(doc);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The input comes from the encoder, once and untimed. Destroying each decoded tree counts towards
// the time.
void BM_JsonDecode(benchmark::State& state) {
    const QByteArray text = rt::json::encode(workspace(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        rt::Value value = rt::json::decode(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

// The argument is the product count, so this document holds 10,000 products and 30,000 cost
// layers.
BENCHMARK(BM_JsonEncode)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecode)->Arg(10'000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
