#pragma once

#include "app/inventory/catalog_keys.h"
#include "app/inventory/catalog_spreadsheet.h"
#include "app/model/business_workspace.h"
#include "app/model/enumerations.h"
#include "app/model/notifier.h"
#include "app/model/product.h"
#include "app/model/stock_records.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/date_time.h"
#include "platform/runtime/value.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace stallwick_app::inventory {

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

// What the catalogue actions need of the products page; tests implement it
// with fakes. Every wait is followed by an isShown() check before anything of
// the page is touched.
class CatalogImportHost {
public:
    virtual ~CatalogImportHost() = default;

    // Whether the page that started the action is still shown.
    virtual bool isShown() const = 0;
    virtual const rt::Clock& clock() const = 0;

    // _businesses and _activeBusinessId.
    virtual QList<BusinessWorkspace>& businesses() = 0;
    virtual QString activeBusinessId() const = 0;
    virtual bool canUseCloudPersistence() const = 0;  // _canUseCloudPersistence
    virtual std::optional<QString> signedInUserId() const = 0;  // userId of _staffAccess; none when signed out
    virtual bool isOffline() const = 0;                // _isOffline
    virtual bool isDarkTheme() const = 0;
    virtual IconData iconForCategory(const QString& category) const = 0;  // _iconForCategory
    virtual QString displayCurrency() const = 0;       // _displayCurrency
    virtual QString fontsDirectory() const = 0;        // the data folder's assets/fonts

    // One state change: apply `change`, then refresh what shows the state.
    virtual void setState(const std::function<void()>& change) = 0;
    // Setters of home page state, called inside setState.
    virtual void setCatalogImportProgress(std::optional<QString> progress) = 0;
    virtual void setSelectedCategory(const QString& category) = 0;
    virtual void setInventorySubPage(InventorySubPage subPage) = 0;

    virtual QCoro::Task<bool> persistBusinessesOrNotify() = 0;  // _persistBusinessesOrNotify
    virtual QCoro::Task<bool> persistBusinessesAndWait() = 0;   // _persistBusinessesAndWait

    // FirestoreBusinessRepository::submitCatalogImport and ::loadBusiness.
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

// The catalogue actions of the home page: the workbook template, the workbook
// import and the catalogue PDF. The home page state owns one.
class CatalogImport {
public:
    static constexpr int kMaxImportRows = 5000;
    static constexpr int kPreviewRejectedRows = 12;

    CatalogImport(CatalogImportHost& host, stallwick_app::Notifier& notifier) : _host(host), _notifier(notifier) {}

    // "Download Excel Template"; never fails to its caller.
    QCoro::Task<> downloadCatalogTemplate();
    // "Import Catalog"; never fails to its caller.
    QCoro::Task<> importCatalog();
    // "Download Catalogue PDF"; never fails to its caller.
    QCoro::Task<> downloadCatalogPdf();

    // The next free "SKU-" code after the highest SKU-/PRD- number of `codes`
    // (lower-case texts); adds it, lower-cased, to `codes`.
    static QString nextImportedProductCode(QSet<QString>& codes);

    // The steps of an import, for the home page and tests.
    static CatalogImportCheck checkRows(const QList<CatalogSpreadsheetRow>& rows, const QList<Product>& existing);
    static CatalogImportCheck checkRows(const QList<CatalogSpreadsheetRow>& rows, const CatalogKeys& existing);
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

private:
    BusinessWorkspace* activeBusiness();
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
    QCoro::Task<> importThroughCloud(BusinessWorkspace business, CatalogImportBuild build, int rejectedRows);

    CatalogImportHost& _host;
    stallwick_app::Notifier& _notifier;
};

}  // namespace stallwick_app::inventory
