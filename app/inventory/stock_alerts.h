#pragma once

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"

#include <QObject>
#include <QString>

#include <vector>

namespace quorvel_app {
class WorkspacesState;
}

namespace quorvel_app::inventory {

// How many products of a catalogue call for stock: out of it (below 1), and
// at or below their reorder level (out of stock among them when the level
// allows it).
struct StockAlertCounts {
    qsizetype outOfStock = 0;
    qsizetype atOrBelowReorder = 0;
    // At or below the reorder level yet still in stock: the low-stock warning.
    qsizetype lowInStock = 0;

    bool operator==(const StockAlertCounts&) const = default;
};

// The stock alerts of one business, counted once and then kept by following
// the products each edit changed: a sale changes the counts of the products it
// sold, so the top bar does not read a long catalogue again after every sale.
class StockAlerts : public QObject {
    Q_OBJECT
public:
    explicit StockAlerts(const quorvel_app::WorkspacesState& workspaces, QObject* parent = nullptr);

    // The counts of `business`, which must be the workspace list's own.
    StockAlertCounts counts(const BusinessWorkspace& business);

private:
    void follow(const BusinessChange& change);
    void take(quint8 mark, int sign);

    const quorvel_app::WorkspacesState& _workspaces;
    QString _businessId;
    // One mark a product, in catalogue order (kOut, kReorder bits); empty
    // while they are to be counted afresh.
    std::vector<quint8> _marks;
    bool _counted = false;
    StockAlertCounts _counts;
};

}  // namespace quorvel_app::inventory
