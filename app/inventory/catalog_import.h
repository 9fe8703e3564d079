#pragma once

#include "app/state/shared_services.h"
#include "app/inventory/catalog_spreadsheet.h"
#include "app/model/business_workspace.h"
#include "app/model/enumerations.h"
#include "app/model/notifier.h"
#include "app/model/product.h"
#include "app/model/stock_records.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/lifetime.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace quorvel_app {
class SyncStatus;
namespace firebase { class CloudConnection; }
}  // namespace quorvel_app

namespace quorvel_app::inventory {

class CatalogViewState;

// The job result of a cloud catalogue import.
struct CatalogImportJobResult {
    qint64 importedCount = 0;
    qint64 rejectedCount = 0;
};

// A read row with its final error list (the reader's, then the import's checks).
struct CatalogImportEntry {
    CatalogSpreadsheetRow row;
    QStringList errors;
    bool accepted() const { return errors.isEmpty(); }
};

// The rows of a workbook checked against the business and each other.
struct CatalogImportCheck {
    QList<CatalogImportEntry> accepted;  // sheet order
    QList<CatalogImportEntry> rejected;  // sheet order
    QSet<QString> workbookCodes;         // lower-cased
};

// What the preview dialog shows.
struct CatalogImportPreview {
    int acceptedCount = 0;
    int rejectedCount = 0;
    bool noRows = false;        // the sheet had no non-blank data row
    QStringList rejectedLines;  // "Row <n>: <messages>", at most 12
    std::optional<QString> moreLine;

    QString summary() const;      // "<a> ready to import • <r> rejected"
    QString importLabel() const;  // "Import <a>"
};

// What the catalogue actions need that no shared service gives: the dialogs
// of the page that starts them, the cloud's import job, and the looks of the
// new products and of the PDF.
class CatalogImportHost {
public:
    virtual ~CatalogImportHost() = default;

    virtual bool isDarkTheme() const = 0;
    // The currency the sale screens show, for the PDF's prices.
    virtual QString displayCurrency() const = 0;
    // The data folder's assets/fonts.
    virtual QString fontsDirectory() const = 0;

    // The signed-in owner's business repository's import job and reload.
    // `progress` may be called after the import is gone: it checks.
    virtual QCoro::Task<CatalogImportJobResult> submitCatalogImport(
        QString businessId, rt::List products, QString userId, std::function<void(int completed, int total)> progress) = 0;
    virtual QCoro::Task<std::optional<rt::Map>> loadBusiness(QString businessId, rt::Map current) = 0;

    // The dialogs (the desktop's are in ui/catalog_dialogs.h).
    // The chosen workbook's bytes; none when cancelled. Read errors throw.
    virtual QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() = 0;
    // True when written, false when cancelled; write errors throw.
    virtual QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) = 0;
    virtual QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString suggestedFileName) = 0;
    // The preview of an import; true means import.
    virtual QCoro::Task<bool> confirmImport(CatalogImportPreview preview) = 0;
};

// The new products of an import, with their audit entries.
struct CatalogImportBuild {
    QList<Product> products;             // workbook order
    QList<InventoryAuditEntry> auditEntries;  // workbook order
    QStringList categories;              // first-seen order, each once
    // For an import applied here: the business's long lists as they will
    // stand, made on the worker from the lists it was given (`*Before`), so
    // that applying them costs the UI thread a swap, not a copy or a move
    // of the whole catalogue (see withListsAfter and applyLocally). Only for
    // a list that cannot take the records in place.
    QList<Product> productsBefore{};
    QList<Product> productsAfter{};
    QList<InventoryAuditEntry> auditLogBefore{};
    QList<InventoryAuditEntry> auditLogAfter{};

    // Fills the lists above from the business's lists.
    // A list not given is not made.
    void withListsAfter(const QList<Product>* products, const QList<InventoryAuditEntry>* auditLog);
};

// The catalogue actions of the Products page: the workbook template, the
// workbook import and the catalogue PDF. A step that wakes after the import
// object is gone stops without touching anything.
class CatalogImport : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxImportRows = 5000;
    static constexpr int kPreviewRejectedRows = 12;

    // Everything passed must outlive this object. An import applied here
    // goes through the workspaces' edit path and shows the catalogue's
    // overview of every category in `view`.
    CatalogImport(const OperationServices& services, const SyncStatus& syncStatus,
                  const firebase::CloudConnection& cloud, CatalogViewState& view, CatalogImportHost& host,
                  QObject* parent = nullptr);
    ~CatalogImport() override;
    CatalogImport(const CatalogImport&) = delete;
    CatalogImport& operator=(const CatalogImport&) = delete;

    // "Download Excel Template"; never fails to its caller.
    QCoro::Task<> downloadCatalogTemplate();
    // "Import Catalog"; never fails to its caller.
    QCoro::Task<> importCatalog();
    // "Download Catalogue PDF"; never fails to its caller.
    QCoro::Task<> downloadCatalogPdf();

    // The next free "SKU-" code after the highest SKU-/PRD- number of `codes`
    // (lower-case texts); adds it, lower-cased, to `codes`.
    static QString nextImportedProductCode(QSet<QString>& codes);

    // The steps of an import, for the page and tests.
    static CatalogImportCheck checkRows(const QList<CatalogSpreadsheetRow>& rows, const QList<Product>& existing);
    // `keys` indexes `existing` (ProductKeyIndex::build).
    static CatalogImportCheck checkRows(const QList<CatalogSpreadsheetRow>& rows, const QList<Product>& existing,
                                        const ProductKeyIndex& keys);
    static CatalogImportPreview preview(const CatalogImportCheck& check);
    // Codes generated for rows without one avoid the business's codes and
    // `workbookCodes` (lower-cased), as nextImportedProductCode would.
    static CatalogImportBuild buildProducts(const QList<CatalogImportEntry>& accepted, const BusinessWorkspace& business,
                                            QSet<QString> workbookCodes, const rt::DateTime& now, bool darkTheme,
                                            const std::function<IconData(const QString&)>& iconForCategory);
    // Adds the products and entries to the front of the business's lists and the
    // new categories to its custom categories. Lists made ahead by
    // withListsAfter take the place of the business's own when those are
    // still the ones they were made from (they are moved out of `build`).
    static void applyLocally(BusinessWorkspace& business, CatalogImportBuild& build);

signals:
    // The text of a cloud import on its way ("Importing products: 1 of 3
    // batches"); none once it has ended.
    void importProgressChanged(const std::optional<QString>& progress);

private:
    // The import goes through the cloud's job: a started cloud, a signed-in
    // owner and their business repository.
    bool importsThroughCloud() const;
    // The import's steps: the picked workbook read and checked on a worker
    // (none when nothing was picked or it could not be read, which is said);
    // the size limit and the preview's answer; the products built on a
    // worker; without the cloud, the import applied and saved here.
    QCoro::Task<std::optional<CatalogImportCheck>> _readWorkbook();
    QCoro::Task<bool> _confirmImport(CatalogImportCheck check);
    // `makeProducts`, `makeAuditLog`: the build also makes that list as an
    // import applied here leaves it.
    QCoro::Task<std::optional<CatalogImportBuild>> _buildImport(BusinessWorkspace business, CatalogImportCheck check,
                                                                bool makeProducts, bool makeAuditLog);
    QCoro::Task<> _importLocally(QString businessId, CatalogImportBuild build, int rejectedRows);
    QCoro::Task<> _importThroughCloud(BusinessWorkspace business, CatalogImportBuild build, int rejectedRows);

    OperationServices _s;
    const SyncStatus& _syncStatus;
    const firebase::CloudConnection& _cloud;
    CatalogViewState& _view;
    CatalogImportHost& _host;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::inventory
