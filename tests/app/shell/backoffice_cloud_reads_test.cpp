/*
 * Checks that the back office's report reads come from the cloud and sort records by the
 * business's own calendar day. A signed-out read must throw; then an owner signs in, a second
 * client writes documents under that owner's business, and the reads must find them.
 */
#include "app/backoffice/backoffice_feature.h"
#include "app/model/sale_record.h"
#include "app/page_contract/page_context.h"
#include "tests/app/shell/cloud_home_fixture.h"

using namespace cloud_home_testing;

namespace {

class BackofficeCloudReadsTest : public CloudHomeTest {
protected:
};

const QString kNairobi = QStringLiteral("Africa/Nairobi");  // three hours ahead of UTC

// Keeps the order of the rows, so the comparisons below check order as well as content.
QStringList idsOf(const rt::List& rows, const char* key) {
    QStringList ids;
    for (const rt::Value& row : rows) ids << row.asMap().value(QLatin1String(key)).asText();
    return ids;
}

}  // namespace

TEST_F(BackofficeCloudReadsTest, TheReportsReadTheCloudByBusinessDate) {
    quorvel_app::backoffice::ReportsHost& services = home->backoffice().cloudReads();
    // Signed out there is no cloud to read: the reports fall back on this device.
    EXPECT_THROW(runTask(services.loadLifetimeSummary(QStringLiteral("biz-hq"))), rt::StateError);

    signInNewOwner();
    const QString businessId = home->workspaces().activeBusiness()->id;
    // A separate client with service rights writes the documents, so none of them passes through
    // the home's own saves.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore db = runTask(other.start());
    const QString base = QStringLiteral("businesses/%1/").arg(businessId);
    // 22:30 UTC on 2 March is 01:30 on 3 March in Nairobi.
    quorvel_app::SaleRecord late;
    late.saleId = QStringLiteral("TW-LATE");
    late.amount = 40.0;
    late.timestamp = rt::DateTime::fromUtcFields(2026, 3, 2, 22, 30);
    runTask(db.document(base + QStringLiteral("sales/TW-LATE")).set(late.toMap()));
    // 1 and 3 March are the ends of the range read below and prove both inclusive; 28 February and
    // 4 March lie one day outside it.
    for (const char* day : {"2026-02-28", "2026-03-01", "2026-03-03", "2026-03-04"})
        runTask(db.document(base + QStringLiteral("dailySummaries/") + QLatin1String(day)).set(rt::Map{{"netSales", 1.0}}));
    runTask(db.document(base + QStringLiteral("summaries/lifetime")).set(rt::Map{{"netSales", 9.0}}));

    EXPECT_EQ(idsOf(runTask(services.loadSalesForBusinessDate(businessId, QDate(2026, 3, 3), kNairobi)), "saleId"),
              QStringList{"TW-LATE"});
    // The sale's UTC date is 2 March, so days cut by UTC would wrongly return it here.
    EXPECT_TRUE(runTask(services.loadSalesForBusinessDate(businessId, QDate(2026, 3, 2), kNairobi)).isEmpty());
    // The stored maps hold only netSales, so each id has to come from the document's name.
    EXPECT_EQ(idsOf(runTask(services.loadDailySummaries(businessId, QDate(2026, 3, 1), QDate(2026, 3, 3), kNairobi)), "id"),
              QStringList({"2026-03-01", "2026-03-03"}));
    const std::optional<rt::Map> lifetime = runTask(services.loadLifetimeSummary(businessId));
    ASSERT_TRUE(lifetime);
    EXPECT_EQ(lifetime->value("netSales").asDouble(), 9.0);
    EXPECT_TRUE(runTask(services.loadExpensesForBusinessDate(businessId, QDate(2026, 3, 3), kNairobi)).isEmpty());
}
