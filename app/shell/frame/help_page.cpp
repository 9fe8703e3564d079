/*
 * Builds the Help page: a row of tour buttons, three information rows and a table of keyboard
 * shortcuts, set in an overview frame inside a scroll area. The constructor lays out the fixed
 * parts once and leaves the button row empty; refresh() fills that row from the tour's progress,
 * and the tour's progressChanged signal asks for a refresh through the base class. The page keeps
 * references to the tutorial targets and the tour it gets from the PageContext, so both have to
 * outlive it. registerShellPages enters the page in the registry under the title "Help".
 */
#include "app/shell/frame/help_page.h"

#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/page_contract/overview_frame.h"
#include "app/page_contract/page_context.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/shell_pages.h"
#include "app/tutorial/tutorial_tour.h"
#include "app/ui_kit/tutorial_targets.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/ui_kit/commands.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel_app {

namespace {

// One information row: icon, title, second line; not pressable.
QWidget* infoRow(AppIconKind icon, const QString& title, const QString& text) {
    // Made without a parent: the caller has to put the row in a layout, which hands it to the
    // widget that layout serves, or nothing deletes it.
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
    // The stretch goes to the text column, so the icon keeps its width and the text wraps in what
    // is left.
    layout->addLayout(column, 1);
    return row;
}

// The keys of the commands table, so the page lists exactly the keys that work.
QWidget* shortcutsSection() {
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("keyboardShortcuts"));
    section->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 12, 0, 0);
    auto* heading = new QLabel(QStringLiteral("Keyboard shortcuts"));
    heading->setFont(app_theme::font(app_theme::TextStyle::titleSmall));
    column->addWidget(heading);
    auto* intro = new QLabel(QStringLiteral("A sale can be made from the keyboard and a barcode scanner alone. A scan "
                                            "adds its product and leaves the cursor in the search box for the next."));
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    // Only the third column stretches: keys and labels take the width they need, and the wrapped
    // help text gets the rest.
    grid->setColumnStretch(2, 1);
    int row = 0;
    for (const ui_kit::Command& command : ui_kit::commands()) {
        auto* key = new QLabel(ui_kit::keyText(command.id));
        QFont keyFont = key->font();
        keyFont.setBold(true);
        key->setFont(keyFont);
        // fromLatin1 reads one byte as one character, so the texts of the commands table have to
        // stay within Latin-1; a UTF-8 "é" would show as two characters.
        auto* label = new QLabel(QString::fromLatin1(command.label));
        auto* text = new QLabel(QString::fromLatin1(command.help) + QStringLiteral(" (") +
                                QString::fromLatin1(command.where) + QLatin1Char(')'));
        text->setWordWrap(true);
        // Runs after all three texts are set, because each accessible name is copied from what the
        // cell holds at that moment.
        for (QLabel* cell : {key, label, text}) cell->setAccessibleName(cell->text());
        grid->addWidget(key, row, 0, Qt::AlignTop);
        grid->addWidget(label, row, 1, Qt::AlignTop);
        grid->addWidget(text, row, 2, Qt::AlignTop);
        ++row;
    }
    column->addLayout(grid);
    return section;
}

}  // namespace

HelpPage::HelpPage(PageContext& context, QWidget* parent) : ui_kit::Page(parent), _targets(context.tutorialTargets), _tour(context.tour) {
    setObjectName(QStringLiteral("helpPage"));
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // A widget and not a bare layout, so that the tutorial can attach to it and its buttons can be
    // replaced without touching the rest of the column.
    _tourRow = new QWidget;
    _tourRow->setObjectName(QStringLiteral("tutorialButtons"));
    _tourButtons = new QHBoxLayout(_tourRow);
    _tourButtons->setContentsMargins(0, 0, 0, 0);
    _tourButtons->setSpacing(10);
    column->addWidget(_tourRow, 0, Qt::AlignLeft);
    column->addSpacing(16);
    column->addWidget(infoRow(AppIconKind::helpCenter, QStringLiteral("How do I complete a sale?"),
                              QStringLiteral("Open POS, add products, launch the payment modal, then print the receipt.")));
    column->addWidget(infoRow(AppIconKind::helpCenter, QStringLiteral("How do I register inventory?"),
                              QStringLiteral("Go to Products, tap Add Product, and save stock, prices, and supplier.")));
    column->addWidget(infoRow(AppIconKind::groups, QStringLiteral("Support Contact"),
                              kSupportEmail + QStringLiteral(" • ") + kSupportPhone));
    column->addWidget(shortcutsSection());

    // Read once, when the page is built: refresh() picks new button colours but leaves this accent
    // as it is.
    const bool light = AppPalette::of(this).isLight();
    auto* frame = new OverviewFrame(
        {.sectionLabel = QStringLiteral("Help"),
         .accent = QColor::fromRgba(light ? 0xFF2563EB : 0xFF0EA5E9),
         .headline = QStringLiteral("Guides, support, and onboarding"),
         .description = QStringLiteral("Keep operator instructions, support contact paths, FAQs, and training notes "
                                       "close to the daily workflow.")},
        body);
    ui_kit::placeInScrollArea(this, frame)->setObjectName(QStringLiteral("workspace-scroll-Help"));

    // Attached to the row and not to a button, because refresh() deletes the buttons while the row
    // stays.
    _targets.attach(tutorial::tutorial_keys::kHelpTools, _tourRow);
    // A click on one of the buttons starts the tour, and refresh() deletes the buttons; connected
    // directly, refresh() could delete a button while its click is still being handled.
    connect(&_tour, &tutorial::TutorialTour::progressChanged, this, &HelpPage::scheduleRefresh);
    // The first fill of the button row, so it comes after _tourButtons is made. Called from a
    // constructor, it runs this class's refresh() and not an override in a subclass.
    refresh();
}

void HelpPage::refresh() {
    // takeAt takes the item out of the layout but deletes neither it nor its widget. The widget
    // goes first, since it is reached through the item. An empty layout gives null, which ends the
    // loop and makes the first call harmless.
    while (QLayoutItem* item = _tourButtons->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The colours are written into the style sheets as text, so a button keeps the palette of the
    // refresh that made it.
    const AppPalette palette = AppPalette::of(this);
    tutorial::TutorialTour& tour = _tour;
    auto add = [this, &tour, &palette](const QString& text, const char* key, AppIconKind icon, bool filled, bool resume) {
        auto* button = new QPushButton(appIcon(icon), text);
        button->setObjectName(QString::fromLatin1(key));
        button->setAccessibleName(text);
        // In the outlined style %1 stands twice and one arg() fills both, so text and border share
        // a colour; the filled style takes two colours.
        button->setStyleSheet(
            filled ? QStringLiteral("QPushButton { background: %1; color: %2; border-radius: 8px; padding: 8px 16px; }")
                         .arg(palette.primary().name(), palette.onPrimary().name())
                   : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                                    "border-radius: 8px; padding: 8px 16px; }")
                         .arg(palette.primary().name()));
        // The handler outlives this call. `tour` refers to the tour object itself, so the capture
        // holds as long as the tour does; the local palette could not be captured by reference
        // here.
        connect(button, &QPushButton::clicked, this, [&tour, resume] { tour.startTutorial(resume); });
        _tourButtons->addWidget(button);
    };
    // Progress to resume gives two buttons: a filled one that passes true to startTutorial and an
    // outlined one that passes false. Otherwise one filled button passes false, so a restart and a
    // first start are the same call.
    if (tutorial::tutorial_progress::resumes(_tour.tracker().tutorialProgress())) {
        add(QStringLiteral("Resume tutorial"), "resume-quorvel-tutorial", AppIconKind::arrowForward, true, true);
        add(QStringLiteral("Restart tutorial"), "restart-quorvel-tutorial", AppIconKind::radioChecked, false, false);
    } else {
        add(QStringLiteral("Start interactive tutorial"), "start-quorvel-tutorial", AppIconKind::helpCenter, true,
            false);
    }
}

void registerShellPages(PageRegistry& registry) {
    // The page is made without a parent, so whoever runs this function has to place it or delete
    // it.
    registry.add(QStringLiteral("Help"), [](PageContext& context) { return new HelpPage(context); });
}

}  // namespace quorvel_app
