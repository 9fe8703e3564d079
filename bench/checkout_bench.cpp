// The cashier's path through a large shop: adding a product by its code, and
// checking out a one-line sale: until the sale is in its durable queue, and
// the whole checkout with its local save (all of it on the calling thread,
// which in the program is the UI thread).
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/pos/checkout.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <random>

namespace {

using testing_support::runTask;

class BenchSaleHost final : public SaleSessionsHost {
public:
    const BusinessWorkspace* activeBusiness() const override { return business; }
    void openExternalCashSaleWindow() override {}
    void syncCashSalePopupSnapshot() override {}
    void hideCashSaleWindow() override {}
    void saleStateChanged() override {}
    BusinessWorkspace* business = nullptr;
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
};

class BenchCheckoutHost final : public CheckoutHost {
public:
    const BusinessWorkspace* businessById(const QString& id) const override {
        return business->id == id ? business : nullptr;
    }
    bool editBusiness(const QString& id, RecordKinds, const std::function<void(BusinessWorkspace&)>& change) override {
        if (business->id != id) return false;
        change(*business);
        return true;
    }
    std::optional<CheckoutUser> signedInUser() const override {
        return CheckoutUser{QStringLiteral("cashier-1"), QStringLiteral("owner-1")};
    }
    QString cashierName() const override { return QStringLiteral("Bench"); }
    QString printerLabel() const override { return QString(); }
    QString settingsCurrency() const override { return QStringLiteral("KES"); }
    bool isOffline() const override { return true; }
    // Shares the business itself, whose change marks the save takes.
    QList<BusinessWorkspace> workspaces() const override { return *list; }
    bool hasPendingWorkspaceSave() const override { return false; }
    bool canUseCloudPersistence() const override { return false; }
    void retryPendingWorkspaceSync() override {}
    void registerPendingCheckout(const rt::List&, const QString&, const rt::List&, const rt::Map&) override {}
    // The sale queue's counts changed: the sale is durably queued.
    void noteQueued() {
        queuedAfterNs = timer.nsecsElapsed();
        queuedAfterCpuNs = bench_support::threadCpuNs() - cpuStartNs;
    }
    QCoro::Task<> printReceipt(ReceiptData) override { co_return; }
    void printLastReceipt() override {}
    void receiptIssued(const ReceiptData&) override {}
    void checkoutStateChanged() override {}

    BusinessWorkspace* business = nullptr;
    const QList<BusinessWorkspace>* list = nullptr;
    QElapsedTimer timer;
    qint64 queuedAfterNs = 0;
    qint64 cpuStartNs = 0;
    qint64 queuedAfterCpuNs = 0;
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
};

// Adding a product the cashier named by code: the catalogue lookup and the cart line.
void BM_AddProductByCode(benchmark::State& state) {
    BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
    BenchSaleHost host;
    host.business = &shop;
    testing_support::FakeClock clock;
    SaleSessions sessions(host, host.notifier, clock);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);
    for (auto _ : state) {
        // The product as the page's list holds it; the cart checks it against the catalogue.
        const Product wanted = shop.products.at(pick(random));
        if (!sessions._addProduct(wanted)) state.SkipWithError("not added");
        if (sessions._cart().size() > 20) {
            state.PauseTiming();
            sessions._deleteCashSaleLines();
            state.ResumeTiming();
        }
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddProductByCode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A scanner's code: the product found by barcode (normalised text or the same GTIN), then added.
void BM_AddProductByBarcode(benchmark::State& state) {
    BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
    BenchSaleHost host;
    host.business = &shop;
    testing_support::FakeClock clock;
    SaleSessions sessions(host, host.notifier, clock);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);
    for (auto _ : state) {
        const QString scanned = QStringLiteral("]E0") + shop_generator::barcode(pick(random));
        const Product* found = shop.productWithBarcode(scanned);
        if (!found || !sessions._addProduct(*found)) state.SkipWithError("not added");
        if (sessions._cart().size() > 20) {
            state.PauseTiming();
            sessions._deleteCashSaleLines();
            state.ResumeTiming();
        }
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddProductByBarcode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One checkout per iteration; the queue and the sales list grow as in a real day.
void BM_Checkout(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    QList<BusinessWorkspace> shops{shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))))};
    BusinessWorkspace& shop = shops.first();
    // The program builds the sales index on a worker once the workspace is loaded.
    {
        BusinessIndex ahead;
        ahead.indexSales(QList(shop.recentSales));
        shop.adoptSalesIndex(ahead);
    }
    BenchSaleHost saleHost;
    saleHost.business = &shop;
    BenchCheckoutHost checkoutHost;
    checkoutHost.business = &shop;
    checkoutHost.list = &shops;
    testing_support::FakeClock clock;
    rt::SeededRandom random(3);
    SaleSessions sessions(saleHost, saleHost.notifier, clock);
    SaleOutbox outbox(clock);
    outbox.setUserId(QStringLiteral("cashier-1"));
    QObject::connect(&outbox.countsSignal(), &OutboxCountsSignal::changed, [&] { checkoutHost.noteQueued(); });
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    Checkout checkout(checkoutHost, checkoutHost.notifier, sessions, outbox, cache, clock, random);
    std::mt19937 pickRandom(5);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);

    std::vector<double> untilQueuedMs;
    std::vector<double> untilQueuedCpuMs;  // of this thread: the figure that a busy machine does not inflate
    std::vector<double> wholeMs;
    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(std::chrono::seconds(1));
        sessions._addProduct(shop.products.at(pick(pickRandom)));
        sessions.form().amountPaidText = QStringLiteral("1000000");
        checkoutHost.queuedAfterNs = 0;
        state.ResumeTiming();

        checkoutHost.timer.start();
        checkoutHost.cpuStartNs = bench_support::threadCpuNs();
        uiThread.start();
        runTask(checkout._checkout(), std::chrono::minutes(5));
        blockedMs.push_back(uiThread.stop());
        wholeMs.push_back(double(checkoutHost.timer.nsecsElapsed()) / 1e6);
        untilQueuedMs.push_back(double(checkoutHost.queuedAfterNs) / 1e6);
        untilQueuedCpuMs.push_back(double(checkoutHost.queuedAfterCpuNs) / 1e6);
    }
    if (!checkoutHost.messages.isEmpty()) state.SkipWithError(checkoutHost.messages.last().toStdString().c_str());
    state.counters["until_queued_p50_ms"] = bench_support::percentile(untilQueuedMs, 0.5);
    state.counters["until_queued_p90_ms"] = bench_support::percentile(untilQueuedMs, 0.9);
    state.counters["until_queued_cpu_p50_ms"] = bench_support::percentile(untilQueuedCpuMs, 0.5);
    state.counters["whole_p50_ms"] = bench_support::percentile(wholeMs, 0.5);
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    bench_support::reportPeakRss(state);
}
// The local save after a sale: the sale, its product's stock and its audit
// entry as the checkout notes them, then the save until it is on disk, with
// the bytes it wrote and the CPU time of every thread it took.
void BM_LocalSaveAfterSale(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    QList<BusinessWorkspace> shops{shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))))};
    testing_support::FakeClock clock;
    const QString user = QStringLiteral("cashier-1");
    FileWorkspaceStore store = workspace_store_native::openWorkspaceStore();
    WorkspaceCache cache(store, clock);
    // The file, whole, once: what every save wrote before the changes went beside it.
    QElapsedTimer timer;
    timer.start();
    const qint64 wholeCpuStart = bench_support::processCpuNs();
    runTask(cache.saveWorkspacesInBackground(user, shops, true), std::chrono::minutes(5));
    state.counters["whole_save_cpu_all_threads_ms"] = double(bench_support::processCpuNs() - wholeCpuStart) / 1e6;
    state.counters["whole_save_wall_ms"] = double(timer.nsecsElapsed()) / 1e6;
    const QString journal = store._fileFor(WorkspaceCache::_journalKey(user));
    const QString file = store._fileFor(user);
    const qint64 fileSize = QFileInfo(file).size();
    std::mt19937 pickRandom(5);
    std::uniform_int_distribution<qsizetype> pick(0, shops.first().products.size() - 1);
    std::vector<double> bytes, cpuMs, wallMs;
    qint64 sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BusinessWorkspace& shop = shops.first();
        const qsizetype product = pick(pickRandom);
        shop.products[product].stockQuantity -= 1;
        shop.changes().products.noteReplaced(product, shop.products.size());
        shop.auditLog.prepend(InventoryAuditEntry{.productCode = shop.products[product].productCode, .delta = -1});
        shop.changes().auditLog.notePrepended();
        SaleRecord sale = shop.recentSales.first();
        sale.saleId = QStringLiteral("bench-%1").arg(++sequence);
        shop.recentSales.prepend(sale);
        shop.changes().sales.notePrepended();
        const qint64 before = QFileInfo(journal).size() + QFileInfo(file).size();
        state.ResumeTiming();

        timer.start();
        const qint64 cpuStart = bench_support::processCpuNs();
        runTask(cache.saveWorkspacesInBackground(user, shops, true), std::chrono::minutes(5));
        cpuMs.push_back(double(bench_support::processCpuNs() - cpuStart) / 1e6);
        wallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        bytes.push_back(double(QFileInfo(journal).size() + QFileInfo(file).size() - before));
    }
    if (QFileInfo(file).size() != fileSize) state.SkipWithError("the cache file was written whole again");
    state.counters["bytes_written_p50"] = bench_support::percentile(bytes, 0.5);
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
    state.counters["wall_p50_ms"] = bench_support::percentile(wallMs, 0.5);
    state.counters["cache_file_mb"] = double(fileSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LocalSaveAfterSale)->Arg(1000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK(BM_Checkout)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
