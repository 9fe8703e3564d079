// The program's own paths for each staff role, through the real home state
// and the cloud stand-in with its access rules: what a role may do reaches
// the cloud and is confirmed there, with no sync issue on the way.

#include "app/accounts/admin/business_settings.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/expense_book.h"
#include "app/pos/point_of_sale.h"
#include "app/firebase/sync_feature.h"
#include "app/accounts/admin/accounts_feature.h"
#include "app/inventory/inventory_feature.h"
#include "app/pos/pos_feature.h"
#include "app/firebase/cloud_core_sync.h"
#include "app/accounts/admin/staff_directory.h"
#include "app/inventory/inventory_operations.h"
#include "app/inventory/product_catalog.h"
#include "app/inventory/shop_restock.h"
#include "app/inventory/stock_dispositions.h"
#include "app/inventory/stock_transfers.h"
#include "app/model/business_content_hash.h"
#include "app/offline/sale_outbox.h"
#include "app/pos/checkout.h"
#include "app/pos/sale_returns.h"
#include "app/pos/sale_sessions.h"
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/shell/cloud_home_fixture.h"

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

// Adds staff accounts and a full sync round trip to the base fixture, which supplies the processor
// and the cloud-side reads. The helpers that assert return void, because a failed ASSERT leaves
// its function with a plain return.
class StaffRolesTest : public ProcessingCloudHomeTest {
protected:
    // How many documents a list of the business holds in the cloud.
    qsizetype storedCount(const QString& businessId, const QString& collection) {
        // Reads the collection through the cloud side and not from the terminal's workspace, so a
        // record that is saved here but was never accepted by the cloud is not counted.
        return runTask(cloudSide.firestore().instance().collection(QStringLiteral("businesses/%1/%2").arg(businessId, collection)).get())
            .size();
    }

    // A staff login the owner makes on the Employees page, its address verified.
    QString addStaff(const QString& email, quorvel_app::accounts::StaffRole role) {
        const QString uid = runTask(home->accounts().staff().createStaffUser(
            quorvel_app::accounts::NewStaffUser{.name = email.section(QLatin1Char('@'), 0, 0),
                         .email = email,
                         .password = kPassword,
                         .role = role,
                         .permissions = quorvel_app::accounts::staff_role::permissionsForRole(role),
                         .businessIds = {home->workspaces().activeBusiness()->id}}));
        // Works on the latest mail, so it has to follow directly after the account is made; making
        // two accounts first would leave the earlier one's mail behind.
        applyLatestMail();
        return uid;
    }

    void signInAs(const QString& email) {
        // Both sign-outs are needed before the next login: the first clears the home state, the
        // second ends the session held by the authentication SDK.
        home->resetToSignedOut();
        authDelegate->sdkAuth()->signOut();
        runTask(signIn->loginCashier(email, kPassword));
        ASSERT_TRUE(home->session().isSignedIn()) << messages.join(" | ").toStdString();
    }

    // The terminal sends what waits, the cloud processes it, the terminal hears back.
    void syncThroughTheCloud() {
        // One cycle is not enough. The first sends the queued work, the processor then answers it
        // in the cloud, and the second brings the answers back. The wait at the end keeps a check
        // from running while a core sync or a cycle is still under way.
        runSyncCycle();
        processor->processWaiting();
        runSyncCycle();
        ASSERT_TRUE(waitUntil([&] { return home->sync().coreSync().isIdle() && !home->syncCycle().isRunning(); }));
    }
};

TEST_F(StaffRolesTest, EachRoleDoesItsWorkThroughTheCloudsRules) {
    signInNewOwner();
    const QString businessId = home->workspaces().activeBusiness()->id;
    ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(
                  quorvel_app::inventory::ProductForm{.name = "Tea", .code = "TEA", .category = QString("Drinks"), .stock = "20",
                              .purchase = "40", .retail = "80"},
                  false)),
              quorvel_app::inventory::CatalogOutcome::saved);
    syncThroughTheCloud();
    // Looks the product up afresh at each call and returns a copy, so callers get the current
    // stock and hold nothing that a reload of the product list could replace. If no product has
    // the code, an empty Product comes back.
    auto tea = [&] {
        for (const quorvel_app::Product& product : home->workspaces().activeBusiness()->products)
            if (product.productCode == QLatin1String("TEA")) return product;
        return quorvel_app::Product{};
    };
    // The document id is derived from the product's own fields in the way the repository does it.
    // It is worked out once, after the product has reached the cloud, and the checks of the later
    // roles all read this same document.
    const QString productPath = QStringLiteral("businesses/%1/products/%2")
                                    .arg(businessId, quorvel_app::firestore_business_repository::normalizedBusinessChildId(
                                                         QStringLiteral("products"), tea().toMap(), 0));
    ASSERT_EQ(stored(productPath).value("stockQuantity"), rt::Value(qint64(20)));

    // The work runs at the terminal, then a full sync follows, and then the check reads the
    // result. The email doubles as the trace label if an expectation fails.
    struct Role {
        const char* email;
        quorvel_app::accounts::StaffRole role;
        std::function<void()> work;   // what the role does at this terminal
        std::function<void()> check;  // what the cloud holds afterwards
    };
    // The order of the entries matters, because the roles share one business and its stock carries
    // over. Tea in the shop goes from 20 to 16 after the cashier, 19 after the clerk and 17 after
    // the manager, so moving or adding a role changes the numbers expected further down.
    const std::vector<Role> roles = {
        {"cashier@shop.co", quorvel_app::accounts::StaffRole::cashier,
         [&] {
             // A cash sale and a credit sale at the till, a new customer from
             // its customer field, and later a payment on the credit sale.
             ASSERT_TRUE(home->pos().saleSessions().addProduct(tea(), 2));
             // Two teas at 80 come to 160, and 200 is handed over. The total of 160 is how the
             // owner's return at the end finds this sale again.
             home->pos().saleSessions().editForm({.amountPaidText = QStringLiteral("200")});
             runTask(home->pos().checkout().checkout());
             ASSERT_TRUE(home->pos().saleSessions().addProduct(tea(), 1));
             home->pos().saleSessions().setPaymentMethod(quorvel_app::PaymentMethod::creditSale);
             // Clears the paid amount so that the credit sale starts with nothing paid.
             home->pos().saleSessions().editForm({.amountPaidText = QString()});
             runTask(home->pos().checkout().checkout());
             // A line whose price the cashier edits down to 0.01: the cashier's right.
             home->pos().saleSessions().setPaymentMethod(quorvel_app::PaymentMethod::cashSale);
             ASSERT_TRUE(home->pos().saleSessions().addProduct(tea(), 1));
             // The line just added is the last in the cart, so the new price applies to it alone.
             home->pos().saleSessions().updateUnitPrice(home->pos().saleSessions().cart().last(), 0.01);
             home->pos().saleSessions().editForm({.amountPaidText = QStringLiteral("1")});
             runTask(home->pos().checkout().checkout());
             ASSERT_TRUE(runTask(home->pos().pointOfSale().createCustomer(QStringLiteral("Kofi Boateng"),
                                                                          QStringLiteral("0200000001"), {}, {})));
             // An extra round trip inside the work: the sales go through the cloud first, and the
             // credit payment is recorded afterwards on a sale that is already there. The payment
             // itself travels with the sync that follows the work.
             syncThroughTheCloud();
             // Holds a copy of the sale, so it does not depend on the recent sales list staying as
             // it is.
             std::optional<quorvel_app::SaleRecord> credit;
             for (const quorvel_app::SaleRecord& sale : home->workspaces().activeBusiness()->recentSales)
                 if (sale.isCreditSale()) credit = sale;
             ASSERT_TRUE(credit);
             runTask(home->pos().pointOfSale().recordCreditPayment(
                 *credit, quorvel_app::CreditPaymentRecord{.id = QStringLiteral("CP-1"), .amount = 30.0,
                                                             .createdAt = clock.now()}));
         },
         [&] {
             // The three sales took 2, 1 and 1 teas from the opening 20, which leaves 16.
             EXPECT_EQ(stored(productPath).value("stockQuantity"), rt::Value(qint64(16)));
             EXPECT_EQ(home->syncStatus().counters().pendingSales, 0);
             EXPECT_EQ(storedCount(businessId, QStringLiteral("sales")), 3);
             qsizetype atACent = 0;
             // The ids come from the terminal's list, but the amounts are read from the cloud
             // documents. This shows that the edited price of 0.01 was accepted there and not put
             // back to 80.
             for (const quorvel_app::SaleRecord& sale : home->workspaces().activeBusiness()->recentSales)
                 if (stored(QStringLiteral("businesses/%1/sales/%2").arg(businessId, sale.saleId)).value("amount") ==
                     rt::Value(0.01))
                     ++atACent;
             EXPECT_EQ(atACent, 1);
             EXPECT_EQ(storedCount(businessId, QStringLiteral("customers")), 1);
             // Adds up the payments stored on the credit sale documents; with one credit sale and
             // one payment of 30 the sum is 1.
             qsizetype payments = 0;
             for (const quorvel_app::SaleRecord& sale : home->workspaces().activeBusiness()->recentSales)
                 if (sale.isCreditSale())
                     payments += stored(QStringLiteral("businesses/%1/sales/%2").arg(businessId, sale.saleId))
                                     .value("creditPayments")
                                     .asList()
                                     .size();
             EXPECT_EQ(payments, 1);
         }},
        {"clerk@shop.co", quorvel_app::accounts::StaffRole::inventoryClerk,
         [&] {
             ASSERT_TRUE(runTask(home->inventory().operations().catalog().addCustomCategory(QStringLiteral("Snacks"))));
             ASSERT_EQ(runTask(home->inventory().operations().restock().restock(tea(), QStringLiteral("5"), QStringLiteral("Delivery"))),
                       quorvel_app::inventory::RestockOutcome::saved);
             ASSERT_EQ(runTask(home->inventory().operations().catalog().registerProduct(
                           quorvel_app::inventory::ProductForm{.name = "Jam", .code = "JAM", .category = QString("Snacks"),
                                                                 .stock = "6", .purchase = "10", .retail = "15"},
                           false)),
                       quorvel_app::inventory::CatalogOutcome::saved);
             // Two to the warehouse: sent, and taken in there.
             quorvel_app::inventory::StockTransfers& transfers = home->inventory().operations().transfers();
             // Sending and receiving are separate steps with a sync between them, so the transfer
             // has been through the cloud before its id is read from the workspace and the two
             // teas are taken in.
             runTask(transfers.dispatch(quorvel_app::StockTransferDirection::shopToWarehouse, {{"TEA", "Tea", 2}}));
             syncThroughTheCloud();
             runTask(transfers.receive(home->workspaces().activeBusiness()->stockTransfers().first().id, {{"TEA", 2}}));
         },
         [&] {
             EXPECT_EQ(stored(QStringLiteral("businesses/") + businessId).value("customCategories"),
                       rt::Value(rt::List{QStringLiteral("Snacks")}));
             // 16 left by the cashier, plus 5 restocked, less 2 sent to the warehouse, gives 19 in
             // the shop.
             EXPECT_EQ(stored(productPath).value("stockQuantity"), rt::Value(qint64(19)));
             EXPECT_EQ(stored(productPath).value("warehouseQuantity"), rt::Value(qint64(2)));
             // Tea from the owner and Jam from the clerk.
             EXPECT_EQ(storedCount(businessId, QStringLiteral("products")), 2);
         }},
        {"reporter@shop.co", quorvel_app::accounts::StaffRole::reporter,
         [&] {
             ASSERT_TRUE(runTask(home->backoffice().expenses().addExpense(quorvel_app::ExpenseRecord{
                 .id = QStringLiteral("EX-1"), .description = QStringLiteral("Rent"), .amount = 500.0,
                 .createdAt = clock.now()})));
             ASSERT_TRUE(runTask(home->backoffice().expenses().addOwnerWithdrawal(quorvel_app::OwnerWithdrawalRecord{
                 .id = QStringLiteral("OW-1"), .amount = 100.0, .reason = QStringLiteral("School fees"),
                 .createdAt = clock.now()})));
         },
         [&] {
             EXPECT_EQ(storedCount(businessId, QStringLiteral("expenses")), 1);
             EXPECT_EQ(storedCount(businessId, QStringLiteral("ownerWithdrawals")), 1);
         }},
        {"manager@shop.co", quorvel_app::accounts::StaffRole::manager,
         [&] {
             // Loads the settings form from the business profile before the address is changed, so
             // that the save starts from the current values.
             home->accounts().settings().syncBusinessProfileControllers();
             home->accounts().settings().setAddress(QStringLiteral("12 Market Street"));
             runTask(home->accounts().settings().saveBusinessSettings());
             // A sale at half price, and a damaged one written off.
             ASSERT_TRUE(home->pos().saleSessions().addProduct(tea(), 1));
             // Half off a price of 80 leaves 40, which is the amount paid below.
             home->pos().saleSessions().updateLineDiscount(home->pos().saleSessions().cart().last(), 0, 50);
             home->pos().saleSessions().editForm({.amountPaidText = QStringLiteral("40")});
             runTask(home->pos().checkout().checkout());
             quorvel_app::inventory::StockDispositions& dispositions = home->inventory().operations().dispositions();
             // Building the record changes no stock yet. The result is a variant that holds a
             // record when the input was accepted, so the type is checked before std::get, which
             // throws on any other alternative.
             const auto writeOff = dispositions.buildRecord(tea(), {.quantityText = QStringLiteral("1")});
             ASSERT_TRUE(std::holds_alternative<quorvel_app::StockDispositionRecord>(writeOff));
             runTask(dispositions.saveStockDisposition(std::get<quorvel_app::StockDispositionRecord>(writeOff)));
         },
         [&] {
             EXPECT_EQ(stored(QStringLiteral("businesses/") + businessId).value("address"),
                       rt::Value(QStringLiteral("12 Market Street")));
             // 19 left by the clerk, less one sold and one written off, gives 17.
             EXPECT_EQ(stored(productPath).value("stockQuantity"), rt::Value(qint64(17)));
             EXPECT_EQ(storedCount(businessId, QStringLiteral("stockDispositions")), 1);
         }},
    };
    // All accounts are made up front, while the owner is still signed in; the loop below signs the
    // owner out on its first pass.
    for (const Role& role : roles) addStaff(QString::fromLatin1(role.email), role.role);

    for (const Role& role : roles) {
        SCOPED_TRACE(role.email);
        signInAs(QString::fromLatin1(role.email));
        // Makes sure the work runs under the staff login, since an owner's session would prove
        // nothing about the role's rights.
        ASSERT_FALSE(home->session().isOwner());
        ASSERT_TRUE(home->workspaces().activeBusiness());
        EXPECT_EQ(home->workspaces().activeBusiness()->id, businessId);
        role.work();
        syncThroughTheCloud();
        // The streamed text is evaluated only when the expectation fails, which is when an issue
        // is present to be read.
        EXPECT_FALSE(home->syncStatus().cloudSyncIssue()) << home->syncStatus().cloudSyncIssue()->toStdString();
        role.check();
    }

    // The owner takes one tea of the first cash sale back into stock.
    home->resetToSignedOut();
    authDelegate->sdkAuth()->signOut();
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_TRUE(home->session().isOwner()) << messages.join(" | ").toStdString();
    // The total of 160 picks out the cashier's first sale: the credit sale came to 80, the edited
    // line to 0.01 and the manager's sale to 40. The receipt is tested first because a sale may
    // have none.
    std::optional<quorvel_app::SaleRecord> cashSale;
    for (const quorvel_app::SaleRecord& sale : home->workspaces().activeBusiness()->recentSales)
        if (sale.receipt && sale.receipt->total == 160.0) cashSale = sale;
    ASSERT_TRUE(cashSale);
    quorvel_app::pos::SaleReturnDraft draft;
    draft.selected.insert(0, 1);
    // This step turns the draft into a return record, or gives nothing and leaves the reason in
    // the draft's errorText. The call to processSaleReturn then carries the record out.
    const std::optional<quorvel_app::SaleReturnRecord> giveBack = home->pos().saleReturns().completeReturn(*cashSale, draft);
    ASSERT_TRUE(giveBack) << draft.errorText.toStdString();
    runTask(home->pos().saleReturns().processSaleReturn(*cashSale, *giveBack));
    syncThroughTheCloud();
    EXPECT_FALSE(home->syncStatus().cloudSyncIssue()) << home->syncStatus().cloudSyncIssue()->toStdString();
    // The returned tea brings the shop's stock from 17 to 18, and the return is stored on the
    // sale's own document.
    EXPECT_EQ(stored(productPath).value("stockQuantity"), rt::Value(qint64(18)));
    EXPECT_EQ(stored(QStringLiteral("businesses/%1/sales/%2").arg(businessId, cashSale->saleId)).value("returns").asList().size(),
              1);
}

}  // namespace
