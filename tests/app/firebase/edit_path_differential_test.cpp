// Random edits through the workspaces' edit path, each made as one of the
// program's edits makes it, must leave the two ways of saving alike: the
// whole cloud save that trusts the records' change marks writes the same
// documents as the plain save of the business's map, and the local journal
// folded into the cache reads back as the workspace in memory. (Every edit is
// also checked, as in every test, for records changed without a note.)
#include "tests/app/firebase/repository_test_fixture.h"

#include "app/firebase/snapshot_merges.h"
#include "app/offline/workspace_cache.h"
#include "app/state/workspaces_state.h"
#include "platform/runtime/json.h"

#include <QSet>

#include <random>

namespace quorvel_app::firebase {

namespace {

using namespace repository_testing;

// The twin carries the same records under its own id, so both ways of saving can write to one
// cloud without touching each other's documents.
const QString kTwin = QStringLiteral("b1-twin");

// One kind of edit the program makes, with what it names.
struct EditKind {
    const char* name;
    // Handed to WorkspacesState::edit together with the change. It may name more kinds than the
    // change touches, as registering a product does.
    RecordKinds kinds;
    std::function<void(BusinessWorkspace&, std::mt19937&)> change;
};

// An empty list gives 0, because the divisor is raised to 1 to avoid a division by zero. That 0 is
// no valid index, so a caller that reads an element checks for an empty list first.
qsizetype anyOf(const auto& list, std::mt19937& random) { return qsizetype(random() % std::max<qsizetype>(1, list.size())); }

// Codes come from 100,000 values and prices run from 1 to 50, so two products can end up with the
// same code.
Product newProduct(std::mt19937& random) {
    return Product::fromMap(product(QStringLiteral("SKU-%1").arg(random() % 100'000), "New", 1.0 + random() % 50), kAccent);
}

QList<EditKind> editKinds() {
    return {
        {"a sale of one product", RecordKind::sales | RecordKind::stock | RecordKind::auditLog,
         [](BusinessWorkspace& b, std::mt19937& random) {
             if (b.products.isEmpty()) return;
             const qsizetype at = anyOf(b.products, random);
             b.products[at].stockQuantity -= 1;
             // The quantity was changed in place, past the helpers that note list changes, so the
             // product has to be noted by itself.
             b.noteProductChanged(b.products[at]);
             // The time falls anywhere in the 100,000 seconds after the start of the range, so
             // entries put in front are not in order of time.
             record_changes::prepend(b.auditLog, b.changes().auditLog,
                                     InventoryAuditEntry{.productCode = b.products[at].productCode, .delta = -1,
                                                         .timestamp = day(12).addSeconds(qint64(random() % 100'000))});
             record_changes::prepend(b.recentSales, b.changes().sales,
                                     SaleRecord::fromMap(sale(QStringLiteral("TW-%1").arg(random()), day(12))));
         }},
        {"a price edited", RecordKind::products,
         [](BusinessWorkspace& b, std::mt19937& random) {
             if (b.products.isEmpty()) return;
             const qsizetype at = anyOf(b.products, random);
             // The edit is made on a copy and put in through replace, which changes the list and
             // its marks in one step.
             Product edited = b.products[at];
             edited.sellingPrice += 1.0;
             record_changes::replace(b.products, b.changes().products, at, edited);
         }},
        {"a code and barcode edited", RecordKind::products,
         [](BusinessWorkspace& b, std::mt19937& random) {
             if (b.products.isEmpty()) return;
             const qsizetype at = anyOf(b.products, random);
             Product edited = b.products[at];
             // The code and the barcode are each drawn from only 1000 values, so an edit can also
             // produce one that another product already has.
             edited.productCode = QStringLiteral("EDIT-%1").arg(random() % 1000);
             edited.barcode = QStringLiteral("%1").arg(random() % 1000);
             record_changes::replace(b.products, b.changes().products, at, edited);
         }},
        {"a product registered", RecordKind::products | RecordKind::stock | RecordKind::auditLog,
         [](BusinessWorkspace& b, std::mt19937& random) {
             record_changes::prepend(b.products, b.changes().products, newProduct(random));
         }},
        {"a product deleted", RecordKind::products,
         [](BusinessWorkspace& b, std::mt19937& random) {
             if (b.products.size() < 2) return;
             // The code is copied out because removeIf changes the list while the predicate is
             // still comparing. Each product with that code goes, so duplicates leave together.
             const QString code = b.products[anyOf(b.products, random)].productCode;
             record_changes::removeIf(b.products, b.changes().products,
                                      [&](const Product& p) { return p.productCode == code; });
         }},
        {"a stock change left unnoted", RecordKind::stock,
         [](BusinessWorkspace& b, std::mt19937& random) {
             // Nothing is marked here on purpose: the declared stock kind is all that tells of
             // this change, and the save by marks must still write the product.
             if (!b.products.isEmpty()) b.products[anyOf(b.products, random)].warehouseQuantity += 2;
         }},
        {"the cloud's catalogue merged", RecordKind::products,
         [](BusinessWorkspace& b, std::mt19937& random) {
             QList<Product> merged = b.products;
             if (!merged.isEmpty()) merged[anyOf(merged, random)].name += QStringLiteral(" (cloud)");
             merged.prepend(newProduct(random));
             // The exchange puts the merged list in place and hands back the old one, which
             // noteDifferences needs for its comparison. The new product in front has moved each
             // older one by a position.
             const QList<Product> before = std::exchange(b.products, merged);
             record_changes::noteDifferences(b.changes().products, before, b.products);
         }},
        {"the cloud's catalogue merged in its order", RecordKind::products | RecordKind::stock,
         [](BusinessWorkspace& b, std::mt19937& random) {
             QList<Product> merged = b.products;
             if (!merged.isEmpty()) merged[anyOf(merged, random)].sellingPrice += 1.0;
             // Moving, removing and inserting together shift positions in both directions, so
             // comparing the lists index by index would take many unchanged products for changed
             // ones.
             if (merged.size() > 1) merged.move(anyOf(merged, random), anyOf(merged, random));
             if (merged.size() > 2) merged.removeAt(anyOf(merged, random));
             // anyOf stays below the size, so the new product lands in front of an existing one,
             // or at 0 in an empty list.
             merged.insert(anyOf(merged, random), newProduct(random));
             const QList<Product> before = std::exchange(b.products, merged);
             const ListChanges found =
                 record_changes::alignByKey(before, b.products, [](const Product& p) { return p.productCode; });
             // A result marked whole gives no usable positions, so the full list is noted as
             // changed. Otherwise the differences are folded into the marks that earlier edits
             // since the last save have left, along with the length of the old list.
             if (found.whole)
                 b.changes().products.noteWhole();
             else
                 b.changes().products.merge(found, before.size());
         }},
        {"a customer added", RecordKind::customers,
         [](BusinessWorkspace& b, std::mt19937& random) {
             record_changes::prepend(b.customers, b.changes().customers,
                                     Customer{.id = QStringLiteral("C%1").arg(random()), .name = "Kofi"});
         }},
        {"an expense added", RecordKind::expenses,
         [](BusinessWorkspace& b, std::mt19937& random) {
             record_changes::prepend(b.expenses(), b.changes().expenses,
                                     ExpenseRecord{.id = QStringLiteral("E%1").arg(random()), .description = "Power",
                                                   .amount = 5.0 + random() % 20, .createdAt = day(12)});
         }},
        {"the settings", RecordKind::settings,
         [](BusinessWorkspace& b, std::mt19937& random) { b.phone = QStringLiteral("07%1").arg(random() % 10'000'000); }},
    };
}

// The child documents of a business, by path below the business, as the cloud holds them.
QMap<QString, rt::Map> documents(Terminal& cloud, const QString& businessId, const QSet<QString>& collections) {
    // Keys leave out the business, as in products/p7, so the maps of the two businesses can be
    // compared directly.
    QMap<QString, rt::Map> out;
    for (const QString& collection : collections)
        for (const cloud_client::DocumentSnapshot& document :
             cloud.readAll(QStringLiteral("businesses/%1/%2").arg(businessId, collection))) {
            rt::Map data = document.data();
            // The two businesses are saved by separate calls, so this field may differ where the
            // records are alike.
            data.remove(QStringLiteral("_syncUpdatedAt"));
            out.insert(collection + u'/' + document.id(), data);
        }
    return out;
}

TEST_F(RepositoryTest, RandomEditsSaveAlikeByMarksByMapsAndThroughTheJournal) {
    // The seed is fixed, so a failing round comes back with the same edits on the next run.
    std::mt19937 random(46);
    WorkspacesState state;
    BusinessWorkspace shop = workspaceOf(sampleWorkspace(), clock);
    // Twelve more products give the edits by position room to work, so that their guards for short
    // lists seldom apply.
    for (int i = 0; i < 12; ++i) shop.products.append(newProduct(random));
    state.setBusinesses({shop});
    offline::FileWorkspaceStore store;
    offline::WorkspaceCache cache{store, clock};
    const QString user = QStringLiteral("uid-differential");
    runTask(cache.saveWorkspacesInBackground(user, state.businesses(), false));

    // The twin's revision is kept here because the twin has no workspace in the state; each save
    // takes the last value and returns the next.
    qint64 twinRevision = 0;
    QSet<QString> collections;
    // Saves the business by its marks and its twin by its map; the child
    // documents each save wrote, by path below the business.
    const auto saveBoth = [&] {
        // Only the writes of this call are to be compared, so those of earlier rounds are dropped
        // first.
        recorder().clear();
        const qint64 revision = runTask(repository->saveWorkspaces(state.businesses())).value(kBusiness);
        // The returned revision goes back into the workspace, or the next save would start from an
        // outdated one.
        state.edit(kBusiness, RecordKind::settings, [&](BusinessWorkspace& b) { b.cloudRevision = revision; });
        rt::Map twin = state.businessById(kBusiness)->toMap();
        twin.insert(QStringLiteral("id"), kTwin);
        // The map was taken from the other business, so its revision is replaced by the twin's
        // own.
        twin.insert(QStringLiteral("_revision"), twinRevision);
        twinRevision = runTask(repository->saveBusinesses(rt::List{twin})).value(kTwin);
        QStringList byMarks, byMaps;
        for (const testing_support::RecordedWrite& write : recorder().writes) {
            // For example, businesses/b1-twin/products/p7 has four parts and is listed as
            // products/p7, while businesses/b1-twin has two and is passed over.
            const QStringList parts = write.command.path.split(u'/');
            if (parts.size() < 4) continue;  // the business's own document
            collections.insert(parts[2]);
            (parts[1] == kBusiness ? byMarks : byMaps).append(parts.mid(2).join(u'/'));
        }
        // Sorted because the two ways of saving may write the same documents in a different order.
        // Duplicates stay, so a document written twice by one side alone shows up.
        byMarks.sort();
        byMaps.sort();
        return std::pair{byMarks, byMaps};
    };
    // Puts both businesses in the cloud before the rounds, which then compare changes to saved
    // records and not first uploads.
    saveBoth();

    const QList<EditKind> kinds = editKinds();
    for (int round = 0; round < 60; ++round) {
        QStringList made;
        // One to three edits gather before each save, so marks left by different edits have to
        // combine correctly.
        for (int edits = 1 + int(random() % 3); edits > 0; --edits) {
            const EditKind& kind = kinds[anyOf(kinds, random)];
            made.append(QString::fromLatin1(kind.name));
            state.edit(kBusiness, kind.kinds, [&](BusinessWorkspace& b) { kind.change(b, random); });
        }
        SCOPED_TRACE(QStringLiteral("round %1: %2").arg(round).arg(made.join(", ")).toStdString());
        const auto [byMarks, byMaps] = saveBoth();
        // Stops at the first unlike round, since later rounds would only build on the difference.
        ASSERT_EQ(byMarks, byMaps);

        runTask(cache.saveWorkspacesInBackground(user, state.businesses(), true));
        // A new cache over the same store shares none of the writer's memory, so the workspace has
        // to come from what was stored.
        offline::WorkspaceCache reader{store, clock};
        const std::optional<offline::CachedWorkspaces> read = runTask(reader.loadWorkspaces(user, kAccent));
        ASSERT_TRUE(read && read->businesses.size() == 1);
        ASSERT_EQ(rt::json::encodeWithDatesAsUtcText(read->businesses.first().toMap()),
                  rt::json::encodeWithDatesAsUtcText(state.businessById(kBusiness)->toMap()));
    }
    // The rounds compared which documents were written; this compares what they hold, in each
    // collection that a save touched.
    EXPECT_EQ(documents(cloud(), kBusiness, collections), documents(cloud(), kTwin, collections));
}

}  // namespace

}  // namespace quorvel_app::firebase
