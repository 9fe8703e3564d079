// Throughput of the local cloud database with 100,000 sale documents: the
// shared cloud of a busy shop, read and queried by every terminal; and a
// terminal's sale from its submission until the cloud confirmed it.
#include "platform/cloud_processing/cloud_processor.h"
#include "platform/cloud_sdk/firestore.h"
#include "tests/support/issued_sign_in.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace cloud_sdk;

namespace {

// Times the local cloud database from two sides: direct reads, writes and queries on one large
// sales collection, and a shop's staff terminal whose submitted sales a processor confirms. Both
// sides share a single database in a temporary folder, created on first use and kept for the whole
// run. The benchmarks on the sales collection call fill() before they measure, so each of them can
// be run alone through a filter, and the first to need the documents writes them. Work is issued
// as futures; await() blocks on one and ends the program on an error, so a failed operation it
// waits on never passes as a fast one.
constexpr int kDocuments = 100'000;

QString k(const char* key) { return QString::fromLatin1(key); }
// Padding to six digits makes text order equal number order: 42 gives sale-000042, which sorts
// before sale-000100. This holds for indices below 1,000,000.
QString saleId(int i) { return QStringLiteral("sale-%1").arg(i, 6, 10, QLatin1Char('0')); }

// The fields depend on the index alone, so a rewrite with the same index stores the same content.
// The product is taken modulo 10,000 as an integer before the division: index 3 gives 23757, then
// 3757, then a total of 42.57. Totals run from 5.00 to 104.99, and because 7919 shares no factor
// with 10,000, any 10,000 consecutive indices take each value once. The multiplication fits a
// 32-bit int up to index 271,181.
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

// The check has to come before the dereference, since a result is only read once the operation is
// known to have succeeded.
template <typename T>
T await(Future<T> future) {
    future.wait();
    check(future.errorCode(), future.errorMessage());
    return *future.result();
}

// Future<void> carries no value to return, so it needs its own overload; being no template, it is
// preferred over the one above.
void await(Future<void> future) {
    future.wait();
    check(future.errorCode(), future.errorMessage());
}

// One database file for the whole run, filled once.
struct Cloud {
    // Declared before db so that it is destroyed after it: the folder is removed only once this
    // handle on the database has been released.
    QTemporaryDir dir;
    std::shared_ptr<Firestore> db;
    bool filled = false;

    Cloud() {
        // The folder has to be in the environment before the database is opened below, so that its
        // files land in the temporary folder.
        qputenv("QUORVEL_CLOUD_DIR", dir.path().toUtf8());
        AppOptions options;
        options.apiKey = k("bench");
        options.appId = k("1:bench:app");
        options.projectId = k("bench-project");
        db = Firestore::getInstance(App::createService(options, k("bench")));
    }

    static Cloud& instance() {
        static Cloud cloud;
        return cloud;
    }

    CollectionReference sales() { return db->collection(k("shops/s1/sales")); }

    void fill() {
        // The flag makes repeated calls free. It is set only after the last commit, and
        // BM_SetBatched clears it to force the writes again.
        if (filled) return;
        for (int start = 0; start < kDocuments; start += 500) {
            WriteBatch batch = db->batch();
            // The inner loop runs a full 500 each time without looking at kDocuments, so that
            // constant must stay a multiple of 500; now it gives 200 batches.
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
// One iteration, because a second would overwrite existing documents instead of adding new ones.
// Wall-clock time is used here and below since the benchmark thread spends its time waiting on
// futures.
BENCHMARK(BM_SetBatched)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Single-document sets, each its own commit, issued back to back.
void BM_SetSingle(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    int next = 0;
    for (auto _ : state) {
        Future<void> last;
        // Three iterations end at index 29,999, so each write puts back what fill() stored and
        // later queries see the same data. From index 100,000 on, the id would wrap to sale-000000
        // while the content went on, for instance with a later createdAt.
        for (int i = 0; i < 10'000; ++i, ++next) last = cloud.sales().document(saleId(next % kDocuments)).set(sale(next));
        // Waiting for the last write alone stands for the whole group, which counts on writes
        // finishing in the order they were issued.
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
        // The stride scatters the reads: 0, 7919, 15838 and so on, with the thirteenth step
        // wrapping to 2947. It shares no factor with 100,000, so no document repeats within the
        // 30,000 reads. The running index reaches 237,570,000, well within int.
        for (int i = 0; i < 10'000; ++i, next += 7919) reads.push_back(cloud.sales().document(saleId(next % kDocuments)).get());
        for (auto& read : reads) benchmark::DoNotOptimize(await(read).data().size());
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_Get)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The scan rate is not measured but worked out as iterations times the collection size over the
// elapsed time. Pass false for a query that can stop early, or the rate would count documents it
// never visited.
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
    // Ten sales share each total, so the 50 results cover just five values, 104.99 down to 104.95,
    // and the sort has ties to deal with.
    runQuery(state, cloud.sales().orderBy(k("total"), Query::Direction::Descending).limit(50));
}
BENCHMARK(BM_QueryOrderByLimit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A range on one cashier's sales with a cursor.
void BM_QueryRangeWithCursor(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    // The cursor is the createdAt of index 50,000. Cashier 7 has every 25th sale, so the page
    // starts at index 50,007 and its hundredth entry is 52,482, out of 2,000 matches behind the
    // cursor.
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
        // Summing the field counts keeps the decoding from being optimised away; six fields a
        // document make 600,000 an iteration.
        for (const auto& doc : snapshot.documents()) fields += doc.data().size();
    }
    benchmark::DoNotOptimize(fields);
    state.SetItemsProcessed(state.iterations() * kDocuments);
}
BENCHMARK(BM_QueryAllDecoded)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Count(benchmark::State& state) {
    Cloud& cloud = Cloud::instance();
    cloud.fill();
    // Totals above 50 come from remainders 4501 to 9999, which is 5,499 in each 10,000 indices, so
    // the reported count should be 54,990. The bound is an integer while the stored totals are
    // doubles.
    const AggregateQuery count =
        cloud.sales().where(FieldPath{k("total")}, Operator::GreaterThan, FieldValue::fromInt(50)).count();
    std::int64_t n = 0;
    for (auto _ : state) n = await(count.get()).count();
    state.counters["count"] = static_cast<double>(n);
}
BENCHMARK(BM_Count)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// A terminal signed in as a staff member of business b1, under the project's
// access rules, and the cloud's processing beside it.
struct Shop {
    std::shared_ptr<Firestore> terminal;
    // Works on the cloud's own database handle, not the terminal's. Its initializer also builds
    // Cloud before Shop is complete, so at exit Shop is destroyed first.
    cloud_processing::CloudProcessor processor{Cloud::instance().db};
    // Never reset, so sale ids stay unique even when the benchmark function is entered more than
    // once.
    int next = 0;

    Shop() {
        Cloud& cloud = Cloud::instance();
        // These records go in through the cloud's handle before the terminal exists. The member
        // document's id must equal the user signed in below, and its businessIds must name the
        // business the terminal writes to.
        await(cloud.db->document(k("businesses/b1")).set({{k("ownerId"), FieldValue::fromString(k("owner-1"))}}));
        await(cloud.db->document(k("business_members/cashier-1"))
                  .set({{k("ownerId"), FieldValue::fromString(k("owner-1"))},
                        {k("businessIds"), FieldValue::fromArray({FieldValue::fromString(k("b1"))})},
                        // Sells at the till and keeps the product records.
                        {k("permissions"), FieldValue::fromArray({FieldValue::fromString(k("pointOfSale")),
                                                                  FieldValue::fromString(k("products"))})},
                        {k("active"), FieldValue::fromBool(true)}}));
        await(cloud.db->document(k("businesses/b1/products/p1"))
                  .set({{k("name"), FieldValue::fromString(k("Tea"))},
                        {k("productCode"), FieldValue::fromString(k("TEA"))},
                        {k("stockQuantity"), FieldValue::fromInt(1'000'000)},
                        {k("warehouseQuantity"), FieldValue::fromInt(0)},
                        {k("purchasePrice"), FieldValue::fromDouble(4.0)}}));
        // A second app under its own name but with the same options, so the terminal has a
        // separate sign-in on the same project. It is signed in before its database handle is
        // taken.
        App* app = App::create(cloud.db->app()->options(), k("bench-terminal"));
        testing_support::signInWithIssuedToken(app, k("cashier-1"));
        terminal = Firestore::getInstance(app);
    }

    static Shop& instance() {
        static Shop shop;
        return shop;
    }

    // A one-line sale as the sale queue submits it.
    MapFieldValue submission(const QString& id) const {
        // The values have to agree with each other and with product p1: one unit at 10.0 makes the
        // sale amount of 10.0, the code TEA is the product's, and the quantity of 1 matches the
        // stock change of -1.
        const FieldValue line = FieldValue::fromMap({{k("productCode"), FieldValue::fromString(k("TEA"))},
                                                     {k("quantity"), FieldValue::fromInt(1)},
                                                     {k("unitPrice"), FieldValue::fromDouble(10.0)},
                                                     {k("unitCost"), FieldValue::fromDouble(4.0)}});
        return {
            {k("status"), FieldValue::fromString(k("pending"))},
            {k("occurredAt"), FieldValue::fromString(k("2025-03-01T09:30:00.000Z"))},
            {k("sale"), FieldValue::fromMap({{k("saleId"), FieldValue::fromString(id)},
                                             {k("amount"), FieldValue::fromDouble(10.0)},
                                             {k("receipt"), FieldValue::fromMap({{k("reference"), FieldValue::fromString(id)},
                                                                                  {k("items"), FieldValue::fromArray({line})}})}})},
            {k("productChanges"), FieldValue::fromArray({FieldValue::fromMap(
                                      {{k("productId"), FieldValue::fromString(k("p1"))},
                                       {k("productCode"), FieldValue::fromString(k("TEA"))},
                                       {k("quantityDelta"), FieldValue::fromInt(-1)}})})},
        };
    }
};

// One sale: the terminal writes its submission and the cloud's processing
// confirms it (reads, stock, movement, summaries and status in one
// transaction). Each commit is on disk before it counts.
void BM_ConfirmSale(benchmark::State& state) {
    Shop& shop = Shop::instance();
    for (auto _ : state) {
        const QString id = QStringLiteral("sale-%1").arg(++shop.next);
        await(shop.terminal->document(k("businesses/b1/saleSubmissions/") + id).set(shop.submission(id)));
        // Each iteration submits one sale and processes it before the next, so exactly one
        // confirmation is due. Any other number ends the run, as the time would not be that of a
        // confirmed sale.
        if (shop.processor.processWaiting().confirmed != 1) {
            fprintf(stderr, "the sale was not confirmed\n");
            std::abort();
        }
    }
}
BENCHMARK(BM_ConfirmSale)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

// Single product writes of a staff member, each checked by the access rules.
void BM_SetSingleAsMember(benchmark::State& state) {
    // Ids starting with q leave p1 alone, so the stock that BM_ConfirmSale draws on is not
    // overwritten. The 3,000 writes of a run stay below the wrap at 5,000 and go to different
    // documents.
    Shop& shop = Shop::instance();
    int next = 0;
    for (auto _ : state) {
        Future<void> last;
        for (int i = 0; i < 1'000; ++i, ++next)
            last = shop.terminal->document(QStringLiteral("businesses/b1/products/q%1").arg(next % 5000)).set(sale(next));
        await(last);
    }
    state.SetItemsProcessed(state.iterations() * 1'000);
}
BENCHMARK(BM_SetSingleAsMember)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
