/*
 * Runs catalogue imports through the real processor against a test database. A test writes a job
 * document and its chunk documents as the signed-in user, lets `processAll` handle what waits,
 * then reads back the job's status and counters and the products. Each `processAll` builds a new
 * processor, so what carries over between two passes is what the database holds and the shared
 * fake clock.
 */
#include "tests/platform/cloud_processing/processing_fixture.h"

using namespace processing_testing;

namespace {

// The number goes in as 16 lower-case hex digits padded with zeros, so 10 gives
// "pr-000000000000000a".
QString productId(int i) { return QStringLiteral("pr-%1").arg(i, 16, 16, QLatin1Char('0')); }

MapFieldValue importedProduct(int i) {
    const QByteArray code = QStringLiteral("SKU-%1").arg(i).toUtf8();
    return {{k("name"), S(code.constData())}, {k("productCode"), S(code.constData())}, {k("stockQuantity"), I(5)},
            {k("sellingPrice"), D(9.5)}};
}

}  // namespace

class ImportTest : public ProcessingTest {
protected:
    // The job and its chunks of 100, as the repository writes them; the job
    // names `userId`, whoever is signed in writes it.
    DocumentReference writeJob(const char* jobId, int products, int chunksWritten = -1, const char* userId = "owner-1") {
        // Rounds up, so that a last partial chunk counts: 150 products give 249 / 100 = 2 chunks,
        // 250 give 3.
        const int chunks = (products + 99) / 100;
        const DocumentReference job = child(k("catalogImports"), k(jobId));
        ok(job.set({{k("jobId"), S(jobId)}, {k("businessId"), S("b1")}, {k("userId"), S(userId)},
                    {k("status"), S("pending")}, {k("totalProducts"), I(products)}, {k("totalChunks"), I(chunks)},
                    {k("completedChunks"), I(0)}, {k("importedCount"), I(0)}, {k("rejectedCount"), I(0)},
                    {k("createdAt"), FieldValue::serverTimestamp()}}));
        // A negative `chunksWritten` writes them all. A smaller number leaves the job short, since
        // `totalChunks` above still names the full count.
        for (int c = 0; c < (chunksWritten < 0 ? chunks : chunksWritten); ++c) {
            std::vector<FieldValue> items;
            // The last chunk stops at the product count: for 150 products chunk 1 holds rows 100
            // to 149.
            for (int i = c * 100; i < std::min(products, c * 100 + 100); ++i)
                items.push_back(M({{k("productId"), S(productId(i).toUtf8().constData())}, {k("product"), M(importedProduct(i))}}));
            ok(job.collection(k("chunks")).document(QStringLiteral("%1").arg(c, 3, 10, QLatin1Char('0'))).set(
                {{k("jobId"), S(jobId)}, {k("status"), S("pending")}, {k("products"), A(items)}}));
        }
        return job;
    }
};

TEST_F(ImportTest, JobChunksBecomeProductsAndTheJobCompletes) {
    // An existing product keeps the stock the processing owns; a malformed row is rejected.
    ok(child(k("products"), productId(3)).set({{k("name"), S("Old")}, {k("stockQuantity"), I(40)}}));
    const DocumentReference job = writeJob("import-1", 150);
    // Replaces the 50 rows of the second chunk with a single bad one. That is why the job below
    // ends at 100 imported and 1 rejected, not at 150 rows.
    ok(cloud->document(job.path() + k("/chunks/001")).update(MapFieldValue{
        {k("products"), A({M({{k("productId"), S("../../../x")}, {k("product"), M(importedProduct(1))}})})}}));

    // The job counts once in the report, however many chunks it has.
    EXPECT_EQ(processAll().confirmed, 1);
    const MapFieldValue result = data(job);
    EXPECT_EQ(text(result, "status"), k("completed"));
    EXPECT_EQ(integer(result, "completedChunks"), 2);
    EXPECT_EQ(integer(result, "importedCount"), 100);
    EXPECT_EQ(integer(result, "rejectedCount"), 1);
    EXPECT_EQ(text(data(job.collection(k("chunks")).document(k("000"))), "status"), k("completed"));
    const MapFieldValue existing = data(child(k("products"), productId(3)));
    EXPECT_EQ(text(existing, "name"), k("SKU-3"));
    EXPECT_EQ(integer(existing, "stockQuantity"), 40);
    EXPECT_EQ(integer(data(child(k("products"), productId(7))), "stockQuantity"), 5);
    EXPECT_TRUE(data(child(k("products"), productId(7))).at(k("_syncUpdatedAt")).isTimestamp());
}

// The importing user is who wrote the job, not the userId it names; a user
// whose product permission was taken away after writing it imports nothing.
TEST_F(ImportTest, AJobOfAUserWhoMayNotEditProductsFails) {
    const DocumentReference clerk = cloud->document(k("business_members/clerk"));
    ok(clerk.set({{k("ownerId"), S("owner-1")}, {k("businessIds"), A({S("b1")})}, {k("permissions"), A({S("products")})}}));
    // From here `app` writes as the clerk, so the job below is the clerk's although it names
    // owner-1.
    testing_support::signInWithIssuedToken(app, k("clerk"));
    const DocumentReference job = writeJob("import-2", 10, -1, "owner-1");
    // The permission must go only after the job is written, so that the refusal comes from the
    // processing and not from the write.
    ok(clerk.update(MapFieldValue{{k("permissions"), A({S("pointOfSale")})}}));
    EXPECT_EQ(processAll().failed, 1);
    const MapFieldValue result = data(job);
    EXPECT_EQ(text(result, "status"), k("failed"));
    EXPECT_EQ(text(result, "error"), k("The user clerk may not do this work in business b1."));
    EXPECT_FALSE(exists(child(k("products"), productId(0))));
}

TEST_F(ImportTest, AJobWhoseChunksDoNotArriveFailsAfterTheGraceTime) {
    const DocumentReference job = writeJob("import-3", 250, 1);
    // `createdAt` is a real server time, so the fake clock has to leave its fixed start and begin
    // at the present, here in microseconds.
    clock.setNow(rt::DateTime::utc(QDateTime::currentMSecsSinceEpoch() * 1000));
    EXPECT_EQ(processAll().waiting, 1);
    EXPECT_EQ(integer(data(job), "completedChunks"), 1);
    EXPECT_EQ(text(data(job), "status"), k("pending"));

    // Only the fake clock moves. Two of the three chunks are still absent, and the same job now
    // fails instead of waiting.
    clock.advance(std::chrono::minutes(11));
    EXPECT_EQ(processAll().failed, 1);
    EXPECT_EQ(text(data(job), "error"), k("The import did not arrive completely. Import the workbook again."));
}
