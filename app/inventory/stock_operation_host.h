#pragma once

// What the stock operations (transfers, storage stock, restock, dispositions)
// need of the home page state. Each operation captures the active business's
// id when it starts and finds the workspace again by that id after every
// wait, so a business switch in between never files its change elsewhere.

#include "app/model/business_change.h"
#include "app/model/business_workspace.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace stallwick_app::inventory {

class StockOperationHost {
public:
    virtual ~StockOperationHost() = default;

    // Null while there is no workspace.
    virtual const BusinessWorkspace* activeBusiness() const = 0;
    // Null when no workspace has that id.
    virtual const BusinessWorkspace* businessById(const QString& businessId) const = 0;
    // The one way an operation changes a business: applies `change` to the
    // business with that id and tells every page showing `kinds` of it; false,
    // with nothing run, when it is gone. An operation captures the id when it
    // starts, so a change after a wait never lands in another business.
    virtual bool editBusiness(const QString& businessId, RecordKinds kinds,
                              const std::function<void(BusinessWorkspace&)>& change) = 0;
    // Whether the page that started the operation is still shown.
    virtual bool isShown() const = 0;
    // The signed-in staff member's name, else the home page's cashier name.
    virtual QString operatorName() const = 0;
    // The home page's cashier name.
    virtual QString cashierName() const = 0;
};

namespace stock_operations {

// The whole number written in the trimmed text (a leading sign allowed), or
// none when the text is not one.
std::optional<qint64> parseQuantity(const QString& text);

// The product with exactly this code; null when none.
const Product* productWithCode(const QList<Product>& products, const QString& code);
Product* productWithCode(QList<Product>& products, const QString& code);

// A product's stock at a location: shop stock, or warehouse stock.
qint64 quantityAt(const Product& product, StockLocation location);

// "Shop", "Warehouse / storage".
QString locationLabel(StockLocation location);

}  // namespace stock_operations

}  // namespace stallwick_app::inventory
