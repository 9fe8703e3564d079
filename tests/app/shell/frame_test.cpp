#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/floating_messages.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/frame/not_built_panel.h"
#include "app/shell/frame/page_registry.h"
#include "app/shell/frame/shell_pages.h"
#include "app/shell/frame/stallwick_home_page.h"
#include "app/ui_kit/page.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace stallwick_app;
using testing_support::waitUntil;

namespace {

class TitledPage : public ui_kit::Page {
public:
    explicit TitledPage(QString title) { setObjectName(std::move(title)); }

protected:
    void refresh() override {}
};

// A home page over temporary stores, with a page of its own for "Point of
// Sale" (retail and spa) and "Dashboard" for spa businesses only.
struct HomeFixture {
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    rt::SeededRandom random{7};
    int pointOfSaleMade = 0;
    std::unique_ptr<StallwickHomePage> page;

    explicit HomeFixture(bool cloudConfigured = false) {
        HomeEnvironment env;
        env.cloudConfigured = cloudConfigured;
        env.clock = &clock;
        env.random = &random;
        page = std::make_unique<StallwickHomePage>(std::move(env), [this](PageRegistry& registry) {
            registerShellPages(registry);
            registry.add(QStringLiteral("Point of Sale"), [this](PageContext&) {
                ++pointOfSaleMade;
                return new TitledPage(QStringLiteral("posPage"));
            });
            registry.add(QStringLiteral("Dashboard"), [](PageContext&) { return new TitledPage(QStringLiteral("spaDashboard")); },
                         PageKind::spa);
        });
        page->resize(1280, 800);
        page->show();
    }

    StallwickHomePageState& state() { return page->state(); }
    AppFrame& frame() { return *page->frame(); }

    void login(const QString& email = QStringLiteral("front.desk@example.com")) {
        page->loginScreen()->emailField()->setText(email);
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
    }
};

}  // namespace

TEST(PageRegistry, TheKindsOwnPageFirstThenTheSharedOne) {
    PageRegistry registry;
    registry.add(QStringLiteral("Reports"), [](PageContext&) { return nullptr; });
    registry.add(QStringLiteral("Reports"), [](PageContext&) { return nullptr; }, PageKind::spa);
    EXPECT_EQ(registry.pageKey(QStringLiteral("Reports"), false), QStringLiteral("Reports"));
    EXPECT_EQ(registry.pageKey(QStringLiteral("Reports"), true), QStringLiteral("Reports#spa"));
    EXPECT_EQ(registry.find(QStringLiteral("Calendar"), true), nullptr);
    EXPECT_EQ(registry.titles(), QStringList{QStringLiteral("Reports")});
}

TEST(HomePage, DemoLoginOpensTheFrameOnTheFirstEntryAndUnbuiltPagesShowThePanel) {
    HomeFixture home;
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    home.page->loginScreen()->emailField()->setText(QStringLiteral("not-an-email"));
    home.page->loginScreen()->loginButton()->click();
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    EXPECT_TRUE(home.page->loginScreen()->findChild<QLabel*>(QStringLiteral("loginEmailError"))->isVisible());

    home.login();
    ASSERT_TRUE(waitUntil([&] { return home.frame().isVisible(); }));
    EXPECT_EQ(home.state().session().cashierName(), QStringLiteral("Front Desk"));
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Dashboard"));
    auto* panel = qobject_cast<NotBuiltPanel*>(home.frame().currentPage());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->accessibleName(), QStringLiteral("Dashboard"));

    // A registered page is made on first use and kept.
    ASSERT_TRUE(home.state().navigation().selectTitle(QStringLiteral("Point of Sale")));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("posPage"));
    home.state().navigation().selectTitle(QStringLiteral("Help"));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("helpPage"));
    home.state().navigation().selectTitle(QStringLiteral("Point of Sale"));
    EXPECT_EQ(home.pointOfSaleMade, 1);
}

TEST(HomePage, ASpaBusinessGetsItsOwnDashboardAndTheSpaMenu) {
    HomeFixture home;
    home.login();
    home.state().workspaces().mutate(QStringLiteral("biz-riverside"), [](BusinessWorkspace& b) {
        b.businessCategory = QStringLiteral("service");
        b.serviceType = QStringLiteral("spa");
    });
    home.state().workspaces().setActiveBusinessId(QStringLiteral("biz-riverside"));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("spaDashboard"));
    auto* menu = home.frame().findChild<QListView*>(QStringLiteral("sidebarMenu"));
    EXPECT_EQ(menu->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Calendar"));
}

TEST(HomePage, ConfiguredForACloudLoginSaysSoInsteadOfOpeningTheDemo) {
    HomeFixture home(/*cloudConfigured=*/true);
    home.login();
    EXPECT_FALSE(home.state().session().isSignedIn());
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    EXPECT_FALSE(home.page->messages()->currentText().isEmpty());
}
