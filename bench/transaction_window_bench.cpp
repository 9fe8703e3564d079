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

#include <algorithm>
#include <memory>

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
        state.pos().saleSessions().createSaleSession(true);
        ok = waitUntil(
            [&] {
                return engines.window && engines.window->page &&
                       engines.window->page->catalog()->model().entries().size() == products;
            },
            std::chrono::minutes(2));
        catalogueMs = double(opening.nsecsElapsed()) / 1e6;
    }

    quorvel_app::pos::ui::CashSalePopupPage& page() { return *engines.window->page; }

    testing_support::FakeClock clock{1'765'700'000'000'000};
    rt::SeededRandom random{7};
    testing_support::TwoWindowEngines engines{clock, random};
    bool ok = false;
    double catalogueMs = 0;  // from the first open until the window lists the whole catalogue
};

// One product added from the window's library: the action, its application in
// the main window, and the window showing the cart with it.
void BM_AddFromTransactionWindow(benchmark::State& state) {
    testing_support::TempEnvironment environment;
    TwoWindows windows(shop_generator::makeShop({int(state.range(0)), 0, 0}));
    if (!windows.ok) {
        state.SkipWithError("the window never showed the catalogue");
        return;
    }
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
    bench_support::reportPeakRss(state);
}
BENCHMARK(BM_AddFromTransactionWindow)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) { return bench_support::runWidgetBenchmarks(argc, argv); }
