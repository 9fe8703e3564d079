/*
 * Reconciling a device's cached businesses with their cloud copies is checked here on plain maps,
 * with no cloud connection. The checks go from the parts to the whole: which copy is newer, which
 * differences count, how queued child changes are laid over a business, and then the sign-in merge
 * that decides between keeping, uploading, taking the cloud copy and reporting a conflict. The
 * last test stands apart and covers the text a user sees for a failed cloud save, chosen from the
 * exception and the cause it wraps.
 */
#include "app/firebase/cloud_sync_messages.h"
#include "app/firebase/firestore_business_repository.h"
#include "app/firebase/workspace_merge.h"

#include "platform/runtime/errors.h"

#include <gtest/gtest.h>

namespace quorvel_app::firebase {

using offline::PendingBusinessChildMutation;
using namespace workspace_merge;

namespace {

// Two maps with the same id also share their name and the customer c1, so they differ just in the
// revision, phone and sales passed in.
rt::Map business(const QString& id, qint64 revision, const QString& phone, rt::List sales = {}) {
    return rt::Map{{QStringLiteral("id"), id},
                   {QStringLiteral("name"), QStringLiteral("Shop ") + id},
                   {QStringLiteral("phone"), phone},
                   {QStringLiteral("_revision"), revision},
                   {QStringLiteral("recentSales"), std::move(sales)},
                   {QStringLiteral("customers"), rt::List{rt::Map{{QStringLiteral("id"), QStringLiteral("c1")},
                                                                   {QStringLiteral("name"), QStringLiteral("Ann")}}}}};
}

// Keeps the order of the maps, so a comparison with the result checks sequence as well as
// membership.
QStringList ids(const QList<rt::Map>& maps) {
    QStringList out;
    for (const rt::Map& map : maps) out.append(map.value(QStringLiteral("id")).asText());
    return out;
}

}  // namespace

TEST(WorkspaceMerge, EqualRevisionsAreNeverNewerWhateverTheClocks) {
    rt::Map cloud = business(QStringLiteral("a"), 3, QStringLiteral("1"));
    // The cloud copy gets a far later clock time at an equal revision. Were the time used as a
    // tie-break, the first expectation would turn true.
    cloud.insert(QStringLiteral("_clientUpdatedAt"), QStringLiteral("2030-01-01T00:00:00.000Z"));
    const rt::Map cached = business(QStringLiteral("a"), 3, QStringLiteral("1"));
    EXPECT_FALSE(cloudBusinessIsNewer(cloud, cached));
    EXPECT_TRUE(cloudBusinessIsNewer(business(QStringLiteral("a"), 4, QStringLiteral("1")), cached));
    EXPECT_FALSE(cloudBusinessIsNewer(business(QStringLiteral("a"), 2, QStringLiteral("1")), cached));
}

TEST(WorkspaceMerge, MeaningfulDifferenceIgnoresOrderSalesAndProcessedStock) {
    rt::Map a = business(QStringLiteral("a"), 1, QStringLiteral("1"));
    // Revision 7 against 1 and a sale that the other copy lacks must both go unnoticed.
    rt::Map b = business(QStringLiteral("a"), 7, QStringLiteral("1"), rt::List{rt::Map{{QStringLiteral("saleId"), QStringLiteral("s")}}});
    const auto product = [](qint64 stock, const QString& name) {
        return rt::Map{{QStringLiteral("productCode"), name}, {QStringLiteral("stockQuantity"), stock}};
    };
    a.insert(QStringLiteral("products"), rt::List{product(5, QStringLiteral("p1")), product(1, QStringLiteral("p2"))});
    // The same two products in reverse order, with stock 4 instead of 5 and 0 instead of 1.
    // Neither the order nor the quantities may count as a difference.
    b.insert(QStringLiteral("products"), rt::List{product(0, QStringLiteral("p2")), product(4, QStringLiteral("p1"))});
    EXPECT_FALSE(businessWorkspacesMeaningfullyDiffer(a, b));
    b.insert(QStringLiteral("phone"), QStringLiteral("2"));
    EXPECT_TRUE(businessWorkspacesMeaningfullyDiffer(a, b));
}

TEST(WorkspaceMerge, CoresLeaveOutClassificationKeysThatDoNotApply) {
    rt::Map a = business(QStringLiteral("a"), 1, QStringLiteral("1"));
    a.insert(QStringLiteral("businessCategory"), QStringLiteral("service"));
    rt::Map b = a;
    // A sales model does not apply to a service business, so this extra key is no difference. The
    // emptied customers list on the next line is none either, because the core comparison leaves
    // that list out.
    b.insert(QStringLiteral("salesModel"), QStringLiteral("retail_only"));
    b.insert(QStringLiteral("customers"), rt::List{});
    EXPECT_FALSE(businessWorkspaceCoresMeaningfullyDiffer(a, b));
    // The service type does apply to this category, so having it on one side is enough to differ.
    b.insert(QStringLiteral("serviceType"), QStringLiteral("spa"));
    EXPECT_TRUE(businessWorkspaceCoresMeaningfullyDiffer(a, b));
}

TEST(WorkspaceMerge, QueuedChangesReplaceOrRemoveTheirRecord) {
    const rt::Map customer{{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("name"), QStringLiteral("Ann")}};
    // The id is computed by the repository's own function, so the queued change names the record
    // in the form the cloud uses and the test does not depend on that form.
    const QString childId = firestore_business_repository::normalizedBusinessChildId(QStringLiteral("customers"), customer, 0);
    PendingBusinessChildMutation removal;
    removal.businessId = QStringLiteral("a");
    removal.field = QStringLiteral("customers");
    removal.childId = childId;
    removal.isDelete = true;
    PendingBusinessChildMutation other = removal;
    // No business in the list has this id. The overlay has to pass such a change over and still
    // apply the one beside it.
    other.businessId = QStringLiteral("missing");

    const QList<rt::Map> out = overlayChildChanges({business(QStringLiteral("a"), 1, QStringLiteral("1"))}, {removal, other});
    EXPECT_TRUE(out[0].value(QStringLiteral("customers")).asList().isEmpty());

    // Copied from the removal, so business, field and child id still point at c1. One record
    // afterwards, with the new name, shows that the edit replaced it instead of adding a second.
    PendingBusinessChildMutation edit = removal;
    edit.isDelete = false;
    edit.value = rt::Map{{QStringLiteral("id"), QStringLiteral("c1")}, {QStringLiteral("name"), QStringLiteral("Ann B")}};
    const QList<rt::Map> edited = overlayChildChanges({business(QStringLiteral("a"), 1, QStringLiteral("1"))}, {edit});
    ASSERT_EQ(edited[0].value(QStringLiteral("customers")).asList().size(), 1);
    EXPECT_EQ(edited[0].value(QStringLiteral("customers")).asList()[0].asMap().value(QStringLiteral("name")),
              rt::Value(QStringLiteral("Ann B")));
}

TEST(WorkspaceMerge, SignInMergeDecisions) {
    const rt::Map cachedA = business(QStringLiteral("a"), 2, QStringLiteral("local"));
    const rt::Map cachedB = business(QStringLiteral("b"), 1, QStringLiteral("x"));
    // What the merge should give for one cloud list. The fields after conflict stay empty in the
    // conflict case, where the loop below does not read them.
    struct Case {
        const char* name;
        QList<rt::Map> cloud;
        bool conflict;
        QStringList order;
        QStringList uploads;
        QString phoneOfA;
    };
    // Cached are a at revision 2 and b at 1, and b is in none of the cloud lists, so it is
    // uploaded whenever there is no conflict. In the second case both copies of a have the phone
    // "local", so the phone cannot tell which was taken; a missing from the uploads does.
    const Case cases[] = {
        {"same revision: local kept and uploaded", {business(QStringLiteral("a"), 2, QStringLiteral("cloud"))}, false,
         {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("local")},
        {"cloud ahead with only a new sale: cloud copy taken",
         {business(QStringLiteral("a"), 3, QStringLiteral("local"), rt::List{rt::Map{{QStringLiteral("saleId"), QStringLiteral("s")}}})},
         false, {QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("b")}, QStringLiteral("local")},
        {"cloud ahead with another phone: conflict", {business(QStringLiteral("a"), 3, QStringLiteral("cloud"))}, true, {}, {}, {}},
        {"cloud-only business first", {business(QStringLiteral("c"), 1, QStringLiteral("c"))}, false,
         {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("a"), QStringLiteral("b")},
         QStringLiteral("local")},
    };
    for (const Case& c : cases) {
        const SignInMerge merge = mergeWithPendingCache(c.cloud, {cachedA, cachedB});
        EXPECT_EQ(merge.conflict, c.conflict) << c.name;
        if (c.conflict) continue;
        EXPECT_EQ(ids(merge.merged), c.order) << c.name;
        EXPECT_EQ(merge.uploadIds, c.uploads) << c.name;
        for (const rt::Map& map : merge.merged) {
            if (map.value(QStringLiteral("id")) == rt::Value(QStringLiteral("a"))) {
                EXPECT_EQ(map.value(QStringLiteral("phone")), rt::Value(c.phoneOfA)) << c.name;
            }
        }
    }
}

TEST(CloudSyncMessages, TextByRootCause) {
    using cloud_sync_messages::cloudSyncUserMessage;
    const QString offline = cloud_sync_messages::kSavedOffline;
    const QString delayed = QStringLiteral("Cloud sync is delayed. Your changes are saved locally and will retry automatically.");
    const auto cloud = [](const char* code) {
        return std::make_exception_ptr(rt::CloudException(QString::fromUtf8(code), QStringLiteral("m")));
    };
    // The permission error sits inside a save exception, and the text has to come from that inner
    // cause.
    const auto wrapped = std::make_exception_ptr(
        BusinessSaveException(cloud("permission-denied"), QStringLiteral("m"), {}, false));
    EXPECT_EQ(cloudSyncUserMessage(wrapped, false, offline),
              QStringLiteral("This account cannot update this business. Contact the business owner."));
    // With the last argument true, the text about another device wins over the wrapped
    // "unavailable" cause.
    EXPECT_EQ(cloudSyncUserMessage(std::make_exception_ptr(BusinessSaveException(cloud("unavailable"), {}, {}, true)), false, offline),
              QStringLiteral("Changes were made on another device. Review and retry."));
    // The same code with the second argument true gives back the caller's own offline text. An
    // exception of no cloud type, at the end, gets the delayed text despite that flag.
    EXPECT_EQ(cloudSyncUserMessage(cloud("unavailable"), true, offline), offline);
    EXPECT_EQ(cloudSyncUserMessage(std::make_exception_ptr(rt::TimeoutException(QStringLiteral("t"))), false, offline), delayed);
    EXPECT_EQ(cloudSyncUserMessage(cloud("unauthenticated"), false, offline), QStringLiteral("Please sign in again to resume cloud sync."));
    EXPECT_EQ(cloudSyncUserMessage(cloud("not-found"), false, offline),
              QStringLiteral("Some cloud data is no longer available. Refresh the workspace and retry."));
    EXPECT_EQ(cloudSyncUserMessage(std::make_exception_ptr(std::runtime_error("x")), true, offline), delayed);
}

}  // namespace quorvel_app::firebase
