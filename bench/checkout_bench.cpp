// The cashier's path through a large shop: adding a product by its code, and
// checking out a one-line sale: until the sale is in its durable queue, and
// the whole checkout with its local save (all of it on the calling thread,
// which in the program is the UI thread).
#include "app/inventory/ui/product_table_model.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/pos/checkout.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <numeric>
#include <random>

using quorvel_app::offline::FileWorkspaceStore;
using quorvel_app::offline::OutboxCountsSignal;
using quorvel_app::offline::SaleOutbox;
using quorvel_app::offline::WorkspaceCache;
namespace workspace_journal = quorvel_app::offline::workspace_journal;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;

namespace {

using testing_support::runTask;

// The checkout's printing and cloud side: none in the bench.
class BenchCheckoutHost final : public quorvel_app::pos::CheckoutHost {
public:
    QString printerLabel() const override { return QString(); }
    bool canUseCloudPersistence() const override { return false; }
    void retryPendingWorkspaceSync() override {}
    void registerPendingCheckout(const rt::List&, const QString&, const rt::List&, const rt::Map&) override {}
    QCoro::Task<> printReceipt(quorvel_app::ReceiptData) override { co_return; }
    void printLastReceipt() override {}
    void receiptIssued(const quorvel_app::ReceiptData&) override {}
};

// The sale queue's counts changed: the sale is durably queued.
struct QueuedWatch {
    void noteQueued() {
        queuedAfterNs = timer.nsecsElapsed();
        queuedAfterCpuNs = bench_support::threadCpuNs() - cpuStartNs;
    }
    QElapsedTimer timer;
    qint64 queuedAfterNs = 0;
    qint64 cpuStartNs = 0;
    qint64 queuedAfterCpuNs = 0;
};

// The shop as the one business of the workspaces state.
const quorvel_app::BusinessWorkspace& holdShop(quorvel_app::WorkspacesState& workspaces, quorvel_app::BusinessWorkspace shop) {
    workspaces.setBusinesses({std::move(shop)});
    return *workspaces.activeBusiness();
}

// Adding a product the cashier named by code: the catalogue lookup and the cart line.
void BM_AddProductByCode(benchmark::State& state) {
    quorvel_app::WorkspacesState workspaces;
    const quorvel_app::BusinessWorkspace& shop =
        holdShop(workspaces, shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0)))));
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    testing_support::FakeClock clock;
    quorvel_app::pos::SaleSessions sessions(workspaces, notifier, clock);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);
    for (auto _ : state) {
        // The product as the page's list holds it; the cart checks it against the catalogue.
        const quorvel_app::Product wanted = shop.products.at(pick(random));
        if (!sessions.addProduct(wanted)) state.SkipWithError("not added");
        if (sessions.cart().size() > 20) {
            state.PauseTiming();
            sessions.deleteCashSaleLines();
            state.ResumeTiming();
        }
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddProductByCode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A scanner's code: the product found by its barcode's key (normalised text or the same GTIN), then added.
void BM_AddProductByBarcode(benchmark::State& state) {
    quorvel_app::WorkspacesState workspaces;
    const quorvel_app::BusinessWorkspace& shop =
        holdShop(workspaces, shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0)))));
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    testing_support::FakeClock clock;
    quorvel_app::pos::SaleSessions sessions(workspaces, notifier, clock);
    std::mt19937 random(9);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);
    for (auto _ : state) {
        const QString scanned = QStringLiteral("]E0") + shop_generator::barcode(pick(random));
        const qsizetype at = shop.productKeys.withBarcode(shop.products, scanned);
        const quorvel_app::Product* found = at < 0 ? nullptr : &shop.products.at(at);
        if (!found || !sessions.addProduct(*found)) state.SkipWithError("not added");
        if (sessions.cart().size() > 20) {
            state.PauseTiming();
            sessions.deleteCashSaleLines();
            state.ResumeTiming();
        }
    }
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddProductByBarcode)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// One checkout per iteration; the queue and the sales list grow as in a real day.
void BM_Checkout(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    quorvel_app::BusinessWorkspace opened = shop_generator::openedShop(shop_generator::sizeFor(int(state.range(0))));
    // The program builds the sales and product-key indexes on a worker once the workspace is loaded.
    {
        quorvel_app::BusinessIndex ahead;
        ahead.indexSales(QList(opened.recentSales));
        opened.adoptSalesIndex(ahead);
        quorvel_app::ProductKeyIndex keys;
        keys.build(QList(opened.products));
        opened.productKeys.adopt(keys, opened.products);
    }
    quorvel_app::WorkspacesState workspaces;
    const quorvel_app::BusinessWorkspace& shop = holdShop(workspaces, std::move(opened));
    quorvel_app::SessionState session;
    {
        quorvel_app::accounts::StaffAccess cashier;
        cashier.userId = QStringLiteral("cashier-1");
        cashier.ownerId = QStringLiteral("owner-1");
        cashier.name = QStringLiteral("Bench");
        session.signIn(cashier);
    }
    quorvel_app::SyncStatus syncStatus;
    syncStatus.setOffline(true);
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    BenchCheckoutHost checkoutHost;
    QueuedWatch watch;
    testing_support::FakeClock clock;
    rt::SeededRandom random(3);
    quorvel_app::pos::SaleSessions sessions(workspaces, notifier, clock);
    SaleOutbox outbox(clock);
    outbox.setUserId(QStringLiteral("cashier-1"));
    QObject::connect(&outbox.countsSignal(), &OutboxCountsSignal::changed, [&] { watch.noteQueued(); });
    WorkspaceCache cache(workspace_store_native::openWorkspaceStore(), clock);
    quorvel_app::pos::Checkout checkout({workspaces, session, syncStatus, notifier, clock, random}, checkoutHost, sessions, outbox, cache);
    std::mt19937 pickRandom(5);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);
    // `range(1)` 1: the catalogue shown on the Inventory page meanwhile, its
    // table model given its rows again after each sale as the page does.
    const bool shown = state.range(1) == 1;
    quorvel_app::inventory::ui::ProductTableModel shownModel([&shop] { return &shop.products; });
    QList<qsizetype> allRows(shop.products.size());
    std::iota(allRows.begin(), allRows.end(), qsizetype(0));

    const bench_support::PeakAfterSetup peak;

    std::vector<double> untilQueuedMs;
    std::vector<double> untilQueuedCpuMs;  // of this thread: the figure that a busy machine does not inflate
    std::vector<double> wholeMs;
    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(std::chrono::seconds(1));
        sessions.addProduct(shop.products.at(pick(pickRandom)));
        sessions.editForm({.amountPaidText = QStringLiteral("1000000")});
        watch.queuedAfterNs = 0;
        if (shown) shownModel.setRows(shop, allRows, 100);
        state.ResumeTiming();

        watch.timer.start();
        watch.cpuStartNs = bench_support::threadCpuNs();
        uiThread.start();
        runTask(checkout.checkout(), std::chrono::minutes(5));
        blockedMs.push_back(uiThread.stop());
        wholeMs.push_back(double(watch.timer.nsecsElapsed()) / 1e6);
        untilQueuedMs.push_back(double(watch.queuedAfterNs) / 1e6);
        untilQueuedCpuMs.push_back(double(watch.queuedAfterCpuNs) / 1e6);
    }
    // Each sale tells the cashier it is complete; anything else is a failure.
    for (const QString& message : messages)
        if (!message.startsWith(QLatin1String("Checkout complete."))) {
            state.SkipWithError(message.toStdString().c_str());
            break;
        }
    state.counters["until_queued_p50_ms"] = bench_support::percentile(untilQueuedMs, 0.5);
    state.counters["until_queued_p90_ms"] = bench_support::percentile(untilQueuedMs, 0.9);
    state.counters["until_queued_cpu_p50_ms"] = bench_support::percentile(untilQueuedCpuMs, 0.5);
    state.counters["whole_p50_ms"] = bench_support::percentile(wholeMs, 0.5);
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    peak.report(state);
}
// A shop whose cache file was written whole once, as the program finds it.
struct SavedShop {
    explicit SavedShop(quorvel_app::BusinessWorkspace shop) : shops{std::move(shop)} {
        runTask(cache.saveWorkspacesInBackground(user, shops, true), std::chrono::minutes(5));
    }
    qint64 journalSize() const { return QFileInfo(store.fileFor(WorkspaceCache::journalKey(user))).size(); }
    // The journal's records, without the room its appends keep at the end.
    qint64 journalRecords() const {
        QFile file(store.fileFor(WorkspaceCache::journalKey(user)));
        if (!file.open(QIODevice::ReadOnly)) return 0;
        const QByteArray bytes = file.readAll();
        qint64 end = bytes.size();
        while (end > 0 && bytes.at(end - 1) == '\0') --end;
        return end;
    }
    qint64 fileSize() const { return QFileInfo(store.fileFor(user)).size(); }

    testing_support::TempEnvironment environment;  // first: the store's folder is its
    QList<quorvel_app::BusinessWorkspace> shops;
    testing_support::FakeClock clock;
    const QString user = QStringLiteral("cashier-1");
    FileWorkspaceStore store = workspace_store_native::openWorkspaceStore();
    WorkspaceCache cache{store, clock};
};

// One unit of `product` sold as the checkout records it, with the edit
// path's notes: its stock, an audit entry and a sale (a copy of the latest).
void sellOne(quorvel_app::BusinessWorkspace& shop, qsizetype product, const QString& saleId) {
    shop.products[product].stockQuantity -= 1;
    shop.changes().products.noteReplaced(product, shop.products.size());
    shop.auditLog.prepend(quorvel_app::InventoryAuditEntry{.productCode = shop.products[product].productCode, .delta = -1});
    shop.changes().auditLog.notePrepended();
    quorvel_app::SaleRecord sale = shop.recentSales.first();
    sale.saleId = saleId;
    shop.recentSales.prepend(sale);
    shop.changes().sales.notePrepended();
}

// The local save after a sale: the sale, its product's stock and its audit
// entry as the checkout notes them, then the save until it is on disk, with
// the bytes it wrote and the CPU time of every thread it took.
void BM_LocalSaveAfterSale(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    QList<quorvel_app::BusinessWorkspace> shops{shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))))};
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
    const QString file = store.fileFor(user);
    const qint64 fileSize = QFileInfo(file).size();
    std::mt19937 pickRandom(5);
    std::uniform_int_distribution<qsizetype> pick(0, shops.first().products.size() - 1);
    std::vector<double> bytes, cpuMs, wallMs;
    qint64 sequence = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sellOne(shops.first(), pick(pickRandom), QStringLiteral("bench-%1").arg(++sequence));
        const qint64 writtenBefore = bench_support::processBytesWritten();
        state.ResumeTiming();

        timer.start();
        const qint64 cpuStart = bench_support::processCpuNs();
        runTask(cache.saveWorkspacesInBackground(user, shops, true), std::chrono::minutes(5));
        cpuMs.push_back(double(bench_support::processCpuNs() - cpuStart) / 1e6);
        wallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        bytes.push_back(double(bench_support::processBytesWritten() - writtenBefore));
    }
    if (QFileInfo(file).size() != fileSize) state.SkipWithError("the cache file was written whole again");
    state.counters["bytes_written_p50"] = bench_support::percentile(bytes, 0.5);
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
    state.counters["wall_p50_ms"] = bench_support::percentile(wallMs, 0.5);
    state.counters["cache_file_mb"] = double(fileSize) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LocalSaveAfterSale)->Arg(1000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(20);

// A sale's save when it is the one that finds the journal of changes past
// its limit (every ~4,300 sales at 100,000 products): the time the checkout
// waits for it, against an ordinary sale's save made right after. Target: no
// more than the ordinary one (no whole-file rewrite inside it). Before each
// such sale, one save of replaced products brings the journal to its limit.
void BM_SaleSaveAtTheJournalLimit(benchmark::State& state) {
    SavedShop saved(shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0)))));
    quorvel_app::BusinessWorkspace& shop = saved.shops.first();
    qint64 sequence = 0;
    const auto sell = [&] {
        const qsizetype product = qsizetype(sequence % shop.products.size());
        sellOne(shop, product, QStringLiteral("limit-%1").arg(++sequence));
    };
    const auto save = [&] { runTask(saved.cache.saveWorkspacesInBackground(saved.user, saved.shops, true), std::chrono::minutes(5)); };
    std::vector<double> ordinaryMs, blockedMs;
    bench_support::LoopGapWatch uiThread;
    int wholeWrites = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The journal brought to its limit by one save of replaced products.
        const qint64 limit = WorkspaceCache::journalLimit(saved.fileSize());
        for (qsizetype i = 0; saved.journalRecords() < limit;) {
            for (const qsizetype end = i + 2000; i < end; ++i) {
                const qsizetype product = i % shop.products.size();
                shop.products[product].sellingPrice += 1;
                shop.changes().products.noteReplaced(product, shop.products.size());
            }
            save();
        }
        sell();
        const qint64 fileBefore = saved.fileSize();
        const QDateTime modifiedBefore = QFileInfo(saved.store.fileFor(saved.user)).lastModified();
        state.ResumeTiming();

        uiThread.start();
        save();
        blockedMs.push_back(uiThread.stop());

        state.PauseTiming();
        if (QFileInfo(saved.store.fileFor(saved.user)).lastModified() != modifiedBefore || saved.fileSize() != fileBefore)
            ++wholeWrites;
        sell();
        QElapsedTimer timer;
        timer.start();
        save();
        ordinaryMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // The compaction behind the save, done before the next round.
        runTask(saved.cache.compaction(saved.user), std::chrono::minutes(5));
        state.ResumeTiming();
    }
    state.counters["ordinary_save_p50_ms"] = bench_support::percentile(ordinaryMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    state.counters["whole_writes_inside"] = wholeWrites;
}
BENCHMARK(BM_SaleSaveAtTheJournalLimit)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The cloud sync's own save once the cloud took the businesses' cores (after
// every local save but a sale's, and after each record queued for the cloud
// while the file was clean): the revisions it was given and the clean flag.
// `mode` 0: as it was, the map form of every business, made on the calling
// (UI) thread and written whole; 1: now, beside the file as any other change.
// 15 December, load 19-21, 100,000 products: the map form 8.65 s (4.07 s CPU
// over all threads, 151 MB written); beside the file 6.5 ms (2.2 ms CPU, 1 KB).
void BM_SaveAfterCloudSync(benchmark::State& state) {
    SavedShop saved(shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0)))));
    quorvel_app::BusinessWorkspace& shop = saved.shops.first();
    std::vector<double> bytes, cpuMs, wallMs;
    qint64 revision = 0;
    for (auto _ : state) {
        state.PauseTiming();
        shop.cloudRevision = ++revision;
        shop.changes().rest = true;
        const qint64 writtenBefore = bench_support::processBytesWritten();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = bench_support::processCpuNs();
        if (state.range(1) == 0) {
            QList<rt::Map> maps;
            for (const quorvel_app::BusinessWorkspace& business : saved.shops) maps.append(business.toMap());
            runTask(saved.cache.save(saved.user, std::move(maps), false), std::chrono::minutes(5));
            workspace_journal::clearChanges(saved.shops);
        } else {
            runTask(saved.cache.saveWorkspacesInBackground(saved.user, saved.shops, false), std::chrono::minutes(5));
        }
        cpuMs.push_back(double(bench_support::processCpuNs() - cpuStart) / 1e6);
        wallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        bytes.push_back(double(bench_support::processBytesWritten() - writtenBefore));
    }
    state.counters["bytes_written_p50"] = bench_support::percentile(bytes, 0.5);
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
    state.counters["wall_p50_ms"] = bench_support::percentile(wallMs, 0.5);
}
BENCHMARK(BM_SaveAfterCloudSync)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The local save after a customer is added: 100,000 products and `range(0)`
// customers and as many expenses. `range(1)` 0: as it was, the customers
// and expenses written whole with the business's other fields; 1: now, the
// new customer alone as the edit notes it.
void BM_SaveAfterCustomerEdit(benchmark::State& state) {
    quorvel_app::BusinessWorkspace generated = shop_generator::makeShop(shop_generator::sizeFor(100000));
    const int count = int(state.range(0));
    for (int i = 0; i < count; ++i) {
        generated.customers.append(quorvel_app::Customer{.id = QStringLiteral("customer-%1").arg(i),
                                            .name = QStringLiteral("Customer %1 Mwangi").arg(i),
                                            .phone = QStringLiteral("+2547%1").arg(i, 8, 10, QLatin1Char('0')),
                                            .email = QStringLiteral("customer%1@example.com").arg(i),
                                            .created = rt::DateTime::utc(1'735'689'600'000'000 + i)});
        generated.expenses().append(quorvel_app::ExpenseRecord{.id = QStringLiteral("expense-%1").arg(i),
                                                  .description = QStringLiteral("Supplies for the shop, batch %1").arg(i),
                                                  .amount = 150.0 + i % 40,
                                                  .createdAt = rt::DateTime::utc(1'735'689'600'000'000 + i)});
    }
    SavedShop saved(std::move(generated));
    quorvel_app::BusinessWorkspace& shop = saved.shops.first();
    std::vector<double> bytes, cpuMs, wallMs;
    int added = 0;
    int wholeWrites = 0;
    for (auto _ : state) {
        state.PauseTiming();
        quorvel_app::Customer customer{.id = QStringLiteral("new-%1").arg(++added), .name = QStringLiteral("Walk-in")};
        quorvel_app::record_changes::prepend(shop.customers, shop.changes().customers, std::move(customer));
        if (state.range(1) == 0) {
            shop.changes().customers.noteWhole();
            shop.changes().expenses.noteWhole();
            shop.changes().ownerWithdrawals.noteWhole();
        }
        const qint64 before = saved.journalSize();
        const qint64 writtenBefore = bench_support::processBytesWritten();
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const qint64 cpuStart = bench_support::processCpuNs();
        runTask(saved.cache.saveWorkspacesInBackground(saved.user, saved.shops, true), std::chrono::minutes(5));
        cpuMs.push_back(double(bench_support::processCpuNs() - cpuStart) / 1e6);
        wallMs.push_back(double(timer.nsecsElapsed()) / 1e6);
        // A journal that starts again came with a whole write of the file.
        if (saved.journalSize() < before) ++wholeWrites;
        bytes.push_back(double(bench_support::processBytesWritten() - writtenBefore));
    }
    state.counters["bytes_written_p50"] = bench_support::percentile(bytes, 0.5);
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
    state.counters["wall_p50_ms"] = bench_support::percentile(wallMs, 0.5);
    state.counters["whole_writes"] = wholeWrites;
}
BENCHMARK(BM_SaveAfterCustomerEdit)
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// What a merge of the cloud's copy of the sales or the products costs the UI
// thread to note the records that differ, so that its save writes those
// alone: one new sale ahead of the 50,000 (range 0) or one changed product
// among the 100,000 (range 1), each list copied record by record as a merge
// builds it. Not yet measured on this machine.
void BM_NoteMergedRecords(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace shop = shop_generator::makeShop(shop_generator::sizeFor(100000));
    std::vector<double> cpuMs;
    for (auto _ : state) {
        state.PauseTiming();
        quorvel_app::ListChanges changes;
        QList<quorvel_app::SaleRecord> sales;
        QList<quorvel_app::Product> products;
        if (state.range(0) == 0) {
            sales = QList<quorvel_app::SaleRecord>(shop.recentSales.cbegin(), shop.recentSales.cend());
            sales.prepend(shop.recentSales.first());
            sales.first().saleId = QStringLiteral("merged-new");
        } else {
            products = QList<quorvel_app::Product>(shop.products.cbegin(), shop.products.cend());
            products[500].stockQuantity += 1;
        }
        state.ResumeTiming();
        const qint64 cpuStart = bench_support::threadCpuNs();
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(quorvel_app::record_changes::noteDifferences(changes, shop.recentSales, sales));
        else
            benchmark::DoNotOptimize(quorvel_app::record_changes::noteDifferences(changes, shop.products, products));
        cpuMs.push_back(double(bench_support::threadCpuNs() - cpuStart) / 1e6);
        if (changes.whole || changes.front + changes.replaced.size() != 1) state.SkipWithError("noted wrongly");
    }
    state.counters["cpu_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
}
BENCHMARK(BM_NoteMergedRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK(BM_Checkout)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({300000, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
