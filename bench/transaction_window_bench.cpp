// The cashier's add in the transaction window of a large shop: from the
// window's action to the window showing the new cart, through the real window
// channel between two engines, the main window's home state and the window's
// page (offscreen). Also the window's first catalogue, once per start.
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/pos_feature.h"
#include "app/pos/point_of_sale.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/pos/ui/popup_catalog_panel.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/shell/home/transaction_window_link.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "bench/widget_bench_main.h"
#include "platform/multi_window/multi_window_service.h"
#include "platform/runtime/async.h"
#include "platform/runtime/random_source.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"
#include "tests/support/two_window_engines.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using testing_support::waitUntil;

// Both engines, the window made and showing the shop's catalogue.
class TwoWindows {
public:
    explicit TwoWindows(quorvel_app::BusinessWorkspace shop) {
        if (!engines.started()) return;
        quorvel_app::QuorvelHomePageState& state = engines.main->state;
        const qsizetype products = shop.products.size();
        state.workspaces().setBusinesses({std::move(shop)});
        QElapsedTimer opening;
        opening.start();
        bench_support::LoopGapWatch uiThread;
        uiThread.start();
        state.pos().saleSessions().createSaleSession(true);
        ok = waitUntil(
            [&] {
                if (!engines.window || !engines.window->page) return false;
                // Shown (offscreen) as the program shows it: the list lays out what it lists.
                if (!engines.window->page->isVisible()) engines.window->page->show();
                return engines.window->page->catalog()->model().entries().size() == products;
            },
            std::chrono::minutes(2));
        catalogueMs = double(opening.nsecsElapsed()) / 1e6;
        catalogueBlockMs = uiThread.stop();
    }

    // Runs the event loop for `ms`, as the program idles between keys.
    static void idle(int ms) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    qint64 cartItems() { return page().snapshot() ? page().snapshot()->cartItems : 0; }

    quorvel_app::pos::ui::CashSalePopupPage& page() { return *engines.window->page; }

    testing_support::FakeClock clock{1'765'700'000'000'000};
    rt::SeededRandom random{7};
    testing_support::TwoWindowEngines engines{clock, random};
    bool ok = false;
    double catalogueMs = 0;  // from the first open until the window lists the whole catalogue
    double catalogueBlockMs = 0;  // the UI thread's longest block meanwhile
};

// Whether the window showed its catalogue; else the benchmark is skipped.
bool shown(benchmark::State& state, const TwoWindows& windows) {
    if (!windows.ok) state.SkipWithError("the window never showed the catalogue");
    return windows.ok;
}

// The UI thread's longest and median blocks over the iterations.
void reportUiBlocks(benchmark::State& state, const std::vector<double>& blocked) {
    state.counters["ui_block_max_ms"] = *std::max_element(blocked.begin(), blocked.end());
    state.counters["ui_block_p50_ms"] = bench_support::percentile(blocked, 0.5);
}

// One product added from the window's library: the action, its application in
// the main window, and the window showing the cart with it.
void BM_AddFromTransactionWindow(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    TwoWindows windows(shop_generator::makeShop({int(state.range(0)), 0, 0}));
    if (!shown(state, windows)) return;
    const QString code = shop_generator::productCode(1);
    std::vector<double> times;
    for (auto _ : state) {
        const qint64 before = windows.page().snapshot() ? windows.page().snapshot()->cartItems : 0;
        QElapsedTimer timer;
        timer.start();
        windows.page().sendPopupAction(quorvel_app::pos::transaction_window_protocol::ActionType::addProduct,
                                       {.productCode = code, .quantity = 1});
        // Events only, no timer waits: the figure is the work and the hops.
        while (!windows.page().snapshot() || windows.page().snapshot()->cartItems == before)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (qEnvironmentVariableIsSet("BENCH_TRACE")) std::fprintf(stderr, "%.3f\n", times.back());
    }
    state.counters["p50_ms"] = bench_support::percentile(times, 0.5);
    state.counters["p90_ms"] = bench_support::percentile(times, 0.9);
    state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
    state.counters["first_catalogue_ms"] = windows.catalogueMs;
    state.counters["first_catalogue_ui_block_ms"] = windows.catalogueBlockMs;
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddFromTransactionWindow)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(20);

// A scanner's code typed into the window's search box key by key, then
// Enter: the UI thread's longest block from the first key until the cart
// shows the product and the window settled (the search box emptied, the
// catalogue listed whole again), and the time until the cart shows it.
void BM_ScanIntoTransactionWindowSearch(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    const int products = int(state.range(0));
    TwoWindows windows(shop_generator::makeShop({products, 0, 0}));
    if (!shown(state, windows)) return;
    QLineEdit* search = windows.page().catalog()->searchField();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pick(0, products - 1);
    std::vector<double> blocked, untilCart;
    bench_support::LoopGapWatch uiThread;
    for (auto _ : state) {
        const qint64 before = windows.cartItems();
        const QString code = shop_generator::barcode(pick(random));
        QElapsedTimer timer;
        timer.start();
        uiThread.start();
        for (const QChar key : code) {
            search->insert(QString(key));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        emit search->returnPressed();
        while (windows.cartItems() == before) QCoreApplication::processEvents(QEventLoop::AllEvents);
        untilCart.push_back(double(timer.nsecsElapsed()) / 1e6);
        TwoWindows::idle(60);
        blocked.push_back(uiThread.stop());
        if (!search->text().isEmpty()) state.SkipWithError("the search box kept the code");
    }
    reportUiBlocks(state, blocked);
    state.counters["until_cart_p50_ms"] = bench_support::percentile(untilCart, 0.5);
}
BENCHMARK(BM_ScanIntoTransactionWindowSearch)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(10);

// A product's name typed into the window's search key by key, then the box
// emptied: the UI thread's longest block while the list follows the text.
void BM_NameSearchInTransactionWindow(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    const int products = int(state.range(0));
    TwoWindows windows(shop_generator::makeShop({products, 0, 0}));
    if (!shown(state, windows)) return;
    QLineEdit* search = windows.page().catalog()->searchField();
    std::vector<double> blocked;
    bench_support::LoopGapWatch uiThread;
    int round = 0;
    for (auto _ : state) {
        const QString text = QStringLiteral("product %1 ass").arg(1 + (round++ * 7919) % products);
        uiThread.start();
        for (const QChar key : text) {
            search->insert(QString(key));
            TwoWindows::idle(5);
        }
        search->clear();
        TwoWindows::idle(60);
        blocked.push_back(uiThread.stop());
    }
    reportUiBlocks(state, blocked);
}
BENCHMARK(BM_NameSearchInTransactionWindow)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(5);

// A sale's change of stock with the window open: from the edit (as the
// checkout makes it) until the window lists the new stock, and the UI
// thread's longest block meanwhile.
void BM_StockChangeReachesTransactionWindow(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    const int products = int(state.range(0));
    TwoWindows windows(shop_generator::makeShop({products, 0, 0}));
    if (!shown(state, windows)) return;
    quorvel_app::WorkspacesState& workspaces = windows.engines.main->state.workspaces();
    const quorvel_app::pos::ui::CatalogItemsModel& model = windows.page().catalog()->model();
    std::mt19937 random(13);
    std::uniform_int_distribution<qsizetype> pick(0, products - 1);
    std::vector<double> times, blocked;
    bench_support::LoopGapWatch uiThread;
    for (auto _ : state) {
        const qsizetype at = pick(random);
        qint64 stock = 0;
        QElapsedTimer timer;
        timer.start();
        uiThread.start();
        workspaces.editActive(quorvel_app::RecordKind::stock, [&](quorvel_app::BusinessWorkspace& shop) {
            stock = --shop.products[at].stockQuantity;
            shop.changes().products.noteReplaced(at, shop.products.size());
        });
        while (model.entries().at(at).stockQuantity != stock) QCoreApplication::processEvents(QEventLoop::AllEvents);
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        TwoWindows::idle(30);
        blocked.push_back(uiThread.stop());
    }
    state.counters["p50_ms"] = bench_support::percentile(times, 0.5);
    state.counters["ui_block_max_ms"] = *std::max_element(blocked.begin(), blocked.end());
}
BENCHMARK(BM_StockChangeReachesTransactionWindow)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) { return bench_support::runWidgetBenchmarks(argc, argv); }
