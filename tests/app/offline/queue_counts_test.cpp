#include "app/offline/business_child_outbox.h"
#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <memory>

namespace quorvel_app::offline {

using testing_support::runTask;

namespace {

const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'000);

// One queue of each kind, with an entry of the given user.
struct SaleQueueKind {
    using Outbox = SaleOutbox;
    static std::unique_ptr<Outbox> make(rt::Clock& clock) { return std::make_unique<Outbox>(clock); }
    static LocalSaleSubmission entry(const QString& id, const QString& user) {
        return {.saleId = id, .ownerId = user, .businessId = "b1", .payload = rt::Map{{"cashierId", user}},
                .createdAt = kNow};
    }
};

struct InventoryQueueKind {
    using Outbox = InventoryCommandOutbox;
    static std::unique_ptr<Outbox> make(rt::Clock& clock) { return std::make_unique<Outbox>(clock); }
    static LocalInventoryCommand entry(const QString& id, const QString& user) {
        return {.commandId = id, .businessId = "b1", .payload = rt::Map{{"userId", user}}, .createdAt = kNow};
    }
};

struct ChildQueueKind {
    using Outbox = BusinessChildOutbox;
    static std::unique_ptr<Outbox> make(rt::Clock&) { return std::make_unique<Outbox>(); }
    static PendingBusinessChildMutation entry(const QString& id, const QString&) {
        return {.businessId = "b1", .field = "expenses", .childId = id, .value = rt::Map{{"id", id}},
                .createdAt = kNow};
    }
};

template <typename Kind>
class QueueCountsTest : public ::testing::Test {
protected:
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    std::unique_ptr<typename Kind::Outbox> outbox = Kind::make(clock);

    void enqueue(const char* id, const QString& user) { runTask(outbox->enqueue(Kind::entry(id, user))); }
    int waiting() const { return outbox->counts().waiting; }
    int queued() { return int(runTask(outbox->entries()).size()); }
};

using Kinds = ::testing::Types<SaleQueueKind, InventoryQueueKind, ChildQueueKind>;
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
}

}  // namespace

}  // namespace quorvel_app::offline
