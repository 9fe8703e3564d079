/*
 * Builds a large shop in memory from a fixed seed, and can also give it back after a round trip
 * through the workspace JSON. One random generator runs through the products, then the sales, then
 * the audit entries, so each part depends on the draws made before it. Sales and audit entries
 * point at products by index, using the same code and name patterns as the catalogue. The round
 * trip generates the shop, streams it to a temporary file, frees it and only then parses the text.
 */
#include "bench/shop_generator.h"

#include "app/model/business_workspace_json.h"

#include <QTemporaryFile>

#include <random>

#include <malloc.h>

namespace shop_generator {
namespace {

constexpr std::uint64_t kSeed = 0x5ca1e13;
constexpr qint64 kYearStartMicros = 1'735'689'600'000'000;  // 2025-01-01T00:00:00Z
constexpr qint64 kDayMicros = 86'400'000'000;

// Filled during static initialisation, so makeShop must not be called from another file's static
// initialiser.
const QStringList kCategories = [] {
    QStringList names;
    for (int i = 0; i < 60; ++i) names.append(QStringLiteral("Category %1").arg(i));
    return names;
}();

}  // namespace

// Integer division rounds down: 5 products give 2 sales and 7 audit entries.
ShopSize sizeFor(int products) { return {products, products / 2, products + products / 2}; }

// Padded to at least six digits, so 42 becomes SKU-000042; larger numbers just grow longer and
// stay unique.
QString productCode(int n) { return QStringLiteral("SKU-%1").arg(n, 6, 10, QLatin1Char('0')); }

QString barcode(int n) {
    // EAN-13 shaped, unique per product.
    return QStringLiteral("600%1").arg(n, 10, 10, QLatin1Char('0'));
}

quorvel_app::BusinessWorkspace makeShop(const ShopSize& size) {
    std::mt19937_64 random(kSeed);
    // Both ends are included. Every call advances the shared generator, so adding, removing or
    // reordering a call changes all values drawn after it.
    const auto between = [&](qint64 low, qint64 high) {
        return std::uniform_int_distribution<qint64>(low, high)(random);
    };

    quorvel_app::BusinessWorkspace shop;
    shop.id = QStringLiteral("bench-shop");
    shop.name = QStringLiteral("Benchmark Superstore");
    shop.location = QStringLiteral("Kenya");
    shop.timeZone = QStringLiteral("Africa/Nairobi");
    shop.currency = QStringLiteral("KES");
    shop.businessType = QStringLiteral("Supermarket");
    shop.roleLabel = QStringLiteral("Owner");
    shop.taxRates = {quorvel_app::TaxRate{}};
    shop.taxRates.first().name = QStringLiteral("VAT");
    shop.taxRates.first().percentage = 16.0;

    shop.products.reserve(size.products);
    for (int i = 0; i < size.products; ++i) {
        quorvel_app::Product product;
        product.name = QStringLiteral("Product %1 assorted goods").arg(i);
        product.category = kCategories.at(i % kCategories.size());
        product.productCode = productCode(i);
        product.barcode = barcode(i);
        product.description = QStringLiteral("Shelf item number %1").arg(i);
        product.stockQuantity = between(50, 5000);
        product.warehouseQuantity = between(0, 200);
        // Quarter steps from 12.5 to 1250, which a double holds exactly.
        product.purchasePrice = double(between(50, 5000)) / 4.0;
        product.sellingPrice = product.purchasePrice * 1.3;
        if (i % 3 == 0) product.bulkSellingPrice = product.purchasePrice * 1.2;
        product.tags = {QStringLiteral("tag-%1").arg(i % 17)};
        const int layers = 1 + i % 2;
        for (int l = 0; l < layers; ++l) {
            quorvel_app::InventoryCostLayer layer;
            layer.id = QStringLiteral("layer-%1-%2").arg(i).arg(l);
            layer.unitCost = product.purchasePrice + l;
            // The first layer takes the remainder, so the layers add up to the stock quantity: 101
            // in two layers becomes 51 and 50.
            layer.remainingQuantity = product.stockQuantity / layers + (l == 0 ? product.stockQuantity % layers : 0);
            // Day offsets 0 to 364 keep the date inside the 365 days of 2025.
            layer.receivedAt = rt::DateTime::utc(kYearStartMicros + between(0, 364) * kDayMicros);
            layer.source = QStringLiteral("purchase");
            product.costLayers.append(layer);
        }
        shop.products.append(std::move(product));
    }

    // Newest first, spread over one year.
    shop.recentSales.reserve(size.sales);
    for (int s = 0; s < size.sales; ++s) {
        // Sale 0 falls on the end of the year and each later one a fixed step earlier. With 50,000
        // sales the step is 630.72 seconds, and the last sale lies one step after the start of the
        // year.
        const qint64 at = kYearStartMicros + 365 * kDayMicros - qint64(s) * (365 * kDayMicros / qMax(1, size.sales));
        quorvel_app::SaleRecord sale;
        sale.saleId = QStringLiteral("sale-%1").arg(s, 8, 10, QLatin1Char('0'));
        quorvel_app::ReceiptData receipt;
        receipt.reference = QStringLiteral("RCPT-%1").arg(s, 8, 10, QLatin1Char('0'));
        receipt.cashier = QStringLiteral("Cashier %1").arg(s % 7);
        receipt.paymentMethod = QStringLiteral("Cash");
        receipt.currencyCode = QStringLiteral("KES");
        receipt.businessName = shop.name;
        const int items = 1 + int(between(0, 3));
        double total = 0;
        for (int k = 0; k < items; ++k) {
            // The upper bound is held at 0 because the distribution requires low <= high, even for
            // an empty catalogue.
            const int n = int(between(0, qMax(0, size.products - 1)));
            quorvel_app::ReceiptItem item;
            item.name = QStringLiteral("Product %1 assorted goods").arg(n);
            item.productCode = productCode(n);
            item.quantity = between(1, 4);
            // Price and cost follow from the product index, not from the catalogue's prices, and
            // the price stays at least 5 above the cost: index 90 gives 125 and 120.
            item.unitPrice = 125.0 + n % 90;
            item.unitCost = 90.0 + n % 60;
            item.listUnitPrice = item.unitPrice;
            total += item.unitPrice * double(item.quantity);
            receipt.items.append(item);
        }
        // No tax, discount or change is applied, so subtotal, total, amount paid and the sale's
        // amount are equal.
        receipt.subtotal = total;
        receipt.total = total;
        receipt.amountPaid = total;
        receipt.issuedAt = rt::DateTime::utc(at);
        sale.title = QStringLiteral("Order ") + receipt.reference;
        sale.subtitle = QStringLiteral("Cash • %1 items").arg(items);
        sale.amount = total;
        sale.timestamp = rt::DateTime::utc(at);
        sale.receipt = receipt;
        shop.recentSales.append(std::move(sale));
    }

    shop.auditLog.reserve(size.auditEntries);
    for (int a = 0; a < size.auditEntries; ++a) {
        const int n = int(between(0, qMax(0, size.products - 1)));
        quorvel_app::InventoryAuditEntry entry;
        entry.productCode = productCode(n);
        entry.productName = QStringLiteral("Product %1 assorted goods").arg(n);
        entry.action = quorvel_app::InventoryAuditAction::adjustment;
        entry.delta = -between(1, 4);
        entry.previousQuantity = between(10, 500);
        // At least 10 before and at most 4 taken keeps the new quantity at 6 or more.
        entry.newQuantity = entry.previousQuantity + entry.delta;
        entry.reason = QStringLiteral("Completed sale RCPT-%1").arg(a, 8, 10, QLatin1Char('0'));
        // Drawn at random, so unlike the sales these entries are not in time order.
        entry.timestamp = rt::DateTime::utc(kYearStartMicros + between(0, 364) * kDayMicros);
        shop.auditLog.append(std::move(entry));
    }
    return shop;
}

}  // namespace shop_generator

namespace shop_generator {

quorvel_app::BusinessWorkspace openedShop(const ShopSize& size) {
    // Written to a file as the cache is, not collected: a growing text beside
    // the generated shop took more memory than the program ever holds.
    QTemporaryFile file;
    if (!file.open()) qFatal("cannot make a file for the shop: %s", qPrintable(file.errorString()));
    {
        // Lives only in this block, so it is destroyed before the heap is trimmed.
        const quorvel_app::BusinessWorkspace generated = makeShop(size);
        rt::json::StreamWriter writer([&file](const char* data, qsizetype bytes) {
            if (file.write(data, bytes) != bytes) qFatal("cannot write the shop: %s", qPrintable(file.errorString()));
        });
        quorvel_app::business_workspace_json::write(writer, generated);
        writer.flush();
    }
    // The generated shop's memory goes back to the system before the text is read.
    malloc_trim(0);
    // Writing left the position at the end of the file, where readAll would return nothing.
    file.seek(0);
    const QByteArray text = file.readAll();
    rt::json::Reader reader(text);
    const rt::SystemClock clock;
    return quorvel_app::business_workspace_json::read(reader, quorvel_app::kLightThemeAccent, clock, nullptr);
}

}  // namespace shop_generator
