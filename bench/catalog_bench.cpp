// Reading and checking a full catalogue workbook: 5,000 product rows, the most
// one import accepts.
#include "app/inventory/catalog_import.h"
#include "app/inventory/catalog_spreadsheet.h"
#include "platform/spreadsheet/xlsx_reader.h"
#include "platform/spreadsheet/xlsx_writer.h"

#include <benchmark/benchmark.h>

namespace {

// Builds one workbook in memory and times three growing stretches of the import over it: cells
// alone, typed catalogue rows, then the check and the building of products. Each benchmark makes
// its bytes before its timed loop, so generating and encoding the workbook stay out of the
// figures. The row count comes from the benchmark's argument, and the data depends only on the row
// index, so runs are comparable.
QByteArray catalogWorkbook(int rows) {
    spreadsheet::WorkbookWriter writer;
    writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Products"));
    spreadsheet::WorksheetWriter& sheet = writer.sheet(QStringLiteral("Products"));
    sheet.appendRow(quorvel_app::inventory::CatalogSpreadsheet::columns());
    for (int i = 0; i < rows; ++i) {
        // Row 0 holds the headings, so product 0 goes on row 1 and product 4999 on row 5000.
        const int r = i + 1;
        sheet.setText(r, 0, QStringLiteral("Product number %1").arg(i));
        // Only even rows get a code; odd ones leave the cell unset, so both cases are in the
        // input.
        if (i % 2 == 0) sheet.setText(r, 1, QStringLiteral("IMP-%1").arg(i));
        sheet.setText(r, 2, QStringLiteral("Category %1").arg(i % 40));
        sheet.setNumber(r, 3, 4.25 + i % 7);
        sheet.setNumber(r, 4, 12.5 + i % 11);
        sheet.setNumber(r, 6, i % 300);
        // Starts at 6000000000000, apart from the 7000000000000 range of the catalogue in
        // BM_ImportCatalogWorkbook, so with 5,000 rows no barcode is in both.
        sheet.setText(r, 7, QStringLiteral("%1").arg(6000000000000LL + i));
        sheet.setText(r, 8, QStringLiteral("A plain description of product %1").arg(i));
        sheet.setNumber(r, 9, 10);
        sheet.setText(r, 11, QStringLiteral("tag-a, tag-b, tag-%1").arg(i % 13));
    }
    return *writer.encode();
}

void BM_ReadCatalogWorkbook(benchmark::State& state) {
    const QByteArray bytes = catalogWorkbook(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QList<quorvel_app::inventory::CatalogSpreadsheetRow> rows = quorvel_app::inventory::CatalogSpreadsheet::read(bytes);
        benchmark::DoNotOptimize(rows.size());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
    // Counts rows, not workbooks: 10 iterations of 5,000 rows report 50,000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadCatalogWorkbook)->Arg(5000)->Unit(benchmark::kMillisecond);

// The spreadsheet reader alone: unzip, parse, typed cells.
void BM_ReadWorkbookCells(benchmark::State& state) {
    const QByteArray bytes = catalogWorkbook(static_cast<int>(state.range(0)));
    // The parsed workbook is a temporary, so freeing it is timed too.
    for (auto _ : state) benchmark::DoNotOptimize(spreadsheet::readWorkbook(bytes).sheets.size());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadWorkbookCells)->Arg(5000)->Unit(benchmark::kMillisecond);

// Read, check against a catalogue of 5,000 products and build the new products.
void BM_ImportCatalogWorkbook(benchmark::State& state) {
    const QByteArray bytes = catalogWorkbook(static_cast<int>(state.range(0)));
    quorvel_app::BusinessWorkspace business;
    for (int i = 0; i < 5000; ++i) {
        quorvel_app::Product product;
        // Padded to six digits, SKU-000001 to SKU-005000, which never equals an IMP- code of the
        // workbook.
        product.productCode = QStringLiteral("SKU-%1").arg(i + 1, 6, 10, QLatin1Char('0'));
        product.barcode = QStringLiteral("%1").arg(7000000000000LL + i);
        business.products.append(product);
    }
    for (auto _ : state) {
        const quorvel_app::inventory::CatalogImportCheck check = quorvel_app::inventory::CatalogImport::checkRows(quorvel_app::inventory::CatalogSpreadsheet::read(bytes), business.products);
        // A default time and an empty icon for each request keep the clock and image work out of
        // the timing. The built products are not appended to the business, so its catalogue does
        // not grow from one iteration to the next.
        const quorvel_app::inventory::CatalogImportBuild build = quorvel_app::inventory::CatalogImport::buildProducts(
            check.accepted, business, check.workbookCodes, rt::DateTime{}, false, [](const QString&) { return quorvel_app::IconData(); });
        benchmark::DoNotOptimize(build.products.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ImportCatalogWorkbook)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

// This main makes no QCoreApplication or work pool, unlike QUORVEL_BENCHMARK_MAIN, so a benchmark
// added here cannot count on an event loop.
BENCHMARK_MAIN();
