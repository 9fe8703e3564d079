// A kill at any point of a save of changes or of a whole save leaves the
// cache and its journal opening as the shop stood after the last completed
// save or the one in progress: every sale with its stock and audit entry, or
// none of them, and never a sale twice.
#include "app/offline/workspace_cache.h"
#include "tests/app/offline/crash_output.h"
#include "tests/app/offline/journal_crash_shop.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <random>

namespace quorvel_app::offline {

namespace {

// Kills the saver, started with `arguments` after the key, at random points,
// and checks what each kill left.
void killTheSaverAtRandomPoints(const QStringList& arguments) {
    testing_support::TempEnvironment env;
    const QString key = QStringLiteral("workspace-cache-v1.crash");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("APPDATA"), env.appDataDir());
    testing_support::FakeClock clock{1'741'338'902'123'000};

    qint64 sales = 0;  // sales the cache held after the previous round
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const qint64 wanted = std::uniform_int_distribution<int>(0, 12)(random);
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.start(QStringLiteral(JOURNAL_CRASH_WRITER), QStringList{key} + arguments);
        ASSERT_TRUE(child.waitForStarted(10'000));
        QByteArray output;
        while (wanted > 0 && lastReportedNumber(output).value_or(sales - 1) < sales + wanted - 1) {
            ASSERT_TRUE(child.waitForReadyRead(20'000)) << "the saver stopped reporting";
            output += child.readAllStandardOutput();
        }
        QElapsedTimer spin;
        spin.start();
        const qint64 delayNs = std::uniform_int_distribution<qint64>(0, 4'000'000)(random);
        while (spin.nsecsElapsed() < delayNs) {
        }
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10'000));
        output += child.readAllStandardOutput();

        WorkspaceCache cache(FileWorkspaceStore(), clock);
        const std::optional<CachedWorkspaces> opened =
            testing_support::runTask(cache.loadWorkspaces(key, kLightThemeAccent));
        const std::optional<qint64> completed = lastReportedNumber(output);
        const qint64 atLeast = completed ? *completed + 1 : sales;
        if (!opened) {
            ASSERT_EQ(atLeast, 0) << "a completed save was lost";
            continue;
        }
        ASSERT_EQ(opened->businesses.size(), 1);
        const BusinessWorkspace& shop = opened->businesses.first();
        const qint64 held = shop.recentSales.size();
        ASSERT_TRUE(held == atLeast || held == atLeast + 1) << "after sale " << atLeast - 1 << " the cache held " << held;
        ASSERT_EQ(shop.auditLog.size(), held);
        for (qint64 i = 0; i < held; ++i)
            ASSERT_EQ(shop.recentSales[held - 1 - i].saleId, QStringLiteral("S-%1").arg(i));
        for (int p = 0; p < kJournalCrashProducts; ++p) {
            const qint64 sold = held / kJournalCrashProducts + (p < held % kJournalCrashProducts ? 1 : 0);
            ASSERT_EQ(shop.products[p].stockQuantity, kJournalCrashStock - sold) << "product " << p;
        }
        sales = held;
    }
}

TEST(JournalCrash, AKilledSaverLeavesTheLastSaveOrTheOneInProgressWhole) { killTheSaverAtRandomPoints({}); }

// Products of 200 KB: the journal passes its limit every twenty sales or so,
// and a kill lands in the compaction's writes as often as in the saves'.
TEST(JournalCrash, AKilledSaverLosesNoSaveWhileTheJournalIsFoldedInBehindIt) {
    killTheSaverAtRandomPoints({QStringLiteral("200000")});
}

}  // namespace

}  // namespace quorvel_app::offline
