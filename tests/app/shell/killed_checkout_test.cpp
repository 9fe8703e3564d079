// A till killed between a sale's queue write and its workspace save, then
// started again, offline and online: the sale shows once, in the sales, the
// figures and the stock, and reaches the cloud once.

#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/business_reports.h"
#include "app/firebase/shared_listeners.h"
#include "app/offline/sale_outbox.h"
#include "app/offline/workspace_cache.h"
#include "app/pos/checkout.h"
#include "app/pos/pos_feature.h"
#include "app/pos/sale_sessions.h"
#include "platform/connectivity/connectivity_client.h"
#include "tests/app/shell/shop_with_tea.h"
#include "tests/support/qt_printers.h"

#include <QProcess>
#include <QProcessEnvironment>

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

// Starts the crash till with `arguments` and reads what it says until it
// says `line` (or stops saying anything); all it said.
QByteArray startTillUntil(QProcess& till, const QStringList& arguments, const QByteArray& line) {
    till.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    till.start(QStringLiteral(CHECKOUT_CRASH_TILL), arguments);
    EXPECT_TRUE(till.waitForStarted(10'000));
    QByteArray said;
    while (!said.contains(line)) {
        if (!till.waitForReadyRead(60'000)) break;
        said += till.readAllStandardOutput();
    }
    return said;
}

class KilledCheckoutTest : public ShopWithTeaTest, public ::testing::WithParamInterface<bool> {
protected:
    int listed(const QString& saleId) {
        int count = 0;
        for (const SaleRecord& sale : business().recentSales) count += sale.saleId == saleId;
        return count;
    }
    qint64 stock() { return business().products.first().stockQuantity; }
    bool cachedListed(const QString& saleId) {
        const std::optional<offline::CachedWorkspaces> cached = runTask(home->workspaceCache().loadWorkspaces(userId, 0));
        if (!cached || cached->businesses.isEmpty()) return false;
        for (const SaleRecord& sale : cached->businesses.first().recentSales)
            if (sale.saleId == saleId) return true;
        return false;
    }
    // A till of this machine rings up one sale and is killed right after its
    // queue write; the id of the sale it queued.
    QString ringUpAndKill() {
        QProcess till;
        const QByteArray said = startTillUntil(till, {kEmail, kPassword}, "queued, not saved\n");
        EXPECT_TRUE(said.contains("queued, not saved")) << said.toStdString() << till.readAllStandardError().toStdString();
        till.kill();
        EXPECT_TRUE(till.waitForFinished(10'000));
        QString saleId;
        offline::SaleOutbox queue{clock};
        queue.setUserId(userId);
        for (const offline::LocalSaleSubmission& entry : runTask(queue.load()))
            if (entry.status == SaleSyncStatus::pending) saleId = entry.saleId;
        return saleId;
    }

    QString userId;
};

}  // namespace

TEST_P(KilledCheckoutTest, TheQueuedSaleAppearsOnceAfterARestartAndIsSentOnce) {
    const bool offline = GetParam();
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());
    userId = *home->session().signedInUserId();
    close();

    const QString saleId = ringUpAndKill();
    ASSERT_FALSE(saleId.isEmpty());

    if (offline) cloud.sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10));
    open();
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    if (offline) home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    else ASSERT_TRUE(waitUntil([&] { return home->sync().listeners().isListening(); }));
    // Once in the sales (Sales History and the till's list), the day's figures and the stock.
    ASSERT_TRUE(waitUntil([&] { return listed(saleId) == 1; })) << listed(saleId);
    EXPECT_EQ(stock(), 19);
    EXPECT_EQ(home->backoffice().reports().dashboardFigures().itemsSold, 1);
    EXPECT_EQ(home->syncStatus().unconfirmedSaleIds(), QSet<QString>{saleId});

    // Saved on this device: a second start finds it there and puts nothing back twice.
    ASSERT_TRUE(waitUntil([&] { return cachedListed(saleId); }));
    open();
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    if (offline) home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    runTask(home->saleOutbox().entries());  // after the start's own read of the queue, and what it put back
    QCoreApplication::processEvents();
    EXPECT_EQ(listed(saleId), 1);
    EXPECT_EQ(stock(), 19);

    // Online again: sent once, processed once; the cloud's stock agrees.
    if (offline) {
        cloud.sdkFirestore()->enableNetwork().wait(std::chrono::seconds(10));
        home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    }
    runSyncCycle();
    EXPECT_EQ(processor->processWaiting().confirmed, 1);
    runSyncCycle();
    EXPECT_TRUE(home->syncStatus().unconfirmedSaleIds().isEmpty());
    EXPECT_EQ(inCloud(QStringLiteral("saleSubmissions"), saleId), 1);
    EXPECT_EQ(inCloud(QStringLiteral("sales"), saleId), 1);
    ASSERT_TRUE(waitUntil([&] { return listed(saleId) == 1 && stock() == 19; }))
        << listed(saleId) << " listed, stock " << stock();
    EXPECT_EQ(home->backoffice().reports().dashboardFigures().itemsSold, 1);
}

INSTANTIATE_TEST_SUITE_P(Restarts, KilledCheckoutTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Offline" : "Online"; });

namespace {

// A till killed while its sale's queue append is on its way: held before any
// byte is written, or after those on its first page reached the disk.
class KilledDuringTheAppendTest : public ShopWithTeaTest, public ::testing::WithParamInterface<const char*> {
protected:
    // One sale of the tea at this terminal; its id.
    QString ringUp() {
        pos::SaleSessions& sessions = home->pos().saleSessions();
        EXPECT_TRUE(sessions.addProduct(business().products.first(), 1));
        sessions.editForm({.amountPaidText = "150"});
        runTask(home->pos().checkout().checkout());
        EXPECT_TRUE(sessions.cart().isEmpty());
        return business().recentSales.isEmpty() ? QString() : business().recentSales.first().saleId;
    }
};

}  // namespace

TEST_P(KilledDuringTheAppendTest, TheSaleWasNeverSavedAndTheNextOneIsQueuedWhole) {
    openShopWithTea();
    ASSERT_FALSE(HasFatalFailure());
    const QString userId = *home->session().signedInUserId();
    // The day's first sale made the queue file, which later sales append to.
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    const QString first = ringUp();
    ASSERT_FALSE(first.isEmpty());
    close();

    QProcess till;
    const QByteArray said =
        startTillUntil(till, {kEmail, kPassword, QString::fromLatin1(GetParam())}, "appending, not saved\n");
    // The till's UI thread turned while the append held, and the sale was
    // neither in the shop nor confirmed.
    EXPECT_TRUE(said.contains("appending, not saved")) << said.toStdString() << till.readAllStandardError().toStdString();
    till.kill();
    ASSERT_TRUE(till.waitForFinished(10'000));

    cloud.sdkFirestore()->disableNetwork().wait(std::chrono::seconds(10));
    open();
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    runTask(home->saleOutbox().entries());
    QCoreApplication::processEvents();
    ASSERT_EQ(business().recentSales.size(), 1);
    EXPECT_EQ(business().recentSales.first().saleId, first);
    EXPECT_EQ(business().products.first().stockQuantity, 19);
    EXPECT_EQ(home->syncStatus().unconfirmedSaleIds(), QSet<QString>{first});
    // A cut append is no damage: nothing to review.
    EXPECT_TRUE(home->saleOutbox().damageNotices().isEmpty());

    // The next sale goes where the cut one began, and reads back whole.
    const QString next = ringUp();
    ASSERT_FALSE(next.isEmpty());
    close();
    offline::SaleOutbox queue{clock};
    queue.setUserId(userId);
    QStringList queued;
    for (const offline::LocalSaleSubmission& entry : runTask(queue.load())) queued.append(entry.saleId);
    EXPECT_EQ(queued, (QStringList{first, next}));
    EXPECT_TRUE(queue.damageNotices().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Appends, KilledDuringTheAppendTest, ::testing::Values("append-held", "append-cut"),
                         [](const auto& info) { return std::string(info.param) == "append-held" ? "Held" : "Cut"; });
