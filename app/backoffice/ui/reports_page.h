#pragma once

#include "platform/runtime/lifetime.h"
#include "app/ui_kit/page.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

class QLabel;
namespace quorvel_app {
namespace backoffice { class BackofficeFeature; }
class MetricTile;
struct PageContext;
}  // namespace quorvel_app

namespace quorvel_app::backoffice::ui {

class ReportDialog;
class ProductPerformanceDialog;

// "Reports": revenue and stock value, and the six report cards.
class ReportsPage : public ui_kit::Page {
    Q_OBJECT
public:
    enum class Report { sales, stock, profitAndLoss, cashReconciliation, cashierPerformance, productPerformance };

    explicit ReportsPage(PageContext& context, QWidget* parent = nullptr);

    // Opens a report as its card does; completes when its last dialog closed.
    QCoro::Task<> openReport(Report report, std::optional<QDate> date = std::nullopt);
    // The report dialog shown now (tests), null when none.
    ReportDialog* openDialog() const { return _openDialog; }
    ProductPerformanceDialog* openPerformanceDialog() const { return _openPerformance; }

protected:
    void refresh() override;

private:
    BackofficeFeature& _services;
    QWidget* _chips;
    ReportDialog* _openDialog = nullptr;
    ProductPerformanceDialog* _openPerformance = nullptr;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::backoffice::ui
