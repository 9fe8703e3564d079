#include "app/shell/frame/notifications_dialog.h"

#include "app/pos/receipt_printing.h"
#include "app/shell/app_icons.h"
#include "app/shell/app_palette.h"
#include "app/shell/home/shell_status.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_button_box.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace stallwick_app {

QCoro::Task<> showNotifications(StallwickHomePageState& home, QPointer<QWidget> parent) {
    QPointer<StallwickHomePageState> alive(&home);
    const QList<AppNotification> list =
        appNotifications(home.workspaces().activeBusiness(), home.receiptPrinting().printerReady());
    const bool light = AppPalette::of(parent).isLight();

    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setObjectName(QStringLiteral("notificationsDialog"));
    dialog->setWindowTitle(QStringLiteral("Notifications"));
    dialog->setAccessibleName(QStringLiteral("Notifications"));
    dialog->resize(560, 440);
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(list.isEmpty() ? QStringLiteral("Notifications")
                                              : QStringLiteral("Notifications  (%1)").arg(list.size()));
    heading->setAccessibleName(heading->text());
    layout->addWidget(heading);
    int chosen = -1;
    if (list.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("You are all caught up."));
        empty->setObjectName(QStringLiteral("notificationsEmpty"));
        empty->setAccessibleName(empty->text());
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty, 1);
    } else {
        auto* rows = new QListWidget;
        rows->setObjectName(QStringLiteral("notificationsList"));
        rows->setAccessibleName(QStringLiteral("Notifications"));
        for (const AppNotification& notification : list) {
            auto* item = new QListWidgetItem(notification.title + QLatin1Char('\n') + notification.message);
            item->setData(Qt::AccessibleTextRole, notification.title);
            item->setForeground(shellColor(notification.color, light));
            const bool opens = home.navigation().canAccessMenu(notification.menuTitle);
            if (!opens) item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
            item->setData(Qt::UserRole, opens);
            rows->addItem(item);
        }
        QObject::connect(rows, &QListWidget::itemClicked, dialog, [rows, dialog, &chosen](QListWidgetItem* item) {
            if (!item->data(Qt::UserRole).toBool()) return;
            chosen = rows->row(item);
            dialog->accept();
        });
        layout->addWidget(rows, 1);
    }
    auto* buttons = new ui_kit::KeyboardButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setAccessibleName(QStringLiteral("Close"));
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);

    co_await ui_kit::openAndWait(dialog.data());
    if (dialog) dialog->deleteLater();
    if (!alive || chosen < 0) co_return;
    const AppNotification& notification = list.at(chosen);
    home.navigation().selectTitle(notification.menuTitle);
    if (notification.opensLowStock || notification.opensOutOfStock) {
        emit home.inventoryFilterRequested(notification.opensLowStock, notification.opensOutOfStock);
    }
}

}  // namespace stallwick_app
