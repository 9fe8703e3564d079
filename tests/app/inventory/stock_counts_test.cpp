/*
 * Takes a stock count from draft to pending record to approval, and checks what approval does to
 * the catalogue, the audit log, the stored count and the command queue. Approval depends on the
 * user's role, on the stored count still being pending, on the stock still matching the expected
 * figures and on the answer from the confirmer. Differences are sent as commands of at most 100
 * changes, and a chunk that cannot be stored is taken back while earlier chunks stand. The tests
 * share one StockWorld per fixture, so the catalogue and the pending count are put in place before
 * approving.
 */
#include "app/inventory/stock_counts.h"

#include "app/model/business_content_hash.h"

#include "tests/app/inventory/stock_fake_host.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/record_id_matchers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <gtest/gtest.h>

#include <functional>

namespace quorvel_app::inventory {

using offline::LocalInventoryCommand;
using testing_support::runTask;

namespace {

// The id check further down spells out the same microseconds, so both must change together.
const rt::DateTime kNow = rt::DateTime::utc(1'741'338'902'123'456);  // 2025-03-07T09:15:02.123456Z

// Expectations compare whole products, so the fields not set here keep equal defaults on both
// sides.
Product product(const QString& code, qint64 shop, qint64 warehouse = 0) {
    return Product{.name = QStringLiteral("Item %1").arg(code), .productCode = code, .stockQuantity = shop,
                   .warehouseQuantity = warehouse};
}

// Expected figures are the stock when the count was made. A counted value of nullopt means the
// location was not counted, which is not the same as a counted zero: zero can lead to an
// adjustment, nullopt cannot.
StockCountLine line(const char* code, qint64 expectedShop, qint64 expectedWarehouse, std::optional<qint64> shop,
                    std::optional<qint64> warehouse) {
    return StockCountLine{.productCode = code, .productName = QStringLiteral("Item %1").arg(code),
                          .expectedShop = expectedShop, .expectedWarehouse = expectedWarehouse,
                          .countedShop = shop, .countedWarehouse = warehouse};
}

// The confirmation an approval asks for.
class FakeConfirmer final : public quorvel_app::Confirmer {
public:
    // The strings are taken by value and so live in the coroutine's frame, where a reference could
    // dangle once the coroutine suspends.
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmLabel) override {
        // Title, text and button label are joined into one string, so a test can compare the whole
        // dialog at once.
        confirmations.append(title + " | " + text + " | " + confirmLabel);
        // Runs after the request is recorded and before the answer is given, which lets a test
        // change the workspace while the dialog counts as open.
        if (duringConfirmation) duringConfirmation();
        // The answer is read after the hook, so the hook could still change it.
        co_return confirmAnswer;
    }

    QStringList confirmations;
    bool confirmAnswer = true;
    // Empty unless a test sets it. Calling an empty std::function throws, hence the check in
    // confirm.
    std::function<void()> duringConfirmation;
};

class StockCountsTest : public ::testing::Test {
protected:
    StockCountsTest() {
        // The owner is signed in until a test says otherwise: commands are queued for a signed-in user only.
        setAccess(accounts::StaffAccess::owner("u1", "ann@example.com", "Ann"));
        setRoleLabel(QStringLiteral("Owner"));
    }

    QList<LocalInventoryCommand> queued() { return world.queued(); }

    // Saves a pending count over the current catalogue and returns it.
    StockCount pendingCount(StockCountScope scope, QList<StockCountLine> lines) {
        // The id is fixed because the expected audit and command reasons contain SC-1. Two pending
        // counts in one workspace would share it.
        StockCount count{.id = "SC-1", .scope = scope, .createdAt = kNow, .createdBy = "Ann", .lines = lines};
        // Put at the front, so storedCounts()[0] is this count.
        world.edit([&](BusinessWorkspace& b) { b.stockCounts().prepend(count); });
        // The caller's copy stays pending after the stored count is approved, and some tests
        // approve that old copy again on purpose.
        return count;
    }

    // With nullopt the user is signed out, and the workspace's role label then decides who may
    // approve. While somebody is signed in, that person's own role counts.
    void setAccess(const std::optional<accounts::StaffAccess>& access) {
        if (access)
            world.session.signIn(*access);
        else
            world.session.signOut();
    }
    void setRoleLabel(const QString& label) {
        world.edit([&](BusinessWorkspace& b) { b.roleLabel = label; });
    }
    void setCatalogue(const QList<Product>& products) {
        world.edit([&](BusinessWorkspace& b) { b.products = products; });
    }
    // Refers to the live list, so take a copy before an approval if the old state is needed
    // afterwards.
    const QList<Product>& catalogue() const { return world.business().products; }
    QList<StockCount> storedCounts() const { return world.business().stockCounts(); }
    const QList<InventoryAuditEntry>& auditLog() const { return world.business().auditLog; }

    // Construction follows this order: the world needs the clock, commands needs the world, and
    // counts needs the world, the confirmer and commands.
    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{kNow.microsecondsSinceEpoch()};
    inventory_testing::StockWorld world{clock};
    FakeConfirmer confirmer;
    InventoryCommands commands{world.services(), world, world.outbox, std::make_unique<rt::SeededRandom>(3)};
    StockCounts counts{world.services(), confirmer, commands};
};

TEST(StockCountTextsTest, VarianceOnlyForACountedLocationThatDiffers) {
    struct Case {
        const char* what;
        StockCountLine line;
        bool variance;
    };
    // The arguments of line are the code, expected shop and warehouse, then counted shop and
    // warehouse. An uncounted location is skipped, while a counted 0 against an expected 3 is a
    // variance.
    const Case cases[] = {
        {"nothing counted", line("A", 5, 3, std::nullopt, std::nullopt), false},
        {"shop matches", line("A", 5, 3, 5, std::nullopt), false},
        {"both match", line("A", 5, 3, 5, 3), false},
        {"shop less", line("A", 5, 3, 4, std::nullopt), true},
        {"warehouse more, shop not counted", line("A", 5, 3, std::nullopt, 4), true},
        {"shop matches, warehouse differs", line("A", 5, 3, 5, 0), true},
        {"counted zero of zero", line("A", 0, 0, 0, 0), false},
    };
    StockCount count;
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(stock_counts::hasVariance(c.line), c.variance);
        // The same lines are collected in one count, so the total must agree with the single
        // results: three of the seven differ.
        count.lines.append(c.line);
        expected += c.variance ? 1 : 0;
    }
    EXPECT_EQ(stock_counts::varianceLines(count), expected);
    EXPECT_EQ(stock_counts::confirmationText(count),
              "3 products have variances. Approval will adjust live inventory and create audit entries.");
    count.lines = {line("A", 1, 0, 2, std::nullopt)};
    EXPECT_EQ(stock_counts::confirmationText(count),
              "1 product have variances. Approval will adjust live inventory and create audit entries.");

    // Approval produces a new value with status, approver and time filled in, and carries the
    // lines over unchanged.
    const StockCount approved = stock_counts::copyWith(count, kNow, "Bo");
    EXPECT_EQ(approved.status, StockCountStatus::approved);
    EXPECT_EQ(approved.approvedBy, "Bo");
    EXPECT_EQ(approved.approvedAt, kNow);
    EXPECT_EQ(approved.lines, count.lines);
    EXPECT_EQ(stock_counts::scopeLabel(StockCountScope::warehouse), "Warehouse / storage");
    EXPECT_EQ(stock_counts::statusLabel(StockCountStatus::pendingReview), "Pending review");
}

TEST_F(StockCountsTest, ACountTakesOnlyTheLocationsOfItsScope) {
    // buildCount takes its expected figures from the list it is given. The workspace's own
    // catalogue is never set in this test.
    const QList<Product> catalogue{product("A", 5, 2), product("B", 7, 1), product("C", 9, 4)};
    // Both fields typed for A, only the warehouse for B, nothing for C.
    const QHash<QString, StockCountEntry> entries{{"A", {" 4 ", "3"}}, {"B", {"", "6"}}, {"C", {" ", ""}}};
    struct Case {
        StockCountScope scope;
        QList<StockCountLine> lines;
    };
    // For the shop, " 4 " is trimmed to 4, A's typed warehouse figure is dropped, and B and C are
    // left out because their shop fields are blank. For the warehouse, A gives 3 and B gives 6.
    const Case cases[] = {
        {StockCountScope::shop, {line("A", 5, 2, 4, std::nullopt)}},
        {StockCountScope::warehouse, {line("A", 5, 2, std::nullopt, 3), line("B", 7, 1, std::nullopt, 6)}},
        // B has no shop number while the scope takes both.
        {StockCountScope::both, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(stock_counts::scopeLabel(c.scope).toStdString());
        const StockCountDraft draft = counts.buildCount(c.scope, catalogue, entries);
        // An empty list of lines stands for the expected error. B has one of the two numbers that
        // this scope needs, and one half-filled product stops the whole draft, even though A is
        // complete.
        if (c.lines.isEmpty()) {
            EXPECT_EQ(draft.error, "Enter every physical quantity for the selected location.");
            EXPECT_FALSE(draft.count);
            continue;
        }
        ASSERT_TRUE(draft.count) << draft.error.toStdString();
        EXPECT_THAT(draft.count->id, IsStampedId("SC-", 1741338902123456));
        EXPECT_EQ(draft.count->scope, c.scope);
        EXPECT_EQ(draft.count->status, StockCountStatus::pendingReview);
        EXPECT_EQ(draft.count->createdAt.microsecondsSinceEpoch(), kNow.microsecondsSinceEpoch());
        EXPECT_EQ(draft.count->createdBy, "Ann");
        EXPECT_EQ(draft.count->lines, c.lines);
    }

    // Scope both with every field filled, and the signed-in user's name.
    const StockCountDraft both = counts.buildCount(StockCountScope::both, catalogue, {{"A", {"4", "3"}}});
    // B and C have no entry here at all, so they are left out instead of making the draft
    // incomplete.
    ASSERT_TRUE(both.count);
    EXPECT_EQ(both.count->lines, QList<StockCountLine>{line("A", 5, 2, 4, 3)});
    EXPECT_EQ(both.count->createdBy, "Ann");
    setAccess(std::nullopt);
    // With nobody signed in there is no user name to take, and "Main Counter" is used instead.
    EXPECT_EQ(counts.buildCount(StockCountScope::shop, catalogue, entries).count->createdBy, "Main Counter");

    // Only digits are quantities; nothing typed is no count at all.
    for (const char* text : {"-3", "+3", "2.5", "x", "99999999999999999999"}) {
        // The last text has twenty digits and does not fit in 64 bits. It is refused like the
        // others, not wrapped or capped.
        SCOPED_TRACE(text);
        EXPECT_EQ(counts.buildCount(StockCountScope::shop, catalogue, {{"A", {text, ""}}}).error,
                  "Enter every physical quantity for the selected location.");
    }
    // B has a warehouse figure, but the scope is the shop, so the field is ignored. Nothing
    // relevant was typed, which has its own message.
    EXPECT_EQ(counts.buildCount(StockCountScope::shop, catalogue, {{"B", {"", "6"}}}).error,
              "Enter a physical quantity for at least one item.");
    // A product added after the dialog opened has no fields and is not counted.
    EXPECT_EQ(counts.buildCount(StockCountScope::shop, catalogue, {{"D", {"1", ""}}}).error,
              "Enter a physical quantity for at least one item.");
}

TEST_F(StockCountsTest, SavingPutsTheCountFirstAndSavesItsRecord) {
    // A count that is already there shows that the new one is placed before it.
    world.edit([&](BusinessWorkspace& b) { b.stockCounts() = {StockCount{.id = "SC-0"}}; });
    const StockCount count{.id = "SC-2", .lines = {line("A", 1, 0, 2, std::nullopt)}};
    EXPECT_TRUE(runTask(counts.saveCount(count)));
    ASSERT_EQ(storedCounts().size(), 2);
    EXPECT_EQ(storedCounts()[0].id, "SC-2");
    // Each entry pairs a collection name with the saved map, and saving one count writes exactly
    // one.
    ASSERT_EQ(world.childSaves.size(), 1);
    EXPECT_EQ(world.childSaves[0].first, "stockCounts");
    EXPECT_EQ(world.childSaves[0].second, count.toMap());
    // A successful save is silent.
    EXPECT_TRUE(world.messages.isEmpty());
}

TEST_F(StockCountsTest, AnOwnerOrManagerApprovalAppliesTheDifferences) {
    struct Case {
        const char* who;
        std::optional<accounts::StaffAccess> access;
        QString roleLabel;
        QString approvedBy;
    };
    accounts::StaffAccess manager;
    manager.name = "Mia";
    manager.role = "Manager";
    // The signed-in manager may approve although the workspace label says Cashier. With nobody
    // signed in the label decides, compared without regard to case, and the approver is recorded
    // as "Main Counter".
    const Case cases[] = {
        {"owner signed in", accounts::StaffAccess::owner("u1", "o@example.com", "Olu"), "", "Olu"},
        {"manager signed in", manager, "Cashier", "Mia"},
        {"nobody signed in, workspace role in any case", std::nullopt, "mANAGER", "Main Counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        setAccess(c.access);
        setRoleLabel(c.roleLabel);
        setCatalogue({product("A", 5, 2), product("B", 7, 1), product("C", 3, 3)});
        // The rows share one fixture, so what the previous row left has to be cleared, or there
        // would be two counts called SC-1. Confirmations are left to pile up, which is why the
        // check below reads the last one.
        world.edit([&](BusinessWorkspace& b) { b.stockCounts().clear(); });
        // An older entry, to show that new entries go in front and do not replace the log.
        world.edit([&](BusinessWorkspace& b) { b.auditLog = {InventoryAuditEntry{.productCode = "OLD"}}; });
        world.messages.clear();
        world.childSaves.clear();
        // A: shop 5 -> 3, warehouse 2 -> 4; B matches; C: warehouse 3 -> 0.
        const StockCount count = pendingCount(
            StockCountScope::both, {line("A", 5, 2, 3, 4), line("B", 7, 1, 7, 1), line("C", 3, 3, 3, 0)});

        EXPECT_TRUE(counts.canApproveStockCounts());
        runTask(counts.approveStockCount(count));

        EXPECT_EQ(world.messages, QStringList{"Stock count approved and inventory reconciled."});
        // A differs at both locations but is one product, so A and C make 2.
        EXPECT_EQ(confirmer.confirmations.last(),
                  "Approve stock reconciliation? | 2 products have variances. Approval will adjust live inventory "
                  "and create audit entries. | Approve");
        EXPECT_EQ(catalogue(), QList<Product>({product("A", 3, 4), product("B", 7, 1), product("C", 3, 0)}));
        ASSERT_EQ(storedCounts().size(), 1);
        EXPECT_EQ(storedCounts()[0].status, StockCountStatus::approved);
        EXPECT_EQ(storedCounts()[0].approvedBy, c.approvedBy);
        EXPECT_EQ(storedCounts()[0].approvedAt->microsecondsSinceEpoch(), kNow.microsecondsSinceEpoch());

        // Three new entries plus the old one. An entry belongs to one product at one location, so
        // A has two, C has one and B has none.
        ASSERT_EQ(auditLog().size(), 4);
        // The entries follow the order of the count's lines, with the shop before the warehouse.
        const struct {
            const char* code;
            qint64 delta, previous, now;
            const char* reason;
        } audits[] = {{"A", -2, 5, 3, "Stock count SC-1 (shop)"},
                      {"A", 2, 2, 4, "Stock count SC-1 (warehouse)"},
                      {"C", -3, 3, 0, "Stock count SC-1 (warehouse)"}};
        for (int i = 0; i < 3; ++i) {
            const InventoryAuditEntry& entry = auditLog()[i];
            EXPECT_EQ(entry.productCode, audits[i].code);
            EXPECT_EQ(entry.action, InventoryAuditAction::adjustment);
            EXPECT_EQ(entry.delta, audits[i].delta);
            EXPECT_EQ(entry.previousQuantity, audits[i].previous);
            EXPECT_EQ(entry.newQuantity, audits[i].now);
            EXPECT_EQ(entry.reason, audits[i].reason);
        }
        EXPECT_EQ(auditLog()[3].productCode, "OLD");

        // The record is saved once, already in its approved form.
        ASSERT_EQ(world.childSaves.size(), 1);
        EXPECT_EQ(world.childSaves[0].second, storedCounts()[0].toMap());
    }
}

TEST_F(StockCountsTest, TheCommandCarriesOneChangePerChangedProductAndItsAuditEntries) {
    setCatalogue({product("A", 5, 2), product("B", 7, 1), product("C", 3, 3)});
    // Scope shop: the warehouse is never touched.
    const StockCount count =
        pendingCount(StockCountScope::shop, {line("A", 5, 2, 6, std::nullopt), line("B", 7, 1, 7, std::nullopt),
                                             line("C", 3, 3, 0, std::nullopt)});
    runTask(counts.approveStockCount(count));

    const QList<LocalInventoryCommand> entries = queued();
    // Two products changed, yet they travel together in one command.
    ASSERT_EQ(entries.size(), 1);
    const rt::Map& payload = entries[0].payload;
    EXPECT_EQ(payload.value("type"), rt::Value("stockAdjustment"));
    EXPECT_EQ(payload.value("reason"), rt::Value("Approved stock count SC-1"));
    // Each change is built from the product with its new stock, followed by the shop and warehouse
    // deltas: A goes 5 to 6 for 1, C goes 3 to 0 for -3. B matches and is left out.
    EXPECT_EQ(payload.value("changes"),
              rt::Value(rt::List{InventoryCommands::inventoryChange(product("A", 6, 2), 1, 0),
                                 InventoryCommands::inventoryChange(product("C", 0, 3), -3, 0)}));
    const rt::List audits = payload.value("auditEntries").asList();
    ASSERT_EQ(audits.size(), 2);
    EXPECT_EQ(audits.at(0).asMap().value("productCode"), rt::Value("A"));
    EXPECT_EQ(audits.at(0).asMap().value("reason"), rt::Value("Stock count SC-1 (shop)"));
    EXPECT_EQ(audits.at(1).asMap().value("productCode"), rt::Value("C"));
    // C's warehouse keeps its 3, because an uncounted location is not set to zero.
    EXPECT_EQ(catalogue()[2], product("C", 0, 3));
}

TEST_F(StockCountsTest, AProductCountedAtBothLocationsGetsTwoAuditDocuments) {
    setCatalogue({product("A", 5, 2)});
    // Shop 5 to 4 and warehouse 2 to 6, in a single line of the count.
    const StockCount count = pendingCount(StockCountScope::both, {line("A", 5, 2, 4, 6)});
    runTask(counts.approveStockCount(count));

    // Both entries are about the same product and the same count. If their document ids were
    // equal, they could not exist as two documents.
    const rt::List audits = queued().at(0).payload.value("auditEntries").asList();
    ASSERT_EQ(audits.size(), 2);
    const rt::Map shop = audits.at(0).asMap();
    const rt::Map warehouse = audits.at(1).asMap();
    EXPECT_EQ(shop.value("reason"), rt::Value("Stock count SC-1 (shop)"));
    EXPECT_EQ(warehouse.value("reason"), rt::Value("Stock count SC-1 (warehouse)"));
    // Each id is the one the content hash gives the local entry, and they differ.
    EXPECT_NE(shop.value("documentId"), warehouse.value("documentId"));
    // The id is worked out again from the local entry, with the shop's at index 0 and the
    // warehouse's at index 1, so the command and the local log must name the same document.
    EXPECT_EQ(shop.value("documentId"), rt::Value(firestore_business_repository::normalizedBusinessChildId(
                                            "auditLog", auditLog()[0].toMap(), 0)));
    EXPECT_EQ(warehouse.value("documentId"), rt::Value(firestore_business_repository::normalizedBusinessChildId(
                                                 "auditLog", auditLog()[1].toMap(), 0)));
}

TEST_F(StockCountsTest, ChunksTheQueueCannotStoreAreTakenBack) {
    // 150 products counted one up: two commands. The first is stored, then the disk fails.
    QList<Product> many;
    for (int i = 0; i < 150; ++i) many.append(product(QStringLiteral("P%1").arg(i).toUtf8().constData(), 5, 0));
    setCatalogue(many);
    QList<StockCountLine> lines;
    for (const Product& p : catalogue()) lines.append(line(p.productCode.toUtf8().constData(), 5, 0, 6, std::nullopt));
    const StockCount count = pendingCount(StockCountScope::shop, lines);
    // The old entry must survive when entries of a failed chunk are removed, and it is part of the
    // total checked below.
    world.edit([&](BusinessWorkspace& b) { b.auditLog = {InventoryAuditEntry{.productCode = "OLD"}}; });
    // The disk fails once the first command is stored.
    int stored = 0;
    // The signal fires once the first command is stored. Writes fail from then on, so the
    // remaining 50 changes find no room in the queue.
    QObject::connect(&world.outbox.countsSignal(), &offline::OutboxCountsSignal::changed, [&] {
        ++stored;
        world.files->failWrites = true;
    });
    // The failure leaves the approval as an exception, which runTask passes on to the caller.
    EXPECT_THROW(runTask(counts.approveStockCount(count)), InventoryCommandNotQueued);

    // One signal means one stored command, so the second chunk did fail.
    EXPECT_EQ(stored, 1);
    world.files->failWrites = false;
    ASSERT_EQ(queued().size(), 1);
    // The first 100 keep their adjustment and audit entries; the other 50 are back at 5 without entries.
    for (int i = 0; i < 150; ++i) EXPECT_EQ(catalogue()[i].stockQuantity, i < 100 ? 6 : 5) << i;
    // 100 entries of the stored chunk plus the old one. The 50 entries of the failed chunk are
    // gone.
    EXPECT_EQ(auditLog().size(), 101);
    // The approval stands because part of it is already queued. When no command could be stored
    // the count goes back to review, as the next test shows.
    EXPECT_EQ(storedCounts()[0].status, StockCountStatus::approved);
    EXPECT_EQ(world.messages, QStringList{kInventoryCommandNotQueued});
}

TEST_F(StockCountsTest, AnApprovalWhoseFirstCommandCannotBeStoredReturnsToReview) {
    setCatalogue({product("A", 5, 2)});
    world.edit([&](BusinessWorkspace& b) { b.auditLog = {InventoryAuditEntry{.productCode = "OLD"}}; });
    const StockCount count = pendingCount(StockCountScope::both, {line("A", 5, 2, 4, 6)});
    // Writes fail from the start, so there is no stored chunk to keep and the approval is undone
    // completely.
    world.files->failWrites = true;
    EXPECT_THROW(runTask(counts.approveStockCount(count)), InventoryCommandNotQueued);
    world.files->failWrites = false;

    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(catalogue(), QList<Product>{product("A", 5, 2)});
    // Only the old entry is left, so undoing removes the approval's own entries and no others.
    EXPECT_EQ(auditLog().size(), 1);
    // The whole count is compared: status, approver and approval time must all be as they were
    // before.
    EXPECT_EQ(storedCounts()[0], count);
    // The count's record was not saved, so nothing stored elsewhere says that it was approved.
    EXPECT_TRUE(world.childSaves.isEmpty());
}

TEST_F(StockCountsTest, ALargeCountIsSplitIntoCommandsOfAHundredChanges) {
    QList<StockCountLine> lines;
    for (int i = 0; i < 250; ++i) {
        const QString code = QStringLiteral("P%1").arg(i);
        world.edit([&](BusinessWorkspace& b) { b.products.append(product(code, 10)); });
        // Each product is counted one below its 10, so all 250 lines lead to a change.
        lines.append(StockCountLine{.productCode = code, .expectedShop = 10, .countedShop = 9});
    }
    runTask(counts.approveStockCount(pendingCount(StockCountScope::shop, lines)));

    const QList<LocalInventoryCommand> entries = queued();
    ASSERT_EQ(entries.size(), 3);
    // 250 changes split into two full commands and a rest of 50.
    const qsizetype sizes[] = {100, 100, 50};
    for (int i = 0; i < 3; ++i) {
        const rt::List changes = entries[i].payload.value("changes").asList();
        ASSERT_EQ(changes.size(), sizes[i]);
        // Chunks keep the order of the lines, so they begin with P0, P100 and P200.
        EXPECT_EQ(changes.at(0).asMap().value("productCode"), rt::Value(QStringLiteral("P%1").arg(i * 100)));
        // Each command carries the audit entries of its own products only.
        EXPECT_EQ(entries[i].payload.value("auditEntries").asList().size(), sizes[i]);
    }
    // The whole workspace is saved once, after the last command, not once per chunk.
    EXPECT_EQ(world.saves, 1);
    // One message for the whole approval, however many commands it took.
    EXPECT_EQ(world.messages, QStringList{"Stock count approved and inventory reconciled."});
}

TEST_F(StockCountsTest, AFailedWorkspaceSaveStillQueuesEveryChunkAndKeepsTheApproval) {
    QList<StockCountLine> lines;
    for (int i = 0; i < 150; ++i) {
        const QString code = QStringLiteral("P%1").arg(i);
        world.edit([&](BusinessWorkspace& b) { b.products.append(product(code, 0, 4)); });
        lines.append(StockCountLine{.productCode = code, .expectedWarehouse = 4, .countedWarehouse = 5});
    }
    // The workspace save fails here, not the storing of commands. That difference decides whether
    // changes are taken back.
    world.saveSucceeds = false;
    runTask(counts.approveStockCount(pendingCount(StockCountScope::warehouse, lines)));
    // All 150 changes are queued, as 100 and 50, and none is undone.
    EXPECT_EQ(queued().size(), 2);
    EXPECT_EQ(world.saves, 1);
    // The last product belongs to the second chunk, so its 5 shows that this chunk was kept too.
    EXPECT_EQ(catalogue()[149], product("P149", 0, 5));
    EXPECT_EQ(storedCounts()[0].status, StockCountStatus::approved);
    // The count's own record is still handed over for saving, separately from the workspace.
    EXPECT_EQ(world.childSaves.size(), 1);
    EXPECT_EQ(world.messages, QStringList{"Count approved locally; cloud sync needs attention."});
}

TEST_F(StockCountsTest, ACountWithoutDifferencesReportsTheWorkspaceSave) {
    setCatalogue({product("A", 5, 2)});
    // With no command to queue, the workspace save is what can still fail, and its result must
    // reach the user.
    world.saveSucceeds = false;
    // Both counted figures equal the expected ones, so there is nothing to adjust.
    runTask(counts.approveStockCount(pendingCount(StockCountScope::both, {line("A", 5, 2, 5, 2)})));
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(world.saves, 1);
    // A count without variances is still put to the user before it is approved.
    EXPECT_EQ(confirmer.confirmations.last(),
              "Approve stock reconciliation? | 0 products have variances. Approval will adjust live inventory and "
              "create audit entries. | Approve");
    EXPECT_EQ(storedCounts()[0].status, StockCountStatus::approved);
    EXPECT_EQ(world.messages, QStringList{"Count approved locally; cloud sync needs attention."});
}

TEST_F(StockCountsTest, ApprovalIsRefusedWithoutRightsWhenStaleOrAlreadyDone) {
    setCatalogue({product("A", 5, 2), product("B", 7, 1)});
    const StockCount count =
        pendingCount(StockCountScope::both, {line("A", 5, 2, 3, 2), line("B", 7, 1, 7, std::nullopt)});
    // Taken by value, because catalogue() would show the changed stock after an approval.
    const QList<Product> before = catalogue();
    // Expects an empty audit log and an empty queue, so it can be used only up to the first
    // successful approval below.
    const auto expectNothingChanged = [&] {
        EXPECT_EQ(catalogue(), before);
        EXPECT_EQ(storedCounts()[0].status, StockCountStatus::pendingReview);
        EXPECT_TRUE(auditLog().isEmpty());
        EXPECT_TRUE(queued().isEmpty());
    };

    // A cashier, signed in or as the workspace role, may count but not approve.
    accounts::StaffAccess cashier;
    cashier.name = "Cal";
    cashier.role = "Cashier";
    setAccess(cashier);
    // The owner label does not help a signed-in cashier, because the user's own role comes first.
    setRoleLabel("Owner");
    EXPECT_FALSE(counts.canApproveStockCounts());
    runTask(counts.approveStockCount(count));
    setAccess(std::nullopt);
    // Now the label is what counts, and it refuses as well.
    setRoleLabel("Cashier");
    runTask(counts.approveStockCount(count));
    // One message for each of the two attempts.
    EXPECT_EQ(world.messages, QStringList(2, "Only an owner or manager can approve stock counts."));
    // The role is checked before the dialog, so a cashier is never asked to confirm.
    EXPECT_TRUE(confirmer.confirmations.isEmpty());
    expectNothingChanged();

    // Stock sold after the count, and a product gone from the catalogue.
    setAccess(accounts::StaffAccess::owner("u1", "ann@example.com", "Ann"));
    setRoleLabel("Owner");
    world.messages.clear();
    // A holds 4 where the count expected 5, and B is missing. Each makes one affected product,
    // hence the 2 in the message.
    setCatalogue({product("A", 4, 2)});
    runTask(counts.approveStockCount(count));
    EXPECT_EQ(world.messages, QStringList{"Stock changed after this count. Start a new count (2 affected)."});
    // The stock fits the count again, so the refusals have not used it up and it can still be
    // approved.
    setCatalogue(before);
    expectNothingChanged();

    // Declining the confirmation changes nothing.
    world.messages.clear();
    confirmer.confirmAnswer = false;
    runTask(counts.approveStockCount(count));
    // Declining is the user's own choice and gets no message.
    EXPECT_TRUE(world.messages.isEmpty());
    expectNothingChanged();
    confirmer.confirmAnswer = true;

    // Approved once; approving the same count again (the stored copy, or a
    // card's copy from before the approval) is silently left alone.
    runTask(counts.approveStockCount(count));
    // Shop 5 to 3. The warehouse was counted as the expected 2 and stays.
    EXPECT_EQ(catalogue()[0], product("A", 3, 2));
    const qsizetype confirmationsBefore = confirmer.confirmations.size();
    world.messages.clear();
    // With the shop back at 5 the check for changed stock would pass, so the approved status alone
    // has to stop the next two calls.
    world.edit([&](BusinessWorkspace& b) { b.products[0] = product("A", 5, 2); });  // as if restocked to the expected figure
    runTask(counts.approveStockCount(storedCounts()[0]));
    // This copy still says pending, so the status has to be read from the stored count and not
    // from the argument.
    runTask(counts.approveStockCount(count));
    EXPECT_EQ(catalogue()[0], product("A", 5, 2));
    // The one entry is A's first adjustment by -2. B matched and never had one.
    EXPECT_EQ(auditLog().size(), 1);
    EXPECT_EQ(queued().size(), 1);
    // No further dialog was opened, so the status is looked at before asking.
    EXPECT_EQ(confirmer.confirmations.size(), confirmationsBefore);
    EXPECT_TRUE(world.messages.isEmpty());
}

TEST_F(StockCountsTest, ACountApprovedWhileTheConfirmationWasOpenIsNotAppliedTwice) {
    setCatalogue({product("A", 5, 2)});
    const StockCount count = pendingCount(StockCountScope::shop, {line("A", 5, 2, 3, std::nullopt)});
    // A second approval finishes while the first one's confirmation is open.
    confirmer.duringConfirmation = [&] {
        confirmer.duringConfirmation = nullptr;
        runTask(counts.approveStockCount(count));
    };
    // This approval finds the count pending and asks, and the second one completes before the
    // answer comes back. The status must therefore be checked again after the confirmation.
    runTask(counts.approveStockCount(count));
    // One adjustment takes 5 to 3. Applying the -2 again would show as a stock of 1, or as a
    // second audit entry and command.
    EXPECT_EQ(catalogue()[0], product("A", 3, 2));
    EXPECT_EQ(auditLog().size(), 1);
    EXPECT_EQ(queued().size(), 1);
    // The single message belongs to the approval that went through. The other one ends without a
    // word.
    EXPECT_EQ(world.messages, QStringList{"Stock count approved and inventory reconciled."});
}

}  // namespace

}  // namespace quorvel_app::inventory
