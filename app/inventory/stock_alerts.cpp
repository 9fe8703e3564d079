/*
 * Keeps the stock counts of one business current without rereading all its products after each
 * edit. counts() makes one full pass and stores a mark for each product; from then on follow()
 * carries an edit's product changes into the marks and the totals together. When the marks cannot
 * be matched to the list, _counted is cleared and the next counts() starts over. Asking for
 * another business also starts over, as only one set of marks is held.
 */
#include "app/inventory/stock_alerts.h"

#include "app/state/workspaces_state.h"

#include <algorithm>

namespace quorvel_app::inventory {

namespace {

constexpr quint8 kOut = 1;
constexpr quint8 kReorder = 2;

// With a threshold of 10, stock 0 sets both bits, 4 sets only kReorder and 11 sets none.
quint8 markOf(const Product& product) {
    return quint8((product.stockQuantity < 1 ? kOut : 0) |
                  (product.stockQuantity <= product.restockThreshold ? kReorder : 0));
}

}  // namespace

StockAlerts::StockAlerts(const quorvel_app::WorkspacesState& workspaces, QObject* parent)
    : QObject(parent), _workspaces(workspaces) {
    using quorvel_app::WorkspacesState;
    const auto forget = [this] { _counted = false; };
    connect(&workspaces, &WorkspacesState::businessesReplaced, this, forget);
    connect(&workspaces, &WorkspacesState::businessChanged, this, &StockAlerts::follow);
}

// `sign` is 1 to count a mark and -1 to take it out. A mark with both bits is out of stock, so it
// does not count as low.
void StockAlerts::take(quint8 mark, int sign) {
    _counts.outOfStock += sign * ((mark & kOut) != 0);
    _counts.atOrBelowReorder += sign * ((mark & kReorder) != 0);
    _counts.lowInStock += sign * (mark == kReorder);
}

StockAlertCounts StockAlerts::counts(const BusinessWorkspace& business) {
    // The size is a safety net for a change of the list no edit named.
    if (_counted && business.id == _businessId && qsizetype(_marks.size()) == business.products.size())
        return _counts;
    _businessId = business.id;
    _marks.clear();
    _marks.reserve(size_t(business.products.size()));
    _counts = {};
    for (const Product& product : business.products) {
        _marks.push_back(markOf(product));
        take(_marks.back(), 1);
    }
    _counted = true;
    return _counts;
}

void StockAlerts::follow(const BusinessChange& change) {
    // The edit's changes of the product list say what moved, whatever kinds it named.
    if (!_counted || change.businessId != _businessId) return;
    const ListChanges& products = change.products;
    if (products.isEmpty()) return;
    const BusinessWorkspace* business = _workspaces.businessById(change.businessId);
    // Checked before any total moves: 100 marks and a size change of 2 need 102 products now.
    if (!business || products.whole ||
        qsizetype(_marks.size()) + products.sizeChange() != business->products.size()) {
        _counted = false;
        return;
    }
    const QList<Product>& now = business->products;
    // Replaced in place: the record's base position holds its new mark.
    for (const qsizetype position : products.replaced) {
        if (position < 0 || size_t(position) >= _marks.size()) {
            // The totals may be half updated here; counts() zeroes them before its next pass.
            _counted = false;
            return;
        }
        quint8& mark = _marks[size_t(position)];
        take(mark, -1);
        mark = markOf(now.at(products.currentIndex(position)));
        take(mark, 1);
    }
    if (!products.removed.isEmpty() || !products.inserted.isEmpty()) {
        // One pass over the base positions: the records added before each,
        // then the record unless it went.
        const QList<qsizetype> added = products.insertedIndices();
        std::vector<quint8> marks;
        marks.reserve(_marks.size() + size_t(added.size()));
        auto gone = products.removed.cbegin();
        qsizetype entry = 0;
        // Runs one step past the last mark to place records inserted at the end. With marks A, B,
        // C, position 1 removed and one record inserted at 1, the result is A, the new mark, C.
        for (size_t position = 0; position <= _marks.size(); ++position) {
            for (; entry < added.size() && size_t(products.inserted.at(entry)) <= position; ++entry) {
                marks.push_back(markOf(now.at(added.at(entry))));
                take(marks.back(), 1);
            }
            if (position == _marks.size()) break;
            // One iterator walks the removals, so they must be in ascending order.
            if (gone != products.removed.cend() && qsizetype(position) == *gone) {
                take(_marks[position], -1);
                ++gone;
                continue;
            }
            marks.push_back(_marks[position]);
        }
        _marks = std::move(marks);
    }
    // Front records wait until the base positions are done, as those do not count them.
    std::vector<quint8> front;
    front.reserve(size_t(products.front));
    for (qsizetype i = 0; i < products.front; ++i) front.push_back(markOf(now.at(i)));
    for (const quint8 mark : front) take(mark, 1);
    _marks.insert(_marks.begin(), front.begin(), front.end());
    for (qsizetype i = now.size() - products.back; i < now.size(); ++i) {
        _marks.push_back(markOf(now.at(i)));
        take(_marks.back(), 1);
    }
}

}  // namespace quorvel_app::inventory
