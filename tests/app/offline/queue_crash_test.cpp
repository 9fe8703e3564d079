#include "tests/app/offline/queue_crash_entries.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>

#include <gtest/gtest.h>

#include <random>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

// Every entry the queue file holds, read as the program would at start-up.
QSet<QString> storedIds(const QString& kind) {
    rt::SystemClock clock;
    QSet<QString> ids;
    if (kind == "sale") {
        SaleOutbox outbox{clock};
        outbox.setUserId(queue_crash_entries::kUser);
        for (const LocalSaleSubmission& entry : runTask(outbox.load())) ids.insert(entry.saleId);
    } else if (kind == "inventory") {
        InventoryCommandOutbox outbox{clock};
        outbox.setUserId(queue_crash_entries::kUser);
        for (const LocalInventoryCommand& entry : runTask(outbox.load())) ids.insert(entry.commandId);
    } else {
        BusinessChildOutbox outbox;
        outbox.setUserId(queue_crash_entries::kUser);
        for (const PendingBusinessChildMutation& entry : runTask(outbox.load())) ids.insert(entry.childId);
    }
    return ids;
}

// The ids of the complete lines of the writer's output.
QStringList completedIds(const QByteArray& output) {
    QList<QByteArray> lines = output.split('\n');
    lines.removeLast();  // empty, or a line cut off by the kill
    QStringList ids;
    for (const QByteArray& line : lines) ids.append(QString::fromLatin1(line));
    return ids;
}

class QueueCrash : public ::testing::TestWithParam<const char*> {};

TEST_P(QueueCrash, AKilledWriterLosesNoCompletedEnqueue) {
    const QString kind = QString::fromLatin1(GetParam());
    testing_support::TempEnvironment env;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("APPDATA"), env.appDataDir());

    QSet<QString> completed;  // over every round
    QSet<QString> started;    // completed, or under way when a writer was killed
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const qint64 first = round * 1000;
        const int wanted = std::uniform_int_distribution<int>(0, 4)(random);
        // Every third round the writer compacts the queue and stops between
        // the two renames of that whole write.
        const bool betweenRenames = round % 3 == 2;
        QStringList arguments{kind, QString::number(first)};
        if (betweenRenames) arguments.append(QString::number(first + wanted));
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.start(QStringLiteral(QUEUE_CRASH_WRITER), arguments);
        ASSERT_TRUE(child.waitForStarted(10'000));

        // Let it complete a few enqueues (none in some rounds), then kill it
        // at an arbitrary point of the next one.
        QByteArray output;
        while (completedIds(output).size() < wanted) {
            ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the writer stopped reporting";
            output += child.readAllStandardOutput();
        }
        QString queueFile;
        if (betweenRenames) {
            // What the writer said before this wait is already buffered: a
            // wait for more would never end, since the writer now holds still.
            child.setReadChannel(QProcess::StandardError);
            QByteArray said = child.readAllStandardError();
            while (!said.contains('\n')) {
                ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the writer never reached the window";
                said += child.readAllStandardError();
                output += child.readAllStandardOutput();
            }
            const QByteArray prefix = "between renames ";
            ASSERT_TRUE(said.startsWith(prefix)) << said.toStdString();
            queueFile = QString::fromLocal8Bit(said.mid(prefix.size()).trimmed());
        } else {
            QElapsedTimer spin;
            spin.start();
            const qint64 delayNs = std::uniform_int_distribution<qint64>(0, 4'000'000)(random);
            while (spin.nsecsElapsed() < delayNs) {
            }
        }
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10'000));
        output += child.readAllStandardOutput();
        if (betweenRenames) {
            // The dangerous state itself: no queue file, its backup and the new queue beside it.
            ASSERT_FALSE(QFileInfo::exists(queueFile));
            ASSERT_TRUE(QFileInfo::exists(queueFile + QStringLiteral(".bak")));
            ASSERT_TRUE(QFileInfo::exists(queueFile + QStringLiteral(".tmp")));
        }

        const QStringList done = completedIds(output);
        for (const QString& id : done) completed.insert(id);
        for (const QString& id : done) started.insert(id);
        started.insert(queue_crash_entries::entryId(first + done.size()));

        const QSet<QString> stored = storedIds(kind);
        for (const QString& id : completed) EXPECT_TRUE(stored.contains(id)) << "lost " << id.toStdString();
        for (const QString& id : stored) EXPECT_TRUE(started.contains(id)) << "unknown " << id.toStdString();
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryQueue, QueueCrash, ::testing::Values("sale", "inventory", "child"));

}  // namespace

}  // namespace quorvel_app::offline
