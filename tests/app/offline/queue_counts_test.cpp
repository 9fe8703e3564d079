#include "tests/app/offline/queue_kinds.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

template <typename Kind>
class QueueCountsTest : public ::testing::Test {
protected:
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{queue_kinds::kQueuedAt.microsecondsSinceEpoch()};
    std::unique_ptr<typename Kind::Outbox> outbox = Kind::make(clock);

    void enqueue(const char* id, const QString& user) { runTask(outbox->enqueue(Kind::entry(id, user))); }
    int waiting() const { return outbox->counts().waiting; }
    int queued() { return int(runTask(outbox->entries()).size()); }
};

using Kinds = ::testing::Types<queue_kinds::Sales, queue_kinds::StockChanges, queue_kinds::RecordChanges>;
TYPED_TEST_SUITE(QueueCountsTest, Kinds);

// A cashier who signs out and in again at the same till finds the queue the
// counts describe, and every later change is counted on those counts: the
// queue is not read again, so nothing else would put them right.
TYPED_TEST(QueueCountsTest, TheCountsFollowTheBoundUsersQueueAcrossSignOuts) {
    const QString u1 = QStringLiteral("u1");
    const QString u2 = QStringLiteral("u2");
    this->outbox->setUserId(u1);
    this->enqueue("e1", u1);
    this->enqueue("e2", u1);
    EXPECT_EQ(this->waiting(), 2);

    this->outbox->setUserId(std::nullopt);
    EXPECT_EQ(this->waiting(), 0);
    this->outbox->setUserId(u1);
    EXPECT_EQ(this->waiting(), 2);
    this->enqueue("e3", u1);
    EXPECT_EQ(this->waiting(), 3);
    EXPECT_EQ(this->outbox->counts().unconfirmedIds.size(), 3);

    // Another user's queue in between: read, counted, then left.
    this->outbox->setUserId(u2);
    this->enqueue("f1", u2);
    EXPECT_EQ(this->waiting(), 1);
    this->outbox->setUserId(u1);
    EXPECT_EQ(this->waiting(), this->queued());
    this->enqueue("e4", u1);
    EXPECT_EQ(this->waiting(), 4);
    EXPECT_EQ(this->queued(), 4);
    // What waits is known by business too, as the listens on it need.
    EXPECT_EQ(this->outbox->counts().waitingByBusiness, (QHash<QString, int>{{QStringLiteral("b1"), 4}}));
    this->outbox->setUserId(std::nullopt);
    EXPECT_TRUE(this->outbox->counts().waitingByBusiness.isEmpty());
}

}  // namespace

}  // namespace quorvel_app::offline
