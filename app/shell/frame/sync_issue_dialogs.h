#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvel_app {

class QuorvelHomePageState;

// "Sale synchronization": the queued sales not yet confirmed.
QCoro::Task<> showSaleSyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent);
// "Inventory changes needing review": the refused inventory commands.
QCoro::Task<> showInventorySyncIssues(QuorvelHomePageState& home, QPointer<QWidget> parent);

// "Shop restock", ... "Inventory change" for any other type.
QString inventoryCommandLabel(const QString& type);

}  // namespace quorvel_app
