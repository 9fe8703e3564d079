#include "app/shell/frame/sync_issue_dialogs.h"

#include "app/offline/inventory_command_outbox.h"
#include "app/offline/sale_outbox.h"
#include "app/shell/home/quorvel_home_page_state.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/text_tone.h"
#include "app/ui_kit/themed_dialog.h"
#include "platform/runtime/logger.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel_app {

namespace {

struct Row {
    QString title;
    QString subtitle;
    bool review = false;
};

// Shows the rows; true when "Check again" was chosen.
QCoro::Task<bool> showRows(QPointer<QWidget> parent, const QString& title, const QString& emptyText, int width,
                           const QList<Row>& rows) {
    QPointer<ui_kit::Dialog> dialog = new ui_kit::Dialog(parent, title);
    dialog->setObjectName(QStringLiteral("syncIssuesDialog"));
    dialog->resize(width, 420);
    QVBoxLayout* layout = dialog->body();
    const AppPalette palette = AppPalette::of(parent);
    if (rows.isEmpty()) {
        auto* empty = new QLabel(emptyText);
        empty->setObjectName(QStringLiteral("syncIssuesEmpty"));
        empty->setAccessibleName(emptyText);
        empty->setWordWrap(true);
        layout->addWidget(empty, 1);
    } else {
        auto* list = new QListWidget;
        list->setObjectName(QStringLiteral("syncIssuesList"));
        list->setAccessibleName(title);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        for (const Row& row : rows) {
            auto* item = new QListWidgetItem(row.title + QLatin1Char('\n') + row.subtitle);
            item->setData(Qt::AccessibleTextRole, row.title);
            item->setData(Qt::AccessibleDescriptionRole, row.subtitle);
            item->setForeground(app_theme::toneColor(palette, row.review ? ui_kit::Tone::error : ui_kit::Tone::accent));
            list->addItem(item);
        }
        layout->addWidget(list, 1);
    }
    QPushButton* close = dialog->addButton(QStringLiteral("Close"));
    QPushButton* again = dialog->addButton(QStringLiteral("Check again"), ui_kit::Dialog::ButtonRole::primary);
    QObject::connect(again, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    const int result = co_await ui_kit::openAndWait(dialog.data());
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QString statusName(SaleSyncStatus status) { return status == SaleSyncStatus::submitted ? QStringLiteral("submitted") : QStringLiteral("pending"); }

}  // namespace

QString inventoryCommandLabel(const QString& type) {
    if (type == QLatin1String("shopRestock")) return QStringLiteral("Shop restock");
    if (type == QLatin1String("warehouseRestock")) return QStringLiteral("Warehouse restock");
    if (type == QLatin1String("transferDispatch")) return QStringLiteral("Transfer dispatch");
    if (type == QLatin1String("transferReceive")) return QStringLiteral("Transfer receipt");
    if (type == QLatin1String("purchaseReceive")) return QStringLiteral("Purchase-order receipt");
    if (type == QLatin1String("stockAdjustment")) return QStringLiteral("Stock adjustment");
    return QStringLiteral("Inventory change");
}

QCoro::Task<> showSaleSyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    QPointer<QuorvelHomePageState> alive(&home);
    QList<offline::LocalSaleSubmission> entries;
    try {
        entries = co_await home.saleOutbox().load();
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("load the sale queue"), error);
        co_return;
    }
    if (!alive) co_return;
    QList<Row> rows;
    for (const offline::LocalSaleSubmission& entry : entries) {
        if (entry.status == SaleSyncStatus::confirmed) continue;
        const bool review = entry.status == SaleSyncStatus::needsReview;
        const QString error = entry.lastError.value_or(QString()).trimmed();
        QString subtitle = error;
        if (subtitle.isEmpty()) {
            subtitle = review ? QStringLiteral("Firebase rejected this sale. Check its details before correcting it.")
                              : QStringLiteral("Waiting for cloud confirmation (%1).").arg(statusName(entry.status));
        }
        rows.append({QStringLiteral("Sale ") + entry.saleId, subtitle, review});
    }
    const bool again = co_await showRows(parent, QStringLiteral("Sale synchronization"),
                                         QStringLiteral("All locally saved sales are synchronized."), 520, rows);
    if (again && alive) co_await home.syncCycle().runAndWait();
}

QCoro::Task<> showInventorySyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent) {
    QPointer<QuorvelHomePageState> alive(&home);
    QList<offline::LocalInventoryCommand> entries;
    try {
        entries = co_await home.inventoryCommandOutbox().load();
    } catch (const std::exception& error) {
        rt::logFailure(QStringLiteral("load the inventory command queue"), error);
        co_return;
    }
    if (!alive) co_return;
    QList<Row> rows;
    for (const offline::LocalInventoryCommand& entry : entries) {
        if (entry.status != InventoryCommandStatus::needsReview) continue;
        const rt::Value type = entry.payload.value(QStringLiteral("type"));
        const QString label = type.ifText() ? inventoryCommandLabel(*type.ifText()) : QStringLiteral("Inventory change");
        QString subtitle = entry.lastError.value_or(QString()).trimmed();
        if (subtitle.isEmpty()) subtitle = QStringLiteral("This inventory change was rejected. Current stock has been refreshed.");
        rows.append({label, subtitle, true});
    }
    const bool again = co_await showRows(parent, QStringLiteral("Inventory changes needing review"),
                                         QStringLiteral("No inventory changes currently need review."), 560, rows);
    if (again && alive) co_await home.syncCycle().runAndWait();
}

}  // namespace quorvel_app
