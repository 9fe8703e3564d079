#pragma once

#include "app/inventory/catalog_import.h"
#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"

#include <QCoroTask>

#include <deque>
#include <ostream>
#include <functional>

// Readable QStrings in test failures.

namespace catalog_testing {

// A product sheet of texts under the twelve template headers (or `headers`).
inline QByteArray productWorkbook(const QList<QStringList>& rows,
                                  const QStringList& headers = stallwick_app::inventory::CatalogSpreadsheet::columns()) {
    spreadsheet::WorkbookWriter writer;
    writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Products"));
    spreadsheet::WorksheetWriter& sheet = writer.sheet(QStringLiteral("Products"));
    sheet.appendRow(headers);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty()) sheet.setText(r + 1, c, rows[r][c]);
    return *writer.encode();
}

// A template row: name, sku, category, purchase, retail, wholesale, stock, barcode.
inline QStringList row(const QString& name, const QString& sku = {}, const QString& purchase = {},
                       const QString& retail = QStringLiteral("10"), const QString& wholesale = {},
                       const QString& stock = {}, const QString& barcode = {}, const QString& category = {}) {
    return {name, sku, category, purchase, retail, wholesale, stock, barcode};
}

// The home page as the catalogue actions see it, and their notifier, with
// everything recorded.
class FakeHost : public stallwick_app::inventory::CatalogImportHost, public stallwick_app::Notifier {
public:
    FakeHost() {
        stallwick_app::BusinessWorkspace business;
        business.id = QStringLiteral("biz-1");
        business.name = QStringLiteral("Corner Shop");
        business.currency = QStringLiteral("KES - Kenyan Shilling");
        workspaces.append(business);
    }

    bool isShown() const override { return exists; }
    const rt::Clock& clock() const override { return fakeClock; }
    QList<stallwick_app::BusinessWorkspace>& businesses() override { return workspaces; }
    QString activeBusinessId() const override { return QStringLiteral("biz-1"); }
    bool canUseCloudPersistence() const override { return cloud; }
    std::optional<QString> signedInUserId() const override { return userId; }
    bool isOffline() const override { return offline; }
    bool isDarkTheme() const override { return dark; }
    stallwick_app::IconData iconForCategory(const QString& category) const override {
        stallwick_app::IconData icon;
        icon.codePoint = category == QLatin1String("Beverages") ? 0xE544 : 0xE1A1;
        return icon;
    }
    QString displayCurrency() const override { return QStringLiteral("KES"); }
    QString fontsDirectory() const override { return fonts; }

    void setState(const std::function<void()>& change) override {
        change();
        ++stateChanges;
    }
    void setCatalogImportProgress(std::optional<QString> value) override {
        progress = value;
        progressHistory.append(value.value_or(QStringLiteral("<none>")));
    }
    void setSelectedCategory(const QString& category) override { selectedCategory = category; }
    void setInventorySubPage(stallwick_app::InventorySubPage page) override { subPage = page; }
    // The catalogue actions' notifier.
    void showMessage(const QString& text, const stallwick_app::MessageOptions& options) override {
        messages.append(text);
        durations.append(options.duration);
    }
    void showCashSaleMessage(const QString& text, const stallwick_app::MessageOptions&) override {
        cashSaleMessages.append(text);
    }

    QCoro::Task<bool> persistBusinessesOrNotify() override {
        ++localSaves;
        co_return saveSucceeds;
    }
    QCoro::Task<bool> persistBusinessesAndWait() override {
        ++waitedSaves;
        co_return true;
    }
    QCoro::Task<stallwick_app::inventory::CatalogImportJobResult> submitCatalogImport(QString businessId, rt::List products, QString user,
                                                            std::function<void(int, int)> report) override {
        submittedBusiness = businessId;
        submittedProducts = products;
        submittedUser = user;
        report(0, 2);
        report(1, 2);
        report(2, 2);
        if (submitError) throw rt::CloudException(QStringLiteral("unavailable"), *submitError);
        co_return jobResult;
    }
    QCoro::Task<std::optional<rt::Map>> loadBusiness(QString businessId, rt::Map current) override {
        loadedBusiness = businessId;
        loadedCurrent = current;
        co_return reloadMap;
    }

    QCoro::Task<std::optional<QByteArray>> pickCatalogWorkbook() override {
        if (pickError) throw rt::Error(*pickError);
        co_return workbook;
    }
    QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) override {
        savedWorkbook = bytes;
        co_return saveAnswer;
    }
    QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString name) override {
        savedPdf = bytes;
        savedPdfName = name;
        co_return saveAnswer;
    }
    QCoro::Task<bool> confirmImport(stallwick_app::inventory::CatalogImportPreview preview) override {
        previews.append(preview);
        co_return confirm;
    }

    stallwick_app::BusinessWorkspace& business() { return workspaces.first(); }

    // Settings.
    testing_support::FakeClock fakeClock{1'741'348'800'000'000};  // 2025-03-07 12:00 UTC
    QList<stallwick_app::BusinessWorkspace> workspaces;
    bool exists = true;
    bool cloud = false;
    std::optional<QString> userId;
    bool offline = false;
    bool dark = false;
    QString fonts;
    bool saveSucceeds = true;
    std::optional<QByteArray> workbook;
    std::optional<QString> pickError;
    bool saveAnswer = true;
    bool confirm = true;
    std::optional<QString> submitError;
    stallwick_app::inventory::CatalogImportJobResult jobResult;
    std::optional<rt::Map> reloadMap;

    // Records.
    int stateChanges = 0;
    std::optional<QString> progress;
    QStringList progressHistory;
    QString selectedCategory = QStringLiteral("Drinks");
    stallwick_app::InventorySubPage subPage = stallwick_app::InventorySubPage::registerProduct;
    QStringList messages;
    QList<std::optional<std::chrono::milliseconds>> durations;
    QStringList cashSaleMessages;
    int localSaves = 0;
    int waitedSaves = 0;
    QString submittedBusiness;
    rt::List submittedProducts;
    QString submittedUser;
    QString loadedBusiness;
    rt::Map loadedCurrent;
    QByteArray savedWorkbook;
    QByteArray savedPdf;
    QString savedPdfName;
    QList<stallwick_app::inventory::CatalogImportPreview> previews;
};

}  // namespace catalog_testing
