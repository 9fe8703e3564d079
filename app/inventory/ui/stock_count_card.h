#pragma once

// One stock count on the Inventory page: its state, id and scope, when and by
// whom it was counted, its variances, and for a count pending review the
// "Approve" button. Expanded it lists the lines with a variance.

#include "app/model/stock_records.h"

#include <QFrame>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace quorvel_app::inventory::ui {

class StockCountCard : public QFrame {
    Q_OBJECT
public:
    StockCountCard(const StockCount& count, bool canApprove, QWidget* parent = nullptr);

    const QString& countId() const { return _countId; }
    QPushButton* approveButton() const { return _approve; }  // null for an approved count
    void setExpanded(bool expanded);

signals:
    void approveRequested(const QString& countId);
    void expandedChanged(const QString& countId, bool expanded);

private:
    QString _countId;
    QPushButton* _approve = nullptr;
    QToolButton* _expand = nullptr;
    QWidget* _details = nullptr;
};

}  // namespace quorvel_app::inventory::ui
