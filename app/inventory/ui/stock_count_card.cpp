/*
 * Builds the whole card once, in the constructor, from a StockCount that is not kept: afterwards
 * the card holds just the count's id, its two buttons and the details panel. The status picks the
 * accent colour, the icon and whether an approve button exists. Pressing a button emits a signal
 * with the id; nothing here changes the count, so a changed count needs a new card. The arrow
 * button and outside callers both go through setExpanded, but only the arrow also leads to
 * expandedChanged.
 */
#include "app/inventory/ui/stock_count_card.h"

#include "app/ui_kit/app_icons.h"

#include "app/model/report_dates.h"
#include "app/inventory/stock_counts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel_app::inventory::ui {

namespace {

// A colour made from a plain RGB value is opaque; the border derives its own translucent variant
// in the constructor.
const QColor kRed(0xDC2626);
const QColor kGreen(0x16A34A);

QLabel* label(const QString& text, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setAccessibleName(text);
    l->setWordWrap(true);
    return l;
}

// "<location> <expected> → <counted> (<sign><difference>)"; "+0" for no change.
QString variance(const QString& location, qint64 expected, std::optional<qint64> counted) {
    // An uncounted location falls back to the expected figure and so reads as unchanged. Expected
    // 12 and counted 9 gives "Shop 12 → 9 (-3)", counted 15 ends in "(+3)". A negative number
    // brings its own minus, so only the plus has to be added.
    const qint64 now = counted.value_or(expected);
    const qint64 difference = now - expected;
    return QStringLiteral("%1 %2 → %3 (%4%5)")
        .arg(location)
        .arg(expected)
        .arg(now)
        .arg(difference < 0 ? QString() : QStringLiteral("+"))
        .arg(difference);
}

}  // namespace

StockCountCard::StockCountCard(const StockCount& count, bool canApprove, QWidget* parent)
    : QFrame(parent), _countId(count.id) {
    setObjectName(QStringLiteral("stockCountCard"));
    setFrameShape(QFrame::StyledPanel);
    const bool approved = count.status == StockCountStatus::approved;
    const QColor accent = approved ? kGreen : kRed;
    auto* column = new QVBoxLayout(this);

    auto* header = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setAccessibleName(stock_counts::statusLabel(count.status));
    // An approved count carries a tick, one waiting for review a dot.
    icon->setPixmap(quorvel_app::appIcon(approved ? quorvel_app::AppIconKind::check : quorvel_app::AppIconKind::dot,
                                           accent)
                        .pixmap(20, 20));
    header->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    const QString title = count.id + QStringLiteral(" • ") + stock_counts::scopeLabel(count.scope);
    auto* titleLabel = label(title);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    const int variances = stock_counts::varianceLines(count);
    const QString subtitle = QStringLiteral("%1 • %2 • %3 • %4 variance%5")
                                 .arg(quorvel_app::report_dates::formatDateTime(count.createdAt), count.createdBy,
                                      stock_counts::statusLabel(count.status))
                                 .arg(variances)
                                 .arg(variances == 1 ? QString() : QStringLiteral("s"));
    texts->addWidget(titleLabel);
    texts->addWidget(label(subtitle));
    header->addLayout(texts, 1);
    if (!approved) {
        _approve = new QPushButton(QStringLiteral("Approve"));
        _approve->setAccessibleName(QStringLiteral("Approve ") + count.id);
        // Without canApprove the button is still shown, but disabled.
        _approve->setEnabled(canApprove);
        header->addWidget(_approve, 0, Qt::AlignTop);
        connect(_approve, &QPushButton::clicked, this, [this] { emit approveRequested(_countId); });
    }
    _expand = new QToolButton;
    _expand->setCheckable(true);
    _expand->setArrowType(Qt::DownArrow);
    _expand->setAccessibleName(QStringLiteral("Show details of ") + count.id);
    header->addWidget(_expand, 0, Qt::AlignTop);
    column->addLayout(header);

    _details = new QWidget;
    auto* grid = new QGridLayout(_details);
    grid->setContentsMargins(28, 4, 0, 0);
    int row = 0;
    for (const StockCountLine& line : count.lines) {
        // row advances only for lines that are shown, so skipped ones leave no gap in the grid.
        if (!stock_counts::hasVariance(line)) continue;
        auto* name = label(QStringLiteral("%1\n%2").arg(line.productName, line.productCode));
        QStringList changes;
        // A count of both locations lists both, even when only one of them differs.
        if (count.scope != StockCountScope::warehouse)
            changes.append(variance(QStringLiteral("Shop"), line.expectedShop, line.countedShop));
        if (count.scope != StockCountScope::shop)
            changes.append(variance(QStringLiteral("Warehouse"), line.expectedWarehouse, line.countedWarehouse));
        auto* change = label(changes.join(QLatin1Char('\n')));
        change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, row, 0);
        grid->addWidget(change, row, 1);
        ++row;
    }
    // row is the next free grid row here. Without variances the message takes row 0 and the
    // increment moves the approval text to row 1; after three variance lines that text goes to row
    // 3.
    if (row == 0) grid->addWidget(label(QStringLiteral("All counted quantities matched expected stock.")), row++, 0, 1, 2);
    if (approved) {
        QString by = QStringLiteral("Approved by ") + count.approvedBy.value_or(QStringLiteral("Unknown user"));
        if (count.approvedAt) by += QStringLiteral(" • ") + quorvel_app::report_dates::formatDateTime(*count.approvedAt);
        grid->addWidget(label(by), row, 0, 1, 2);
    }
    column->addWidget(_details);
    _details->hide();
    connect(_expand, &QToolButton::toggled, this, [this](bool on) {
        setExpanded(on);
        emit expandedChanged(_countId, on);
    });
    // The selector by object name keeps the border off the child widgets. Alpha 90 is 5a in hex,
    // so the green accent becomes #5a16a34a, with the alpha first.
    setStyleSheet(QStringLiteral("#stockCountCard { border: 1px solid %1; border-radius: 12px; }")
                      .arg(QColor(accent.red(), accent.green(), accent.blue(), 90).name(QColor::HexArgb)));
}

void StockCountCard::setExpanded(bool expanded) {
    _details->setVisible(expanded);
    _expand->setArrowType(expanded ? Qt::UpArrow : Qt::DownArrow);
    // After a click the button already has the new state and this is skipped. An outside call has
    // to set it with signals blocked, otherwise toggled would run the constructor's handler and
    // emit expandedChanged.
    if (_expand->isChecked() != expanded) {
        const QSignalBlocker block(_expand);
        _expand->setChecked(expanded);
    }
}

}  // namespace quorvel_app::inventory::ui
