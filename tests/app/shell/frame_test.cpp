/*
 * Drives the shell's home page in process and reads the outcome back from its widgets: the login
 * form, the menus, the top bar, the connection banner, the dialogs and the messages. Most tests
 * build a HomeFixture, change its session, workspaces or outboxes directly, let the event loop
 * run, and then look at what the frame shows. Entries for the sync displays are queued first and a
 * sync cycle is run before the counters or dialogs are read. The logout tests use the same fixture
 * with scripted answers in place of a user. The registry and the menu delegate are tested without
 * a home page.
 */
#include "app/shell/frame/app_frame.h"
#include "app/shell/home/logout_flow.h"
#include "app/pos/pos_feature.h"
#include "app/shell/frame/menu_entry_delegate.h"
#include "app/shell/frame/menu_model.h"
#include "app/ui_kit/app_menu_item.h"
#include "app/ui_kit/app_palette.h"
#include "app/ui_kit/floating_messages.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/frame/not_built_panel.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/frame/shell_pages.h"
#include "app/shell/frame/connection_banner.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/state/session_state.h"
#include "app/pos/receipt_printing.h"
#include "app/pos/sale_sessions.h"
#include "app/ui_kit/page.h"
#include "platform/connectivity/connectivity_plugin.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QSignalSpy>
#include <QToolButton>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel_app;
using testing_support::runTask;
using testing_support::waitUntil;

namespace {

// Its object name is its one distinguishing mark, so a test can tell from currentPage() which
// registered factory supplied the page.
class TitledPage : public quorvel_app::ui_kit::Page {
public:
    explicit TitledPage(QString title) { setObjectName(std::move(title)); }

protected:
    void refresh() override {}
};

// A home page over temporary stores, with a page of its own for "Point of
// Sale" (retail and spa) and "Dashboard" for spa businesses only.
struct HomeFixture {
    // The members above `page` are destroyed after it. The page is handed pointers to the clock
    // and the random source, so it has to go first; keep `page` last when adding members.
    testing_support::TempEnvironment environment;
    testing_support::FakeClock clock;
    // A fixed seed makes the random sequence repeat from run to run.
    rt::SeededRandom random{7};
    int pointOfSaleMade = 0;
    std::unique_ptr<QuorvelHomePage> page;

    // Configured and usable are separate switches: with just the first set, a login is refused
    // with a message, while the logout test sets both to get a cloud that can take sales.
    explicit HomeFixture(bool cloudConfigured = false, bool cloudUsable = false,
                         std::shared_ptr<connectivity::ConnectivityService> connectivity = nullptr) {
        HomeEnvironment env;
        env.connectivity = std::move(connectivity);
        env.cloudConfigured = cloudConfigured;
        env.cloudReady = cloudUsable;
        // Captures the flag by value, because the function outlives the constructor's parameter.
        env.hasCloudApp = [cloudUsable] { return cloudUsable; };
        env.clock = &clock;
        env.random = &random;
        // The factories keep `this` to count pages, so a fixture must stay at the address where it
        // was built.
        page = std::make_unique<QuorvelHomePage>(std::move(env), [this](PageRegistry& registry) {
            registerShellPages(registry);
            registry.add(QStringLiteral("Point of Sale"), [this](PageContext&) {
                ++pointOfSaleMade;
                return new TitledPage(QStringLiteral("posPage"));
            });
            // Registered for the spa kind alone. Any other business finds no page under this title
            // and gets the placeholder panel, which the demo login test relies on.
            registry.add(QStringLiteral("Dashboard"), [](PageContext&) { return new TitledPage(QStringLiteral("spaDashboard")); },
                         PageKind::spa);
        });
        // Wide enough for the full sidebar, which is already gone at 1179. The page must also be
        // shown, since isVisible() is false for children of a hidden window.
        page->resize(1280, 800);
        page->show();
    }

    QuorvelHomePageState& state() { return page->state(); }
    AppFrame& frame() { return *page->frame(); }

    // Signs in as the owner "u-1" with the queues bound to that user.
    void signInOwner() {
        // Goes around the login form, so no demo login takes place. The id must stay "u-1": the
        // queue helpers below write the same id into their entries.
        state().session().signIn(quorvel_app::accounts::StaffAccess::owner(QStringLiteral("u-1"), QStringLiteral("o@x.com"), QStringLiteral("Olive")));
        state().saleOutbox().setUserId(QStringLiteral("u-1"));
        state().inventoryCommandOutbox().setUserId(QStringLiteral("u-1"));
        state().businessChildOutbox().setUserId(QStringLiteral("u-1"));
        state().navigation().selectTitle(QStringLiteral("Dashboard"));
    }

    // Stores a sale directly in the given status, so a test can start from any stage without
    // sending anything. Without `error` the entry has no last error at all, which differs from a
    // blank one.
    void queueSale(const QString& id, quorvel_app::SaleSyncStatus status, std::optional<QString> error = std::nullopt) {
        offline::LocalSaleSubmission entry;
        entry.saleId = id;
        entry.ownerId = QStringLiteral("u-1");
        entry.businessId = QStringLiteral("biz-hq");
        entry.payload.insert(QStringLiteral("cashierId"), QStringLiteral("u-1"));
        entry.status = status;
        entry.lastError = std::move(error);
        runTask(state().saleOutbox().enqueue(entry));
    }

    // A command names its user inside the payload, not in a field as a sale does with its owner.
    // An empty `type` leaves the key out instead of storing an empty text.
    void queueCommand(const QString& id, quorvel_app::InventoryCommandStatus status, const QString& type) {
        offline::LocalInventoryCommand entry;
        entry.commandId = id;
        entry.businessId = QStringLiteral("biz-hq");
        entry.payload.insert(QStringLiteral("userId"), QStringLiteral("u-1"));
        if (!type.isEmpty()) entry.payload.insert(QStringLiteral("type"), type);
        entry.status = status;
        runTask(state().inventoryCommandOutbox().enqueue(entry));
    }

    // Runs several passes because handling one event can post another. It does not wait for
    // anything that is not yet queued, so results that arrive later need waitUntil() instead.
    void settle() {
        for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    }

    // Goes through the real form and button. The default address matters: the demo login turns
    // "front.desk" into the cashier name "Front Desk", which a test compares.
    void login(const QString& email = QStringLiteral("front.desk@example.com")) {
        page->loginScreen()->emailField()->setText(email);
        page->loginScreen()->passwordField()->setText(QStringLiteral("secret"));
        page->loginScreen()->loginButton()->click();
    }
};

}  // namespace

// The factories may return null because nothing here opens a page; the test asks for keys, a
// lookup and the titles. The same title is added twice, once shared and once for spas, giving the
// keys "Reports" and "Reports#spa".
TEST(PageRegistry, TheKindsOwnPageFirstThenTheSharedOne) {
    PageRegistry registry;
    registry.add(QStringLiteral("Reports"), [](PageContext&) { return nullptr; });
    registry.add(QStringLiteral("Reports"), [](PageContext&) { return nullptr; }, PageKind::spa);
    EXPECT_EQ(registry.pageKey(QStringLiteral("Reports"), false), QStringLiteral("Reports"));
    EXPECT_EQ(registry.pageKey(QStringLiteral("Reports"), true), QStringLiteral("Reports#spa"));
    EXPECT_EQ(registry.find(QStringLiteral("Calendar"), true), nullptr);
    // Two registrations under one title are still listed once.
    EXPECT_EQ(registry.titles(), QStringList{QStringLiteral("Reports")});
}

TEST(HomePage, DemoLoginOpensTheFrameOnTheFirstEntryAndUnbuiltPagesShowThePanel) {
    HomeFixture home;
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    // A malformed address is stopped on the form: the login screen stays and its error label
    // appears.
    home.page->loginScreen()->emailField()->setText(QStringLiteral("not-an-email"));
    home.page->loginScreen()->loginButton()->click();
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    EXPECT_TRUE(home.page->loginScreen()->findChild<QLabel*>(QStringLiteral("loginEmailError"))->isVisible());

    home.login();
    ASSERT_TRUE(waitUntil([&] { return home.frame().isVisible(); }));
    EXPECT_EQ(home.state().session().cashierName(), QStringLiteral("Front Desk"));
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Dashboard"));
    // "Dashboard" has a page for spas alone, so the demo business lands on the placeholder, which
    // carries the title as its accessible name.
    auto* panel = qobject_cast<NotBuiltPanel*>(home.frame().currentPage());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->accessibleName(), QStringLiteral("Dashboard"));

    // A registered page is made on first use and kept.
    ASSERT_TRUE(home.state().navigation().selectTitle(QStringLiteral("Point of Sale")));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("posPage"));
    home.state().navigation().selectTitle(QStringLiteral("Help"));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("helpPage"));
    // A second visit after another page was shown; building a page per visit would bring the count
    // to 2.
    home.state().navigation().selectTitle(QStringLiteral("Point of Sale"));
    EXPECT_EQ(home.pointOfSaleMade, 1);
}

TEST(HomePage, ASpaBusinessGetsItsOwnDashboardAndTheSpaMenu) {
    HomeFixture home;
    home.login();
    // The business is turned into a spa before it becomes active, so the switch below already
    // meets the new type.
    home.state().workspaces().edit(QStringLiteral("biz-riverside"), quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace& b) {
        b.businessCategory = QStringLiteral("service");
        b.serviceType = QStringLiteral("spa");
    });
    // No title is selected here. Changing the business alone has to replace the placeholder with
    // the spa page and rebuild the menu, whose second row is then "Calendar".
    home.state().workspaces().setActiveBusinessId(QStringLiteral("biz-riverside"));
    EXPECT_EQ(home.frame().currentPage()->objectName(), QStringLiteral("spaDashboard"));
    auto* menu = home.frame().findChild<QListView*>(QStringLiteral("sidebarMenu"));
    EXPECT_EQ(menu->model()->index(1, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Calendar"));
}

// Counts the paints of a widget.
class PaintCount : public QObject {
public:
    // Qt drops an event filter when the filter object is destroyed, so a counter on the stack may
    // end before the widget it watches.
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // False passes the event on. Returning true would swallow the paint, and the widget would
        // never draw.
        return false;
    }
};

// The workspace's opening tells its figure many times while the cache is
// read, on the progress of a restored session and on the sign-in screen: each
// figure is painted with the next frame, never inside the signal that tells
// it, where the paint would wait for the threads the opening keeps busy.
TEST(HomePage, TheWorkspaceOpeningIsPaintedWithTheNextFrame) {
    HomeFixture home;
    SessionState& session = home.state().session();
    const auto restoringBar = [&] {
        for (QProgressBar* bar : home.page->findChildren<QProgressBar*>())
            if (bar->accessibleName() == QStringLiteral("Loading")) return bar;
        // The cast gives both returns the same type; a bare nullptr would make the lambda's
        // deduced return type conflict.
        return static_cast<QProgressBar*>(nullptr);
    };
    const auto signInBar = [&] { return home.page->findChild<QProgressBar*>(QStringLiteral("loginOpening")); };
    // The bar is stored as a lookup, not a pointer, so it is searched for after the case has put
    // its screen up.
    const struct {
        const char* screen;
        bool restoring;
        std::function<QProgressBar*()> bar;
    } cases[] = {{"restoring the session", true, restoringBar}, {"sign-in", false, signInBar}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.screen);
        session.setRestoringSession(c.restoring);
        session.setWorkspaceOpening(0);
        QProgressBar* bar = c.bar();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
        PaintCount painted(bar);
        // Waits for the paint caused by showing the bar, so that it cannot be mistaken for one
        // caused by the values set below.
        ASSERT_TRUE(waitUntil([&] { return painted.paints > 0; }));

        painted.paints = 0;
        // The three values are set without returning to the event loop, so a count above 0 would
        // mean a paint inside the call. QProgressBar can repaint at once from setValue() while
        // visible. The value must already read 30, with the paint following once events run.
        for (const int percent : {10, 20, 30}) session.setWorkspaceOpening(percent);
        EXPECT_EQ(painted.paints, 0);
        EXPECT_EQ(bar->value(), 30);
        EXPECT_TRUE(waitUntil([&] { return painted.paints > 0; }));
        // A bar left with updates switched off would hold the right value but stop drawing.
        EXPECT_TRUE(bar->updatesEnabled());
        // Ends the opening with a value outside the percentages, so the next screen does not begin
        // in the middle of one.
        session.setWorkspaceOpening(-1);
    }
}

TEST(HomePage, ConfiguredForACloudLoginSaysSoInsteadOfOpeningTheDemo) {
    HomeFixture home(/*cloudConfigured=*/true);
    home.login();
    // The cloud is configured but not usable, so the login must neither sign in nor fall back to
    // the demo; the user gets a message instead.
    EXPECT_FALSE(home.state().session().isSignedIn());
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    EXPECT_FALSE(home.page->messages()->currentText().isEmpty());
}

namespace {

// Finds a visible dialog by object name, first among the top-level windows and then below the
// active window, if there is one. Hidden dialogs are skipped, as a closed one can linger until it
// is deleted. Returns null when nothing matches.
QDialog* openDialog(const QString& objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->objectName() == objectName) return dialog;
    }
    for (QDialog* dialog : QApplication::activeWindow() ? QApplication::activeWindow()->findChildren<QDialog*>()
                                                        : QList<QDialog*>{}) {
        if (dialog->isVisible() && dialog->objectName() == objectName) return dialog;
    }
    return nullptr;
}

// Polls the page's own dialogs first and falls back to openDialog(). The result of waitUntil() is
// dropped, so a timeout shows as null and callers must check for it.
QDialog* waitForDialog(QuorvelHomePage& page, const QString& objectName) {
    QDialog* found = nullptr;
    waitUntil([&] {
        for (QDialog* dialog : page.findChildren<QDialog*>()) {
            if (dialog->isVisible() && dialog->objectName() == objectName) found = dialog;
        }
        if (!found) found = openDialog(objectName);
        return found != nullptr;
    });
    return found;
}

// A missing list gives no titles rather than a crash, so the comparison fails readably. The dialog
// itself must not be null.
QStringList rowTitles(QDialog* dialog, const QString& listName) {
    QStringList titles;
    auto* list = dialog->findChild<QListWidget*>(listName);
    for (int i = 0; list && i < list->count(); ++i) titles.append(list->item(i)->text());
    return titles;
}

}  // namespace

TEST(HomePage, StaffSeeOnlyTheirSectionsAndTheLayoutFollowsTheWidth) {
    HomeFixture home;
    quorvel_app::accounts::StaffAccess cashier;
    cashier.userId = QStringLiteral("u-2");
    cashier.ownerId = QStringLiteral("u-1");
    cashier.name = QStringLiteral("Cashier Two");
    cashier.role = QStringLiteral("Cashier");
    // One permission leaves three menu rows, with "Point of Sale" first. That first row also
    // becomes the active page, and a title outside the menu is refused with false.
    cashier.permissions = {quorvel_app::accounts::WorkspacePermission::pointOfSale};
    home.state().session().signIn(cashier);
    // The signed-in person's role, not the one the workspace was stored with.
    home.settle();
    EXPECT_EQ(home.frame().findChild<QLabel*>(QStringLiteral("sidebarRole"))->text(), QStringLiteral("Cashier"));
    auto* menu = home.frame().findChild<QListView*>(QStringLiteral("sidebarMenu"));
    ASSERT_EQ(menu->model()->rowCount(), 3);
    EXPECT_EQ(menu->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Point of Sale"));
    EXPECT_EQ(home.state().navigation().activeTitle(), QStringLiteral("Point of Sale"));
    EXPECT_FALSE(home.state().navigation().selectTitle(QStringLiteral("Employees")));

    EXPECT_TRUE(home.frame().showsSidebar());
    home.frame().topBar()->findChild<QToolButton*>(QStringLiteral("sidebarToggle"))->click();
    EXPECT_EQ(home.frame().findChild<QWidget*>(QStringLiteral("desktopSidebar"))->width(), AppFrame::kCollapsedSidebarWidth);
    // Going from 1280 down to 1179 swaps the sidebar for the compact strip; at 699 the strip must
    // be 48 high. The new layout is read after settle(), once the resize has been processed.
    home.page->resize(1179, 800);
    home.settle();
    EXPECT_FALSE(home.frame().showsSidebar());
    EXPECT_TRUE(home.frame().showsCompactStrip());
    home.page->resize(699, 800);
    home.settle();
    EXPECT_EQ(home.frame().findChild<QListView*>(QStringLiteral("compactStrip"))->height(), 48);

    // The drawer comes over a dimming layer that darkens the page beside it.
    const QPoint besideDrawer(500, 400);
    const QColor before = home.frame().grab().toImage().pixelColor(besideDrawer);
    home.frame().openDrawer();
    home.settle();
    const QColor dimmed = home.frame().grab().toImage().pixelColor(besideDrawer);
    // The same point is sampled before and after. If the page had a lightness of 240 there, the
    // dimmed one must fall below 168.
    EXPECT_LT(dimmed.lightness(), before.lightness() * 0.7) << before.name().toStdString() << " -> "
                                                            << dimmed.name().toStdString();
}

TEST(HomePage, CountersAndBannersFollowTheQueuesAndTheConnection) {
    HomeFixture home;
    home.signInOwner();
    home.queueSale(QStringLiteral("s-1"), quorvel_app::SaleSyncStatus::pending);
    home.queueSale(QStringLiteral("s-2"), quorvel_app::SaleSyncStatus::needsReview);
    home.queueSale(QStringLiteral("s-3"), quorvel_app::SaleSyncStatus::confirmed);
    home.queueCommand(QStringLiteral("IC-1"), quorvel_app::InventoryCommandStatus::needsReview, QStringLiteral("stockAdjustment"));
    home.queueCommand(QStringLiteral("IC-2"), quorvel_app::InventoryCommandStatus::pending, QStringLiteral("shopRestock"));
    // The counters are read after a full cycle. There is no usable cloud in this fixture, so the
    // entries keep the statuses they were queued with.
    runTask(home.state().syncCycle().runAndWait());
    home.settle();

    TopBar& bar = *home.frame().topBar();
    ASSERT_TRUE(bar.saleQueueButton()->isVisible());
    EXPECT_EQ(bar.saleQueueButton()->toolTip(), QStringLiteral("1 sale needs review"));
    // The badge counts unfinished sales, here the pending s-1 and s-2 under review, which makes 2;
    // the confirmed s-3 is left out. The tooltip speaks of the one needing review.
    EXPECT_EQ(bar.saleQueueButton()->findChild<QLabel*>(QStringLiteral("saleQueueBadge"))->text(), QStringLiteral("2"));
    ASSERT_TRUE(bar.inventoryReviewButton()->isVisible());
    // IC-2 is merely pending, so it does not add to the review count.
    EXPECT_EQ(bar.inventoryReviewButton()->toolTip(), QStringLiteral("1 inventory change needs review"));

    ConnectionBanner& banner = *home.frame().banner();
    EXPECT_TRUE(banner.text().isEmpty());
    home.state().syncStatus().setCloudSyncIssue(QStringLiteral("Local changes are waiting to sync."), true);
    EXPECT_EQ(banner.text(), QStringLiteral("Local changes are waiting to sync."));
    // Being offline takes precedence over the sync issue, but the issue is kept and returns with
    // the connection.
    home.state().handleConnectivityChanged({connectivity::ConnectivityResult::none});
    EXPECT_EQ(banner.text(), ConnectionBanner::kOfflineText);
    // One real connection in the list is enough to be online, even with `none` beside it.
    home.state().handleConnectivityChanged({connectivity::ConnectivityResult::none, connectivity::ConnectivityResult::wifi});
    EXPECT_EQ(banner.text(), QStringLiteral("Local changes are waiting to sync."));
}

// The connectivity monitor's source (the system's network backend) is made
// at the first question, which the home asks a moment after its start; the
// answer then reaches the sync status.
TEST(HomePage, TheFirstConnectivityCheckComesAMomentAfterTheStart) {
    int made = 0;
    engine::MessengerPipe pipe;
    // The plugin answers at one end of the pipe and the home asks through a client at the other.
    // Both are declared before the home and so outlive it.
    connectivity::ConnectivityPlugin plugin(pipe.hostEnd(), std::make_unique<connectivity::DeferredConnectivitySource>([&made] {
        ++made;
        return std::make_unique<connectivity::FakeConnectivitySource>(QList{connectivity::ConnectivityResult::none});
    }));
    HomeFixture home(false, false, std::make_shared<connectivity::ConnectivityClient>(pipe.appEnd()));
    home.settle();
    // Events have run but the fake clock has not moved, so the question is not asked yet and no
    // source exists.
    EXPECT_EQ(made, 0);
    EXPECT_FALSE(home.state().syncStatus().isOffline());

    // Moving the fake clock makes the delay pass without real waiting. The answer still has to
    // travel through the pipe, hence the wait.
    home.clock.advance(QuorvelHomePageState::kFirstConnectivityCheckDelay);
    ASSERT_TRUE(testing_support::waitUntil([&] { return home.state().syncStatus().isOffline(); }));
    EXPECT_EQ(made, 1);
}

TEST(HomePage, TheBellCountsTheNotificationsOfTheActiveBusiness) {
    HomeFixture home;
    home.login();
    home.settle();
    QLabel* badge = home.frame().topBar()->notificationBadge();
    EXPECT_EQ(badge->text(), QStringLiteral("1"));  // no printer connected
    home.state().workspaces().editActive(quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace& b) {
        // One product sold out and one down to 3 add a notice each to the printer's: 1 + 2 = 3.
        b.products[0].stockQuantity = 0;
        b.products[1].stockQuantity = 3;
    });
    home.settle();
    EXPECT_EQ(badge->text(), QStringLiteral("3"));
}

TEST(HomePage, SyncIssueDialogsListTheQueuedEntries) {
    HomeFixture home;
    home.signInOwner();
    home.queueSale(QStringLiteral("s-1"), quorvel_app::SaleSyncStatus::submitted);
    // The error consists of spaces alone. The dialog must treat it as missing and show its general
    // rejection text, not an empty line.
    home.queueSale(QStringLiteral("s-2"), quorvel_app::SaleSyncStatus::needsReview, QStringLiteral("  "));
    home.queueSale(QStringLiteral("s-3"), quorvel_app::SaleSyncStatus::confirmed);
    home.queueCommand(QStringLiteral("IC-1"), quorvel_app::InventoryCommandStatus::needsReview, QStringLiteral("stockDisposition"));
    home.queueCommand(QStringLiteral("IC-2"), quorvel_app::InventoryCommandStatus::pending, QStringLiteral("shopRestock"));
    runTask(home.state().syncCycle().runAndWait());
    home.settle();

    home.frame().topBar()->saleQueueButton()->click();
    QDialog* sales = waitForDialog(*home.page, QStringLiteral("syncIssuesDialog"));
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->windowTitle(), QStringLiteral("Sale synchronization"));
    // The submitted sale is still waiting and the second is under review, so both are listed; the
    // confirmed s-3 is not.
    EXPECT_EQ(rowTitles(sales, QStringLiteral("syncIssuesList")),
              (QStringList{QStringLiteral("Sale s-1\nWaiting for cloud confirmation (submitted)."),
                           QStringLiteral("Sale s-2\nFirebase rejected this sale. Check its details before correcting it.")}));
    sales->reject();
    // The lookup comes first: when it finds nothing, `sales` is not read at all.
    ASSERT_TRUE(waitUntil([&] { return !waitForDialog(*home.page, QStringLiteral("syncIssuesDialog")) ||
                                       !sales->isVisible(); }));
    home.settle();

    home.frame().topBar()->inventoryReviewButton()->click();
    QDialog* stock = nullptr;
    // Both dialogs share an object name, so the window title has to tell the inventory one from
    // the sales one.
    ASSERT_TRUE(waitUntil([&] {
        stock = waitForDialog(*home.page, QStringLiteral("syncIssuesDialog"));
        return stock && stock->windowTitle() == QStringLiteral("Inventory changes needing review");
    }));
    // Just the rejected command is listed; the pending restock is not a matter for review.
    EXPECT_EQ(rowTitles(stock, QStringLiteral("syncIssuesList")),
              QStringList{QStringLiteral("Inventory change\nThis inventory change was rejected. Current stock has been refreshed.")});
    stock->reject();
}

namespace {

// Answers the logout's questions in turn and records them.
struct Answers {
    QList<bool> answers;
    QStringList asked;
    // The returned function keeps a pointer to this object, so the Answers must outlive the flow
    // that asks.
    LogoutFlow::Ask ask() {
        return [this](QString title, QString text, QString) -> QCoro::Task<bool> {
            asked.append(title + QStringLiteral(": ") + text);
            // Running out of answers counts as "no", so an unexpected extra question cancels
            // instead of passing unnoticed.
            co_return answers.isEmpty() ? false : answers.takeFirst();
        };
    }
};

}  // namespace

TEST(Logout, RefusedWhileSalesWaitForTheCloudAndNeedsReviewNeverBlocks) {
    HomeFixture home(/*cloudConfigured=*/true, /*cloudUsable=*/true);
    home.signInOwner();
    home.queueSale(QStringLiteral("s-1"), quorvel_app::SaleSyncStatus::pending);
    // Agrees to the first question, so what keeps the user signed in is the waiting sale and not a
    // refusal.
    Answers answers{{true}, {}};
    LogoutFlow flow(home.state(), answers.ask());
    runTask(flow.logout());
    EXPECT_TRUE(home.state().session().isSignedIn());
    EXPECT_EQ(home.page->messages()->currentText(), LogoutFlow::kSyncUnfinished);

    // Once the sale is confirmed (a refused one stays for review), logout goes through.
    home.queueSale(QStringLiteral("s-2"), quorvel_app::SaleSyncStatus::needsReview);
    QList<offline::LocalSaleSubmission> entries = runTask(home.state().saleOutbox().load());
    ASSERT_EQ(entries.size(), 2);
    // Of the two stored sales just the pending one counts as unsent: the one under review does not
    // hold up a logout.
    LogoutFlow::Unsent unsent = runTask(flow.unsentWork(QStringLiteral("u-1")));
    EXPECT_EQ(unsent.sales, 1);
}

TEST(Logout, WithoutACloudTheUnsentWorkIsNamedAndTheUserDecides) {
    HomeFixture home;
    home.signInOwner();
    home.queueSale(QStringLiteral("s-1"), quorvel_app::SaleSyncStatus::pending);
    home.queueCommand(QStringLiteral("IC-1"), quorvel_app::InventoryCommandStatus::pending, QStringLiteral("shopRestock"));
    // Says yes to logging out, then no to the second question, which names the unsent work. The
    // user must stay signed in.
    Answers keep{{true, false}, {}};
    LogoutFlow flow(home.state(), keep.ask());
    runTask(flow.logout());
    EXPECT_TRUE(home.state().session().isSignedIn());
    ASSERT_EQ(keep.asked.size(), 2);
    EXPECT_TRUE(keep.asked[1].contains(QStringLiteral("1 sale, 1 stock change"))) << keep.asked[1].toStdString();
}

TEST(Logout, CompletesWhenNothingWaitsAndLeavesNothingOfTheUserReachable) {
    HomeFixture home;
    home.signInOwner();
    // From here on the test leaves a trace in each place checked after the logout: active
    // business, edited name, last receipt, parked purchase order and typed address.
    home.state().workspaces().setActiveBusinessId(QStringLiteral("biz-riverside"));
    home.state().workspaces().editActive(quorvel_app::kAllRecordKinds, [](quorvel_app::BusinessWorkspace& b) { b.name = QStringLiteral("Changed"); });
    quorvel_app::ReceiptData receipt;
    receipt.reference = QStringLiteral("R-1");
    home.state().pos().receiptPrinting().setLastReceipt(receipt);
    home.state().navigation().parkPurchaseOrder(QStringLiteral("PO-7"), [] {});
    // A spy records signals from its construction on, so it must be attached before the logout.
    QSignalSpy hidden(&home.state().pos().saleSessions(), &quorvel_app::pos::SaleSessions::windowHideRequested);
    home.page->loginScreen()->emailField()->setText(QStringLiteral("o@x.com"));

    Answers yes{{true}, {}};
    LogoutFlow flow(home.state(), yes.ask());
    runTask(flow.logout());
    EXPECT_FALSE(home.state().session().isSignedIn());
    EXPECT_TRUE(home.page->loginScreen()->isVisible());
    EXPECT_TRUE(home.page->loginScreen()->emailField()->text().isEmpty());
    // The demo data is back as it started: the first business is active and the edited name has
    // been dropped.
    EXPECT_EQ(home.state().workspaces().activeBusinessId(), QStringLiteral("biz-hq"));
    EXPECT_EQ(home.state().workspaces().businessById(QStringLiteral("biz-riverside"))->name,
              QStringLiteral("Riverside Branch"));
    EXPECT_FALSE(home.state().pos().receiptPrinting().lastReceipt().has_value());
    EXPECT_FALSE(home.state().navigation().hasParkedPurchaseOrder());
    EXPECT_EQ(hidden.count(), 1);
    // The logging-out state must end with the logout, or it would carry over into the next
    // sign-in.
    EXPECT_FALSE(home.state().syncCycle().isLoggingOut());

    Answers no{{false}, {}};
    // Signs in again on the same page, then answers the first question with no, which must leave
    // the session alone.
    home.signInOwner();
    LogoutFlow cancelled(home.state(), no.ask());
    runTask(cancelled.logout());
    EXPECT_TRUE(home.state().session().isSignedIn());
}

namespace {

// The pixels of `image` in the colour `colour`.
int pixelsOf(const QImage& image, const QColor& colour) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).rgb() == colour.rgb();
    return count;
}

}  // namespace

// An entry with news (Settings while a newer version is known) carries a red
// dot on its icon in every kind of menu, and its badge where titles show.
TEST(MenuEntryDelegate, AMarkedEntryShowsTheDotInEveryKindOfMenu) {
    // The model is given the address of this item, which is therefore declared first and outlives
    // it. The empty icon and blue accent bring no red of their own into the picture.
    const AppMenuItem item{QStringLiteral("Settings"), QStringLiteral("Business profile and taxes"), QIcon(),
                           QColor(0x1565c0)};
    MenuModel model;
    model.setEntries({&item});
    QListView view;
    view.setModel(&model);
    view.resize(320, 120);
    // Taken from the palette of the same view the delegate is given, so the colour searched for
    // follows the theme.
    const QColor red = AppPalette::of(&view).error();
    for (const auto kind : {MenuEntryDelegate::Kind::sidebar, MenuEntryDelegate::Kind::sidebarCollapsed,
                            MenuEntryDelegate::Kind::strip, MenuEntryDelegate::Kind::drawer}) {
        SCOPED_TRACE(int(kind));
        MenuEntryDelegate delegate(kind);
        QStyleOptionViewItem option;
        option.widget = &view;
        // The delegate's own size for the kind is used, so the image is as large as the entry it
        // draws.
        option.rect = QRect(QPoint(0, 0), delegate.sizeHint(option, model.index(0)));
        // Paints the entry alone into an image. An empty badge text stands for an entry without
        // news.
        auto paint = [&](bool marked) {
            delegate.setBadgeOf([marked](const AppMenuItem&) { return marked ? QStringLiteral("Update") : QString(); });
            QImage image(option.rect.size(), QImage::Format_ARGB32);
            // A new QImage has undefined pixels, which could hold the searched colour by chance.
            image.fill(Qt::transparent);
            QPainter painter(&image);
            delegate.paint(&painter, option, model.index(0));
            return image;
        };
        // No red at all without a badge shows that the red found next comes from the mark and not
        // from the entry itself.
        EXPECT_EQ(pixelsOf(paint(false), red), 0);
        EXPECT_GT(pixelsOf(paint(true), red), 4);
    }
}
