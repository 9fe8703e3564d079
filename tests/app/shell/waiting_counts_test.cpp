// The waiting counts of a till follow the cloud's answer when the processing
// runs in a process of its own (`quorvel-cloud process --once`, as a shop
// runs it beside the program): within moments of the answer, with no retry
// cycle run between, for a sale and a stock change, on either of two tills of
// the same owner, and for a sale made in an offline session once it has
// signed in online again.

#include "app/inventory/shop_restock.h"
#include "platform/connectivity/connectivity_types.h"
#include "tests/app/shell/stock_round_trip_fixture.h"
#include "tests/system/terminal_process.h"

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

class WaitingCountsTest : public StockTillsTest {
public:
    void sellOn(QuorvelHomePageState& till) {
        ASSERT_TRUE(till.pos().saleSessions().addProduct(productOf(till, "OIL"), 1));
        till.pos().saleSessions().editForm({.amountPaidText = QStringLiteral("10000")});
        runTask(till.pos().checkout().checkout());
    }
    void restockOn(QuorvelHomePageState& till) {
        ASSERT_EQ(runTask(till.inventory().operations().restock().restock(productOf(till, "OIL"), "5", "Delivery")),
                  inventory::RestockOutcome::saved);
    }

protected:
    // The documents of the business's list the processing has not answered yet.
    qsizetype unansweredInCloud(const QString& collection) {
        const cloud_client::QuerySnapshot pending = runTask(
            cloudSide.firestore()
                .instance()
                .collection(QStringLiteral("businesses/%1/%2").arg(businessId, collection))
                .where(QStringLiteral("status"), cloud_client::Operator::Equal, QStringLiteral("pending"))
                .get());
        return pending.size();
    }

    // Waits until `till` has sent the one entry of the list that waits.
    void waitUntilSent(QuorvelHomePageState& till, const QString& collection) {
        ASSERT_TRUE(waitUntil([&] { return unansweredInCloud(collection) == 1 && !till.syncCycle().isRunning(); }));
    }

    // The cloud's processing, run once in a process of its own, answers
    // what waits; `till` runs no retry cycle meanwhile, nor until its count
    // `waiting` is 0, which it must be within moments.
    void answerElsewhereAndExpectCleared(QuorvelHomePageState& till, int SyncStatus::Counters::*waiting) {
        ASSERT_EQ(till.syncStatus().counters().*waiting, 1);
        int cycles = 0;
        QObject context;
        QObject::connect(&till.syncStatus(), &SyncStatus::syncingChanged, &context,
                         [&](bool syncing) { cycles += syncing ? 1 : 0; });
        const system_testing::Machine machine{.cloudDir = env.cloudDir(), .root = env.root()};
        const QString report = system_testing::runCloudTool(
            machine, {QStringLiteral("process"), QStringLiteral("--once"), QStringLiteral("--project"),
                      QStringLiteral("quorvel-test")});
        ASSERT_TRUE(report.startsWith(QStringLiteral("Confirmed 1,"))) << report.toStdString();

        EXPECT_TRUE(waitUntil([&] { return till.syncStatus().counters().*waiting == 0; }));
        EXPECT_EQ(cycles, 0);
    }
};

struct AnsweredCase {
    const char* name;
    bool onSecondTill;
    // What a person does on the till, the list it is sent to, and the count that then waits.
    void (*act)(WaitingCountsTest&, QuorvelHomePageState&);
    const char* collection;
    int SyncStatus::Counters::*waiting;

    friend void PrintTo(const AnsweredCase& c, std::ostream* out) { *out << c.name; }
};

class AnswersFromAnotherProcess : public WaitingCountsTest, public ::testing::WithParamInterface<AnsweredCase> {};

TEST_P(AnswersFromAnotherProcess, TheCountClearsOnceTheOtherProcessAnswers) {
    const AnsweredCase& c = GetParam();
    openShop();
    if (c.onSecondTill) openSecondTill();
    QuorvelHomePageState& till = c.onSecondTill ? *second : *home;

    // Sent at once (a sale by the cycle its checkout starts, a stock change
    // by its own synchronize), not yet answered.
    c.act(*this, till);
    waitUntilSent(till, QString::fromLatin1(c.collection));
    answerElsewhereAndExpectCleared(till, c.waiting);
    // The other till of the same owner hears the answer too, and counts nothing of it.
    if (c.onSecondTill) {
        EXPECT_EQ(home->syncStatus().counters().*c.waiting, 0);
    }
}

const AnsweredCase kCases[] = {
    {"SaleOnThisTill", false, [](WaitingCountsTest& t, QuorvelHomePageState& till) { t.sellOn(till); },
     "saleSubmissions", &SyncStatus::Counters::pendingSales},
    {"RestockOnThisTill", false, [](WaitingCountsTest& t, QuorvelHomePageState& till) { t.restockOn(till); },
     "inventoryCommands", &SyncStatus::Counters::pendingInventoryCommands},
    {"SaleOnASecondTill", true, [](WaitingCountsTest& t, QuorvelHomePageState& till) { t.sellOn(till); },
     "saleSubmissions", &SyncStatus::Counters::pendingSales},
};

INSTANTIATE_TEST_SUITE_P(Cases, AnswersFromAnotherProcess, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AnsweredCase>& info) { return info.param.name; });

// Signed in from this computer's sealed record, the till has no cloud sign-in:
// nothing listens (the cloud would refuse it) and nothing is sent, even with
// the connection back. Once the password is given online, the sale goes out
// and its count follows the cloud's answer as any other.
TEST_F(WaitingCountsTest, AnOfflineSessionsSaleFollowsTheAnswerOnceSignedInOnline) {
    openShop();
    authDelegate->sdkAuth()->signOut();
    open();
    home->handleConnectivityChanged({connectivity::ConnectivityResult::none});
    runTask(signIn->loginCashier(kEmail, kPassword));
    ASSERT_EQ(signIn->offlineSessionEmail(), kEmail);

    static QStringList logged;
    logged.clear();
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { logged.append(text); });
    sellOn(*home);
    home->handleConnectivityChanged({connectivity::ConnectivityResult::wifi});
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return !home->syncCycle().isRunning(); }));
    qInstallMessageHandler(before);
    EXPECT_FALSE(logged.join(" | ").contains("Failed to")) << logged.join(" | ").toStdString();
    EXPECT_EQ(unansweredInCloud(QStringLiteral("saleSubmissions")), 0);
    EXPECT_EQ(home->syncStatus().counters().pendingSales, 1);

    runTask(signIn->signInOnlineAgain(kPassword));
    ASSERT_FALSE(signIn->offlineSessionEmail());
    waitUntilSent(*home, QStringLiteral("saleSubmissions"));
    answerElsewhereAndExpectCleared(*home, &SyncStatus::Counters::pendingSales);
}

}  // namespace
