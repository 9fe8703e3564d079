/*
 * Keeps the filtered positions and the category list of one business, computing each when it is
 * first asked for. Signals from the workspaces state drop both, and each read first passes through
 * follow(), which drops them when another business or product count turns up.
 */
#include "app/inventory/catalog_matches.h"

#include "app/inventory/catalog_queries.h"
#include "app/state/workspaces_state.h"

namespace quorvel_app::inventory {

CatalogMatches::CatalogMatches(const quorvel_app::WorkspacesState& workspaces, QObject* parent) : QObject(parent) {
    using quorvel_app::WorkspacesState;
    const auto forget = [this] {
        _matched.reset();
        _categories.reset();
    };
    connect(&workspaces, &WorkspacesState::businessesReplaced, this, forget);
    connect(&workspaces, &WorkspacesState::activeBusinessChanged, this, forget);
    connect(&workspaces, &WorkspacesState::businessChanged, this, [forget](const BusinessChange& change) {
        if (change.touches(RecordKind::products)) forget();
    });
}

void CatalogMatches::follow(const BusinessWorkspace& business) {
    // An edit that keeps the count passes this test; it is the businessChanged signal that covers
    // it.
    if (business.id == _businessId && business.products.size() == _productCount) return;
    _businessId = business.id;
    _productCount = business.products.size();
    _matched.reset();
    _categories.reset();
}

// The reference points into the cache: a reset ends it, and a call with another filter replaces
// its contents.
const QList<qsizetype>& CatalogMatches::rows(const BusinessWorkspace& business, const QString& category,
                                             const QString& search) {
    follow(business);
    if (!_matched || _matched->category != category || _matched->search != search)
        _matched = Matched{category, search, catalog_queries::filteredRows(business, category, search)};
    return _matched->rows;
}

const QStringList& CatalogMatches::categories(const BusinessWorkspace& business) {
    follow(business);
    if (!_categories) _categories = catalog_queries::categories(business);
    return *_categories;
}

qsizetype CatalogMatches::categoriesInUse(const BusinessWorkspace& business) {
    // categories() starts with that entry even for an empty business, so this never falls below 0.
    return categories(business).size() - 1;  // less "All"
}

}  // namespace quorvel_app::inventory
