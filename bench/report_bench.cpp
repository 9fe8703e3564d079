// The report calculations over a large shop: 100,000 products and a year of
// sales (200,000 sales of 3 lines each, newest first). The dashboard runs the
// day summary on every rebuild of the home page; the report dialogs run the
// others each time they are built. Also the Product Performance dialog as the
// reports page opens it, until it shows its lists (offscreen).
#include "app/backoffice/business_calendar.h"
#include "app/backoffice/business_reports.h"
#include "app/backoffice/report_calculations.h"
#include "app/backoffice/sales_dashboard.h"
#include "app/backoffice/ui/product_performance_dialog.h"
#include "app/model/business_time.h"
#include "bench/bench_support.h"
#include "bench/shop_generator.h"
#include "bench/widget_bench_main.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <ctime>

#include <algorithm>
#include <random>

namespace {

constexpr int kProducts = 100'000;
constexpr int kSales = 200'000;
constexpr int kLinesPerSale = 3;

struct Shop {
    QList<quorvel_app::Product> products;
    QList<quorvel_app::SaleRecord> sales;  // newest first, like a workspace's recentSales
};

// 2024 in Nairobi, a zone without daylight saving; the London variant crosses two
// transitions.
Shop makeShop() {
    std::mt19937 random(7);
    Shop shop;
    shop.products.reserve(kProducts);
    for (int i = 0; i < kProducts; ++i) {
        quorvel_app::Product product;
        product.name = QStringLiteral("Product %1 assorted").arg(i);
        product.productCode = QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0'));
        product.purchasePrice = 20.0 + i % 300 * 0.5;
        product.sellingPrice = product.purchasePrice * 1.3;
        shop.products.append(product);
    }

    const qint64 yearStart = rt::DateTime::fromUtcFields(2024, 1, 1).microsecondsSinceEpoch();
    const qint64 yearMicros = 366LL * 86'400 * 1'000'000;
    std::uniform_int_distribution<qint64> when(0, yearMicros - 1);
    std::uniform_int_distribution<int> which(0, kProducts - 1);
    std::vector<qint64> instants(kSales);
    for (qint64& instant : instants) instant = yearStart + when(random);
    std::sort(instants.begin(), instants.end(), std::greater<>());

    const QString methods[] = {"Cash Sale", "M-Pesa", "Card", "Credit Sale", "Bank Transfer"};
    shop.sales.reserve(kSales);
    for (int s = 0; s < kSales; ++s) {
        quorvel_app::SaleRecord sale;
        sale.saleId = QStringLiteral("sale-%1").arg(s);
        sale.timestamp = rt::DateTime::utc(instants[static_cast<std::size_t>(s)]);
        quorvel_app::ReceiptData receipt;
        receipt.paymentMethod = methods[s % 5];
        receipt.cashier = QStringLiteral("Cashier %1").arg(s % 7);
        for (int l = 0; l < kLinesPerSale; ++l) {
            const quorvel_app::Product& product = shop.products[which(random)];
            quorvel_app::ReceiptItem item;
            item.name = product.name;
            item.productCode = product.productCode;
            item.quantity = 1 + (s + l) % 4;
            item.unitPrice = product.sellingPrice;
            // One line in ten is a legacy line without its FIFO cost.
            if ((s * kLinesPerSale + l) % 10 != 0) item.unitCost = product.purchasePrice;
            sale.amount += item.unitPrice * static_cast<double>(item.quantity);
            receipt.items.append(item);
        }
        sale.receipt = receipt;
        // One sale in thirty has a return two days later.
        if (s % 30 == 0) {
            quorvel_app::SaleReturnRecord saleReturn;
            saleReturn.createdAt = sale.timestamp.addDays(2);
            quorvel_app::SaleReturnLine returned;
            returned.originalLineIndex = 0;
            returned.quantity = 1;
            saleReturn.lines.append(returned);
            saleReturn.total = receipt.items[0].unitPrice;
            sale.returns.append(saleReturn);
        }
        shop.sales.append(sale);
    }
    return shop;
}

const Shop& shop() {
    static const Shop built = makeShop();
    return built;
}

QString zoneOf(const benchmark::State& state) {
    return state.range(0) == 0 ? QStringLiteral("Africa/Nairobi") : QStringLiteral("Europe/London");
}

// Today's figures of the dashboard: one day out of every loaded sale.
void BM_SalesPeriodSummary_Day(benchmark::State& state) {
    const Shop& data = shop();
    const QString zone = zoneOf(state);
    const rt::DateTime today = rt::DateTime::fromLocalFields(2024, 11, 14);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel_app::backoffice::SalesPeriodSummary::calculate(
            {.start = today, .end = today, .products = data.products, .sales = data.sales, .timeZone = zone}));
    }
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_SalesPeriodSummary_Day)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Year to date: every sale in the period, a tenth of the lines costed through the catalogue.
void BM_SalesPeriodSummary_Year(benchmark::State& state) {
    const Shop& data = shop();
    const QString zone = zoneOf(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel_app::backoffice::SalesPeriodSummary::calculate({.start = rt::DateTime::fromLocalFields(2024, 1, 1),
                                                                .end = rt::DateTime::fromLocalFields(2024, 12, 31),
                                                                .products = data.products,
                                                                .sales = data.sales,
                                                                .timeZone = zone}));
    }
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_SalesPeriodSummary_Year)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Sales Report's payment totals are handed one day's sales; this hands them the whole year.
void BM_SalesReportBreakdown_Year(benchmark::State& state) {
    const Shop& data = shop();
    for (auto _ : state) benchmark::DoNotOptimize(quorvel_app::backoffice::SalesReportBreakdown::calculate(data.sales));
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_SalesReportBreakdown_Year)->Unit(benchmark::kMillisecond);

quorvel_app::BusinessWorkspace workspaceOf(const Shop& data, const QString& zone) {
    quorvel_app::BusinessWorkspace business;
    business.id = QStringLiteral("b1");
    business.currency = QStringLiteral("KES");
    business.timeZone = zone;
    business.products = data.products;
    business.recentSales = data.sales;
    return business;
}

// The whole Sales Report of the year's last day without the cloud: the day,
// three periods and all time, each one pass over the loaded sales.
void BM_SalesReport(benchmark::State& state) {
    const Shop& data = shop();
    quorvel_app::backoffice::business_reports::SalesReportInputs inputs{.today = QDate(2024, 12, 31),
                                               .reportDate = QDate(2024, 12, 31),
                                               .business = workspaceOf(data, zoneOf(state))};
    for (auto _ : state) benchmark::DoNotOptimize(quorvel_app::backoffice::business_reports::buildSalesReport(inputs));
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_SalesReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The Profit and Loss over every loaded sale.
void BM_ProfitAndLoss(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace business = workspaceOf(shop(), QStringLiteral("Africa/Nairobi"));
    for (auto _ : state) benchmark::DoNotOptimize(quorvel_app::backoffice::business_reports::buildProfitAndLoss(business));
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_ProfitAndLoss)->Unit(benchmark::kMillisecond);

// The dashboard's four figures on each rebuild, with the cloud's summary of
// the day and a queue of 50 sales it has not seen.
void BM_DashboardFigures(benchmark::State& state) {
    const quorvel_app::BusinessWorkspace business = workspaceOf(shop(), QStringLiteral("Africa/Nairobi"));
    const rt::Map summary{{"grossSales", 1000.0}, {"grossProfit", 300.0}, {"itemsSold", qint64(40)},
                          {"transactionCount", qint64(12)}};
    QSet<QString> pending;
    for (int i = 0; i < 50; ++i) pending.insert(QStringLiteral("sale-%1").arg(i));
    for (auto _ : state)
        benchmark::DoNotOptimize(quorvel_app::backoffice::sales_dashboard::figures(business, QDate(2024, 12, 31), &summary, pending, {}));
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_DashboardFigures)->Unit(benchmark::kMillisecond);

// Product Performance over its default 90 days and over the whole year.
void BM_ProductPerformance(benchmark::State& state) {
    const Shop& data = shop();
    const QString zone = QStringLiteral("Africa/Nairobi");
    const rt::DateTime last = rt::DateTime::fromLocalFields(2024, 12, 31);
    const rt::DateTime first = last.addDays(-(state.range(0) - 1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(quorvel_app::backoffice::ProductPerformanceReport::calculate(
            {.start = first, .end = last, .products = data.products, .sales = data.sales, .timeZone = zone}));
    }
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_ProductPerformance)->Arg(90)->Arg(366)->Unit(benchmark::kMillisecond);

// The five lists the Product Performance dialog shows, from a year's report.
void BM_ProductPerformanceRankings(benchmark::State& state) {
    const Shop& data = shop();
    const quorvel_app::backoffice::ProductPerformanceReport report = quorvel_app::backoffice::ProductPerformanceReport::calculate(
        {.start = rt::DateTime::fromLocalFields(2024, 1, 1),
         .end = rt::DateTime::fromLocalFields(2024, 12, 31),
         .products = data.products,
         .sales = data.sales,
         .timeZone = QStringLiteral("Africa/Nairobi")});
    for (auto _ : state) {
        benchmark::DoNotOptimize(report.inactive());
        benchmark::DoNotOptimize(report.fastMoving());
        benchmark::DoNotOptimize(report.slowMoving());
        benchmark::DoNotOptimize(report.mostProfitable());
        benchmark::DoNotOptimize(report.leastProfitable());
    }
    state.counters["sold"] = static_cast<double>(report.sold().size());
}
BENCHMARK(BM_ProductPerformanceRankings)->Unit(benchmark::kMillisecond);

// Business date of one instant: the calendar's remembered offsets against a
// zone lookup per instant.
void BM_BusinessDate(benchmark::State& state) {
    const Shop& data = shop();
    const QString zone = QStringLiteral("Europe/London");
    const bool perInstant = state.range(0) == 1;
    for (auto _ : state) {
        quorvel_app::backoffice::BusinessCalendar calendar(zone);
        qint64 sum = 0;
        for (qsizetype i = 0; i < 20'000; ++i) {
            const rt::DateTime& at = data.sales[i * 10].timestamp;
            sum += perInstant ? quorvel_app::business_time::businessDateTime(at, zone).date().toJulianDay() : calendar.dayNumber(at);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 20'000);
}
BENCHMARK(BM_BusinessDate)->Arg(0)->Arg(1);

// The dialog for the last 365 days, from its opening until its lists are
// filled: the large shop of the other benchmarks (a year of sales, half as
// many as products), or with 1 this file's busier shop. Run one size at a
// time for its peak memory.
void BM_ProductPerformanceDialog(benchmark::State& state) {
    quorvel_app::BusinessWorkspace business;
    if (state.range(0) == 1) {
        business = quorvel_app::BusinessWorkspace{.id = QStringLiteral("bench"), .timeZone = QStringLiteral("Africa/Nairobi")};
        business.products = shop().products;
        business.recentSales = shop().sales;
    } else {
        business = shop_generator::makeShop(shop_generator::sizeFor(int(state.range(0))));
    }
    const QDate last = quorvel_app::business_time::businessDateTime(business.recentSales.first().timestamp, business.timeZone).date();
    // The program builds the product-key index on a worker once the workspace is loaded.
    business.productKeys.prepare(business.products);
    const bench_support::PeakAfterSetup peak;
    std::vector<double> cpu, wall;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const std::clock_t started = std::clock();
        quorvel_app::backoffice::ui::ProductPerformanceDialog dialog(business, last);
        dialog.setRange(last.addDays(-364), last, 365);
        while (dialog.isComputing()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        cpu.push_back(double(std::clock() - started) * 1000.0 / CLOCKS_PER_SEC);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    state.counters["cpu_all_threads_p50_ms"] = bench_support::percentile(cpu, 0.5);
    // The first dialog of the process also pays for the first widget's style
    // and fonts, which the mean of the iterations carries.
    state.counters["first_ms"] = wall.front();
    state.counters["wall_p50_ms"] = bench_support::percentile(wall, 0.5);
    peak.report(state);
}
BENCHMARK(BM_ProductPerformanceDialog)->Arg(100000)->Arg(300000)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) { return bench_support::runWidgetBenchmarks(argc, argv); }
