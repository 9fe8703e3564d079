/*
 * Shows how products sold over a chosen period, in five groups inside a tool box. A choice in the
 * period box reaches setRange directly or by way of the custom range picker; setRange stores the
 * dates and queues one recompute for the next turn of the event loop. recompute hands the work to
 * another thread over a shared Source, then returns to fill the labels and the group models. A
 * generation number discards the result of a run that a later one has overtaken.
 */
#include "app/backoffice/ui/product_performance_dialog.h"

#include "platform/runtime/off_thread.h"
#include "app/model/report_dates.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/backoffice/ui/product_performance_model.h"
#include "app/model/count_text.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "platform/runtime/async.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QToolBox>
#include <QVBoxLayout>

#include <mutex>

namespace quorvel_app::backoffice::ui {

namespace {

using Computed = business_reports::ProductPerformanceGroups;

// Both texts are UTF-8 literals and are converted with fromUtf8 where they are shown.
struct Group {
    const char* title;
    const char* description;
};
// The order is a contract: recompute pairs entry i with _models[i] and lists[i]. A group added
// here needs its list at the same place there, or the loop over the models would read past the end
// of lists.
constexpr Group kGroups[] = {
    {"Inactive products", "No units sold during the selected period."},
    {"Fast-moving products", "Top 20% of sold products by units sold."},
    {"Slow-moving products", "Bottom 20% of products that sold at least once."},
    {"Most profitable products", "Sold products ranked by highest gross profit."},
    {"Least profitable products", "Sold products ranked by lowest gross profit."},
};

const QString kCustomRange = QStringLiteral("Custom range");

}  // namespace

// Owned jointly by the dialog and each running computation, so a worker that is still busy when
// the dialog closes keeps its business and index alive.
struct ProductPerformanceDialog::Source {
    BusinessWorkspace business;
    std::once_flag indexed;

    // The groups, computed off the UI thread; their rows' texts are written
    // as they are shown. Computations may overlap (a period chosen while one
    // runs): the index is built by one of them, then only read.
    Computed compute(QDate first, QDate last) {
        // A second caller waits here until the first has finished building, so it cannot read a
        // half-built index.
        std::call_once(indexed, [this] { business.productKeys.prepare(business.products); });
        return business_reports::groupsOf(business_reports::computeProductPerformance(business, first, last));
    }
};

// The order of steps matters: the index is copied before a computation can start, the models take
// their business from _source, and setRange comes last because it writes to the _range and _counts
// labels.
ProductPerformanceDialog::ProductPerformanceDialog(const BusinessWorkspace& business, QDate today, QWidget* parent)
    : ui_kit::Dialog(parent, QStringLiteral("Product Performance")),
      _source(std::make_shared<Source>(business)),
      _today(today) {
    // A copy of the index costs a few milliseconds; building one, tens.
    _source->business.productKeys.copyFrom(business.productKeys, _source->business.products);
    setObjectName(QStringLiteral("productPerformanceDialog"));
    resize(820, 650);
    QVBoxLayout* column = body();

    auto* periodRow = new QHBoxLayout;
    periodRow->addWidget(textLabel(QStringLiteral("Reporting period")));
    _period = new QComboBox;
    _period->setAccessibleName(QStringLiteral("Reporting period"));
    // The item data carries the number of days; 0, given to the custom entry below, tells the
    // handler to ask for dates instead.
    for (int days : business_reports::kProductPeriods) _period->addItem(QStringLiteral("Last %1 days").arg(days), days);
    _period->addItem(kCustomRange, 0);
    // The second entry has to be the 90-day one, to agree with the opening setRange call at the
    // end.
    _period->setCurrentIndex(1);
    periodRow->addWidget(_period);
    _range = textLabel(QString());
    periodRow->addWidget(_range, 1);
    column->addLayout(periodRow);
    _counts = textLabel(QString());
    column->addWidget(_counts);

    _groups = new QToolBox;
    _groups->setAccessibleName(QStringLiteral("Product groups"));
    for (const Group& group : kGroups) {
        auto* page = new QWidget;
        auto* pageColumn = new QVBoxLayout(page);
        pageColumn->addWidget(textLabel(QString::fromUtf8(group.description)));
        auto* model = new ProductPerformanceModel(_source->business, this);
        // Appended in the order of kGroups, which recompute relies on.
        _models.append(model);
        pageColumn->addWidget(makeTable(model, QString::fromUtf8(group.title)), 1);
        _groups->addItem(page, QString::fromUtf8(group.title));
    }
    column->addWidget(_groups, 1);
    auto* footnote = textLabel(QStringLiteral("Historical sales without a saved cost use the current purchase price and "
                                              "are marked as estimated."));
    QFont italic = footnote->font();
    italic.setItalic(true);
    footnote->setFont(italic);
    column->addWidget(footnote);
    QPushButton* close = addButton(QStringLiteral("Close"), ButtonRole::primary);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    // activated fires for the user's choices, even of the entry already shown, so a custom range
    // can be picked twice running. setCurrentIndex from code does not fire it.
    connect(_period, &QComboBox::activated, this, [this](int index) {
        const int days = _period->itemData(index).toInt();
        if (days == 0) {
            rt::startDetached(pickCustomRange(), QStringLiteral("pick a custom range"));
            return;
        }
        setRange(business_reports::periodStart(_today, days), _today, days);
    });
    setRange(business_reports::periodStart(_today, 90), _today, 90);
}

// Stores the period at once and leaves the work to a queued call that reads _first and _last when
// it runs. Setting 90 days and then 30 before the event loop turns computes just the 30.
void ProductPerformanceDialog::setRange(QDate first, QDate last, int days) {
    _first = first;
    _last = last;
    _days = days;
    setLabelText(_range, report_dates::productReportDate(first) + QStringLiteral(" – ") +
                             report_dates::productReportDate(last));
    setLabelText(_counts, QStringLiteral("Loading…"));
    // Set before the early return below, so isComputing() holds from the moment a period is set.
    _computing = true;
    // Computed once the event loop turns: periods set in one go (the opening
    // one and another chosen at once) cost one computation, of the last.
    if (_recomputeQueued) return;
    _recomputeQueued = true;
    // The dialog is the timer's context: if it is destroyed first, the call is dropped.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run starts, so a period set while it computes queues a new run.
        _recomputeQueued = false;
        rt::startDetached(recompute(), QStringLiteral("compute product performance"));
    });
}

QCoro::Task<> ProductPerformanceDialog::recompute() {
    // If run 1 is still working when run 2 starts, run 1 comes back with generation 1 while
    // _generation is 2. It then leaves without touching the labels, and _computing stays on for
    // run 2.
    const int generation = ++_generation;
    const rt::LifetimeToken alive = _lifetime.token();
    // Captures copies of the source pointer and the dates, not the dialog, which may be gone or
    // hold other dates while the worker runs.
    auto work = [source = _source, first = _first, last = _last] { return source->compute(first, last); };
    auto computing = rt::offThread(std::move(work));
    Computed result = co_await std::move(computing);
    // The lifetime is tested first, because _generation is itself a member of the dialog.
    if (!alive || generation != _generation) co_return;
    _computing = false;
    // Reads the table's size before the table is moved away below.
    setLabelText(_counts, QStringLiteral("%1 • %2 sold • %3 inactive")
                              .arg(count_text::countText(result.table.size(), QStringLiteral("product"),
                                                         QStringLiteral("products")))
                              .arg(result.sold)
                              .arg(result.inactive.size()));
    // Same order as kGroups.
    QList<qsizetype>* lists[] = {&result.inactive, &result.fastMoving, &result.slowMoving, &result.mostProfitable,
                                 &result.leastProfitable};
    // One table for all the models; the lists hold positions in it, not products.
    const auto table = std::make_shared<const ProductPerformanceTable>(std::move(result.table));
    for (int i = 0; i < _models.size(); ++i) {
        // The size is read before the next line moves the list out.
        _groups->setItemText(i, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(kGroups[i].title)).arg(lists[i]->size()));
        _models[i]->setRows(table, std::move(*lists[i]));
    }
}

QCoro::Task<> ProductPerformanceDialog::pickCustomRange() {
    const rt::LifetimeToken alive = _lifetime.token();
    // The picker is a child of this dialog and can be destroyed with it during the wait, which the
    // guarded pointer reveals.
    QPointer<ui_kit::Dialog> picker = new ui_kit::Dialog(this, kCustomRange);
    auto* form = new QFormLayout;
    picker->body()->addLayout(form);
    auto* from = new QDateEdit(_first);
    auto* to = new QDateEdit(_last);
    for (QDateEdit* edit : {from, to}) {
        edit->setCalendarPopup(true);
        // Limits both fields to days from 2000 up to today; a starting date outside that is moved
        // to the nearer end.
        edit->setDateRange(QDate(2000, 1, 1), _today);
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    from->setAccessibleName(QStringLiteral("First day"));
    to->setAccessibleName(QStringLiteral("Last day"));
    form->addRow(QStringLiteral("First day"), from);
    form->addRow(QStringLiteral("Last day"), to);
    QPushButton* cancel = picker->addButton(QStringLiteral("Cancel"));
    QPushButton* ok = picker->addButton(QStringLiteral("OK"), ui_kit::Dialog::ButtonRole::primary);
    connect(ok, &QPushButton::clicked, picker, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, picker, &QDialog::reject);
    auto waiting = ui_kit::openAndWait(picker);
    const int result = co_await std::move(waiting);
    // from and to belong to the picker, so their dates can be read only while it exists.
    if (!alive || !picker) co_return;
    // The two days may be given in either order: a first day of the 20th and a last day of the 5th
    // become the 5th to the 20th.
    const QDate first = std::min(from->date(), to->date());
    const QDate last = std::max(from->date(), to->date());
    picker->deleteLater();
    if (result == QDialog::Accepted) {
        // With 0 stored as the days, a later cancelled pick finds the custom entry again through
        // findData.
        setRange(first, last, 0);
    } else {
        // A cancelled range keeps the period, and the choice shows it again.
        const int index = _period->findData(_days);
        // Changes just the choice shown; no computation starts, since the handler listens to
        // activated.
        if (index >= 0) _period->setCurrentIndex(index);
    }
}

}  // namespace quorvel_app::backoffice::ui
