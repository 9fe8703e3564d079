/*
 * Checks the list of tutorial steps and the geometry of the card that explains each one. The step
 * tests build inputs from a width, a set of accessible titles and two rights, then compare ids in
 * order, so a step that is missing, extra or out of place fails. The placement tests feed a window
 * size and a highlighted rectangle to a pure calculation and compare left, one vertical edge and
 * the height limit. No window is opened and no state is shared between tests beyond the constant
 * menu titles.
 */
#include "app/tutorial/tutorial_card_placement.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/tutorial/tutorial_steps.h"

#include <gtest/gtest.h>

namespace quorvel_app::tutorial {

namespace {

const QStringList kRetailTitles{"Dashboard", "Point of Sale", "Products", "Inventory", "Purchases",
                                "Customers", "Suppliers",     "Sales History", "Expenses", "Reports",
                                "Employees", "Settings",      "Help"};

// Keeps the order of the steps, so comparing two lists checks sequence as well as presence.
QStringList idsOf(const QList<QuorvelTutorialStep>& steps) {
    QStringList ids;
    for (const QuorvelTutorialStep& step : steps) ids.append(step.id);
    return ids;
}

// The access lambda holds its own copy of the titles, because the returned inputs outlive this
// call's parameter. An empty pageAvailable counts as every page being built: the customers case
// below still gets customer_tools with it.
TutorialStepInputs inputs(int width, QStringList accessible, bool owner, bool manager) {
    return TutorialStepInputs{.windowWidth = width,
                              .canAccessMenu = [accessible](const QString& t) { return accessible.contains(t); },
                              .isOwner = owner,
                              .canManageBusinessSettings = manager,
                              .retailMenuTitles = kRetailTitles,
                              .pageAvailable = {}};
}

TEST(TutorialStepsTest, AnOwnerOnADesktopWindowGetsEveryStepWithSidebarTargets) {
    const QList<QuorvelTutorialStep> steps = tutorialSteps(inputs(1280, kRetailTitles, true, true));
    // The 13 menu titles plus welcome, navigation, business_switcher, global_search and help_tools
    // make 18; the other 11 are tool steps of single pages.
    ASSERT_EQ(steps.size(), 29);
    EXPECT_EQ(steps.first().title, QStringLiteral("Welcome to Quorvel POS"));
    EXPECT_FALSE(steps.first().targetKey.has_value());
    EXPECT_EQ(steps.at(1).targetKey, tutorial_keys::kSidebar);
    EXPECT_EQ(steps.at(3).targetKey, tutorial_keys::kGlobalSearch);
    EXPECT_EQ(steps.at(4).targetKey, tutorial_keys::sidebarEntry(QStringLiteral("Dashboard")));
    EXPECT_EQ(steps.at(4).menuTitle, QStringLiteral("Dashboard"));
    EXPECT_FALSE(steps.at(2).menuTitle.has_value());
    EXPECT_EQ(steps.last().id, QStringLiteral("help_tools"));
    EXPECT_EQ(steps.last().targetKey, tutorial_keys::kHelpTools);
}

TEST(TutorialStepsTest, AccessWidthAndOwnershipDecideTheList) {
    struct Case {
        const char* name;
        int width;
        QStringList accessible;
        bool owner;
        bool manager;
        QStringList expected;
    };
    // These three come first whatever the access, width or rights.
    const QStringList base{"welcome", "navigation", "business_switcher"};
    // The expected lists end in help and help_tools even where Help is not among the accessible
    // titles, so these two do not depend on access. The employee tools need ownership, while
    // settings_save needs the right to manage business settings.
    const Case cases[] = {
        {"cashier on a narrow window: no search step, help always last", 650, {"Point of Sale", "Settings", "Help"},
         false, false, base + QStringList{"point_of_sale", "settings", "help", "help_tools"}},
        {"staff manager with Employees but not owner", 900, {"Employees", "Settings"}, false, true,
         base + QStringList{"global_search", "employees", "settings", "settings_save", "help", "help_tools"}},
        {"owner with Employees gets its tools", 900, {"Employees"}, true, false,
         base + QStringList{"global_search", "employees", "employee_tools", "help", "help_tools"}},
        {"spa customers", 1280, {"Customers", "Expenses"}, false, false,
         base + QStringList{"global_search", "customers", "customer_tools", "expenses", "expense_tools", "help",
                            "help_tools"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(idsOf(tutorialSteps(inputs(c.width, c.accessible, c.owner, c.manager))),
                  c.expected);
    }
}

TEST(TutorialStepsTest, ToolStepsOfAPageThatIsNotBuiltAreLeftOut) {
    TutorialStepInputs in = inputs(1280, {"Products", "Customers"}, true, true);
    // The products step itself stays, since the menu entry exists; just the steps pointing at
    // controls inside the page that is not built drop out.
    in.pageAvailable = [](const QString& title) { return title != QStringLiteral("Products"); };
    EXPECT_EQ(idsOf(tutorialSteps(in)),
              (QStringList{"welcome", "navigation", "business_switcher", "global_search", "products", "customers",
                           "customer_tools", "help", "help_tools"}));
}

TEST(TutorialStepsTest, MenuKeysFollowTheLayoutAndOnlyRetailTitlesHaveOne) {
    // 1180 is the first width with a sidebar; one pixel less gives the key of the compact strip.
    EXPECT_EQ(tutorialMenuTargetKey("Customers", 1180, kRetailTitles),
              tutorial_keys::sidebarEntry("Customers"));
    EXPECT_EQ(tutorialMenuTargetKey("Customers", 1179, kRetailTitles),
              tutorial_keys::compactStripEntry("Customers"));
    EXPECT_FALSE(tutorialMenuTargetKey("Calendar", 1280, kRetailTitles).has_value());
    // The title must survive the round trip through a key, spaces included, while a key that
    // belongs to no menu entry gives no title.
    EXPECT_EQ(tutorial_keys::menuTitleOfEntry(tutorial_keys::compactStripEntry("Sales History")),
              QStringLiteral("Sales History"));
    EXPECT_FALSE(tutorial_keys::menuTitleOfEntry(tutorial_keys::kHelpTools).has_value());
}

using tutorial_card_placement::placementFor;
using tutorial_card_placement::highlightFor;

// A card fixed by its top edge; bottom stays empty because a placement sets one of the two.
TutorialCardPlacement top(double left, double top, double maxHeight) {
    return {.left = left, .top = top, .bottom = std::nullopt, .maxHeight = maxHeight};
}
TutorialCardPlacement bottom(double left, double bottom, double maxHeight) {
    return {.left = left, .top = std::nullopt, .bottom = bottom, .maxHeight = maxHeight};
}

TEST(TutorialCardPlacementTest, RulesInOrder) {
    struct Case {
        const char* name;
        QSizeF window;
        std::optional<QRectF> highlight;
        TutorialCardPlacement expected;
    };
    const QSizeF desktop(1280, 720);
    // Cards keep 16 from the window edges and from the highlight, and are placed as if 350 high.
    // Centred: left (1280 - 420) / 2 = 430, top 16 + (688 - 350) / 2 = 185, limit 720 - 185 - 16 =
    // 519. Beside the sidebar entry: left 12 + 266 + 16 = 294, top 320 - 175 = 145. Above: bottom
    // 720 - 600 + 16 = 136. On the quarter line the top would be 180 - 175 = 5, so it is raised to
    // 16.
    const Case cases[] = {
        {"1 no highlight: centred", desktop, std::nullopt, top(430, 185, 519)},
        {"2 top quarter with room: below", desktop, QRectF(500, 20, 200, 40), top(390, 76, 628)},
        {"2 centre exactly on the quarter line is not the top quarter", desktop, QRectF(1000, 160, 200, 40),
         top(564, 16, 688)},
        {"3 big panel: over its lower part", desktop, QRectF(300, 100, 800, 400), top(430, 320, 384)},
        {"4 sidebar entry: to the right", desktop, QRectF(12, 300, 266, 40), top(294, 145, 559)},
        {"5 no room right: to the left", desktop, QRectF(1000, 300, 270, 40), top(564, 145, 559)},
        {"6 narrow window: below", QSizeF(600, 720), QRectF(100, 300, 200, 40), top(16, 356, 348)},
        {"7 wide, no room beside or below: above", desktop, QRectF(400, 600, 600, 60), bottom(490, 136, 568)},
        {"8 narrow, bottom button: at the bottom", QSizeF(600, 720), QRectF(100, 650, 200, 40), bottom(90, 16, 688)},
        {"9 otherwise: centred", desktop, QRectF(300, 150, 700, 560), top(430, 185, 519)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placementFor(c.window, c.highlight, {}, 420), c.expected);
    }
}

TEST(TutorialCardPlacementTest, SafeAreaPaddingMovesTheLimits) {
    const TutorialCardPlacement p = placementFor(QSizeF(1280, 720), std::nullopt, QMarginsF(0, 40, 0, 24), 420);
    // topLimit 56, bottomMargin 40, available 624, card 350: top 56 + 137.
    EXPECT_EQ(p, top(430, 193, 720 - 193 - 40));
}

TEST(TutorialCardPlacementTest, WindowsTooSmallForTheBoundsStillGetAPlacement) {
    struct Case {
        QSizeF window;
        std::optional<QRectF> highlight;
    };
    // Each window is lower than the assumed 350 card plus its margins, so the upper bound for the
    // top edge falls below the lower one. The lower bound of 16 has to win.
    const Case cases[] = {{{300, 100}, std::nullopt},
                          {{1280, 200}, QRectF(12, 100, 266, 40)},
                          {{1280, 150}, QRectF(100, 20, 1100, 100)},
                          {{100, 80}, QRectF(10, 10, 50, 20)}};
    for (const Case& c : cases) {
        const double w = tutorial_card_placement::cardWidthFor(c.window.width());
        const TutorialCardPlacement p = placementFor(c.window, c.highlight, {}, w);
        // Exactly one vertical edge may be set, since two would fix the height and none would
        // leave the card loose.
        EXPECT_NE(p.top.has_value(), p.bottom.has_value());
        EXPECT_GE(p.left, 16);
        if (p.top) {
            EXPECT_GE(*p.top, 16);
        }
    }
}

TEST(TutorialCardPlacementTest, HighlightIsTheGrownTargetCutToTheWindow) {
    const QSizeF window(1280, 720);
    EXPECT_FALSE(highlightFor(std::nullopt, window).has_value());
    EXPECT_EQ(highlightFor(QRectF(100, 100, 50, 20), window), QRectF(93, 93, 64, 34));
    // The target grows by 7 on each side to (-27, 93, 74, 54); cutting off what lies left of 0
    // leaves a width of 47. A target wholly outside the window gives no highlight.
    EXPECT_EQ(highlightFor(QRectF(-20, 100, 60, 40), window), QRectF(0, 93, 47, 54));
    EXPECT_FALSE(highlightFor(QRectF(2000, 100, 10, 10), window).has_value());
    EXPECT_EQ(tutorial_card_placement::cardWidthFor(520), 420);
    // Below 520 the card takes the window's width less 16 on both sides: 519 - 32 = 487.
    EXPECT_EQ(tutorial_card_placement::cardWidthFor(519), 487);
}

}  // namespace

}  // namespace quorvel_app::tutorial
