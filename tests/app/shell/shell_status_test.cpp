/*
 * Checks the pure functions that turn the shell's state into words: the date label, the connection
 * banner, queue tooltips, notifications, status pills and the logout question. Each test builds
 * its input by hand, calls the function directly and compares the result, so no window, cloud or
 * store is started. Many expectations pin exact wording, singular and plural included, so
 * rewording a text means changing it here too. The tests share no state and can run in any order.
 */
#include "app/shell/home/shell_status.h"

#include "app/shell/home/logout_flow.h"

#include <gtest/gtest.h>

using namespace quorvel_app;

namespace {

// The default threshold of 10 lets product(20) stand for a product with plenty in stock.
quorvel_app::Product product(qint64 stock, qint64 threshold = 10) {
    quorvel_app::Product p;
    p.stockQuantity = stock;
    p.restockThreshold = threshold;
    return p;
}

// Keeps the order of the pills, so one comparison checks both which pills appear and where;
// colours are left out and need their own check.
QStringList pillTexts(const QList<StatusPillSpec>& pills) {
    QStringList out;
    for (const StatusPillSpec& pill : pills) out.append(pill.text);
    return out;
}

}  // namespace

TEST(ShellStatus, DateLabelUsesTheTwelveHourClock) {
    struct Case {
        int hour, minute;
        const char* expected;
    };
    // The edges of the clock: hour 0 reads 12 AM and hour 12 reads 12 PM, while 14 becomes 02 with
    // its leading zero.
    for (const Case& c : {Case{0, 5, "05 Mar 2025 • 12:05 AM"}, Case{12, 0, "05 Mar 2025 • 12:00 PM"},
                          Case{9, 7, "05 Mar 2025 • 09:07 AM"}, Case{14, 7, "05 Mar 2025 • 02:07 PM"}}) {
        const QDateTime time(QDate(2025, 3, 5), QTime(c.hour, c.minute), Qt::LocalTime);
        // The bullet is not ASCII, so the expected bytes are decoded as UTF-8.
        EXPECT_EQ(currentDateLabel(rt::DateTime::fromQDateTime(time)), QString::fromUtf8(c.expected));
    }
}

TEST(ShellStatus, OneBannerAtMostOfflineFirst) {
    const std::optional<QString> issue = QStringLiteral("Local changes are waiting to sync.");
    EXPECT_EQ(connectionBannerKind(issue, true, true), quorvel_app::ConnectionBannerKind::offline);
    // The same issue gives way to the offline banner when the last argument is true, and
    // disappears when the middle one is false.
    EXPECT_EQ(connectionBannerKind(issue, true, false), quorvel_app::ConnectionBannerKind::cloudSyncIssue);
    EXPECT_EQ(connectionBannerKind(issue, false, false), quorvel_app::ConnectionBannerKind::none);
    // A text of spaces alone counts as no issue.
    EXPECT_EQ(connectionBannerKind(QStringLiteral("   "), true, false), quorvel_app::ConnectionBannerKind::none);
}

TEST(ShellStatus, QueueTooltipsPreferTheSalesNeedingReview) {
    // The 3 waiting sales go unmentioned while 1 needs review.
    EXPECT_EQ(saleQueueTooltip(1, 3), QStringLiteral("1 sale needs review"));
    EXPECT_EQ(saleQueueTooltip(0, 1), QStringLiteral("1 sale is waiting to sync"));
    EXPECT_EQ(saleQueueTooltip(0, 2), QStringLiteral("2 sales are waiting to sync"));
    // With nothing to report the result holds no value, which differs from an empty text.
    EXPECT_FALSE(saleQueueTooltip(0, 0));
    EXPECT_EQ(inventoryReviewTooltip(2), QStringLiteral("2 inventory changes need review"));
    EXPECT_FALSE(inventoryReviewTooltip(0));
    // A damaged queue's notice (or a change kept for review) comes first, and
    // shows the button on its own.
    EXPECT_EQ(saleQueueTooltip(1, 3, 1), QStringLiteral("1 queue issue needs attention"));
    EXPECT_EQ(saleQueueTooltip(0, 0, 2), QStringLiteral("2 queue issues need attention"));
    EXPECT_EQ(inventoryReviewTooltip(0, 1), QStringLiteral("1 queue issue needs attention"));
}

TEST(ShellStatus, NotificationsOfStockOrdersAndPrinterInTheirOrder) {
    quorvel_app::BusinessWorkspace business;
    quorvel_app::PurchaseOrder open;
    open.status = quorvel_app::PurchaseOrderStatus::ordered;
    quorvel_app::PurchaseOrder done;
    done.status = quorvel_app::PurchaseOrderStatus::received;
    business.purchaseOrders = {open, done};
    // The stock counts are handed in, so the business needs no products: 1 out of stock and 2 low
    // make the 3 at or below reorder.
    const QList<AppNotification> list =
        appNotifications(&business, {.outOfStock = 1, .atOrBelowReorder = 3, .lowInStock = 2}, false);
    // An assertion, because the indexing below needs all four entries.
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].message, QStringLiteral("1 product cannot be sold until restocked."));
    EXPECT_TRUE(list[0].opensOutOfStock);
    // The warning counts the low products still in stock, not those out of it.
    EXPECT_EQ(list[1].message, QStringLiteral("2 products reached the reorder threshold."));
    EXPECT_TRUE(list[1].opensLowStock);
    // Two orders exist, but the received one is not counted.
    EXPECT_EQ(list[2].message, QStringLiteral("1 purchase order still requires receiving."));
    EXPECT_EQ(list[3].menuTitle, QStringLiteral("Settings"));

    quorvel_app::BusinessWorkspace calm;
    EXPECT_TRUE(appNotifications(&calm, {}, true).isEmpty());
}

TEST(ShellStatus, PillsPerPage) {
    quorvel_app::BusinessWorkspace business;
    business.products = {product(20)};
    business.customCategories = {QStringLiteral("Tea")};
    PillInputs inputs;
    // An empty cart still gets its pill, in grey.
    inputs.cartItems = 0;
    const QList<StatusPillSpec> pos = statusPills(QStringLiteral("Point of Sale"), &business, inputs);
    EXPECT_EQ(pillTexts(pos), (QStringList{QStringLiteral("0 items in cart"), QStringLiteral("1 product live")}));
    EXPECT_EQ(pos[0].color, ShellColor::grey);
    // The category pill shows this count as it is: the custom category "Tea" is not added to make
    // 2.
    inputs.categoriesInUse = 1;
    EXPECT_EQ(pillTexts(statusPills(QStringLiteral("Products"), &business, inputs)),
              (QStringList{QStringLiteral("1 product"), QStringLiteral("1 category")}));
    // Pending stock changes show on Inventory only as the syncing pill.
    inputs.pendingInventoryCommands = 2;
    // Only the first pill is pinned here; others may follow it.
    EXPECT_EQ(pillTexts(statusPills(QStringLiteral("Inventory"), &business, inputs)).first(),
              QStringLiteral("2 inventory changes syncing"));
    // The inputs still carry the 2 pending changes, yet this page shows just its own name.
    const QList<StatusPillSpec> calendar = statusPills(QStringLiteral("Calendar"), &business, inputs);
    ASSERT_EQ(calendar.size(), 1);
    EXPECT_EQ(calendar[0].text, QStringLiteral("Calendar"));
}

TEST(ShellStatus, TheLogoutQuestionAgreesWithWhatIsLeft) {
    using Unsent = LogoutFlow::Unsent;
    struct Case {
        Unsent unsent;
        const char* opening;
    };
    // One sale takes "has", "exists" and "It stays"; two take the plural forms. Two kinds of one
    // each are also plural, and the sale is named before the record change, whatever the order of
    // the fields.
    for (const Case& c : {
             Case{{.sales = 1}, "1 sale has not reached the cloud and exists only on this computer. It stays saved "
                                "here and syncs when"},
             Case{{.sales = 2}, "2 sales have not reached the cloud and exist only on this computer. They stay saved "
                                "here and sync when"},
             Case{{.childChanges = 1, .sales = 1}, "1 sale, 1 record change have not reached"},
             Case{{.cachePending = true}, "workspace changes have not reached"},
             Case{{.unreadable = true, .inventoryCommands = 1}, "1 stock change, changes that could not be checked have"},
         }) {
        const QString text = LogoutFlow::unsentText(c.unsent);
        // Only the opening is compared, so the rest of the question can change without failing
        // this test.
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(c.opening))) << text.toStdString();
    }
}
