// Opening the cached workspace of a large shop: read the cache file, decode
// it and build the business, as a start-up without the cloud does. The memory
// the built business holds and the peak of the whole process are reported.
#include "app/offline/workspace_cache.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include "platform/runtime/json.h"

#include <QFileInfo>

#include <chrono>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

using quorvel_app::offline::CachedWorkspaceSnapshot;
using quorvel_app::offline::CachedWorkspaces;
using quorvel_app::offline::FileWorkspaceStore;
using quorvel_app::offline::WorkspaceCache;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;

namespace {

using testing_support::runTask;

const QString kUser = QStringLiteral("bench-user");

// Writes the cache file of the shop of that size, in a child process, so that
// the peak of this one is the open's alone. Its size in MB.
double writeShopFile(int products, const rt::Clock& clock) {
    if (const pid_t child = fork(); child == 0) {
        const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(products));
        const rt::Map file{{QStringLiteral("businesses"), rt::List{shop.toMap()}},
                           {QStringLiteral("pendingSync"), false},
                           {QStringLiteral("updatedAt"), clock.nowUtc()}};
        FileWorkspaceStore().writeBytesNow(kUser, rt::json::encodeWithDatesAsUtcText(file));
        _exit(0);
    } else {
        int status = 0;
        waitpid(child, &status, 0);
    }
    return double(QFileInfo(FileWorkspaceStore().fileFor(kUser)).size()) / (1024.0 * 1024.0);
}

void BM_OpenCachedWorkspace(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    const double fileMb = writeShopFile(int(state.range(0)), clock);
    double businessMb = 0;
    std::vector<double> cpu;
    double firstMs = 0;  // as in a program just started: none of the memory it fills was used before
    for (auto _ : state) {
        state.PauseTiming();
        const double before = bench_support::currentRssMb();
        state.ResumeTiming();
        // As the sign-in and the loader open it: straight into the records.
        const std::clock_t started = std::clock();
        const auto startedAt = std::chrono::steady_clock::now();
        std::optional<CachedWorkspaces> cached = runTask(cache.loadWorkspaces(kUser, quorvel_app::kLightThemeAccent));
        if (cpu.empty()) firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
        cpu.push_back(double(std::clock() - started) * 1000.0 / CLOCKS_PER_SEC);
        state.PauseTiming();  // neither the reading of the memory nor the clean-up is part of the open
        businessMb = bench_support::currentRssMb() - before;
        benchmark::DoNotOptimize(cached->businesses.size());
        cached.reset();
        state.ResumeTiming();
    }
    state.counters["file_mb"] = fileMb;
    state.counters["business_mb"] = businessMb;
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpu, 0.5);
    state.counters["first_ms"] = firstMs;
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_OpenCachedWorkspace)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same open through the map form of the whole file, then the records
// built from the maps: the path of a load that merges copies.
void BM_OpenCachedWorkspaceThroughMaps(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    writeShopFile(int(state.range(0)), clock);
    for (auto _ : state) {
        std::optional<CachedWorkspaceSnapshot> maps = runTask(cache.load(kUser));
        QList<quorvel_app::BusinessWorkspace> businesses;
        for (const rt::Map& map : maps->businesses)
            businesses.append(quorvel_app::BusinessWorkspace::fromMap(map, quorvel_app::kLightThemeAccent, clock));
        maps.reset();
        benchmark::DoNotOptimize(businesses.size());
        state.PauseTiming();
        businesses.clear();
        state.ResumeTiming();
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_OpenCachedWorkspaceThroughMaps)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The memory of the business alone, built in code (no file involved).
void BM_BusinessMemory(benchmark::State& state) {
    for (auto _ : state) {
        const double before = bench_support::currentRssMb();
        const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
        state.counters["business_mb"] = bench_support::currentRssMb() - before;
        benchmark::DoNotOptimize(shop.products.size());
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_BusinessMemory)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
