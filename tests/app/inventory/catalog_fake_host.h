/*
 * Supplies the surroundings a catalogue import needs in a test, with no user, disk or network.
 * FakeHost implements the three interfaces the actions call and joins them to real state objects:
 * a test sets the answers, runs a method of `actions`, then reads the records. productWorkbook and
 * row make the xlsx bytes that the host hands over as the picked file. `actions` is built from the
 * other members, so it has to stay declared after them, which also destroys it first.
 */
#pragma once

#include "app/firebase/cloud_connection.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/inventory/catalog_import.h"
#include "app/inventory/catalog_view_state.h"
#include "app/state/session_state.h"
#include "app/state/sync_status.h"
#include "app/state/workspace_persistence.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/errors.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "tests/support/fake_clock.h"
#include "tests/support/qt_printers.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <functional>
#include <memory>

// Readable QStrings in test failures.

namespace catalog_testing {

// A product sheet of texts under the twelve template headers (or `headers`).
inline QByteArray productWorkbook(const QList<QStringList>& rows,
                                  const QStringList& headers = quorvel_app::inventory::CatalogSpreadsheet::columns()) {
    spreadsheet::WorkbookWriter writer;
    writer.renameSheet(QStringLiteral("Sheet1"), QStringLiteral("Products"));
    spreadsheet::WorksheetWriter& sheet = writer.sheet(QStringLiteral("Products"));
    sheet.appendRow(headers);
    // Cell indexes start at 0 and the header has row 0, so rows[0] goes to index 1, which a
    // spreadsheet shows as row 2; the import's messages count that way. An empty text writes no
    // cell at all.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty()) sheet.setText(r + 1, c, rows[r][c]);
    return *writer.encode();
}

// A template row: name, sku, category, purchase, retail, wholesale, stock, barcode.
inline QStringList row(const QString& name, const QString& sku = {}, const QString& purchase = {},
                       const QString& retail = QStringLiteral("10"), const QString& wholesale = {},
                       const QString& stock = {}, const QString& barcode = {}, const QString& category = {}) {
    // category is the last parameter but the third cell, so a call can leave it out. The retail
    // default of "10" lets a row with just a name pass the check. Columns after barcode get no
    // cell.
    return {name, sku, category, purchase, retail, wholesale, stock, barcode};
}

// The shared state as the catalogue actions see it: the real workspaces,
// session, sync status, cloud connection and catalogue view holding one
// business; the saves, messages and progress recorded; and the page's
// dialogs and the cloud's import job played by the test.
class FakeHost : public quorvel_app::inventory::CatalogImportHost,
                 public quorvel_app::Notifier,
                 public quorvel_app::WorkspacePersistence {
public:
    // The category and sub-page are set to values other than the ones a finished import leaves, so
    // a test can tell whether the import reset them.
    FakeHost() {
        quorvel_app::BusinessWorkspace business;
        business.id = QStringLiteral("biz-1");
        business.name = QStringLiteral("Corner Shop");
        business.currency = QStringLiteral("KES - Kenyan Shilling");
        workspaces.setBusinesses({business});
        markSaved();
        view.setSelectedCategory(QStringLiteral("Drinks"));
        view.setInventorySubPage(quorvel_app::InventorySubPage::registerProduct);
        QObject::connect(&actions, &quorvel_app::inventory::CatalogImport::importProgressChanged,
                         [this](const std::optional<QString>& value) {
                             progress = value;
                             progressHistory.append(value.value_or(QStringLiteral("<none>")));
                         });
    }

    quorvel_app::OperationServices services() {
        // The host passes itself as both persistence and notifier, so saves and messages end in
        // its own records. This also runs while the host is being constructed, in the initialiser
        // of `actions`.
        return {.workspaces = workspaces, .session = session, .persistence = *this, .notifier = *this,
                .clock = fakeClock};
    }
    // Looks the business up on each call, so it also finds the one a cloud reload has put in
    // place. The id must still exist.
    const quorvel_app::BusinessWorkspace& business() const { return *workspaces.businessById(QStringLiteral("biz-1")); }
    // Changes the business as another page would: through the one edit path.
    void edit(const std::function<void(quorvel_app::BusinessWorkspace&)>& change) {
        workspaces.edit(QStringLiteral("biz-1"), quorvel_app::kAllRecordKinds, change);
    }
    // Forgets what the edits so far noted, as a save that wrote them does.
    void markSaved() {
        // changes() can be written through a const workspace, so the notes are cleared without
        // going through an edit.
        for (const quorvel_app::BusinessWorkspace& workspace : workspaces.businesses()) workspace.changes() = {};
    }
    // Signing in matters to the import's route: together with startCloud it selects the cloud job
    // instead of the local save.
    void signIn(const QString& userId) {
        quorvel_app::accounts::StaffAccess access;
        access.userId = userId;
        access.name = QStringLiteral("Owner");
        access.isOwner = true;
        session.signIn(access);
    }
    // A started cloud with the owner's business repository; its import job
    // and reload are this host's.
    void startCloud() {
        // Set before the connection gets its repository, because `cloud` reads this flag through
        // the lambda it was constructed with.
        cloudStarted = true;
        cloud.set(std::make_shared<quorvel_app::firebase::FirestoreBusinessRepository>(
                      QStringLiteral("owner"), cloud_client::Firestore(), fakeClock),
                  std::nullopt);
    }

    bool isDarkTheme() const override { return dark; }
    QString displayCurrency() const override { return QStringLiteral("KES"); }
    QString fontsDirectory() const override { return fonts; }

    // The catalogue actions' notifier.
    void showMessage(const QString& text, const quorvel_app::MessageOptions& options) override {
        // Both lists grow together, so durations[i] belongs to messages[i].
        messages.append(text);
        durations.append(options.duration);
    }
    void showCashSaleMessage(const QString& text, const quorvel_app::MessageOptions&) override {
        cashSaleMessages.append(text);
    }

    QCoro::Task<bool> persistBusinessesOrNotify() override {
        // Counted even when the save is set to fail. A false answer adds no message here, so a
        // test can see whether the import adds one of its own.
        ++localSaves;
        co_return saveSucceeds;
    }
    QCoro::Task<bool> persistBusinessesAndWait() override {
        // Has its own counter, so a test can tell the cloud route's save from the local one.
        ++waitedSaves;
        co_return true;
    }
    QCoro::Task<bool> persistBusinessChildOrNotify(QString, QString, rt::Map, bool) override {
        // Reaching this fails the test but does not stop it, so the coroutine still has to return
        // an answer.
        ADD_FAILURE() << "the catalogue actions save whole workspaces";
        co_return false;
    }
    QCoro::Task<bool> persistBusinessChildrenOrNotify(QString, QString, rt::List, bool) override {
        ADD_FAILURE() << "the catalogue actions save whole workspaces";
        co_return false;
    }

    QCoro::Task<quorvel_app::inventory::CatalogImportJobResult> submitCatalogImport(QString businessId, rt::List products, QString user,
                                                            std::function<void(int, int)> report) override {
        // The batches are reported as 0, 1 and 2 of 2 whatever the number of products, and before
        // the outcome, so a failing job has also shown full progress. The exception is stored in
        // the task and rose again where the caller awaits it.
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
        // An error set here wins over a workbook; with neither set, the empty answer stands for a
        // user who chose no file.
        if (pickError) throw rt::Error(*pickError);
        co_return workbook;
    }
    QCoro::Task<bool> saveCatalogWorkbook(QByteArray bytes) override {
        // The bytes are kept even if saveAnswer is false, which plays a user who cancels the save.
        savedWorkbook = bytes;
        co_return saveAnswer;
    }
    QCoro::Task<bool> saveCatalogPdf(QByteArray bytes, QString name) override {
        savedPdf = bytes;
        savedPdfName = name;
        co_return saveAnswer;
    }
    QCoro::Task<bool> confirmImport(quorvel_app::inventory::CatalogImportPreview preview) override {
        // Recorded before the answer, so a refused import still leaves its preview behind.
        previews.append(preview);
        co_return confirm;
    }

    // The shared state.
    testing_support::FakeClock fakeClock{1'741'348'800'000'000};  // 2025-03-07 12:00 UTC
    quorvel_app::WorkspacesState workspaces;
    quorvel_app::SessionState session;
    quorvel_app::SyncStatus syncStatus;
    // Has to be declared before `cloud`, whose lambda reads it.
    bool cloudStarted = false;
    quorvel_app::firebase::CloudConnection cloud{[this] { return cloudStarted; }};
    quorvel_app::inventory::CatalogViewState view;

    // Settings.
    bool dark = false;
    QString fonts;
    bool saveSucceeds = true;
    std::optional<QByteArray> workbook;
    std::optional<QString> pickError;
    bool saveAnswer = true;
    bool confirm = true;
    std::optional<QString> submitError;
    quorvel_app::inventory::CatalogImportJobResult jobResult;
    // Left empty, loadBusiness answers that it has nothing to load.
    std::optional<rt::Map> reloadMap;

    // Records.
    std::optional<QString> progress;
    QStringList progressHistory;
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
    QList<quorvel_app::inventory::CatalogImportPreview> previews;

    // The actions under test, over everything above.
    quorvel_app::inventory::CatalogImport actions{services(), syncStatus, cloud, view, *this};
};

}  // namespace catalog_testing
