/*
 * Takes the current notifications, lists them in a dialog and, once it has closed, opens the
 * section of the row that was clicked. The function is a coroutine, so its locals survive the
 * wait: the click handler writes the row into one of them, and the code after the wait reads it.
 * Home state and dialog may both disappear meanwhile, which is why each is watched through a
 * QPointer and tested before further use.
 */
#include "app/shell/frame/notifications_dialog.h"

#include "app/inventory/inventory_feature.h"
#include "app/pos/pos_feature.h"
#include "app/pos/receipt_printing.h"
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/shell/home/shell_status.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/themed_dialog.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app {

QCoro::Task<> showNotifications(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    QPointer<QuorvelHomePageState> alive(&home);
    // This list stays fixed while the dialog is open, so a row number still finds its notification
    // afterwards.
    const QList<AppNotification> list =
        appNotifications(home.workspaces().activeBusiness(), home.activeStockAlerts(),
                         home.pos().receiptPrinting().printerReady());
    const bool light = AppPalette::of(parent).isLight();

    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(
        parent, list.isEmpty() ? QStringLiteral("Notifications") : QStringLiteral("Notifications  (%1)").arg(list.size()));
    dialog->setObjectName(QStringLiteral("notificationsDialog"));
    dialog->setWindowTitle(QStringLiteral("Notifications"));
    dialog->setAccessibleName(QStringLiteral("Notifications"));
    dialog->resize(560, 440);
    QVBoxLayout* layout = dialog->body();
    // Stays -1 unless a row that may be opened is clicked; closing the dialog in another way
    // therefore leads nowhere.
    int chosen = -1;
    if (list.isEmpty()) {
        auto* bell = new QLabel;
        bell->setPixmap(appIcon(AppIconKind::notifications, AppPalette::of(parent).textMuted()).pixmap(56, 56));
        bell->setAlignment(Qt::AlignCenter);
        layout->addStretch(1);
        layout->addWidget(bell);
        auto* empty = new QLabel(QStringLiteral("You are all caught up."));
        empty->setObjectName(QStringLiteral("notificationsEmpty"));
        empty->setAccessibleName(empty->text());
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
        layout->addStretch(1);
    } else {
        auto* rows = new QListWidget;
        rows->setObjectName(QStringLiteral("notificationsList"));
        rows->setAccessibleName(QStringLiteral("Notifications"));
        const AppPalette palette(light);
        for (const AppNotification& notification : list) {
            auto* item = new QListWidgetItem(notification.title + QLatin1Char('\n') + notification.message);
            item->setData(Qt::AccessibleTextRole, notification.title);
            item->setForeground(AppPalette::readable(shellColor(notification.color, light), palette.surface()));
            const bool opens = home.navigation().canAccessMenu(notification.menuTitle);
            // Access is judged once, while the list is built. The row is greyed out here, and the
            // same answer is stored on the item for the click handler.
            if (!opens) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setData(Qt::UserRole, opens);
            rows->addItem(item);
        }
        // Capturing chosen by reference works because it lives in the coroutine's frame, which is
        // kept while the dialog is awaited.
        QObject::connect(rows, &QListWidget::itemClicked, dialog, [rows, dialog, &chosen](QListWidgetItem* item) {
            if (!item->data(Qt::UserRole).toBool()) return;
            // Set before accept(), so the choice is in place when the coroutine resumes. Items
            // were added in list order, so the row is also the index into list.
            chosen = rows->row(item);
            dialog->accept();
        });
        layout->addWidget(rows, 1);
    }
    QPushButton* close = dialog->addButton(QStringLiteral("Close"), ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);

    co_await ui_kit::openAndWait(dialog.data());
    // The dialog may already be gone with its parent. Deferred deletion lets handlers of the
    // dialog that are still running finish first.
    if (dialog) dialog->deleteLater();
    if (!alive || chosen < 0) co_return;
    const AppNotification& notification = list.at(chosen);
    home.navigation().selectTitle(notification.menuTitle);
    // The section is selected first, then its stock view is narrowed. If both flags are set, low
    // stock wins.
    if (notification.opensLowStock || notification.opensOutOfStock) {
        home.inventory().operations().view().showStock(notification.opensLowStock ? inventory::StockFilter::lowStock
                                                                                  : inventory::StockFilter::outOfStock);
    }
}

}  // namespace quorvel_app
