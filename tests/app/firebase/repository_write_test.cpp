/*
 * Checks what the business repository sends to the cloud, in which commits, and what it holds
 * back. Most tests first save a sample workspace, which leaves the business at revision 2, then
 * clear the recorder, change the workspace and compare the next writes with the change. The caller
 * has to carry the returned revision into the next save, or that save is refused as a conflict.
 * Fields and records that the cloud processing owns are prepared from the cloud side, because the
 * repository does not send them.
 */
#include "tests/app/firebase/repository_test_fixture.h"

#include "app/model/business_content_hash.h"
#include "app/state/workspaces_state.h"

namespace quorvel_app::firebase {

namespace {

using namespace repository_testing;
using firestore_business_repository::normalizedBusinessChildId;
using testing_support::RecordedWrite;
using Via = RecordedWrite::Via;

const QString kCore = "businesses/b1";

// The document id comes from the repository's own function, so the expected path follows its
// rules. Collection and field are separate because their names can differ: the sales of the
// workspace's "recentSales" list lie under "sales", so TW-1 is at businesses/b1/sales/TW-1.
QString childPath(const QString& collection, const QString& field, const rt::Map& record) {
    return kCore + "/" + collection + "/" + normalizedBusinessChildId(field, record, 0);
}

// The keys of a recorded set.
QStringList keysOf(const RecordedWrite& write) {
    QStringList keys;
    for (const auto& [key, value] : write.data()) keys.append(key);
    return keys;
}

// Runs the save and hands back its exception for closer checks. An exception of another type
// passes through and fails the test. If nothing is thrown, the failure is noted and an empty
// exception that is no conflict is returned, so the caller can go on.
template <typename F>
BusinessSaveException saveFailure(F save) {
    try {
        save();
    } catch (const BusinessSaveException& error) {
        return error;
    }
    ADD_FAILURE() << "the save did not fail";
    return BusinessSaveException(nullptr, {}, {}, false);
}

TEST_F(RepositoryTest, NewBusinessIsCreatedThenItsRecordsGoWithRevisionTwo) {
    const rt::Map workspace = sampleWorkspace();
    // A new business takes two steps, and the revision returned is that of the second: 1 for the
    // create, 2 for the transaction that brings the records.
    const QHash<QString, qint64> revisions = runTask(repository->saveBusinesses(rt::List{workspace}));
    EXPECT_EQ(revisions, (QHash<QString, qint64>{{kBusiness, 2}}));

    // First the core alone, replacing: revision 1, no child lists.
    const auto& writes = recorder().writes;
    ASSERT_FALSE(writes.empty());
    // The first recorded write has to be the create, as the records lie beneath the core document.
    const RecordedWrite& create = writes.front();
    EXPECT_EQ(create.command.path, kCore);
    EXPECT_FALSE(create.isMerge());
    EXPECT_EQ(create.data().find("_revision")->value(), rt::Value(1));
    EXPECT_EQ(create.data().find("ownerId")->value(), rt::Value(kOwner));
    EXPECT_EQ(create.data().find("_schemaVersion")->value(), rt::Value(2));
    EXPECT_FALSE(create.data().contains("products"));
    EXPECT_FALSE(create.data().contains("id"));
    EXPECT_EQ(create.data().find("_clientUpdatedAt")->kind(), cloud_client::FieldValue::Kind::ServerTimestamp);

    // Then one transaction: the core (merge, lists cleared, revision 2) and every
    // record except sales, audit entries and transfers, which the cloud
    // processing writes.
    std::vector<RecordedWrite> second;
    // Writes that share a commit number were sent together, so this collects the whole last commit
    // whatever its size.
    for (const RecordedWrite& write : writes)
        if (write.commit == writes.back().commit) second.push_back(write);
    EXPECT_EQ(second.front().via, Via::Transaction);
    // Besides the two products there are eleven records: supplier, purchase order, customer,
    // expense, withdrawal, disposition, stock count, service, staff member, resource and
    // appointment. With the core in front that makes 14 writes. Tax rates and custom categories
    // are not among them, as they have no documents of their own.
    ASSERT_EQ(second.size(), 1u + 13u);  // two products, one of each other record
    EXPECT_EQ(second.front().command.path, kCore);
    EXPECT_TRUE(second.front().isMerge());
    EXPECT_EQ(second.front().data().find("_revision")->value(), rt::Value(2));
    EXPECT_EQ(second.front().data().find("products")->kind(), cloud_client::FieldValue::Kind::Delete);
    for (const RecordedWrite& write : second) {
        EXPECT_FALSE(write.command.path.contains("/sales/")) << write.command.path.toStdString();
        EXPECT_FALSE(write.command.path.contains("/auditEntries/")) << write.command.path.toStdString();
        EXPECT_FALSE(write.command.path.contains("/stockTransfers/")) << write.command.path.toStdString();
    }
    const std::optional<rt::Map> core = cloud().read(kCore);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->value("_revision"), rt::Value(2));
    EXPECT_FALSE(core->contains("products"));
    EXPECT_TRUE(core->value("_clientUpdatedAt").isTimestamp());

    // Saving it again unchanged writes nothing at all.
    recorder().clear();
    // Only the revision is brought up to date. The repository has to recognise the records as
    // those it has just sent, and the revision it returns stays at 2.
    rt::Map again = workspace;
    again.insert("_revision", 2);
    EXPECT_EQ(runTask(repository->saveBusinesses(rt::List{again})), (QHash<QString, qint64>{{kBusiness, 2}}));
    EXPECT_TRUE(recorder().writes.empty());
}

TEST_F(RepositoryTest, SecondSaveWritesOnlyChangedRecordsAndKeepsWhatTheProcessingOwns) {
    rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));
    // The cloud processing has written the sale.
    const rt::Map soldSale = workspace.value("recentSales").asList()[0].asMap();
    // The first save left the sale out, so it has to be put there from the cloud side. Without the
    // document the repository would not know the sale, and its returns would not be sent.
    cloud().set(childPath("sales", "recentSales", soldSale), soldSale);

    // A new session of the same owner reads the business before saving.
    repository = terminal->repository(clock);
    // The new repository remembers nothing of the first save. Loading teaches it the revision and
    // the records in the cloud, against which the next save finds the changes.
    ASSERT_TRUE(runTask(repository->loadBusiness(kBusiness, workspace)));
    recorder().clear();

    workspace.insert("_revision", 2);
    rt::List products = workspace.value("products").asList();
    rt::Map rice = products[0].asMap();
    rice.insert("sellingPrice", 5.5);
    products[0] = rice;
    workspace.insert("products", products);
    rt::Map order = workspace.value("purchaseOrders").asList()[0].asMap();
    order.insert("notes", "call first");
    // The status is given on purpose: the checks below expect it to be left out of the write, even
    // though the order is new.
    const rt::Map newOrder = record<PurchaseOrder>({{"id", "po-2"}, {"created", day(5)}, {"status", "ordered"}});
    workspace.insert("purchaseOrders", rt::List{order, newOrder});
    rt::Map returned = soldSale;
    returned.insert("returns", rt::List{saleReturn("r1"), saleReturn("r2")});
    // The cloud has no document for this sale. It carries a return, so the test shows that even
    // returns are held back for a sale the repository does not know.
    const rt::Map unknownSale = sale("TW-9", day(6), rt::List{saleReturn("r3")});
    workspace.insert("recentSales", rt::List{returned, unknownSale});

    EXPECT_EQ(runTask(repository->saveBusinesses(rt::List{workspace})), (QHash<QString, qint64>{{kBusiness, 3}}));

    const auto& writes = recorder().writes;
    // The five are the core, the repriced product, the changed order, the new order and the
    // returns of the known sale. The unchanged product and the other records are not sent.
    ASSERT_EQ(writes.size(), 5u);
    for (const RecordedWrite& write : writes) {
        EXPECT_EQ(write.via, Via::Transaction);
        EXPECT_EQ(write.commit, writes.front().commit);
    }
    // The order of the writes within the transaction is not part of what is checked, so they are
    // looked up by path.
    QHash<QString, RecordedWrite> byPath;
    for (const RecordedWrite& write : writes) byPath.insert(write.command.path, write);

    EXPECT_EQ(byPath.value(kCore).data().find("_revision")->value(), rt::Value(3));

    // The document id depends on the product's code and not on its price, so the changed map still
    // leads to the path of the first save.
    const RecordedWrite price = byPath.value(childPath("products", "products", rice));
    EXPECT_TRUE(price.isMerge());
    const QStringList priceKeys = keysOf(price);
    for (const char* owned : {"stockQuantity", "warehouseQuantity", "costLayers"})
        EXPECT_FALSE(priceKeys.contains(owned)) << owned;
    EXPECT_EQ(price.data().find("sellingPrice")->value(), rt::Value(5.5));
    EXPECT_EQ(price.data().find("_syncUpdatedAt")->kind(), cloud_client::FieldValue::Kind::ServerTimestamp);

    // An order, new or known, goes as what it orders: what came of it is the processing's.
    for (const rt::Map& written : {order, newOrder}) {
        const RecordedWrite write = byPath.value(childPath("purchaseOrders", "purchaseOrders", written));
        EXPECT_TRUE(write.isMerge());
        EXPECT_FALSE(keysOf(write).contains("receipts"));
        EXPECT_FALSE(keysOf(write).contains("status"));
        EXPECT_TRUE(keysOf(write).contains("lines"));
        for (const rt::Value& line : write.data().find("lines")->value().asList())
            EXPECT_FALSE(line.asMap().contains("receivedQuantity"));
    }

    const RecordedWrite returns = byPath.value(childPath("sales", "recentSales", returned));
    EXPECT_TRUE(returns.isMerge());
    // The whole sale map was handed over, yet the write holds this one key, so nothing else in the
    // sale's document can be overwritten.
    EXPECT_EQ(keysOf(returns), QStringList{"returns"});
    EXPECT_FALSE(byPath.contains(childPath("sales", "recentSales", unknownSale)));

    // The cloud kept the stock the processing owns.
    EXPECT_EQ(cloud().read(childPath("products", "products", rice))->value("stockQuantity"), rt::Value(5));
}

// Runs a chain of saves through one repository, where each step is compared with what the step
// before it left. The same product map can therefore count as a change in one step and as nothing
// new in the next.
TEST_F(RepositoryTest, RepeatedSavesWriteEveryChangeOfARecordAndNothingElse) {
    rt::Map workspace = sampleWorkspace();
    workspace.insert("_revision", runTask(repository->saveBusinesses(rt::List{workspace})).value(kBusiness));
    const rt::Map original = workspace.value("products").asList()[0].asMap();
    const QString path = childPath("products", "products", original);

    // Saves the workspace with `product` in place of the first one; the product documents written.
    auto productWrites = [&](const rt::Map& product) {
        // The workspace is captured by reference and keeps both the product and the returned
        // revision, so the steps build on each other. The recorder is cleared after the edit, so
        // the paths returned belong to this save alone.
        rt::List products = workspace.value("products").asList();
        products[0] = product;
        workspace.insert("products", products);
        recorder().clear();
        const QHash<QString, qint64> revisions = runTask(repository->saveBusinesses(rt::List{workspace}));
        workspace.insert("_revision", revisions.value(kBusiness));
        QStringList paths;
        for (const RecordedWrite& write : recorder().writes)
            if (write.command.path.contains("/products/")) paths.append(write.command.path);
        return paths;
    };
    // Starts from the original product and not from the last step, so a step also takes back what
    // the one before it had changed.
    auto with = [&](const QString& key, const rt::Value& value) {
        rt::Map changed = original;
        changed.insert(key, value);
        return changed;
    };
    rt::Map reordered;
    const QStringList keys = original.keys();
    // Inserts the same keys from last to first. The step that uses this map follows one that saved
    // the original, and expects no write, since key order is not a change of content.
    for (auto key = keys.crbegin(); key != keys.crend(); ++key) reordered.insert(*key, original.value(*key));
    // Id and quantity stay fixed, so going from layer(1.0) to layer(1.5) differs only in a number
    // inside a map inside a list. The comparison has to reach that deep to see it.
    auto layer = [](double unitCost) {
        return rt::List{rt::Map{{"id", "layer-1"}, {"remainingQuantity", 4}, {"unitCost", unitCost}}};
    };

    const struct {
        const char* name;
        rt::Map product;
        bool written;
    } steps[] = {
        {"unchanged", original, false},
        {"repriced", with("sellingPrice", 9.0), true},
        {"the same again", with("sellingPrice", 9.0), false},
        {"back to the first price", original, true},
        {"keys in another order", reordered, false},
        {"a cost layer added", with("costLayers", layer(1.0)), true},
        {"that layer's cost changed", with("costLayers", layer(1.5)), true},
        {"the layer's cost back", with("costLayers", layer(1.0)), true},
        {"a whole price as an int", with("sellingPrice", 5), true},
        {"the name with one letter changed", with("name", "Bean\u00e9"), true},
    };
    ASSERT_EQ(original.value("sellingPrice"), rt::Value(5.0));
    // An expected write is exactly one write to the first product's path. A second write, or one
    // for the untouched product, fails the step as well.
    for (const auto& step : steps)
        EXPECT_EQ(productWrites(step.product), step.written ? QStringList{path} : QStringList()) << step.name;
}

// When a save has more records than one commit takes, the surplus goes ahead in batches and the
// core goes last, with the remaining records. The core's new revision thus appears only once the
// earlier batches are in the cloud.
TEST_F(RepositoryTest, ManyChangesGoInBatchesAheadOfTheCoreTransaction) {
    rt::Map workspace = sampleWorkspace();
    rt::List customers;
    for (int i = 0; i < 1000; ++i)
        customers.append(record<Customer>({{"id", QString("c-%1").arg(i)}, {"created", day(1)}}));
    workspace.insert("customers", customers);
    runTask(repository->saveBusinesses(rt::List{workspace}));

    // create | batch 400 | batch 212 | transaction: core + 400.
    QList<QPair<Via, int>> commits;
    // Consecutive writes with the same commit number are counted into one entry, so the list shows
    // the commits in the order they were sent, with their sizes.
    int last = -1;
    for (const RecordedWrite& write : recorder().writes) {
        if (write.commit != last) commits.append({write.via, 0});
        last = write.commit;
        ++commits.back().second;
    }
    // The sample's 13 written records include one customer, which the thousand replace, so 12
    // others remain. Of the 1012 records, 400 and then 212 go in batches, and the last 400 travel
    // with the core, which makes 401 writes in the transaction.
    const int records = 1000 + 12;  // the customers and 12 other records (no transfer)
    // Stops the test here if the number is wrong, as the lines below index into the list.
    ASSERT_EQ(commits.size(), 4);
    EXPECT_EQ(commits[1], qMakePair(Via::Batch, 400));
    EXPECT_EQ(commits[2], qMakePair(Via::Batch, records - 800));
    EXPECT_EQ(commits[3], qMakePair(Via::Transaction, 401));
    EXPECT_EQ(cloud().readAll(kCore + "/customers").size(), 1000u);
}

// Two terminals hold revision 2 and the other one saves first, so this terminal's copy is out of
// date. The save must be refused without touching the newer core, both for whole businesses and
// for cores alone.
TEST_F(RepositoryTest, StaleRevisionIsAConflictAndTheCloudKeepsTheNewerCore) {
    rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));
    workspace.insert("_revision", 2);

    // Another terminal of the owner renames the business: revision 3.
    Terminal other;
    auto otherRepository = other.repository(clock);
    // The loaded map brings the cloud's revision 2 with it, which is why the save below succeeds
    // and returns 3.
    std::optional<rt::Map> loaded = runTask(otherRepository->loadBusiness(kBusiness, std::nullopt));
    ASSERT_TRUE(loaded);
    loaded->insert("name", "Other Name");
    EXPECT_EQ(runTask(otherRepository->saveBusinessCores(rt::List{*loaded})), (QHash<QString, qint64>{{kBusiness, 3}}));

    // This terminal saves a new branch, then its stale copy.
    workspace.insert("name", "Stale Name");
    const rt::Map branch = sampleWorkspace("b0");
    for (bool coresOnly : {false, true}) {
        // In the first round the new branch b0 stands ahead of the stale business and is saved
        // completely before b1 is refused. In the second round both entries are the stale
        // workspace, so there is no earlier success to report.
        const rt::List list{coresOnly ? rt::Map(workspace) : branch, workspace};
        const BusinessSaveException failure = saveFailure([&] {
            runTask(coresOnly ? repository->saveBusinessCores(list) : repository->saveBusinesses(list));
        });
        EXPECT_TRUE(failure.isConflict());
        EXPECT_EQ(failure.causeText(), "Business b1 changed in the cloud after it was loaded.");
        EXPECT_EQ(failure.message(), "Business save failed: Business b1 changed in the cloud after it was loaded.");
        if (!coresOnly) {
            // Businesses saved before the failure stay saved, and the exception carries their
            // revisions. A caller that dropped them would go on with an outdated revision for b0.
            EXPECT_EQ(failure.revisions(), (QHash<QString, qint64>{{"b0", 2}}));
        }
    }
    const std::optional<rt::Map> core = cloud().read(kCore);
    EXPECT_EQ(core->value("_revision"), rt::Value(3));
    EXPECT_EQ(core->value("name"), rt::Value("Other Name"));

    // A core whose document is gone is not a conflict.
    runTask(other.document(kCore).deleteDocument());
    workspace.insert("name", "Renamed again");
    const BusinessSaveException missing =
        saveFailure([&] { runTask(repository->saveBusinessCores(rt::List{workspace})); });
    EXPECT_FALSE(missing.isConflict());
    EXPECT_EQ(missing.message(), "Business save failed: Business b1 has not been created yet.");
    // The refused save must not bring the deleted business back.
    EXPECT_FALSE(cloud().read(kCore));
}

TEST_F(RepositoryTest, UnknownButExistingBusinessIsNotReplaced) {
    rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));

    // A repository that never read the business (offline sign-in) saves a copy.
    auto unaware = terminal->repository(clock);
    rt::Map stale = workspace;
    stale.insert("name", "Offline Copy");
    // The copy has not been given the cloud's revision 2. Taking the business for new would
    // replace the core, so the repository has to notice that the document exists and refuse.
    const BusinessSaveException failure = saveFailure([&] { runTask(unaware->saveBusinesses(rt::List{stale})); });
    EXPECT_TRUE(failure.isConflict());
    EXPECT_EQ(cloud().read(kCore)->value("_revision"), rt::Value(2));
    EXPECT_EQ(cloud().read(kCore)->value("name"), rt::Value("Corner Shop"));

    // With the cloud's revision it is an ordinary save of the changed core only.
    recorder().clear();
    stale.insert("_revision", 2);
    EXPECT_EQ(runTask(unaware->saveBusinesses(rt::List{stale})), (QHash<QString, qint64>{{kBusiness, 3}}));
    // This repository has not written any of the records itself, yet it sends none of them: the
    // changed name needs the core alone.
    ASSERT_EQ(recorder().writes.size(), 1u);
    EXPECT_EQ(recorder().writes[0].command.path, kCore);
}

TEST_F(RepositoryTest, UnusableIdsAreSkippedOrRefused) {
    rt::Map blank = sampleWorkspace();
    blank.insert("id", "   ");
    rt::Map numeric = sampleWorkspace();
    numeric.insert("id", 7);
    // A blank id, an id that is a number and an entry that is no map are passed over without an
    // exception, and the result names no business.
    EXPECT_TRUE(runTask(repository->saveBusinesses(rt::List{blank, numeric, 5})).isEmpty());

    // An id that would address another document is refused, not written.
    rt::Map nested = sampleWorkspace();
    // Placed after "businesses/", this id would lead to a document in the sales collection of b1.
    nested.insert("id", "b1/sales/x");
    const BusinessSaveException failure = saveFailure([&] { runTask(repository->saveBusinesses(rt::List{nested})); });
    EXPECT_FALSE(failure.isConflict());
    // The recorder has not been cleared in this test, so this covers the skipped entries above as
    // well as the refused one.
    EXPECT_TRUE(recorder().writes.empty());
}

TEST_F(RepositoryTest, SingleRecordWritesAndRefusals) {
    rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));
    recorder().clear();

    // Refused before any cloud call.
    try {
        runTask(repository->saveBusinessChild(kBusiness, "auditLog", rt::Map{}));
        ADD_FAILURE() << "an audit entry was written";
    } catch (const rt::StateError& error) {
        EXPECT_EQ(error.message(), "Audit entries are created by the server.");
    }
    // Saving, deleting and loading must refuse an unknown field with the same error, so one loop
    // runs all three. ADD_FAILURE is reached only if the call did not throw.
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0) runTask(repository->saveBusinessChild(kBusiness, "widgets", rt::Map{}));
            if (operation == 1) runTask(repository->deleteBusinessChild(kBusiness, "widgets", rt::Map{}));
            if (operation == 2) runTask(repository->loadBusinessChild(kBusiness, "x", "widgets"));
            ADD_FAILURE() << "operation " << operation << " accepted an unknown field";
        } catch (const BusinessArgumentError& error) {
            EXPECT_EQ(error.message(), "Unknown business collection.");
            EXPECT_EQ(error.argumentName(), "field");
            EXPECT_EQ(error.invalidValue(), rt::Value("widgets"));
        }
    }
    EXPECT_TRUE(recorder().writes.empty());
    // Reads are counted too: the field is checked before the cloud is asked for anything.
    EXPECT_EQ(recorder().documents + recorder().queries, 0);

    // A known product is merged without the stock keys.
    rt::Map rice = workspace.value("products").asList()[0].asMap();
    // Stock is the processing's to change, so this 99 must not arrive in the cloud. The name is
    // changed along with it to show that the write itself took place.
    rice.insert("stockQuantity", 99);
    rice.insert("name", "Basmati");
    runTask(repository->saveBusinessChild(kBusiness, "products", rice));
    const std::optional<rt::Map> stored = cloud().read(childPath("products", "products", rice));
    EXPECT_EQ(stored->value("name"), rt::Value("Basmati"));
    EXPECT_EQ(stored->value("stockQuantity"), rt::Value(5));
    EXPECT_TRUE(stored->value("_syncUpdatedAt").isTimestamp());
    // ... and counts as saved: a whole save with the same map writes nothing for it.
    recorder().clear();
    rt::Map saved = workspace;
    saved.insert("_revision", 2);
    // The product still carries stock 99 here while the document holds 5. That difference must not
    // cause a write, because the repository compares with the map it was last given.
    saved.insert("products", rt::List{rice, workspace.value("products").asList()[1]});
    runTask(repository->saveBusinesses(rt::List{saved}));
    EXPECT_TRUE(recorder().writes.empty());

    // A sale: only returns and credit payments, and only when the cloud has it.
    const rt::Map missingSale = sale("TW-404", day(2), rt::List{saleReturn("r1")});
    // A sale's document is created by the processing, so an update for one the cloud does not have
    // fails with not-found instead of creating it.
    try {
        runTask(repository->saveBusinessChild(kBusiness, "recentSales", missingSale));
        ADD_FAILURE() << "a missing sale was updated";
    } catch (const rt::CloudException& error) {
        EXPECT_EQ(error.code(), "not-found");
    }
    const rt::Map soldSale = sale("TW-1", day(2));
    cloud().set(childPath("sales", "recentSales", soldSale), soldSale);
    rt::Map returned = soldSale;
    returned.insert("returns", rt::List{saleReturn("r1")});
    // Without this key the map says nothing about credit payments, and the stored sale is still
    // expected to end up with an empty list.
    returned.remove("creditPayments");
    returned.insert("title", "changed locally");
    runTask(repository->saveBusinessChild(kBusiness, "recentSales", returned));
    const std::optional<rt::Map> storedSale = cloud().read(childPath("sales", "recentSales", soldSale));
    EXPECT_EQ(storedSale->value("returns").asList().size(), 1);
    EXPECT_EQ(storedSale->value("creditPayments"), rt::Value(rt::List()));
    // The changed title was in the map handed over but stays out of the write, so the cloud keeps
    // its own.
    EXPECT_EQ(storedSale->value("title"), rt::Value("Sale"));

    // Deleting a supplier deletes its document and nothing else.
    recorder().clear();
    const rt::Map supplier = workspace.value("suppliers").asList()[0].asMap();
    runTask(repository->deleteBusinessChild(kBusiness, "suppliers", supplier));
    EXPECT_FALSE(cloud().read(childPath("suppliers", "suppliers", supplier)));
    // The single write also shows that the core, and with it the revision, is left alone.
    ASSERT_EQ(recorder().writes.size(), 1u);
    EXPECT_EQ(recorder().writes[0].via, Via::Delete);
}

TEST_F(RepositoryTest, ProductDeletionsLeaveTombstonesTenPerBatch) {
    rt::Map workspace = sampleWorkspace();
    rt::List products;
    // The number is padded to six digits, so the codes run from SKU-000001 to SKU-000025.
    for (int i = 1; i <= 25; ++i) products.append(product(QString("SKU-%1").arg(i, 6, 10, QChar('0')), "P", 1.0));
    workspace.insert("products", products);
    runTask(repository->saveBusinesses(rt::List{workspace}));
    recorder().clear();

    QList<QStringList> reported;
    // Called once per batch with the ids of the products in it, which lets a caller follow the
    // progress.
    auto onBatch = [&reported](const QStringList& ids) { reported.append(ids); };
    runTask(repository->deleteProductsInBatches(kBusiness, onBatch, products));

    ASSERT_EQ(reported.size(), 3);
    EXPECT_EQ(reported[0].size(), 10);
    EXPECT_EQ(reported[1].size(), 10);
    EXPECT_EQ(reported[2].size(), 5);
    // The products are taken in the order given, so the third batch of five ends with the
    // twenty-fifth product. The ids reported are document ids, not product codes.
    EXPECT_EQ(reported[2].last(), normalizedBusinessChildId("products", products[24].asMap(), 0));
    for (const RecordedWrite& write : recorder().writes) EXPECT_EQ(write.via, Via::Batch);
    // Each product takes two writes, the deletion of its document and its tombstone, so 25
    // products make 50 and a full batch of ten holds 20.
    EXPECT_EQ(recorder().writes.size(), 50u);

    EXPECT_TRUE(cloud().readAll(kCore + "/products").empty());
    const auto tombstones = cloud().readAll(kCore + "/productDeletions");
    ASSERT_EQ(tombstones.size(), 25u);
    // Counted from the test's clock: 90 days after 10 March 2025 is 8 June 2025. The expiry can
    // therefore be compared exactly, while deletedAt is only checked for being a timestamp.
    const rt::Timestamp expiry = rt::Timestamp::fromDateTime(clock.nowUtc().addDays(90));
    for (const cloud_client::DocumentSnapshot& tombstone : tombstones) {
        EXPECT_EQ(tombstone.data().value("productId"), rt::Value(tombstone.id()));
        EXPECT_EQ(tombstone.data().value("deletedBy"), rt::Value(kOwner));
        EXPECT_EQ(tombstone.data().value("expireAt"), rt::Value(expiry));
        EXPECT_TRUE(tombstone.data().value("deletedAt").isTimestamp());
        EXPECT_TRUE(tombstone.data().value("productCode").ifText());
    }

    // The deleted products are no longer known: a save that still has one writes it whole again.
    recorder().clear();
    // The revision is still 2, as deleting products does not move the core. With any other number
    // this save would be refused.
    workspace.insert("_revision", 2);
    workspace.insert("products", rt::List{products[0]});
    runTask(repository->saveBusinesses(rt::List{workspace}));
    const auto rewritten = recorder().writesUnder(kCore + "/products/");
    ASSERT_EQ(rewritten.size(), 1u);
    // With the document gone there is nothing to merge into, so the full product is set.
    EXPECT_FALSE(rewritten[0].isMerge());
}

TEST_F(RepositoryTest, RegisteredCheckoutIsNotWrittenAgain) {
    rt::Map workspace = sampleWorkspace();
    runTask(repository->saveBusinesses(rt::List{workspace}));
    workspace.insert("_revision", 2);

    // A checkout sold two products; the processing will write them and the sale.
    rt::List products = workspace.value("products").asList();
    rt::List changed;
    for (qsizetype i = 0; i < products.size(); ++i) {
        rt::Map sold = products[i].asMap();
        // The stock now differs from the 5 that was saved, so without a registration that counts
        // both products would be sent.
        sold.insert("stockQuantity", 3);
        products[i] = sold;
        changed.append(sold);
    }
    const rt::Map newSale = sale("TW-2", day(7));
    const rt::List audit{record<InventoryAuditEntry>({{"productCode", "SKU-000001"}, {"timestamp", day(7)}})};
    workspace.insert("products", products);
    workspace.insert("recentSales", rt::List{newSale});

    // Registered with a repository that never saw the business: nothing changes.
    auto unaware = terminal->repository(clock);
    // A registration needs a business the repository already knows. Here it has no effect, so the
    // save that follows sends both products as ordinary changes.
    unaware->registerPendingCheckout(audit, kBusiness, changed, newSale);
    unaware->registerPendingInventoryProducts(kBusiness, changed);
    recorder().clear();
    runTask(unaware->saveBusinesses(rt::List{workspace}));
    EXPECT_EQ(recorder().writesUnder(kCore + "/products/").size(), 2u);

    // Registered with the repository that saved it: the save writes nothing.
    products = workspace.value("products").asList();
    for (qsizetype i = 0; i < products.size(); ++i) {
        rt::Map sold = products[i].asMap();
        // Another stock than the 3 just written, so the products again differ from the cloud and
        // only the registration can keep them from being sent.
        sold.insert("stockQuantity", 1);
        products[i] = sold;
    }
    workspace.insert("products", products);
    // The save through the other repository moved the core on to revision 3.
    workspace.insert("_revision", 3);
    // This repository last saw revision 2 and stock 5. Loading brings it up to the other one's
    // save before the checkout is registered.
    runTask(repository->loadBusiness(kBusiness, std::nullopt));
    repository->registerPendingCheckout(audit, kBusiness, products, newSale);
    recorder().clear();
    // The registered products and the new sale count as known, so no commit is made and the
    // revision stays at 3.
    EXPECT_EQ(runTask(repository->saveBusinesses(rt::List{workspace})), (QHash<QString, qint64>{{kBusiness, 3}}));
    EXPECT_TRUE(recorder().writes.empty());
}

// The running save has to hold its own reference to the repository. Otherwise the reset would
// destroy the object while the save still needs it.
TEST_F(RepositoryTest, SaveInFlightOutlivesTheReleasedRepository) {
    // A new sign-in replaces the repository while a save waits for the cloud.
    QCoro::Task<QHash<QString, qint64>> save = repository->saveBusinesses(rt::List{sampleWorkspace()});
    std::weak_ptr<FirestoreBusinessRepository> released = repository;
    repository.reset();
    // The fixture's reference is gone, so a pointer that has not expired means the pending save
    // keeps the repository alive.
    EXPECT_FALSE(released.expired());
    EXPECT_EQ(runTask(std::move(save)), (QHash<QString, qint64>{{kBusiness, 2}}));
    // The finished save lets go of it again, so a replaced repository does not linger.
    EXPECT_TRUE(released.expired());
}

// The whole save of the businesses themselves takes a product or sale whose
// change mark it saw before as unchanged; every edit that changes a record,
// noted or not, must still send it, and nothing else.
TEST_F(RepositoryTest, WholeSaveOfMarkedRecordsSendsEveryEditedRecordAndNothingElse) {
    quorvel_app::WorkspacesState state;
    // Codes 3 to 6 are added to the sample's two products, which makes six, at positions 0 to 5.
    BusinessWorkspace shop = workspaceOf(sampleWorkspace(), clock);
    for (int i = 3; i <= 6; ++i)
        shop.products.append(Product::fromMap(product(QStringLiteral("SKU-00000%1").arg(i), "Item", 1.0 * i), kAccent));
    state.setBusinesses({shop});
    // Saves the state's businesses; the product and sale documents written.
    auto save = [&] {
        recorder().clear();
        const qint64 revision = runTask(repository->saveWorkspaces(state.businesses())).value(kBusiness);
        // The returned revision goes back into the state, or the next save would be refused as
        // stale. The edit is made under settings, so it does not name the products as changed.
        state.edit(kBusiness, RecordKind::settings, [&](BusinessWorkspace& b) { b.cloudRevision = revision; });
        QStringList paths;
        for (const RecordedWrite& write : recorder().writes)
            if (write.command.path.contains("/products/") || write.command.path.contains("/sales/"))
                paths.append(write.command.path.section('/', 2));
        paths.sort();
        return paths;
    };
    // Reads the state at the moment of the call. A product that was given a new code is therefore
    // expected at its new document.
    auto productPath = [&](qsizetype index) {
        const Product& p = state.businessById(kBusiness)->products.at(index);
        return "products/" + normalizedBusinessChildId("products", p.toMap(), 0);
    };
    ASSERT_EQ(save().size(), 6);  // the new business: every product; the sale is the processing's

    const QList<qsizetype> none;
    // Each step names the kinds handed to the edit, the edit itself and the positions expected to
    // be sent, counted after the edit. The steps share one state, so later ones see the earlier
    // changes.
    const struct {
        const char* name;
        RecordKinds kinds;
        std::function<void(BusinessWorkspace&)> change;
        QList<qsizetype> written;  // positions of the products sent
    } steps[] = {
        {"nothing changed", RecordKind::settings, [](BusinessWorkspace&) {}, none},
        {"a noted price change", RecordKind::products,
         [](BusinessWorkspace& b) {
             b.products[2].sellingPrice = 30.0;
             b.changes().products.noteReplaced(2, b.products.size());
         },
         {2}},
        {"an unnoted stock change", RecordKind::stock, [](BusinessWorkspace& b) { b.products[4].stockQuantity = 1; },
         {4}},
        {"a change under kinds that do not name products", RecordKind::settings,
         [](BusinessWorkspace& b) { b.products.last().name = "Renamed"; }, {5}},
        {"a record given another's copy, noted", RecordKind::products,
         [](BusinessWorkspace& b) {
             // The copy starts out equal to a record that is already saved. With its new code it
             // belongs to another document, and it has to be sent although its origin was seen
             // before.
             Product copy = b.products[3];
             copy.productCode = "SKU-000099";
             b.products[1] = copy;
             b.changes().products.noteReplaced(1, b.products.size());
         },
         {1}},
        {"the products named, none changed", RecordKind::products, [](BusinessWorkspace&) {}, none},
        {"a product added in front, noted", RecordKind::products,
         [](BusinessWorkspace& b) {
             // Every other product moves back one position, yet only the new one may be sent, so a
             // position alone must not decide what is known.
             b.products.prepend(Product::fromMap(product("SKU-000100", "New", 2.0), kAccent));
             b.changes().products.notePrepended();
         },
         {0}},
        {"the business replaced by a changed copy", kAllRecordKinds,
         [](BusinessWorkspace& b) {
             // The whole business is swapped for a copy and no change is noted, so the edited
             // product has to be found without a hint. After the product added in front, position
             // 3 holds SKU-000003.
             BusinessWorkspace copy = b;
             copy.products[3].purchasePrice = 0.25;
             b = copy;
         },
         {3}},
    };
    for (const auto& step : steps) {
        // Another holder of the lists, as a background save would be: a change
        // of the list then moves its storage.
        const QList<BusinessWorkspace> held = state.businesses();
        state.edit(kBusiness, step.kinds, step.change);
        QStringList expected;
        // Worked out after the edit, so the positions refer to the list as it is now.
        for (const qsizetype index : step.written) expected.append(productPath(index));
        EXPECT_EQ(save(), expected) << step.name;
        // A second save without an edit shows that the first one remembered what it sent.
        EXPECT_EQ(save(), QStringList()) << step.name << ", saved again";
    }

    // A save after one that found every product known still walks them after
    // a noted change in place, with no other holder of the list...
    state.edit(kBusiness, RecordKind::products, [](BusinessWorkspace& b) {
        b.products[4].sellingPrice = 44.0;
        b.changes().products.noteReplaced(4, b.products.size());
    });
    EXPECT_EQ(save(), QStringList{productPath(4)}) << "a noted change in place";
    EXPECT_EQ(save(), QStringList());
    // ... when the cloud lost one of them...
    runTask(repository->deleteBusinessChild(kBusiness, "products",
                                            state.businessById(kBusiness)->products.at(2).toMap()));
    EXPECT_EQ(save(), QStringList{productPath(2)}) << "a product the cloud lost";
    EXPECT_EQ(save(), QStringList());
    // ... and when a copy of the businesses gained one beside the edit path.
    QList<BusinessWorkspace> copy = state.businesses();
    // This product is added to a copy of the list and never enters the state, so no edit was noted
    // for it and the save has to find it by itself.
    const Product beside = Product::fromMap(product("SKU-000200", "Beside", 3.0), kAccent);
    copy[0].products.append(beside);
    recorder().clear();
    const qint64 revision = runTask(repository->saveWorkspaces(copy)).value(kBusiness);
    // The save of the copy raised the cloud's revision. The state takes that number over, though
    // not the product, so that its own next save is accepted.
    state.edit(kBusiness, RecordKind::settings, [&](BusinessWorkspace& b) { b.cloudRevision = revision; });
    const QString besidePath = kCore + "/products/" + normalizedBusinessChildId("products", beside.toMap(), 0);
    EXPECT_EQ(recorder().writesUnder(besidePath).size(), 1u) << "a product added to a copy";
    // A change whose save failed goes with the next save.
    state.edit(kBusiness, RecordKind::products, [](BusinessWorkspace& b) {
        b.products[1].sellingPrice = 11.0;
        b.changes().products.noteReplaced(1, b.products.size());
        // One revision too low makes the next save a conflict, while the price change stays in the
        // state.
        --b.cloudRevision;
    });
    EXPECT_TRUE(saveFailure([&] { runTask(repository->saveWorkspaces(state.businesses())); }).isConflict());
    // Restores the right revision under settings, with no new word about the products. The price
    // must still be sent, so a failed save must not count its records as known.
    state.edit(kBusiness, RecordKind::settings, [](BusinessWorkspace& b) { ++b.cloudRevision; });
    EXPECT_EQ(save(), QStringList{productPath(1)}) << "a change whose save failed";

    // Two products under one code, which one document holds: the save writes
    // the one that changed, and the next does not write it again.
    state.edit(kBusiness, RecordKind::products, [](BusinessWorkspace& b) {
        // Both products now lead to the same document, so productPath gives the same path for
        // positions 0 and 5. The unchanged one at position 5 must not be sent along, nor make the
        // pair look changed on the next save.
        b.products[0].productCode = b.products[5].productCode;
        b.changes().products.noteReplaced(0, b.products.size());
    });
    EXPECT_EQ(save(), QStringList{productPath(0)}) << "a product given a later one's code";
    EXPECT_EQ(save(), QStringList()) << "a product given a later one's code, saved again";

    // A return of a known sale travels with every whole save, marked or not.
    runTask(cloud().cloudDb.document("businesses/b1/sales/TW-1").set(
        state.businessById(kBusiness)->recentSales.first().toMap()));
    // A new repository has to load the business first, so that it knows the sale and will send its
    // returns.
    repository = terminal->repository(clock);
    ASSERT_TRUE(runTask(repository->loadBusiness(kBusiness, state.businessById(kBusiness)->toMap())));
    state.edit(kBusiness, RecordKind::sales, [](BusinessWorkspace& b) {
        b.recentSales[0].returns.append(SaleReturnRecord::fromMap(saleReturn("r1")));
        b.changes().sales.noteReplaced(0, b.recentSales.size());
    });
    // (The products whose stock the processing owns may differ in the cloud.)
    auto salesSent = [&] { return save().filter("sales/"); };
    EXPECT_EQ(salesSent(), QStringList{"sales/TW-1"});
    // Nothing was edited since the last save, and the sale goes again all the same, unlike a
    // product, which is sent once per change.
    EXPECT_EQ(salesSent(), QStringList{"sales/TW-1"});
}

}  // namespace

}  // namespace quorvel_app::firebase
