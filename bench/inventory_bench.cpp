// The stock work of a large shop as the Inventory page starts it: a restock
// (one inventory command: the change, its queue entry and the local save) and
// a catalogue import of 5,000 workbook rows, each until its save is on disk.
// The figure that matters is how long the UI thread was blocked on the way.
#include "app/firebase/cloud_connection.h"
#include "app/inventory/catalog_import.h"
#include "app/inventory/catalog_view_state.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/ui/product_table_model.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "platform/runtime/logger.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>

#include <numeric>
#include <random>

using quorvel_app::offline::InventoryCommandOutbox;
using quorvel_app::offline::WorkspaceCache;
namespace workspace_journal = quorvel_app::offline::workspace_journal;
namespace workspace_store_native = quorvel_app::offline::workspace_store_native;

namespace {

using testing_support::runTask;

const QString kUser = QStringLiteral("bench-user");

// The local save of the home state: the records the change noted, beside
// the file, or (`whole`, as every save was before edits noted their records)
// a snapshot of the whole workspace written in the background.
QCoro::Task<bool> saveInBackground(WorkspaceCache& cache, const QList<quorvel_app::BusinessWorkspace>& businesses,
                                   bool whole = false) {
    try {
        if (whole) workspace_journal::clearChanges(businesses);
        auto save = whole ? cache.saveInBackground(kUser, WorkspaceCache::snapshotOf(businesses), true)
                          : cache.saveWorkspacesInBackground(kUser, businesses, true);
        co_await std::move(save);
        co_return true;
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("save the bench workspace"), error);
        co_return false;
    }
}

// The shared state of one shop as the stock operations see it; a whole save
// writes the workspace cache in the background, as the program does.
class BenchStock final : public quorvel_app::WorkspacePersistence,
                         public quorvel_app::inventory::InventoryCommandHost {
public:
    BenchStock(quorvel_app::BusinessWorkspace shop, rt::Clock& clock)
        : cache(workspace_store_native::openWorkspaceStore(), clock), outbox(clock), _clock(clock) {
        workspaces.setBusinesses({std::move(shop)});
        quorvel_app::accounts::StaffAccess user;
        user.userId = kUser;
        user.name = QStringLiteral("Bench");
        session.signIn(user);
        outbox.setUserId(kUser);
    }

    quorvel_app::OperationServices services() {
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = notifier,
                .clock = _clock};
    }

    QCoro::Task<bool> persistBusinessesOrNotify() override { return saveInBackground(cache, workspaces.businesses()); }
    QCoro::Task<bool> persistBusinessesAndWait() override { return persistBusinessesOrNotify(); }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString, QString, rt::Map, bool) override {
        return persistBusinessesOrNotify();
    }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override {
        return persistBusinessesOrNotify();
    }
    void registerPendingInventoryProducts(const QString&, const rt::List&) override {}
    void registerPendingInventoryAuditEntries(const QString&, const rt::List&) override {}
    void registerPendingInventoryDocument(const QString&, const QString&, const rt::Map&) override {}

    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    WorkspaceCache cache;
    InventoryCommandOutbox outbox;
    QStringList errors;
    testing_support::RecordingNotifier notifier{errors};

private:
    rt::Clock& _clock;
};

// One restock per iteration, of a random product, as the Restock dialog confirms it.
void BM_Restock(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    BenchStock stock(shop_generator::openedShop(shop_generator::sizeFor(int(state.range(0)))), clock);
    quorvel_app::inventory::InventoryCommands commands(stock.services(), stock, stock.outbox,
                                                         std::make_unique<rt::SeededRandom>(3));
    quorvel_app::inventory::ShopRestock restock(stock.services(), commands);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, int(state.range(0)) - 1);

    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs, wholeMs;
    for (auto _ : state) {
        state.PauseTiming();
        clock.advance(std::chrono::seconds(1));
        const quorvel_app::Product opened = stock.workspaces.activeBusiness()->products.at(pick(random));
        state.ResumeTiming();

        QElapsedTimer whole;
        whole.start();
        uiThread.start();
        const quorvel_app::inventory::RestockOutcome outcome =
            runTask(restock.restock(opened, QStringLiteral("5"), QStringLiteral("Delivery")), std::chrono::minutes(5));
        blockedMs.push_back(uiThread.stop());
        wholeMs.push_back(double(whole.nsecsElapsed()) / 1e6);
        if (outcome != quorvel_app::inventory::RestockOutcome::saved) state.SkipWithError("not saved");
    }
    state.counters["whole_p50_ms"] = bench_support::percentile(wholeMs, 0.5);
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_Restock)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A workbook of `rows` new products under the template's headers, without
// codes (the import generates them), some with barcodes.
QByteArray importWorkbook(int rows, int batch) {
    spreadsheet::WorkbookWriter writer;
    writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Products"));
    spreadsheet::WorksheetWriter& sheet = writer.sheet(QStringLiteral("Products"));
    sheet.appendRow(quorvel_app::inventory::CatalogSpreadsheet::columns());
    for (int r = 1; r <= rows; ++r) {
        sheet.setText(r, 0, QStringLiteral("Imported item %1-%2").arg(batch).arg(r));
        sheet.setText(r, 2, QStringLiteral("Category %1").arg(r % 12));
        sheet.setText(r, 3, QStringLiteral("50"));
        sheet.setText(r, 4, QStringLiteral("80"));
        sheet.setText(r, 6, QStringLiteral("%1").arg(r % 40));
        if (r % 2 == 0) sheet.setText(r, 7, QStringLiteral("9%1%2").arg(batch, 2, 10, QLatin1Char('0')).arg(r, 8, 10, QLatin1Char('0')));
    }
    return *writer.encode();
}

// What the catalogue import needs of the Products page: its dialogs answer
// at once, and there is no cloud, so the import is applied here and saved
// locally.
class BenchImportHost final : public quorvel_app::inventory::CatalogImportHost {
public:
    bool isDarkTheme() const override { return false; }
    QString displayCurrency() const override { return QStringLiteral("KES"); }
    QString fontsDirectory() const override { return {}; }
    QCoro::Task<quorvel_app::inventory::CatalogImportJobResult> submitCatalogImport(QString, rt::List, QString,
                                                            std::function<void(int, int)>) override {
        co_return quorvel_app::inventory::CatalogImportJobResult{};
    }
    QCoro::Task<std::optional<rt::Map>> loadBusiness(QString, rt::Map) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() override { co_return workbook; }
    QCoro::Task<bool> confirmImport(quorvel_app::inventory::CatalogImportPreview) override { co_return true; }
    QCoro::Task<bool> saveCatalogWorkbook(QByteArray) override { co_return false; }
    QCoro::Task<bool> saveCatalogPdf(QByteArray, QString) override { co_return false; }

    QByteArray workbook;
};

// The shop's state with the local save of BenchStock, which writes either
// the records the change noted or (`wholeSaves`) the whole workspace.
class BenchImportWorld final : public quorvel_app::WorkspacePersistence {
public:
    BenchImportWorld(quorvel_app::BusinessWorkspace shop, rt::Clock& clock)
        : cache(workspace_store_native::openWorkspaceStore(), clock), _clock(clock) {
        workspaces.setBusinesses({std::move(shop)});
    }

    quorvel_app::OperationServices services() {
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = notifier,
                .clock = _clock};
    }
    const quorvel_app::BusinessWorkspace& shop() const { return workspaces.businesses().first(); }

    QCoro::Task<bool> persistBusinessesOrNotify() override {
        return saveInBackground(cache, workspaces.businesses(), wholeSaves);
    }
    QCoro::Task<bool> persistBusinessesAndWait() override { return persistBusinessesOrNotify(); }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString, QString, rt::Map, bool) override {
        return persistBusinessesOrNotify();
    }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override {
        return persistBusinessesOrNotify();
    }

    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    quorvel_app::SyncStatus syncStatus;
    quorvel_app::firebase::CloudConnection cloud{[] { return false; }};
    quorvel_app::inventory::CatalogViewState view;
    WorkspaceCache cache;
    bool wholeSaves = false;
    QStringList messages;
    testing_support::RecordingNotifier notifier{messages};
    BenchImportHost page;

private:
    rt::Clock& _clock;
};

// One import of 5,000 rows per iteration, from picking the workbook until the save is on disk.
void BM_CatalogImport(benchmark::State& state) {
    constexpr int kRows = 5000;
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    BenchImportWorld host(shop_generator::openedShop(shop_generator::sizeFor(int(state.range(0)))), clock);
    host.wholeSaves = state.range(1) == 0;
    // As the Inventory page shows the catalogue: its table model over the
    // business's products, given its rows again after each import.
    const bool shown = state.range(2) == 1;
    quorvel_app::inventory::ui::ProductTableModel shownModel([&host] { return &host.shop().products; });
    const auto showAll = [&] {
        const qsizetype size = host.shop().products.size();
        QList<qsizetype> rows(size);
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        shownModel.setRows(host.shop(), std::move(rows), 100);
    };
    // The cache as the program finds it: written once, whole.
    runTask(saveInBackground(host.cache, host.workspaces.businesses(), true), std::chrono::minutes(5));
    quorvel_app::inventory::CatalogImport import(host.services(), host.syncStatus, host.cloud, host.view, host.page);
    const bench_support::PeakAfterSetup peak;

    bench_support::LoopGapWatch uiThread;
    std::vector<double> blockedMs, wholeMs, cpuMs;
    int batch = 0;
    for (auto _ : state) {
        state.PauseTiming();
        host.page.workbook = importWorkbook(kRows, ++batch);
        host.messages.clear();
        if (shown) showAll();
        const qsizetype before = host.shop().products.size();
        state.ResumeTiming();

        QElapsedTimer whole;
        whole.start();
        const qint64 cpuStart = bench_support::processCpuNs();
        uiThread.start();
        runTask(import.importCatalog(), std::chrono::minutes(5));
        blockedMs.push_back(uiThread.stop());
        wholeMs.push_back(double(whole.nsecsElapsed()) / 1e6);
        cpuMs.push_back(double(bench_support::processCpuNs() - cpuStart) / 1e6);
        if (host.shop().products.size() != before + kRows)
            state.SkipWithError(host.messages.isEmpty() ? "not imported" : host.messages.last().toStdString().c_str());
    }
    state.counters["whole_max_ms"] = *std::max_element(wholeMs.begin(), wholeMs.end());
    state.counters["whole_p50_ms"] = bench_support::percentile(wholeMs, 0.5);
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpuMs, 0.5);
    state.counters["ui_blocked_p50_ms"] = bench_support::percentile(blockedMs, 0.5);
    state.counters["ui_blocked_max_ms"] = *std::max_element(blockedMs.begin(), blockedMs.end());
    peak.report(state);
}
// `range(1)` 0: each import's save writes the whole file, as before the
// import noted its records; 1: the records beside the file, as now.
// `range(2)` 1: the catalogue shown on the Inventory page meanwhile.
BENCHMARK(BM_CatalogImport)
    ->Args({1000, 1, 0})
    ->Args({10000, 1, 0})
    ->Args({100000, 0, 0})
    ->Args({100000, 1, 0})
    ->Args({100000, 1, 1})
    ->Args({300000, 1, 0})
    ->Args({300000, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

QUORVEL_BENCHMARK_MAIN();
