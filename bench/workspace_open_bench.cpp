// Opening the cached workspace of a large shop: read the cache file, decode
// it and build the business, as a start-up without the cloud does. The memory
// the built business holds and the peak of the whole process are reported.
#include "app/offline/workspace_cache.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFileInfo>

namespace {

using testing_support::runTask;

const QString kUser = QStringLiteral("bench-user");

void BM_OpenCachedWorkspace(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    {
        const BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
        runTask(cache.save(kUser, {shop.toMap()}, false));
    }
    const double fileMb = double(QFileInfo(FileWorkspaceStore()._fileFor(kUser)).size()) / (1024.0 * 1024.0);
    double businessMb = 0;
    for (auto _ : state) {
        const double before = bench_support::currentRssMb();
        const std::optional<CachedWorkspaceSnapshot> snapshot = runTask(cache.load(kUser));
        QList<BusinessWorkspace> businesses;
        for (const rt::Map& map : snapshot->businesses)
            businesses.append(BusinessWorkspace::fromMap(map, kLightThemeAccent, clock));
        businessMb = bench_support::currentRssMb() - before;
        benchmark::DoNotOptimize(businesses.size());
    }
    state.counters["file_mb"] = fileMb;
    state.counters["business_mb"] = businessMb;
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_OpenCachedWorkspace)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The memory of the business alone, built in code (no file involved).
void BM_BusinessMemory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = bench_support::currentRssMb();
        const BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
        state.counters["business_mb"] = bench_support::currentRssMb() - before;
        benchmark::DoNotOptimize(shop.products.size());
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_BusinessMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
