/*
 * Turns the shell's figures into what the user reads: colours, the clock label, the connection
 * banner's kind, queue tooltips, notifications and the status pills of each page. These are free
 * functions that keep no state; everything they need comes in as arguments. Texts with a count go
 * through countText, which picks the singular or plural wording. Notifications and pills carry a
 * ShellColor, and shellColor turns such a name into a shade for the light or dark theme. Both take
 * their purchase order figure from openOrders, so they agree on what is still open.
 */
#include "app/shell/home/shell_status.h"

#include "app/model/count_text.h"
#include "app/model/currency_text.h"
#include "platform/runtime/money.h"

#include <array>

namespace quorvel_app {

using count_text::countText;

// Each name has a light and a dark shade. primary leaves the switch and shares the last return,
// which also answers for a value outside the enum. With no default label, a compiler can warn when
// a new name is left out.
QColor shellColor(ShellColor color, bool light) {
    switch (color) {
        case ShellColor::red: return QColor::fromRgba(light ? 0xFFEF4444 : 0xFFF87171);
        case ShellColor::green: return QColor::fromRgba(light ? 0xFF22C55E : 0xFF10B981);
        case ShellColor::amber: return QColor::fromRgba(light ? 0xFFF59E0B : 0xFFFBBF24);
        case ShellColor::grey: return QColor::fromRgba(light ? 0xFF64748B : 0xFF9CA3AF);
        case ShellColor::primary: break;
    }
    return QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9);
}

// Midnight and noon both show as 12: 5 March 2024 at 00:07 gives "05 Mar 2024 • 12:07 AM", and at
// 13:07 it gives "05 Mar 2024 • 01:07 PM".
QString currentDateLabel(const rt::DateTime& now) {
    // Fixed English names, so the label does not change with the system's locale. The index is
    // month() - 1, so now must hold a valid date, whose month is 1 to 12.
    static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime time = now.toQDateTime();
    const QDate date = time.date();
    const int hour = time.time().hour();
    // The remainder is 0 at hours 0 and 12, which a 12-hour clock writes as 12; hour 15 gives 3.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    // Each arg fills the lowest-numbered marker still left, so the calls must stay in the order
    // day, month, year, hour, minute, AM or PM.
    return QStringLiteral("%1 %2 %3 • %4:%5 %6")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(kMonths[std::size_t(date.month() - 1)]))
        .arg(date.year())
        .arg(hour12, 2, 10, QLatin1Char('0'))
        .arg(time.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Being offline wins over a sync issue. An issue shows only while changes are pending and its text
// is not blank; an issue with nothing pending gives no banner.
ConnectionBannerKind connectionBannerKind(const std::optional<QString>& issue, bool hasPendingChanges, bool offline) {
    if (offline) return ConnectionBannerKind::offline;
    if (hasPendingChanges && issue && !issue->trimmed().isEmpty()) return ConnectionBannerKind::cloudSyncIssue;
    return ConnectionBannerKind::none;
}

namespace {

QString attentionText(int attention) {
    return countText(attention, QStringLiteral("queue issue needs attention"), QStringLiteral("queue issues need attention"));
}

}  // namespace

// Shows one figure, the most urgent that is not zero: attention, then review, then waiting. With 2
// to review and 5 waiting it reads "2 sales need review", and the 5 are not mentioned. Nothing at
// all is returned when the three add up to zero; the counts are expected not to be negative.
std::optional<QString> saleQueueTooltip(int needsReview, int waiting, int attention) {
    if (needsReview + waiting + attention <= 0) return std::nullopt;
    if (attention > 0) return attentionText(attention);
    if (needsReview > 0) return countText(needsReview, QStringLiteral("sale needs review"), QStringLiteral("sales need review"));
    return countText(waiting, QStringLiteral("sale is waiting to sync"), QStringLiteral("sales are waiting to sync"));
}

// The same precedence as saleQueueTooltip, without a waiting count: inventory changes still on
// their way appear as a pill on the Inventory and Purchases pages instead.
std::optional<QString> inventoryReviewTooltip(int needsReview, int attention) {
    if (needsReview + attention <= 0) return std::nullopt;
    if (attention > 0) return attentionText(attention);
    return countText(needsReview, QStringLiteral("inventory change needs review"),
                     QStringLiteral("inventory changes need review"));
}

namespace {

// Any status other than received counts as open. The comparison adds 0 or 1, so three orders of
// which one is received give 2.
qsizetype openOrders(const BusinessWorkspace& business) {
    qsizetype count = 0;
    for (const PurchaseOrder& order : business.purchaseOrders) count += order.status != PurchaseOrderStatus::received;
    return count;
}

}  // namespace

// The order of the list is fixed: out of stock, low stock, open purchase orders, printer. A null
// business skips the first three, whatever stock holds, but the printer is still reported.
QList<AppNotification> appNotifications(const BusinessWorkspace* business, const inventory::StockAlertCounts& stock,
                                        bool printerReady) {
    QList<AppNotification> out;
    if (business) {
        const qsizetype outOfStock = stock.outOfStock;
        // This is lowInStock, while the pills use atOrBelowReorder, so the two figures need not
        // match.
        const qsizetype low = stock.lowInStock;
        if (outOfStock > 0) {
            out.append({QStringLiteral("Products out of stock"),
                        countText(outOfStock, QStringLiteral("product cannot be sold until restocked."),
                                  QStringLiteral("products cannot be sold until restocked.")),
                        NotificationIcon::inventory, ShellColor::red, QStringLiteral("Inventory"), false, true});
        }
        if (low > 0) {
            out.append({QStringLiteral("Low-stock warning"),
                        countText(low, QStringLiteral("product reached the reorder threshold."),
                                  QStringLiteral("products reached the reorder threshold.")),
                        NotificationIcon::warning, ShellColor::amber, QStringLiteral("Inventory"), true, false});
        }
        const qsizetype orders = openOrders(*business);
        if (orders > 0) {
            out.append({QStringLiteral("Purchase orders pending"),
                        countText(orders, QStringLiteral("purchase order still requires receiving."),
                                  QStringLiteral("purchase orders still require receiving.")),
                        NotificationIcon::localShipping, ShellColor::primary, QStringLiteral("Purchases")});
        }
    }
    // Stands outside the business check because a printer does not depend on a business.
    if (!printerReady) {
        out.append({QStringLiteral("Receipt printer offline"),
                    QStringLiteral("Connect a printer before attempting direct receipt output."),
                    NotificationIcon::printerOff, ShellColor::grey, QStringLiteral("Settings")});
    }
    return out;
}

namespace {

// A pill of a count: "<n> <singular>" / "<n> <plural>", and as short
// "<n> <shortSingular>" / "<n> <shortPlural>".
StatusPillSpec countPill(qint64 n, const QString& singular, const QString& plural, const QString& shortSingular,
                         const QString& shortPlural, ShellColor color) {
    // Both forms keep the number: 3 with the cart wording gives "3 items in cart" and, when short,
    // "3 in cart". Callers pass the same short word twice where it has no plural.
    return {.text = countText(n, singular, plural), .color = color, .shortText = countText(n, shortSingular, shortPlural)};
}

// Takes the pill by value and hands it back marked, so a call can be wrapped around countPill or a
// braced pill inside a list.
StatusPillSpec keyed(StatusPillSpec pill) {
    pill.key = true;
    return pill;
}

}  // namespace

// The title is compared exactly and picks the branch, so renaming a page without changing its text
// here sends it to the last branch, which shows just the title. Before returning, a short form
// that saves no characters is cleared, so a pill whose short form equals its text ends up with
// none.
QList<StatusPillSpec> statusPills(const QString& title, const BusinessWorkspace* business, const PillInputs& in) {
    // An empty workspace stands in for a null business, so the branches can read its lists without
    // checks and show zeros. It must be declared in this scope because b may refer to it until the
    // end.
    const BusinessWorkspace none;
    const BusinessWorkspace& b = business ? *business : none;
    const qsizetype low = in.stock.atOrBelowReorder;
    // Shared by the Dashboard, Inventory and Reports pills: a single product at or below its
    // reorder level is enough for red.
    const ShellColor lowColor = low > 0 ? ShellColor::red : ShellColor::green;
    const qsizetype orders = openOrders(b);
    // Adds nothing when no command is pending. Inventory and Purchases call it first, so the
    // syncing pill leads their list.
    auto syncing = [&](QList<StatusPillSpec>& pills) {
        if (in.pendingInventoryCommands > 0) {
            pills.append(countPill(in.pendingInventoryCommands, QStringLiteral("inventory change syncing"),
                                   QStringLiteral("inventory changes syncing"), QStringLiteral("syncing"),
                                   QStringLiteral("syncing"), ShellColor::primary));
        }
    };
    QList<StatusPillSpec> pills;
    if (title == QLatin1String("Point of Sale")) {
        // The colour follows cartHasLines, not the item count shown in the same pill.
        pills = {keyed(countPill(in.cartItems, QStringLiteral("item in cart"), QStringLiteral("items in cart"),
                                 QStringLiteral("in cart"), QStringLiteral("in cart"),
                                 in.cartHasLines ? ShellColor::primary : ShellColor::grey)),
                 countPill(b.products.size(), QStringLiteral("product live"), QStringLiteral("products live"),
                           QStringLiteral("live"), QStringLiteral("live"), ShellColor::green)};
    } else if (title == QLatin1String("Dashboard")) {
        // With low at 3 the second pill reads "3 low stock", or "3 low" when short.
        pills = {countPill(in.todaySales, QStringLiteral("sale today"), QStringLiteral("sales today"),
                           QStringLiteral("today"), QStringLiteral("today"), ShellColor::primary),
                 {.text = QStringLiteral("%1 low stock").arg(low), .color = lowColor,
                  .shortText = QStringLiteral("%1 low").arg(low), .key = true}};
    } else if (title == QLatin1String("Products")) {
        // Present only while there is progress to report, and placed ahead of the product and
        // category counts.
        if (in.catalogImportProgress) pills.append({.text = *in.catalogImportProgress, .key = true});
        pills.append(keyed({countText(b.products.size(), QStringLiteral("product"), QStringLiteral("products")),
                            ShellColor::green}));
        pills.append({countText(in.categoriesInUse, QStringLiteral("category"), QStringLiteral("categories")),
                      ShellColor::primary});
    } else if (title == QLatin1String("Inventory")) {
        syncing(pills);
        pills.append(keyed(countPill(low, QStringLiteral("low-stock alert"), QStringLiteral("low-stock alerts"),
                                     QStringLiteral("low"), QStringLiteral("low"), lowColor)));
        pills.append(countPill(b.auditLog.size(), QStringLiteral("stock movement"), QStringLiteral("stock movements"),
                               QStringLiteral("move"), QStringLiteral("moves"), ShellColor::primary));
    } else if (title == QLatin1String("Purchases")) {
        syncing(pills);
        pills.append(keyed(countPill(orders, QStringLiteral("open order"), QStringLiteral("open orders"),
                                     QStringLiteral("open"), QStringLiteral("open"),
                                     orders > 0 ? ShellColor::red : ShellColor::green)));
        pills.append({countText(b.suppliers.size(), QStringLiteral("supplier"), QStringLiteral("suppliers")), ShellColor::green});
    } else if (title == QLatin1String("Suppliers")) {
        // No active order is grey here, while the Purchases page shows zero open orders in green.
        pills = {keyed({countText(b.suppliers.size(), QStringLiteral("supplier"), QStringLiteral("suppliers")),
                        ShellColor::green}),
                 countPill(orders, QStringLiteral("active PO"), QStringLiteral("active POs"), QStringLiteral("PO"),
                           QStringLiteral("POs"), orders > 0 ? ShellColor::red : ShellColor::grey)};
    } else if (title == QLatin1String("Sales History")) {
        // The sum is set up with the display currency's number of minor digits. It covers the same
        // recentSales that the receipt count does, so the two pills describe the same records.
        rt::money::Sum total(currencyMinorDigits(in.displayCurrency));
        for (const SaleRecord& sale : b.recentSales) total += sale.amount;
        pills = {keyed({countText(b.recentSales.size(), QStringLiteral("receipt"), QStringLiteral("receipts")),
                        ShellColor::primary}),
                 keyed({formatCurrencyDisplay(in.displayCurrency, total.value()), ShellColor::primary})};
    } else if (title == QLatin1String("Reports")) {
        pills = {countPill(b.recentSales.size(), QStringLiteral("sale record"), QStringLiteral("sale records"),
                           QStringLiteral("sale"), QStringLiteral("sales"), ShellColor::green),
                 countPill(low, QStringLiteral("inventory alert"), QStringLiteral("inventory alerts"),
                           QStringLiteral("alert"), QStringLiteral("alerts"), lowColor)};
    } else if (title == QLatin1String("Settings")) {
        // "KES - Kenyan Shilling" is "KES" when short.
        pills = {{b.location, ShellColor::primary},
                 {.text = in.displayCurrency, .color = ShellColor::primary,
                  .shortText = in.displayCurrency.section(QStringLiteral(" - "), 0, 0).trimmed()}};
    } else if (title == QLatin1String("Customers")) {
        // Touchpoints are recent sales, not distinct people: a buyer with three receipts among
        // them counts three times.
        pills = {countPill(b.recentSales.size(), QStringLiteral("buyer touchpoint"), QStringLiteral("buyer touchpoints"),
                           QStringLiteral("touchpoint"), QStringLiteral("touchpoints"), ShellColor::primary),
                 countPill(b.products.size(), QStringLiteral("sellable product"), QStringLiteral("sellable products"),
                           QStringLiteral("product"), QStringLiteral("products"), ShellColor::green)};
    } else if (title == QLatin1String("Expenses")) {
        pills = {{.text = QStringLiteral("Expense workspace"), .color = ShellColor::red, .shortText = QStringLiteral("Expenses")},
                 {.text = QStringLiteral("Setup pending"), .color = ShellColor::grey, .shortText = QStringLiteral("Pending")}};
    } else if (title == QLatin1String("Employees")) {
        // The short form is the first word of the name, "Ann" for "Ann Lee". SectionSkipEmpty
        // keeps a leading space from giving an empty word. A one-word name gives the same text
        // twice, and the loop below then clears the short form.
        pills = {{.text = in.cashierName, .color = ShellColor::primary,
                  .shortText = in.cashierName.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty)},
                 {.text = QStringLiteral("Roles pending"), .color = ShellColor::grey, .shortText = QStringLiteral("Pending")}};
    } else {
        // Any other title becomes its own pill, in the accent passed in with the inputs.
        pills = {{title, ShellColor::primary, in.entryAccent}};
    }
    // A short form no shorter than the text is none.
    for (StatusPillSpec& pill : pills)
        if (pill.shortText.size() >= pill.text.size()) pill.shortText.clear();
    // Every branch adds at least one pill, so the list is not empty even without a business.
    return pills;
}

}  // namespace quorvel_app
