#include "app/inventory/ui/catalog_actions_host.h"

#include "app/inventory/ui/catalog_dialogs.h"
#include "app/inventory/ui/catalog_file_save_native.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/inventory/catalog_queries.h"
#include "app/shell/app_palette.h"
#include "app/shell/app_theme.h"
#include "app/shell/frame/page_context.h"
#include "app/shell/home/session_state.h"
#include "app/pos/pos_feature.h"
#include "app/firebase/cloud_connection.h"
#include "app/shell/home/sync_status.h"
#include "app/shell/home/workspace_persistence.h"
#include "app/shell/home/workspaces_state.h"
#include "app/model/notifier.h"
#include "platform/runtime/errors.h"

#include <QWidget>

namespace stallwick_app::inventory::ui {

CatalogActionsHost::CatalogActionsHost(stallwick_app::PageContext& context, QWidget* page, rt::LifetimeToken alive,
                                       std::function<void(const QString&)> setCategory,
                                       std::function<void(std::optional<QString>)> setProgress)
    : _context(context), _page(page), _alive(std::move(alive)), _setCategory(std::move(setCategory)),
      _setProgress(std::move(setProgress)) {}

const rt::Clock& CatalogActionsHost::clock() const { return _context.clock; }

QList<BusinessWorkspace>& CatalogActionsHost::businesses() {
    // A shallow copy: the lists are shared until an action changes one.
    _working = _context.workspaces.businesses();
    return _working;
}

QString CatalogActionsHost::activeBusinessId() const {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    return business ? business->id : QString();
}

bool CatalogActionsHost::canUseCloudPersistence() const {
    return _context.cloud.canUse() && _context.cloud.repository() != nullptr;
}

std::optional<QString> CatalogActionsHost::signedInUserId() const { return _context.session.signedInUserId(); }

bool CatalogActionsHost::isOffline() const { return _context.syncStatus.isOffline(); }

bool CatalogActionsHost::isDarkTheme() const {
    return _alive && !stallwick_app::AppPalette::of(_page).isLight();
}

IconData CatalogActionsHost::iconForCategory(const QString& category) const {
    return catalog_queries::iconForCategory(category);
}

QString CatalogActionsHost::displayCurrency() const { return _context.pos.displayCurrency(); }

QString CatalogActionsHost::fontsDirectory() const { return stallwick_app::app_theme::fontsDirectory(); }

void CatalogActionsHost::setState(const std::function<void()>& change) {
    _working = _context.workspaces.businesses();
    // The working copies note only what the change does.
    for (const BusinessWorkspace& business : std::as_const(_working)) business.changes() = RecordChanges{};
    const QList<BusinessWorkspace> before = _working;
    change();
    for (const BusinessWorkspace& business : std::as_const(_working)) {
        // Only the businesses the change touched: an untouched one still
        // shares its data with the state's copy.
        const auto old = std::find_if(before.cbegin(), before.cend(),
                                      [&](const BusinessWorkspace& b) { return b.id == business.id; });
        if (old != before.cend() && old->products.isSharedWith(business.products) &&
            old->customCategories == business.customCategories)
            continue;
        // Whole: an import that reloads its business from the cloud changes its settings too.
        // The change's notes come along as the live business's own, so that
        // an import that noted its records is saved by record.
        _context.workspaces.edit(business.id, kAllRecordKinds, [&](BusinessWorkspace& live) {
            const quint64 edit = live.changes().edit;
            live = business;
            live.changes().edit = edit;
        });
    }
    _working.clear();
}

void CatalogActionsHost::setCatalogImportProgress(std::optional<QString> progress) {
    if (_setProgress) _setProgress(std::move(progress));
}

void CatalogActionsHost::setSelectedCategory(const QString& category) {
    if (_setCategory) _setCategory(category);
}

QCoro::Task<bool> CatalogActionsHost::persistBusinessesOrNotify() {
    auto saving = _context.persistence.persistBusinessesOrNotify();
    const bool saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<bool> CatalogActionsHost::persistBusinessesAndWait() {
    auto saving = _context.persistence.persistBusinessesAndWait();
    const bool saved = co_await std::move(saving);
    co_return saved;
}

QCoro::Task<CatalogImportJobResult> CatalogActionsHost::submitCatalogImport(QString businessId, rt::List products,
                                                                            QString userId,
                                                                            std::function<void(int, int)> progress) {
    // Held for the whole job: a logout clears the home state's pointer.
    const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _context.cloud.repository();
    if (!repository) throw rt::StateError(QStringLiteral("The cloud is not available."));
    auto submitting = repository->submitCatalogImport(std::move(businessId), std::move(progress), std::move(products),
                                                      std::move(userId));
    const firebase::CatalogImportResult result = co_await std::move(submitting);
    co_return CatalogImportJobResult{.importedCount = result.importedCount, .rejectedCount = result.rejectedCount};
}

QCoro::Task<std::optional<rt::Map>> CatalogActionsHost::loadBusiness(QString businessId, rt::Map current) {
    const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _context.cloud.repository();
    if (!repository) co_return std::nullopt;
    auto loading = repository->loadBusiness(std::move(businessId), std::optional<rt::Map>(std::move(current)));
    std::optional<rt::Map> loaded = co_await std::move(loading);
    co_return loaded;
}

QWidget* CatalogActionsHost::dialogParent() const { return _alive ? _page->window() : nullptr; }

QCoro::Task<std::optional<QByteArray>> CatalogActionsHost::pickCatalogWorkbook() {
    return catalog_dialogs::pickCatalogWorkbook(dialogParent());
}

QCoro::Task<bool> CatalogActionsHost::saveCatalogWorkbook(QByteArray bytes) {
    return catalog_file_save_native::saveCatalogWorkbook(std::move(bytes),
                                                         catalog_file_save_native::nativeSavePathPicker(dialogParent()));
}

QCoro::Task<bool> CatalogActionsHost::saveCatalogPdf(QByteArray bytes, QString suggestedFileName) {
    return catalog_file_save_native::saveCatalogPdf(std::move(bytes), std::move(suggestedFileName),
                                                    catalog_file_save_native::nativeSavePathPicker(dialogParent()));
}

QCoro::Task<bool> CatalogActionsHost::confirmImport(CatalogImportPreview preview) {
    return catalog_dialogs::confirmImport(std::move(preview), dialogParent());
}

}  // namespace stallwick_app::inventory::ui
