/*
 * Looks up, saves and deletes suppliers of the active business. Both operations change the
 * workspace in memory first and then wait for the save, so the screen need not wait for storage.
 * They differ on failure: a supplier that was saved from the form stays in the list for a retry,
 * while a deleted one is put back. The business id is copied before the wait, because the active
 * business may be another one afterwards.
 */
#include "app/backoffice/supplier_directory.h"

#include "app/backoffice/background_save.h"
#include "app/model/notifier.h"
#include "app/model/record_ids.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/clock.h"

namespace quorvel_app::backoffice {

namespace supplier_rules {

QString supplierName(const BusinessWorkspace& business, const std::optional<QString>& supplierId) {
    if (!supplierId) return {};
    // An empty id is answered before the search, so it never matches a supplier whose own id is
    // empty.
    if (supplierId->isEmpty()) return QStringLiteral("Unknown");
    for (const Supplier& supplier : business.suppliers)
        if (supplier.id == *supplierId) return supplier.name;
    return QStringLiteral("Unknown");
}

qsizetype purchaseOrderCount(const BusinessWorkspace& business, const QString& supplierId) {
    return std::count_if(business.purchaseOrders.begin(), business.purchaseOrders.end(),
                         [&](const PurchaseOrder& order) { return order.supplierId == supplierId; });
}

QString deleteQuestion(const Supplier& supplier) {
    return QStringLiteral("Delete %1? This cannot be undone.").arg(supplier.name);
}

}  // namespace supplier_rules

SupplierDirectory::SupplierDirectory(const OperationServices& services, inventory::CatalogViewState& catalogView)
    : _s(services), _catalogView(catalogView) {}

QCoro::Task<SupplierDirectory::SaveResult> SupplierDirectory::saveSupplier(SupplierFormState& state, QString name,
                                                                          QString contact) {
    name = name.trimmed();
    if (name.isEmpty()) co_return SaveResult{.error = supplier_rules::kEnterName};
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    // Without an active business the result carries neither an error text nor saved.
    if (!business) co_return SaveResult{};
    const QString businessId = business->id;
    // The id stays in the caller's state even after a successful save, so the form for a further
    // new supplier needs a fresh state; otherwise it would replace this one.
    if (!state.editing && !state.newId)
        state.newId = record_ids::stamped(u"sup-", _s.clock.nowUtc().millisecondsSinceEpoch());
    Supplier supplier;
    supplier.id = state.editing ? state.editing->id : *state.newId;
    supplier.name = name;
    supplier.contact = contact.trimmed();
    const bool isNew = !state.editing;
    _s.workspaces.edit(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) {
        // The search by id comes before the isNew test, so a retry finds the record added by the
        // first attempt and replaces it. An edited supplier that is no longer in the list is not
        // appended.
        auto existing = std::find_if(b.suppliers.begin(), b.suppliers.end(),
                                     [&](const Supplier& s) { return s.id == supplier.id; });
        if (existing != b.suppliers.end()) {
            *existing = supplier;
        } else if (isNew) {
            b.suppliers.append(supplier);
        }
    });
    auto saving =
        _s.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("suppliers"), supplier.toMap(), false);
    const bool saved = co_await std::move(saving);
    co_return SaveResult{.saved = saved};
}

QCoro::Task<bool> SupplierDirectory::deleteSupplier(Supplier supplier) {
    const BusinessWorkspace* business = _s.workspaces.activeBusiness();
    if (!business) co_return false;
    const QString businessId = business->id;
    // Found by Supplier's own equality; without a match nothing is changed or saved. The position
    // is kept so that a failed save can restore the order.
    const qsizetype position = business->suppliers.indexOf(supplier);
    if (position < 0) co_return false;
    // Read before it is cleared below, so the failure path can set it again.
    const std::optional<QString> selected = _catalogView.selectedSupplierId();
    _s.workspaces.edit(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) { b.suppliers.removeAt(position); });
    if (selected == supplier.id) _catalogView.setSelectedSupplierId(std::nullopt);
    auto saving =
        _s.persistence.persistBusinessChildOrNotify(businessId, QStringLiteral("suppliers"), supplier.toMap(), true);
    if (co_await std::move(saving)) co_return true;
    const bool restored = _s.workspaces.edit(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) {
        // The list may have shrunk during the wait: position 4 in a list now holding 3 goes in at
        // 3, the end, as inserting beyond it is invalid.
        b.suppliers.insert(std::min(position, b.suppliers.size()), supplier);
    });
    const BusinessWorkspace* active = _s.workspaces.activeBusiness();
    // The selection is restored only if the supplier went back in and the same business is still
    // active, so one business's supplier id does not end up selected under another.
    if (restored && active && active->id == businessId) _catalogView.setSelectedSupplierId(selected);
    saveWorkspacesInBackground(_s.persistence);
    _s.notifier.showMessage(supplier_rules::kDeletionNotSaved, quorvel_app::shownFor(4000));
    co_return false;
}

}  // namespace quorvel_app::backoffice
