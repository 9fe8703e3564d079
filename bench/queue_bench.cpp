// Queueing one sale while thousands are already queued (a long offline day),
// and the content hashes of a whole catalogue, which a full cloud save compares.
#include "app/model/business_content_hash.h"
#include "app/offline/sale_outbox.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

namespace {

using testing_support::runTask;

LocalSaleSubmission submission(const SaleRecord& sale, int n, const rt::DateTime& at) {
    LocalSaleSubmission entry;
    entry.saleId = QStringLiteral("queued-%1").arg(n, 8, 10, QLatin1Char('0'));
    entry.ownerId = QStringLiteral("owner-1");
    entry.businessId = QStringLiteral("bench-shop");
    entry.payload = rt::Map{{QStringLiteral("cashierId"), QStringLiteral("cashier-1")},
                            {QStringLiteral("occurredAt"), at},
                            {QStringLiteral("sale"), sale.toMap()},
                            {QStringLiteral("saleDocumentId"), entry.saleId}};
    entry.createdAt = at;
    return entry;
}

void BM_EnqueueSale(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    const BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
    const int queued = int(state.range(0));
    {
        SaleOutbox filler(clock);
        filler.setUserId(QStringLiteral("cashier-1"));
        for (int n = 0; n < queued; ++n)
            runTask(filler.enqueue(submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc())));
    }
    SaleOutbox outbox(clock);
    outbox.setUserId(QStringLiteral("cashier-1"));
    runTask(outbox.load());
    int n = queued;
    for (auto _ : state) {
        runTask(outbox.enqueue(submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc())));
        ++n;
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_EnqueueSale)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The hash of every product record, as a whole-business save computes them.
void BM_ContentHashProducts(benchmark::State& state) {
    const BusinessWorkspace shop = shop_generator::makeShop({int(state.range(0)), 0, 0});
    QList<rt::Map> maps;
    maps.reserve(shop.products.size());
    for (const Product& product : shop.products) maps.append(product.toMap());
    for (auto _ : state) {
        qsizetype total = 0;
        for (const rt::Map& map : maps) total += firestore_business_repository::normalizedBusinessContentHash(map).size();
        benchmark::DoNotOptimize(total);
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_ContentHashProducts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
