#include "app/backoffice/report_calculations.h"

#include "app/backoffice/business_calendar.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// Codes and names match regardless of letter case and surrounding blanks. Both
// calls hand back the same string, unallocated, when it is already clean.
QString lookupKey(const QString& text) { return text.trimmed().toLower(); }

// Purchase prices by product code and by name, built on the first line that has
// no saved cost: sales saved with their FIFO cost never pay for the tables.
class PurchasePriceLookup {
public:
    explicit PurchasePriceLookup(const QList<Product>& products) : _products(products) {}

    // The purchase price of the line's product: by code when the line has one, else
    // (or when the code finds nothing) by name. None when neither finds a product.
    std::optional<double> purchasePriceOf(const ReceiptItem& line) {
        build();
        const QString code = lookupKey(line.productCode);
        if (!code.isEmpty()) {
            const auto byCode = _byCode.constFind(code);
            if (byCode != _byCode.constEnd()) return *byCode;
        }
        const auto byName = _byName.constFind(lookupKey(line.name));
        if (byName != _byName.constEnd()) return *byName;
        return std::nullopt;
    }

    // The saved FIFO cost of the line, else its product's purchase price.
    std::optional<double> unitCostOf(const ReceiptItem& line) {
        if (line.unitCost) return line.unitCost;
        return purchasePriceOf(line);
    }

private:
    void build() {
        if (_built) return;
        _built = true;
        _byCode.reserve(_products.size());
        _byName.reserve(_products.size());
        // A later product replaces an earlier one with the same key.
        for (const Product& product : _products) {
            const QString code = lookupKey(product.productCode);
            if (!code.isEmpty()) _byCode.insert(code, product.purchasePrice);
            const QString name = lookupKey(product.name);
            if (!name.isEmpty()) _byName.insert(name, product.purchasePrice);
        }
    }

    const QList<Product>& _products;
    bool _built = false;
    QHash<QString, double> _byCode;
    QHash<QString, double> _byName;
};

// Performance entries by product code and by name. The name table is built only
// when a line's code finds nothing.
class EntryLookup {
public:
    explicit EntryLookup(const QList<ProductPerformanceEntry>& entries) : _entries(entries) {
        _byCode.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const QString code = lookupKey(entries[i].product.productCode);
            if (!code.isEmpty()) _byCode.insert(code, i);
        }
    }

    // The entry index of the line's product, or -1.
    qsizetype indexOf(const ReceiptItem& line) {
        const QString code = lookupKey(line.productCode);
        if (!code.isEmpty()) {
            const auto byCode = _byCode.constFind(code);
            if (byCode != _byCode.constEnd()) return *byCode;
        }
        if (!_namesBuilt) {
            _namesBuilt = true;
            _byName.reserve(_entries.size());
            for (qsizetype i = 0; i < _entries.size(); ++i) _byName.insert(lookupKey(_entries[i].product.name), i);
        }
        return _byName.value(lookupKey(line.name), -1);
    }

private:
    const QList<ProductPerformanceEntry>& _entries;
    QHash<QString, qsizetype> _byCode;
    QHash<QString, qsizetype> _byName;
    bool _namesBuilt = false;
};

}  // namespace

// ---- period summary -------------------------------------------------------------

SalesPeriodSummary SalesPeriodSummary::calculate(const ReportPeriodArguments& arguments) {
    const QDate first = arguments.start.date();
    const QDate last = arguments.end.date();
    BusinessCalendar calendar(arguments.timeZone);
    PurchasePriceLookup costs(arguments.products);
    SalesPeriodSummary summary;

    for (const SaleRecord& sale : arguments.sales) {
        const bool inPeriod = calendar.isWithin(sale.timestamp, first, last);
        if (inPeriod) summary.netSales += sale.amount;
        if (!sale.receipt) continue;
        const QList<ReceiptItem>& items = sale.receipt->items;

        if (inPeriod) {
            for (const ReceiptItem& line : items) {
                if (line.quantity < 1) continue;
                if (const std::optional<double> cost = costs.unitCostOf(line)) {
                    summary.grossProfit += (line.unitPrice - *cost) * static_cast<double>(line.quantity);
                }
            }
        }

        // A return belongs to the period it was made in, whatever the sale's date.
        for (const SaleReturnRecord& saleReturn : sale.returns) {
            if (!calendar.isWithin(saleReturn.createdAt, first, last)) continue;
            for (const SaleReturnLine& returned : saleReturn.lines) {
                if (returned.originalLineIndex < 0 || returned.originalLineIndex >= items.size()) continue;
                const ReceiptItem& line = items[returned.originalLineIndex];
                if (const std::optional<double> cost = costs.unitCostOf(line)) {
                    summary.grossProfit -= (line.unitPrice - *cost) * static_cast<double>(returned.quantity);
                }
            }
            summary.netSales -= saleReturn.total;
        }
    }
    return summary;
}

// ---- one-day breakdown ----------------------------------------------------------

QString SalesReportBreakdown::paymentKindLabel(const SaleRecord& sale) {
    const QString method = sale.receipt ? sale.receipt->paymentMethod.trimmed() : QString();
    const QString kind = method.toLower();
    if (kind == u"cash" || kind == u"cash sale") return QStringLiteral("Cash Sales");
    if (kind == u"mobile money" || kind == u"m-pesa") return QStringLiteral("Mobile Money Sales");
    if (kind == u"credit" || kind == u"credit sale") return QStringLiteral("Credit Sales");
    if (kind.isEmpty()) return QStringLiteral("Unspecified");
    return method;
}

SalesReportBreakdown SalesReportBreakdown::calculate(const rt::DateTime& date, const QList<SaleRecord>& sales,
                                                     const QString& timeZone) {
    const QDate reportDate = date.date();
    BusinessCalendar calendar(timeZone);
    SalesReportBreakdown breakdown;

    for (const SaleRecord& sale : sales) {
        breakdown.grossSales += sale.amount;

        const QString label = paymentKindLabel(sale);
        const auto total = std::find_if(breakdown.paymentTotals.begin(), breakdown.paymentTotals.end(),
                                        [&](const PaymentTotal& entry) { return entry.label == label; });
        if (total != breakdown.paymentTotals.end()) {
            total->amount += sale.amount;
        } else {
            breakdown.paymentTotals.append(PaymentTotal{label, sale.amount});
        }

        // Only what was refunded on the report date itself.
        for (const SaleReturnRecord& saleReturn : sale.returns) {
            if (calendar.isOn(saleReturn.createdAt, reportDate)) breakdown.refunds += saleReturn.total;
        }
    }
    return breakdown;
}

// ---- product performance ----------------------------------------------------------

double ProductPerformanceEntry::marginPercent() const {
    if (revenue == 0.0) return 0.0;
    return (revenue - cost) / revenue * 100.0;
}

ProductPerformanceReport ProductPerformanceReport::calculate(const ReportPeriodArguments& arguments) {
    const QDate first = arguments.start.date();
    const QDate last = arguments.end.date();
    ProductPerformanceReport report;
    report.start = rt::DateTime::fromLocalFields(first.year(), first.month(), first.day());
    report.end = rt::DateTime::fromLocalFields(last.year(), last.month(), last.day(), 23, 59, 59, 999'000);

    report.entries.reserve(arguments.products.size());
    for (const Product& product : arguments.products) report.entries.append(ProductPerformanceEntry{product});
    QList<ProductPerformanceEntry>& entries = report.entries;

    EntryLookup lookup(entries);
    BusinessCalendar calendar(arguments.timeZone);
    // Per entry: the last sale that counted it (for `transactions`) and its latest instant.
    std::vector<qsizetype> lastSaleOf(static_cast<std::size_t>(entries.size()), -1);
    std::vector<std::optional<rt::DateTime>> lastSoldAt(static_cast<std::size_t>(entries.size()));

    for (qsizetype saleIndex = 0; saleIndex < arguments.sales.size(); ++saleIndex) {
        const SaleRecord& sale = arguments.sales[saleIndex];
        if (!sale.receipt) continue;
        if (!calendar.isWithin(sale.timestamp, first, last)) continue;
        for (const ReceiptItem& line : sale.receipt->items) {
            if (line.quantity < 1) continue;
            const qsizetype index = lookup.indexOf(line);
            if (index < 0) continue;
            ProductPerformanceEntry& entry = entries[index];
            const auto quantity = static_cast<double>(line.quantity);
            entry.unitsSold += line.quantity;
            entry.revenue += line.unitPrice * quantity;
            entry.cost += line.unitCost.value_or(entry.product.purchasePrice) * quantity;
            if (!line.unitCost) entry.estimated = true;
            std::optional<rt::DateTime>& latest = lastSoldAt[static_cast<std::size_t>(index)];
            // An equal instant keeps the sale seen first.
            if (!latest || sale.timestamp > *latest) latest = sale.timestamp;
            // Several lines of one sale make one transaction.
            qsizetype& counted = lastSaleOf[static_cast<std::size_t>(index)];
            if (counted != saleIndex) {
                counted = saleIndex;
                ++entry.transactions;
            }
        }
    }

    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (const std::optional<rt::DateTime>& latest = lastSoldAt[static_cast<std::size_t>(i)]) {
            entries[i].lastSold = calendar.dateTime(*latest);
        }
    }
    return report;
}

namespace {

using EntryOrder = std::function<bool(const ProductPerformanceEntry&, const ProductPerformanceEntry&)>;

double profitOf(const ProductPerformanceEntry& entry) { return entry.revenue - entry.cost; }

// The sold entries ordered by `before` (ties keep entry order), at most `limit` of them.
QList<ProductPerformanceEntry> rankedSold(const QList<ProductPerformanceEntry>& entries, const EntryOrder& before,
                                          qsizetype limit) {
    std::vector<qsizetype> order;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].unitsSold > 0) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return before(entries[a], entries[b]); });
    const auto count = std::min<qsizetype>(limit, static_cast<qsizetype>(order.size()));
    QList<ProductPerformanceEntry> ranked;
    ranked.reserve(count);
    for (qsizetype i = 0; i < count; ++i) ranked.append(entries[order[static_cast<std::size_t>(i)]]);
    return ranked;
}

constexpr qsizetype kAll = std::numeric_limits<qsizetype>::max();

}  // namespace

QList<ProductPerformanceEntry> ProductPerformanceReport::sold() const {
    QList<ProductPerformanceEntry> result;
    for (const ProductPerformanceEntry& entry : entries) {
        if (entry.unitsSold > 0) result.append(entry);
    }
    return result;
}

QList<ProductPerformanceEntry> ProductPerformanceReport::inactive() const {
    QList<ProductPerformanceEntry> result;
    for (const ProductPerformanceEntry& entry : entries) {
        if (entry.unitsSold == 0) result.append(entry);
    }
    // QString orders by UTF-16 code units: case-sensitive, no locale.
    std::stable_sort(result.begin(), result.end(), [](const ProductPerformanceEntry& a, const ProductPerformanceEntry& b) {
        return a.product.name < b.product.name;
    });
    return result;
}

qint64 ProductPerformanceReport::movementGroupSize() const {
    const auto soldCount = std::count_if(entries.begin(), entries.end(),
                                         [](const ProductPerformanceEntry& entry) { return entry.unitsSold > 0; });
    if (soldCount == 0) return 0;
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(static_cast<double>(soldCount) * 0.2)));
}

QList<ProductPerformanceEntry> ProductPerformanceReport::fastMoving() const {
    return rankedSold(
        entries,
        [](const ProductPerformanceEntry& a, const ProductPerformanceEntry& b) {
            if (a.unitsSold != b.unitsSold) return a.unitsSold > b.unitsSold;
            return a.revenue > b.revenue;
        },
        movementGroupSize());
}

QList<ProductPerformanceEntry> ProductPerformanceReport::slowMoving() const {
    return rankedSold(
        entries,
        [](const ProductPerformanceEntry& a, const ProductPerformanceEntry& b) {
            if (a.unitsSold != b.unitsSold) return a.unitsSold < b.unitsSold;
            return a.revenue < b.revenue;
        },
        movementGroupSize());
}

QList<ProductPerformanceEntry> ProductPerformanceReport::mostProfitable() const {
    return rankedSold(
        entries, [](const ProductPerformanceEntry& a, const ProductPerformanceEntry& b) { return profitOf(a) > profitOf(b); },
        kAll);
}

QList<ProductPerformanceEntry> ProductPerformanceReport::leastProfitable() const {
    return rankedSold(
        entries, [](const ProductPerformanceEntry& a, const ProductPerformanceEntry& b) { return profitOf(a) < profitOf(b); },
        kAll);
}
