#pragma once

#include "app/ui_kit/page.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
namespace quorvel_app {
namespace backoffice { class BackofficeFeature; }
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::backoffice::ui {

class SalesBarChart;

// The sales dashboard of a product business: today's four figures, the
// latest sale amounts, quick actions, recent transactions, low stock and
// purchase orders.
class DashboardPage : public ui_kit::Page {
    Q_OBJECT
public:
    explicit DashboardPage(PageContext& context, QWidget* parent = nullptr);

    SalesBarChart* chart() const { return _chart; }

protected:
    void refresh() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangePanels();

    PageContext& _context;
    BackofficeFeature& _services;
    QWidget* _tiles;
    QGridLayout* _panels;
    QWidget* _overview;
    QWidget* _focus;
    SalesBarChart* _chart;
    QPushButton* _openPos;
    QPushButton* _addProduct;
    QPushButton* _createPo;
    QVBoxLayout* _recent;
    QVBoxLayout* _lowStock;
    QVBoxLayout* _quickOverview;
    QVBoxLayout* _orders;
    bool _sideBySide = true;
};

// Bars of the latest sale amounts, each labelled with its amount.
class SalesBarChart : public QWidget {
    Q_OBJECT
public:
    explicit SalesBarChart(QWidget* parent = nullptr);
    void setBars(QList<double> heights, QStringList labels);
    static inline const QString kNoSalesYet = QStringLiteral("The latest sales show here after the first checkout.");

    const QList<double>& heights() const { return _heights; }
    QSize sizeHint() const override { return {360, 200}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<double> _heights;
    QStringList _labels;
};

}  // namespace quorvel_app::backoffice::ui
