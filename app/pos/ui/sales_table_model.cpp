/*
 * Turns lists of sale records into table cells: text, icons, alignment and colours. The first
 * model narrows its list by a search query and maps rows to sales through a list of positions; the
 * second shows its whole list and derives status badges from three sets handed over with the
 * sales. Owners push sales and the theme in, and views pull cells through data(). Matching and
 * badge rules come from the sales_history functions, while amounts go through the formatter given
 * at construction.
 */
#include "app/pos/ui/sales_table_model.h"

#include "app/pos/sale_sessions.h"
#include "app/pos/sales_history.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/text_tone.h"

#include <QColor>
#include <QIcon>
#include <QStringList>

namespace quorvel_app::pos::ui {

// --- completed transactions ---

CompletedSalesModel::CompletedSalesModel(std::function<QString(double)> formatCurrency, QObject* parent)
    : QAbstractTableModel(parent), _formatCurrency(std::move(formatCurrency)) {}

// `_visible` holds positions in `_sales`, so a new list has to be followed by refilter() at once;
// positions from the old list could point at other sales or past the end.
void CompletedSalesModel::setSales(const QList<SaleRecord>& sales) {
    _sales = sales;
    refilter();
}

// Only colours change, so the cells are announced as changed instead of resetting the model, which
// would drop the selection. With 3 rows the range runs from (0, 0) to (2, 4); with none there is
// no valid last cell to name.
void CompletedSalesModel::setLightTheme(bool light) {
    if (light == _light) return;
    _light = light;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

// An unchanged query returns early, which spares the view a needless reset.
void CompletedSalesModel::setQuery(const QString& query) {
    if (query == _query) return;
    _query = query;
    refilter();
}

// Keeps the order of `_sales` and stores positions instead of copies. If sales 1 and 3 of four
// match, `_visible` is [1, 3] and saleAt(1) returns sale 3.
void CompletedSalesModel::refilter() {
    beginResetModel();
    _visible.clear();
    for (qsizetype i = 0; i < _sales.size(); ++i)
        if (sales_history::matchesCompletedSearch(_sales[i], _query)) _visible.append(i);
    endResetModel();
}

// A valid parent means the view asks for the children of a cell; a flat table has none.
int CompletedSalesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_visible.size()); }
int CompletedSalesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant CompletedSalesModel::data(const QModelIndex& index, int role) const {
    // The bound is the number of matching sales, since saleAt() reads `_visible` unchecked.
    if (!index.isValid() || index.row() >= _visible.size()) return {};
    const SaleRecord& sale = saleAt(index.row());
    const bool hasReceipt = sale.receipt.has_value();
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Receipt:
            return hasReceipt ? sale.receipt->reference : sale.title;
        case Details:
            return SaleSessions::formatCashSaleDate(sale.timestamp.toLocal()) + QStringLiteral("  ") + sale.subtitle;
        case Amount:
            return _formatCurrency(sale.amount);
        case View:
            // The two icon columns have no visible text; their names reach assistive technology
            // through the accessible role.
            return role == Qt::AccessibleTextRole ? QStringLiteral("View receipt") : QVariant();
        case Print:
            return role == Qt::AccessibleTextRole ? QStringLiteral("Print receipt") : QVariant();
        }
    }
    if (role == Qt::DecorationRole && (index.column() == View || index.column() == Print)) {
        // Greyed out for a sale without a receipt.
        const AppPalette palette(_light);
        // A missing receipt changes only the colour here. The cell stays selectable, so whoever
        // handles the click has to check for the receipt.
        const QColor ink = app_theme::toneColor(palette, hasReceipt ? ui_kit::Tone::accent : ui_kit::Tone::muted);
        return appIcon(
            index.column() == View ? AppIconKind::visibility : AppIconKind::print, ink);
    }
    if (role == Qt::ToolTipRole && index.column() == View) return QStringLiteral("View receipt");
    if (role == Qt::ToolTipRole && index.column() == Print) return QStringLiteral("Print receipt");
    // Relies on the enum order: Amount, View and Print are the last three columns, and a column
    // added after Amount would be right-aligned as well.
    if (role == Qt::TextAlignmentRole && index.column() >= Amount) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant CompletedSalesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The entries follow the order of Column. value() gives an empty text for a section outside
    // the list instead of failing.
    static const QStringList headers{QStringLiteral("Receipt"), QStringLiteral("Date"), QStringLiteral("Amount"),
                                     QString(), QString()};
    return headers.value(section);
}

// --- sales history ---

SalesHistoryModel::SalesHistoryModel(std::function<QString(double)> formatCurrency, QObject* parent)
    : QAbstractTableModel(parent), _formatCurrency(std::move(formatCurrency)) {}

void SalesHistoryModel::setSales(const QList<SaleRecord>& sales, QSet<QString> needsReview, QSet<QString> unconfirmed,
                                 QSet<QString> shared) {
    // The sales and the three sets change inside one reset, so a view never pairs new sales with
    // old sync states.
    beginResetModel();
    _sales = sales;
    _needsReview = std::move(needsReview);
    _unconfirmed = std::move(unconfirmed);
    _shared = std::move(shared);
    endResetModel();
}

void SalesHistoryModel::setLightTheme(bool light) {
    if (light == _light) return;
    _light = light;
    if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
}

int SalesHistoryModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_sales.size()); }
int SalesHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant SalesHistoryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= _sales.size()) return {};
    const SaleRecord& sale = _sales[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) {
        switch (index.column()) {
        case Sale:
            // The line break makes the cell two lines high; the page's row height depends on that.
            return sale.title + QLatin1Char('\n') + sale.subtitle + QStringLiteral(" • ") +
                   sales_history::historyDate(sale);
        case Badges: {
            QStringList badges;
            // The order is fixed: sync, return, credit. A badge that does not apply is skipped, so
            // a sale without any gives an empty cell.
            if (auto badge = sales_history::syncBadge(sale, _needsReview, _unconfirmed, _shared)) badges.append(badge->text);
            if (auto badge = sales_history::returnBadge(sale)) badges.append(badge->text);
            if (auto badge = sales_history::creditBadge(sale, _formatCurrency(sale.creditOutstanding())))
                badges.append(badge->text);
            return badges.join(QStringLiteral("  "));
        }
        case Amount:
            return _formatCurrency(sale.amount);
        }
    }
    // A sale with a receipt carries the receipt mark beside its amount.
    if (role == Qt::DecorationRole && index.column() == Amount && sale.receipt)
        return appIcon(AppIconKind::receiptLong,
                                      app_theme::toneColor(AppPalette(_light), ui_kit::Tone::secondary));
    if (role == Qt::ToolTipRole && index.column() == Amount && sale.receipt) return QStringLiteral("Receipt available");
    if (role == Qt::TextAlignmentRole && index.column() == Amount) return int(Qt::AlignRight | Qt::AlignVCenter);
    // All badges of a cell share one colour, so the most pressing state decides it. The order of
    // the tests is therefore part of the result.
    if (role == Qt::ForegroundRole && index.column() == Badges) {
        const AppPalette palette(_light);
        // A remainder of 0.004 counts as settled and one of 0.01 as still due, so rounding
        // leftovers in the double do not turn a paid sale red.
        if (sales_history::syncBadge(sale, _needsReview, _unconfirmed, _shared) ||
            (sale.isCreditSale() && sale.creditOutstanding() > 0.005))
            return app_theme::toneColor(palette, ui_kit::Tone::error);
        // Tested before the credit state: a fully paid credit sale with a return gets the warning
        // colour, not the positive one.
        if (!sale.returns.isEmpty()) return app_theme::toneColor(palette, ui_kit::Tone::warning);
        // Credit sales with an amount still due have already left above, so this one is paid off.
        if (sale.isCreditSale()) return app_theme::toneColor(palette, ui_kit::Tone::positive);
    }
    return {};
}

QVariant SalesHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const QStringList headers{QStringLiteral("Sale"), QStringLiteral("Status"), QStringLiteral("Amount")};
    return headers.value(section);
}

}  // namespace quorvel_app::pos::ui
