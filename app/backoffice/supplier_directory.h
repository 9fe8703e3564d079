#pragma once

// Suppliers of the active business: the names shown for supplier ids, saving
// a supplier from its form and deleting one.

#include "app/inventory/catalog_view_state.h"
#include "app/model/business_workspace.h"
#include "app/model/parties.h"
#include "app/state/shared_services.h"

#include <QCoroTask>

#include <optional>

namespace quorvel_app::backoffice {

namespace supplier_rules {

inline const QString kEnterName = QStringLiteral("Enter a name");
inline const QString kDeletionNotSaved = QStringLiteral("Supplier deletion could not be saved.");

// Empty without an id; the first supplier's name with it; "Unknown" when none
// has it or the id is empty.
QString supplierName(const BusinessWorkspace& business, const std::optional<QString>& supplierId);
// The loaded purchase orders of this supplier (ids compared exactly).
qsizetype purchaseOrderCount(const BusinessWorkspace& business, const QString& supplierId);
// "Delete <name>? This cannot be undone."
QString deleteQuestion(const Supplier& supplier);

}  // namespace supplier_rules

// The supplier form's state across presses of "Save": the id of a new
// supplier is made once, so a retry after a failed save replaces the record
// it already added instead of adding a second one.
struct SupplierFormState {
    std::optional<Supplier> editing{};  // none for a new supplier
    std::optional<QString> newId{};
};

class SupplierDirectory {
public:
    // The services and the catalogue view (whose registration form's
    // supplier a deletion clears) must outlive this object.
    SupplierDirectory(const OperationServices& services, inventory::CatalogViewState& catalogView);

    // Validates and saves the form: the error text when the name is missing
    // (nothing changes), else none and the save's result in `saved`.
    struct SaveResult {
        QString error{};
        bool saved = false;
    };
    QCoro::Task<SaveResult> saveSupplier(SupplierFormState& state, QString name, QString contact);

    // Removes the supplier with this id, clears it from the product form's
    // choice, and saves; a failed save puts both back and says so. True when saved.
    QCoro::Task<bool> deleteSupplier(Supplier supplier);

private:
    OperationServices _s;
    inventory::CatalogViewState& _catalogView;
};

}  // namespace quorvel_app::backoffice
