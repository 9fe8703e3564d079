#include "app/firebase/older_pages.h"
#include "app/firebase/sync_feature.h"
#include "app/model/sale_record.h"
#include "app/pos/ui/sales_history_page.h"
#include "app/page_contract/load_more_button.h"
#include "app/page_contract/page_context.h"
#include "tests/app/shell/cloud_home_fixture.h"

#include <QTest>

using namespace cloud_home_testing;
using testing_support::waitUntil;

namespace {

using OlderPagesButtonTest = CloudHomeTest;

qsizetype salesShown(const QuorvelHomePageState& home) {
    const quorvel_app::BusinessWorkspace* business = home.workspaces().activeBusiness();
    return business ? business->recentSales.size() : 0;
}

}  // namespace

TEST_F(OlderPagesButtonTest, SalesHistoryLoadsTheOlderSalesOfTheCloudOnePageAtATime) {
    signInNewOwner();
    const QString businessId = home->workspaces().activeBusiness()->id;
    // 250 sales in the cloud, an hour apart: the load brings the newest 100.
    testing_support::DirectCloud other{QString(), testing_support::DirectCloud::Rights::service};
    cloud_client::Firestore otherDb = runTask(other.start());
    cloud_client::WriteBatch batch = otherDb.batch();
    for (int i = 0; i < 250; ++i) {
        quorvel_app::SaleRecord sale;
        sale.saleId = QStringLiteral("TW-%1").arg(i);
        sale.title = QStringLiteral("Sale");
        sale.amount = 10.0;
        sale.timestamp = clock.nowUtc().addSeconds(-3600 * (i + 1));
        batch.set(otherDb.document(QStringLiteral("businesses/%1/sales/%2").arg(businessId, sale.saleId)), sale.toMap());
    }
    runTask(batch.commit());

    open();  // the next start loads the newest page
    ASSERT_TRUE(waitUntil([&] { return home->session().isSignedIn() && !home->isLoadingWorkspace(); }));
    ASSERT_TRUE(waitUntil([&] { return salesShown(*home) == 100; }));
    // The cached sales show at once; the cloud's page says later that older ones are left.
    ASSERT_TRUE(waitUntil([&] { return home->sync().olderPages().hasMore(QStringLiteral("recentSales")); }));

    PageContext context = homePageContext(*home);
    quorvel_app::pos::ui::SalesHistoryPage page(context);
    page.show();
    auto* button = page.findChild<LoadMoreButton*>();
    ASSERT_TRUE(button);
    EXPECT_EQ(button->field(), QStringLiteral("recentSales"));
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("Load older sales"));

    // What the button shows each time the loading mark changes.
    QStringList states;
    QObject::connect(&home->sync().olderPages(), &quorvel_app::firebase::OlderPages::loadingChanged, button, [&] {
        states << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        // A second press while the first page loads.
        if (states.size() == 1) button->click();
    });
    const auto loadedIds = [&] {
        QSet<QString> ids;
        for (const quorvel_app::SaleRecord& sale : home->workspaces().activeBusiness()->recentSales) ids.insert(sale.saleId);
        return ids;
    };

    // Two quick presses load one page.
    button->click();
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(states, QStringList({QStringLiteral("Loading… (disabled)"), QStringLiteral("Load older sales")}));
    EXPECT_EQ(salesShown(*home), 200);
    EXPECT_EQ(loadedIds().size(), 200);
    EXPECT_TRUE(button->isVisible());
    ASSERT_TRUE(waitUntil([&] { return page.model().rowCount() == 200; }));

    // The last page: nothing older is left, so the button goes.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return states.size() == 4; }));
    EXPECT_EQ(salesShown(*home), 250);
    EXPECT_EQ(loadedIds().size(), 250);
    EXPECT_FALSE(button->isVisible());
    EXPECT_TRUE(waitUntil([&] { return page.model().rowCount() == 250; }));
}
