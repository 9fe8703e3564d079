// Throughput of the local cloud database with 100,000 sale documents: the
// shared cloud of a busy shop, read and queried by every terminal.
#include "platform/cloud_sdk/firestore.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace cloud_sdk;

namespace {

constexpr int kDocuments = 100'000;

QString k(const char* key) { return QString::fromLatin1(key); }
QString saleId(int i) { return QStringLiteral("sale-%1").arg(i, 6, 10, QLatin1Char('0')); }

MapFieldValue sale(int i) {
    return {
        {k("total"), FieldValue::fromDouble(5.0 + (i * 7919) % 10000 / 100.0)},
        {k("items"), FieldValue::fromInt(1 + i % 12)},
        {k("status"), FieldValue::fromString(i % 10 == 0 ? k("open") : k("closed"))},
        {k("cashier"), FieldValue::fromString(QStringLiteral("cashier-%1").arg(i % 25))},
        {k("createdAt"), FieldValue::fromTimestamp({1'700'000'000 + i, 0})},
        {k("payments"), FieldValue::fromArray({FieldValue::fromString(i % 3 ? k("cash") : k("card"))})},
    };
}

void check(ErrorCode code, const QString& message) {
    if (code != ErrorCode::Ok) {
        fprintf(stderr, "cloud operation failed: %s\n", message.toUtf8().constData());
        std::abort();
    }
}

template <typename T>
T await(Future<T> future) {
    future.wait();
    check(future.errorCode(), future.errorMessage());
    return *future.result();
}

void await(Future<void> future) {
    future.wait();
    check(future.errorCode(), future.errorMessage());
}

// One database file for the whole run, filled once.
struct Cloud {
    QTemporaryDir dir;
    std::shared_ptr<Firestore> db;
    bool filled = false;

    Cloud() {
        qputenv("QUORVEL_CLOUD_DIR", dir.path().toUtf8());
        AppOptions options;
        options.apiKey = k("bench");
        options.appId = k("1:bench:app");
        options.projectId = k("bench-project");
        db = Firestore::getInstance(App::create(options, k("bench")));
    }

    static Cloud& instance() {
        static Cloud cloud;
        return cloud;
    }

    CollectionReference sales() { return db->collection(k("shops/s1/sales")); }

    void fill() {
        if (filled) return;
        for (int start = 0; start < kDocuments; start += 500) {
            WriteBatch batch = db->batch();
            for (int i = start; i < start + 500; ++i) batch.set(sales().document(saleId(i)), sale(i));
            await(batch.commit());
        }
        filled = true;
    }
};

// 100,000 documents written in batches of 500 (one SQLite transaction each).
void BM_SetBatched(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    for (auto _ : state) {
        cloud.filled = false;
        cloud.fill();
    }
    state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_SetBatched)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Single-document sets, each its own commit, issued back to back.
void BM_SetSingle(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    int next = 0;
    for (auto _ : state) {
        Future<void> last;
        for (int i = 0; i < 10'000; ++i, ++next) last = cloud.sales().document(saleId(next % kDocuments)).set(sale(next));
        await(last);
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_SetSingle)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Reads of single documents by id, with their fields decoded.
void BM_Get(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    int next = 0;
    for (auto _ : state) {
        std::vector<Future<DocumentSnapshot>> reads;
        reads.reserve(10'000);
        for (int i = 0; i < 10'000; ++i, next += 7919) reads.push_back(cloud.sales().document(saleId(next % kDocuments)).get());
        for (auto& read : reads) benchmark::DoNotOptimize(await(read).data().size());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Get)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void runQuery(benchmark::State& state, const Query& query, bool fullScan = true) {
    size_t rows = 0;
    for (auto _ : state) {
        const QuerySnapshot snapshot = await(query.get());
        rows = snapshot.size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["documents"] = static_cast<double>(rows);
    if (fullScan)
        state.counters["scanned/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kDocuments,
                                                         benchmark::Counter::kIsRate);
}

// A filter that matches a tenth of the collection (full scan, 10,000 results).
void BM_QueryEquality(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    runQuery(state, cloud.sales().where(FieldPath{k("status")}, Operator::Equal, FieldValue::fromString(k("open"))));
}
BENCHMARK(BM_QueryEquality)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The 50 largest sales: full scan and sort.
void BM_QueryOrderByLimit(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    runQuery(state, cloud.sales().orderBy(k("total"), Query::Direction::Descending).limit(50));
}
BENCHMARK(BM_QueryOrderByLimit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A range on one cashier's sales with a cursor.
void BM_QueryRangeWithCursor(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    runQuery(state, cloud.sales()
                        .where(FieldPath{k("cashier")}, Operator::Equal, FieldValue::fromString(k("cashier-7")))
                        .orderBy(k("createdAt"))
                        .startAfter({FieldValue::fromTimestamp({1'700'050'000, 0})})
                        .limit(100));
}
BENCHMARK(BM_QueryRangeWithCursor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The first page in id order: the scan stops at the limit.
void BM_QueryFirstPage(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    runQuery(state, cloud.sales().limit(100), false);
}
BENCHMARK(BM_QueryFirstPage)->Unit(benchmark::kMicrosecond)->Iterations(200)->UseRealTime();

// Every document of the collection, decoded.
void BM_QueryAllDecoded(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    size_t fields = 0;
    for (auto _ : state) {
        const QuerySnapshot snapshot = await(cloud.sales().get());
        for (const auto& doc : snapshot.documents()) fields += doc.data().size();
    }
    benchmark::DoNotOptimize(fields);
    state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_QueryAllDecoded)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Count(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    const AggregateQuery count =
        cloud.sales().where(FieldPath{k("total")}, Operator::GreaterThan, FieldValue::fromInt(50)).count();
    std::int64_t n = 0;
    for (auto _ : state) n = await(count.get()).count();
    state.counters["count"] = static_cast<double>(n);
}
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
