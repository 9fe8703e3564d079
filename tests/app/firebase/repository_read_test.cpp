/*
 * Tests the reading side of the business repository against a test cloud: full loads, paging,
 * incremental product sync, summaries, sales by business day and live watchers. Most tests write
 * raw documents with currentCore and writeAll, call the repository, and compare the maps it
 * returns. A second Terminal plays another device where changes have to cross the cloud, and each
 * terminal's recorder shows which reads or writes really went out. Paging builds on state left by
 * an earlier loadBusiness, so that order matters in the tests too.
 */
#include "tests/app/firebase/repository_test_fixture.h"

#include "app/model/business_content_hash.h"
#include "platform/runtime/iso_date.h"
#include "platform/runtime/json.h"

#include <QCoreApplication>

namespace quorvel_app::firebase {

namespace {

using namespace repository_testing;
using firestore_business_repository::normalizedBusinessChildId;
using testing_support::waitUntil;

const QString kCore = "businesses/b1";

rt::Timestamp stamp(const rt::DateTime& when) { return rt::Timestamp::fromDateTime(when); }

// Gives maps with the same content the same text whatever the order of their keys, which makes
// them comparable after a trip through the cloud.
std::string canonical(const rt::Value& value) {
    return firestore_business_repository::canonicalJson(value).toStdString();
}

// Commits at most 400 documents per batch: 450 documents go out as 400 and then 50. An empty list
// commits nothing.
void writeAll(Terminal& terminal, const QString& collection, const QList<QPair<QString, rt::Map>>& documents) {
    for (qsizetype start = 0; start < documents.size(); start += 400) {
        cloud_client::WriteBatch batch = terminal.cloudDb.batch();
        for (qsizetype i = start; i < std::min(documents.size(), start + 400); ++i)
            batch.set(terminal.cloudDb.collection(collection).document(documents[i].first), documents[i].second);
        runTask(batch.commit());
    }
}

void currentCore(Terminal& terminal, rt::Map extra = {}) {
    rt::Map core{{"name", "Corner Shop"}, {"ownerId", kOwner}, {"_schemaVersion", 2}, {"_revision", 4}};
    // Inserted after the defaults, so extra can replace them: passing _schemaVersion 1 turns this
    // into an older document.
    for (const auto& [key, value] : extra) core.insert(key, value);
    terminal.set(kCore, core);
}

TEST_F(RepositoryTest, SavedWorkspaceLoadsBackWithEveryListOnAnotherTerminal) {
    const rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));
    // Sales, audit entries and transfers are written by the cloud processing.
    const rt::Map soldSale = workspace.value("recentSales").asList()[0].asMap();
    const rt::Map entry = workspace.value("auditLog").asList()[0].asMap();
    const rt::Map transfer = workspace.value("stockTransfers").asList()[0].asMap();
    // The document name has to be the one the repository derives from the record, hence
    // normalizedBusinessChildId and not a made-up id.
    cloud().set(kCore + "/sales/" + normalizedBusinessChildId("recentSales", soldSale, 0), soldSale);
    cloud().set(kCore + "/auditEntries/" + normalizedBusinessChildId("auditLog", entry, 0), entry);
    cloud().set(kCore + "/stockTransfers/" + normalizedBusinessChildId("stockTransfers", transfer, 0), transfer);
    // A business of another owner stays out.
    cloud().set("businesses/b9", rt::Map{{"ownerId", "someone-else"}, {"_schemaVersion", 2}});

    Terminal other;
    auto otherRepository = other.repository(clock);
    const rt::List loaded = runTask(otherRepository->loadBusinesses());
    ASSERT_EQ(loaded.size(), 1);
    const rt::Map hydrated = loaded[0].asMap();
    // An underscore sorts before a lowercase letter, so a map sorted by key would start with a
    // name such as _revision. The id leads because the keys keep the order in which they were put
    // in.
    EXPECT_EQ(hydrated.keys().first(), "id");
    EXPECT_EQ(hydrated.value("id"), rt::Value(kBusiness));
    EXPECT_EQ(hydrated.value("_revision"), rt::Value(2));
    EXPECT_EQ(hydrated.value("_schemaVersion"), rt::Value(2));
    EXPECT_EQ(hydrated.value("ownerId"), rt::Value(kOwner));
    EXPECT_TRUE(hydrated.value("_catalogSyncCursor").isText());

    // Both sides take the same trip through the workspace records, so defaults filled in there
    // appear in both and do not count as differences.
    const rt::Map expected = workspaceOf(workspace, clock).toMap();
    const rt::Map actual = workspaceOf(hydrated, clock).toMap();
    for (const QString& key : expected.keys()) {
        // The revision and the cursor have their own checks above; a save or load may set these
        // three keys, so they need not equal the sample's values.
        if (key == "_revision" || key == "_clientUpdatedAt" || key == "_catalogSyncCursor") continue;
        // The same instants; the records read cloud dates as local date-times.
        EXPECT_EQ(utcDates(actual.value(key)), utcDates(expected.value(key)))
            << key.toStdString() << "\n" << rt::json::encode(actual.value(key)).toStdString() << "\n"
            << rt::json::encode(expected.value(key)).toStdString();
    }
    // The loop above follows the expected keys. This one follows the repository's own list of
    // child fields, so a list that turned up on the loaded side alone would also be noticed.
    for (const QString& field : firestore_business_repository::childFieldNames())
        EXPECT_EQ(actual.value(field).asList().size(), expected.value(field).asList().size()) << field.toStdString();

    // What it loaded counts as known: saving the loaded workspace back writes nothing.
    other.recorder->clear();
    // Saves the version that went through the records, with its dates in local form, and not the
    // raw loaded map. Nothing may be written even so: the comparison with the known state has to
    // see through that change of form.
    runTask(otherRepository->saveBusinesses(rt::List{actual}));
    EXPECT_TRUE(other.recorder->writes.empty());
}

TEST_F(RepositoryTest, OlderDocumentsKeepTheirEmbeddedLists) {
    // Dates as the cloud gives them back, so maps compare as they are.
    const rt::Map expense{{"id", "ex-1"}, {"amount", 5.0}, {"createdAt", stamp(day(1))}};
    const rt::Map embedded{{"id", "ex-old"}, {"amount", 9.0}, {"createdAt", stamp(day(1))}};
    const rt::Map legacyProduct = product("OLD-1", "Legacy", 2.0);
    writeAll(cloud(), kCore + "/expenses", {{"ex-1", expense}});
    writeAll(cloud(), kCore + "/spaServices",
             {{"a", rt::Map{{"name", "b"}}}, {"b", rt::Map{{"name", "A"}}}, {"c", rt::Map{{"name", "c"}}}});

    struct Case {
        int schemaVersion;
        bool local;
        rt::Value expenses;  // null: the key is absent
        rt::Value products;
    };
    // The cloud holds ex-1 in the expenses collection throughout. Version 1 must still answer with
    // the embedded ex-old, with or without a local copy, while version 2 must answer with ex-1
    // from the collection.
    const Case cases[] = {
        {1, true, rt::List{embedded}, rt::List{legacyProduct}},
        {1, false, rt::List{embedded}, rt::List{legacyProduct}},
        {2, true, rt::List{expense}, rt::List()},
    };
    for (const Case& c : cases) {
        currentCore(cloud(), {{"_schemaVersion", c.schemaVersion},
                              {"expenses", rt::List{embedded}},
                              {"products", rt::List{legacyProduct}}});
        if (c.schemaVersion == 2) currentCore(cloud());  // a current document has no lists
        std::optional<rt::Map> local;
        if (c.local) local = rt::Map{{"id", kBusiness}};
        // The spaces around the id are deliberate: the repository has to trim them to find the
        // document.
        const std::optional<rt::Map> hydrated = runTask(repository->loadBusiness(" b1 ", local));
        ASSERT_TRUE(hydrated);
        // The cloud gives map keys in its own order: compare the content.
        EXPECT_EQ(canonical(hydrated->value("expenses")), canonical(c.expenses)) << c.schemaVersion;
        EXPECT_EQ(canonical(hydrated->value("products")), canonical(c.products)) << c.schemaVersion << c.local;
        if (c.schemaVersion == 1) {
            // The collection has three services, but an older document without that list does not
            // get them.
            EXPECT_FALSE(hydrated->contains("spaServices"));
            continue;
        }
        // Whole-read fields come sorted by name, ignoring case.
        QStringList names;
        for (const rt::Value& service : hydrated->value("spaServices").asList())
            names.append(service.asMap().value("name").asText());
        // The document ids a, b, c would give the order b, A, c, so this result shows a sort by
        // name.
        EXPECT_EQ(names, (QStringList{"A", "b", "c"}));
        EXPECT_FALSE(repository->hasMoreHydratedItems(kBusiness, "spaServices"));
    }
    // An empty collection of a current document leaves the key out.
    runTask(cloud().document(kCore + "/expenses/ex-1").deleteDocument());
    EXPECT_FALSE(runTask(repository->loadBusiness(kBusiness, std::nullopt))->contains("expenses"));

    recorder().clear();
    EXPECT_FALSE(runTask(repository->loadBusiness("   ", std::nullopt)));
    EXPECT_FALSE(runTask(repository->loadBusiness("missing", std::nullopt)));
    // The blank id is turned away before any read; the unknown id costs the one document read
    // counted here.
    EXPECT_EQ(recorder().documents, 1);
}

// Covers both sides of the page size. With 100 sales the first page is exactly full and must not
// promise more; with 101 it holds the newest 100 and leaves a single older sale for the next call.
TEST_F(RepositoryTest, OlderSalesArePagedNewestFirst) {
    // Paging before any hydration reads nothing.
    EXPECT_TRUE(runTask(repository->loadMoreHydratedItems(kBusiness, "recentSales")).isEmpty());
    EXPECT_EQ(recorder().queries, 0);

    for (int count : {100, 101}) {
        currentCore(cloud());
        QList<QPair<QString, rt::Map>> sales;
        const rt::DateTime first = rt::DateTime::fromUtcFields(2025, 1, 1);
        // Sales are one minute apart, so a higher index is newer: for 101 sales, s-101-100 has to
        // lead the first page and s-101-0 is the one left over.
        for (int i = 0; i < count; ++i)
            sales.append({QString("s-%1-%2").arg(count).arg(i), sale(QString("s-%1-%2").arg(count).arg(i),
                                                                     first.addSeconds(i * 60))});
        writeAll(cloud(), kCore + "/sales", sales);
        // Older runs' sales sort before these; start from an empty collection.
        const auto previous = cloud().readAll(kCore + "/sales");
        for (const auto& document : previous)
            if (!document.id().startsWith(QString("s-%1-").arg(count)))
                runTask(document.reference().deleteDocument());

        // This load sets the position that loadMoreHydratedItems continues from; without it, as at
        // the start of the test, paging returns an empty list and sends no query.
        const std::optional<rt::Map> hydrated = runTask(repository->loadBusiness(kBusiness, std::nullopt));
        const rt::List page = hydrated->value("recentSales").asList();
        ASSERT_EQ(page.size(), 100);
        EXPECT_EQ(page[0].asMap().value("saleId"), rt::Value(sales.last().first));
        EXPECT_EQ(repository->hasMoreHydratedItems(kBusiness, "recentSales"), count > 100) << count;
        if (count == 100) continue;

        const rt::List older = runTask(repository->loadMoreHydratedItems(kBusiness, "recentSales"));
        ASSERT_EQ(older.size(), 1);
        EXPECT_EQ(older[0].asMap().value("saleId"), rt::Value(sales.first().first));
        EXPECT_FALSE(repository->hasMoreHydratedItems(kBusiness, "recentSales"));
    }
    // A field read whole has no pages.
    EXPECT_TRUE(runTask(repository->loadMoreHydratedItems(kBusiness, "products")).isEmpty());
}

// Merges cloud changes into a local catalog holding A, B, C, D and U, with times given in seconds
// relative to the cursor. Reading starts somewhat before the cursor, so a change at -30 is still
// picked up. A deletion removes a product when its document is gone, as for B; C and D survive
// their tombstones because their documents exist.
TEST_F(RepositoryTest, IncrementalProductsFollowChangesAndTombstonesSinceTheCursor) {
    const rt::DateTime cursor = day(5, 12);
    const auto at = [&](int seconds) { return stamp(cursor.addSeconds(seconds)); };
    const auto id = [](const rt::Map& p) { return normalizedBusinessChildId("products", p, 0); };
    const rt::Map a = product("A", "Apple", 1.0);
    const rt::Map b = product("B", "Bread", 1.0);
    const rt::Map c = product("C", "Corn", 1.0);
    const rt::Map d = product("D", "Dates", 1.0);
    const rt::Map untouched = product("U", "Untouched", 1.0);
    currentCore(cloud());

    rt::Map aChanged = a;
    aChanged.insert("name", "Apple (new)");
    const auto synced = [](rt::Map p, rt::Timestamp when) {
        p.insert("_syncUpdatedAt", when);
        return p;
    };
    rt::Map e = product("E", "Eggs", 1.0);
    writeAll(cloud(), kCore + "/products",
             {{id(a), synced(aChanged, at(-30))},        // changed within the overlap: read again
              {id(b), synced(b, at(-20))},               // then deleted at -10: removed
              {id(c), synced(c, at(-10))},               // changed after its deletion at -20: kept
              {id(d), synced(d, at(-100))},              // deleted at -5 but present again: kept
              {id(untouched), synced(untouched, at(-3600))},
              {id(e), synced(e, at(5))}});               // new since the cursor: added
    // B's document has to be really absent at load time, because D shows that a tombstone newer
    // than the last change does not remove a product that exists.
    runTask(cloud().document(kCore + "/products/" + id(b)).deleteDocument());
    const auto tombstone = [](rt::Timestamp when) { return rt::Map{{"deletedAt", when}}; };
    writeAll(cloud(), kCore + "/productDeletions",
             {{id(b), tombstone(at(-10))}, {id(c), tombstone(at(-20))}, {id(d), tombstone(at(-5))}});

    const rt::Map local{{"id", kBusiness},
                        {"_catalogSyncCursor", rt::iso_date::format(cursor)},
                        {"products", rt::List{a, b, c, d, untouched}}};
    const std::optional<rt::Map> hydrated = runTask(repository->loadBusiness(kBusiness, local));
    QStringList names;
    for (const rt::Value& p : hydrated->value("products").asList()) {
        names.append(p.asMap().value("name").asText());
        // The change time drives the sync but is not part of a product, so it must not reach the
        // caller's rows.
        EXPECT_FALSE(p.asMap().contains("_syncUpdatedAt"));
    }
    // Local products keep their places, with the new name for A and without B; Eggs, unknown
    // locally, goes to the end.
    EXPECT_EQ(names, (QStringList{"Apple (new)", "Corn", "Dates", "Untouched", "Eggs"}));
    // The cursor moves to the newest change time seen, that of Eggs at +5, giving 12:00:05 and not
    // the time of the load.
    EXPECT_EQ(hydrated->value("_catalogSyncCursor"), rt::Value(rt::iso_date::format(cursor.addSeconds(5))));

    // Without a cursor every product is read; none carries a change time here.
    const QString productsPath = kCore + "/products";
    // Replaces each document whole, which also drops its _syncUpdatedAt.
    for (const auto& document : cloud().readAll(productsPath))
        runTask(document.reference().set(rt::Map{{"productCode", document.id()}, {"name", "x"}}));
    const std::optional<rt::Map> full =
        runTask(repository->loadBusiness(kBusiness, rt::Map{{"id", kBusiness}, {"products", rt::List{a}}}));
    // Six products were written and B was deleted, which leaves five. With no change time to go
    // by, the cursor falls back to the epoch instead of being left out.
    EXPECT_EQ(full->value("products").asList().size(), 5);
    EXPECT_EQ(full->value("_catalogSyncCursor"), rt::Value("1970-01-01T00:00:00.000Z"));
}

TEST_F(RepositoryTest, CachedSalesStayBesideTheCloudsSales) {
    currentCore(cloud());
    const rt::Map pending = sale("TW-local", day(8));
    const rt::Map local{{"id", kBusiness}, {"recentSales", rt::List{pending}}};
    // The cloud has no sale yet: the cached one stays.
    std::optional<rt::Map> hydrated = runTask(repository->loadBusiness(kBusiness, local));
    // The cached sale comes back unchanged, so an empty cloud collection does not wipe sales known
    // to this device.
    EXPECT_EQ(hydrated->value("recentSales"), rt::Value(rt::List{pending}));

    // The cloud has another sale and a processed copy of the cached one.
    rt::Map processed = pending;
    processed.insert("title", "Processed");
    writeAll(cloud(), kCore + "/sales", {{"TW-local", processed}, {"TW-cloud", sale("TW-cloud", day(9))}});
    hydrated = runTask(repository->loadBusiness(kBusiness, local));
    const rt::List sales = hydrated->value("recentSales").asList();
    // Two, not three: the cached and the processed TW-local share an id and become one sale, with
    // the cloud's version winning. TW-cloud is from day 9 and comes before the one from day 8.
    ASSERT_EQ(sales.size(), 2);
    EXPECT_EQ(sales[0].asMap().value("saleId"), rt::Value("TW-cloud"));
    EXPECT_EQ(sales[1].asMap().value("title"), rt::Value("Processed"));
}

TEST_F(RepositoryTest, DailySummariesOfALongRangeAllComeBack) {
    // More days than one page holds: the range must not stop at the page size.
    currentCore(cloud());
    QList<QPair<QString, rt::Map>> days;
    const QDate first(2024, 1, 1);
    for (int i = 0; i < 450; ++i)
        days.append({first.addDays(i).toString(Qt::ISODate), rt::Map{{"grossSales", 1.0}}});
    writeAll(cloud(), kCore + "/dailySummaries", days);
    // The end of the range is the first date argument and the start the second.
    const rt::List range = runTask(repository->loadDailySummaries(
        kBusiness, rt::DateTime::fromUtcFields(2025, 12, 31, 12), rt::DateTime::fromUtcFields(2024, 1, 1, 12), "UTC"));
    ASSERT_EQ(range.size(), 450);
    EXPECT_EQ(range[0].asMap().value("id"), rt::Value("2024-01-01"));
    // 2024 has 366 days, so day 449 after 1 January 2024 is 25 March 2025, well inside the range.
    // The documents have no id field; the id is taken from the document name.
    EXPECT_EQ(range[449].asMap().value("id"), rt::Value(first.addDays(449).toString(Qt::ISODate)));
}

TEST_F(RepositoryTest, SingleRecordsSummariesAndBusinessDays) {
    currentCore(cloud());
    const rt::Map supplier{{"id", "sup-1"}, {"name", "Mill"}, {"_order", 3}};
    const QString supplierId = normalizedBusinessChildId("suppliers", supplier, 0);
    writeAll(cloud(), kCore + "/suppliers", {{supplierId, supplier}});
    // The stored _order is a sync key and is removed from the returned record.
    EXPECT_EQ(runTask(repository->loadBusinessChild(kBusiness, supplierId, "suppliers")),
              (rt::Map{{"id", "sup-1"}, {"name", "Mill"}}));
    EXPECT_FALSE(runTask(repository->loadBusinessChild(kBusiness, "su-none", "suppliers")));

    writeAll(cloud(), kCore + "/dailySummaries",
             {{"2025-03-01", rt::Map{{"total", 1.0}}},
              {"2025-03-02", rt::Map{{"total", 2.0}}},
              {"2025-03-05", rt::Map{{"total", 5.0}}}});
    writeAll(cloud(), kCore + "/summaries", {{"lifetime", rt::Map{{"total", 8.0}}}});
    const QString zone = "Africa/Nairobi";  // UTC+3
    // 22:30 UTC on 1 March is already 2 March in Nairobi.
    const rt::List range = runTask(repository->loadDailySummaries(kBusiness, day(4), day(1, 22), zone));
    ASSERT_EQ(range.size(), 1);
    EXPECT_EQ(range[0].asMap(), (rt::Map{{"id", "2025-03-02"}, {"total", 2.0}}));
    // The arguments are not swapped when they are the wrong way round: with day 1 as the end and
    // day 5 as the start the range is empty, while the next line gets all three days.
    EXPECT_EQ(runTask(repository->loadDailySummaries(kBusiness, day(1), day(5), zone)).size(), 0);
    EXPECT_EQ(runTask(repository->loadDailySummaries(kBusiness, day(5), day(1), zone)).size(), 3);
    EXPECT_EQ(runTask(repository->loadDailySummary(kBusiness, day(5), zone)),
              (rt::Map{{"id", "2025-03-05"}, {"total", 5.0}}));
    EXPECT_FALSE(runTask(repository->loadDailySummary(kBusiness, day(6), zone)));
    // Unlike the daily summaries, the lifetime summary comes back without an added id.
    EXPECT_EQ(runTask(repository->loadLifetimeSummary(kBusiness)), (rt::Map{{"total", 8.0}}));

    // The business day of 2 March in Nairobi runs from 1 March 21:00 UTC.
    writeAll(cloud(), kCore + "/sales",
             {{"early", rt::Map{{"timestamp", stamp(day(1, 20))}}},
              {"first", rt::Map{{"timestamp", stamp(rt::DateTime::fromUtcFields(2025, 3, 1, 21))}}},
              {"late", rt::Map{{"timestamp", stamp(day(2, 20))}}},
              {"next", rt::Map{{"timestamp", stamp(rt::DateTime::fromUtcFields(2025, 3, 2, 21))}}}});
    // The start counts and the end does not: "first" at 21:00 UTC on 1 March is in, "next" at
    // 21:00 UTC on 2 March is out. "late" at 20:00 UTC is 23:00 in Nairobi and still belongs to
    // the day.
    const rt::List onDay = runTask(repository->loadSalesForBusinessDate(kBusiness, day(2, 0), zone));
    ASSERT_EQ(onDay.size(), 2);
    EXPECT_EQ(onDay[0].asMap().keys().first(), "_documentId");
    EXPECT_EQ(onDay[0].asMap().value("_documentId"), rt::Value("first"));
    EXPECT_EQ(onDay[1].asMap().value("_documentId"), rt::Value("late"));
}

TEST_F(RepositoryTest, WatchersSeeAnotherTerminalsChanges) {
    // The embedded list also holds a bare 7, which is no product map; the size check below expects
    // it to be dropped.
    currentCore(cloud(), {{"_schemaVersion", 1}, {"products", rt::List{product("OLD-1", "Legacy", 1.0), 7}}});
    // The vectors that the callbacks fill are declared before the subscriptions, so they are
    // destroyed after them.
    std::vector<rt::List> productValues;
    std::vector<QList<std::optional<rt::Timestamp>>> productTimes;
    WatchSubscription products = repository->watchProducts(kBusiness).listen([&](const ProductRows& value) {
        // Rows and change times are stored by the same callback, so the last entries of both
        // vectors come from one delivery.
        productValues.push_back(value.rows);
        productTimes.push_back(value.changedAt);
    });
    std::vector<std::optional<rt::Map>> summaries;
    WatchSubscription summary = repository->watchDailySummary(kBusiness, day(3), "UTC").listen(
        [&](const std::optional<rt::Map>& value) { summaries.push_back(value); });
    std::vector<rt::List> movements;
    WatchSubscription movementWatch = repository->watchLatestInventoryMovements(kBusiness).listen(
        [&](const rt::List& value) { movements.push_back(value); });

    // An empty product collection falls back to the older document's embedded products.
    ASSERT_TRUE(waitUntil([&] { return !productValues.empty(); }));
    ASSERT_EQ(productValues.back().size(), 1);
    EXPECT_EQ(productValues.back()[0].asMap().value("name"), rt::Value("Legacy"));
    ASSERT_TRUE(waitUntil([&] { return !summaries.empty(); }));
    // A day without a summary document is reported as an empty optional; the watcher does not stay
    // silent.
    EXPECT_FALSE(summaries.back());

    Terminal other;
    rt::Map fresh = product("NEW-1", "Fresh", 3.0);
    fresh.insert("_syncUpdatedAt", stamp(day(3)));
    other.set(kCore + "/products/" + normalizedBusinessChildId("products", fresh, 0), fresh);
    other.set(kCore + "/dailySummaries/2025-03-03", rt::Map{{"total", 4.0}});
    other.set(kCore + "/inventoryMovements/m1", rt::Map{{"createdAt", stamp(day(3))}, {"delta", -1}});

    // Waits for the content and not for a number of deliveries, since other values may arrive
    // first. Once the collection has a product, the embedded Legacy one must no longer show.
    ASSERT_TRUE(waitUntil([&] { return !productValues.back().isEmpty() &&
                                       productValues.back()[0].asMap().value("name") == rt::Value("Fresh"); }));
    EXPECT_FALSE(productValues.back()[0].asMap().contains("_syncUpdatedAt"));
    // ...which says, beside the rows, when each product last changed.
    EXPECT_EQ(productTimes.back(), (QList<std::optional<rt::Timestamp>>{stamp(day(3))}));
    ASSERT_TRUE(waitUntil([&] { return !summaries.empty() && summaries.back(); }));
    EXPECT_EQ(*summaries.back(), (rt::Map{{"id", "2025-03-03"}, {"total", 4.0}}));
    ASSERT_TRUE(waitUntil([&] { return !movements.empty() && !movements.back().isEmpty(); }));
    EXPECT_EQ(movements.back()[0].asMap().keys().first(), "_documentId");

    // The latest sales: an empty answer of the server counts; rows lose the sync keys.
    std::vector<rt::List> sales;
    WatchSubscription salesWatch =
        repository->watchLatestSales(kBusiness).listen([&](const rt::List& value) { sales.push_back(value); });
    ASSERT_TRUE(waitUntil([&] { return !sales.empty(); }));
    EXPECT_TRUE(sales.back().isEmpty());
    rt::Map sold = sale("TW-5", day(3));
    sold.insert("_order", 1);
    other.set(kCore + "/sales/TW-5", sold);
    ASSERT_TRUE(waitUntil([&] { return !sales.back().isEmpty(); }));
    EXPECT_EQ(sales.back()[0].asMap().value("saleId"), rt::Value("TW-5"));
    EXPECT_FALSE(sales.back()[0].asMap().contains("_order"));

    // After cancelling nothing more arrives.
    products.cancel();
    // Taken after cancelling, so the later comparison covers just what arrives from here on.
    const size_t seen = productValues.size();
    other.set(kCore + "/products/x", rt::Map{{"name", "Late"}});
    QCoreApplication::processEvents();
    // Reading the new document back, with events processed before and after, gives a delivery that
    // was still on its way the chance to show up. Without this the final check could pass merely
    // by being too early.
    runTask(other.document(kCore + "/products/x").get());
    QCoreApplication::processEvents();
    EXPECT_EQ(productValues.size(), seen);
    EXPECT_FALSE(products.isActive());
}

}  // namespace

}  // namespace quorvel_app::firebase
