/*
 * Checks the widget kit by building real widgets, driving them with resizes, clicks and theme
 * switches, and comparing sizes, colours and painted pixels. Colours expected for an appearance
 * are computed from an AppPalette made with the same light flag that was installed on the root.
 * Two helpers turn painting into numbers: pixelAt reads one point of a freshly rendered window,
 * and dominantColorOf finds the most frequent colour in a widget's area of an image already
 * grabbed. The theme tests feed such colours to AppPalette::contrast and demand a minimum ratio,
 * so they depend on layout and styling being finished before the image is taken.
 */
#include "app/ui_kit/app_icons.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/ui_kit/floating_messages.h"
#include "app/ui_kit/themed_dialog.h"
#include "app/ui_kit/text_tone.h"

#include <QCheckBox>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/support/run_task.h"

using namespace quorvel_app;

namespace {

const QColor kAccent(0xFF7C3AED);

// Renders `widget`'s whole window, as the user sees it, and reads the colour
// at `point` of `widget`: a translucent widget shows what lies under it, not
// its own palette's window colour.
QColor pixelAt(QWidget& widget, QPoint point) {
    // The image has one pixel per logical unit, so the point mapped into the window serves
    // directly as a pixel coordinate. It starts out transparent, so a spot that nothing paints
    // reads as alpha 0 and fails a comparison with an opaque colour.
    QWidget* window = widget.window();
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    window->render(&image);
    return image.pixelColor(widget.mapTo(window, point));
}

// Compares channel by channel, alpha included, so a difference of 2 in every channel still passes
// while 3 in a single one fails. The slack absorbs rounding when translucent layers are blended in
// 8-bit channels.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace

TEST(AppPalette, BlendsATintOntoTheOpaqueSurface) {
    const AppPalette light(true);
    const AppPalette dark(false);
    EXPECT_EQ(light.surface(), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(dark.surface(), QColor::fromRgba(0xFF1F2937));
    // 10 % of pure red over white and over the dark surface, always opaque.
    EXPECT_EQ(light.tintOverSurface(QColor(255, 0, 0), 0.10), QColor(255, 230, 230));
    // Worked out per channel: red 31 + round(22.4) = 53, green round(36.9) = 37, blue round(49.5)
    // = 50. On white, green and blue become round(229.5) = 230.
    const QColor onDark = dark.tintOverSurface(QColor(255, 0, 0), 0.10);
    EXPECT_EQ(onDark, QColor(0x1F + qRound((255 - 0x1F) * 0.1), qRound(0x29 * 0.9), qRound(0x37 * 0.9)));
    EXPECT_EQ(onDark.alpha(), 255);
}

// The lookup climbs from the widget through its parents to the nearest installed flag. The first
// check has to run before any install, as it covers the fallback when no ancestor carries one.
TEST(AppPalette, ComponentsFindTheFlagOfTheirRoot) {
    QWidget root;
    auto* middle = new QWidget(&root);
    auto* leaf = new QWidget(middle);
    EXPECT_TRUE(AppPalette::of(leaf).isLight()) << "light without a root";
    AppPalette::install(&root, false);
    EXPECT_FALSE(AppPalette::of(leaf).isLight());
    AppPalette::install(middle, true);  // the nearest flag wins
    EXPECT_TRUE(AppPalette::of(leaf).isLight());
}

TEST(MetricTile, DerivesWhatItIsNotGivenFromItsAccent) {
    const AppPalette light(true);
    // An empty optional means the tile derives that colour from its accent. The second row, with a
    // background but no border, shows that the two fall back independently.
    struct Case {
        std::optional<QColor> background;
        std::optional<QColor> border;
        QColor expectedBackground;
        QColor expectedBorder;
    };
    const QColor given(0xFF112233);
    const QColor givenBorder(0xFF445566);
    const Case cases[] = {
        {std::nullopt, std::nullopt, light.tintOverSurface(kAccent, 0.10), AppPalette::withOpacity(kAccent, 0.22)},
        {given, std::nullopt, given, AppPalette::withOpacity(kAccent, 0.22)},
        {given, givenBorder, given, givenBorder},
    };
    for (const Case& c : cases) {
        MetricTile tile(QStringLiteral("Sales"), QStringLiteral("KES 10.00"), kAccent, c.background, c.border);
        // The background needs the palette because its fallback is a tint over the surface, while
        // the border's fallback is the accent at 22 % opacity and is the same in both appearances.
        EXPECT_EQ(tile.backgroundColor(light), c.expectedBackground);
        EXPECT_EQ(tile.borderColor(), c.expectedBorder);
    }
}

TEST(MetricTile, CompactTilesKeepTheirMinimumWidth) {
    // The plain tile is the control: with the same short texts it stays below 120, so the widths
    // of the other two come from the compact flag and not from their content.
    MetricTile plain(QStringLiteral("A"), QStringLiteral("1"), kAccent);
    MetricTile compact(QStringLiteral("A"), QStringLiteral("1"), kAccent, std::nullopt, std::nullopt, true, false);
    MetricTile compactDense(QStringLiteral("A"), QStringLiteral("1"), kAccent, std::nullopt, std::nullopt, true, true);
    EXPECT_LT(plain.sizeHint().width(), 120);
    EXPECT_EQ(compact.minimumSizeHint().width(), 140);
    EXPECT_EQ(compactDense.minimumSizeHint().width(), 120);
    EXPECT_GE(compactDense.sizeHint().width(), 120);
}

// Each glyph family draws only its own kinds: a kind no family draws would
// come out blank, and one drawn by the wrong family would look like another.
TEST(AppIcons, EveryKindPaintsAGlyphOfItsOwn) {
    QHash<QByteArray, int> kindByImage;
    // Walks the enum by number, which relies on the kinds being contiguous from 0 and on add being
    // the last. A kind placed after add would not be visited, so the bound has to move with the
    // enum.
    for (int k = 0; k <= static_cast<int>(AppIconKind::add); ++k) {
        const QImage image = appIcon(static_cast<AppIconKind>(k), Qt::black)
                                 .pixmap(48, 48)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        // Copies the raw pixels so the key outlives the image. With four bytes per pixel the
        // ARGB32 rows have no padding, so equal pictures give equal keys.
        const QByteArray pixels(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
        bool painted = false;
        for (int y = 0; y < image.height() && !painted; ++y)
            for (int x = 0; x < image.width() && !painted; ++x) painted = qAlpha(image.pixel(x, y)) > 0;
        EXPECT_TRUE(painted) << "kind " << k << " draws nothing";
        // The lookup comes before the insert, otherwise a kind would be found to look like itself.
        EXPECT_FALSE(kindByImage.contains(pixels)) << "kind " << k << " looks like kind " << kindByImage.value(pixels);
        kindByImage.insert(pixels, k);
    }
}

TEST(DisplayComponents, ATextThatDoesNotFitEndsInAnEllipsis) {
    StatusPill pill(QStringLiteral("Offline: 3 sales waiting to be sent to the cloud"), kAccent);
    pill.resize(pill.sizeHint());
    EXPECT_EQ(pill.displayedLabel(), pill.label());
    // Narrows only the width, from the size at which the whole label was just shown to 40 above
    // the minimum, so the cut is due to lack of width alone.
    pill.resize(pill.minimumSizeHint().width() + 40, pill.sizeHint().height());
    EXPECT_TRUE(pill.displayedLabel().endsWith(QChar(0x2026))) << pill.displayedLabel().toStdString();

    const QString longText = QStringLiteral(
        "Record purchases from suppliers, receive delivered stock into the shop or the warehouse, "
        "and follow every open order until it is paid in full and closed.");
    DrawerMenuTile tile(AppMenuItem{QStringLiteral("Purchases"), longText, appIcon(AppIconKind::storefront), kAccent},
                        false, {});
    tile.resize(300, tile.sizeHint().height());
    const QStringList lines = tile.displayedDescription();
    // Stops the test here on a mismatch, because the next line indexes the second entry and would
    // read out of range on a shorter list.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));

    // The counterpart: a text that fits yields a single line, with neither an ellipsis nor an
    // empty second entry.
    DrawerMenuTile shortTile(AppMenuItem{QStringLiteral("Help"), QStringLiteral("Guides"), QIcon(), kAccent}, false,
                             {});
    shortTile.resize(300, shortTile.sizeHint().height());
    EXPECT_EQ(shortTile.displayedDescription(), QStringList{QStringLiteral("Guides")});
}

TEST(DisplayComponents, AThemeSwitchRecoloursWhatIsBuilt) {
    QWidget root;
    root.resize(400, 300);
    // A plain black backdrop makes the colour seen through the translucent panel predictable. The
    // opaque tile and panel must not be affected by it.
    QPalette black;
    black.setColor(QPalette::Window, Qt::black);
    root.setPalette(black);
    root.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&root);
    auto* glass = new GlassPanel(nullptr);
    auto* plain = new PosSurfacePanel(nullptr);
    auto* tile = new MetricTile(QStringLiteral("Stock"), QStringLiteral("12"), kAccent);
    glass->setFixedSize(200, 60);
    plain->setFixedSize(200, 60);
    tile->setFixedSize(200, 70);
    // Adding to the layout makes root the parent of the three widgets, which were built without
    // one. That is how they find the flag installed on root, and root deletes them at the end.
    layout->addWidget(glass);
    layout->addWidget(plain);
    layout->addWidget(tile);
    root.show();  // lays the children out

    // Goes back to light at the end, so both directions of the switch are covered on the same
    // widgets, none of which is rebuilt in between.
    for (bool light : {true, false, true}) {
        AppPalette::install(&root, light);
        const AppPalette palette(light);
        EXPECT_TRUE(near(pixelAt(*plain, {100, 30}), palette.surface())) << light;
        // Samples near the bottom edge of the 70 pixel high tile, where its bare background is
        // expected.
        EXPECT_TRUE(near(pixelAt(*tile, {100, 64}), tile->backgroundColor(palette))) << light;
        const QColor glassPixel = pixelAt(*glass, {100, 30});
        // The translucent surface over the black backdrop.
        EXPECT_TRUE(near(glassPixel, AppPalette::blend(Qt::black, palette.surface(), GlassPanel::kSurfaceOpacity)))
            << light << " " << glassPixel.name(QColor::HexArgb).toStdString();
    }
}

TEST(DisplayComponents, PressableComponentsRunTheirActionOnly) {
    int taps = 0;
    ReportTile report(QStringLiteral("Sales Report"), QStringLiteral("Sales by day"), QIcon(), kAccent,
                      [&] { ++taps; });
    // Asks for a width beyond each limit in turn, 1000 and then 100, and expects the tile to hold
    // itself to its maximum and minimum.
    report.resize(1000, 200);
    EXPECT_LE(report.width(), ReportTile::kMaxWidth);
    report.resize(100, 200);
    EXPECT_GE(report.width(), ReportTile::kMinWidth);
    QTest::mouseClick(&report, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);

    int menuTaps = 0;
    DrawerMenuTile tile(AppMenuItem{QStringLiteral("Dashboard"), QString(), QIcon(), kAccent}, false,
                        [&] { ++menuTaps; });
    tile.resize(300, 72);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(150, 36));
    EXPECT_EQ(menuTaps, 1);
    // A click reports to the action but leaves the selected state alone; that changes through
    // setSelected, which the owner calls.
    EXPECT_FALSE(tile.isSelected()) << "the drawer decides the selection";
}

TEST(DrawerMenuTile, SelectionAnimatesToTheSelectedLook) {
    DrawerMenuTile selected(AppMenuItem{QStringLiteral("Reports"), QString(), QIcon(), kAccent}, true, {});
    EXPECT_EQ(selected.selectionProgress(), 1.0) << "a tile built selected starts selected";

    DrawerMenuTile tile(AppMenuItem{QStringLiteral("Reports"), QString(), QIcon(), kAccent}, false, {});
    tile.setSelected(true);
    // No events have been processed since setSelected, so the animation cannot have finished yet.
    // A progress of 1.0 here would mean the tile jumped to its new look.
    EXPECT_LT(tile.selectionProgress(), 1.0);
    // The comparison is exact, so the animation has to land on 1.0 itself, not merely close to it.
    // The way back starts only once this end is reached.
    EXPECT_TRUE(testing_support::waitUntil([&] { return tile.selectionProgress() == 1.0; }));
    tile.setSelected(false);
    EXPECT_TRUE(testing_support::waitUntil([&] { return tile.selectionProgress() == 0.0; }));
}

TEST(CartLineRemoveButton, WithoutAnActionItCannotBePressedButKeepsItsTooltip) {
    CartLineRemoveButton idle(QStringLiteral("Milk 500ml"));
    EXPECT_FALSE(idle.isEnabled());
    EXPECT_EQ(idle.toolTip(), QStringLiteral("Remove Milk 500ml"));
    EXPECT_GE(idle.sizeHint().width(), 32);
    EXPECT_GE(idle.sizeHint().height(), 32);

    int presses = 0;
    CartLineRemoveButton active(QStringLiteral("Bread"), [&] { ++presses; });
    // A click without a position goes to the widget's centre, so the button first gets its natural
    // size.
    active.resize(active.sizeHint());
    QTest::mouseClick(&active, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST(BackdropShape, PlacesItselfByItsOffsetsAndLetsTapsThrough) {
    QWidget stack;
    stack.resize(800, 600);
    int taps = 0;
    auto* button = new QPushButton(QStringLiteral("Beneath"), &stack);
    button->setGeometry(600, 420, 100, 60);
    QObject::connect(button, &QPushButton::clicked, [&] { ++taps; });
    stack.show();  // a hidden parent defers its resize events
    // The two empty optionals leave the shape placed by its distances of 40 from the right edge
    // and 60 from the bottom one. With a side of 260 in an 800 by 600 parent its corner is at
    // (500, 280).
    auto* shape = new BackdropShape(std::nullopt, std::nullopt, 40, 60, QColor(0x802563EB), &stack);
    shape->raise();
    EXPECT_EQ(shape->geometry(), QRect(800 - 40 - 260, 600 - 60 - 260, 260, 260));

    stack.resize(1000, 700);
    // The parent's resize alone moves the shape, to (700, 380), keeping both distances. The old
    // size is then restored so that shape and button overlap again.
    EXPECT_EQ(shape->pos(), QPoint(1000 - 40 - 260, 700 - 60 - 260));
    stack.resize(800, 600);

    // The point lies in both: the shape spans x 500 to 759 and y 280 to 539, the button x 600 to
    // 699 and y 420 to 479.
    EXPECT_EQ(stack.childAt(650, 450), button) << "the shape takes no pointer input";
    QTest::mouseClick(stack.childAt(650, 450), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
}

TEST(AppTheme, LoadsTheBundledTypefacesOnce) {
    const QString dir = QStringLiteral(QUORVEL_TEST_FONTS_DIR);
    // A build without the typefaces counts as skipped, not failed, whether the folder is absent or
    // merely holds no ttf file.
    if (!QDir(dir).exists() || QDir(dir).entryList({QStringLiteral("*.ttf")}).isEmpty())
        GTEST_SKIP() << "the build has no fonts to ship";
    const QStringList loaded = app_theme::loadFonts(dir);
    // Compared as a list, so the order matters too: the body family first, then the display one.
    EXPECT_EQ(loaded, (QStringList{app_theme::kBodyFamily, app_theme::kDisplayFamily}));
    EXPECT_EQ(app_theme::loadFonts(dir), loaded) << "a second instance finds them loaded";
    // QFontInfo names the family actually matched, not the one requested, so a silent substitution
    // by a system font shows up here.
    EXPECT_EQ(QFontInfo(app_theme::font(app_theme::TextStyle::bodyMedium)).family(), app_theme::kBodyFamily);
    EXPECT_EQ(QFontInfo(app_theme::font(app_theme::TextStyle::headlineSmall)).family(), app_theme::kDisplayFamily);
}

// A heading made from the body font grows in the unit the font is given in:
// the theme's body font is in pixels, and a point size of -1 scaled would be
// no size at all.
TEST(AppTheme, ABoldScaledFontKeepsItsUnit) {
    const QFont pixels = app_theme::boldScaled(app_theme::font(app_theme::TextStyle::bodyMedium), 1.5);
    // 21 is the body size of 14 pixels times 1.5. The second half scales a font given in points,
    // 10 times 1.2, and reads the result in points.
    EXPECT_EQ(pixels.pixelSize(), 21);
    EXPECT_TRUE(pixels.bold());
    QFont points;
    points.setPointSizeF(10);
    EXPECT_DOUBLE_EQ(app_theme::boldScaled(points, 1.2).pointSizeF(), 12.0);
}

TEST(AppTheme, AMissingFontFolderIsNoError) {
    EXPECT_NO_THROW(app_theme::loadFonts(QStringLiteral("/nonexistent/fonts")));
}

namespace {

// The colour most of `widget` is painted in, from its window's pixels.
QColor dominantColorOf(QWidget* widget, const QImage& window) {
    QHash<QRgb, int> counts;
    // The area is clipped to the image, so a widget reaching beyond it is counted by its visible
    // part. Whatever is painted on top of the widget, children included, counts as well.
    const QRect area = QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()) & window.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[window.pixel(x, y)];
    // Starts from a key that usually has no entry, for which value() gives 0, so the first colour
    // met replaces it. An empty area leaves it in place and yields black; a tie goes to whichever
    // colour the hash visits first.
    QRgb best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(best)) best = it.key();
    return QColor::fromRgb(best);
}

}  // namespace

// Chips, filters and toggles show which one is on, in both appearances, and
// stay readable either way.
TEST(Theme, CheckedChipsAndTogglesLookCheckedAndStayReadable) {
    for (const bool light : {true, false}) {
        QWidget root;
        auto* column = new QVBoxLayout(&root);
        auto* on = new QPushButton(QStringLiteral("Bakery"));
        auto* off = new QPushButton(QStringLiteral("Beverages"));
        // Both check boxes carry the same text, so the tick is the intended difference when their
        // pictures are compared below.
        auto* ticked = new QCheckBox(QStringLiteral("Light theme"));
        auto* clear = new QCheckBox(QStringLiteral("Light theme"));
        for (QPushButton* chip : {on, off}) chip->setCheckable(true);
        on->setChecked(true);
        ticked->setChecked(true);
        for (QWidget* w : {static_cast<QWidget*>(on), static_cast<QWidget*>(off), static_cast<QWidget*>(ticked),
                           static_cast<QWidget*>(clear)})
            column->addWidget(w);
        const AppPalette palette(light);
        app_theme::apply(&root, palette);
        root.show();
        // Lets pending layout and style work finish before the grab, as positions and colours are
        // read from that one image.
        QCoreApplication::processEvents();
        const QImage pixels = root.grab().toImage();

        const QColor onFill = dominantColorOf(on, pixels);
        const QColor offFill = dominantColorOf(off, pixels);
        EXPECT_GE(AppPalette::contrast(onFill, offFill), 2.0)
            << (light ? "light " : "dark ") << onFill.name().toStdString() << " vs " << offFill.name().toStdString();
        for (QPushButton* chip : {on, off}) {
            // The text: the pixels that stand out most from the chip's fill.
            const QColor fill = dominantColorOf(chip, pixels);
            // 1.0 is the lowest possible ratio, that of a colour against itself, so a chip whose
            // text blends into its fill stays there and fails.
            double best = 1.0;
            const QRect area(chip->mapTo(&root, QPoint(0, 0)), chip->size());
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    best = std::max(best, AppPalette::contrast(pixels.pixelColor(x, y), fill));
            EXPECT_GE(best, 4.5) << (light ? "light " : "dark ") << chip->text().toStdString();
        }
        EXPECT_NE(ticked->grab().toImage(), clear->grab().toImage()) << (light ? "light" : "dark");
    }
}

// A check box in a dialog shows its box, ticked or not, in either appearance.
TEST(Theme, ACheckBoxInADialogShowsItsBoxTickedOrNot) {
    for (const bool light : {true, false}) {
        QWidget root;
        app_theme::apply(&root, AppPalette(light));
        auto* dialog = new quorvel_app::ui_kit::Dialog(&root, QStringLiteral("Boxes"));
        auto* ticked = new QCheckBox(QStringLiteral("Ticked"));
        ticked->setChecked(true);
        auto* clear = new QCheckBox(QStringLiteral("Clear"));
        dialog->body()->addWidget(ticked);
        dialog->body()->addWidget(clear);
        root.show();
        dialog->show();
        QCoreApplication::processEvents();
        const QImage image = dialog->grab().toImage();
        const QColor ground = dominantColorOf(dialog, image);
        for (QCheckBox* box : {ticked, clear}) {
            // The style works out the indicator's place from the option's rectangle, which
            // initFrom takes from the box. The result is in the box's own coordinates and is moved
            // into the dialog's to match the image.
            QStyleOptionButton option;
            option.initFrom(box);
            const QRect indicator =
                box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->mapTo(dialog, QPoint()));
            // Counts pixels that stand out from the dialog's ground. For an indicator 16 wide, a
            // one pixel outline has 60 pixels and the threshold is 48, which leaves room for
            // softened corners.
            int outlined = 0;
            for (int y = indicator.top(); y <= indicator.bottom(); ++y)
                for (int x = indicator.left(); x <= indicator.right(); ++x)
                    if (AppPalette::contrast(image.pixelColor(x, y), ground) >= 3.0) ++outlined;
            // At least the four sides of a box, not a tick's few pixels.
            EXPECT_GE(outlined, 3 * indicator.width()) << (light ? "light " : "dark ") << box->text().toStdString();
        }
        EXPECT_NE(ticked->grab().toImage(), clear->grab().toImage());
    }
}

// A floating message stands out from the page in either appearance, also
// when the appearance changes while it is shown.
TEST(Theme, AFloatingMessageStandsOutFromThePageAcrossAThemeSwitch) {
    QWidget root;
    root.resize(800, 600);
    app_theme::apply(&root, AppPalette(true));
    auto* messages = new quorvel_app::FloatingMessages(&root);
    root.show();
    // Shown once, before the loop: the first pass reads it in the appearance it was created in,
    // the second after a switch while it is still up.
    messages->show(QStringLiteral("1 queued entry could not be read."), {});
    for (const bool light : {true, false}) {
        const AppPalette palette(light);
        app_theme::apply(&root, palette);
        QCoreApplication::processEvents();
        const QImage window = root.grab().toImage();
        // The root's count includes the message's own pixels, so the page has to cover more of the
        // window than the message for its colour to win.
        EXPECT_GE(AppPalette::contrast(dominantColorOf(messages, window), dominantColorOf(&root, window)), 3.0)
            << (light ? "light" : "dark");
    }
}

// Text drawn in an accent colour is darkened or lightened just enough to read.
TEST(Theme, ReadableInkReachesTheContrastAndKeepsAReadableColourAsItIs) {
    const QColor white(Qt::white);
    const QColor dark(0x1F2937);
    const QColor green(0x22C55E);  // 2.3:1 on white
    EXPECT_LT(AppPalette::contrast(green, white), 4.5);
    EXPECT_GE(AppPalette::contrast(AppPalette::readable(green, white), white), 4.5);
    // This blue has only about 2.8:1 on the dark surface, so here the colour must be lightened,
    // where the green on white had to be darkened.
    EXPECT_GE(AppPalette::contrast(AppPalette::readable(QColor(0x2563EB), dark), dark), 4.5);
    // A colour that already reaches the ratio comes back unchanged, hence the exact comparison.
    EXPECT_EQ(AppPalette::readable(QColor(0x1E293B), white), QColor(0x1E293B));
    // Pins the scale the other limits are measured on: 21 is the WCAG ratio of white to black, (1
    // + 0.05) / (0 + 0.05).
    EXPECT_NEAR(AppPalette::contrast(Qt::black, Qt::white), 21.0, 0.01);
    for (const bool light : {true, false}) {
        const AppPalette palette(light);
        // toneColor is not told which ground the text will sit on, so one colour per tone and
        // appearance has to be readable on both the surface and the page background.
        for (const quorvel_app::ui_kit::Tone tone : {quorvel_app::ui_kit::Tone::secondary, quorvel_app::ui_kit::Tone::muted, quorvel_app::ui_kit::Tone::accent,
                                        quorvel_app::ui_kit::Tone::positive, quorvel_app::ui_kit::Tone::warning, quorvel_app::ui_kit::Tone::error})
            for (const QColor& ground : {palette.surface(), palette.pageBackground()})
                EXPECT_GE(AppPalette::contrast(app_theme::toneColor(palette, tone), ground), 4.5)
                    << (light ? "light " : "dark ") << quorvel_app::ui_kit::toneName(tone);
    }
}
