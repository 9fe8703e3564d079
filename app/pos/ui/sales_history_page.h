#pragma once

#include "app/pos/ui/sales_table_model.h"
#include "app/ui_kit/page.h"

class QLabel;
class QPushButton;
class QTableView;
namespace quorvel_app {
class MetricTile;
class OverviewFrame;
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::pos::ui {

// Sales History: the loaded sales with their sync, return and credit state,
// the receipt preview, the receivables and the last receipt.
class SalesHistoryPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit SalesHistoryPage(PageContext& context, QWidget* parent = nullptr);

    SalesHistoryModel& model() { return _model; }
    QTableView* view() const { return _view; }
    QLabel* emptyLabel() const { return _empty; }
    QPushButton* lastReceiptButton() const { return _lastReceipt; }
    QPushButton* receivablesButton() const { return _receivables; }
    QStringList metricTexts() const;
    void openRow(int row);
    // The receipt preview of the loaded sale with that id, when it has one.
    void openSale(const QString& saleId);

protected:
    void refresh() override;

private:
    PageContext& _context;
    SalesHistoryModel _model;
    OverviewFrame* _frame;
    QTableView* _view;
    QLabel* _empty;
    QPushButton* _receivables;
    QPushButton* _lastReceipt;
    QStringList _metrics;
};

}  // namespace quorvel_app::pos::ui
