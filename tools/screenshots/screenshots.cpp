// Writes PNGs of the main screens, light and dark, for the people who work on
// the screens. Run through take_screenshots.sh (Xvfb); not part of the tests.
//
//   quorvel-screenshots <output folder> [<width>x<height>]
//
// The size is the window's client area; 1280x720 (the main window at 96 DPI)
// when none is given.

#include "app/shell/app_theme.h"
#include "app/accounts/staff_access.h"
#include "app/shell/frame/app_frame.h"
#include "app/shell/frame/login_screen.h"
#include "app/shell/frame/page_registry.h"
#include "app/shell/frame/stallwick_home_page.h"
#include "app/shell/frame/top_bar.h"
#include "app/shell/home/home_tutorial.h"
#include "app/shell/home/stallwick_home_page_state.h"
#include "app/shell/stallwick_app.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/random_source.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

namespace {

void settle() {
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

void save(QWidget& window, const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    window.grab().save(path);
    QTextStream(stdout) << path << '\n';
}

// The whole screen: the window with the dialogs open over it.
void saveScreen(const QString& folder, const QString& name) {
    settle();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    QTextStream(stdout) << path << '\n';
}

void closeDialogs() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
    settle();
}

// The page's outermost scroll area scrolled to its end, for long pages.
void scrollToEnd(QWidget& page) {
    for (QScrollArea* area : page.findChildren<QScrollArea*>())
        if (area->isVisible()) {
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            return;
        }
}

}  // namespace

// "Rooms & Resources" -> "rooms-resources".
QString fileNameOf(const QString& title) {
    QString name = title.toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return name;
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: quorvel-screenshots <output folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QSize size(1280, 720);
    if (argc > 2) {
        const QStringList parts = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
        if (parts.size() == 2) size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    QDir().mkpath(folder);
    // The program's stores go to a throw-away folder, never the user's.
    QTemporaryDir data;
    qputenv("APPDATA", data.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // The fonts travel in the program's data folder beside this tool.
    const QString dataFonts = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/assets/fonts"));
    stallwick_app::app_theme::loadFonts(QDir(dataFonts).exists() ? dataFonts
                                                                 : stallwick_app::app_theme::fontsDirectory());

    rt::SystemClock clock;
    rt::SecureRandom random;
    stallwick_app::StallwickHomePage* home = nullptr;
    stallwick_app::AppRootContext context;
    context.buildHomePage = [&](stallwick_app::StallwickApp& app) -> QWidget* {
        stallwick_app::HomeEnvironment environment;
        // The appearance switch of Settings reads and sets the root's theme.
        environment.isLightTheme = [&app] { return app.useLightTheme(); };
        environment.setLightTheme = [&app](bool light) { app._setLightTheme(light); };
        environment.clock = &clock;
        environment.random = &random;
        home = new stallwick_app::StallwickHomePage(std::move(environment), &stallwick_app::registerAllPages);
        return home;
    };
    stallwick_app::StallwickApp root(false, context);
    root.setWindowTitle(QStringLiteral("Quorvel POS"));
    root.resize(size);
    root.show();
    settle();
    if (!home) return 1;

    for (const bool light : {true, false}) {
        const QString theme = light ? QStringLiteral("light") : QStringLiteral("dark");
        root._setLightTheme(light);
        root.resize(size);
        save(root, folder, QStringLiteral("login-") + theme);
        home->loginScreen()->emailField()->setText(QStringLiteral("front.desk@example.com"));
        home->loginScreen()->passwordField()->setText(QStringLiteral("demo"));
        home->loginScreen()->loginButton()->click();
        settle();
        // A first sign-in starts the guided tour: its first two steps, then
        // it is put off so the pages show unobstructed.
        TutorialTour& tour = home->state().tutorial().tour();
        if (tour.isShown()) {
            save(root, folder, QStringLiteral("tour-welcome-") + theme);
            tour._advanceTutorial();
            save(root, folder, QStringLiteral("tour-navigation-") + theme);
            tour._closeTutorial(false);
        }
        // Every page of every demo business (the spa's pages differ).
        stallwick_app::WorkspacesState& workspaces = home->state().workspaces();
        const QString firstBusiness = workspaces.activeBusinessId();
        for (const BusinessWorkspace& business : QList(workspaces.businesses())) {
            workspaces.setActiveBusinessId(business.id);
            settle();
            const QString prefix = business.id == firstBusiness ? QString() : business.id + QLatin1Char('-');
            for (const stallwick_app::AppMenuItem* item : home->state().navigation().accessibleMenuItems()) {
                const QString title = item->title;
                home->state().navigation().selectTitle(title);
                save(root, folder,
                     prefix + fileNameOf(title) + QLatin1Char('-') + theme);
            }
        }
        workspaces.setActiveBusinessId(firstBusiness);
        home->state().logoutFlow().resetToSignedOut();
        settle();
        // The owner's administration: staff, settings and the branch switcher.
        home->state().completeSignIn(StaffAccess::owner(QStringLiteral("owner-1"), QStringLiteral("owner@example.com"),
                                                        QStringLiteral("Ama Owner")));
        settle();
        if (home->state().tutorial().tour().isShown()) home->state().tutorial().tour()._closeTutorial(false);
        for (const QString& title : {QStringLiteral("Employees"), QStringLiteral("Settings")}) {
            home->state().navigation().selectTitle(title);
            save(root, folder, QStringLiteral("owner-") + fileNameOf(title) + QLatin1Char('-') + theme);
        }
        scrollToEnd(root);
        save(root, folder, QStringLiteral("owner-settings-end-") + theme);
        emit home->frame()->topBar()->businessSwitcherRequested();
        saveScreen(folder, QStringLiteral("owner-switch-branch-") + theme);
        closeDialogs();
        home->state().navigation().selectTitle(QStringLiteral("Help"));
        home->state().navigation().setSidebarCollapsed(true);
        save(root, folder, QStringLiteral("collapsed-") + theme);
        home->state().navigation().setSidebarCollapsed(false);
        root.resize(860, 800);
        save(root, folder, QStringLiteral("compact-") + theme);
        home->frame()->openDrawer();
        save(root, folder, QStringLiteral("drawer-") + theme);
        home->frame()->closeDrawer();
        home->state().logoutFlow().resetToSignedOut();
    }
    return 0;
}
