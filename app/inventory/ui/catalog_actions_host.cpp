/*
 * Gives the catalogue actions what they need from the running app: theme, currency and fonts, the
 * cloud import and reload, and the file and confirmation dialogs. Cloud calls take the repository
 * from the cloud connection at the moment of the call and keep it until the answer arrives. Dialog
 * calls are passed on with the page's window as parent.
 */
#include "app/inventory/ui/catalog_actions_host.h"

#include "app/inventory/ui/catalog_dialogs.h"
#include "app/inventory/ui/catalog_file_save_native.h"

#include "app/firebase/firestore_business_repository.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/page_contract/page_context.h"
#include "app/model/currency_text.h"
#include "app/state/workspaces_state.h"
#include "app/firebase/cloud_connection.h"
#include "platform/runtime/errors.h"

#include <QWidget>

namespace quorvel_app::inventory::ui {

CatalogActionsHost::CatalogActionsHost(quorvel_app::PageContext& context, QWidget* page)
    : _context(context), _page(page) {}

bool CatalogActionsHost::isDarkTheme() const { return !quorvel_app::AppPalette::of(_page).isLight(); }

QString CatalogActionsHost::displayCurrency() const {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    // Without an active business an empty currency is passed on, so the fallback text is left to
    // businessCurrencyDisplay.
    return businessCurrencyDisplay(business ? business->currency : QString());
}

QString CatalogActionsHost::fontsDirectory() const { return quorvel_app::app_theme::fontsDirectory(); }

QCoro::Task<CatalogImportJobResult> CatalogActionsHost::submitCatalogImport(QString businessId, rt::List products,
                                                                            QString userId,
                                                                            std::function<void(int, int)> progress) {
    // Held for the whole job: a logout clears the home state's pointer.
    const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _context.cloud.repository();
    // As this is a coroutine, the error reaches the caller when the task is awaited. loadBusiness
    // answers the same situation with an empty result instead.
    if (!repository) throw rt::StateError(QStringLiteral("The cloud is not available."));
    auto submitting = repository->submitCatalogImport(std::move(businessId), std::move(progress), std::move(products),
                                                      std::move(userId));
    const firebase::CatalogImportResult result = co_await std::move(submitting);
    co_return CatalogImportJobResult{.importedCount = result.importedCount, .rejectedCount = result.rejectedCount};
}

QCoro::Task<std::optional<rt::Map>> CatalogActionsHost::loadBusiness(QString businessId, rt::Map current) {
    // The local shared pointer lives in the coroutine's frame, so the repository stays alive
    // during the wait below even if the connection lets go of it.
    const std::shared_ptr<firebase::FirestoreBusinessRepository> repository = _context.cloud.repository();
    if (!repository) co_return std::nullopt;
    auto loading = repository->loadBusiness(std::move(businessId), std::optional<rt::Map>(std::move(current)));
    std::optional<rt::Map> loaded = co_await std::move(loading);
    co_return loaded;
}

// The window is looked up anew on each call, so `_page` must still exist whenever a dialog is
// opened.
QWidget* CatalogActionsHost::dialogParent() const { return _page->window(); }

QCoro::Task<std::optional<QByteArray>> CatalogActionsHost::pickCatalogWorkbook() {
    return catalog_dialogs::pickCatalogWorkbook(dialogParent());
}

QCoro::Task<bool> CatalogActionsHost::saveCatalogWorkbook(QByteArray bytes) {
    // Not a coroutine itself: it hands back the inner task, so the bytes are moved straight into
    // that call and no extra frame holds them.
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

}  // namespace quorvel_app::inventory::ui
