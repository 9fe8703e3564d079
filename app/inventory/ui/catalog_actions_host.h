#pragma once

// The catalogue workbook and PDF actions' view of the shared services: the open
// workspaces, the session, the saves, and the cloud import job of the
// signed-in owner's business repository.

#include "app/inventory/catalog_import.h"
#include "platform/runtime/lifetime.h"

#include <functional>

class QWidget;
namespace stallwick_app {
struct PageContext;
}  // namespace stallwick_app

namespace stallwick_app::inventory::ui {

class CatalogActionsHost final : public CatalogImportHost {
public:
    // `page` decides the dialogs' parent and the theme; `setCategory` moves
    // the page's category filter (an import shows "All" afterwards).
    CatalogActionsHost(stallwick_app::PageContext& context, QWidget* page, rt::LifetimeToken alive,
                       std::function<void(const QString&)> setCategory,
                       std::function<void(std::optional<QString>)> setProgress);

    bool isShown() const override { return _alive.alive(); }
    const rt::Clock& clock() const override;
    QList<BusinessWorkspace>& businesses() override;
    QString activeBusinessId() const override;
    bool canUseCloudPersistence() const override;
    std::optional<QString> signedInUserId() const override;
    bool isOffline() const override;
    bool isDarkTheme() const override;
    IconData iconForCategory(const QString& category) const override;
    QString displayCurrency() const override;
    QString fontsDirectory() const override;
    void setState(const std::function<void()>& change) override;
    void setCatalogImportProgress(std::optional<QString> progress) override;
    void setSelectedCategory(const QString& category) override;
    void setInventorySubPage(InventorySubPage) override {}
    QCoro::Task<bool> persistBusinessesOrNotify() override;
    QCoro::Task<bool> persistBusinessesAndWait() override;
    QCoro::Task<CatalogImportJobResult> submitCatalogImport(QString businessId, rt::List products, QString userId,
                                                            std::function<void(int, int)> progress) override;
    QCoro::Task<std::optional<rt::Map>> loadBusiness(QString businessId, rt::Map current) override;
    QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() override;
    QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) override;
    QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName) override;
    QCoro::Task<bool> confirmImport(CatalogImportPreview preview) override;

private:
    QWidget* dialogParent() const;

    stallwick_app::PageContext& _context;
    QWidget* _page;
    rt::LifetimeToken _alive;
    std::function<void(const QString&)> _setCategory;
    std::function<void(std::optional<QString>)> _setProgress;
    // The actions read and change a copy of the workspaces; setState hands
    // the businesses it changed back to the state in one update each.
    QList<BusinessWorkspace> _working;
};

}  // namespace stallwick_app::inventory::ui
