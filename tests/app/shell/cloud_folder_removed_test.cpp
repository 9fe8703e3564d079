// The cloud's folder taken away under a running till, as someone tidying the
// disk or restoring a backup does: the till marks nothing confirmed that the
// cloud does not hold, says the cloud cannot be reached, and sends its sales
// once the folder is back.

#include "app/shell/home/shell_status.h"
#include "app/offline/sale_outbox.h"
#include "app/pos/checkout.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "tests/app/shell/shop_with_tea.h"
#include "tests/support/qt_printers.h"

#include <QDir>

using namespace cloud_home_testing;

namespace {

class CloudFolderRemovedTest : public ShopWithTeaTest {
protected:
    QString ringUp() {
        pos::SaleSessions& sessions = home->pos().saleSessions();
        EXPECT_TRUE(sessions.addProduct(business().products.first(), 1));
        sessions.editForm({.amountPaidText = "150"});
        runTask(home->pos().checkout().checkout());
        return business().recentSales.isEmpty() ? QString() : business().recentSales.first().saleId;
    }
    ConnectionBannerKind shownBanner() {
        const SyncStatus& status = home->syncStatus();
        return connectionBannerKind(status.cloudSyncIssue(), status.cloudSyncIssueHasPendingChanges(), status.isOffline());
    }
    // The sales the till's queue holds as confirmed, and those it still owes the cloud.
    std::string confirmed() {
        QStringList ids;
        for (const offline::LocalSaleSubmission& entry : runTask(home->saleOutbox().entries()))
            if (entry.status == SaleSyncStatus::confirmed) ids.append(entry.saleId);
        ids.sort();
        return ids.join(u' ').toStdString();
    }
    std::string unconfirmed() {
        QStringList ids = home->syncStatus().unconfirmedSaleIds().values();
        ids.sort();
        return ids.join(u' ').toStdString();
    }
};

TEST_F(CloudFolderRemovedTest, SalesWaitWhileTheFolderIsGoneAndGoOnceItIsBack) {
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());
    processor->processWaiting();  // the cloud's processing runs from the start, as beside the program
    const QString aside = env.cloudDir() + QStringLiteral(".aside");
    ASSERT_TRUE(QDir().rename(env.cloudDir(), aside));

    QStringList sold{ringUp(), ringUp()};
    sold.sort();
    const std::string both = sold.join(u' ').toStdString();
    runSyncCycle();
    processor->processWaiting();
    runSyncCycle();
    EXPECT_EQ(confirmed(), "");
    EXPECT_EQ(unconfirmed(), both);
    EXPECT_TRUE(testing_support::waitUntil([&] { return shownBanner() == ConnectionBannerKind::cloudSyncIssue; }))
        << "the till does not show that the cloud cannot be reached";
    EXPECT_FALSE(QFileInfo::exists(env.cloudDir())) << "the till made a cloud in place of the one taken away";

    ASSERT_TRUE(QDir().rename(aside, env.cloudDir()));
    runSyncCycle();
    EXPECT_EQ(processor->processWaiting().confirmed, 2);
    runSyncCycle();
    EXPECT_EQ(unconfirmed(), "");
    EXPECT_EQ(confirmed(), both);
    for (const QString& saleId : sold) EXPECT_EQ(inCloud(QStringLiteral("sales"), saleId), 1) << saleId.toStdString();
    EXPECT_TRUE(testing_support::waitUntil([&] { return shownBanner() == ConnectionBannerKind::none; }));
}

}  // namespace
