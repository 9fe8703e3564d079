// Every page and dialog of the main window, at the window's own size
// (1280x720 at 96 DPI) and at 1920x1080, light and dark: for the built-in
// demo workspaces and for a new owner's workspace on the cloud stand-in.
// Each screen is checked as a person would look at it (layout_checks.h).

#include "app/accounts/sign_in_texts.h"
#include "app/pos/pos_feature.h"
#include "app/accounts/staff_access.h"
#include "app/pos/window/cash_sale_popup_bridge_desktop.h"
#include "app/pos/checkout.h"
#include "app/pos/sale_sessions.h"
#include "app/pos/transaction_window_messages.h"
#include "app/pos/ui/cash_sale_popup_page.h"
#include "app/page_contract/app_menus.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/display_components.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/create_account_dialog.h"
#include "app/ui_kit/floating_messages.h"
#include "app/shell/frame/login_screen.h"
#include "app/page_contract/page_registry.h"
#include "app/shell/pages/registered_pages.h"
#include "app/shell/frame/quorvel_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/sign_in.h"
#include "app/state/sync_status.h"
#include "app/shell/quorvel_app.h"
#include "app/tutorial/tutorial_tour.h"
#include "app/ui_kit/elided_label.h"
#include "app/ui_kit/form_error.h"
#include "app/ui_kit/themed_dialog.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/app/shell/layout_checks.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QWheelEvent>
#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QDir>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace quorvel_app;
using testing_support::runTask;

namespace {

struct Screen {
    QSize size;
    bool light;
    QString name() const {
        return QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(light ? "light" : "dark");
    }
};

const Screen kScreens[] = {{{1280, 720}, true}, {{1280, 720}, false}, {{1920, 1080}, true}, {{1920, 1080}, false}};

// Lets posted events, deferred deletions and queued refreshes run.
void settle() {
    for (int i = 0; i < 6; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

QList<QDialog*> openDialogs() {
    QList<QDialog*> dialogs;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialogs << dialog;
    return dialogs;
}

void closeDialogs() {
    // Inner dialogs first: a dialog over a dialog goes before its parent.
    for (int round = 0; round < 4 && !openDialogs().isEmpty(); ++round) {
        for (QDialog* dialog : openDialogs()) dialog->reject();
        settle();
    }
}

// The control whose accessible name is `name`, or whose object name is the
// rest of a name that starts with "#".
QWidget* controlNamed(QWidget* within, const QString& name) {
    const bool byObjectName = name.startsWith(QLatin1Char('#'));
    for (QWidget* control : within->findChildren<QWidget*>())
        if (control->isVisible() && control->isEnabled() &&
            (byObjectName ? control->objectName() == name.mid(1) : control->accessibleName() == name))
            return control;
    return nullptr;
}

// The rows the top bar's actions take: items whose vertical extents overlap
// share a row.
int actionRows(const QWidget* topBar) {
    QList<QRect> items;
    const auto* actions = topBar->findChild<QWidget*>(QStringLiteral("topBarActions"));
    for (const QWidget* item : actions->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!item->isHidden()) items << item->geometry();
    std::sort(items.begin(), items.end(), [](const QRect& a, const QRect& b) { return a.top() < b.top(); });
    int rows = 0;
    int bottom = std::numeric_limits<int>::min();
    for (const QRect& item : items) {
        if (item.top() > bottom) ++rows;
        bottom = std::max(bottom, item.bottom());
    }
    return rows;
}

// Presses a button, or clicks a control that opens something when clicked.
void press(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->click();
    else
        QTest::mouseClick(control, Qt::LeftButton);
}

// A dialog a page opens: the page's title and the names of the controls
// pressed to reach it, the first on the page (or the top bar), each further
// one in the dialog the one before opened. With `firstRow`, the first row of
// each list of the page is chosen before (a row's own actions).
enum class Kind { any, retail, spa };

struct DialogOpener {
    QString page;
    QStringList path;
    bool firstRow = false;
    Kind kind = Kind::any;
    bool needsProducts = false;  // a new business without products has no such control
};

// Controls that change what a page shows, pressed in turn (the last puts it back).
const QList<DialogOpener> kViews{
    {QStringLiteral("Inventory"),
     {QStringLiteral("Add stock"), QStringLiteral("Warehouse / Storage"), QStringLiteral("Stock counts"),
      QStringLiteral("Purchase orders"), QStringLiteral("Overview")}},
    {QStringLiteral("Products"), {QStringLiteral("Add Product"), QStringLiteral("Hide Product Form")}},
    {QStringLiteral("Products & Inventory"), {QStringLiteral("Add Product"), QStringLiteral("Hide Product Form")}},
};

class LayoutTest : public ::testing::Test {
protected:
    void build(HomeEnvironment environment) {
        app_theme::loadFonts(QStringLiteral(QUORVEL_TEST_FONTS_DIR));
        environment.clock = &clock;
        environment.random = &random;
        AppRootContext context;
        context.buildHomePage = [this, environment](QuorvelApp& app) mutable -> QWidget* {
            environment.isLightTheme = [&app] { return app.useLightTheme(); };
            environment.setLightTheme = [&app](bool light) { app.setLightTheme(light); };
            home = new QuorvelHomePage(std::move(environment), &registerAllPages);
            return home;
        };
        // As in the program, the app's root lies inside a window of the host.
        host = std::make_unique<QWidget>();
        auto* frame = new QVBoxLayout(host.get());
        frame->setContentsMargins(0, 0, 0, 0);
        root = new QuorvelApp(true, std::move(context));
        frame->addWidget(root);
        host->resize(1280, 720);
        host->show();
        settle();
    }

    // The demo's front desk signs in on the login screen.
    void signInToTheDemo() {
        home->loginScreen()->emailField()->setText(QStringLiteral("front.desk@example.com"));
        home->loginScreen()->passwordField()->setText(QStringLiteral("demo"));
        home->loginScreen()->loginButton()->click();
        settle();
        closeTour();
    }

    // The tour a first sign-in starts (once its progress is read) is put off.
    void closeTour() {
        quorvel_app::tutorial::TutorialTour& tour = home->state().tutorial().tour();
        testing_support::waitUntil([&] { return tour.isShown(); }, std::chrono::seconds(3));
        if (tour.isShown()) tour.closeTutorial(false);
        settle();
    }

    // The widgets that hold the window taller than it may be, outermost first.
    static QString tallestChild(QWidget* widget) {
        QStringList chain;
        for (QWidget* at = widget; at;) {
            QWidget* tallest = nullptr;
            for (QWidget* child : at->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!child->isWindow() && (!tallest || child->minimumSizeHint().height() > tallest->minimumSizeHint().height()))
                    tallest = child;
            if (!tallest) break;
            chain << QStringLiteral("%1#%2 %3").arg(QString::fromLatin1(tallest->metaObject()->className()),
                                                   tallest->objectName()).arg(tallest->minimumSizeHint().height());
            at = tallest;
        }
        return chain.join(QStringLiteral(" > "));
    }

    void show(const Screen& screen) {
        closeDialogs();
        root->setLightTheme(screen.light);
        requested = screen.size;
        host->resize(screen.size);
        settle();
    }

    void check(QWidget* window, const QString& where) {
        // A passing message covers what lies under it for a few seconds only.
        if (home && home->messages()) home->messages()->hide();
        if (window == root && root->size() != requested)
            faults << where + QStringLiteral(": the window cannot be %1x%2, it needs at least %3x%4 (%5)")
                                  .arg(requested.width())
                                  .arg(requested.height())
                                  .arg(root->minimumSizeHint().width())
                                  .arg(root->minimumSizeHint().height())
                                  .arg(tallestChild(root));
        for (const QString& fault : layout_checks::faultsOf(window)) faults << where + QStringLiteral(": ") + fault;
        // For a person to look at: QUORVEL_LAYOUT_SHOTS names a folder for a PNG of every screen checked.
        const QString shots = qEnvironmentVariable("QUORVEL_LAYOUT_SHOTS");
        if (!shots.isEmpty()) {
            QString name = where;
            name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
            window->grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
        }
    }

    // Presses the controls of `opener` one after the other, checking each
    // dialog that opens; then closes them all.
    void checkDialogs(const QString& where, const DialogOpener& opener, QWidget* from = nullptr) {
        QWidget* within = from ? from : home->frame()->currentPage();
        if (opener.firstRow)
            for (QAbstractItemView* view : within->findChildren<QAbstractItemView*>())
                if (view->isVisible() && view->model() && view->model()->rowCount() > 0)
                    view->setCurrentIndex(view->model()->index(0, 0));
        QString path = where;
        for (const QString& name : opener.path) {
            QWidget* control = controlNamed(within, name);
            if (!control && within == home->frame()->currentPage()) control = controlNamed(home->frame()->topBar(), name);
            if (!control) {
                faults << path + QStringLiteral(": no control \"%1\"").arg(name);
                break;
            }
            const QList<QDialog*> before = openDialogs();
            press(control);
            // Some dialogs open once a read of the business has finished.
            QDialog* dialog = nullptr;
            testing_support::waitUntil(
                [&] {
                    for (QDialog* candidate : openDialogs())
                        if (!before.contains(candidate)) dialog = candidate;
                    return dialog != nullptr;
                },
                std::chrono::seconds(3));
            settle();
            if (!dialog) {
                faults << path + QStringLiteral(": \"%1\" opened no dialog").arg(name);
                break;
            }
            path += QStringLiteral(" / ") + dialog->windowTitle();
            // One look for every dialog: the themed base.
            if (!qobject_cast<quorvel_app::ui_kit::Dialog*>(dialog))
                faults << path + QStringLiteral(": a plain %1, not the themed dialog")
                                     .arg(QString::fromLatin1(dialog->metaObject()->className()));
            // It wears the theme of the window it opens over: it lies under that window's app root.
            else if (!underAppRoot(dialog))
                faults << path + QStringLiteral(": opens outside the app's root, without its theme");
            const QWidget* over = dialog->parentWidget() ? dialog->parentWidget()->window() : host.get();
            // A body that scrolls while the window has room for more of it hides fields for nothing.
            if (auto* body = dialog->findChild<QScrollArea*>(QStringLiteral("dialogBody"));
                body && body->verticalScrollBar()->isVisible() && dialog->height() < over->height() - 64)
                faults << path + QStringLiteral(": its form scrolls in %1 px though the window has %2")
                                     .arg(dialog->height())
                                     .arg(over->height());
            if (dialog->width() > over->width() || dialog->height() > over->height())
                faults << path + QStringLiteral(": %1x%2 does not fit the window").arg(dialog->width()).arg(dialog->height());
            check(dialog, path);
            within = dialog;
        }
        if (auto* last = qobject_cast<QDialog*>(within); last && last->isVisible()) checkRefusal(last, path);
        closeDialogs();
    }

    static bool underAppRoot(const QWidget* dialog) {
        for (const QWidget* up = dialog->parentWidget(); up; up = up->parentWidget())
            if (qobject_cast<const QuorvelApp*>(up)) return true;
        return false;
    }

    // The main button of a form pressed with its text fields empty: the
    // refusal shows where the user reads it (in the dialog's visible part, or
    // as a floating message the dialog does not cover). A dialog without text
    // fields has nothing to refuse.
    void checkRefusal(QDialog* dialog, const QString& path) {
        // A main button that leads to another form of the dialog (its title
        // changes) is followed by that form's.
        for (int form = 0; form < 3; ++form) {
            QPushButton* main = nullptr;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                if (button->isVisible() && button->isEnabled() &&
                    button->property("role").toString() == QLatin1String("primary"))
                    main = button;
            bool emptied = false;
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
                // The text inside a spin box or a drop-down is the value of that control.
                if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly() ||
                    qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) || qobject_cast<QComboBox*>(edit->parentWidget()))
                    continue;
                edit->clear();
                emptied = true;
            }
            if (!main || !emptied) return;
            FloatingMessages* messages = home ? home->messages() : nullptr;
            if (messages) messages->hide();
            const QString title = dialog->windowTitle();
            main->click();
            settle();
            if (!dialog->isVisible()) {
                faults << path + QStringLiteral(": \"%1\" with the fields empty closed the dialog").arg(main->text());
                return;
            }
            if (dialog->windowTitle() != title) continue;
            // The refusals shown; the first of them (a long form may show one per field) in view.
            QList<QLabel*> refusals;
            for (QLabel* label : dialog->findChildren<QLabel*>())
                if (quorvel_app::ui_kit::showsFormError(label)) refusals << label;
            std::sort(refusals.begin(), refusals.end(), [dialog](const QLabel* a, const QLabel* b) {
                return a->mapTo(dialog, QPoint()).y() < b->mapTo(dialog, QPoint()).y();
            });
            if (!refusals.isEmpty() && refusals.first()->visibleRegion().boundingRect().height() < refusals.first()->height())
                faults << path + QStringLiteral(": after \"%1\" the message \"%2\" lies outside the dialog's visible part")
                                     .arg(main->text(), refusals.first()->text());
            const bool floating =
                messages && messages->isVisible() && !messages->currentText().isEmpty() &&
                !dialog->frameGeometry().intersects(QRect(messages->mapToGlobal(QPoint()), messages->size()));
            if (refusals.isEmpty() && !floating)
                faults << path + QStringLiteral(": \"%1\" with the fields empty shows no message in view").arg(main->text());
            check(dialog, path + QStringLiteral(" / refused"));
            return;
        }
    }

    // Every page of every business the user can open, with their dialogs.
    void checkEveryPage(const QString& who, const QList<DialogOpener>& dialogs) {
        WorkspacesState& workspaces = home->state().workspaces();
        const QString first = workspaces.activeBusinessId();
        for (const Screen& screen : kScreens) {
            show(screen);
            for (const quorvel_app::BusinessWorkspace& business : QList(workspaces.businesses())) {
                workspaces.setActiveBusinessId(business.id);
                settle();
                for (const AppMenuItem* item : home->state().navigation().accessibleMenuItems()) {
                    const QString title = item->title;
                    home->state().navigation().selectTitle(title);
                    settle();
                    const QString where = QStringLiteral("%1 %2, %3 \"%4\"").arg(screen.name(), who, business.name, title);
                    check(root, where);
                    // The top bar keeps one row: its pills shorten or collapse first.
                    if (const int rows = actionRows(home->frame()->topBar()); rows > 1)
                        faults << where + QStringLiteral(": the top bar takes %1 rows").arg(rows);
                    // A menu's title reads whole in the top bar: its actions wrap first.
                    if (auto* heading = home->frame()->topBar()->findChild<quorvel_app::ui_kit::ElidedLabel*>(QStringLiteral("pageTitle"));
                        heading && heading->isVisible() && heading->text() != heading->fullText())
                        faults << where + QStringLiteral(": the title reads \"%1\"").arg(heading->text());
                    // The page's other views (sub-pages, a form shown), each looked at.
                    for (const DialogOpener& view : kViews) {
                        if (view.page != title) continue;
                        for (const QString& name : view.path) {
                            QWidget* control = controlNamed(home->frame()->currentPage(), name);
                            if (!control) {
                                faults << where + QStringLiteral(": no control \"%1\"").arg(name);
                                continue;
                            }
                            press(control);
                            settle();
                            check(root, where + QStringLiteral(" / ") + name);
                        }
                    }
                    // Dialogs are sized by the window they open over: the smaller one is the test.
                    if (screen.size != kScreens[0].size) continue;
                    const Kind kind = home->state().navigation().isSpaBusiness() ? Kind::spa : Kind::retail;
                    for (const DialogOpener& opener : dialogs)
                        if (opener.page == title && (opener.kind == Kind::any || opener.kind == kind) &&
                            (!opener.needsProducts || !business.products.isEmpty()))
                            checkDialogs(where, opener);
                }
            }
            workspaces.setActiveBusinessId(first);
            settle();
        }
    }

    void expectNoFaults() {
        EXPECT_TRUE(faults.isEmpty()) << faults.size() << " faults:\n" << faults.join(QLatin1Char('\n')).toStdString();
    }

    testing_support::TempEnvironment env;
    testing_support::FakeClock clock{rt::DateTime::fromUtcFields(2026, 3, 2, 9, 0).microsecondsSinceEpoch()};
    rt::SeededRandom random{5};
    std::unique_ptr<QWidget> host;
    QuorvelApp* root = nullptr;  // inside `host`
    QSize requested{1280, 720};
    QuorvelHomePage* home = nullptr;
    QStringList faults;
};

// The dialogs of the pages and of the top bar, as a person opens them. A
// title shared by the retail and the spa menu is tried in both.
const QList<DialogOpener> kDialogs{
    {QStringLiteral("Dashboard"), {QStringLiteral("Global search")}},
    {QStringLiteral("Dashboard"), {QStringLiteral("Notifications")}},
    {QStringLiteral("Dashboard"), {QStringLiteral("Create PO")}, false, Kind::retail},
    {QStringLiteral("Dashboard"), {QStringLiteral("New appointment")}, false, Kind::spa},
    {QStringLiteral("Appointments"), {QStringLiteral("Book appointment")}},
    {QStringLiteral("Services"), {QStringLiteral("Add service")}},
    {QStringLiteral("Staff"), {QStringLiteral("Add therapist")}},
    {QStringLiteral("Rooms & Resources"), {QStringLiteral("Add resource")}},
    {QStringLiteral("Products"), {QStringLiteral("Manage Categories")}},
    {QStringLiteral("Products"), {QStringLiteral("Edit")}, true, Kind::any, true},
    {QStringLiteral("Products & Inventory"), {QStringLiteral("Manage Categories")}},
    {QStringLiteral("Inventory"), {QStringLiteral("Record damage")}, false, Kind::any, true},
    {QStringLiteral("Inventory"), {QStringLiteral("Withdraw stock")}, false, Kind::any, true},
    {QStringLiteral("Inventory"), {QStringLiteral("Disposition history")}},
    {QStringLiteral("Inventory"), {QStringLiteral("Restock")}, true, Kind::any, true},
    {QStringLiteral("Inventory"), {QStringLiteral("History")}, true, Kind::any, true},
    {QStringLiteral("Inventory"), {QStringLiteral("Edit")}, true, Kind::any, true},
    {QStringLiteral("Purchases"), {QStringLiteral("New Purchase Order")}},
    {QStringLiteral("Purchases"), {QStringLiteral("Receiving Queue")}},
    {QStringLiteral("Purchases"), {QStringLiteral("Manage Suppliers"), QStringLiteral("Add supplier")}},
    {QStringLiteral("Suppliers"), {QStringLiteral("Manage Supplier Records")}},
    {QStringLiteral("Customers"), {QStringLiteral("Add Customer")}},
    {QStringLiteral("Sales History"), {QStringLiteral("Credit Sales / Receivables")}},
    {QStringLiteral("Expenses"), {QStringLiteral("Record expense")}},
    {QStringLiteral("Expenses"), {QStringLiteral("Owner withdrawal")}},
    {QStringLiteral("Reports"), {QStringLiteral("Sales Report")}, false, Kind::retail},
    {QStringLiteral("Reports"), {QStringLiteral("Stock Report")}, false, Kind::retail},
    {QStringLiteral("Reports"), {QStringLiteral("Profit and Loss")}, false, Kind::retail},
    {QStringLiteral("Reports"), {QStringLiteral("Product Performance")}, false, Kind::retail},
    {QStringLiteral("Reports"), {QStringLiteral("Daily Cash Reconciliation")}, false, Kind::retail},
    {QStringLiteral("Reports"), {QStringLiteral("Cashier Performance")}, false, Kind::retail},
};

// No entry of either menu leads to the "not built yet" panel.
TEST(PageRoutes, EveryMenuEntryOfBothKindsOfBusinessHasAPage) {
    PageRegistry registry;
    registerAllPages(registry);
    AppMenus menus;
    for (const bool spa : {false, true})
        for (const AppMenuItem& item : menus.menuFor(spa, AppPalette(true)))
            EXPECT_NE(registry.find(item.title, spa), nullptr) << item.title.toStdString() << (spa ? " (spa)" : "");
}

// What only a signed-in owner opens.
const QList<DialogOpener> kOwnerDialogs{
    {QStringLiteral("Dashboard"), {QStringLiteral("#storeButton"), QStringLiteral("Add branch")}},
    {QStringLiteral("Employees"), {QStringLiteral("Add user")}},
    {QStringLiteral("Settings"), {QStringLiteral("Add tax")}},
    {QStringLiteral("Settings"), {QStringLiteral("Switch branch")}},
};

TEST_F(LayoutTest, TheDemoWorkspacesFitEveryScreen) {
    build(HomeEnvironment{});
    for (const Screen& screen : kScreens) {
        show(screen);
        check(root, screen.name() + QStringLiteral(" sign-in screen"));
    }
    signInToTheDemo();
    checkEveryPage(QStringLiteral("demo"), kDialogs);
    expectNoFaults();
}

// The pills that say what a page is about, as patterns of their whole texts.
const QHash<QString, QStringList> kPagePills{
    {QStringLiteral("Point of Sale"), {QStringLiteral("\\d+ items? in cart")}},
    {QStringLiteral("Dashboard"), {QStringLiteral("\\d+ low stock")}},
    {QStringLiteral("Products"), {QStringLiteral("\\d+ products?")}},
    {QStringLiteral("Inventory"), {QStringLiteral("\\d+ low-stock alerts?")}},
    {QStringLiteral("Purchases"), {QStringLiteral("\\d+ open orders?")}},
    {QStringLiteral("Sales History"), {QStringLiteral("\\d+ receipts?"), QStringLiteral("KES \\d+\\.\\d\\d")}},
};

// With every status of the top bar showing (sales and stock changes waiting
// and refused, stock changes syncing), its row of actions stays one row on
// every page at the window's size, sidebar open: the other pills shorten or
// collapse into a count, the page's own pills and each page's title read whole.
TEST_F(LayoutTest, TheTopBarKeepsOneRowWithEveryStatusShowing) {
    build(HomeEnvironment{});
    signInToTheDemo();
    SyncStatus::Counters counters;
    counters.pendingSales = 3;
    counters.salesNeedingReview = 2;
    counters.pendingInventoryCommands = 4;
    counters.inventoryCommandsNeedingReview = 1;
    home->state().syncStatus().setCounters(counters);
    TopBar* bar = home->frame()->topBar();
    for (const Screen& screen : {kScreens[0], kScreens[2]}) {
        show(screen);
        for (const AppMenuItem* item : home->state().navigation().accessibleMenuItems()) {
            home->state().navigation().selectTitle(item->title);
            settle();
            const QString where = screen.name() + QStringLiteral(" \"") + item->title + QLatin1Char('"');
            ASSERT_TRUE(bar->saleQueueButton()->isVisible() && bar->inventoryReviewButton()->isVisible()) << where.toStdString();
            EXPECT_FALSE(bar->shownPills().isEmpty()) << where.toStdString();
            EXPECT_EQ(actionRows(bar), 1) << where.toStdString();
            auto* heading = bar->findChild<quorvel_app::ui_kit::ElidedLabel*>(QStringLiteral("pageTitle"));
            EXPECT_EQ(heading->text(), heading->fullText()) << where.toStdString();
            // Whatever is shortened still says everything to a pointer and a screen reader.
            QStringList said;
            for (const QWidget* pill : bar->shownPills()) said << pill->accessibleName();
            EXPECT_FALSE(said.join(QString()).isEmpty()) << where.toStdString();
            if (item->title == QLatin1String("Inventory")) {
                EXPECT_TRUE(said.join(QStringLiteral(" • ")).contains(QStringLiteral("4 inventory changes syncing")))
                    << said.join(QStringLiteral(" | ")).toStdString();
            }
            // What the page is about stays whole; only the others fold.
            QStringList shown;
            for (const QWidget* pill : bar->shownPills()) shown << static_cast<const StatusPill*>(pill)->label();
            for (const QString& pattern : kPagePills.value(item->title)) {
                const QRegularExpression whole(QLatin1Char('^') + pattern + QLatin1Char('$'));
                EXPECT_EQ(shown.filter(whole).size(), 1)
                    << where.toStdString() << ": " << pattern.toStdString() << " in " << shown.join(" | ").toStdString();
            }
        }
    }
}

// The wheel over the Settings page scrolls the page and never changes the
// location or the currency on the way.
TEST_F(LayoutTest, ScrollingTheSettingsPageChangesNoSetting) {
    build(HomeEnvironment{});
    signInToTheDemo();
    // The owner may change the settings.
    home->state().completeSignIn(
        quorvel_app::accounts::StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("owner@example.com"), QStringLiteral("Ama Owner")));
    closeTour();
    home->state().navigation().selectTitle(QStringLiteral("Settings"));
    settle();
    QWidget* page = home->frame()->currentPage();
    QComboBox* location = nullptr;
    QComboBox* currency = nullptr;
    for (QComboBox* box : page->findChildren<QComboBox*>()) {
        if (box->accessibleName() == QLatin1String("Location")) location = box;
        if (box->accessibleName() == QLatin1String("Currency of preference")) currency = box;
    }
    ASSERT_TRUE(location && currency);
    ASSERT_TRUE(location->isEnabled() && currency->isEnabled());
    const QString place = location->currentText();
    const QString money = currency->currentText();
    QScrollArea* scroll = nullptr;
    for (QWidget* up = location->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea*>(up);
    ASSERT_TRUE(scroll);
    const int top = scroll->verticalScrollBar()->value();
    for (QComboBox* box : {location, currency})
        for (int turn = 0; turn < 3; ++turn) {
            QWheelEvent wheel(QPointF(10, 10), box->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(box, &wheel);
        }
    EXPECT_EQ(location->currentText(), place);
    EXPECT_EQ(currency->currentText(), money);
    EXPECT_GT(scroll->verticalScrollBar()->value(), top) << "the page scrolled";
}

// The transaction window over the demo's till with three lines in the cart,
// as the main window's snapshot gives it, and the dialogs it opens.
TEST_F(LayoutTest, TheTransactionWindowFitsEveryScreen) {
    build(HomeEnvironment{});
    signInToTheDemo();
    quorvel_app::pos::SaleSessions& sessions = home->state().pos().saleSessions();
    const QList<quorvel_app::Product> products = home->state().workspaces().activeBusiness()->products;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sessions.addProduct(products.at(i), i + 1));

    quorvel_app::pos::ui::cash_sale_popup_bridge_desktop::TextStream snapshots, feedback, controls;
    AppRootContext context;
    context.runsTransactionWindow = true;
    context.buildTransactionPage = [&](QuorvelApp&) -> QWidget* {
        quorvel_app::pos::ui::PopupChannel channel;
        channel.snapshots = &snapshots;
        channel.feedback = &feedback;
        channel.windowControl = &controls;
        channel.latestSnapshot = quorvel_app::pos::transaction_window_messages::buildCashSalePopupSnapshotJson(sessions, {});
        channel.publishAction = [](const QString&) {};
        return new quorvel_app::pos::ui::CashSalePopupPage(std::move(channel), clock);
    };
    QuorvelApp window(true, std::move(context));
    window.show();
    for (const Screen& screen : kScreens) {
        window.setLightTheme(screen.light);
        window.resize(screen.size);
        emit snapshots.received(quorvel_app::pos::transaction_window_messages::buildCashSalePopupSnapshotJson(
            sessions, {.useLightTheme = screen.light}));
        settle();
        const QString where = screen.name() + QStringLiteral(" transaction window");
        if (window.size() != screen.size)
            faults << where + QStringLiteral(": the window cannot be %1x%2").arg(screen.size.width()).arg(screen.size.height());
        check(&window, where);
        for (const QStringList& path : {QStringList{QStringLiteral("Select saved customer")},
                                        QStringList{QStringLiteral("Add discount")},
                                        QStringList{QStringLiteral("Edit price")}})
            checkDialogs(where, {QString(), path}, &window);
    }
    expectNoFaults();
}

// The receipt number that keys a row and the amounts of the sales lists are
// never cut or broken over two lines, however large the amount.
TEST_F(LayoutTest, SaleListsShowReceiptNumbersAndAmountsWhole) {
    build(HomeEnvironment{});
    signInToTheDemo();
    quorvel_app::pos::SaleSessions& sessions = home->state().pos().saleSessions();
    const quorvel_app::Product product = home->state().workspaces().activeBusiness()->products.first();
    ASSERT_TRUE(sessions.addProduct(product, product.stockQuantity));
    sessions.setPaymentMethod(quorvel_app::PaymentMethod::creditSale);
    runTask(home->state().pos().checkout().checkout());
    ASSERT_TRUE(sessions.cart().isEmpty());
    // The columns a cell of which must read on one line, whole.
    const struct {
        const char* page;
        const char* table;
        QList<int> columns;
    } lists[] = {
        {"Sales History", "salesHistory", {1, 2}},
        {"Point of Sale", "completedTransactions", {0, 2}},
    };
    for (const Screen& screen : kScreens) {
        show(screen);
        for (const auto& list : lists) {
            home->state().navigation().selectTitle(QString::fromLatin1(list.page));
            settle();
            auto* table = home->frame()->currentPage()->findChild<QAbstractItemView*>(QString::fromLatin1(list.table));
            auto* view = qobject_cast<QTableView*>(table);
            ASSERT_NE(view, nullptr) << list.page;
            ASSERT_GT(view->model()->rowCount(), 0) << list.page;
            for (const int column : list.columns) {
                const QModelIndex cell = view->model()->index(0, column);
                const QString text = cell.data().toString();
                const bool icon = !cell.data(Qt::DecorationRole).isNull();
                const int iconWidth = view->iconSize().isValid() ? view->iconSize().width()
                                                                 : view->style()->pixelMetric(QStyle::PM_SmallIconSize);
                // The text on one line and the icon beside it.
                const int needed = QFontMetrics(view->font()).horizontalAdvance(text) + (icon ? iconWidth + 4 : 0) + 4;
                EXPECT_GE(view->columnWidth(column), needed)
                    << screen.name().toStdString() << " " << list.page << ": \"" << text.toStdString() << "\" is cut";
            }
        }
    }
}

// A new owner's own workspace on the cloud stand-in: an empty business with
// the owner's pages (staff, settings, branches), and the sign-up on the way.
TEST_F(LayoutTest, ANewOwnersWorkspaceFitsEveryScreen) {
    testing_support::DirectCloud cloud;
    runTask(cloud.start());
    auto auth = std::make_shared<testing_support::DirectAuthDelegate>(cloud.scope());
    HomeEnvironment environment;
    environment.cloudReady = true;
    environment.cloudConfigured = true;
    environment.hasCloudApp = [] { return true; };
    environment.authDelegate = auth;
    environment.firestoreDelegate = cloud.firestoreDelegate();
    environment.apps = &cloud.apps();
    build(std::move(environment));
    ASSERT_TRUE(testing_support::waitUntil([&] { return !home->state().session().isRestoringSession(); }));

    // The sign-up dialog shows whole in the window, without scrolling.
    for (const Screen& screen : kScreens) {
        show(screen);
        checkDialogs(screen.name() + QStringLiteral(" sign-in screen"), {QString(), {QStringLiteral("Create account")}},
                     home->loginScreen());
    }
    show(kScreens[0]);
    home->loginScreen()->findChild<QPushButton*>(QStringLiteral("loginCreateAccount"))->click();
    settle();
    auto* signUp = home->loginScreen()->findChild<CreateAccountDialog*>();
    ASSERT_TRUE(signUp);
    for (QScrollArea* area : signUp->findChildren<QScrollArea*>())
        EXPECT_FALSE(area->verticalScrollBar()->isVisible()) << "the form scrolls at 1280x720";
    closeDialogs();

    const NewAccountForm form{.fullName = "Ama Owusu", .businessName = "Ama Stores", .category = "product",
                              .salesModel = "retail_only", .industry = "groceries", .serviceType = {},
                              .country = "Ghana", .email = "ama@shop.co", .password = "secret 1"};
    ASSERT_EQ(runTask(home->signIn().createAccount(form)), std::nullopt);
    const auto mails = cloud_sdk::auth::outbox::list(env.cloudDir());
    ASSERT_FALSE(mails.empty());
    cloud_sdk::auth::AuthStore store(cloud_sdk::auth::AuthStore::projectFile(env.cloudDir(), mails.back().projectId));
    rt::SecureRandom codes;
    cloud_sdk::auth::action_codes::apply(store, mails.back().actionCode, std::nullopt, clock.epochMicros() / 1000, codes,
                                         1000);
    runTask(home->signIn().loginCashier(form.email, form.password));
    ASSERT_TRUE(home->state().session().isSignedIn());
    closeTour();
    checkEveryPage(QStringLiteral("owner"), kDialogs + kOwnerDialogs);
    expectNoFaults();
    testing_support::waitUntil([&] { return !home->state().syncCycle().isRunning(); });
    host.reset();
}

}  // namespace
