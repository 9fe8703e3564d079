#pragma once

// What the top bar, the banners and the notification list show, derived from
// the state on every read and never stored.

#include "app/inventory/stock_alerts.h"
#include "app/model/business_workspace.h"
#include "app/model/enumerations.h"
#include "platform/runtime/date_time.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel_app {

// The meaning colours of the top bar, in the theme in use.
enum class ShellColor { primary, red, green, amber, grey };
QColor shellColor(ShellColor color, bool light);

// "05 Mar 2025 • 02:07 PM".
QString currentDateLabel(const rt::DateTime& now);

// Offline first; a sync issue only with pending changes and a text that is
// not blank.
ConnectionBannerKind connectionBannerKind(const std::optional<QString>& issue, bool hasPendingChanges, bool offline);

// The sale queue button's tooltip, or none when the button is hidden.
// `attention` counts what its dialog holds beyond the sales counted: entries
// that damaged queue files lost or kept (each once: a kept sale still queued
// counts among the sales) and record changes kept for review after damage;
// they come first.
std::optional<QString> saleQueueTooltip(int needsReview, int waiting, int attention = 0);
// The inventory review button's tooltip, or none when it is hidden;
// `attention`: entries a damaged queue file of stock changes lost or kept
// that no longer count as needing review.
std::optional<QString> inventoryReviewTooltip(int needsReview, int attention = 0);

enum class NotificationIcon { inventory, warning, localShipping, printerOff };

struct AppNotification {
    QString title;
    QString message;
    NotificationIcon icon = NotificationIcon::inventory;
    ShellColor color = ShellColor::primary;
    QString menuTitle;
    bool opensLowStock = false;
    bool opensOutOfStock = false;
};

// 0 to 4 notifications of the active business, in their fixed order; `stock`
// is its catalogue's (inventory::StockAlerts).
QList<AppNotification> appNotifications(const BusinessWorkspace* business, const inventory::StockAlertCounts& stock,
                                        bool printerReady);

struct StatusPillSpec {
    QString text;
    ShellColor color = ShellColor::primary;
    std::optional<QColor> accent{};  // the menu entry's own colour, for the other titles
    // The same in fewer words ("3 low" for "3 low-stock alerts"), for a top
    // bar short of room; empty when the text is as short as it gets.
    QString shortText{};
    // What the page is about (its receipts and their total, its low stock):
    // kept whole while the bar folds the other pills into a count. A page
    // whose pills are only labels has none.
    bool key = false;

    // The short form, or the text when it has none.
    const QString& shortest() const { return shortText.isEmpty() ? text : shortText; }
};

// The figures the pills count that do not come from the business alone.
struct PillInputs {
    qint64 cartItems = 0;
    bool cartHasLines = false;
    int pendingInventoryCommands = 0;
    qsizetype todaySales = 0;
    std::optional<QString> catalogImportProgress{};
    // The catalogue's categories in use (inventory::CatalogMatches::categoriesInUse).
    qsizetype categoriesInUse = 0;
    // The catalogue's stock alerts (inventory::StockAlerts).
    inventory::StockAlertCounts stock{};
    QString displayCurrency;
    QString cashierName;
    QColor entryAccent;
};

// The pills of the page with this title.
QList<StatusPillSpec> statusPills(const QString& title, const BusinessWorkspace* business, const PillInputs& inputs);

}  // namespace quorvel_app
