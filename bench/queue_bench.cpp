// Queueing one sale or one record change while thousands are already queued
// (a long offline day), the content hashes of a whole catalogue, and the whole cloud save that
// compares them with the hashes the cloud holds.
#include "app/firebase/firestore_business_repository.h"
#include "app/model/business_content_hash.h"
#include "app/model/map_reading.h"
#include "app/offline/business_child_outbox.h"
#include "app/offline/queue_journal.h"
#include "app/offline/sale_outbox.h"
#include "app/state/workspaces_state.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFile>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using quorvel_app::offline::BusinessChildOutbox;
using quorvel_app::offline::LocalSaleSubmission;
using quorvel_app::offline::PendingBusinessChildMutation;
using quorvel_app::offline::SaleOutbox;

namespace {

using testing_support::runTask;

LocalSaleSubmission submission(const quorvel_app::SaleRecord& sale, int n, const rt::DateTime& at) {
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
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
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
    // Time is until the sale is durably queued; the UI thread's longest
    // stretch without a turn of its loop meanwhile is what the till feels.
    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs;
    for (auto _ : state) {
        uiThread.start();
        runTask(outbox.enqueue(submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc())));
        blockedMs.push_back(uiThread.stop());
        ++n;
    }
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_EnqueueSale)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Fills the sale queue file of "cashier-1" with `queued` sales, `confirmed` of them
// confirmed by the cloud (kept for a week, as the queue keeps them).
void fillSaleQueue(const quorvel_app::BusinessWorkspace& shop, int queued, int confirmed, rt::Clock& clock) {
    SaleOutbox filler(clock);
    filler.setUserId(QStringLiteral("cashier-1"));
    for (int n = 0; n < queued; ++n) {
        LocalSaleSubmission entry = submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc());
        if (n < confirmed) entry.status = quorvel_app::SaleSyncStatus::confirmed;
        runTask(filler.enqueue(std::move(entry)));
    }
}

// The first sale queued after a start (the queue read at sign-in, as the
// program reads it): nothing of the file is known to be on disk as held.
void BM_FirstEnqueueAfterStart(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
    const int queued = int(state.range(0));
    fillSaleQueue(shop, queued, 0, clock);
    int n = queued;
    std::vector<double> cpu;
    for (auto _ : state) {
        state.PauseTiming();
        auto outbox = std::make_unique<SaleOutbox>(clock);
        outbox->setUserId(QStringLiteral("cashier-1"));
        runTask(outbox->load());
        LocalSaleSubmission entry = submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc());
        ++n;
        const std::clock_t cpuStart = std::clock();
        state.ResumeTiming();
        runTask(outbox->enqueue(std::move(entry)));
        state.PauseTiming();
        cpu.push_back(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
        outbox.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_p50_ms"] = bench_support::percentile(cpu, 0.5);
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_FirstEnqueueAfterStart)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// The sale queue file of "cashier-1" with `queued` waiting sales, written
// whole as the queue writes it (one record per sale), without a sync per sale.
void writeSaleQueue(const quorvel_app::BusinessWorkspace& shop, int queued, const rt::DateTime& at) {
    QByteArray file = quorvel_app::offline::queue_journal::header();
    for (int n = 0; n < queued; ++n) {
        const LocalSaleSubmission entry = submission(shop.recentSales.at(n % shop.recentSales.size()), n, at);
        file += quorvel_app::offline::queue_journal::frame(quorvel_app::offline::queue_journal::RecordKind::put,
                                                           quorvel_app::offline::SaleQueue::encodeEntry(entry.toMap()));
    }
    quorvel_app::offline::workspace_store_native::openWorkspaceStore().writeBytesNow(
        quorvel_app::offline::SaleQueue::keyPrefix() + QStringLiteral(".cashier-1"), file);
}

// The most CPU time the UI thread spent in one turn of its event loop
// between start() and stop(), noted by a zero-interval timer.
class UiTurnWork {
public:
    UiTurnWork() {
        _heartbeat.setInterval(0);
        QObject::connect(&_heartbeat, &QTimer::timeout, [this] { note(); });
    }
    void start() {
        _longestNs = 0;
        _turnStart = bench_support::threadCpuNs();
        _heartbeat.start();
    }
    double stop() {
        _heartbeat.stop();
        note();
        return double(_longestNs) / 1e6;
    }

private:
    void note() {
        const qint64 now = bench_support::threadCpuNs();
        _longestNs = std::max(_longestNs, now - _turnStart);
        _turnStart = now;
    }
    QTimer _heartbeat;
    qint64 _turnStart = 0;
    qint64 _longestNs = 0;
};

// A start with a week of sales queued, then the first sale at once: the
// longest time the UI thread did not turn its event loop, from binding the
// queue to the signed-in user (as a start does) until the sale is in the
// queue. Target: at most 50 ms up to 100,000 queued.
void BM_StartThenFirstSaleUiThread(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
    const int queued = int(state.range(0));
    writeSaleQueue(shop, queued, clock.nowUtc());
    int n = queued;
    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs;
    // On a busy machine a gap also holds the time the thread waited for a
    // core: the UI thread's own CPU time within its longest turn tells the work.
    UiTurnWork uiWork;
    std::vector<double> workMs;
    for (auto _ : state) {
        state.PauseTiming();
        LocalSaleSubmission entry = submission(shop.recentSales.at(n % shop.recentSales.size()), n, clock.nowUtc());
        entry.saleId = QStringLiteral("first-%1").arg(n++);
        state.ResumeTiming();
        uiThread.start();
        uiWork.start();
        auto outbox = std::make_unique<SaleOutbox>(clock);
        outbox->setUserId(QStringLiteral("cashier-1"));
        outbox->startLoading();
        runTask(outbox->enqueue(std::move(entry)));
        workMs.push_back(uiWork.stop());
        blockedMs.push_back(uiThread.stop());
        state.PauseTiming();
        if (outbox->counts().waiting != queued + int(blockedMs.size())) state.SkipWithError("the sale is not queued");
        outbox.reset();
        state.ResumeTiming();
    }
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    state.counters["ui_turn_cpu_max_ms"] = *std::max_element(workMs.begin(), workMs.end());
    state.counters["ui_turn_cpu_p50_ms"] = bench_support::percentile(workMs, 0.5);
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_StartThenFirstSaleUiThread)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// What a queued sale costs in memory while its queue is held (a start, then
// the first sale), beside what it takes in the file: the growth of the
// resident set from before the start, per sale. Resident memory is per
// process: run one size at a time for a figure of that size alone.
void BM_HeldSaleBytes(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    const int queued = int(state.range(0));
    qint64 fileBytes = 0;
    {
        const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
        writeSaleQueue(shop, queued, clock.nowUtc());
        const QString key = quorvel_app::offline::SaleQueue::keyPrefix() + QStringLiteral(".cashier-1");
        fileBytes = quorvel_app::offline::workspace_store_native::openWorkspaceStore().readBytesNow(key)->size();
    }
    LocalSaleSubmission first;
    first.saleId = QStringLiteral("first");
    first.ownerId = QStringLiteral("owner-1");
    first.businessId = QStringLiteral("bench-shop");
    first.payload = rt::Map{{QStringLiteral("cashierId"), QStringLiteral("cashier-1")}};
    first.createdAt = clock.nowUtc();
    for (auto _ : state) {
        const double before = bench_support::currentRssMb();
        SaleOutbox outbox(clock);
        outbox.setUserId(QStringLiteral("cashier-1"));
        outbox.startLoading();
        runTask(outbox.enqueue(first));
        const double after = bench_support::currentRssMb();
        if (outbox.counts().waiting != queued + 1) state.SkipWithError("the sale is not queued");
        state.counters["held_bytes_per_sale"] = (after - before) * 1024.0 * 1024.0 / queued;
    }
    state.counters["file_bytes_per_sale"] = double(fileBytes) / queued;
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_HeldSaleBytes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor under any durable append on this machine, measured beside the
// queue's figures: 1.4 KB appended to a file and synced with fdatasync.
void BM_AppendAndSyncAnchor(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    const QByteArray path = QFile::encodeName(environment.root() + QStringLiteral("/anchor"));
    const QByteArray bytes(1400, 'x');
    QFile(QString::fromLocal8Bit(path)).open(QIODevice::WriteOnly);
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_APPEND);
        if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size()) state.SkipWithError("write");
        ::fdatasync(fd);
        ::close(fd);
    }
}
BENCHMARK(BM_AppendAndSyncAnchor)->Unit(benchmark::kMillisecond)->Iterations(200);

// One synchronize of the sale queue with the cloud stand-in: `confirmed`
// sales the cloud confirmed (kept a week) and 10 still waiting, which the
// cycle looks at again.
void BM_SynchronizeSales(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    testing_support::DirectCloud cloud;
    const cloud_client::Firestore db = runTask(cloud.start());
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(2000));
    const int confirmed = int(state.range(0));
    fillSaleQueue(shop, confirmed + 10, confirmed, clock);
    SaleOutbox outbox(clock);
    outbox.setUserId(QStringLiteral("cashier-1"));
    outbox.setFirestore(db);
    runTask(outbox.load());
    runTask(outbox.synchronize());  // the waiting ones are submitted once
    for (auto _ : state) {
        clock.advance(std::chrono::seconds(60));
        runTask(outbox.synchronize());
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_SynchronizeSales)->Arg(0)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Reading a queue file made to be slow (queue_test_files::craftedQueueFile):
// tiny records, removals, frame lines that claim more bytes than there are or
// all the rest of the file. The time per byte stays flat as the file grows.
void BM_ReadCraftedQueueFile(benchmark::State& state) {
    const QByteArray file = quorvel_app::offline::queue_test_files::craftedQueueFile(state.range(0));
    const std::function<LocalSaleSubmission(const rt::Map&)> reader = &LocalSaleSubmission::fromMap;
    const std::function<QString(const LocalSaleSubmission&)> idOf = [](const LocalSaleSubmission& entry) {
        return entry.saleId;
    };
    for (auto _ : state) {
        const auto read = quorvel_app::offline::queue_decoding::readQueue(std::optional(file), reader, idOf);
        benchmark::DoNotOptimize(read.entries.size());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadCraftedQueueFile)->Arg(64 * 1024)->Arg(640 * 1024)->Arg(6400 * 1024)->Unit(benchmark::kMillisecond);

PendingBusinessChildMutation productChange(const quorvel_app::Product& product, int n, const rt::DateTime& at) {
    return PendingBusinessChildMutation{.businessId = QStringLiteral("bench-shop"),
                                        .field = QStringLiteral("products"),
                                        .childId = QStringLiteral("product-%1").arg(n, 8, 10, QLatin1Char('0')),
                                        .value = product.toMap(),
                                        .createdAt = at};
}

// One product edit queued while `queued` record changes wait. Argument 1: 0
// for a record not queued yet, 1 for an edit of the oldest queued record,
// which replaces its entry and moves to the end.
void BM_EnqueueRecordChange(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop({2000, 0, 0});
    const int queued = int(state.range(0));
    const bool again = state.range(1) != 0;
    const auto product = [&](int n) { return shop.products.at(n % shop.products.size()); };
    {
        BusinessChildOutbox filler;
        filler.setUserId(QStringLiteral("owner-1"));
        for (int n = 0; n < queued; ++n) runTask(filler.enqueue(productChange(product(n), n, clock.nowUtc())));
    }
    BusinessChildOutbox outbox;
    outbox.setUserId(QStringLiteral("owner-1"));
    runTask(outbox.load());
    int n = queued;
    int oldest = 0;
    for (auto _ : state) {
        clock.advance(std::chrono::seconds(1));
        const int id = again ? oldest++ : n;
        runTask(outbox.enqueue(productChange(product(n), id, clock.nowUtc())));
        ++n;
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_EnqueueRecordChange)
    ->ArgsProduct({{50, 500, 5000}, {0, 1}})
    ->ArgNames({"queued", "again"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// The hash of every product record, as a whole-business save computes them.
void BM_ContentHashProducts(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop({int(state.range(0)), 0, 0});
    QList<rt::Map> maps;
    maps.reserve(shop.products.size());
    for (const quorvel_app::Product& product : shop.products) maps.append(product.toMap());
    for (auto _ : state) {
        qsizetype total = 0;
        for (const rt::Map& map : maps) total += quorvel_app::firestore_business_repository::normalizedBusinessContentHash(map).size();
        benchmark::DoNotOptimize(total);
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_ContentHashProducts)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The owner's business repository over a fresh cloud stand-in.
struct OwnersRepository {
    OwnersRepository() {
        const cloud_client::Firestore db = runTask(cloud.start());
        cloud.signInAs(QStringLiteral("owner-1"));
        repository = std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(QStringLiteral("owner-1"), db, clock);
    }
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    testing_support::DirectCloud cloud;
    std::shared_ptr<quorvel_app::firebase::FirestoreBusinessRepository> repository;
};

// A whole save of a business whose products the cloud already holds: every
// product is named and hashed and compared with the cloud's hash. Arguments:
// products, and how many in 1,000 changed since the last save (written to the
// cloud stand-in, so that part includes the writes).
void BM_HashedSave(benchmark::State& state) {
    OwnersRepository owner;
    const std::shared_ptr<quorvel_app::firebase::FirestoreBusinessRepository>& repository = owner.repository;

    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop({int(state.range(0)), 0, 0});
    rt::Map workspace = shop.toMap();
    const rt::List products = workspace.value(QStringLiteral("products")).asList();
    // The same catalogue with every (1000 / perMille)-th product repriced.
    const int perMille = int(state.range(1));
    rt::List changed = products;
    for (qsizetype i = 0; perMille > 0 && i < changed.size(); i += 1000 / perMille) {
        rt::Map product = changed[i].asMap();
        product.insert(QStringLiteral("sellingPrice"), product.value(QStringLiteral("sellingPrice")).asNumber() + 1);
        changed[i] = product;
    }

    // The business exists in the cloud and its products are known there.
    workspace.insert(QStringLiteral("products"), rt::List());
    auto save = [&](const rt::List& catalogue) {
        workspace.insert(QStringLiteral("products"), catalogue);
        const QHash<QString, qint64> revisions = runTask(repository->saveBusinesses(rt::List{workspace}),
                                                         std::chrono::minutes(5));
        workspace.insert(QStringLiteral("_revision"), revisions.value(shop.id));
    };
    save(rt::List());
    repository->registerProductSnapshot(shop.id, products);

    bool even = true;
    for (auto _ : state) {
        save(perMille > 0 && even ? changed : products);
        even = !even;
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_HashedSave)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 10}})
    ->ArgNames({"products", "changed_per_mille"})
    ->Unit(benchmark::kMillisecond);

// A business whose products and sales the cloud holds, with half as many
// sales as products, saved once after its load (which hashes every record),
// as the benchmarks below start.
class MarkedShop {
public:
    explicit MarkedShop(int size) : _shop(shop_generator::makeShop({size, size / 2, 0})) {
        // The business exists in the cloud and its products and sales are known there.
        quorvel_app::BusinessWorkspace empty = _shop;
        empty.products.clear();
        empty.recentSales.clear();
        _workspaces.setBusinesses({empty});
        save();
        repository().registerProductSnapshot(_shop.id, quorvel_app::map_reading::toList(_shop.products));
        for (const quorvel_app::SaleRecord& sale : _shop.recentSales)
            repository().registerPendingInventoryDocument(_shop.id, QStringLiteral("recentSales"), sale.toMap());
        _shop.cloudRevision = _workspaces.businesses().first().cloudRevision;
        _workspaces.setBusinesses({_shop});
        save();  // the first save after a load hashes every record
    }

    void save() {
        const qint64 revision =
            runTask(repository().saveWorkspaces(_workspaces.businesses()), std::chrono::minutes(5)).value(_shop.id);
        _workspaces.edit(_shop.id, quorvel_app::RecordKind::settings,
                         [&](quorvel_app::BusinessWorkspace& b) { b.cloudRevision = revision; });
    }
    // Reprices every `every`-th product in one edit that notes them.
    void reprice(qsizetype every, double step) {
        _workspaces.edit(_shop.id, quorvel_app::RecordKind::products, [&](quorvel_app::BusinessWorkspace& b) {
            for (qsizetype i = 0; i < b.products.size(); i += every) {
                b.products[i].sellingPrice += step;
                b.changes().products.noteReplaced(i, b.products.size());
            }
        });
    }

private:
    quorvel_app::firebase::FirestoreBusinessRepository& repository() { return *_owner.repository; }

    OwnersRepository _owner;
    quorvel_app::BusinessWorkspace _shop;
    quorvel_app::WorkspacesState _workspaces;
};

// The whole cloud save as the program runs it: from the businesses of the
// workspaces state, whose edits mark the records they change. Each iteration
// with changes first reprices every (1000 / perMille)-th product in one edit
// that notes them. With nothing changed, the save passes over the lists that
// no edit touched since it found them all known.
void BM_WholeSaveOfMarkedRecords(benchmark::State& state) {
    MarkedShop shop(int(state.range(0)));
    const int perMille = int(state.range(1));
    double step = 1.0;
    for (auto _ : state) {
        if (perMille > 0) {
            shop.reprice(1000 / perMille, step);
            step = -step;
        }
        shop.save();
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_WholeSaveOfMarkedRecords)
    ->ArgsProduct({{1000, 10000, 100000, 300000}, {0, 10}})
    ->ArgNames({"products", "changed_per_mille"})
    ->Unit(benchmark::kMillisecond);

// The same save after other memory filled the processor's cache, as when the
// program saves after other work: with nothing changed, and after one product
// changed, which makes the save walk the products by their marks. The loop
// above repeats the save with what it reads still in the cache, which holds
// it at 100,000 products but not at 300,000. Its peak memory counts the
// 128 MB that fill the cache.
void BM_WholeSaveOfMarkedRecordsAfterOtherWork(benchmark::State& state) {
    MarkedShop shop(int(state.range(0)));
    const bool oneChanged = state.range(1) != 0;
    std::vector<char> other(std::size_t(128) << 20);
    char fill = 0;
    double step = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        if (oneChanged) {
            shop.reprice(std::numeric_limits<qsizetype>::max(), step);  // the first product alone
            step = -step;
        }
        std::fill(other.begin(), other.end(), ++fill);
        benchmark::DoNotOptimize(other.data());
        state.ResumeTiming();
        shop.save();
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_WholeSaveOfMarkedRecordsAfterOtherWork)
    ->ArgsProduct({{100000, 300000}, {0, 1}})
    ->ArgNames({"products", "one_changed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
