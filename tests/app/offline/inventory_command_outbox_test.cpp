/*
 * Checks how queued inventory commands are stored, which of them wait for a purchase order, and
 * whose commands a load returns. The fixture binds its outbox to user u1 inside a temporary
 * environment. A test fills the queue through enqueue, or writes the file itself to set up entries
 * of other users or an interrupted write, and then compares what load returns or the bytes on
 * disk.
 */
#include "app/offline/inventory_command_outbox.h"

#include "platform/runtime/json.h"
#include "tests/app/offline/queue_test_files.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QFile>

#include <gtest/gtest.h>

namespace quorvel_app::offline {

using testing_support::runTask;
using namespace queue_test_files;

namespace {

const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'000);  // 2025-03-07T09:15:02.123Z

// The default payload names u1, the user the fixture binds, so such a command shows up in its
// load; pass another payload to get a command of someone else or of nobody.
LocalInventoryCommand command(const char* id, rt::Map payload = {{"type", "adjustment"}, {"userId", "u1"}},
                              InventoryCommandStatus status = InventoryCommandStatus::pending) {
    return LocalInventoryCommand{.commandId = id, .businessId = "b1", .payload = std::move(payload),
                                 .status = status, .createdAt = kNow};
}

QStringList ids(const QList<LocalInventoryCommand>& entries) {
    QStringList out;
    for (const LocalInventoryCommand& entry : entries) out.append(entry.commandId);
    return out;
}

// Goes around enqueue, so a test can place entries the bound user could not see.
QByteArray queueText(const QList<LocalInventoryCommand>& entries) {
    rt::List list;
    for (const LocalInventoryCommand& entry : entries) list.append(entry.toMap());
    return rt::json::encode(list);
}

class InventoryCommandOutboxTest : public ::testing::Test {
protected:
    InventoryCommandOutboxTest() { outbox.setUserId(QStringLiteral("u1")); }

    // Members are built in this order: the environment is in place before the outbox exists, and
    // the clock before it is passed to the outbox.
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    InventoryCommandOutbox outbox{clock};

    QString file() const { return mainFile(outbox.storageKey()); }
    QList<LocalInventoryCommand> load() { return runTask(outbox.load()); }
};

TEST(InventoryCommandDependency, OnlyAReceiptNamingAPurchaseOrderWaits) {
    struct Case {
        rt::Map payload;
        std::optional<InventoryCommandDependency> expected;
    };
    const rt::Map receipt{{"type", "purchaseReceive"}, {"relatedField", "purchaseOrders"}};
    const auto with = [&](rt::Map base, const char* key, rt::Value value) {
        base.insert(key, std::move(value));
        return base;
    };
    // Spaces around the id are trimmed, and a blank, absent or numeric id gives no dependency. The
    // last two cases keep a good id and change one other field each, so each condition is tested
    // alone.
    const QList<Case> cases{
        {with(receipt, "relatedDocumentId", " po-1 "), InventoryCommandDependency{"purchaseOrders", "po-1"}},
        {with(receipt, "relatedDocumentId", "  "), std::nullopt},
        {receipt, std::nullopt},
        {with(receipt, "relatedDocumentId", 7), std::nullopt},
        {with(with(receipt, "relatedDocumentId", "po-1"), "relatedField", "stockTransfers"), std::nullopt},
        {with(with(receipt, "relatedDocumentId", "po-1"), "type", "adjustment"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rt::json::encodeText(c.payload).toStdString());
        EXPECT_EQ(inventory_command_outbox::inventoryCommandDependency(command("IC-1", c.payload)), c.expected);
    }
}

TEST_F(InventoryCommandOutboxTest, TheFileHoldsPlainJsonOnly) {
    runTask(outbox.enqueue(command("IC-1")));
    const QByteArray before = *contents(file());
    EXPECT_EQ(commandEntries(file()),
              R"([{"commandId":"IC-1","businessId":"b1","payload":{"type":"adjustment","userId":"u1"},"status":"pending","createdAt":"2025-03-07T09:15:02.123Z","lastError":null}])");

    // A date-time in the payload fails the enqueue and leaves the file as it was.
    EXPECT_THROW(runTask(outbox.enqueue(command("IC-2", {{"userId", "u1"}, {"occurredAt", kNow}}))),
                 rt::FormatException);
    EXPECT_EQ(contents(file()), before);
    // The first enqueue had no earlier file to move aside, so a backup here would point to the
    // refused one.
    EXPECT_FALSE(QFile::exists(file() + ".bak"));
    EXPECT_EQ(ids(load()), QStringList{"IC-1"});

    const auto read = [](const char* json) {
        return LocalInventoryCommand::fromMap(rt::json::decodeText(QString::fromUtf8(json)).asMap());
    };
    EXPECT_EQ(read(R"({"commandId":"c","status":"lost"})").status, InventoryCommandStatus::pending);
    EXPECT_EQ(read(R"({"status":"needsReview"})").status, InventoryCommandStatus::needsReview);
    // A missing field is accepted, as the two reads above show, but a field of the wrong type
    // throws.
    for (const char* json : {R"({"commandId":1})", R"({"payload":"x"})", R"({"businessId":[]})"})
        EXPECT_THROW(read(json), rt::TypeError) << json;
}

TEST_F(InventoryCommandOutboxTest, CommandsBelongToAUserByTheirPayloadAlone) {
    put(mainFile("inventory-command-outbox-v1"),
        queueText({command("IC-a"), command("IC-b", {{"userId", "u2"}}), command("IC-c", {})}));
    EXPECT_EQ(ids(load()), QStringList{"IC-a"});

    // Without a user bound, an interrupted write only brings back commands
    // that name no user, and never confirmed ones.
    InventoryCommandOutbox unbound{clock};
    put(mainFile(unbound.storageKey()) + ".tmp",
        queueText({command("IC-d", {}), command("IC-e"),
                   command("IC-f", {}, InventoryCommandStatus::confirmed)}));
    // The user filter applies to the recovered entries alone: IC-a and IC-b name users and still
    // come back from the main file, while IC-e, which names u1, is left out of the interrupted
    // write.
    EXPECT_EQ(ids(runTask(unbound.load())), (QStringList{"IC-a", "IC-b", "IC-c", "IC-d"}));
}

}  // namespace

}  // namespace quorvel_app::offline
