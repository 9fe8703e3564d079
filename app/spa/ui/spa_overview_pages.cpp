/*
 * Builds the spa dashboard and the spa reports page. Both constructors only lay out widgets and
 * models, subscribe to workspace changes and schedule a refresh; refresh() then recalculates the
 * figures from the active business and writes them into the tiles, lists and tables. The tiles are
 * thrown away and rebuilt on each refresh, while the tables keep their views and get new rows. The
 * report date is the one piece of input the reports page holds itself, and changing it goes
 * through the same scheduled refresh.
 */
#include "app/spa/ui/spa_overview_pages.h"
#include "app/state/workspaces_state.h"

#include "app/ui_kit/flow_layout.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/page_context.h"
#include "app/spa/spa_figures.h"
#include "app/spa/spa_records.h"
#include "app/spa/ui/spa_appointment_list.h"
#include "app/spa/ui/spa_appointments_page.h"
#include "app/spa/ui/spa_form_widgets.h"
#include "app/spa/ui/spa_small_dialogs.h"
#include "app/spa/ui/spa_table_model.h"
#include "app/ui_kit/dialog_awaiter.h"
#include "app/ui_kit/keyboard_table.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel_app::spa::ui {

namespace spa_colors {

QColor of(Tone tone, bool light) {
    switch (tone) {
    case Tone::blue: return QColor(light ? 0x2563EB : 0x0EA5E9);
    case Tone::green: return QColor(light ? 0x22C55E : 0x10B981);
    case Tone::red: return QColor(light ? 0xEF4444 : 0xF87171);
    case Tone::amber: return QColor(light ? 0xF59E0B : 0xFBBF24);
    }
    // Reached only for a value outside the enum; the default QColor is invalid.
    return {};
}

}  // namespace spa_colors

namespace {

using spa_colors::Tone;

// One tile's content. The value is already formatted text, and the tone stays abstract until
// fillTiles turns it into a colour for the current theme.
struct Metric {
    QString label;
    QString value;
    Tone tone;
};

// Replaces the tiles of `row` with these metrics.
void fillTiles(ui_kit::FlowLayout* row, const QList<Metric>& metrics, bool light) {
    // Taking index 0 until the layout returns null empties it without any index shifting under the
    // loop.
    while (QLayoutItem* item = row->takeAt(0)) {
        // A layout item does not own its widget, so both have to be released. The old tile lives
        // on until the event loop deletes it, but it has already left the layout, so tilesOf no
        // longer sees it.
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
    for (const Metric& m : metrics) {
        auto* tile = new quorvel_app::MetricTile(m.label, m.value, spa_colors::of(m.tone, light));
        tile->setAccessibleName(m.label);
        tile->setAccessibleDescription(m.value);
        row->addWidget(tile);
    }
}

// A row of figure cards of one width that wraps when they do not fit.
ui_kit::FlowLayout* tileRow(QBoxLayout* into) {
    // Created without a parent; adding it to the outer layout below hands over the ownership.
    auto* holder = new QWidget;
    auto* row = new ui_kit::FlowLayout(holder, 12, 12);
    row->setUniformColumns(true);
    into->addWidget(holder);
    return row;
}

// Reads the figures back from the tiles themselves, so it returns what the last fillTiles call
// showed, in layout order, and an empty list before the first one.
QList<std::pair<QString, QString>> tilesOf(ui_kit::FlowLayout* row) {
    QList<std::pair<QString, QString>> out;
    for (int i = 0; i < row->count(); ++i)
        if (auto* tile = qobject_cast<quorvel_app::MetricTile*>(row->itemAt(i)->widget()))
            out.append({tile->label(), tile->value()});
    return out;
}

// Makes a read-only table without selection or row numbers. The view does not take ownership of
// the model, which is why the callers parent their models to the page. The model is set before the
// header is configured, because a resize mode for a single column needs that column to exist.
QTableView* tableFor(SpaTableModel* model, const QString& name, QWidget* parent) {
    auto* view = new ui_kit::KeyboardTable(parent);
    view->setModel(model);
    view->setAccessibleName(name);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->verticalHeader()->hide();
    // The first column takes the spare width; the figures always show whole.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Must follow the call above, which sets the mode of every column and would undo this one.
    view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    view->setMinimumHeight(140);
    return view;
}

// The callback only schedules; the recalculation itself stays in the page's refresh(). The kinds
// cover the records the figures depend on, so a page that starts to show another kind of record
// needs it added here.
void connectRefresh(quorvel_app::PageContext& context, ui_kit::Page* page) {
    context.workspaces.watchActive(page, RecordKind::settings | RecordKind::spa | RecordKind::customers | RecordKind::sales, [page] { page->scheduleRefresh(); });
}

QString countText(int n) { return QString::number(n); }

}  // namespace

// ------------------------------------------------------------------ dashboard

SpaDashboardPage::SpaDashboardPage(quorvel_app::PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _ops(SpaOperations::create(context, _lifetime.token())) {
    // _ops was created from a token of _lifetime, so _lifetime has to stay declared before _ops in
    // the class.
    setObjectName(QStringLiteral("Spa dashboard"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new PageHeader(QStringLiteral("Spa dashboard"),
                                          QStringLiteral("Today's bookings, collections, and team availability."), this);
    _newAppointment = header->addAction(QStringLiteral("New appointment"));
    connect(_newAppointment, &QPushButton::clicked, this, [this] { bookSpaAppointment(_ops, this); });
    layout->addWidget(header);
    _tiles = tileRow(layout);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->addWidget(sectionTitle(QStringLiteral("Today's schedule"), content));
    _schedule = new SpaAppointmentList(_ops, QStringLiteral("No appointments booked today"), content);
    column->addWidget(_schedule, 1);
    layout->addWidget(new quorvel_app::GlassPanel(content), 1);
    connectRefresh(context, this);
    // The tiles and the schedule have no content until this refresh runs.
    scheduleRefresh();
}

QList<std::pair<QString, QString>> SpaDashboardPage::metrics() const { return tilesOf(_tiles); }

// Recalculates everything from the workspace and keeps no figures between calls. Without an active
// business the default figures are shown, and the null pointer is passed on to the currency
// formatter and the schedule.
void SpaDashboardPage::refresh() {
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    const SpaDashboardFigures figures =
        business ? SpaDashboardFigures::calculate(*business, _ops->clock().now()) : SpaDashboardFigures{};
    // Read on each refresh, because a tile gets its final colour when it is created.
    const bool light = quorvel_app::AppPalette::of(this).isLight();
    fillTiles(_tiles,
              {{QStringLiteral("Appointments today"), countText(figures.today.size()), Tone::blue},
               {QStringLiteral("Completed"), countText(figures.completed), Tone::green},
               {QStringLiteral("Collected today"), spa_records::formatCurrency(business, figures.collectedToday), Tone::blue},
               {QStringLiteral("Active therapists"), countText(figures.activeTherapists), Tone::blue}},
              light);
    _schedule->setAppointments(figures.today, business);
}

// ------------------------------------------------------------------ reports

SpaReportsPage::SpaReportsPage(quorvel_app::PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context) {
    setObjectName(QStringLiteral("Spa reports"));
    // The clock's instant is converted to local time before the date is taken. For example, 22:30
    // UTC on 1 March is 01:30 on 2 March at UTC+3, so the report starts on 2 March there.
    _reportDate = context.clock.now().toQDateTime().toLocalTime().date();
    // A long page: it scrolls, never the window.
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PageHeader(
        QStringLiteral("Spa reports"), QStringLiteral("Daily appointment outcomes, service revenue, expenses, and net income."),
        page));
    _dateButton = new QPushButton(page);
    // The returned task is dropped and the coroutine runs on by itself, so it has to check on its
    // own whether the page still exists.
    connect(_dateButton, &QPushButton::clicked, this, [this] { pickReportDate(); });
    auto* dateRow = new QHBoxLayout();
    dateRow->addWidget(_dateButton);
    dateRow->addStretch(1);
    layout->addLayout(dateRow);
    _tiles = tileRow(layout);

    auto* revenue = new QWidget;
    auto* revenueColumn = new QVBoxLayout(revenue);
    revenueColumn->addWidget(sectionTitle(QStringLiteral("Revenue by service"), revenue));
    // Parented to the page and not to the view, as are the two other models; refresh() fills them
    // through these members.
    _revenue = new SpaTableModel({QStringLiteral("Service"), QStringLiteral("Amount")}, this);
    _revenue->setRightAligned(1);
    _revenueView = tableFor(_revenue, QStringLiteral("Revenue by service"), revenue);
    // Takes the table's place when there are no rows; refresh() shows one of the two.
    _revenueEmpty = new QLabel(QStringLiteral("Complete appointments to populate this report."), revenue);
    revenueColumn->addWidget(_revenueView);
    revenueColumn->addWidget(_revenueEmpty);

    auto* expenses = new QWidget;
    auto* expenseColumn = new QVBoxLayout(expenses);
    expenseColumn->addWidget(sectionTitle(QStringLiteral("Expenses by category"), expenses));
    _categories = new SpaTableModel({QStringLiteral("Category"), QStringLiteral("Amount")}, this);
    _categories->setRightAligned(1);
    _categoryView = tableFor(_categories, QStringLiteral("Expenses by category"), expenses);
    _expensesEmpty = new QLabel(QStringLiteral("No expenses recorded for this date."), expenses);
    expenseColumn->addWidget(_categoryView);
    expenseColumn->addWidget(_expensesEmpty);
    // Groups the divider, the title and the detail table, so that refresh() can hide them with one
    // call.
    _detailsBlock = new QWidget(expenses);
    auto* detailColumn = new QVBoxLayout(_detailsBlock);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    auto* divider = new QFrame(_detailsBlock);
    divider->setFrameShape(QFrame::HLine);
    detailColumn->addWidget(divider);
    detailColumn->addWidget(sectionTitle(QStringLiteral("Expense details"), _detailsBlock));
    _details = new SpaTableModel({QStringLiteral("Expense"), QStringLiteral("Paid"), QStringLiteral("Amount")}, this);
    _details->setRightAligned(2);
    QTableView* detailView = tableFor(_details, QStringLiteral("Expense details"), _detailsBlock);
    // The name and how it was paid share the spare width.
    detailView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    detailColumn->addWidget(detailView);
    expenseColumn->addWidget(_detailsBlock);

    auto* panels = new QHBoxLayout();
    panels->addWidget(new quorvel_app::GlassPanel(revenue), 1);
    panels->addWidget(new quorvel_app::GlassPanel(expenses), 1);
    layout->addLayout(panels, 1);
    ui_kit::placeInScrollArea(this, page);
    connectRefresh(context, this);
    scheduleRefresh();
}

QList<std::pair<QString, QString>> SpaReportsPage::metrics() const { return tilesOf(_tiles); }

// An invalid date is ignored and the previous one stays. The limits from 1 January 2000 to today
// are given to the picker alone and are not applied here.
void SpaReportsPage::setReportDate(const QDate& date) {
    if (!date.isValid()) return;
    _reportDate = date;
    scheduleRefresh();
}

QCoro::Task<> SpaReportsPage::pickReportDate() {
    // Taken before the wait, because afterwards the page may be gone and _lifetime with it.
    const rt::LifetimeToken page = _lifetime.token();
    // Calculated anew on each opening, so the upper limit follows the clock even when the page has
    // been open since yesterday.
    const QDate today = _context.clock.now().toQDateTime().toLocalTime().date();
    QPointer<SpaDatePickerDialog> dialog = new SpaDatePickerDialog(QStringLiteral("Select spa report date"), _reportDate,
                                                                   QDate(2000, 1, 1), today, this);
    const int result = co_await ui_kit::openAndWait(dialog);
    // The dialog is a child of the page and is deleted with it, possibly during the wait. The
    // QPointer is then null, and the coroutine ends without touching either.
    if (!dialog) co_return;
    const QDate chosen = dialog->selectedDate();
    dialog->deleteLater();
    // The token is tested before the member call, since only a living page may be changed. A
    // cancelled dialog leaves the date as it was.
    if (result == QDialog::Accepted && page.alive()) setReportDate(chosen);
}

void SpaReportsPage::refresh() {
    const QString dateText = _reportDate.toString(QStringLiteral("dd / MM / yyyy"));
    _dateButton->setText(QStringLiteral("Report date: ") + dateText);
    _dateButton->setAccessibleName(_dateButton->text());
    const BusinessWorkspace* business = _context.workspaces.activeBusiness();
    // The instant is built from local date fields, to match the local date chosen in the
    // constructor and in the picker.
    const SpaDayReport report =
        business ? SpaDayReport::calculate(*business, rt::DateTime::fromLocalFields(_reportDate.year(), _reportDate.month(),
                                                                                  _reportDate.day()))
                 : SpaDayReport{};
    const bool light = quorvel_app::AppPalette::of(this).isLight();
    // Captures the pointer, which may be null, by value; the lambda is used only within this call.
    const auto money = [business](double amount) { return spa_records::formatCurrency(business, amount); };
    // The tone of the net income depends on its sign: 0 or more is green, so a day without any
    // records is green too, and a loss is red.
    fillTiles(_tiles,
              {{QStringLiteral("Total bookings"), countText(report.bookings), Tone::blue},
               {QStringLiteral("Completed"), countText(report.completed), Tone::green},
               {QStringLiteral("Cancelled/no-show"), countText(report.cancelledOrNoShow), Tone::red},
               {QStringLiteral("Service revenue"), money(report.serviceRevenue), Tone::blue},
               {QStringLiteral("Expenses"), money(report.expensesTotal), Tone::amber},
               {QStringLiteral("Net income"), money(report.netIncome), report.netIncome >= 0 ? Tone::green : Tone::red}},
              light);

    QList<SpaTableModel::Row> revenueRows;
    // Each row carries its key first and then the cell texts, in the order of the model's column
    // titles.
    for (const SpaAmountRow& row : report.revenueByService) revenueRows.append({row.key, {row.label, money(row.amount)}});
    _revenue->setRows(revenueRows);
    _revenueView->setVisible(!revenueRows.isEmpty());
    _revenueEmpty->setVisible(revenueRows.isEmpty());

    QList<SpaTableModel::Row> categoryRows;
    for (const SpaAmountRow& row : report.expensesByCategory) categoryRows.append({row.key, {row.label, money(row.amount)}});
    _categories->setRows(categoryRows);
    QList<SpaTableModel::Row> detailRows;
    // An expense without a description is named by its category. With category "Supplies", method
    // "Cash" and source "Till", the cells read "Supplies" and "Supplies • Cash • Till".
    for (const ExpenseRecord& e : report.expenses)
        detailRows.append({e.id,
                           {e.description.isEmpty() ? e.category : e.description,
                            e.category + QStringLiteral(" • ") + e.paymentMethod + QStringLiteral(" • ") + e.paidFrom,
                            money(e.amount)}});
    _details->setRows(detailRows);
    // One flag from the expense list drives all three widgets, so either the empty label shows or
    // the category table and the details do, never a mixture.
    const bool noExpenses = report.expenses.isEmpty();
    _categoryView->setVisible(!noExpenses);
    _expensesEmpty->setVisible(noExpenses);
    _detailsBlock->setVisible(!noExpenses);
}

}  // namespace quorvel_app::spa::ui
