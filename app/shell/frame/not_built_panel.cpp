/*
 * Builds a placeholder page from a menu entry's title: a heading and one sentence in a glass panel
 * at the top.
 */
#include "app/shell/frame/not_built_panel.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel_app {

// For the title "Sales" this gives "Sales is not built yet."
QString NotBuiltPanel::text(const QString& title) {
    return QStringLiteral("%1 is not built yet.").arg(title);
}

NotBuiltPanel::NotBuiltPanel(const QString& title, QWidget* parent) : ui_kit::Page(parent) {
    setObjectName(QStringLiteral("notBuiltPanel"));
    setAccessibleName(title);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    // Created without a parent; adding the label to the column makes content its owner, as with
    // the body below.
    auto* heading = new QLabel(title);
    heading->setFont(app_theme::font(app_theme::TextStyle::titleLarge));
    heading->setAccessibleName(title);
    auto* body = new QLabel(text(title));
    body->setObjectName(QStringLiteral("notBuiltText"));
    body->setAccessibleName(text(title));
    body->setWordWrap(true);
    column->addWidget(heading);
    column->addWidget(body);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    // The top alignment and the stretch after it keep the panel at its natural height on a tall
    // page.
    layout->addWidget(new GlassPanel(content), 0, Qt::AlignTop);
    layout->addStretch(1);
}

}  // namespace quorvel_app
