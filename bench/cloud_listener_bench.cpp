// Live listeners of the local cloud database on a collection of 100,000
// documents: how long one write takes to reach a listener, and what the
// listener adds to the cost of a write.
#include "platform/cloud_sdk/firestore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

using namespace cloud_sdk;

namespace {

constexpr int kDocuments = 100'000;

QString k(const char* key) { return QString::fromLatin1(key); }
QString saleId(int i) { return QStringLiteral("sale-%1").arg(i, 6, 10, QLatin1Char('0')); }

MapFieldValue sale(int i) {
    return {
        {k("amount"), FieldValue::fromDouble(5.0 + (i * 7919) % 10000 / 100.0)},
        {k("title"), FieldValue::fromString(QStringLiteral("Order %1").arg(i))},
        {k("timestamp"), FieldValue::fromTimestamp({1'700'000'000 + i, 0})},
    };
}

void await(Future<void> future) {
    future.wait();
    if (future.errorCode() != ErrorCode::Ok) {
        fprintf(stderr, "cloud operation failed: %s\n", future.errorMessage().toUtf8().constData());
        std::abort();
    }
}

struct Cloud {
    QTemporaryDir dir;
    std::shared_ptr<Firestore> db;

    Cloud() {
        qputenv("QUORVEL_CLOUD_DIR", dir.path().toUtf8());
        AppOptions options;
        options.apiKey = k("bench");
        options.appId = k("1:bench:app");
        options.projectId = k("listener-bench");
        db = Firestore::getInstance(App::createService(options, k("listener-bench")));
        for (int start = 0; start < kDocuments; start += 500) {
            WriteBatch batch = db->batch();
            for (int i = start; i < start + 500; ++i) batch.set(sales().document(saleId(i)), sale(i));
            await(batch.commit());
        }
    }
    static Cloud& instance() {
        static Cloud cloud;
        return cloud;
    }
    CollectionReference sales() { return db->collection(k("businesses/b1/sales")); }
};

// Counts snapshots and lets the benchmark wait for the next one.
struct Waiter {
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t snapshots = 0;

    QuerySnapshotListener callback() {
        return [this](const QuerySnapshot&, ErrorCode, const QString&) {
            std::lock_guard lock(mutex);
            ++snapshots;
            changed.notify_all();
        };
    }
    void waitFor(std::int64_t count) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return snapshots >= count; });
    }
};

// One write, until the listener has its snapshot: the whole collection, or
// the newest 100 by timestamp (the live sales of a shop).
void listenerLatency(benchmark::State& state, const Query& query) {
    Cloud& cloud = Cloud::instance();
    Waiter waiter;
    ListenerRegistration registration = query.addSnapshotListener(waiter.callback());
    waiter.waitFor(1);
    std::int64_t expected = 1;
    int next = kDocuments;
    for (auto _ : state) {
        await(cloud.sales().document(saleId(next)).set(sale(next)));
        waiter.waitFor(++expected);
        ++next;
    }
    registration.remove();
    // Leave the collection as it was for the next benchmark.
    for (int i = kDocuments; i < next; i += 400) {
        WriteBatch batch = cloud.db->batch();
        for (int j = i; j < std::min(next, i + 400); ++j) batch.deleteDocument(cloud.sales().document(saleId(j)));
        await(batch.commit());
    }
}

void BM_WriteToWholeCollectionListener(benchmark::State& state) {
    listenerLatency(state, Cloud::instance().sales());
}
BENCHMARK(BM_WriteToWholeCollectionListener)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

void BM_WriteToNewestSalesListener(benchmark::State& state) {
    listenerLatency(state, Cloud::instance().sales().orderBy(k("timestamp"), Query::Direction::Descending).limit(100));
}
BENCHMARK(BM_WriteToNewestSalesListener)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// A write elsewhere in the same database, with and without a listener on the
// big collection: what a listener costs the writes of others.
void writeElsewhere(benchmark::State& state, bool listening) {
    Cloud& cloud = Cloud::instance();
    Waiter waiter;
    ListenerRegistration registration;
    if (listening) {
        registration = cloud.sales().addSnapshotListener(waiter.callback());
        waiter.waitFor(1);
    }
    int next = 0;
    for (auto _ : state) {
        await(cloud.db->collection(k("businesses/b1/products")).document(QStringLiteral("p%1").arg(next % 1000)).set(sale(next)));
        ++next;
    }
}

void BM_WriteElsewhereWithoutListener(benchmark::State& state) { writeElsewhere(state, false); }
BENCHMARK(BM_WriteElsewhereWithoutListener)->Unit(benchmark::kMillisecond)->Iterations(500)->UseRealTime();

void BM_WriteElsewhereWithListener(benchmark::State& state) { writeElsewhere(state, true); }
BENCHMARK(BM_WriteElsewhereWithListener)->Unit(benchmark::kMillisecond)->Iterations(500)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
