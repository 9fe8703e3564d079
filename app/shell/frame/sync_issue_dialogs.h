#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace stallwick_app {

class StallwickHomePageState;

// "Sale synchronization": the queued sales not yet confirmed.
QCoro::Task<> showSaleSyncIssues(StallwickHomePageState& home, QPointer<QWidget> parent);
// "Inventory changes needing review": the refused inventory commands.
QCoro::Task<> showInventorySyncIssues(StallwickHomePageState& home, QPointer<QWidget> parent);

// "Shop restock", ... "Inventory change" for any other type.
QString inventoryCommandLabel(const QString& type);

}  // namespace stallwick_app
