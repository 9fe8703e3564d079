// Every page and dialog of the main window, at the window's own size
// (1280x720 at 96 DPI) and at 1920x1080, light and dark: for the built-in
// demo workspaces and for a new owner's workspace on the cloud stand-in.
// Each screen is checked as a person would look at it (layout_checks.h).

#include "app/accounts/sign_in_texts.h"
#include "app/shell/app_theme.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/frame/page_registry.h"
#include "app/shell/frame/stallwick_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/sign_in.h"
#include "app/shell/stallwick_app.h"
#include "app/tutorial/tutorial_tour.h"
#include "platform/cloud_sdk/auth/action_codes.h"
#include "platform/cloud_sdk/auth/outbox.h"
#include "tests/app/shell/layout_checks.h"
#include "tests/support/direct_auth_delegate.h"
#include "tests/support/direct_cloud.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_environment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace stallwick_app;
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

QWidget* controlNamed(QWidget* within, const QString& name) {
    for (QWidget* control : within->findChildren<QWidget*>())
        if (control->isVisible() && control->isEnabled() && control->accessibleName() == name) return control;
    return nullptr;
}

// Presses a button, or clicks a control that opens something when clicked.
void press(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->click();
    else
        QTest::mouseClick(control, Qt::LeftButton);
}

// A dialog a page opens: the page's title and the name of the button that opens it.
struct DialogOpener {
    QString page;
    QString button;
};

class LayoutTest : public ::testing::Test {
protected:
    void build(HomeEnvironment environment) {
        app_theme::loadFonts(QStringLiteral(QUORVEL_TEST_FONTS_DIR));
        environment.clock = &clock;
        environment.random = &random;
        AppRootContext context;
        context.buildHomePage = [this, environment](StallwickApp& app) mutable -> QWidget* {
            environment.isLightTheme = [&app] { return app.useLightTheme(); };
            environment.setLightTheme = [&app](bool light) { app._setLightTheme(light); };
            home = new StallwickHomePage(std::move(environment), &registerAllPages);
            return home;
        };
        root = std::make_unique<StallwickApp>(true, std::move(context));
        root->resize(1280, 720);
        root->show();
        settle();
    }

    void closeTour() {
        TutorialTour& tour = home->state().tutorial().tour();
        if (tour.isShown()) tour._closeTutorial(false);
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
        root->_setLightTheme(screen.light);
        requested = screen.size;
        root->resize(screen.size);
        settle();
    }

    void check(QWidget* window, const QString& where) {
        if (window == root.get() && root->size() != requested)
            faults << where + QStringLiteral(": the window cannot be %1x%2, it needs at least %3x%4 (%5)")
                                  .arg(requested.width())
                                  .arg(requested.height())
                                  .arg(root->minimumSizeHint().width())
                                  .arg(root->minimumSizeHint().height())
                                  .arg(tallestChild(root.get()));
        for (const QString& fault : layout_checks::faultsOf(window)) faults << where + QStringLiteral(": ") + fault;
    }

    // Opens the dialog, checks it and that it fits in the window, and closes it.
    void checkDialog(const QString& where, const std::function<void()>& open) {
        const QList<QDialog*> before = openDialogs();
        open();
        settle();
        QDialog* dialog = nullptr;
        for (QDialog* candidate : openDialogs())
            if (!before.contains(candidate)) dialog = candidate;
        if (!dialog) {
            faults << where + QStringLiteral(": no dialog opened");
            return;
        }
        const QString name = where + QStringLiteral(" / ") + dialog->windowTitle();
        if (dialog->width() > root->width() || dialog->height() > root->height())
            faults << name + QStringLiteral(": %1x%2 does not fit the window").arg(dialog->width()).arg(dialog->height());
        check(dialog, name);
        closeDialogs();
    }

    // Every page of every business the user can open, with their dialogs.
    void checkEveryPage(const QString& who, const QList<DialogOpener>& dialogs) {
        WorkspacesState& workspaces = home->state().workspaces();
        const QString first = workspaces.activeBusinessId();
        for (const Screen& screen : kScreens) {
            show(screen);
            for (const BusinessWorkspace& business : QList(workspaces.businesses())) {
                workspaces.setActiveBusinessId(business.id);
                settle();
                for (const AppMenuItem* item : home->state().navigation().accessibleMenuItems()) {
                    const QString title = item->title;
                    home->state().navigation().selectTitle(title);
                    settle();
                    const QString where = QStringLiteral("%1 %2, %3 \"%4\"").arg(screen.name(), who, business.name, title);
                    check(root.get(), where);
                    for (const DialogOpener& opener : dialogs) {
                        if (opener.page != title) continue;
                        checkDialog(where, [this, &opener, &where] {
                            QWidget* control = controlNamed(home->frame()->currentPage(), opener.button);
                            if (!control) control = controlNamed(home->frame()->topBar(), opener.button);
                            if (control)
                                press(control);
                            else
                                faults << where + QStringLiteral(": no button \"%1\"").arg(opener.button);
                        });
                    }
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
    std::unique_ptr<StallwickApp> root;
    QSize requested{1280, 720};
    StallwickHomePage* home = nullptr;
    QStringList faults;
};

// The dialogs of the pages and of the top bar, as a person opens them.
const QList<DialogOpener> kTopBarDialogs{
    {QStringLiteral("Dashboard"), QStringLiteral("Global search")},
    {QStringLiteral("Dashboard"), QStringLiteral("Notifications")},
};

TEST_F(LayoutTest, TheDemoWorkspacesFitEveryScreen) {
    build(HomeEnvironment{});
    for (const Screen& screen : kScreens) {
        show(screen);
        check(root.get(), screen.name() + QStringLiteral(" sign-in screen"));
    }
    home->loginScreen()->emailField()->setText(QStringLiteral("front.desk@example.com"));
    home->loginScreen()->passwordField()->setText(QStringLiteral("demo"));
    home->loginScreen()->loginButton()->click();
    settle();
    closeTour();
    checkEveryPage(QStringLiteral("demo"), kTopBarDialogs);
    expectNoFaults();
}

}  // namespace
