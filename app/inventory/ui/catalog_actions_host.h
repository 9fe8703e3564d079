#pragma once

// What the catalogue workbook and PDF actions need of the Products page: its
// dialogs, its theme, the sale screens' currency, and the cloud import job of
// the signed-in owner's business repository.

#include "app/inventory/catalog_import.h"

class QWidget;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::inventory::ui {

class CatalogActionsHost final : public CatalogImportHost {
public:
    // `page` decides the dialogs' parent and the theme; it owns this host.
    CatalogActionsHost(quorvel_app::PageContext& context, QWidget* page);

    bool isDarkTheme() const override;
    QString displayCurrency() const override;
    QString fontsDirectory() const override;
    QCoro::Task<CatalogImportJobResult> submitCatalogImport(QString businessId, rt::List products, QString userId,
                                                            std::function<void(int, int)> progress) override;
    QCoro::Task<std::optional<rt::Map>> loadBusiness(QString businessId, rt::Map current) override;
    QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() override;
    QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) override;
    QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName) override;
    QCoro::Task<bool> confirmImport(CatalogImportPreview preview) override;

private:
    QWidget* dialogParent() const;

    quorvel_app::PageContext& _context;
    QWidget* _page;
};

}  // namespace quorvel_app::inventory::ui
