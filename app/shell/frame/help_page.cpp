#include "app/shell/frame/help_page.h"

#include "app/shell/app_icons.h"
#include "app/shell/app_palette.h"
#include "app/shell/app_theme.h"
#include "app/shell/frame/overview_frame.h"
#include "app/shell/frame/page_context.h"
#include "app/shell/frame/page_registry.h"
#include "app/shell/frame/shell_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace stallwick_app {

namespace {

// One information row: icon, title, second line; not pressable.
QWidget* infoRow(AppIconKind icon, const QString& title, const QString& text) {
    auto* row = new QWidget;
    row->setAccessibleName(title);
    row->setAccessibleDescription(text);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 6, 0, 6);
    auto* glyph = new QLabel;
    // The primary blue reads on both themes.
    glyph->setPixmap(appIcon(icon, AppPalette().primary()).pixmap(24, 24));
    glyph->setAccessibleName(title);
    layout->addWidget(glyph, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    auto* heading = new QLabel(title);
    heading->setFont(app_theme::font(app_theme::TextStyle::titleSmall));
    heading->setAccessibleName(title);
    auto* body = new QLabel(text);
    body->setWordWrap(true);
    body->setAccessibleName(text);
    column->addWidget(heading);
    column->addWidget(body);
    layout->addLayout(column, 1);
    return row;
}

}  // namespace

HelpPage::HelpPage(PageContext&, QWidget* parent) : ui_kit::Page(parent) {
    setObjectName(QStringLiteral("helpPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    _tourButtons = new QHBoxLayout;
    _tourButtons->setSpacing(10);
    column->addLayout(_tourButtons);
    column->addSpacing(16);
    column->addWidget(infoRow(AppIconKind::helpCenter, QStringLiteral("How do I complete a sale?"),
                              QStringLiteral("Open POS, add products, launch the payment modal, then print the receipt.")));
    column->addWidget(infoRow(AppIconKind::helpCenter, QStringLiteral("How do I register inventory?"),
                              QStringLiteral("Go to Products, tap Add Product, and save stock, prices, and supplier.")));
    column->addWidget(infoRow(AppIconKind::groups, QStringLiteral("Support Contact"),
                              kSupportEmail + QStringLiteral(" • ") + kSupportPhone));

    const bool light = AppPalette::of(this).isLight();
    auto* frame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Help"),
         .accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9),
         .headline = QStringLiteral("Guides, support, and onboarding"),
         .description = QStringLiteral("Keep operator instructions, support contact paths, FAQs, and training notes "
                                       "close to the daily workflow.")},
        body);
    ui_kit::placeInScrollArea(this, frame)->setObjectName(QStringLiteral("workspace-scroll-Help"));
}

void registerShellPages(PageRegistry& registry) {
    registry.add(QStringLiteral("Help"), [](PageContext& context) { return new HelpPage(context); });
}

}  // namespace stallwick_app
