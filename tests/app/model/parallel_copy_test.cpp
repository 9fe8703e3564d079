#include "app/model/parallel_copy.h"

#include "tests/support/worker_threads.h"

#include <gtest/gtest.h>

#include <QString>
#include <QThread>

namespace quorvel_app {
namespace {

// Sizes around the copy's slices, with and without records to fill in front
// and room before them: the copy holds the records in order behind default
// ones, keeps exactly the room asked for, and owns storage of its own.
TEST(ParallelCopy, CopiesBehindLeadingRecordsWithRoomInFront) {
    struct Case {
        qsizetype size;
        qsizetype leading;
        qsizetype room;
    };
    const Case cases[] = {{0, 0, 0}, {0, 2, 0}, {0, 0, 5}, {1, 0, 0}, {4096, 3, 10}, {9000, 0, 2250}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " records, " << c.leading << " leading, room " << c.room);
        QList<QString> list;
        for (qsizetype i = 0; i < c.size; ++i) list.append(QString::number(i));
        QList<QString> copy = parallel_copy::copiedBehind(list, c.leading, c.room);
        ASSERT_EQ(copy.size(), c.leading + c.size);
        for (qsizetype i = 0; i < c.leading; ++i) EXPECT_TRUE(copy.at(i).isNull());
        EXPECT_TRUE(std::equal(list.cbegin(), list.cend(), copy.cbegin() + c.leading));
        if (copy.isEmpty() && c.room == 0) continue;
        EXPECT_FALSE(copy.isSharedWith(list));
        EXPECT_EQ(copy.capacity() - copy.size(), c.room);
        if (c.room == 0) continue;
        // The room is in front: a record put there moves nothing.
        const QString* const first = copy.constData();
        copy.prepend(QStringLiteral("new"));
        EXPECT_EQ(copy.constData(), first - 1);
    }
}

// The slices are copied on the caller's thread and the work pool's, never on
// Qt's global pool, whose threads a paint may wait for.
TEST(ParallelCopy, CopiesOnTheWorkPool) {
    // A record that notes the thread it is copied on.
    struct Noted {
        testing_support::WorkerThreads* threads = nullptr;
        Noted() = default;
        Noted(const Noted& other) : threads(other.threads) {
            if (threads) threads->note();
        }
        Noted& operator=(const Noted& other) {
            threads = other.threads;
            if (threads) threads->note();
            return *this;
        }
    };
    testing_support::WorkerThreads threads;
    QList<Noted> list(40'000);
    for (Noted& record : list) record.threads = &threads;
    const QList<Noted> copy = parallel_copy::copiedBehind(list);
    EXPECT_EQ(copy.size(), list.size());
    EXPECT_TRUE(threads.onlyWorkPoolOr(QThread::currentThread()));
}

}  // namespace
}  // namespace quorvel_app
