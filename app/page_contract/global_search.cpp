/*
 * Turns the records of the open business and the staff list into lower-cased haystacks once, then
 * answers a query with one substring pass over them. The constructor decides which kinds are
 * entered and in what order, and the results come out in that order. An entry holds a kind and a
 * position, not the record, so resultFor reads the record back from the same _sources the entries
 * were built from. GlobalSearch holds the search text and builds the index on demand, keeping it
 * until invalidate() drops it.
 */
#include "app/page_contract/global_search.h"

#include "app/model/purchasing.h"


namespace quorvel_app {

namespace {

// Joins candidate texts; a query holding it could match across two texts, so
// such a query is cut at it first.
constexpr QChar kSeparator = QChar(0x1F);

// Every part is followed by the separator, an empty one too, so the end of one text and the start
// of the next form no match: "Tea" and "A1" become "tea", 0x1F, "a1", 0x1F, in which "teaa1" is
// not found. Lower-casing here matches the lower-casing of the query in globalSearchResults; one
// without the other would miss records.
QString joined(std::initializer_list<QString> first, const QStringList& more = {}) {
    QString text;
    for (const QString& part : first) {
        text += part.toLower();
        text += kSeparator;
    }
    for (const QString& part : more) {
        text += part.toLower();
        text += kSeparator;
    }
    return text;
}

// Skipping the empty parts avoids a stray bullet: an id and an email with no phone between them
// give "id • email". If all parts are empty, so is the result.
QString joinNonEmpty(const QStringList& parts) {
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept.append(part);
    return kept.join(QStringLiteral(" • "));
}

using Kind = GlobalSearchResult::Kind;

}  // namespace

// Access is tested while the entries are made and not again per query, so an index reflects the
// access of the moment it was built. The parameter has been moved from by the time the body runs;
// the code below must read _sources.
GlobalSearchIndex::GlobalSearchIndex(GlobalSearchSources sources) : _sources(std::move(sources)) {
    auto may = [this](const char* title) {
        // Without an access function every kind is entered.
        return !_sources.canAccessMenu || _sources.canAccessMenu(QString::fromUtf8(title));
    };
    // Entries of the business kinds are made only inside this block, which is what lets resultFor
    // dereference _sources.business without a test. Staff come from their own list and are
    // searchable with no business open.
    if (const std::optional<BusinessWorkspace>& b = _sources.business) {
        if (may("Products"))
            for (qsizetype i = 0; i < b->products.size(); ++i) {
                const Product& p = b->products.at(i);
                _entries.append({Kind::product, i,
                                 joined({p.name, p.productCode, p.barcode, p.category, p.description}, p.tags)});
            }
        if (may("Customers"))
            for (qsizetype i = 0; i < b->customers.size(); ++i) {
                const Customer& c = b->customers.at(i);
                _entries.append({Kind::customer, i, joined({c.id, c.name, c.phone, c.email, c.address})});
            }
        if (may("Suppliers"))
            for (qsizetype i = 0; i < b->suppliers.size(); ++i) {
                const Supplier& s = b->suppliers.at(i);
                _entries.append({Kind::supplier, i, joined({s.id, s.name, s.contact})});
            }
        if (may("Purchases"))
            for (qsizetype i = 0; i < b->purchaseOrders.size(); ++i) {
                const PurchaseOrder& o = b->purchaseOrders.at(i);
                QStringList lines;
                for (const POLine& line : o.lines) lines << line.productCode << line.productName;
                // The product codes and names of the lines go in as well, so an order is found by
                // what it contains even where its result row does not show the match. The status
                // is searchable by its label, as displayed.
                _entries.append({Kind::purchaseOrder, i,
                                 joined({o.id, o.productSummary(), purchase_labels::statusLabel(o.status)}, lines)});
            }
        if (may("Sales History"))
            for (qsizetype i = 0; i < b->recentSales.size(); ++i) {
                const SaleRecord& s = b->recentSales.at(i);
                QStringList items;
                // A sale may have no receipt. Its reference and cashier then go in as empty texts,
                // and it is found by its id, title and subtitle.
                if (s.receipt)
                    for (const ReceiptItem& item : s.receipt->items) items << item.name;
                _entries.append({Kind::sale, i,
                                 joined({s.saleId, s.title, s.subtitle, s.receipt ? s.receipt->reference : QString(),
                                         s.receipt ? s.receipt->cashier : QString()},
                                        items)});
            }
        if (may("Expenses"))
            for (qsizetype i = 0; i < b->expenses().size(); ++i) {
                const ExpenseRecord& e = b->expenses().at(i);
                _entries.append({Kind::expense, i, joined({e.id, e.category, e.description, e.paymentMethod, e.paidFrom})});
            }
    }
    if (may("Employees"))
        for (qsizetype i = 0; i < _sources.staffMembers.size(); ++i) {
            const accounts::StaffMember& m = _sources.staffMembers.at(i);
            _entries.append({Kind::staff, i, joined({m.name, m.email, m.role, m.userId})});
        }
}

QList<GlobalSearchResult> GlobalSearchIndex::globalSearchResults(const QString& query) const {
    QString q = query.trimmed().toLower();
    // Typing "ab", 0x1F, "cd" searches for "ab". A query that starts with the separator is cut to
    // nothing, so this has to come before the empty test.
    if (const qsizetype cut = q.indexOf(kSeparator); cut >= 0) q.truncate(cut);
    QList<GlobalSearchResult> results;
    // Every haystack contains the empty string, so without this return a blank query would list
    // the first 50 entries.
    if (q.isEmpty()) return results;
    for (const Entry& entry : _entries) {
        if (!entry.haystack.contains(q)) continue;
        results.append(resultFor(entry));
        // The limit covers all kinds together, and entries are grouped by kind: a query that
        // matches 60 products returns 50 of them and no customer, supplier or later kind.
        if (results.size() == kMaxResults) break;
    }
    return results;
}

// entry.index was taken from the list that belongs to entry.kind, so a case must read that same
// list. The positions stay valid because the index does not alter _sources after construction.
GlobalSearchResult GlobalSearchIndex::resultFor(const Entry& entry) const {
    const auto amount = [this](double value) {
        // With no formatter given, 12.5 shows as "12.50", without a currency.
        return _sources.formatAmount ? _sources.formatAmount(value) : QString::number(value, 'f', 2);
    };
    const QString dot = QStringLiteral(" • ");
    GlobalSearchResult r;
    r.kind = entry.kind;
    switch (entry.kind) {
    case Kind::product: {
        const Product& p = _sources.business->products.at(entry.index);
        r.title = p.name;
        r.subtitle = p.productCode + dot + p.category + dot + QString::number(p.stockQuantity) +
                     QStringLiteral(" in stock");
        r.menuTitle = QStringLiteral("Products");
        // A product without a code would clear the product search and show
        // the whole catalogue: its barcode, else its name, finds it instead.
        r.productQuery = !p.productCode.trimmed().isEmpty() ? p.productCode
                         : !p.barcode.trimmed().isEmpty()   ? p.barcode
                                                            : p.name;
        break;
    }
    case Kind::customer: {
        const Customer& c = _sources.business->customers.at(entry.index);
        r.title = c.name;
        r.subtitle = joinNonEmpty({c.id, c.phone, c.email});
        r.menuTitle = QStringLiteral("Customers");
        break;
    }
    case Kind::supplier: {
        const Supplier& s = _sources.business->suppliers.at(entry.index);
        r.title = s.name;
        r.subtitle = joinNonEmpty({s.id, s.contact});
        r.menuTitle = QStringLiteral("Suppliers");
        break;
    }
    case Kind::purchaseOrder: {
        const PurchaseOrder& o = _sources.business->purchaseOrders.at(entry.index);
        r.title = QStringLiteral("Purchase order ") + o.id;
        r.subtitle = purchase_labels::statusLabel(o.status) + dot + o.productSummary();
        r.menuTitle = QStringLiteral("Purchases");
        // Purchase orders and sales carry their id because GlobalSearch has a request signal for
        // these two kinds that names the record by it.
        r.recordId = o.id;
        break;
    }
    case Kind::sale: {
        const SaleRecord& s = _sources.business->recentSales.at(entry.index);
        r.title = s.title;
        // Without a receipt the reference is empty and joinNonEmpty drops it, so the row starts
        // with the sale's subtitle.
        r.subtitle = joinNonEmpty({s.receipt ? s.receipt->reference : QString(), s.subtitle, amount(s.amount)});
        r.menuTitle = QStringLiteral("Sales History");
        r.recordId = s.saleId;
        break;
    }
    case Kind::expense: {
        const ExpenseRecord& e = _sources.business->expenses().at(entry.index);
        // The category stands in as the title when there is no description, so that the row is not
        // left without one.
        r.title = e.description.isEmpty() ? e.category : e.description;
        r.subtitle = e.category + dot + e.paymentMethod + dot + amount(e.amount);
        r.menuTitle = QStringLiteral("Expenses");
        break;
    }
    case Kind::staff: {
        const accounts::StaffMember& m = _sources.staffMembers.at(entry.index);
        r.title = m.name;
        r.subtitle = m.role + dot + m.email;
        r.menuTitle = QStringLiteral("Employees");
        break;
    }
    }
    return r;
}

GlobalSearch::GlobalSearch(std::function<GlobalSearchSources()> sources, QObject* parent)
    : QObject(parent), _sources(std::move(sources)) {}

void GlobalSearch::setText(const QString& text) {
    // Setting the same text again emits nothing, so two fields that both show and set this text do
    // not keep answering each other. The text is stored before the signal, and a slot that calls
    // text() reads the new value.
    if (text == _text) return;
    _text = text;
    emit textChanged(_text);
}

// The sources function is called here, on the first use after a change, so several invalidations
// in a row cost one rebuild. The returned reference is good until invalidate() destroys the index;
// fetch it anew for a search instead of keeping it.
const GlobalSearchIndex& GlobalSearch::index() {
    if (!_index) _index = std::make_unique<GlobalSearchIndex>(_sources());
    return *_index;
}

}  // namespace quorvel_app
