/*
 * Drives the guided tour through a real home page window and reads the outcome from the overlay's
 * own labels, buttons and highlight. TourHome builds the page on a fake clock and seeded random
 * numbers, signs an owner in and presses the overlay's buttons by object name, letting queued
 * events run after each press. The first test leaves the tour half way, opens a second home over
 * the same stores and resumes from Help. The second uses a narrow window, where some targets are
 * hidden. Expected highlights are computed from live widget geometry in window coordinates, so no
 * pixel positions are written down.
 */
#include "app/ui_kit/app_theme.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/help_page.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/shell_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/frame/tutorial_layer.h"
#include "app/shell/home/home_tutorial.h"
#include "app/tutorial/tutorial_card_placement.h"
#include "app/tutorial/tutorial_keys.h"
#include "app/tutorial/ui/quorvel_tutorial_overlay.h"
#include "app/ui_kit/commands.h"
#include "app/ui_kit/page.h"
#include "app/ui_kit/tutorial_targets.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace quorvel_app;
using quorvel_app::tutorial::ui::QuorvelTutorialOverlay;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// A Customers page whose button row is the tour's customer tools.
class CustomersStub : public quorvel_app::ui_kit::Page {
public:
    explicit CustomersStub(PageContext& context) {
        auto* column = new QHBoxLayout(this);
        tools = new QWidget;
        tools->setObjectName(QStringLiteral("customerTools"));
        tools->setFixedSize(300, 40);
        column->addWidget(tools, 0, Qt::AlignTop | Qt::AlignLeft);
        // Attaching the widget under the tour's key is what lets the customer tools step find it;
        // the object name serves only the tests' own lookups.
        context.tutorialTargets.attach(quorvel_app::tutorial::tutorial_keys::kCustomerTools, tools);
    }
    QWidget* tools;

protected:
    void refresh() override {}
};

// The home page of an owner, over stores that outlive it when `environment`
// is shared: a second one is the program started again.
struct TourHome {
    // The page's environment holds plain pointers to the clock and the random source, so both are
    // declared ahead of the page: members are destroyed in reverse order, and the page goes first.
    testing_support::FakeClock clock;
    rt::SeededRandom random{3};
    std::unique_ptr<QuorvelHomePage> page;

    // The width picks the layout: 1280 shows the sidebar, 900 the compact strip.
    explicit TourHome(int width = 1280) {
        HomeEnvironment env;
        env.clock = &clock;
        env.random = &random;
        page = std::make_unique<QuorvelHomePage>(std::move(env), [](PageRegistry& registry) {
            registerShellPages(registry);
            registry.add(QStringLiteral("Customers"), [](PageContext& context) { return new CustomersStub(context); });
        });
        app_theme::apply(page.get(), AppPalette(true));
        page->resize(width, 760);
        page->show();
    }

    QuorvelHomePageState& state() { return page->state(); }
    quorvel_app::tutorial::ui::QuorvelTutorialOverlay* overlay() { return page->tutorialLayer()->overlay(); }
    // Empty when no overlay is up, so a comparison with a step's title also fails once the tour
    // has closed.
    QString shownTitle() {
        quorvel_app::tutorial::ui::QuorvelTutorialOverlay* o = overlay();
        return o ? o->findChild<QLabel*>(QStringLiteral("tutorialStepTitle"))->text() : QString();
    }
    // The ASSERT leaves only this helper, not the calling test. The overlay is asked for afresh on
    // each press, because a press can close it.
    void press(const char* objectName) {
        ASSERT_NE(overlay(), nullptr);
        overlay()->findChild<QPushButton*>(QString::fromLatin1(objectName))->click();
        settle();
    }
    void settle() {
        // One pass may queue work for the next, such as a page change followed by its layout, so
        // several passes run before anything is read.
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }
    // Signs the owner in as a sign-in does: progress loaded, tour scheduled.
    void signIn() {
        state().session().signIn(
            quorvel_app::accounts::StaffAccess::owner(QStringLiteral("u-1"), QStringLiteral("o@x.com"), QStringLiteral("Olive")));
        state().navigation().selectTitle(QStringLiteral("Dashboard"));
        // Runs to its end before the tour is scheduled: whether the tour may start by itself
        // depends on the saved progress, as the second home of the first test shows.
        runTask(state().loadTutorialProgress(QStringLiteral("u-1"), false));
        state().scheduleAutomaticTutorial();
        settle();
    }
    // The outline expected around `part` of `widget`: grown and cut to the window.
    std::optional<QRectF> outline(QWidget* widget, QRect part) {
        return quorvel_app::tutorial::tutorial_card_placement::highlightFor(QRectF(rectOf(widget, part)), QSizeF(page->size()));
    }
    // Goes through screen coordinates, so the widget may sit at any depth in the page. A widget at
    // (20, 60) in the window with a part starting at (0, 40) gives a rectangle at (20, 100), its
    // size unchanged.
    QRect rectOf(QWidget* widget, QRect part) {
        return QRect(page->mapFromGlobal(widget->mapToGlobal(part.topLeft())), part.size());
    }
};


TEST(TutorialFrame, TheFirstSignInWalksTheTourAcrossPagesAndHelpResumesItAfterARestart) {
    // Declared outside the inner block so that the stores outlive the first home and the second
    // one finds the progress it left.
    testing_support::TempEnvironment environment;
    {
        TourHome home;
        home.signIn();
        ASSERT_TRUE(waitUntil([&] { return home.overlay() != nullptr; }));
        EXPECT_EQ(home.shownTitle(), QStringLiteral("Welcome to Quorvel POS"));
        // The welcome step points at nothing, so it has no cut-out, and as the first step it has
        // no Back button.
        EXPECT_FALSE(home.overlay()->highlight().has_value());
        EXPECT_EQ(home.overlay()->findChild<QPushButton*>(QStringLiteral("tutorialBack")), nullptr);
        EXPECT_EQ(home.overlay()->findChild<QLabel*>(QStringLiteral("tutorialStepCounter"))->text(),
                  QStringLiteral("1 of 19"));

        home.press("tutorialNext");
        EXPECT_EQ(home.shownTitle(), QStringLiteral("Move around your workspace"));
        QWidget* sidebar = home.page->findChild<QWidget*>(QStringLiteral("desktopSidebar"));
        EXPECT_EQ(home.overlay()->highlight(), home.outline(sidebar, sidebar->rect()));
        // Dimmed around the cut-out, clear inside it.
        const QImage shot = home.page->grab().toImage();
        const QPoint inside = home.overlay()->highlight()->center().toPoint();
        // Five pixels in from the bottom right corner, (1275, 755) here, well away from the
        // sidebar's cut-out.
        const QPoint outside(home.page->width() - 5, home.page->height() - 5);
        EXPECT_LT(qGray(shot.pixel(outside)), 110);
        EXPECT_GT(qGray(shot.pixel(inside)), 150);
        // The page underneath takes no click while the card is shown.
        EXPECT_EQ(home.page->childAt(sidebar->geometry().center()), home.overlay());

        // The global search step rings the search field itself.
        while (home.shownTitle() != QStringLiteral("Find things quickly")) home.press("tutorialNext");
        QWidget* search = home.page->findChild<QWidget*>(QStringLiteral("globalSearchField"));
        ASSERT_TRUE(search && search->isVisible());
        EXPECT_EQ(home.overlay()->highlight(), home.outline(search, search->rect()));

        while (home.shownTitle() != QStringLiteral("Know your customers")) home.press("tutorialNext");
        EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Customers"));
        auto* list = home.page->findChild<QListView*>(QStringLiteral("sidebarMenu"));
        // The target is a row of the list, not a widget, so its rectangle has to come from the
        // model index. With no match, value(0) gives an invalid index, which the next assertion
        // catches.
        const QModelIndex entry = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                       QStringLiteral("Customers")).value(0);
        ASSERT_TRUE(entry.isValid());
        // Both sides are computed again at each poll, since the sidebar and the new page may still
        // be laying out after the step changed.
        ASSERT_TRUE(waitUntil([&] {
            return home.overlay()->highlight() == home.outline(list->viewport(), list->visualRect(entry));
        }));

        home.press("tutorialNext");
        EXPECT_EQ(home.shownTitle(), QStringLiteral("Manage customer activity"));
        QWidget* tools = home.page->findChild<QWidget*>(QStringLiteral("customerTools"));
        ASSERT_TRUE(waitUntil([&] { return home.overlay()->highlight() == home.outline(tools, tools->rect()); }));

        home.press("tutorialBack");
        EXPECT_EQ(home.shownTitle(), QStringLiteral("Know your customers"));
        home.press("tutorialNext");
        home.press("tutorialNext");  // Organize suppliers: a page this program lacks
        EXPECT_EQ(home.shownTitle(), QStringLiteral("Organize suppliers"));
        home.press("tutorialContinueLater");
        EXPECT_EQ(home.overlay(), nullptr);
        // The restart below must find the step that was left, so pending work runs before this
        // home is destroyed.
        home.settle();
    }
    // The program again: the tour does not start by itself; Help resumes it.
    TourHome again;
    again.signIn();
    // Gives a tour that was wrongly scheduled the chance to appear before its absence is checked.
    again.settle();
    EXPECT_EQ(again.overlay(), nullptr);
    again.state().navigation().selectTitle(QStringLiteral("Help"));
    again.settle();
    auto* help = qobject_cast<HelpPage*>(again.page->frame()->currentPage());
    ASSERT_NE(help, nullptr);
    // Help lists every key of the command table.
    QWidget* keys = help->findChild<QWidget*>(QStringLiteral("keyboardShortcuts"));
    ASSERT_NE(keys, nullptr);
    QStringList shown;
    for (const QLabel* label : keys->findChildren<QLabel*>()) shown.append(label->text());
    for (const quorvel_app::ui_kit::Command& command : quorvel_app::ui_kit::commands())
        EXPECT_TRUE(shown.contains(quorvel_app::ui_kit::keyText(command.id))) << command.name;
    // A tour left part way offers only Resume; Start comes back once it is completed.
    EXPECT_EQ(help->findChild<QPushButton*>(QStringLiteral("start-quorvel-tutorial")), nullptr);
    help->findChild<QPushButton*>(QStringLiteral("resume-quorvel-tutorial"))->click();
    again.settle();
    EXPECT_EQ(again.shownTitle(), QStringLiteral("Organize suppliers"));
    // Navigation takes the step's title even though no Suppliers page is registered, so the tour
    // is not held up by it.
    EXPECT_EQ(again.state().navigation().activeTitle(), QStringLiteral("Suppliers"));
    // Finishing from here completes it; Help then offers a fresh start.
    while (again.overlay()) again.press("tutorialNext");
    again.settle();
    ASSERT_TRUE(waitUntil([&] {
        return help->findChild<QPushButton*>(QStringLiteral("start-quorvel-tutorial")) != nullptr;
    }));
    EXPECT_EQ(again.state().tutorial().tracker().tutorialProgress()->status(), quorvel_app::TutorialStatus::completed);
}

TEST(TutorialFrame, ATargetThatIsNotOnScreenGetsNoCutOutAndTheCardIsCentred) {
    testing_support::TempEnvironment environment;
    TourHome home(900);  // compact strip, no sidebar
    home.signIn();
    ASSERT_TRUE(waitUntil([&] { return home.overlay() != nullptr; }));
    home.press("tutorialNext");
    QWidget* strip = home.page->findChild<QWidget*>(QStringLiteral("compactStrip"));
    EXPECT_EQ(home.overlay()->highlight(), home.outline(strip, strip->rect()));

    // A sidebar entry's key while the sidebar is hidden, and a page region
    // that is hidden, have no region at all.
    quorvel_app::ui_kit::TutorialTargets& targets = home.state().tutorialTargets();
    EXPECT_FALSE(targets.rectIn(quorvel_app::tutorial::tutorial_keys::sidebarEntry(QStringLiteral("Customers")), home.page.get()));
    // The visible Customers entry between the two refusals shows that the lookup does find regions
    // in this window, and does not simply refuse every key.
    EXPECT_TRUE(targets.rectIn(quorvel_app::tutorial::tutorial_keys::compactStripEntry(QStringLiteral("Customers")), home.page.get()));
    EXPECT_FALSE(targets.rectIn(quorvel_app::tutorial::tutorial_keys::compactStripEntry(QStringLiteral("Calendar")), home.page.get()));

    while (home.shownTitle() != QStringLiteral("Know your customers")) home.press("tutorialNext");
    home.settle();
    auto* stub = home.page->findChild<QWidget*>(QStringLiteral("customerTools"));
    ASSERT_NE(stub, nullptr);
    // Hidden before the step is reached: the target stays attached under its key but is not
    // visible, which must count as having no region.
    stub->hide();
    home.press("tutorialNext");
    EXPECT_EQ(home.shownTitle(), QStringLiteral("Manage customer activity"));
    EXPECT_FALSE(home.overlay()->highlight().has_value());
    // Centred means equal margins: (900 - 420) / 2 = 240 on either side of a card 420 wide.
    EXPECT_EQ(home.overlay()->placement().left, (900 - 420) / 2);
}

}  // namespace
