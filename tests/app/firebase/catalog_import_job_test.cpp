/*
 * Tests a catalogue import that runs as a job in the cloud: the repository writes the products in
 * chunks below the business, and the call polls the job until it has ended. The fixture drives the
 * call on a fake clock and hands each poll to the test, which plays the cloud's side by running a
 * processor, writing a status, failing reads or moving time on. The last test looks at how
 * products are split into chunks and at input that is refused before a job exists.
 */
#include "platform/cloud_processing/cloud_processor.h"
#include "tests/app/firebase/repository_test_fixture.h"

#include <QEventLoop>

namespace quorvel_app::firebase {

using namespace repository_testing;

namespace {

// The number is padded to six digits, so the last of 150 products is SKU-000149. A positive
// descriptionBytes adds a description of that many ASCII letters, one byte each in UTF-8, which
// lets a test reach a size limit with few products.
rt::List products(int count, int descriptionBytes = 0) {
    rt::List list;
    for (int i = 0; i < count; ++i) {
        rt::Map map = product(QStringLiteral("SKU-%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral("Item %1").arg(i), 2.0);
        if (descriptionBytes > 0) map.insert("description", QString(descriptionBytes, QLatin1Char('x')));
        list.append(map);
    }
    return list;
}

}  // namespace

class CatalogImportJobTest : public RepositoryTest {
protected:
    void SetUp() override {
        RepositoryTest::SetUp();
        sdk = cloud().direct().sdkFirestore();
        cloud().set("businesses/b1", {{"name", "Corner Shop"}, {"ownerId", kOwner}});
    }

    // Runs the import; before each poll's wait ends, `beforePoll` plays the
    // cloud's side. Progress reports are collected.
    CatalogImportResult runImport(rt::List items, std::function<void(int poll)> beforePoll) {
        auto task = repository->submitCatalogImport(
            kBusiness, [this](int completed, int total) { progress.emplace_back(completed, total); }, std::move(items),
            kOwner);
        int polls = 0;
        QEventLoop loop;
        bool done = false;
        std::exception_ptr error;
        std::optional<CatalogImportResult> result;
        // The lambda needs a name that outlives the coroutine: a suspended frame reads its
        // captures through the lambda object, so calling a temporary in place would leave it
        // without them.
        auto wrapper = [&]() -> QCoro::Task<> {
            try {
                result = co_await std::move(task);
            } catch (...) {
                // The exception is kept so that the lines below still run and end the loop.
                // runImport throws it again afterwards, which lets a test expect it directly.
                error = std::current_exception();
            }
            done = true;
            loop.quit();
        };
        auto running = wrapper();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            // Without a pending timer the import is busy rather than waiting for its next poll.
            // Moving the clock then would spend fake time without releasing a poll, and the poll
            // number would run ahead.
            if (clock.pendingTimers() == 0) return;
            // Polls count from 1. The hook runs before the clock moves, so what it writes is in
            // place when the released poll reads the job.
            if (beforePoll) beforePoll(++polls);
            clock.advance(FirestoreBusinessRepository::kImportPollInterval);
        });
        tick.start(1);
        // The guard counts real time, not the fake clock's, so a stuck import fails after 20
        // seconds.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(20'000);
        // A call that ended without suspending has already called quit on a loop that was not
        // running, which does nothing; exec would then wait for the guard.
        if (!done) loop.exec();
        if (!done) throw rt::TimeoutException(QStringLiteral("the import did not end"));
        if (error) std::rethrow_exception(error);
        return *result;
    }

    QString onlyJobPath() {
        const auto jobs = cloud().readAll("businesses/b1/catalogImports");
        EXPECT_EQ(jobs.size(), 1u);
        return jobs.empty() ? QString() : jobs.front().path();
    }

    std::shared_ptr<cloud_sdk::Firestore> sdk;
    std::vector<std::pair<int, int>> progress;
};

// The products go to the cloud in chunks, the processing imports them, and
// the call reports its counts.
TEST_F(CatalogImportJobTest, ProductsTravelInChunksAndTheProcessedCountsComeBack) {
    cloud_processing::CloudProcessor processor(cloud().cloudSide().sdkFirestore());
    const CatalogImportResult result = runImport(products(150), [&](int poll) {
        // The first poll finds the job untouched and reports {0, 2}, the second finds it done and
        // reports {2, 2}. Progress counts chunks, not products: 150 products make one chunk of 100
        // and one of 50.
        if (poll == 2) processor.processWaiting();
    });
    EXPECT_EQ(result, (CatalogImportResult{150, 0}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 2}, {2, 2}}));
    const QString job = onlyJobPath();
    const std::optional<rt::Map> data = cloud().read(job);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->value("totalChunks"), rt::Value(qint64(2)));
    EXPECT_EQ(cloud().readAll(job + "/chunks").size(), 2u);
    // SKU-000149 is the last product, so finding it shows that the second chunk was imported too.
    EXPECT_TRUE(cloud().read("businesses/b1/products/" +
                             firestore_business_repository::normalizedBusinessChildId("products", product("SKU-000149", "x", 1), 0)));
}

TEST_F(CatalogImportJobTest, AFailedJobEndsTheCallWithTheProcessingsText) {
    EXPECT_THROW(
        {
            try {
                runImport(products(3), [&](int poll) {
                    // Merging keeps the job's other fields; a plain set would replace the whole
                    // document.
                    if (poll == 1)
                        runTask(cloud().document(onlyJobPath()).set(
                            {{"status", "failed"}, {"error", "The user clerk may not work in business b1."}},
                            cloud_client::SetOptions::mergeAll()));
                });
            } catch (const rt::StateError& error) {
                EXPECT_EQ(error.message(), QStringLiteral("The user clerk may not work in business b1."));
                // Thrown on so that the outer EXPECT_THROW still sees an exception and can check
                // its type.
                throw;
            }
        },
        rt::StateError);
    EXPECT_LT(clock.nowUtc(), day(10).addSeconds(60)) << "no waiting for the deadline";
}

// A poll read that fails for a passing reason is tried again; the job completes.
TEST_F(CatalogImportJobTest, PassingPollFailuresAreTriedAgainUntilTheJobEnds) {
    cloud_processing::CloudProcessor processor(cloud().cloudSide().sdkFirestore());
    const CatalogImportResult result = runImport(products(5), [&](int poll) {
        // The job is processed only at the third poll, so a result shows that the call went on
        // polling after the failures.
        if (poll <= 2) sdk->injectError(onlyJobPath(), cloud_sdk::ErrorCode::Unavailable);
        if (poll == 3) processor.processWaiting();
    });
    EXPECT_EQ(result, (CatalogImportResult{5, 0}));
}

TEST_F(CatalogImportJobTest, AJobNobodyFinishesTimesOutAfterTenMinutes) {
    try {
        runImport(products(1), [&](int poll) {
            // The tick adds the poll interval on top of these ten minutes, so the deadline has
            // passed when the first wait ends.
            if (poll == 1) clock.advance(std::chrono::minutes(10));
        });
        FAIL() << "the import should time out";
    } catch (const rt::TimeoutException& error) {
        // The guard in runImport throws the same type, so the text has to show that the import
        // itself gave up.
        EXPECT_TRUE(error.message().endsWith(QStringLiteral(" did not finish in 10 minutes."))) << error.message().toStdString();
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("Catalog import import-")));
    }
}

// Chunks hold at most 100 products and stay well below the document limit;
// a product that could never fit stops the import before anything is written.
TEST_F(CatalogImportJobTest, ChunksAreBoundedByCountAndBySize) {
    struct Case {
        int count;
        int descriptionBytes;
        std::vector<qsizetype> sizes;
    };
    // The first three cases are cut by count: 101 products give 100 and 1. The last is cut by
    // size: five descriptions of 100,000 bytes make about 500,000, roughly half of Firestore's 1
    // MiB document limit, so 30 products need six chunks.
    for (const Case& c : std::vector<Case>{{1, 0, {1}}, {100, 0, {100}}, {101, 0, {100, 1}}, {30, 100'000, {5, 5, 5, 5, 5, 5}}}) {
        std::vector<qsizetype> sizes;
        for (const rt::List& chunk : FirestoreBusinessRepository::importChunks(products(c.count, c.descriptionBytes)))
            sizes.push_back(chunk.size());
        EXPECT_EQ(sizes, c.sizes) << c.count << " products of " << c.descriptionBytes << " bytes";
    }

    // The refused inputs are an empty list, 5001 products, and one product whose description alone
    // has 1,126,400 bytes, more than the 1,048,576 of a whole document.
    for (rt::List items : {rt::List(), products(5001), products(1, 1100 * 1024)}) {
        EXPECT_THROW(runTask(repository->submitCatalogImport(kBusiness, {}, items, kOwner)), BusinessArgumentError);
    }
    EXPECT_TRUE(cloud().readAll("businesses/b1/catalogImports").empty());
}

}  // namespace quorvel_app::firebase
