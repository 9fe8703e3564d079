#include "app/offline/workspace_store_native.h"
#include "tests/app/offline/crash_output.h"
#include "tests/app/offline/crash_payload.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace quorvel_app::offline {

namespace {

TEST(FileStoreCrash, AKilledWriterLeavesTheLastCompletedWriteOrTheOneInProgress) {
    testing_support::TempEnvironment env;
    const QString key = QStringLiteral("sale-outbox-v1.crash");
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::mt19937 random(seed);

    QProcessEnvironment childEnvironment = QProcessEnvironment::systemEnvironment();
    childEnvironment.insert(QStringLiteral("APPDATA"), env.appDataDir());

    std::optional<QString> stored;  // what the store holds between rounds
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const qint64 first = round * 1000;
        const qint64 wanted = std::uniform_int_distribution<int>(0, 4)(random);
        // Every third round the writer stops between its two renames, the
        // state a random kill reaches about once in 500 rounds.
        const bool betweenRenames = round % 3 == 2;
        QStringList arguments{key, QString::number(first)};
        if (betweenRenames) arguments.append(QString::number(first + wanted));
        QProcess child;
        child.setProcessEnvironment(childEnvironment);
        child.start(QStringLiteral(STORE_CRASH_WRITER), arguments);
        ASSERT_TRUE(child.waitForStarted(10'000));

        // Let it complete a few writes (none in some rounds), then kill it at
        // an arbitrary point of the next one.
        QByteArray output;
        while (wanted > 0 && lastReportedNumber(output).value_or(first - 1) < first + wanted - 1) {
            ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the writer stopped reporting";
            output += child.readAllStandardOutput();
        }
        if (betweenRenames) {
            // What the writer said before this wait is already buffered: a
            // wait for more would never end, since the writer now holds still.
            child.setReadChannel(QProcess::StandardError);
            QByteArray said = child.readAllStandardError();
            while (!said.contains("between renames")) {
                ASSERT_TRUE(child.waitForReadyRead(10'000)) << "the writer never reached the window";
                said += child.readAllStandardError();
                output += child.readAllStandardOutput();
            }
        } else {
            QElapsedTimer spin;
            spin.start();
            const qint64 delayNs = std::uniform_int_distribution<qint64>(0, 3'000'000)(random);
            while (spin.nsecsElapsed() < delayNs) {
            }
        }
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(10'000));
        output += child.readAllStandardOutput();

        FileWorkspaceStore store;
        if (betweenRenames) {
            // The dangerous state itself: no main file, the backup and the new text beside it.
            const QString main = store.fileFor(key);
            ASSERT_FALSE(QFileInfo::exists(main));
            ASSERT_TRUE(QFileInfo::exists(main + QStringLiteral(".bak")));
            ASSERT_TRUE(QFileInfo::exists(main + QStringLiteral(".tmp")));
        }
        const std::optional<QString> text = testing_support::runTask(store.read(key));
        const std::optional<qint64> completed = lastReportedNumber(output);
        // The write after the last reported one may have finished just before the kill.
        const QString inProgress = crashPayload(completed ? *completed + 1 : first);
        const std::optional<QString> previous = completed ? std::optional(crashPayload(*completed)) : stored;
        ASSERT_TRUE(text == previous || text == inProgress)
            << "after write " << (completed ? *completed : -1) << " the store held "
            << (text ? text->left(40).toStdString() : std::string("nothing"));
        stored = text;
    }
}

}  // namespace

}  // namespace quorvel_app::offline
