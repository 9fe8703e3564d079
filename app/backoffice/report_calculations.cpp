#include "app/backoffice/report_calculations.h"

#include "app/backoffice/business_calendar.h"
#include "app/model/lookup_key.h"
#include "app/model/return_refunds.h"
#include "platform/runtime/concurrent_task.h"
#include "platform/runtime/money.h"
#include "platform/runtime/work_pool.h"

#include <QHash>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel_app::backoffice {

namespace {

// Reads keys of many texts into one reused buffer.
class KeyReader {
public:
    const QString& operator()(const QString& text) {
        lookup_key::into(text, _buffer);
        return _buffer;
    }

private:
    QString _buffer;
};

// The catalogue's product keys for one calculation: the caller's index of the
// list where it has one, else one built here on first need.
class CatalogueKeys {
public:
    CatalogueKeys(const QList<Product>& products, const ProductKeyIndex* given)
        : _products(products), _given(given) {}

    // Ready for lookups from several threads at once.
    const ProductKeyIndex& index() {
        const ProductKeyIndex& keys = _given ? *_given : _own;
        if (!_prepared) {
            keys.prepare(_products);
            _prepared = true;
        }
        return keys;
    }

private:
    const QList<Product>& _products;
    const ProductKeyIndex* _given;
    ProductKeyIndex _own;
    bool _prepared = false;
};

// The position of the product a receipt line's code names, or -1: the last
// of the catalogue with the code's key.
qsizetype productOfCode(const QList<Product>& products, CatalogueKeys& keys, const ReceiptItem& line,
                        ProductKeyIndex::Buffers& buffers) {
    if (QStringView(line.productCode).trimmed().isEmpty()) return -1;
    return keys.index().lastWithCode(products, line.productCode, buffers);
}

// The purchase prices of the products that lines without a saved cost point
// at: by code through the catalogue's keys, else by name. Names are noted
// first and then found in one scan of the catalogue, and only for lines whose
// code finds nothing: most lines carry their FIFO cost.
class PurchasePriceLookup {
public:
    PurchasePriceLookup(const QList<Product>& products, CatalogueKeys& keys) : _products(products), _keys(keys) {}

    // Notes a line whose cost may be asked for.
    void want(const ReceiptItem& line) {
        if (line.unitCost || productOfCode(_products, _keys, line, _buffers) >= 0) return;
        const QString& name = _names(line.name);
        if (!name.isEmpty()) _byName.insert(name, std::nullopt);
    }

    // Fills in the noted names; a later product replaces an earlier one with the same name.
    void resolve() {
        if (_byName.isEmpty()) return;
        for (const Product& product : _products) {
            const auto found = _byName.find(_names(product.name));
            if (found != _byName.end()) *found = product.purchasePrice;
        }
    }

    // The saved FIFO cost of the line, else the purchase price of its product: by
    // code when the line has one, else (or when the code finds nothing) by name.
    // None when neither finds a product. Only lines noted before resolve() are found.
    std::optional<double> unitCostOf(const ReceiptItem& line) {
        if (line.unitCost) return line.unitCost;
        if (const qsizetype at = productOfCode(_products, _keys, line, _buffers); at >= 0)
            return _products.at(at).purchasePrice;
        const QString& name = _names(line.name);
        if (name.isEmpty()) return std::nullopt;
        return _byName.value(name);
    }

private:
    const QList<Product>& _products;
    CatalogueKeys& _keys;
    ProductKeyIndex::Buffers _buffers;
    KeyReader _names;
    QHash<QString, std::optional<double>> _byName;
};

// The number of threads a pass over `count` items is split over: one for a
// short list, where starting threads costs more than it saves.
int threadsFor(qsizetype count) { return count < 20'000 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8); }

// Runs `work(from, to)` over consecutive runs of [0, count), each on its own
// thread, and returns once all are done.
template <typename Work>
void inRuns(qsizetype count, Work work) {
    const int threads = threadsFor(count);
    if (threads == 1) {
        work(qsizetype(0), count);
        return;
    }
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    for (int t = 0; t < threads; ++t) runs.emplace_back(count * t / threads, count * (t + 1) / threads);
    QtConcurrent::blockingMap(&rt::workPool(), runs, [&](const std::pair<qsizetype, qsizetype>& run) { work(run.first, run.second); });
}

// Performance entries by product name, for the lines whose code found
// nothing; the table is built at the first such line. One thread only.
class EntriesByName {
public:
    explicit EntriesByName(const QList<Product>& products) : _products(products) {}

    qsizetype indexOf(const ReceiptItem& line) {
        if (!_built) {
            _built = true;
            _byName.reserve(_products.size());
            for (qsizetype i = 0; i < _products.size(); ++i) _byName.insert(lookup_key::of(_products[i].name), i);
        }
        return _byName.value(_keys(line.name), -1);
    }

private:
    const QList<Product>& _products;
    KeyReader _keys;
    QHash<QString, qsizetype> _byName;
    bool _built = false;
};

bool isValidLineIndex(qint64 index, const QList<ReceiptItem>& items) { return index >= 0 && index < items.size(); }

// Adds one term of a report's sum: each term is rounded to the currency's
// minor units first, so a sum is the sum of what its terms show.
void addTerm(double& sum, double term, int digits) {
    sum = rt::money::rounded(sum + rt::money::rounded(term, digits), digits);
}

// Adds what `quantity` units of a line at `unitPrice` earned over their
// `unitCost`: the line's amount and its cost, each rounded, so that revenue
// less the cost of goods is the gross profit to the cent.
void addLine(SalesTotals& totals, double unitPrice, double unitCost, qint64 quantity, int digits) {
    const auto units = static_cast<double>(quantity);
    const double amount = rt::money::rounded(unitPrice * units, digits);
    const double cost = rt::money::rounded(unitCost * units, digits);
    addTerm(totals.profit, amount - cost, digits);
    addTerm(totals.cost, cost, digits);
}

// Takes `quantity` returned units of a line bought at `unitCost` out of
// the sums: what the return refunded for them (`refund`, in minor units) and
// their cost, so the profit taken back is the profit the refund undid. A
// refund that is not a number falls back to the line's price.
void addReturnedLine(SalesTotals& totals, std::optional<qint64> refund, const ReceiptItem& sold, double unitCost,
                     qint64 quantity, int digits) {
    if (!refund) {
        addLine(totals, sold.unitPrice, unitCost, quantity, digits);
        return;
    }
    const double cost = rt::money::rounded(unitCost * static_cast<double>(quantity), digits);
    addTerm(totals.profit, rt::money::fromMinorUnits(*refund, digits) - cost, digits);
    addTerm(totals.cost, cost, digits);
}

}  // namespace

// ---- period summary -------------------------------------------------------------

namespace {

// `first` and `last` are calendar dates, both included.
SalesPeriodSummary summarizeSales(const QDate& first, const QDate& last, const QList<Product>& products,
                             const QList<SaleRecord>& sales, const QString& timeZone, int digits,
                             const ProductKeyIndex* productKeys) {
    BusinessCalendar calendar(timeZone);

    // The sales that touch the period: sold in it, or with a return made in it.
    struct Touching {
        qsizetype index;
        bool inPeriod;
    };
    std::vector<Touching> touching;
    CatalogueKeys keys(products, productKeys);
    PurchasePriceLookup costs(products, keys);
    for (qsizetype i = 0; i < sales.size(); ++i) {
        const SaleRecord& sale = sales[i];
        const bool inPeriod = calendar.isWithin(sale.timestamp, first, last);
        bool returnedInPeriod = false;
        const QList<ReceiptItem>* items = sale.receipt ? &sale.receipt->items : nullptr;
        if (items && inPeriod) {
            for (const ReceiptItem& line : *items) {
                if (line.quantity >= 1) costs.want(line);
            }
        }
        for (const SaleReturnRecord& saleReturn : sale.returns) {
            if (!calendar.isWithin(saleReturn.createdAt, first, last)) continue;
            returnedInPeriod = true;
            if (!items) continue;
            for (const SaleReturnLine& returned : saleReturn.lines) {
                if (isValidLineIndex(returned.originalLineIndex, *items)) costs.want((*items)[returned.originalLineIndex]);
            }
        }
        if (inPeriod || returnedInPeriod) touching.push_back({i, inPeriod});
    }
    costs.resolve();

    // The sums, in the order of the sales handed in.
    SalesPeriodSummary summary;
    for (const Touching& entry : touching) {
        const SaleRecord& sale = sales[entry.index];
        const QList<ReceiptItem>* items = sale.receipt ? &sale.receipt->items : nullptr;
        if (entry.inPeriod) {
            SalesTotals& sold = summary.sold;
            addTerm(sold.amount, sale.amount, digits);
            sold.count += 1;
            if (items) {
                addTerm(sold.tax, sale.receipt->tax, digits);
                for (const ReceiptItem& line : *items) {
                    if (line.quantity < 1) continue;
                    sold.items += line.quantity;
                    if (const std::optional<double> cost = costs.unitCostOf(line))
                        addLine(sold, line.unitPrice, *cost, line.quantity, digits);
                }
            }
        }

        // A return belongs to the period it was made in, whatever the sale's
        // date; its refund is netted even when the sale has no receipt. Each
        // line takes back its share of what the return refunded.
        std::optional<QList<QList<std::optional<qint64>>>> refunds;
        for (qsizetype r = 0; r < sale.returns.size(); ++r) {
            const SaleReturnRecord& saleReturn = sale.returns[r];
            if (!calendar.isWithin(saleReturn.createdAt, first, last)) continue;
            SalesTotals& returned = summary.returned;
            addTerm(returned.amount, saleReturn.total, digits);
            addTerm(returned.tax, saleReturn.tax, digits);
            returned.count += 1;
            if (!items) continue;
            if (!refunds) refunds = return_refunds::lineRefunds(sale, digits);
            for (qsizetype l = 0; l < saleReturn.lines.size(); ++l) {
                const SaleReturnLine& line = saleReturn.lines[l];
                if (!isValidLineIndex(line.originalLineIndex, *items) || line.quantity < 1) continue;
                const ReceiptItem& sold = (*items)[line.originalLineIndex];
                returned.items += line.quantity;
                if (const std::optional<double> cost = costs.unitCostOf(sold))
                    addReturnedLine(returned, (*refunds)[r][l], sold, *cost, line.quantity, digits);
            }
        }
    }
    return summary;
}

}  // namespace

SalesPeriodSummary SalesPeriodSummary::calculate(const ReportPeriodArguments& arguments) {
    return summarizeSales(arguments.start.date(), arguments.end.date(), arguments.products, arguments.sales,
                          arguments.timeZone, arguments.digits, arguments.productKeys);
}

SalesPeriodSummary SalesPeriodSummary::ofAllTime(const QList<Product>& products, const QList<SaleRecord>& sales,
                                                 int digits, const ProductKeyIndex* productKeys) {
    // Every date of the calendar, so the zone does not matter.
    return summarizeSales(QDate(1, 1, 1), QDate(9999, 12, 31), products, sales, QStringLiteral("UTC"), digits,
                          productKeys);
}

// ---- payment totals -------------------------------------------------------------

QString SalesReportBreakdown::paymentKindLabel(const SaleRecord& sale) {
    const QString method = sale.receipt ? sale.receipt->paymentMethod.trimmed() : QString();
    const QString kind = method.toLower();
    if (kind == u"cash" || kind == u"cash sale") return QStringLiteral("Cash Sales");
    if (kind == u"mobile money" || kind == u"m-pesa") return QStringLiteral("Mobile Money Sales");
    if (kind == u"credit" || kind == u"credit sale") return QStringLiteral("Credit Sales");
    if (kind.isEmpty()) return QStringLiteral("Unspecified");
    return method;
}

bool SalesReportBreakdown::isCashSale(const SaleRecord& sale) { return paymentKindLabel(sale) == u"Cash Sales"; }

SalesReportBreakdown SalesReportBreakdown::calculate(const QList<SaleRecord>& sales, int digits) {
    SalesReportBreakdown breakdown;
    for (const SaleRecord& sale : sales) {
        const QString label = paymentKindLabel(sale);
        const auto total = std::find_if(breakdown.paymentTotals.begin(), breakdown.paymentTotals.end(),
                                        [&](const PaymentTotal& entry) { return entry.label == label; });
        if (total != breakdown.paymentTotals.end()) {
            addTerm(total->amount, sale.amount, digits);
        } else {
            breakdown.paymentTotals.append(PaymentTotal{label, rt::money::rounded(sale.amount, digits)});
        }
    }
    return breakdown;
}

// ---- product performance ----------------------------------------------------------

double ProductPerformanceEntry::marginPercent() const {
    if (revenue == 0.0) return 0.0;
    return (revenue - cost) / revenue * 100.0;
}

std::optional<business_time::BusinessDateTime> ProductPerformanceEntry::lastSold() const {
    if (!lastSoldAt) return std::nullopt;
    return business_time::businessDateTime(*lastSoldAt, timeZone);
}

qint64 movementGroupSize(qsizetype soldCount) {
    if (soldCount == 0) return 0;
    return std::max<qint64>(1, static_cast<qint64>(std::ceil(static_cast<double>(soldCount) * 0.2)));
}

ProductPerformanceEntry ProductPerformanceTable::entry(qsizetype index) const {
    const ProductFigures& counted = figures[static_cast<std::size_t>(index)];
    ProductPerformanceEntry entry(catalogue, index);
    entry.unitsSold = counted.unitsSold;
    entry.transactions = counted.transactions;
    entry.revenue = counted.revenue;
    entry.cost = counted.cost;
    if (counted.lastSale >= 0) entry.lastSoldAt = sales[counted.lastSale].timestamp;
    entry.timeZone = timeZone;
    entry.estimated = counted.estimated;
    return entry;
}

namespace {

// Code texts by their hash, each with a number: open addressing over
// pointers to the lines' own text, which outlives the calculation.
class CodeTable {
public:
    // The number of `code`, made by `make()` the first time the text is met.
    template <typename Make>
    qint32 find(const QString& code, std::size_t hash, const Make& make) {
        if (2 * (_count + 1) > _slots.size()) grow();
        for (std::size_t at = hash & _mask;; at = (at + 1) & _mask) {
            Slot& slot = _slots[at];
            if (!slot.code) {
                slot = {&code, hash, make()};
                ++_count;
                return slot.number;
            }
            if (slot.hash == hash && *slot.code == code) return slot.number;
        }
    }
    std::size_t size() const { return _count; }

private:
    struct Slot {
        const QString* code = nullptr;
        std::size_t hash = 0;
        qint32 number = -1;
    };
    void grow() {
        std::vector<Slot> old = std::exchange(_slots, std::vector<Slot>(std::max<std::size_t>(1024, 2 * _slots.size())));
        _mask = _slots.size() - 1;
        for (const Slot& slot : old) {
            if (!slot.code) continue;
            std::size_t at = slot.hash & _mask;
            while (_slots[at].code) at = (at + 1) & _mask;
            _slots[at] = slot;
        }
    }

    std::vector<Slot> _slots;
    std::size_t _mask = 0;
    std::size_t _count = 0;
};

// A code text met by a run of lines, with the run's number for it.
struct RunCode {
    const QString* code;
    std::size_t hash;
    qint32 number;
};

// Which of `parts` shares of the codes a hash falls in: its high bits, as
// CodeTable's slots take the low ones.
std::size_t partOf(std::size_t hash, std::size_t parts) { return (hash >> 40) % parts; }

// What one counted line adds to its product. Amounts are in whole minor
// units, each term rounded as addTerm rounds it: a sum of them is what
// adding the terms one by one gives, in any order. A term without minor
// units (NaN, infinite) is added as a double, as addTerm would carry it.
struct LineFigures {
    qint64 quantity = 0;
    qint64 revenue = 0;
    qint64 cost = 0;    // of a line with a saved unit cost
    bool costed = false;  // the line has a saved unit cost
    bool exact = true;    // both terms have minor units
};

LineFigures figuresOf(const ReceiptItem& line, int digits) {
    LineFigures figures{.quantity = line.quantity, .costed = line.unitCost.has_value()};
    const auto quantity = static_cast<double>(line.quantity);
    const std::optional<qint64> revenue = rt::money::minorUnits(line.unitPrice * quantity, digits);
    const std::optional<qint64> cost = figures.costed ? rt::money::minorUnits(*line.unitCost * quantity, digits)
                                                      : std::optional<qint64>(0);
    figures.exact = revenue && cost;
    figures.revenue = revenue.value_or(0);
    figures.cost = cost.value_or(0);
    return figures;
}

// What `quantity` returned units of `line` take back: negative figures of
// the refund's share and the units' cost. None when a figure is not a number:
// such a line is left counted as sold.
std::optional<LineFigures> returnedFiguresOf(const ReceiptItem& line, qint64 quantity, std::optional<qint64> refund,
                                             int digits) {
    LineFigures figures{.quantity = -quantity, .costed = line.unitCost.has_value()};
    const std::optional<qint64> cost = figures.costed
                                           ? rt::money::minorUnits(*line.unitCost * static_cast<double>(quantity), digits)
                                           : std::optional<qint64>(0);
    if (!refund || !cost) return std::nullopt;
    figures.revenue = -*refund;
    figures.cost = -*cost;
    return figures;
}


// A period line matched to the entry it names, with what it adds. Positions
// held in 32 bits: a year of a large shop's lines stays small.
struct Match {
    qint32 sale;
    qint32 line;
    qint32 entry;  // -1: the code found nothing, the name is tried; -2: nothing found
    LineFigures figures;
};

// One thread's run of the sales, with its matches and the codes they name.
struct Run {
    qsizetype from = 0;
    qsizetype to = 0;
    std::vector<Match> matches;  // `entry` first holds the run's number of the line's code
    std::vector<std::vector<RunCode>> codes;  // the run's distinct codes, by part
    std::vector<qint32> entries;              // by the run's number of a code
};

// Runs `work` on each of `items`, on the pool's threads when there are several.
template <typename Items, typename Work>
void inParallel(Items& items, const Work& work) {
    if (items.size() == 1)
        work(items.front());
    else
        QtConcurrent::blockingMap(&rt::workPool(), items, work);
}

// The runs of `sales` for the threads the count calls for, each with its
// share of the code parts.
std::vector<Run> runsOf(const QList<SaleRecord>& sales) {
    const int threads = threadsFor(sales.size());
    std::vector<Run> runs(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        runs[t].from = sales.size() * t / threads;
        runs[t].to = sales.size() * (t + 1) / threads;
        runs[t].codes.resize(static_cast<std::size_t>(threads));
    }
    return runs;
}

// Step one: the lines of the period's sales and the returns that take from
// them, each with the run's number of its code, on the runs' threads.
void matchPeriodLines(std::vector<Run>& runs, const QList<SaleRecord>& sales, const ReportPeriodArguments& arguments) {
    const QDate first = arguments.start.date();
    const QDate last = arguments.end.date();
    const int digits = arguments.digits;
    const std::size_t parts = runs.size();
    inParallel(runs, [&](Run& run) {
        BusinessCalendar runCalendar(arguments.timeZone);
        CodeTable numbers;
        for (qsizetype saleIndex = run.from; saleIndex < run.to; ++saleIndex) {
            const SaleRecord& sale = sales[saleIndex];
            if (!sale.receipt || !runCalendar.isWithin(sale.timestamp, first, last)) continue;
            const QList<ReceiptItem>& items = sale.receipt->items;
            for (qsizetype i = 0; i < items.size(); ++i) {
                const ReceiptItem& line = items[i];
                if (line.quantity < 1) continue;
                const std::size_t hash = qHash(QStringView(line.productCode));
                const qint32 number = numbers.find(line.productCode, hash, [&] {
                    const auto next = static_cast<qint32>(numbers.size());
                    run.codes[partOf(hash, parts)].push_back({&line.productCode, hash, next});
                    return next;
                });
                run.matches.push_back({static_cast<qint32>(saleIndex), static_cast<qint32>(i), number,
                                       figuresOf(line, digits)});
            }
            // The sale's returns take their units, refunds and costs back
            // from the products the sale counted, whenever they were made.
            if (sale.returns.isEmpty()) continue;
            const QList<QList<std::optional<qint64>>> refunds = return_refunds::lineRefunds(sale, digits);
            for (qsizetype r = 0; r < sale.returns.size(); ++r) {
                const QList<SaleReturnLine>& lines = sale.returns[r].lines;
                for (qsizetype l = 0; l < lines.size(); ++l) {
                    const qint64 index = lines[l].originalLineIndex;
                    if (!isValidLineIndex(index, items) || items[index].quantity < 1 || lines[l].quantity < 1) continue;
                    const std::optional<LineFigures> figures = returnedFiguresOf(items[index], lines[l].quantity,
                                                                                 refunds[r][l], digits);
                    if (!figures) continue;
                    const ReceiptItem& line = items[index];
                    const qint32 number = numbers.find(line.productCode, qHash(QStringView(line.productCode)), [] {
                        return qint32(-1);  // met with its sale line above
                    });
                    run.matches.push_back({static_cast<qint32>(saleIndex), static_cast<qint32>(index), number, *figures});
                }
            }
        }
        run.entries.resize(numbers.size());
    });
}

// Step two: each distinct code looked up in the catalogue's index once, each
// part of the codes on a thread of its own (a code met by several runs is
// looked up by the first and found again by the others); then each match
// takes its code's entry.
void findEntriesByCode(std::vector<Run>& runs, const QList<Product>& products, const ProductKeyIndex& byCode) {
    std::vector<std::size_t> partList(runs.size());
    std::iota(partList.begin(), partList.end(), std::size_t(0));
    inParallel(partList, [&](const std::size_t& part) {
        CodeTable entries;
        ProductKeyIndex::Buffers buffers;
        for (Run& run : runs) {
            for (const RunCode& code : run.codes[part]) {
                // A blank code has no key: -1, and the name is tried.
                run.entries[static_cast<std::size_t>(code.number)] = entries.find(*code.code, code.hash, [&] {
                    return static_cast<qint32>(byCode.lastWithCode(products, *code.code, buffers));
                });
            }
        }
    });
    inParallel(runs, [](Run& run) {
        for (Match& found : run.matches) found.entry = run.entries[static_cast<std::size_t>(found.entry)];
    });
}

// Step three: the lines whose code found nothing, by name: one thread, as the
// name table is built on the first such line.
void findEntriesByName(std::vector<Run>& runs, const QList<SaleRecord>& sales, const QList<Product>& products) {
    EntriesByName byName(products);
    for (Run& run : runs) {
        for (Match& found : run.matches) {
            if (found.entry != -1) continue;
            const qsizetype entry = byName.indexOf(sales[found.sale].receipt->items[found.line]);
            found.entry = entry >= 0 ? static_cast<qint32>(entry) : -2;
        }
    }
}

// Step four: the matches counted per product in sale order on several
// threads: each counts the products of its own run of the catalogue, reading
// every match and skipping the others' products.
template <typename Figures>
void countPerProduct(Figures& figures, const std::vector<Run>& runs, const QList<SaleRecord>& sales,
                     const QList<Product>& products, int digits) {
    inRuns(products.size(), [&](qsizetype from, qsizetype to) {
        struct Counting {
            qint32 lastSale = -1;  // the last sale that counted the product (for `transactions`)
            qint64 revenue = 0;    // minor units
            qint64 cost = 0;
        };
        std::vector<Counting> counting(static_cast<std::size_t>(to - from));
        for (const Run& run : runs) {
            for (const Match& found : run.matches) {
                const qsizetype index = found.entry;
                if (index < from || index >= to) continue;
                const SaleRecord& sale = sales[found.sale];
                const LineFigures& line = found.figures;
                ProductFigures& counted = figures[static_cast<std::size_t>(index)];
                Counting& sums = counting[static_cast<std::size_t>(index - from)];
                counted.unitsSold += line.quantity;
                sums.revenue += line.revenue;
                sums.cost += line.cost;
                if (!line.costed) {
                    // Costed at the product's purchase price, now that the product is known.
                    counted.estimated = true;
                    const double term = products[index].purchasePrice * static_cast<double>(line.quantity);
                    if (const std::optional<qint64> units = rt::money::minorUnits(term, digits))
                        sums.cost += *units;
                    else
                        counted.cost += term;
                }
                if (!line.exact) {
                    // A term without minor units: the doubles carry it.
                    const ReceiptItem& item = sale.receipt->items[found.line];
                    const auto quantity = static_cast<double>(item.quantity);
                    if (!rt::money::minorUnits(item.unitPrice * quantity, digits)) counted.revenue += item.unitPrice * quantity;
                    if (item.unitCost && !rt::money::minorUnits(*item.unitCost * quantity, digits))
                        counted.cost += *item.unitCost * quantity;
                }
                // An equal instant keeps the sale seen first.
                if (counted.lastSale < 0 || sale.timestamp > sales[counted.lastSale].timestamp)
                    counted.lastSale = found.sale;
                // Several lines of one sale make one transaction.
                if (sums.lastSale != found.sale) {
                    sums.lastSale = found.sale;
                    ++counted.transactions;
                }
            }
        }
        // Into the major unit once per product; a NaN or infinite term already
        // in the doubles outweighs the rest, as it would one term at a time.
        for (qsizetype index = from; index < to; ++index) {
            const Counting& sums = counting[static_cast<std::size_t>(index - from)];
            if (sums.lastSale < 0) continue;
            ProductFigures& counted = figures[static_cast<std::size_t>(index)];
            counted.revenue += rt::money::fromMinorUnits(sums.revenue, digits);
            counted.cost += rt::money::fromMinorUnits(sums.cost, digits);
        }
    });
}

}  // namespace

ProductPerformanceTable ProductPerformanceTable::calculate(const ReportPeriodArguments& arguments) {
    const QList<Product>& products = arguments.products;
    const QList<SaleRecord>& sales = arguments.sales;
    ProductPerformanceTable table;
    table.catalogue = products;
    table.sales = sales;
    table.timeZone = BusinessCalendar(arguments.timeZone).timeZone();

    // The figures are megabytes of new memory for a large catalogue, and a
    // first write to new memory faults, slowly on a virtual machine: they
    // are readied on another thread while the lines are matched.
    auto& figures = table.figures;
    rt::ConcurrentTask figuresReady([&] { figures.resize(static_cast<std::size_t>(products.size())); },
                                    threadsFor(products.size()) > 1);

    // The lines of the period's sales with the entry each names and what each
    // adds, on several threads, each over its own run of sales. Each distinct
    // code of the period is looked up in the catalogue's index once: a line
    // costs a hash of its code and a compare.
    CatalogueKeys keys(products, arguments.productKeys);
    std::vector<Run> runs = runsOf(sales);
    matchPeriodLines(runs, sales, arguments);
    findEntriesByCode(runs, products, keys.index());
    findEntriesByName(runs, sales, products);

    figuresReady.join();
    countPerProduct(figures, runs, sales, products, arguments.digits);
    return table;
}

ProductPerformanceReport ProductPerformanceReport::calculate(const ReportPeriodArguments& arguments) {
    const QDate first = arguments.start.date();
    const QDate last = arguments.end.date();
    ProductPerformanceReport report;
    report.start = rt::DateTime::fromLocalFields(first.year(), first.month(), first.day());
    report.end = rt::DateTime::fromLocalFields(last.year(), last.month(), last.day(), 23, 59, 59, 999'000);
    const ProductPerformanceTable table = ProductPerformanceTable::calculate(arguments);
    report.entries.reserve(table.size());
    for (qsizetype i = 0; i < table.size(); ++i) report.entries.append(table.entry(i));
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
        return a.product().name < b.product().name;
    });
    return result;
}

qint64 ProductPerformanceReport::movementGroupSize() const {
    return backoffice::movementGroupSize(std::count_if(
        entries.begin(), entries.end(), [](const ProductPerformanceEntry& entry) { return entry.unitsSold > 0; }));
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

}  // namespace quorvel_app::backoffice
