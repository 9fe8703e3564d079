/*
 * Presents the sale page as a widget whose parts are made once, by the constructor and its three
 * build functions, and then filled by refresh(). The accessors hand out widgets and a model that
 * belong to the page, so callers must not delete them. The receipt methods take row numbers of the
 * sales model as it currently stands.
 */
#pragma once

#include "app/pos/ui/sales_table_model.h"
#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableView;
namespace quorvel_app {
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::pos::ui {

// The cashier's workspace in the main window: New Transaction, the summary
// pills, the completed transactions with their receipts, and the dock of
// parked sales.
class PointOfSalePage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit PointOfSalePage(PageContext& context, QWidget* parent = nullptr);

    QPushButton* newTransactionButton() const { return _newTransaction; }
    QLineEdit* searchField() const { return _search; }
    QTableView* salesView() const { return _salesView; }
    CompletedSalesModel& salesModel() { return _sales; }
    QLabel* emptyLabel() const { return _empty; }
    QStringList pillTexts() const;
    QList<QPushButton*> dockChips() const;

    void viewReceipt(int row);
    void printReceipt(int row);

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QScrollArea* buildPills();
    QWidget* buildCompletedPanel();
    void buildDock();
    PageContext& _context;
    rt::Lifetime _lifetime;
    // A member, so it lives as long as the page; the table gets just a pointer, as setModel()
    // takes no ownership.
    CompletedSalesModel _sales;
    QLabel* _title;
    QPushButton* _newTransaction;
    // Emptied and refilled by refresh(); its last item is a stretch without a widget.
    QHBoxLayout* _pills;
    QLabel* _heading;
    QLineEdit* _search;
    QTableView* _salesView;
    QLabel* _empty;
    QWidget* _dock;
    QHBoxLayout* _dockChips;
};

}  // namespace quorvel_app::pos::ui
