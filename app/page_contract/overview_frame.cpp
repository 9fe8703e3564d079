/*
 * Lays out a page as a column of panels: a header with badge, headline, description and chip row,
 * then the body if there is one. The constructor builds all of it once, and setMetricChips later
 * refills the chip row through that row's own layout. body() hands back the pointer as it was
 * passed, null included.
 */
#include "app/page_contract/overview_frame.h"

#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/ui_kit/flow_layout.h"
#include "app/ui_kit/text_tone.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel_app {

OverviewFrame::OverviewFrame(Header header, QWidget* body, QWidget* parent) : QWidget(parent), _body(body) {
    setObjectName(QStringLiteral("overviewFrame"));
    auto* head = new QWidget;
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setSpacing(10);
    // The badge's ground is its accent at 16% opacity, so one colour in the header sets both.
    const QColor badgeBackground = AppPalette::withOpacity(header.accent, 0.16);
    auto* badge = new SectionBadge(header.sectionLabel, badgeBackground, header.accent);
    badge->setAccessibleName(header.sectionLabel);
    headColumn->addWidget(badge, 0, Qt::AlignLeft);
    _headline = new QLabel(header.headline);
    _headline->setObjectName(QStringLiteral("overviewHeadline"));
    _headline->setWordWrap(true);
    _headline->setAccessibleName(header.headline);
    _headline->setFont(app_theme::font(header.compact ? app_theme::TextStyle::headlineSmall
                                                      : app_theme::TextStyle::headlineMedium));
    headColumn->addWidget(_headline);
    auto* description = new QLabel(header.description);
    description->setObjectName(QStringLiteral("overviewDescription"));
    description->setWordWrap(true);
    description->setAccessibleName(header.description);
    ui_kit::setTone(description, ui_kit::Tone::secondary);
    headColumn->addWidget(description);
    _chipRow = new QWidget;
    new ui_kit::FlowLayout(_chipRow, 10, 10);
    // Hidden until chips arrive, so the empty row adds no gap below the description.
    _chipRow->hide();
    headColumn->addWidget(_chipRow);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new GlassPanel(head));
    // A frame with nothing below its header shows no empty panel.
    if (body) column->addWidget(new GlassPanel(body));
    // The stretch takes up spare height and keeps the panels at the top.
    column->addStretch(1);
}

// The row owns its chips and deletes them on the next call. Pass newly made widgets: a chip that
// is already in the row would be destroyed by the loop before it is added again.
void OverviewFrame::setMetricChips(const QList<QWidget*>& chips) {
    QLayout* row = _chipRow->layout();
    while (QLayoutItem* item = row->takeAt(0)) {
        // takeAt() releases the layout item but not its widget, which would otherwise remain a
        // child of the row.
        delete item->widget();
        delete item;
    }
    for (QWidget* chip : chips) row->addWidget(chip);
    _chipRow->setVisible(!chips.isEmpty());
}

}  // namespace quorvel_app
