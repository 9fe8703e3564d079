/*
 * Exercises transactions whose function reads documents, queues writes and returns a code that
 * decides whether they are committed. A document that changes between the read and the commit
 * makes the function run again, so the tests count attempts and force conflicts by writing from
 * outside the transaction. The functions capture locals by reference and can run on another
 * thread, so each test waits for the returned future before it checks its counters and the stored
 * data.
 */
#include "cloud_sdk_fixture.h"

#include <future>

using namespace cloud_sdk_testing;

namespace {

// Gives 0 for a missing document; an existing one must have the stock field, as the result is
// dereferenced. It uses EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value.
std::int64_t stock(Transaction& transaction, const DocumentReference& doc) {
    ErrorCode error = ErrorCode::Unknown;
    const DocumentSnapshot snapshot = transaction.get(doc, &error);
    EXPECT_EQ(error, ErrorCode::Ok);
    return snapshot.exists() ? snapshot.get(k("stock"))->asInt() : 0;
}
}  // namespace

TEST_F(CloudTest, TransactionRetriesAfterAConflictingWrite) {
    auto doc = db->document(k("products/p1"));
    ok(doc.set({{k("stock"), I(10)}}));
    auto other = secondConnection();

    std::atomic<int> attempts{0};
    const Future<void> done = db->runTransaction([&](Transaction& t, QString&) {
        const int attempt = ++attempts;
        const std::int64_t seen = stock(t, doc);
        // Another terminal sells 3 between this attempt's read and its commit.
        if (attempt == 1) ok(other->document(k("products/p1")).update(MapFieldValue{{k("stock"), FieldValue::increment(std::int64_t(-3))}}));
        // Writes an absolute number, so a lost update would show. Attempt 1 reads 10 and queues 9,
        // but the other connection has made it 7; attempt 2 reads 7 and stores 6.
        t.update(doc, MapFieldValue{{k("stock"), I(seen - 1)}});
        return ErrorCode::Ok;
    });
    ok(done);
    EXPECT_EQ(attempts.load(), 2);
    EXPECT_EQ(read(k("products/p1")).at(k("stock")), I(6));
}

TEST_F(CloudTest, TransactionThatGivesUpCommitsNothing) {
    auto doc = db->document(k("products/p1"));
    ok(doc.set({{k("stock"), I(10)}}));

    // The function itself ends the transaction with an error.
    const Future<void> aborted = db->runTransaction([&](Transaction& t, QString& message) {
        // Only queued: the returned error discards it, so stock stays at 10 rather than 0.
        t.update(doc, MapFieldValue{{k("stock"), I(0)}});
        message = k("not enough stock");
        return ErrorCode::Aborted;
    });
    EXPECT_EQ(failure(aborted), ErrorCode::Aborted);
    EXPECT_EQ(aborted.errorMessage(), k("not enough stock"));
    EXPECT_EQ(read(k("products/p1")).at(k("stock")), I(10));

    // Every attempt conflicts: after the last one the transaction fails as aborted.
    std::atomic<int> attempts{0};
    const Future<void> exhausted = db->runTransaction(TransactionOptions{3}, [&](Transaction& t, QString&) {
        ++attempts;
        const std::int64_t seen = stock(t, doc);
        // Goes through db and not through t, so it is stored at once, even though the attempt then
        // fails. Coming after the read, it makes each of the three attempts conflict, which leaves
        // sold at 3 and stock at 10, never 110.
        ok(db->document(k("products/p1")).update(MapFieldValue{{k("sold"), FieldValue::increment(std::int64_t(1))}}));
        t.set(doc, {{k("stock"), I(seen + 100)}});
        return ErrorCode::Ok;
    });
    EXPECT_EQ(failure(exhausted), ErrorCode::Aborted);
    EXPECT_EQ(attempts.load(), 3);
    EXPECT_EQ(read(k("products/p1")), (MapFieldValue{{k("stock"), I(10)}, {k("sold"), I(3)}}));

    // A missing document read and then created elsewhere is a conflict too.
    auto fresh = db->document(k("products/new"));
    std::atomic<int> freshAttempts{0};
    ok(db->runTransaction([&](Transaction& t, QString&) {
        const bool first = ++freshAttempts == 1;
        // Attempt 1 sees no document and queues 50, but the direct write creates it with 1.
        // Attempt 2 finds it, queues nothing and commits, so the 1 stays.
        const bool exists = t.get(fresh).exists();
        if (first) ok(fresh.set({{k("stock"), I(1)}}));
        if (!exists) t.set(fresh, {{k("stock"), I(50)}});
        return ErrorCode::Ok;
    }));
    EXPECT_EQ(freshAttempts.load(), 2);
    EXPECT_EQ(read(k("products/new")).at(k("stock")), I(1));
}

TEST_F(CloudTest, TransactionFunctionMayWaitForAnotherThread) {
    // As the host bridge does: the function announces the attempt, another thread
    // reads within the transaction and hands over the writes, the function applies them.
    auto doc = db->document(k("products/p1"));
    ok(doc.set({{k("stock"), I(4)}}));
    std::promise<Transaction*> started;
    std::promise<std::int64_t> decided;
    auto decision = decided.get_future();
    const Future<void> done = db->runTransaction([&](Transaction& t, QString&) {
        started.set_value(&t);
        // Blocks until the test thread has read and decided, which keeps t alive while that thread
        // uses the pointer. The promises can be set only once, so this function relies on a single
        // attempt; nothing else writes the document here.
        const std::int64_t newStock = decision.get();
        t.set(doc, {{k("stock"), I(newStock)}}, SetOptions::merge());
        return ErrorCode::Ok;
    });
    Transaction* transaction = started.get_future().get();
    ErrorCode error = ErrorCode::Unknown;
    const DocumentSnapshot snapshot = transaction->get(doc, &error);  // from this thread
    ASSERT_EQ(error, ErrorCode::Ok);
    decided.set_value(snapshot.get(k("stock"))->asInt() - 1);
    ok(done);
    EXPECT_EQ(read(k("products/p1")).at(k("stock")), I(3));
}

TEST_F(CloudTest, TransactionReadsComeBeforeWrites) {
    auto doc = db->document(k("products/p1"));
    ErrorCode lateRead = ErrorCode::Ok;
    QString lateMessage;
    const Future<void> done = db->runTransaction([&](Transaction& t, QString&) {
        t.set(doc, {{k("stock"), I(1)}});
        // The refused read yields an invalid snapshot but does not end the transaction: the
        // function returns Ok and the earlier set is committed.
        EXPECT_FALSE(t.get(doc, &lateRead, &lateMessage).isValid());
        return ErrorCode::Ok;
    });
    ok(done);
    EXPECT_EQ(lateRead, ErrorCode::InvalidArgument);
    EXPECT_FALSE(lateMessage.isEmpty());

    // A write that can never work fails the transaction without retrying it.
    std::atomic<int> attempts{0};
    const Future<void> invalid = db->runTransaction([&](Transaction& t, QString&) {
        ++attempts;
        t.set(doc, {{k("stock"), FieldValue::deleteField()}});
        return ErrorCode::Ok;
    });
    EXPECT_EQ(failure(invalid), ErrorCode::InvalidArgument);
    EXPECT_EQ(attempts.load(), 1);
    const Future<void> missing = db->runTransaction([&](Transaction& t, QString&) {
        t.update(db->document(k("products/none")), MapFieldValue{{k("stock"), I(1)}});
        return ErrorCode::Ok;
    });
    EXPECT_EQ(failure(missing), ErrorCode::NotFound);
    EXPECT_EQ(read(k("products/p1")).at(k("stock")), I(1));
}
