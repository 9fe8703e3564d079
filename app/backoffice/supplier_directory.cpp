#include "app/backoffice/supplier_directory.h"

#include "app/model/record_ids.h"

namespace stallwick_app::backoffice {

namespace supplier_rules {

QString supplierName(const BusinessWorkspace& business, const std::optional<QString>& supplierId) {
    if (!supplierId) return {};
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

SupplierDirectory::SupplierDirectory(BackofficeHost& host, stallwick_app::Notifier& notifier, rt::Clock& clock)
    : _host(host), _notifier(notifier), _clock(clock) {}

QCoro::Task<SupplierDirectory::SaveResult> SupplierDirectory::saveSupplier(SupplierFormState& state, QString name,
                                                                          QString contact) {
    name = name.trimmed();
    if (name.isEmpty()) co_return SaveResult{.error = supplier_rules::kEnterName};
    const BusinessWorkspace* business = _host.activeBusiness();
    if (!business || !_host.isShown()) co_return SaveResult{};
    const QString businessId = business->id;
    if (!state.editing && !state.newId)
        state.newId = record_ids::stamped(u"sup-", _clock.nowUtc().millisecondsSinceEpoch());
    Supplier supplier;
    supplier.id = state.editing ? state.editing->id : *state.newId;
    supplier.name = name;
    supplier.contact = contact.trimmed();
    const bool isNew = !state.editing;
    _host.editBusiness(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) {
        auto existing = std::find_if(b.suppliers.begin(), b.suppliers.end(),
                                     [&](const Supplier& s) { return s.id == supplier.id; });
        if (existing != b.suppliers.end()) {
            *existing = supplier;
        } else if (isNew) {
            b.suppliers.append(supplier);
        }
    });
    const bool saved = co_await _host.persistBusinessChildOrNotify(businessId, QStringLiteral("suppliers"),
                                                                   supplier.toMap(), false);
    co_return SaveResult{.saved = saved};
}

QCoro::Task<bool> SupplierDirectory::deleteSupplier(Supplier supplier) {
    const BusinessWorkspace* business = _host.activeBusiness();
    if (!business || !_host.isShown()) co_return false;
    const QString businessId = business->id;
    const qsizetype position = business->suppliers.indexOf(supplier);
    if (position < 0) co_return false;
    const std::optional<QString> selected = _host.selectedSupplierId();
    _host.editBusiness(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) { b.suppliers.removeAt(position); });
    if (selected == supplier.id) _host.setSelectedSupplierId(std::nullopt);
    const bool saved = co_await _host.persistBusinessChildOrNotify(businessId, QStringLiteral("suppliers"),
                                                                   supplier.toMap(), true);
    if (saved) co_return true;
    if (!_host.isShown()) co_return false;
    const bool restored = _host.editBusiness(businessId, RecordKind::suppliers, [&](BusinessWorkspace& b) {
        b.suppliers.insert(std::min(position, b.suppliers.size()), supplier);
    });
    if (restored && _host.activeBusiness() && _host.activeBusiness()->id == businessId)
        _host.setSelectedSupplierId(selected);
    _host.queueBusinessPersist();
    _notifier.showMessage(supplier_rules::kDeletionNotSaved, stallwick_app::shownFor(4000));
    co_return false;
}

}  // namespace stallwick_app::backoffice
