#pragma once

#include "app/ui_kit/themed_dialog.h"

#include "app/backoffice/business_reports.h"
#include "platform/runtime/lifetime.h"

#include <QCoroTask>
#include <QDate>

#include <memory>

class QComboBox;
class QLabel;
class QToolBox;

namespace quorvel_app::backoffice::ui {

class ProductPerformanceModel;

// Product Performance: a period of 30, 90, 180 or 365 days ending today, or a
// custom range, and the five groups of products for it. Each period is
// computed off the UI thread.
class ProductPerformanceDialog : public ui_kit::Dialog {
    Q_OBJECT
public:
    // Computes over a copy of `business` (the active workspace), taking its
    // product-key index along when built; `today` is its business date.
    ProductPerformanceDialog(const BusinessWorkspace& business, QDate today, QWidget* parent = nullptr);

    QComboBox* periodChoice() const { return _period; }
    QToolBox* groups() const { return _groups; }
    QLabel* rangeLabel() const { return _range; }
    QLabel* countsLabel() const { return _counts; }
    QDate firstDay() const { return _first; }
    QDate lastDay() const { return _last; }
    // Sets a period and computes it; a days value of 0 keeps the given days.
    void setRange(QDate first, QDate last, int days);
    // Done once the running computation has finished.
    bool isComputing() const { return _computing; }

private:
    QCoro::Task<> recompute();
    QCoro::Task<> pickCustomRange();

    // The business every period is computed over, shared with the workers;
    // its product-key index is copied along or built once, by the first
    // computation.
    struct Source;
    std::shared_ptr<Source> _source;
    QDate _today;
    QDate _first;
    QDate _last;
    int _days = 90;
    int _generation = 0;
    bool _computing = false;
    bool _recomputeQueued = false;
    QComboBox* _period;
    QLabel* _range;
    QLabel* _counts;
    QToolBox* _groups;
    QList<ProductPerformanceModel*> _models;
    rt::Lifetime _lifetime;
};

}  // namespace quorvel_app::backoffice::ui
