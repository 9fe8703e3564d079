/*
 * Shows the sales dashboard and draws its bar chart. The constructor builds the fixed frame once:
 * tiles, two panels, buttons and empty layouts. `refresh` then fills those layouts from the active
 * business and is scheduled whenever watched records, the active menu or the sync state change.
 * Resizing moves the two panels between side by side and stacked without touching their contents.
 */
#include "app/backoffice/ui/dashboard_page.h"

#include "app/page_contract/page_context.h"
#include "app/ui_kit/text_tone.h"

#include "app/backoffice/sales_dashboard.h"
#include "app/backoffice/backoffice_feature.h"
#include "app/backoffice/ui/backoffice_widgets.h"
#include "app/backoffice/ui/purchase_order_dialogs.h"
#include "app/inventory/catalog_view_state.h"
#include "app/inventory/inventory_operations.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/page_contract/navigation_state.h"
#include "app/inventory/inventory_feature.h"
#include "app/state/sync_status.h"
#include "app/state/workspaces_state.h"
#include "app/ui_kit/page.h"
#include "platform/runtime/async.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>

namespace quorvel_app::backoffice::ui {

namespace {

// Returns the outer panel and hands its inner layout out through `column`, so the caller places
// the one and fills the other.
QWidget* panel(QVBoxLayout*& column) {
    auto* content = new QWidget;
    column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    return new GlassPanel(content, QMargins(18, 18, 18, 18));
}

QLabel* heading(const QString& text) {
    QLabel* label = textLabel(text);
    label->setFont(app_theme::font(app_theme::TextStyle::titleMedium, QFont::Bold));
    return label;
}

// The label takes the spare width, which pushes the value to the right edge. Emphasis colours just
// the value, in the accent.
QWidget* metricRow(const QString& label, const QString& value, bool emphasized, const QColor& accent) {
    auto* row = new QWidget;
    row->setAccessibleName(label);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(textLabel(label), 1);
    QLabel* shown = textLabel(value);
    shown->setFont(app_theme::font(app_theme::TextStyle::bodyMedium, QFont::Bold));
    if (emphasized) shown->setStyleSheet(QStringLiteral("color: %1").arg(accent.name()));
    layout->addWidget(shown);
    return row;
}

}  // namespace

SalesBarChart::SalesBarChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesBarChart"));
    setAccessibleName(QStringLiteral("Latest sales"));
    setMinimumHeight(200);
}

// Heights are pixels and belong to the labels by index. The labels also become the accessible
// description, since painted bars offer a screen reader no text; with no labels the empty-state
// sentence is used.
void SalesBarChart::setBars(QList<double> heights, QStringList labels) {
    _heights = std::move(heights);
    _labels = std::move(labels);
    setAccessibleDescription(_labels.isEmpty() ? kNoSalesYet : _labels.join(QStringLiteral(", ")));
    update();
}

void SalesBarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = AppPalette::of(this);
    // Leaves before the slot width below, which would otherwise divide by zero.
    if (_heights.isEmpty()) {
        painter.setFont(app_theme::font(app_theme::TextStyle::bodyMedium));
        painter.setPen(app_theme::toneColor(palette, ui_kit::Tone::secondary));
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, kNoSalesYet);
        return;
    }
    const double slot = double(width()) / _heights.size();
    // Each bar takes 60 percent of its slot, up to 48 pixels. At a width of 600, 5 bars have slots
    // of 120, so 72 is cut to 48 and the first bar starts at x = 36; 20 bars have slots of 30 and
    // are 18 wide.
    const double barWidth = std::min(48.0, slot * 0.6);
    const int base = height() - 4;
    painter.setFont(app_theme::font(app_theme::TextStyle::labelSmall));
    for (int i = 0; i < _heights.size(); ++i) {
        const double x = slot * i + (slot - barWidth) / 2;
        // The height counts from the base line and includes the strip for the label. A height of
        // 100 starts the bar 100 above the base and makes it 82 tall, so it ends 18 above; the
        // label fills the lowest 16 pixels and a gap of 2 remains.
        const QRectF bar(x, base - _heights[i], barWidth, _heights[i] - 18);
        // Set again in each round, because the label of the round before leaves a text pen that
        // would outline the bar.
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette.primary());
        painter.drawRoundedRect(bar, 6, 6);
        painter.setPen(palette.textSecondary());
        painter.drawText(QRectF(slot * i, base - 16, slot, 16), Qt::AlignCenter, _labels.value(i));
    }
}

DashboardPage::DashboardPage(PageContext& context, QWidget* parent)
    : ui_kit::Page(parent), _context(context), _services(context.backoffice) {
    setObjectName(QStringLiteral("dashboardPage"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    _tiles = new QWidget;
    // Not kept in a member: the layout installs itself on `_tiles`, and `refresh` reaches it
    // through `_tiles->layout()`.
    new QHBoxLayout(_tiles);
    column->addWidget(_tiles);
    _panels = new QGridLayout;
    column->addLayout(_panels);
    column->addStretch(1);

    QVBoxLayout* overview = nullptr;
    // The panel has no parent yet; arrangePanels puts it into the grid at the end of the
    // constructor.
    _overview = panel(overview);
    const QColor accent = backofficeAccent(this);
    overview->addWidget(new SectionBadge(QStringLiteral("Sales Overview"), AppPalette::withOpacity(accent, 0.16), accent),
                        0, Qt::AlignLeft);
    overview->addWidget(textLabel(QStringLiteral(
        "Track sales, transaction movement, and quick operational actions from one desktop dashboard.")));
    _chart = new SalesBarChart;
    overview->addWidget(_chart);
    auto* actions = new QHBoxLayout;
    _openPos = button(QStringLiteral("Open POS"));
    _addProduct = button(QStringLiteral("Add Product"));
    _createPo = button(QStringLiteral("Create PO"));
    for (QPushButton* b : {_openPos, _addProduct, _createPo}) actions->addWidget(b);
    actions->addStretch(1);
    overview->addLayout(actions);
    overview->addWidget(heading(QStringLiteral("Recent Transactions")));
    _recent = new QVBoxLayout;
    overview->addLayout(_recent);

    QVBoxLayout* focus = nullptr;
    _focus = panel(focus);
    focus->addWidget(new SectionBadge(QStringLiteral("Operational Focus"), AppPalette::withOpacity(accent, 0.16), accent),
                     0, Qt::AlignLeft);
    focus->addWidget(heading(QStringLiteral("Low-stock attention")));
    _lowStock = new QVBoxLayout;
    focus->addLayout(_lowStock);
    focus->addWidget(heading(QStringLiteral("Quick overview")));
    _quickOverview = new QVBoxLayout;
    focus->addLayout(_quickOverview);
    focus->addWidget(heading(QStringLiteral("Latest purchase orders")));
    _orders = new QVBoxLayout;
    focus->addLayout(_orders);
    focus->addStretch(1);

    connect(_openPos, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Point of Sale")); });
    // Products opens with its registration form, in one step.
    connect(_addProduct, &QPushButton::clicked, this, [this] {
        // Checked before the form flag is set, so a user without access to Products leaves the
        // view state as it was.
        if (!_context.navigation.canAccessMenu(QStringLiteral("Products"))) return;
        _context.inventory.operations().view().setShowProductForm(true);
        _context.openMenu(QStringLiteral("Products"));
    });
    connect(_createPo, &QPushButton::clicked, this, [this] {
        // The click handler returns at once while the dialog's task runs on its own.
        rt::startDetached(createPurchaseOrder(_context, this), QStringLiteral("create a purchase order"));
    });

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("workspace-scroll-Dashboard"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // A change to a record kind missing from this mask does not schedule a refresh here, so a new
    // section that shows another kind needs it added.
    context.workspaces.watchActive(this,
                                   RecordKind::settings | RecordKind::sales | RecordKind::products |
                                       RecordKind::stock | RecordKind::purchaseOrders,
                                   [this] { scheduleRefresh(); });
    connect(&context.navigation, &NavigationState::activeMenuChanged, this, [this] { scheduleRefresh(); });
    // Today's figures follow the cloud's summary and the sales still queued.
    connect(&context.syncStatus, &SyncStatus::dailySummaryChanged, this, [this] { scheduleRefresh(); });
    connect(&context.syncStatus, &SyncStatus::saleSyncSetsChanged, this, [this] { scheduleRefresh(); });
    // resizeEvent arranges the panels only when the width crosses the limit, and `_sideBySide`
    // starts as true. A page that is wide from the start would therefore never get its panels
    // placed without this call.
    arrangePanels();
    scheduleRefresh();
}

// Rearranges only when the answer changes, not on each step of a resize. A width exactly at the
// limit counts as wide.
void DashboardPage::resizeEvent(QResizeEvent* event) {
    ui_kit::Page::resizeEvent(event);
    const bool wide = event->size().width() >= sales_dashboard::kSideBySideWidth;
    if (wide != _sideBySide) {
        _sideBySide = wide;
        arrangePanels();
    }
}

// Takes both panels out of the grid and puts them back in the cells for the current mode.
// removeWidget does not delete them, and on the first call, when neither is in the grid, it does
// nothing.
void DashboardPage::arrangePanels() {
    _panels->removeWidget(_overview);
    _panels->removeWidget(_focus);
    for (int i = 0; i < 2; ++i) {
        // Stretch belongs to the grid and outlives the widgets. Left in place, column 1 would keep
        // its 5 in stacked mode and hold an empty strip beside the panels.
        _panels->setColumnStretch(i, 0);
    }
    if (_sideBySide) {
        _panels->addWidget(_overview, 0, 0);
        _panels->addWidget(_focus, 0, 1);
        // Spare width is shared 7 to 5: of 1200 pixels, the overview gets about 700 and the focus
        // panel about 500, before spacing and minimum widths.
        _panels->setColumnStretch(0, 7);
        _panels->setColumnStretch(1, 5);
    } else {
        _panels->addWidget(_overview, 0, 0);
        _panels->addWidget(_focus, 1, 0);
    }
}

// Rebuilds the variable parts from the active business. Each layout is cleared before it is
// filled, otherwise every refresh would append its rows to the earlier ones. Without an active
// business it returns early and what was shown stays.
void DashboardPage::refresh() {
    const BusinessWorkspace* business = _services.activeBusiness();
    if (!business) return;
    const DashboardFigures figures = _services.reports().dashboardFigures();
    const QColor accent = backofficeAccent(this);

    ui_kit::clearLayout(_tiles->layout());
    const std::pair<QString, QString> tiles[] = {
        {QStringLiteral("Today Sales"), _services.money(figures.todaySales)},
        {QStringLiteral("Gross Profit Today"), _services.money(figures.grossProfit)},
        {QStringLiteral("Items Sold Today"), QString::number(figures.itemsSold)},
        {QStringLiteral("Customers Served Today"), QString::number(figures.customersServed)},
    };
    for (const auto& [label, value] : tiles) {
        auto* tile = new MetricTile(label, value, accent);
        tile->setAccessibleName(label);
        tile->setAccessibleDescription(value);
        _tiles->layout()->addWidget(tile);
    }

    const QList<double> amounts = sales_dashboard::chartAmounts(*business);
    QStringList labels;
    // Labels come from the same list as the heights, in the same order, so bar and label match by
    // index. Zero decimals keep the text short enough for a narrow slot.
    for (double amount : amounts) labels.append(_services.money(amount, 0));
    _chart->setBars(sales_dashboard::barHeights(amounts), labels);

    const NavigationState& navigation = _context.navigation;
    // Access is read again on each refresh, so the buttons follow a change of rights without the
    // page being rebuilt.
    _openPos->setVisible(navigation.canAccessMenu(QStringLiteral("Point of Sale")));
    _addProduct->setVisible(navigation.canAccessMenu(QStringLiteral("Products")));
    _createPo->setVisible(navigation.canAccessMenu(QStringLiteral("Purchases")));

    ui_kit::clearLayout(_recent);
    if (business->recentSales.isEmpty())
        _recent->addWidget(textLabel(QStringLiteral("Sales activity will appear here after checkout.")));
    // Shows at most the first five sales in stored order: 3 sales give 3 rows, 12 give 5. With
    // none, the loop does not run and the sentence above stands alone.
    for (qsizetype i = 0; i < std::min<qsizetype>(5, business->recentSales.size()); ++i) {
        const SaleRecord& sale = business->recentSales[i];
        _recent->addWidget(metricRow(sale.title + QStringLiteral(" — ") + sale.subtitle, _services.money(sale.amount),
                                     false, accent));
    }

    ui_kit::clearLayout(_lowStock);
    // The whole list is kept, since the rows below show its first four and the quick overview
    // counts all of it: 9 low products give 4 rows and an alert count of 9.
    const QList<Product> low = business_reports::lowStockProducts(business->products);
    if (low.isEmpty()) _lowStock->addWidget(textLabel(QStringLiteral("No low-stock alerts right now.")));
    for (qsizetype i = 0; i < std::min<qsizetype>(4, low.size()); ++i) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(textLabel(low[i].name + QLatin1Char('\n') +
                                    QStringLiteral("%1 • %2 left").arg(low[i].category).arg(low[i].stockQuantity)),
                          1);
        QPushButton* open = button(QStringLiteral("Open"));
        // The buttons all read "Open"; the description tells a screen reader which product each
        // one stands beside. The click opens the Inventory menu as a whole and does not pass the
        // product on.
        open->setAccessibleDescription(low[i].name);
        connect(open, &QPushButton::clicked, this, [this] { _context.openMenu(QStringLiteral("Inventory")); });
        layout->addWidget(open);
        _lowStock->addWidget(row);
    }

    ui_kit::clearLayout(_quickOverview);
    const qsizetype lowCount = low.size();
    _quickOverview->addWidget(
        metricRow(QStringLiteral("Products in catalog"), QString::number(business->products.size()), false, accent));
    _quickOverview->addWidget(metricRow(QStringLiteral("Open purchase orders"),
                                        QString::number(business->purchaseOrders.size()), false, accent));
    // The count takes the accent colour from 1 upwards and stays plain at 0.
    _quickOverview->addWidget(
        metricRow(QStringLiteral("Low stock alerts"), QString::number(lowCount), lowCount > 0, accent));

    ui_kit::clearLayout(_orders);
    if (business->purchaseOrders.isEmpty()) _orders->addWidget(textLabel(QStringLiteral("No purchase orders yet.")));
    for (qsizetype i = 0; i < std::min<qsizetype>(4, business->purchaseOrders.size()); ++i)
        _orders->addWidget(textLabel(sales_dashboard::purchaseOrderLine(*business, business->purchaseOrders[i])));
}

}  // namespace quorvel_app::backoffice::ui
